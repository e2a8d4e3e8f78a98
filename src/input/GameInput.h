#pragma once
// The scene-wide touch classifier for the game world (as opposed to interface widgets): once a
// frame, BaseTouchInput turns the primary pointer into one TouchState (tap, double tap, hold,
// hold end, slash), keeps it in the shared UserInput record and raises the script hooks of
// GameInput with that record.
//
// BaseTouchInput, each frame (UpdateTouchInput); "now" is game time, distances are pixels:
// 1. The state is None; oneClick is cleared once more than kDoubleClickInt passed since PressTime
//    or the pointer is more than kMaxDoubleClickDist from TouchPointPos.
// 2. With a touch listed, touch 0 decides: a tap count above 1 makes the state AFingerDoubleTap,
//    then its phase picks one of the steps below. Without touches the left mouse button does:
//    went down (press), held (move), went up (release).
// 3. Press (Began): PressTime = now, state AFingerOneTap, TouchPointPos and BeginPointPos = the
//    pointer, MouseDown, and a new slash may start.
// 4. Stationary: kHoldTime after PressTime the state is AFingerHold and PressTime moves to now,
//    so a held finger reports a hold every kHoldTime.
// 5. Moved (or the mouse held): MouseMove; a first move of at least kMinSwipeDist from
//    TouchPointPos within kMaxSwipeTime of PressTime is a slash (AFingerSlash, SlashDir = the
//    touch's move since the last frame, or for the mouse the pointer minus TouchPointPos;
//    SlashBeginPos = the old TouchPointPos, TouchPointPos = the pointer), raising Slash. One slash
//    per press.
// 6. Ended or cancelled (or the mouse went up): after a hold the state is AFingerHoldStop; then
//    MouseUp.
// 7. SendInputState whenever the state is not None.
//
// The record and the hooks are process-wide; CastEnd is kept for the scripts and never raised
// here. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/HalvornBase.h"
#include "engine/core/math/Vector.h"

namespace halvorn {

enum class TouchState : int32_t {
  None = 0,
  AFingerOneTap = 1,
  AFingerDoubleTap = 2,
  AFingerHold = 3,
  AFingerHoldStop = 4,
  AFingerSlash = 5,
  AFingerMove = 6,
  TwoFingersTap = 7,
  TwoFingersDoubleTap = 8,
  TwoFingersSlash = 9,
};

// The shared input record; scripts read and write its fields.
struct UserInput {
  engine::Vector3 BeginPointPos{};  // pointer at the last press
  engine::Vector3 SlashBeginPos{};
  engine::Vector3 TouchPointPos{};  // the press position, moved to the pointer by a slash
  float PressTime = 0;              // game seconds of the last press, hold report or slash
  halvorn::TouchState TouchState = halvorn::TouchState::None;
  engine::Vector3 SlashDir{};
};

class GameInput : public HalvornBehaviour {
  ENGINE_OBJECT(GameInput, HalvornBehaviour)

 public:
  using Hook = std::function<void(std::shared_ptr<halvorn::UserInput>)>;

  // The classifier that came to life last; null when none lives.
  static GameInput* Instance() { return instance_.get(); }
  // The record, made with the class.
  static const std::shared_ptr<halvorn::UserInput>& UserInput();

  static inline Hook MouseDown;
  static inline Hook MouseMove;
  static inline Hook MouseUp;
  static inline Hook CastEnd;
  static inline Hook Slash;

 protected:
  void awake() override;
  void onDestroy() override;
  // Calls `hook` (a copy of it: a hook may replace itself) with the record.
  static void raise(const Hook& hook);

 private:
  static inline engine::Ref<GameInput> instance_;
};

class BaseTouchInput : public GameInput {
  ENGINE_OBJECT(BaseTouchInput, GameInput)

 public:
  static constexpr float kDoubleClickInt = 0.3f;     // seconds
  static constexpr float kMaxSwipeTime = 0.4f;       // seconds
  static constexpr float kHoldTime = 0.5f;           // seconds
  static constexpr float kMaxDoubleClickDist = 1.f;  // pixels

  bool isHold = false;
  bool oneClick = false;
  bool newSlash = true;
  float kMinSwipeDist = 30.f;  // pixels
  std::vector<engine::Vector3> clickPos;
  bool inEditor = false;

  // One frame of classification (the update runs it).
  virtual void UpdateTouchInput();
  // Called with every frame whose state is not None; the base does nothing.
  virtual void SendInputState() {}

 protected:
  void update() override;

 private:
  void press(engine::Vector3 pointer);
  void move(engine::Vector3 pointer, const engine::Vector2* touchDelta);
  void release();
};

}  // namespace halvorn
