#pragma once
// The click and gesture component of an interface element. The event system's pointer-down
// notification starts a press; from then on the component follows the pointer itself, once a
// frame in its update, and reports to the callbacks the scripts set:
//
//   press      another element holding the pointer makes it ignored; else this element holds
//              it (multiTouch), onDown, and the press effects (UIEffectShow.OnDown) when
//              interactable
//   per frame  d = distance from the press position; a release ends the press (below); a drag
//              starts at d >= threshold (onBeginDrag) and then reports onDrag every frame, with
//              the four-way gesture recognised once the pointer is more than 50 pixels from the
//              press along x or y (onBeginGesture once, onGesture on every later drag frame, both
//              with the first recognition's gesture and angle); without a drag, more than
//              pressTime seconds (game time) make a long press (the UIAudio longPress clip and
//              onLongpress, when onLongpress is set); once long-pressed, d >= threshold reports
//              onPressDrag
//   release    the pointer is let go, onUp; onLongPressClick after a long press that stayed
//              inside the threshold; the click (UIAudio click clip, onGuideFinish once, onClick,
//              onGuideTrigger once) unless not interactable, a click was already reported this
//              frame, the press dragged or long-pressed (unless isBtn), or the release lies
//              outside the element's rectangle and 3 pixels or more from the press; onEndDrag
//              after a drag; the release effects (UIEffectShow.OnUp) after a press effect
//
// Pointer source: in the editor or without a touch screen, the left mouse button and the mouse
// position; otherwise one finger: the finger that pressed the element (or, when the press came
// from elsewhere, the first finger that is down), released when it ends or is cancelled. A
// finger that vanishes from the touch list without ending (the application lost focus, the
// system took the touch) cancels the press: the pointer is let go, onUp and the release effects
// run, and no click, long press or drag end is reported. Without any touch the position is the
// element's own screen position. A press whose pointer was already released in the frame of the
// press (a tap within one frame) is released at the next update, wherever the updates run in the
// frame.
//
// Two process-wide guards: at most one click per frame across all elements (`clicked`, reset by
// ClickUpdate, which the boot driver's late update calls once a frame; BlockClick sets it), and
// one element at a time holding the pointer (`multiTouch`, the holder's instance id). Enabling or
// disabling an element resets it to idle and lets the pointer go for everyone; a destroyed
// holder lets it go too.
//
// Callbacks may replace or clear callbacks, destroy or disable the element: each is called
// through a copy, and the component stops at once when it is gone or no longer pressed.
// Main thread.
#include <cstdint>
#include <functional>
#include <vector>

#include "base/HalvornBase.h"
#include "engine/core/Camera.h"
#include "engine/core/math/Vector.h"
#include "engine/ui/EventData.h"
#include "io/DUtil.h"

namespace halvorn {

class UIEffectShow;

class DClick : public HalvornBehaviour, public engine::ui::IPointerDownHandler, public IClear {
  ENGINE_OBJECT(DClick, HalvornBehaviour)

 public:
  enum class Gesture : int32_t { None = 0, LeftUp = 1, RightUp = 2, LeftDown = 3, RightDown = 4 };
  using PointCallback = std::function<void(engine::Vector2)>;
  using GestureCallback = std::function<void(Gesture, engine::Vector2, float)>;

  // Pixels the pointer moves from the press before recognising the gesture.
  static constexpr float kGestureDistance = 50.f;

  PointCallback onClick, onLongpress, onUp, onDown, onPressDrag, onBeginDrag, onDrag, onEndDrag, onLongPressClick,
      onGuideFinish, onGuideTrigger;
  GestureCallback onBeginGesture, onGesture;
  int32_t threshold = 20;                    // pixels: drag start and long-press tolerance
  float pressTime = 0.2f;                    // seconds of game time for a long press
  bool isBtn = false;                        // click even after a drag or long press
  engine::Ref<engine::Camera> targetCamera;  // the UI camera when unset at start

  // Non-zero once a click was reported (or blocked) this frame.
  static inline int32_t clicked = 0;
  // Instance id of the element holding the pointer; 0 when none.
  static inline int32_t multiTouch = 0;

  static void ClickUpdate() {
    if (clicked > 0) clicked = 0;
  }
  static void BlockClick() { clicked = 1; }
  static bool CanClick() { return clicked == 0; }

  bool interactable() const { return interactable_; }
  // Also sets the show state of the element's effects.
  void setInteractable(bool interactable);
  void SetPressTime(float seconds) { pressTime = seconds; }
  // Drops all thirteen callbacks.
  void clear();
  void OnClear(engine::GameObject* obj) override;

  void onPointerDown(engine::ui::PointerEventData& e) override;

  // State, as last updated.
  bool isPointDown() const { return isPointDown_; }
  bool isDraged() const { return isDraged_; }
  bool isLongPressed() const { return isLongPressed_; }
  bool isGestured() const { return isGestured_; }
  Gesture gesture() const { return gesture_; }
  float degree() const { return degree_; }
  int32_t fingerId() const { return fingerId_; }
  engine::Vector2 pointDownPos() const { return pointDownPos_; }

 protected:
  void onEnable() override;
  void onDisable() override;
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  struct Sample {
    engine::Vector2 position{};
    bool released = false;
    bool lost = false;  // the tracked finger is no longer listed
  };
  Sample sample();
  engine::Vector2 screenPosition() const;
  bool insideRect(engine::Vector2 screen) const;
  void resetToIdle();
  void dragStep(engine::Vector2 position);
  void release(engine::Vector2 position);
  void cancel();
  void playClip(bool longPress);
  std::vector<engine::Ref<UIEffectShow>> effects() const;
  // Whether the press goes on after a callback.
  bool pressed(const engine::Ref<DClick>& self) const { return self && isPointDown_; }

  bool interactable_ = true;
  bool isPointDown_ = false;
  bool isGestured_ = false;
  Gesture gesture_ = Gesture::None;
  bool isDraged_ = false;
  bool isLongPressed_ = false;
  engine::Vector2 pointDownPos_{};
  float pointDownTime_ = 0;
  int32_t fingerId_ = -1;
  bool mousePress_ = false;  // the press came from the mouse on a touch platform
  float degree_ = 0;
  bool downEffect_ = false;
  engine::Vector2 lastPosition_{};
  bool releasePending_ = false;  // released in the frame of the press
  int32_t pressFrame_ = -1;
};

}  // namespace halvorn
