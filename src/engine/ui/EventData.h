#pragma once
// Pointer and selection events: the data an event carries, the handler interfaces components
// implement, and delivery with bubbling (the nearest object up the tree that handles an event
// gets it).
#include <cstdint>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/math/Vector.h"

namespace engine::ui {

class BaseRaycaster;
class EventSystem;

// One hit of a raycast: the object hit, the raycaster that found it, and what it is sorted by.
struct RaycastResult {
  Ref<GameObject> gameObject;
  Ref<BaseRaycaster> module;  // null once that raycaster is gone
  float distance = 0;
  float index = 0;  // position in the raycaster's own list
  int32_t depth = 0;
  int32_t sortingLayer = 0;
  int32_t sortingOrder = 0;
  Vector3 worldPosition{};
  Vector3 worldNormal{};
  Vector2 screenPosition{};
  bool isValid() const { return gameObject.alive(); }
};

class BaseEventData {
 public:
  // `eventSystem`: the system the event belongs to; none means the current one.
  explicit BaseEventData(EventSystem* eventSystem = nullptr);
  virtual ~BaseEventData() = default;
  // A handler that uses the event marks it so that nobody else acts on it.
  void use() { used_ = true; }
  void reset() { used_ = false; }
  bool used() const { return used_; }
  GameObject* selectedObject() const;  // the event system's current selection
  EventSystem* eventSystem() const;

 private:
  Ref<EventSystem> eventSystem_;
  bool used_ = false;
};

enum class PointerButton : int32_t { Left = 0, Right = 1, Middle = 2 };
enum class MoveDirection : int32_t { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };

class PointerEventData : public BaseEventData {
 public:
  using BaseEventData::BaseEventData;
  int32_t pointerId = -1;  // -1 left mouse button, -2 right, -3 middle; finger ids from 0
  PointerButton button = PointerButton::Left;
  Vector2 position{};
  Vector2 delta{};
  Vector2 pressPosition{};
  Vector2 scrollDelta{};
  float clickTime = 0;  // unscaled time of the last press that counted towards clickCount
  int32_t clickCount = 0;
  bool eligibleForClick = false;
  bool dragging = false;
  bool useDragThreshold = true;
  bool longPressed = false;  // held past the long-press time without leaving the threshold
  float pressTime = 0;       // unscaled time of the press

  Ref<GameObject> pointerEnter;     // the object the pointer is over (the raycast hit)
  Ref<GameObject> pointerPress;     // the object that took the press
  Ref<GameObject> rawPointerPress;  // the object hit at the press, handler or not
  Ref<GameObject> lastPress;
  Ref<GameObject> pointerDrag;   // the object that takes the drag
  Ref<GameObject> pointerClick;  // the object clicked
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  std::vector<Ref<GameObject>> hovered;  // every object the pointer is inside, innermost first

  // The cameras of the raycasters that found the current hit and the press hit; null for
  // overlay canvases or when there was no hit.
  Camera* enterEventCamera() const;
  Camera* pressEventCamera() const;
  bool isPointerMoving() const { return delta.x != 0 || delta.y != 0; }
  bool isScrolling() const { return scrollDelta.x != 0 || scrollDelta.y != 0; }
};

class AxisEventData : public BaseEventData {
 public:
  using BaseEventData::BaseEventData;
  Vector2 moveVector{};
  MoveDirection moveDir = MoveDirection::None;
};

// Handler interfaces. A component implements the ones it wants.
class IEventSystemHandler {
 public:
  virtual ~IEventSystemHandler() = default;
};
class IPointerEnterHandler : public virtual IEventSystemHandler {
 public:
  virtual void onPointerEnter(PointerEventData& e) = 0;
};
class IPointerExitHandler : public virtual IEventSystemHandler {
 public:
  virtual void onPointerExit(PointerEventData& e) = 0;
};
class IPointerDownHandler : public virtual IEventSystemHandler {
 public:
  virtual void onPointerDown(PointerEventData& e) = 0;
};
class IPointerUpHandler : public virtual IEventSystemHandler {
 public:
  virtual void onPointerUp(PointerEventData& e) = 0;
};
class IPointerClickHandler : public virtual IEventSystemHandler {
 public:
  virtual void onPointerClick(PointerEventData& e) = 0;
};
class IInitializePotentialDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void onInitializePotentialDrag(PointerEventData& e) = 0;
};
class IBeginDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void onBeginDrag(PointerEventData& e) = 0;
};
class IDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void onDrag(PointerEventData& e) = 0;
};
class IEndDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void onEndDrag(PointerEventData& e) = 0;
};
class IDropHandler : public virtual IEventSystemHandler {
 public:
  virtual void onDrop(PointerEventData& e) = 0;
};
class IScrollHandler : public virtual IEventSystemHandler {
 public:
  virtual void onScroll(PointerEventData& e) = 0;
};
class ILongPressHandler : public virtual IEventSystemHandler {
 public:
  virtual void onLongPress(PointerEventData& e) = 0;
};
class IUpdateSelectedHandler : public virtual IEventSystemHandler {
 public:
  virtual void onUpdateSelected(BaseEventData& e) = 0;
};
class ISelectHandler : public virtual IEventSystemHandler {
 public:
  virtual void onSelect(BaseEventData& e) = 0;
};
class IDeselectHandler : public virtual IEventSystemHandler {
 public:
  virtual void onDeselect(BaseEventData& e) = 0;
};
class IMoveHandler : public virtual IEventSystemHandler {
 public:
  virtual void onMove(AxisEventData& e) = 0;
};
class ISubmitHandler : public virtual IEventSystemHandler {
 public:
  virtual void onSubmit(BaseEventData& e) = 0;
};
class ICancelHandler : public virtual IEventSystemHandler {
 public:
  virtual void onCancel(BaseEventData& e) = 0;
};

// Delivery. `execute` calls the handler on every enabled component of `target` that implements
// H (a disabled behaviour gets nothing); `executeHierarchy` delivers to the nearest object from
// `root` up that has one and returns it. Exceptions from a handler are logged.
struct ExecuteEvents {
  template <class H, class E, class Fn>
  static bool execute(GameObject* target, E& data, Fn&& fn);
  template <class H>
  static GameObject* getEventHandler(GameObject* root);
  template <class H, class E, class Fn>
  static GameObject* executeHierarchy(GameObject* root, E& data, Fn&& fn) {
    GameObject* h = getEventHandler<H>(root);
    if (h) execute<H>(h, data, fn);
    return h;
  }
  template <class H>
  static bool canHandle(const GameObject* go);
};

namespace detail {
bool handlerEnabled(const Component* c);
void logHandlerException();
}  // namespace detail

template <class H>
bool ExecuteEvents::canHandle(const GameObject* go) {
  if (!go || !go->activeInHierarchy()) return false;
  for (auto& c : go->components())
    if (dynamic_cast<H*>(c.get()) && detail::handlerEnabled(c.get())) return true;
  return false;
}

template <class H>
GameObject* ExecuteEvents::getEventHandler(GameObject* root) {
  for (GameObject* g = root; g; g = g->parentObject())
    if (canHandle<H>(g)) return g;
  return nullptr;
}

template <class H, class E, class Fn>
bool ExecuteEvents::execute(GameObject* target, E& data, Fn&& fn) {
  if (!target || !target->activeInHierarchy()) return false;
  std::vector<Ref<Component>> handlers;
  for (auto& c : target->components())
    if (dynamic_cast<H*>(c.get()) && detail::handlerEnabled(c.get())) handlers.emplace_back(c.get());
  for (auto& r : handlers) {
    Component* c = r.get();
    if (!c || !detail::handlerEnabled(c)) continue;
    try {
      fn(*dynamic_cast<H*>(c), data);
    } catch (...) {
      detail::logHandlerException();
    }
  }
  return !handlers.empty();
}

}  // namespace engine::ui
