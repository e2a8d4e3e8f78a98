#pragma once
// Script bindings of the file, HTTP and logging helpers: DFileUtil, HttpUtil, DFileLogger (with
// Singleton_DFileLogger) and DUtil. Registers the util bindings (DCompress) too.
#include "engine/lua/LuaState.h"

namespace halvorn {

// Also points DFileUtil.ReadFile at the Lua host's script loader (LuaMgr.Instance.ReadFile).
void RegisterIoBindings(engine::lua::LuaState& state);

}  // namespace halvorn
