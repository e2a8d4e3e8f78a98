#include "engine/ui/InputModule.h"

#include <algorithm>

#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Raycaster.h"

namespace engine::ui {

namespace {

constexpr int32_t kMouseLeft = -1, kMouseRight = -2, kMouseMiddle = -3;

PointerButton buttonOf(int32_t id) {
  switch (id) {
    case kMouseRight: return PointerButton::Right;
    case kMouseMiddle: return PointerButton::Middle;
    default: return PointerButton::Left;
  }
}

template <class H, class Fn>
bool send(GameObject* target, PointerEventData& data, Fn fn) {
  return ExecuteEvents::execute<H>(target, data, [&](H& h, PointerEventData& e) { fn(h, e); });
}

template <class H, class Fn>
GameObject* sendUp(GameObject* root, PointerEventData& data, Fn fn) {
  return ExecuteEvents::executeHierarchy<H>(root, data, [&](H& h, PointerEventData& e) { fn(h, e); });
}

}  // namespace

// ---- BaseInputModule --------------------------------------------------------------------------

EventSystem* BaseInputModule::eventSystem() const { return getComponent<EventSystem>(); }

GameObject* BaseInputModule::findCommonRoot(GameObject* a, GameObject* b) {
  if (!a || !b) return nullptr;
  for (GameObject* x = a; x; x = x->parentObject())
    for (GameObject* y = b; y; y = y->parentObject())
      if (x == y) return x;
  return nullptr;
}

RaycastResult BaseInputModule::findFirstRaycast(const std::vector<RaycastResult>& results) {
  for (const auto& r : results)
    if (r.isValid()) return r;
  return {};
}

void BaseInputModule::handlePointerExitAndEnter(PointerEventData& data, GameObject* newEnter) {
  GameObject* old = data.pointerEnter.get();
  if (!newEnter || !old) {
    // Leaving everything (or entering from nowhere): whatever is still hovered gets exit.
    std::vector<Ref<GameObject>> hovered;
    hovered.swap(data.hovered);
    for (auto& h : hovered)
      if (GameObject* g = h.get()) send<IPointerExitHandler>(g, data, [](auto& x, auto& e) { x.onPointerExit(e); });
    if (!newEnter) {
      data.pointerEnter = nullptr;
      return;
    }
  }
  if (old == newEnter) return;
  GameObject* common = findCommonRoot(old, newEnter);
  if (old) {
    for (GameObject* t = old; t && t != common; t = t->parentObject()) {
      send<IPointerExitHandler>(t, data, [](auto& x, auto& e) { x.onPointerExit(e); });
      std::erase_if(data.hovered, [t](const Ref<GameObject>& r) { return r.get() == t || !r.alive(); });
    }
  }
  data.pointerEnter = newEnter;
  // The new chain, innermost first, goes in front of what stays hovered (the common ancestors).
  std::vector<Ref<GameObject>> entered;
  for (GameObject* t = newEnter; t && t != common; t = t->parentObject()) {
    entered.emplace_back(t);
    send<IPointerEnterHandler>(t, data, [](auto& x, auto& e) { x.onPointerEnter(e); });
  }
  data.hovered.insert(data.hovered.begin(), entered.begin(), entered.end());
}

// ---- PointerInputModule -----------------------------------------------------------------------

PointerInputModule::Pointer& PointerInputModule::pointer(int32_t id, Vector2 position, bool& created) {
  auto it = pointers_.find(id);
  created = it == pointers_.end();
  if (created) {
    it = pointers_.emplace(id, Pointer{PointerEventData(eventSystem()), false, false}).first;
    it->second.data.pointerId = id;
    it->second.data.button = buttonOf(id);
    it->second.data.position = position;
  }
  return it->second;
}

const PointerEventData* PointerInputModule::pointerData(int32_t pointerId) const {
  auto it = pointers_.find(pointerId);
  return it == pointers_.end() ? nullptr : &it->second.data;
}

bool PointerInputModule::isPointerOverGameObject(int32_t pointerId) const {
  const PointerEventData* d = pointerData(pointerId);
  return d && d->pointerEnter.alive();
}

void PointerInputModule::raycast(Pointer& p) {
  EventSystem* es = eventSystem();
  scratch_.clear();
  if (es) es->raycastAll(p.data, scratch_);
  p.data.pointerCurrentRaycast = findFirstRaycast(scratch_);
  scratch_.clear();
}

void PointerInputModule::process() {
  EventSystem* es = eventSystem();
  if (!es) return;
  const PointerSnapshot& snap = PointerInput::current();
  processMouse(snap);
  processTouches(snap);
  if (GameObject* sel = es->currentSelectedGameObject()) {
    BaseEventData e(es);
    ExecuteEvents::execute<IUpdateSelectedHandler>(
        sel, e, [](IUpdateSelectedHandler& h, BaseEventData& d) { h.onUpdateSelected(d); });
  }
}

void PointerInputModule::processMouse(const PointerSnapshot& snap) {
  if (!snap.mousePresent) {
    // The mouse went away: presses end without a click, the hover ends.
    for (int32_t id : {kMouseLeft, kMouseRight, kMouseMiddle}) {
      auto it = pointers_.find(id);
      if (it == pointers_.end()) continue;
      if (it->second.down) release(it->second, true);
      handlePointerExitAndEnter(it->second.data, nullptr);
      pointers_.erase(it);
    }
    return;
  }
  bool created = false;
  Pointer& left = pointer(kMouseLeft, snap.mousePosition, created);
  PointerEventData& ld = left.data;
  ld.reset();
  ld.delta = created ? Vector2{} : snap.mousePosition - ld.position;
  ld.position = snap.mousePosition;
  ld.scrollDelta = snap.mouseScrollDelta;
  raycast(left);

  for (int32_t id : {kMouseLeft, kMouseRight, kMouseMiddle}) {
    const PointerState* st = snap.find(id);
    Pointer* p = &left;
    if (id != kMouseLeft) {
      // The other buttons share the left button's position and hit; they are tracked while used.
      if (!st && !pointers_.count(id)) continue;
      bool made = false;
      p = &pointer(id, snap.mousePosition, made);
      p->data.reset();
      p->data.delta = made ? Vector2{} : ld.position - p->data.position;
      p->data.position = ld.position;
      p->data.scrollDelta = {};
      p->data.pointerCurrentRaycast = ld.pointerCurrentRaycast;
    }
    bool pressed = st && st->pressedThisFrame;
    bool released = st && st->releasedThisFrame;
    bool canceled = st && st->phase == PointerPhase::Canceled;
    if (!st && p->down) released = canceled = true;  // lost without a release
    processPress(*p, pressed, released, canceled, false);
    if (id == kMouseLeft) {
      // Hover follows the mouse; during a press the enter target still moves with it.
      if (ld.pointerEnter.get() != ld.pointerCurrentRaycast.gameObject.get())
        handlePointerExitAndEnter(ld, ld.pointerCurrentRaycast.gameObject.get());
    }
    processDrag(*p);
    processLongPress(*p);
    if (id != kMouseLeft && !p->down) pointers_.erase(id);
  }
  processScroll(left);
}

void PointerInputModule::processTouches(const PointerSnapshot& snap) {
  // Fingers that vanished from the snapshot without ending are cancelled.
  for (auto it = pointers_.begin(); it != pointers_.end();) {
    if (it->first >= 0 && !snap.find(it->first)) {
      if (it->second.down) release(it->second, true);
      handlePointerExitAndEnter(it->second.data, nullptr);
      it = pointers_.erase(it);
    } else {
      ++it;
    }
  }
  for (const PointerState& st : snap.pointers) {
    if (st.id < 0) continue;  // mouse buttons are handled with the mouse
    bool created = false;
    Pointer& p = pointer(st.id, st.position, created);
    PointerEventData& d = p.data;
    d.reset();
    d.delta = created || st.pressedThisFrame ? Vector2{} : st.position - d.position;
    d.position = st.position;
    d.scrollDelta = st.scrollDelta;
    raycast(p);
    bool released = st.releasedThisFrame || !st.down();
    bool canceled = st.phase == PointerPhase::Canceled;
    if (st.pressedThisFrame) {
      // A finger enters where it lands.
      GameObject* over = d.pointerCurrentRaycast.gameObject.get();
      if (d.pointerEnter.get() != over) handlePointerExitAndEnter(d, over);
    }
    processPress(p, st.pressedThisFrame, released, canceled, true);
    if (!released) {
      GameObject* over = d.pointerCurrentRaycast.gameObject.get();
      if (d.pointerEnter.get() != over) handlePointerExitAndEnter(d, over);
      processDrag(p);
      processLongPress(p);
      processScroll(p);
    } else {
      processScroll(p);
      handlePointerExitAndEnter(d, nullptr);
      pointers_.erase(st.id);
    }
  }
}

void PointerInputModule::processPress(Pointer& p, bool pressed, bool released, bool canceled, bool /*touch*/) {
  PointerEventData& d = p.data;
  EventSystem* es = eventSystem();
  GameObject* over = d.pointerCurrentRaycast.gameObject.get();
  if (pressed && !p.down) {
    p.down = true;
    p.longPressBlocked = false;
    d.eligibleForClick = true;
    d.delta = {};
    d.dragging = false;
    d.useDragThreshold = true;
    d.longPressed = false;
    d.pressPosition = d.position;
    d.pointerPressRaycast = d.pointerCurrentRaycast;
    d.pressTime = Time::unscaledTime();

    // The selection follows the press: to the nearest select handler, or nowhere.
    if (es) {
      GameObject* selectable = ExecuteEvents::getEventHandler<ISelectHandler>(over);
      if (selectable != es->currentSelectedGameObject()) es->setSelectedGameObject(selectable, &d);
    }

    GameObject* taker = sendUp<IPointerDownHandler>(over, d, [](auto& h, auto& e) { h.onPointerDown(e); });
    if (!taker) taker = ExecuteEvents::getEventHandler<IPointerClickHandler>(over);

    float now = Time::unscaledTime();
    if (taker && taker == d.lastPress.get() && now - d.clickTime < kDoubleClickTime)
      ++d.clickCount;
    else
      d.clickCount = 1;
    d.clickTime = now;

    d.pointerPress = taker;
    d.rawPointerPress = over;
    d.pointerDrag = ExecuteEvents::getEventHandler<IDragHandler>(over);
    if (GameObject* drag = d.pointerDrag.get())
      send<IInitializePotentialDragHandler>(drag, d, [](auto& h, auto& e) { h.onInitializePotentialDrag(e); });
  }
  if (released && p.down) release(p, canceled);
}

void PointerInputModule::release(Pointer& p, bool canceled) {
  PointerEventData& d = p.data;
  GameObject* over = d.pointerCurrentRaycast.gameObject.get();
  p.down = false;
  GameObject* press = d.pointerPress.get();
  if (press) send<IPointerUpHandler>(press, d, [](auto& h, auto& e) { h.onPointerUp(e); });
  if (!canceled) {
    GameObject* clickHandler = ExecuteEvents::getEventHandler<IPointerClickHandler>(over);
    if (press && press == clickHandler && d.eligibleForClick) {
      d.pointerClick = press;
      send<IPointerClickHandler>(press, d, [](auto& h, auto& e) { h.onPointerClick(e); });
    }
    if (d.pointerDrag.alive() && d.dragging) sendUp<IDropHandler>(over, d, [](auto& h, auto& e) { h.onDrop(e); });
  }
  d.eligibleForClick = false;
  // A press that was taken over by a drag does not count towards a double click.
  d.lastPress = press;
  d.pointerPress = nullptr;
  d.rawPointerPress = nullptr;
  if (GameObject* drag = d.pointerDrag.get(); drag && d.dragging)
    send<IEndDragHandler>(drag, d, [](auto& h, auto& e) { h.onEndDrag(e); });
  d.dragging = false;
  d.pointerDrag = nullptr;
}

void PointerInputModule::processDrag(Pointer& p) {
  PointerEventData& d = p.data;
  GameObject* drag = d.pointerDrag.get();
  if (!p.down || !drag || !d.isPointerMoving()) return;
  EventSystem* es = eventSystem();
  float threshold = es ? float(es->pixelDragThreshold()) : 10.f;
  if (!d.dragging) {
    Vector2 off = d.position - d.pressPosition;
    if (d.useDragThreshold && off.sqrMagnitude() < threshold * threshold) return;
    send<IBeginDragHandler>(drag, d, [](auto& h, auto& e) { h.onBeginDrag(e); });
    d.dragging = true;
  }
  if (!d.dragging) return;
  // A drag taken by another object ends the press on the pressed one.
  if (GameObject* press = d.pointerPress.get(); press && press != drag) {
    send<IPointerUpHandler>(press, d, [](auto& h, auto& e) { h.onPointerUp(e); });
    d.eligibleForClick = false;
    d.pointerPress = nullptr;
    d.rawPointerPress = nullptr;
  }
  if (GameObject* g = d.pointerDrag.get()) send<IDragHandler>(g, d, [](auto& h, auto& e) { h.onDrag(e); });
}

void PointerInputModule::processLongPress(Pointer& p) {
  PointerEventData& d = p.data;
  if (!p.down || d.longPressed || p.longPressBlocked) return;
  EventSystem* es = eventSystem();
  float threshold = es ? float(es->pixelDragThreshold()) : 10.f;
  Vector2 off = d.position - d.pressPosition;
  if (d.dragging || off.sqrMagnitude() >= threshold * threshold) {
    p.longPressBlocked = true;
    return;
  }
  if (Time::unscaledTime() - d.pressTime < longPressTime) return;
  d.longPressed = true;
  sendUp<ILongPressHandler>(d.pointerPressRaycast.gameObject.get(), d, [](auto& h, auto& e) { h.onLongPress(e); });
}

void PointerInputModule::processScroll(Pointer& p) {
  PointerEventData& d = p.data;
  if (!d.isScrolling()) return;
  sendUp<IScrollHandler>(d.pointerCurrentRaycast.gameObject.get(), d, [](auto& h, auto& e) { h.onScroll(e); });
}

void PointerInputModule::onDisable() {
  // Nothing stays pressed or hovered by a module that stopped.
  for (auto& [id, p] : pointers_) {
    if (p.down) release(p, true);
    handlePointerExitAndEnter(p.data, nullptr);
  }
  pointers_.clear();
}

// ---- registration -----------------------------------------------------------------------------

void registerEventComponents() {
  static const bool done = [] {
    ComponentRegistry::add<EventSystem>()
        .property<int32_t>("pixelDragThreshold", &EventSystem::pixelDragThreshold, &EventSystem::setPixelDragThreshold)
        .field("sendNavigationEvents", &EventSystem::sendNavigationEvents);
    ComponentRegistry::add<StandaloneInputModule>().field(
        "longPressTime", static_cast<float StandaloneInputModule::*>(&PointerInputModule::longPressTime));
    ComponentRegistry::add<GraphicRaycaster>()
        .field("ignoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics)
        .field("blockingObjects", &GraphicRaycaster::blockingObjects)
        .field("blockingMask", &GraphicRaycaster::blockingMask);
    return true;
  }();
  (void)done;
}

}  // namespace engine::ui
