/*
 * Describes the four effect components to the engine's component registry, so that templates and
 * scene files can create them and fill their fields by name.
 */
#include <mutex>

#include "engine/core/Template.h"
#include "input/effects/InputEffectsComponents.h"
#include "input/effects/PressEffects.h"
#include "input/effects/UIClickEffect.h"
#include "input/effects/UIEffectParticle.h"

namespace halvorn {

void RegisterInputEffectsComponents() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has finished, so on return the types are
  // registered.
  std::call_once(once, [] {
    using engine::ComponentRegistry;
    // The strings are the names used in stored data; renaming one cuts existing files off from the
    // member. mDict and the materials are built at run time and are not listed.
    ComponentRegistry::add<ColorContrast>()
        .field("time", &ColorContrast::time)
        .field("ease", &ColorContrast::ease)
        .field("downValue", &ColorContrast::downValue);
    ComponentRegistry::add<Scaling>()
        .field("time", &Scaling::time)
        .field("ease", &Scaling::ease)
        .field("downValue", &Scaling::downValue);
    // The burst instances, countdowns, clickIntert and parentCanvers are left out because awake(),
    // start() and the press callbacks set them.
    ComponentRegistry::add<UIEffectParticle>()
        .field("ParentObject", &UIEffectParticle::ParentObject)
        .field("ParticleClickDown", &UIEffectParticle::ParticleClickDown)
        .field("ParticleClickUp", &UIEffectParticle::ParticleClickUp)
        .field("ParticleClickPress", &UIEffectParticle::ParticleClickPress)
        .field("DownCDTime", &UIEffectParticle::DownCDTime)
        .field("UpCDTime", &UIEffectParticle::UpCDTime)
        .field("PressCDTime", &UIEffectParticle::PressCDTime)
        .field("ClickDown", &UIEffectParticle::ClickDown)
        .field("ClickUp", &UIEffectParticle::ClickUp)
        .field("ClickPress", &UIEffectParticle::ClickPress)
        .field("ParticX", &UIEffectParticle::ParticX)
        .field("ParticY", &UIEffectParticle::ParticY)
        .field("isDown", &UIEffectParticle::isDown)
        .field("isUp", &UIEffectParticle::isUp)
        .field("isPress", &UIEffectParticle::isPress);
    // The trail switch is a static member shared by all instances, so it is no per-component
    // field.
    ComponentRegistry::add<UIClickEffect>()
        .field("effectGoPath", &UIClickEffect::effectGoPath)
        .field("destroyDelay", &UIClickEffect::destroyDelay);
  });
}

}  // namespace halvorn
