#pragma once
// Script bindings of the pure utilities: DCompress.
#include "engine/lua/LuaState.h"

namespace halvorn {

void RegisterUtilBindings(engine::lua::LuaState& state);

}  // namespace halvorn
