#include "engine/lua/bindings/EngineBindings.h"

namespace engine::lua {

void registerEngineBindings(LuaState& state) {
  if (!state.registerOnce("engine")) return;
  registerMathBindings(state);
  registerCoreBindings(state);
  registerWebBindings(state);
  registerBundlesBindings(state);
}

}  // namespace engine::lua
