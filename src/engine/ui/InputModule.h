#pragma once
// Input modules turn the frame's pointer snapshot (engine/core/PointerInput.h) into events. The
// event system on the same object runs its first enabled module once a frame.
//
// PointerInputModule, per pointer (each mouse button and each finger id has its own
// PointerEventData):
// - press: the pointer-down handler found by bubbling from the object under the pointer takes
//   the press (or, without one, the nearest click handler); the selection moves to the nearest
//   select handler (pressing where there is none clears it); a press on the same object within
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
// - the selection gets update-selected every frame.
#include <cstdint>
#include <map>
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
  // Whether the pointer's last processed position is over an object the raycasters hit.
  virtual bool isPointerOverGameObject(int32_t /*pointerId*/) const { return false; }
  // The event system on this object.
  EventSystem* eventSystem() const;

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
  bool isPointerOverGameObject(int32_t pointerId) const override;
  // The event data of a pointer as last processed; null when that pointer is not tracked.
  const PointerEventData* pointerData(int32_t pointerId) const;

 protected:
  void onDisable() override;

 private:
  struct Pointer {
    PointerEventData data;
    bool down = false;
    bool longPressBlocked = false;
  };
  Pointer& pointer(int32_t id, Vector2 position, bool& created);
  void processMouse(const PointerSnapshot& snap);
  void processTouches(const PointerSnapshot& snap);
  void processPress(Pointer& p, bool pressed, bool released, bool canceled, bool touch);
  void processDrag(Pointer& p);
  void processLongPress(Pointer& p);
  void processScroll(Pointer& p);
  void release(Pointer& p, bool canceled);
  void raycast(Pointer& p);
  std::map<int32_t, Pointer> pointers_;
  std::vector<RaycastResult> scratch_;
};

// Mouse and touch input (navigation events from keys arrive with the real devices).
class StandaloneInputModule : public PointerInputModule {
  ENGINE_OBJECT(StandaloneInputModule, PointerInputModule)
};

// Registers the event system's components with the template registry (once).
void registerEventComponents();

}  // namespace engine::ui
