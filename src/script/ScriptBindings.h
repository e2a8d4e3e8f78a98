#pragma once
// Script bindings of the Lua host: LuaMgr, Singleton_LuaMgr and the state object.
#include "engine/lua/LuaState.h"

namespace halvorn {

void RegisterScriptBindings(engine::lua::LuaState& state);

}  // namespace halvorn
