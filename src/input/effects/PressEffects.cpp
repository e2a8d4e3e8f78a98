/*
 * Darkens, greys and shrinks an element in answer to its press callbacks. ColorContrast gathers
 * its graphics on first use, gives each a private material copy and from then on writes "_Rate"
 * and "_ShowGray" into those copies; its fades carry the graphic as tween target, so a later
 * press, release or destruction can end them by that graphic. Scaling keeps one tween per
 * direction and kills both before starting another, so a press and a release never write the scale
 * at the same time.
 */
#include "input/effects/PressEffects.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Shader.h"
#include "engine/tween/Shortcuts.h"
#include "engine/ui/Graphic.h"

namespace halvorn {

namespace tw = engine::tween;
using engine::ui::Graphic;

namespace {

// A material that does not list the property itself still passes when its shader declares it; if
// the shader is not found either, the answer is false.
bool supports(const engine::Material& m, std::string_view property) {
  if (m.hasProperty(property)) return true;
  const engine::ShaderInfo* info = engine::Shaders::find(m.shader());
  return info && info->find(property);
}

void killTweensOf(const engine::Object* target) {
  if (auto* m = tw::TweenManager::current()) m->kill(target);
}

}  // namespace

ColorContrast::~ColorContrast() = default;

void ColorContrast::collect() {
  if (collected_) return;
  // Raised before the walk and not lowered again, so graphics added under this object later take
  // no part.
  collected_ = true;
  for (Graphic* g : gameObject()->getComponentsInChildren<Graphic>(true)) {
    engine::Material* m = g->material();
    if (!m || !supports(*m, "_ShowGray")) continue;
    // Held by unique_ptr, so the material a graphic points to stays in place when the vector
    // grows.
    materials_.push_back(std::make_unique<engine::Material>(*m));
    g->setMaterial(materials_.back().get());
    mDict[g->gameObject()->instanceId()] = g;
  }
}

void ColorContrast::rateTo(Graphic& g, float to, float seconds) {
  engine::Material* m = g.material();
  if (!m || !supports(*m, "_Rate")) {
    engine::Log::warning("Now material No HasProperty and _Rate", &g);
    return;
  }
  // Ends a release fade still under way, which would otherwise overwrite the value set for a new
  // press.
  killTweensOf(&g);
  if (seconds <= 0.f) {
    m->setFloat("_Rate", to);
    return;
  }
  auto t = tw::doFloat(m, to, "_Rate", seconds);
  // Owned by the graphic: killed with its other tweens, ended quietly when it is destroyed.
  t->setTarget(&g);
  t->setEase(ease);
}

void ColorContrast::onEnable() {
  collect();
  for (auto& [id, ref] : mDict) {
    Graphic* g = ref.get();
    if (!g) continue;
    engine::Material* m = g->material();
    // An element disabled while pressed can come back with "_Rate" still at 0.35, for example; it
    // fades to 0 from there.
    if (m && m->hasProperty("_Rate") && m->getFloat("_Rate") != 0.f) rateTo(*g, 0.f, time);
  }
}

void ColorContrast::OnDown() {
  collect();
  for (auto& [id, ref] : mDict)
    if (Graphic* g = ref.get()) rateTo(*g, downValue, 0.f);
}

void ColorContrast::OnUp() {
  collect();
  for (auto& [id, ref] : mDict)
    if (Graphic* g = ref.get()) rateTo(*g, 0.f, time);
}

void ColorContrast::SetShowState(bool isShow) {
  collect();
  for (auto& [id, ref] : mDict) {
    Graphic* g = ref.get();
    if (!g) continue;
    if (engine::Material* m = g->material()) m->setFloat("_ShowGray", isShow ? 0.f : 1.f);
    g->setMaterialDirty();
    engine::GameObject* o = g->gameObject();
    // Graphics that are already inactive are left so. This component's own object may be among
    // those toggled, so onEnable can run inside this loop; collect() then returns early and mDict
    // keeps its entries.
    if (o->activeInHierarchy()) {
      o->setActive(false);
      o->setActive(true);
    }
  }
}

void ColorContrast::onDestroy() {
  // The tweens write into the materials this component owns: end them first, and give the
  // graphics that outlive it their shared material back.
  for (auto& [id, ref] : mDict)
    if (Graphic* g = ref.get()) {
      killTweensOf(g);
      g->setMaterial(nullptr);
    }
  mDict.clear();
  materials_.clear();
}

void Scaling::awake() {
  srcScale = transform()->localScale();
  rt = dynamic_cast<engine::RectTransform*>(transform());
}

void Scaling::onEnable() { transform()->setLocalScale(srcScale); }

// Returns null when `time` is 0 or less, since the scale is then already applied; callers must
// test the result.
std::shared_ptr<tw::Tween> Scaling::scaleTo(engine::Vector3 to) {
  if (time <= 0.f) {
    transform()->setLocalScale(to);
    return nullptr;
  }
  auto t = tw::doScale(transform(), to, time);
  t->setEase(ease);
  return t;
}

void Scaling::OnDown() {
  if (!rt) return;
  if (outTween) outTween->kill();
  if (andTween) andTween->kill();
  andTween.reset();
  // The target comes from srcScale, not the current scale, so quick repeated presses do not add
  // up: 1 with downValue 0.95 gives 0.95 each time.
  outTween = scaleTo({srcScale.x * downValue, srcScale.y * downValue, 0.f});
  if (outTween) {
    // The callback holds the tween weakly, as a strong pointer would make the tween own itself.
    // The comparison keeps a late completion from clearing the tween of a newer press.
    std::weak_ptr<tw::Tween> self = outTween;
    engine::Ref<Scaling> me(this);
    outTween->onComplete([me, self] {
      if (Scaling* s = me.get(); s && s->outTween == self.lock()) s->outTween.reset();
    });
  }
}

void Scaling::OnUp() {
  if (outTween) outTween->kill();
  outTween.reset();
  if (andTween) andTween->kill();
  andTween = scaleTo(srcScale);
}

void Scaling::onDestroy() {
  if (outTween) outTween->kill();
  if (andTween) andTween->kill();
  outTween.reset();
  andTween.reset();
}

}  // namespace halvorn
