/*
 * Shows a pooled trail object under the held pointer and recycles it some time after release.
 * start() loads the template asynchronously, and until it arrives update() spawns nothing. Each
 * frame, update() first runs the cleanups that are due, then handles release or hold, and last
 * stores whether clicking is allowed, for the next frame to use. Released objects wait in
 * freeList, oldest first, until DestroyDelay() returns them.
 */
#include "input/effects/UIClickEffect.h"

#include <algorithm>

#include "assets/LoadManager.h"
#include "assets/pools/PoolManager.h"
#include "engine/core/Camera.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/ui/EventSystem.h"
#include "input/DClick.h"
#include "ui/manager/UIManager.h"

namespace halvorn {

using engine::GameObject;
namespace in = engine::input::Input;

void UIClickEffect::start() {
  LoadManager* loader = LoadManager::Instance();
  if (!loader) return;
  // The load may finish after this component is destroyed; the Ref then yields null and the result
  // is dropped.
  engine::Ref<UIClickEffect> self(this);
  loader->LoadAsync(effectGoPath, [self](engine::Object* o) {
    UIClickEffect* me = self.get();
    if (!me || !o) return;
    GameObject* made = nullptr;
    if (auto* asset = dynamic_cast<engine::TemplateAsset*>(o))
      made = engine::instantiate(*asset);
    else if (auto* g = dynamic_cast<GameObject*>(o))
      made = g;
    if (!made) return;
    // Only an instance built here is hidden and parented; an object handed over directly by the
    // loader is used as it stands.
    if (made != o) {
      made->setActive(false);
      made->transform()->setParent(me->transform(), false);
    }
    me->effectGo = made;
  });
}

void UIClickEffect::update() {
  const float now = engine::Time::time();
  // Times are appended as now + destroyDelay, so with a constant delay the front is the earliest.
  while (!cleanups_.empty() && cleanups_.front() <= now) {
    cleanups_.erase(cleanups_.begin());
    DestroyDelay();
  }
  if (!effectGo || !bShowClickEffect) {
    dragObj.reset();
    // Kept up to date here too, so the first frame after trails are switched on has a valid
    // previous answer.
    preUpdateClickable = engine::ui::EventSystem::current() && DClick::CanClick();
    return;
  }
  const int32_t touches = in::touchCount();
  auto one = touches == 1 ? in::getTouch(0) : std::nullopt;
  const bool released = in::getMouseButtonUp(0) || (one && one->phase == engine::input::TouchPhase::Ended);
  const bool held = in::getMouseButton(0) || (one && one->phase == engine::input::TouchPhase::Moved);
  if (released) {
    if (dragObj) {
      cleanups_.push_back(now + destroyDelay);
      freeList.push_back(dragObj);
      dragObj.reset();
    }
    pressed = false;
  } else if (held) {
    // `pressed` limits spawning to the first held frame: a press that began while clicking was
    // blocked gets no trail later in the same hold.
    if (!dragObj && !pressed && preUpdateClickable) dragObj = PoolManager::SpawnTemplate(effectGo.get());
    pressed = true;
    const engine::Vector3 m = in::mousePosition();
    engine::Vector2 p = one ? one->position : engine::Vector2{m.x, m.y};
    if (engine::Camera* cam = UIManager::uiCamera.get()) dragPoint = cam->screenToWorldPoint({p.x, p.y, kPointerDepth});
    if (dragObj) dragObj->transform()->setPosition(dragPoint);
  }
  preUpdateClickable = engine::ui::EventSystem::current() && DClick::CanClick();
}

void UIClickEffect::DestroyDelay() {
  // Drop entries destroyed elsewhere, then return every one but the newest.
  freeList.erase(std::remove_if(freeList.begin(), freeList.end(), [](const auto& r) { return !r; }), freeList.end());
  // With a delay of 1, releases at 2.0 and 2.4 run this at 3.0 and 3.4: the first run returns the
  // older object, the second finds one left and keeps it.
  while (freeList.size() >= 2) {
    PoolManager::Free(freeList.front().get());
    freeList.erase(freeList.begin());
  }
}

void UIClickEffect::onDestroy() { cleanups_.clear(); }

}  // namespace halvorn
