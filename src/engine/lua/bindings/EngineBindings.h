#pragma once
// Script bindings of the engine itself, in the "Engine" namespace table: the value types
// (Vector2/3/4, Color, Rect) and the core objects scripts pass to the host (Object, GameObject,
// Component, Behaviour, Transform), Time and AsyncOperation. Later modules add their own.
#include "engine/lua/LuaState.h"

namespace engine::lua {

void registerEngineMath(LuaState& state);
void registerEngineCore(LuaState& state);

inline void registerEngineBindings(LuaState& state) {
  registerEngineMath(state);
  registerEngineCore(state);
}

}  // namespace engine::lua
