// The visual effects as the scripts see them: go:GetComponent(typeof(EffectRenderQueue)):SetLevel(2).
#include <mutex>

#include "base/BaseBindings.h"
#include "engine/core/Template.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "ui/effects/EffectsBindings.h"
#include "ui/effects/MyGradient.h"
#include "ui/effects/RenderQueueSetters.h"

namespace halvorn {

// Guarded once per process, unlike the Lua classes, which are registered per state; several states
// can therefore share these component types.
void RegisterEffectsComponents() {
  static std::once_flag once;
  std::call_once(once, [] {
    engine::ComponentRegistry::add<EffectRenderQueue>();
    engine::ComponentRegistry::add<RendererQueueEdit>().field("RenderQueue", &RendererQueueEdit::RenderQueue);
    // The gradient's values go through its setters, so loading one also calls changed(), which a
    // plain field write such as RenderQueue's does not.
    engine::ComponentRegistry::add<MyGradient>()
        .property<engine::Color32>("topColor", &MyGradient::topColor, &MyGradient::setTopColor)
        .property<engine::Color32>("bottomColor", &MyGradient::bottomColor, &MyGradient::setBottomColor)
        .property<bool>("MultiLine", &MyGradient::multiLine, &MyGradient::setMultiLine);
  });
}

void RegisterEffectsBindings(engine::lua::LuaState& s) {
  if (!s.registerOnce("effects")) return;
  // HalvornBehaviour is the parent of the class below, so the base bindings must be in place
  // before beginClass.
  engine::lua::registerEngineBindings(s);
  RegisterBaseBindings(s);
  RegisterEffectsComponents();
  s.beginClass<EffectRenderQueue, HalvornBehaviour>("EffectRenderQueue")
      .method<&EffectRenderQueue::SetLevel>("SetLevel")
      .endClass();
}

}  // namespace halvorn
