/*
 * Follows one press on an interface element from the pointer-down event to its end and reports it
 * through callbacks. onPointerDown claims the shared multiTouch and records where and when the
 * press began; update then takes one sample a frame and goes on to cancel, release or the drag and
 * long-press steps, which measure against that record. A callback may destroy the element, so a
 * Ref to it is tested before members are used again.
 */
#include "input/DClick.h"

#include <cmath>
#include <numbers>

#include "audio/AudioManager.h"
#include "engine/core/App.h"
#include "engine/core/PointerInput.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Time.h"
#include "engine/ui/Graphic.h"
#include "input/PointerFrame.h"
#include "input/UIEffectShow.h"
#include "ui/manager/UIManager.h"
#include "ui/nodes/UiNodes.h"

namespace halvorn {

namespace {

float distance(engine::Vector2 a, engine::Vector2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Calls a copy: the callback may replace or clear the one it was called through.
template <class F, class... A>
void call(const F& f, A... args) {
  if (!f) return;
  F copy = f;
  copy(args...);
}

// Calls a one-shot callback, dropping it first so that it may set a new one.
template <class F, class... A>
void callOnce(F& f, A... args) {
  if (!f) return;
  F once = std::move(f);
  // A moved-from std::function holds an unspecified value, so it is emptied explicitly.
  f = nullptr;
  once(args...);
}

bool mouseMode() { return engine::App::isEditor() || !pointer::touchSupported(); }

}  // namespace

void DClick::setInteractable(bool interactable) {
  interactable_ = interactable;
  for (auto& e : effects())
    if (e) e->SetShowState(interactable);
}

void DClick::clear() {
  onClick = onLongpress = onUp = onDown = onPressDrag = onBeginDrag = onDrag = onEndDrag = onLongPressClick =
      onGuideFinish = onGuideTrigger = nullptr;
  onBeginGesture = onGesture = nullptr;
}

void DClick::OnClear(engine::GameObject*) { clear(); }

// Gathers the effects anew on each call. Callers test every Ref in the list, since one effect's
// handler may destroy another.
std::vector<engine::Ref<UIEffectShow>> DClick::effects() const {
  std::vector<engine::Ref<UIEffectShow>> out;
  if (!gameObject()) return out;
  for (UIEffectShow* e : gameObject()->getComponents<UIEffectShow>()) out.emplace_back(e);
  return out;
}

void DClick::resetToIdle() {
  isPointDown_ = false;
  isGestured_ = false;
  gesture_ = Gesture::None;
  isDraged_ = false;
  isLongPressed_ = false;
  fingerId_ = -1;
  mousePress_ = false;
  releasePending_ = false;
  multiTouch = 0;
}

void DClick::onEnable() { resetToIdle(); }
void DClick::onDisable() { resetToIdle(); }

void DClick::start() {
  if (!targetCamera) targetCamera = UIManager::uiCamera;
}

void DClick::onDestroy() {
  if (multiTouch == instanceId()) multiTouch = 0;
}

engine::Vector2 DClick::screenPosition() const {
  engine::Vector3 world = transform()->position();
  if (engine::Camera* cam = targetCamera.get()) {
    engine::Vector3 s = cam->worldToScreenPoint(world);
    return {s.x, s.y};
  }
  return {world.x, world.y};
}

// The edges count as inside. Without a RectTransform the answer is false, which leaves release
// with its distance test alone.
bool DClick::insideRect(engine::Vector2 screen) const {
  auto* rect = dynamic_cast<engine::RectTransform*>(transform());
  if (!rect) return false;
  engine::Vector2 local;
  if (!engine::ui::screenPointToLocalPoint(*rect, screen, targetCamera.get(), local)) return false;
  engine::Rect r = rect->rect();
  return local.x >= r.xMin() && local.x <= r.xMax() && local.y >= r.yMin() && local.y <= r.yMax();
}

// Besides reading the pointer, this binds the first finger that is down when none is bound yet,
// and later calls follow it by id. While no finger is down, neither released nor lost is set, so
// the press goes on.
DClick::Sample DClick::sample() {
  Sample s;
  // A press made with the mouse follows the mouse, also on a touch platform (a desktop window of
  // a touch-screen game): the mouse is never one of the touch list's fingers here.
  if (mouseMode() || mousePress_) {
    s.position = pointer::mousePosition();
    s.released = pointer::mouseButtonUp();
  } else if (fingerId_ >= 0) {
    if (const pointer::Touch* t = pointer::findTouch(fingerId_)) {
      s.position = t->position;
      s.released = !t->down();
    } else {
      s.position = lastPosition_;
      s.lost = true;
    }
  } else {
    s.position = screenPosition();
    for (const pointer::Touch& t : pointer::touches())
      if (t.down()) {
        fingerId_ = t.fingerId;
        s.position = t.position;
        break;
      }
  }
  lastPosition_ = s.position;
  return s;
}

void DClick::onPointerDown(engine::ui::PointerEventData& e) {
  if (multiTouch != 0 && multiTouch != instanceId()) return;
  multiTouch = instanceId();
  isPointDown_ = true;
  isGestured_ = false;
  gesture_ = Gesture::None;
  // The element follows the finger that pressed it.
  fingerId_ = -1;
  // Both pointer fields must be settled before sample() runs, because it picks its source from
  // them.
  mousePress_ = !mouseMode() && e.pointerId < 0 && pointer::touches().empty() &&
                (pointer::mouseButtonHeld() || pointer::mouseButtonDown());
  if (!mouseMode() && e.pointerId >= 0 && pointer::findTouch(e.pointerId)) fingerId_ = e.pointerId;
  Sample s = sample();
  pointDownPos_ = s.position;
  pointDownTime_ = engine::Time::time();
  isDraged_ = false;
  isLongPressed_ = false;
  degree_ = 0;
  downEffect_ = false;
  // A tap that began and ended within this frame: released at the next update, even when this
  // element's update already ran in this frame.
  releasePending_ = s.released;
  pressFrame_ = engine::Time::frameCount();

  engine::Ref<DClick> self(this);
  call(onDown, s.position);
  if (!pressed(self)) return;
  if (interactable_) {
    downEffect_ = true;
    for (auto& fx : effects())
      if (fx) fx->OnDown();
  }
}

void DClick::update() {
  HalvornBehaviour::update();
  if (!isPointDown_) return;
  Sample s = sample();
  // The release of a one-frame tap can be missing from the next sample: the mouse flag lasts one
  // frame and the finger may have left the list. The stored flag makes it a release at the press
  // position, at distance 0, instead of a cancel.
  if (releasePending_ && !s.released && engine::Time::frameCount() != pressFrame_) {
    s.released = true;
    s.lost = false;
    s.position = pointDownPos_;
  }
  if (s.lost) {
    cancel();
    return;
  }
  const engine::Vector2 pos = s.position;
  if (s.released) {
    release(pos);
    return;
  }
  // With threshold 20, a press at (100, 100) and a pointer at (112, 116) differ by 12 and 16, so d
  // is 20 and the drag starts. onDrag follows from the next frame on.
  const float d = distance(pointDownPos_, pos);
  engine::Ref<DClick> self(this);
  if (isDraged_) {
    dragStep(pos);
    if (!pressed(self)) return;
  } else if (d >= static_cast<float>(threshold)) {
    isDraged_ = true;
    call(onBeginDrag, pos);
    if (!pressed(self)) return;
  }
  if (!isDraged_ && !isLongPressed_ && engine::Time::time() - pointDownTime_ > pressTime) {
    // Set even when onLongpress is empty, so a long hold still rules out the click unless isBtn is
    // set.
    isLongPressed_ = true;
    if (onLongpress) {
      playClip(true);
      call(onLongpress, pos);
    }
    return;
  }
  // Reaching the threshold after a long press also starts a drag above, so onPressDrag comes after
  // onBeginDrag or onDrag in the same frame.
  if (isLongPressed_ && d >= static_cast<float>(threshold)) call(onPressDrag, pos);
}

void DClick::dragStep(engine::Vector2 pos) {
  engine::Ref<DClick> self(this);
  call(onDrag, pos);
  if (!pressed(self)) return;
  if (isGestured_) {
    call(onGesture, gesture_, pos, degree_);
    return;
  }
  const float dx = pos.x - pointDownPos_.x;
  const float dy = pos.y - pointDownPos_.y;
  if (std::fabs(dx) <= kGestureDistance && std::fabs(dy) <= kGestureDistance) return;
  const bool right = dx > 0;
  const bool above = dy > 0;  // screen y grows upward
  gesture_ = right ? (above ? Gesture::RightUp : Gesture::RightDown) : (above ? Gesture::LeftUp : Gesture::LeftDown);
  // The angle is measured from the horizontal and lies between 0 and 90: dx 60 and dy -30 give
  // RightDown and about 26.6 degrees. A zero difference counts as left or down, so straight up
  // gives LeftUp and 90.
  degree_ = static_cast<float>(std::atan2(std::fabs(dy), std::fabs(dx)) * 180.0 / std::numbers::pi);
  isGestured_ = true;
  call(onBeginGesture, gesture_, pos, degree_);
}

void DClick::release(engine::Vector2 pos) {
  engine::Ref<DClick> self(this);
  const float d = distance(pointDownPos_, pos);
  // The pointer is let go before the callbacks run; isDraged_ and isLongPressed_ stay as they were
  // because the tests below read them.
  multiTouch = 0;
  isPointDown_ = false;
  releasePending_ = false;
  call(onUp, pos);
  if (!self) return;
  if (isLongPressed_ && d < static_cast<float>(threshold)) {
    call(onLongPressClick, pos);
    if (!self) return;
  }
  bool click = interactable_ && clicked == 0 && (isBtn || (!isDraged_ && !isLongPressed_));
  if (click && !insideRect(pos)) {
    const float dx = pos.x - pointDownPos_.x, dy = pos.y - pointDownPos_.y;
    // Outside the rectangle the click survives only for an almost still pointer: offsets 2 and 2
    // give 8 and keep it, 3 and 0 give 9 and drop it.
    if (dx * dx + dy * dy >= 9.f) click = false;
  }
  if (click) {
    playClip(false);
    if (!self) return;
    callOnce(onGuideFinish, pos);
    if (!self) return;
    if (onClick) {
      call(onClick, pos);
      clicked = 1;
      if (!self) return;
    }
    // Runs after onClick, so a trigger that onClick sets fires in this same release.
    callOnce(onGuideTrigger, pos);
    if (!self) return;
  }
  if (isDraged_) {
    call(onEndDrag, pos);
    if (!self) return;
  }
  if (interactable_ && downEffect_) {
    for (auto& fx : effects())
      if (fx) fx->OnUp();
    if (!self) return;
  }
  // Cleared last, so the callbacks above can still ask which finger made the press.
  fingerId_ = -1;
  mousePress_ = false;
}

void DClick::cancel() {
  engine::Ref<DClick> self(this);
  const engine::Vector2 pos = lastPosition_;
  const bool effectsDown = interactable_ && downEffect_;
  // Unlike in release, the drag and long-press flags are dropped before onUp, so the callback sees
  // an idle element.
  resetToIdle();
  downEffect_ = false;
  call(onUp, pos);
  if (!self || !effectsDown) return;
  for (auto& fx : effects())
    if (fx) fx->OnUp();
}

void DClick::playClip(bool longPress) {
  auto* audio = getComponent<UIAudio>();
  if (!audio) return;
  engine::AudioClip* clip = longPress ? audio->longPress.get() : audio->click.get();
  if (!clip) return;
  if (AudioManager* manager = AudioManager::Instance()) manager->PlayUIAudio(clip, 1.f);
}

}  // namespace halvorn
