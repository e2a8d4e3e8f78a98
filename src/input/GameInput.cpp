/*
 * Classifies the primary pointer once a frame and writes the result to one shared record. update
 * calls UpdateTouchInput, which clears the state, passes the first touch or else the left mouse
 * button to press, move or release, and finally hands a state other than None to SendInputState.
 * The steps raise static hooks that may destroy the classifier, so it is checked before its
 * members are touched again.
 */
#include "input/GameInput.h"

#include <cmath>

#include "engine/core/PointerInput.h"
#include "engine/core/Time.h"
#include "input/PointerFrame.h"

namespace halvorn {

namespace {

float distance(engine::Vector3 a, engine::Vector3 b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

engine::Vector3 flat(engine::Vector2 v) { return {v.x, v.y, 0}; }

}  // namespace

const std::shared_ptr<halvorn::UserInput>& GameInput::UserInput() {
  static const auto record = std::make_shared<halvorn::UserInput>();
  return record;
}

void GameInput::awake() { instance_ = this; }

void GameInput::onDestroy() {
  // A newer classifier may have taken over instance_, and the end of an older one must not clear
  // it.
  if (instance_.get() == this) instance_ = nullptr;
}

void GameInput::raise(const Hook& hook) {
  if (!hook) return;
  Hook copy = hook;
  copy(UserInput());
}

void BaseTouchInput::update() {
  GameInput::update();
  UpdateTouchInput();
}

void BaseTouchInput::UpdateTouchInput() {
  engine::Ref<BaseTouchInput> self(this);  // a hook may destroy the classifier
  halvorn::UserInput& in = *UserInput();
  const float now = engine::Time::time();
  const engine::Vector3 pointer = flat(pointer::pointerPosition());
  in.TouchState = TouchState::None;
  if (oneClick && (now - in.PressTime > kDoubleClickInt || distance(pointer, in.TouchPointPos) > kMaxDoubleClickDist))
    oneClick = false;

  const auto& touches = pointer::touches();
  if (!touches.empty()) {
    const pointer::Touch& t = touches.front();
    if (t.tapCount > 1) in.TouchState = TouchState::AFingerDoubleTap;
    switch (t.phase) {
      case engine::PointerPhase::Began: press(pointer); break;
      case engine::PointerPhase::Stationary:
        if (now - in.PressTime >= kHoldTime) {
          isHold = true;
          // Restarting the clock repeats the hold: pressed at 10.0, it is reported from 10.5 and
          // again from 11.0. It also reopens the time window that move allows for a slash.
          in.PressTime = now;
          in.TouchState = TouchState::AFingerHold;
        }
        break;
      case engine::PointerPhase::Moved: move(pointer, &t.deltaPosition); break;
      // A cancelled touch ends like a lifted one, so a hold never outlives its finger.
      case engine::PointerPhase::Ended:
      case engine::PointerPhase::Canceled: release(); break;
    }
  } else if (pointer::mouseButtonDown()) {
    press(pointer);
  } else if (pointer::mouseButtonHeld()) {
    move(pointer, nullptr);
  } else if (pointer::mouseButtonUp()) {
    release();
  }

  if (self && in.TouchState != TouchState::None) SendInputState();
}

void BaseTouchInput::press(engine::Vector3 pointer) {
  halvorn::UserInput& in = *UserInput();
  in.PressTime = engine::Time::time();
  in.TouchState = TouchState::AFingerOneTap;
  in.TouchPointPos = pointer;
  in.BeginPointPos = pointer;
  engine::Ref<BaseTouchInput> self(this);
  raise(MouseDown);
  if (self) newSlash = true;
}

void BaseTouchInput::move(engine::Vector3 pointer, const engine::Vector2* touchDelta) {
  // Copied before the hook runs, so the pointer into the touch list is not read after it; later it
  // only tells touch from mouse.
  engine::Vector2 delta = touchDelta ? *touchDelta : engine::Vector2{};
  engine::Ref<BaseTouchInput> self(this);
  raise(MouseMove);
  if (!self) return;
  halvorn::UserInput& in = *UserInput();
  const float now = engine::Time::time();
  // For example, a mouse going from (100, 100) to (140, 100) within 0.2 seconds passes 30 pixels
  // and gives SlashDir (40, 0, 0).
  if (distance(pointer, in.TouchPointPos) >= kMinSwipeDist && now - in.PressTime <= kMaxSwipeTime && newSlash) {
    in.TouchState = TouchState::AFingerSlash;
    in.SlashDir = touchDelta ? flat(delta) : pointer - in.TouchPointPos;
    in.SlashDir.z = 0;
    in.SlashBeginPos = in.TouchPointPos;
    in.TouchPointPos = pointer;
    newSlash = false;
    raise(Slash);
  }
}

void BaseTouchInput::release() {
  halvorn::UserInput& in = *UserInput();
  if (isHold) in.TouchState = TouchState::AFingerHoldStop;
  // Cleared before MouseUp, as the hook may destroy this object.
  isHold = false;
  raise(MouseUp);
}

}  // namespace halvorn
