#pragma once
#include "engine/lua/LuaState.h"

namespace halvorn {
// LoadManager and SingletonComponent_LoadManager, with the engine and base bindings they build on.
// Calling it again on the same state does nothing.
void RegisterAssetsBindings(engine::lua::LuaState& s);
}  // namespace halvorn
