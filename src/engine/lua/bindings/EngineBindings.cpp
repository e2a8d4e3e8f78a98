/*
 * Installs the engine's entire script API on one Lua state, running the math and core
 * registrations before the web, bundle, UI and other engine ones.
 */
#include "engine/lua/bindings/EngineBindings.h"

#include "engine/audio/AudioBindings.h"
#include "engine/input/InputBindings.h"
#include "engine/render/RenderBindings.h"
#include "engine/render/RendererBindings.h"
#include "engine/tween/TweenBindings.h"
#include "engine/ui/UiBindings.h"

namespace engine::lua {

void registerEngineBindings(LuaState& state) {
  // Guards the whole list, so a repeated call on a state leaves before reaching a module.
  if (!state.registerOnce("engine")) return;
  registerMathBindings(state);
  registerCoreBindings(state);
  registerWebBindings(state);
  registerBundlesBindings(state);
  ui::registerUiBindings(state);
  tween::registerTweenBindings(state);
  render::registerRenderBindings(state);
  audio::registerAudioBindings(state);
  input::registerInputBindings(state);
  render::registerRendererBindings(state);
}

}  // namespace engine::lua
