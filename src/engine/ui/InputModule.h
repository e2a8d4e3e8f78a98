#pragma once
// Input modules turn the frame's pointer snapshot (engine/core/PointerInput.h) into events. The
// event system on the same object runs its first enabled module once a frame.
//
// PointerInputModule, per pointer (each mouse button and each finger id has its own
// PointerEventData):
// - press: the pointer-down handler found by bubbling from the object under the pointer takes
//   the press (or, without one, the nearest click handler); the selection moves to the nearest
//   select handler (pressing where there is none, or on one that refuses through
//   ISelectOnPressFilter, clears it); a press on the same object within
//   0.3 s (unscaled) of the last counts up clickCount, else it restarts at 1; the nearest drag
//   handler gets initialize-potential-drag.
// - move: begin drag once the pointer is `pixelDragThreshold` pixels from its press (at once
//   without useDragThreshold), then drag on every frame it moves. A drag taken by another object
//   than the press ends the press: that object gets pointer up and no click.
// - release: pointer up to the press object; click when released over the same click handler;
//   drop to the object under the pointer and end drag when dragging. A cancelled pointer ends
//   the same way without click or drop.
// - enter / exit: when the object under the pointer changes, every object from the old one up to
//   (not including) the common ancestor gets exit, then every object from the new one up to it
//   gets enter. Fingers enter on press and exit on release; the mouse hovers.
// - long press: held `longPressTime` seconds (unscaled) without leaving the drag threshold and
//   without dragging sets longPressed and sends long press up the tree from the pressed object.
//   Leaving the threshold rules out a long press until the next press. The click still follows
//   a long press.
// - scroll: the wheel (or a finger's scroll delta) goes to the nearest scroll handler.
// - the selection gets update-selected every frame, after the pointers.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/PointerInput.h"
#include "engine/ui/EventData.h"

namespace engine::ui {

class EventSystem;

class BaseInputModule : public Behaviour {
  ENGINE_OBJECT(BaseInputModule, Behaviour)

 public:
  // One frame of input.
  virtual void process() = 0;
  // The event system stopped using this module (it was disabled): nothing stays pressed or
  // hovered, and the selection is cleared.
  virtual void deactivateModule() {}
  // Whether the pointer's last processed position is over an object the raycasters hit.
  virtual bool isPointerOverGameObject(int32_t /*pointerId*/) const { return false; }
  // The event system on this object.
  EventSystem* eventSystem() const;
  // Keeps the module processing when no pointer device is present (with only this module there
  // is nothing to switch to, so it processes either way; the switch is kept for scripts and
  // templates that set it).
  bool forceModuleActive = false;

  // The nearest object that is `a` or above it and also `b` or above it; null when none.
  static GameObject* findCommonRoot(GameObject* a, GameObject* b);
  static RaycastResult findFirstRaycast(const std::vector<RaycastResult>& results);

 protected:
  // Moves `data.pointerEnter` to `newEnter` with exit and enter events along the tree.
  static void handlePointerExitAndEnter(PointerEventData& data, GameObject* newEnter);
};

class PointerInputModule : public BaseInputModule {
  ENGINE_OBJECT(PointerInputModule, BaseInputModule)

 public:
  static constexpr float kDoubleClickTime = 0.3f;  // unscaled seconds between presses
  float longPressTime = 0.5f;                      // unscaled seconds

  void process() override;
  void deactivateModule() override;
  bool isPointerOverGameObject(int32_t pointerId) const override;
  // The event data of a pointer as last processed; null when that pointer is not tracked.
  const PointerEventData* pointerData(int32_t pointerId) const;

 protected:
  void onDisable() override;
  // The pointers' events, then update-selected to the selection (`selectionUsed`: whether a
  // handler used that event). False when the module or its event system stopped meanwhile.
  bool processPointersAndSelection(bool& selectionUsed);
  // Whether the frame may go on: this module and its event system still exist and run.
  // (Static: `this` may be gone by then.)
  static bool running(const Ref<PointerInputModule>& self);

 private:
  struct Pointer {
    PointerEventData data;
    bool down = false;
    bool longPressBlocked = false;
  };
  std::shared_ptr<Pointer> pointer(int32_t id, Vector2 position, bool& created);
  bool processMouse(const PointerSnapshot& snap, const Ref<PointerInputModule>& self);
  bool processTouches(const PointerSnapshot& snap, const Ref<PointerInputModule>& self);
  void processPress(Pointer& p);
  void processDrag(Pointer& p);
  void processLongPress(Pointer& p);
  void processScroll(Pointer& p);
  void release(Pointer& p, bool canceled);
  void releaseAll();
  void raycast(Pointer& p);
  std::map<int32_t, std::shared_ptr<Pointer>> pointers_;
  std::vector<RaycastResult> scratch_;
};

// Mouse and touch input, and navigation from keys (KeyInput.h) while the event system's
// sendNavigationEvents is on. After the pointers and update-selected (when a handler used that,
// e.g. a focused input field took the keys, no navigation is sent that frame):
// - move: the arrow keys held or pressed this frame give a direction (right minus left, up minus
//   down; the larger part decides, a diagonal counts as vertical). A press sends a move to the
//   selection at once; held, the same direction repeats after `repeatDelay` seconds and then
//   `inputActionsPerSecond` times a second (real time); a new direction without a new press waits
//   one repeat interval.
// - submit (Return or keypad Enter pressed this frame) and then cancel (Escape) go to the
//   selection, unless the move handler used its event.
class StandaloneInputModule : public PointerInputModule {
  ENGINE_OBJECT(StandaloneInputModule, PointerInputModule)

 public:
  float repeatDelay = 0.5f;            // unscaled seconds
  float inputActionsPerSecond = 10.f;  // repeats a second once repeating

  void process() override;
  void deactivateModule() override;

 private:
  bool sendMoveEvent();
  void sendSubmitAndCancel();
  Vector2 lastMoveVector_{};
  int32_t consecutiveMoves_ = 0;
  float lastMoveTime_ = 0;  // unscaled
};

// The direction of a move vector: the larger part decides (vertical on a tie); None inside
// `deadZone`.
MoveDirection moveDirectionOf(Vector2 move, float deadZone = 0.6f);

// Registers the event system's components with the template registry (once).
void registerEventComponents();

}  // namespace engine::ui
