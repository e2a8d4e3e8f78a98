#pragma once
#include "engine/lua/LuaState.h"

namespace halvorn {
// LoadManager and SingletonComponent_LoadManager. Needs the engine bindings first.
void RegisterAssetsBindings(engine::lua::LuaState& s);
}  // namespace halvorn
