/*
 * Plays prepared particle bursts on press and release, each limited by its own cooldown. awake()
 * finds the DClick that gates both, and start() resolves the canvas and then builds the inactive
 * instances. OnDown() and OnUp() set a cooldown and activate an instance; update() runs the
 * cooldowns down and hides the instance once its time is up. The cooldown is therefore also how
 * long a burst stays visible.
 */
#include "input/effects/UIEffectParticle.h"

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/render/TrailRenderer.h"
#include "ui/extensions/MyExtensions.h"

namespace halvorn {

using engine::GameObject;
using engine::render::ParticleSystem;

// Without a DClick on the same object, both OnDown() and OnUp() return early and no burst plays.
void UIEffectParticle::awake() { clickIntert = gameObject()->getComponent<DClick>(); }

int32_t UIEffectParticle::burstOrder() const {
  return parentCanvers ? parentCanvers->sortingOrder() + 1 : kOrderWithoutCanvas;
}

void UIEffectParticle::start() {
  // Must come first: the sorting orders below and burstOrder(), used by SetParticle(), read this
  // canvas.
  if (ParentObject) parentCanvers = ParentObject->getComponent<engine::ui::Canvas>();
  if (auto* own = gameObject()->getComponent<ParticleSystem>(); own && parentCanvers) {
    own->sortingOrder = parentCanvers->sortingOrder() + 1;
    if (auto* trail = gameObject()->getComponent<engine::render::TrailRenderer>())
      trail->sortingOrder = parentCanvers->sortingOrder() + 1;
  }
  if (ParticleClickDown) PicParentOnDown = SetParticle(ParticleClickDown.get(), ClickDown.get());
  if (ParticleClickUp) PicParentOnUp = SetParticle(ParticleClickUp.get(), ClickUp.get());
}

GameObject* UIEffectParticle::SetParticle(ParticleSystem* source, GameObject* parent) {
  if (!source || !source->gameObject()) return nullptr;
  GameObject* instance = engine::instantiateWithRect(*source->gameObject());
  if (!instance) return nullptr;
  source->main.loop = false;
  source->main.playOnAwake = false;
  MyExtensions::SetParent(instance, (parent ? parent : gameObject())->transform());
  instance->setLayer(kLayerUI);
  // Position and scale are set after parenting, so they are relative to the new parent.
  instance->transform()->setLocalPosition({ParticX, ParticY, 0.f});
  instance->transform()->setLocalScale({1.f, 1.f, 1.f});
  const int32_t order = burstOrder();
  for (ParticleSystem* ps : instance->getComponentsInChildren<ParticleSystem>(true)) {
    ps->setEnabled(true);
    ps->setSortingLayerName("Default");
    ps->sortingOrder = order;
  }
  if (auto* r = instance->getComponent<engine::render::Renderer>()) {
    r->setEnabled(true);
    r->setSortingLayerName("Default");
    r->sortingOrder = order;
  }
  instance->setActive(false);
  return instance;
}

void UIEffectParticle::burst(GameObject* instance) {
  if (!instance) return;
  // The instance rests inactive, so it is activated before its particle system is told to play.
  instance->setActive(true);
  if (auto* ps = instance->getComponent<ParticleSystem>()) ps->play();
}

void UIEffectParticle::OnDown() {
  if (timeDown > 0.f || !ParticleClickDown || !clickIntert || !clickIntert->interactable()) return;
  // Set before the burst, so the cooldown runs even if the instance has been destroyed.
  timeDown = DownCDTime;
  burst(PicParentOnDown.get());
}

void UIEffectParticle::OnUp() {
  if (timeUp > 0.f || !ParticleClickUp || !clickIntert || !clickIntert->interactable()) return;
  timeUp = UpCDTime;
  burst(PicParentOnUp.get());
}

void UIEffectParticle::update() {
  // With a DownCDTime of 0.05 and a step of 0.02, timeDown goes 0.03, 0.01, -0.01, and the third
  // update hides the burst. Real duration thus depends on the frame rate.
  const float step = engine::Time::fixedDeltaTime();
  timeDown -= step;
  timeUp -= step;
  putAway();
}

// When called on disable, a burst whose cooldown is still running stays active; its countdown goes
// on with the updates after the next enable.
void UIEffectParticle::putAway() {
  if (timeDown <= 0.f)
    if (GameObject* g = PicParentOnDown.get(); g && g->activeSelf()) g->setActive(false);
  if (timeUp <= 0.f)
    if (GameObject* g = PicParentOnUp.get(); g && g->activeSelf()) g->setActive(false);
}

}  // namespace halvorn
