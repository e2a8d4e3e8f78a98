#pragma once
// The event system: one per window stack, it owns the current selection and runs the input
// module on its object once a frame (in its update). The input module reads the frame's pointer
// snapshot (engine/core/PointerInput.h), asks every raycaster what lies under each pointer and
// delivers pointer events to the handlers found (EventData.h).
//
// `current()` is the event system enabled last that is still enabled; a disabled one neither
// runs its module nor answers as current. Disabling it ends what its module holds: pressed
// objects get pointer up (no click), hovered ones exit, and the selection is cleared.
#include <cstdint>
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/EventData.h"

namespace engine::ui {

class BaseInputModule;

class EventSystem : public Behaviour {
  ENGINE_OBJECT(EventSystem, Behaviour)

 public:
  EventSystem();
  ~EventSystem() override;

  // The event system enabled last and still enabled; null when none is.
  static EventSystem* current();
  // Makes an enabled event system the current one (a disabled one or null changes nothing).
  static void setCurrent(EventSystem* system);

  GameObject* currentSelectedGameObject() const { return selected_.get(); }
  GameObject* firstSelectedGameObject() const { return firstSelected_.get(); }
  void setFirstSelectedGameObject(GameObject* go) { firstSelected_ = go; }
  // Changes the selection: the old selection gets deselect, the new one select (both with `data`,
  // or a fresh event when null). Setting the selection from inside a select / deselect handler
  // is ignored (logged) rather than recursing.
  void setSelectedGameObject(GameObject* go, BaseEventData* data = nullptr);
  bool alreadySelecting() const { return selecting_; }

  // How far (pixels) a pointer must move from its press before a drag begins.
  int32_t pixelDragThreshold() const { return pixelDragThreshold_; }
  void setPixelDragThreshold(int32_t pixels) { pixelDragThreshold_ = pixels < 0 ? 0 : pixels; }
  // Whether move / submit / cancel events are sent to the selection.
  bool sendNavigationEvents = true;

  // Every hit of every active raycaster under `data.position`, front-most first: by sorting
  // layer, then sorting order, then (inside one sorting group) depth, higher first, then
  // distance, nearer first. Sorting groups with equal keys: overlays drawn later first (and
  // before canvases seen through a camera), then the group with the nearest hit.
  void raycastAll(const PointerEventData& data, std::vector<RaycastResult>& results) const;
  // Whether the pointer (mouse: -1, the default; fingers 0..) is over an object the raycasters
  // hit, as of the input module's last processed frame.
  bool isPointerOverGameObject(int32_t pointerId = -1) const;

  // The input module on this object that runs (the first enabled one); null when none.
  BaseInputModule* currentInputModule() const;
  // Runs the input module once now (update does this each frame).
  void processInput();

  // Every enabled event system, in the order they were enabled.
  static std::vector<EventSystem*> all();

 protected:
  void onEnable() override;
  void onDisable() override;
  void update() override;

 private:
  Ref<GameObject> selected_;
  Ref<GameObject> firstSelected_;
  int32_t pixelDragThreshold_ = 10;
  bool selecting_ = false;
  uint64_t enableOrder_ = 0;
};

}  // namespace engine::ui
