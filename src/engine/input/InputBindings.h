#pragma once
// Engine.Input, Engine.Touch, Engine.TouchPhase, Engine.KeyCode and Engine.IMECompositionMode for
// scripts (input_bindings.cpp).
#include "engine/lua/LuaState.h"

namespace engine::input {
void registerInputBindings(lua::LuaState& s);
}  // namespace engine::input
