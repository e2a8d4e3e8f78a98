#include "engine/lua/bindings/EngineBindings.h"

#include "engine/render/RendererBindings.h"
#include "engine/tween/TweenBindings.h"
#include "engine/ui/UiBindings.h"

namespace engine::lua {

void registerEngineBindings(LuaState& state) {
  if (!state.registerOnce("engine")) return;
  registerMathBindings(state);
  registerCoreBindings(state);
  registerWebBindings(state);
  registerBundlesBindings(state);
  ui::registerUiBindings(state);
  tween::registerTweenBindings(state);
  render::registerRendererBindings(state);
}

}  // namespace engine::lua
