#pragma once
// Script bindings of the update bookkeeping: UpdateManager, MonoSingleton_UpdateManager and
// MonoNewSingleton_UpdateManager. Register after the boot bindings (UpdateManager derives from
// HalvornBehaviour).
//
// Update file lists travel as plain Lua tables (docs/scripting.md, "Host classes"):
//   { DateTime = "2024-01-02 03-04-05 0006",
//     UpdateList = { { version = "v1", name = "a.lua", hash = "<32 hex>", size = 12, delete = false }, ... } }
#include "engine/lua/LuaState.h"

namespace halvorn {

void RegisterUpdateBindings(engine::lua::LuaState& state);
// UIDownload (with UIDownload.WndType) and UIErrorMsgBox (with UIErrorMsgBox.MsgEnum); also
// registers the windows' built-in resources. RegisterUpdateBindings calls it.
void RegisterUpdateWindowBindings(engine::lua::LuaState& state);

}  // namespace halvorn
