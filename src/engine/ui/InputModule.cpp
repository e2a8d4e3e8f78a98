/*
 * Turns each frame's mouse, touch and key snapshots into events on game objects. A pointer's path
 * is raycast, press, release, hover, drag, long press and scroll, with its progress kept in a
 * tracked Pointer that lives across frames. After the pointers, the selected object gets its
 * update event, and only if that leaves the event unused do the arrow keys, then submit and
 * cancel, act on the selection. Handlers may switch off or destroy the module midway, so a false
 * result from a processing step means stop at once, without touching members.
 */
#include "engine/ui/InputModule.h"

#include <algorithm>
#include <cmath>

#include "engine/core/KeyInput.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Raycaster.h"

namespace engine::ui {

namespace {

// Mouse buttons take negative ids so that they share one map with touches; processTouches tells
// the two apart by the sign alone.
constexpr int32_t kMouseLeft = -1, kMouseRight = -2, kMouseMiddle = -3;

// Ids other than the right and middle buttons, touches included, report Left, so handlers that
// react to the left button also react to fingers.
PointerButton buttonOf(int32_t id) {
  switch (id) {
    case kMouseRight: return PointerButton::Right;
    case kMouseMiddle: return PointerButton::Middle;
    default: return PointerButton::Left;
  }
}

// Delivers to the target alone; sendUp below starts at the object and climbs its parents, and its
// return value tells processPress who took the press.
template <class H, class Fn>
bool send(GameObject* target, PointerEventData& data, Fn fn) {
  return ExecuteEvents::execute<H>(target, data, [&](H& h, PointerEventData& e) { fn(h, e); });
}

template <class H, class Fn>
GameObject* sendUp(GameObject* root, PointerEventData& data, Fn fn) {
  return ExecuteEvents::executeHierarchy<H>(root, data, [&](H& h, PointerEventData& e) { fn(h, e); });
}

// One enabled filter that refuses is enough to keep the object from being selected; disabled
// filters are not asked, and an object without filters is selectable.
bool selectsOnPress(const GameObject* go) {
  for (auto& c : go->components())
    if (auto* f = dynamic_cast<const ISelectOnPressFilter*>(c.get()); f && detail::handlerEnabled(c.get()))
      if (!f->selectOnPress()) return false;
  return true;
}

}  // namespace

// ---- BaseInputModule --------------------------------------------------------------------------

EventSystem* BaseInputModule::eventSystem() const { return getComponent<EventSystem>(); }

// Walks up from a and, for each step, up the whole chain of b, so the first match is the deepest
// shared ancestor. It may be a or b itself: for a parent and its child the answer is the parent.
// Objects in separate trees give null.
GameObject* BaseInputModule::findCommonRoot(GameObject* a, GameObject* b) {
  if (!a || !b) return nullptr;
  for (GameObject* x = a; x; x = x->parentObject())
    for (GameObject* y = b; y; y = y->parentObject())
      if (x == y) return x;
  return nullptr;
}

// The first valid hit wins, so the order in which the raycast delivers its results decides what
// the pointer is over.
RaycastResult BaseInputModule::findFirstRaycast(const std::vector<RaycastResult>& results) {
  for (const auto& r : results)
    if (r.isValid()) return r;
  return {};
}

// Exits climb from the old object and enters from the new one, both stopping below the common
// ancestor, which stays hovered without any event. Moving from A/B/C to A/D sends exit to C and B
// and enter to D, and hovered goes from C, B, A to D, A. When the old object has been destroyed,
// there is no common ancestor to find, so the surviving hovered objects get exit and the full new
// chain gets enter.
void BaseInputModule::handlePointerExitAndEnter(PointerEventData& data, GameObject* newEnter) {
  GameObject* old = data.pointerEnter.get();
  if (!newEnter || !old) {
    // Leaving everything (or entering from nowhere): whatever is still hovered gets exit.
    std::vector<Ref<GameObject>> hovered;
    // Emptied before the handlers run, so one that comes back into this method does not send the
    // same exits twice.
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
      // The same pass drops entries whose object has been destroyed, since no exit can reach them
      // any more.
      std::erase_if(data.hovered, [t](const Ref<GameObject>& r) { return r.get() == t || !r.alive(); });
    }
  }
  // Set between the two rounds: exit handlers still see the old object in pointerEnter, enter
  // handlers see the new one.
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

std::shared_ptr<PointerInputModule::Pointer> PointerInputModule::pointer(int32_t id, Vector2 position, bool& created) {
  // An already tracked pointer keeps its old position here, because the caller needs it to work
  // out the delta before overwriting it. The created flag tells the caller that there is no
  // earlier position to subtract.
  auto it = pointers_.find(id);
  created = it == pointers_.end();
  if (created) {
    auto p = std::make_shared<Pointer>(Pointer{PointerEventData(eventSystem()), false, false});
    p->data.pointerId = id;
    p->data.button = buttonOf(id);
    p->data.position = position;
    it = pointers_.emplace(id, std::move(p)).first;
  }
  return it->second;
}

// Null for an id that is not tracked. The result points into the tracked entry, so it should not
// be kept beyond the current use: a released touch is dropped from the map.
const PointerEventData* PointerInputModule::pointerData(int32_t pointerId) const {
  auto it = pointers_.find(pointerId);
  return it == pointers_.end() ? nullptr : &it->second->data;
}

bool PointerInputModule::isPointerOverGameObject(int32_t pointerId) const {
  const PointerEventData* d = pointerData(pointerId);
  return d && d->pointerEnter.alive();
}

// The scratch list is reused to save an allocation per pointer and frame, and emptied afterwards
// so that it holds no stale hits. Without an event system the pointer hits nothing.
void PointerInputModule::raycast(Pointer& p) {
  EventSystem* es = eventSystem();
  scratch_.clear();
  if (es) es->raycastAll(p.data, scratch_);
  p.data.pointerCurrentRaycast = findFirstRaycast(scratch_);
  scratch_.clear();
}

// Static and given a Ref because the module itself may be gone after a handler ran; a member call
// could not check that.
bool PointerInputModule::running(const Ref<PointerInputModule>& self) {
  PointerInputModule* m = self.get();
  if (!m || !m->isActiveAndEnabled()) return false;
  EventSystem* es = m->eventSystem();
  return es && es->isActiveAndEnabled();
}

void PointerInputModule::process() {
  bool used = false;
  processPointersAndSelection(used);
}

// Returns false when the module or its event system stopped running, and callers must then return
// without using members. selectionUsed tells whether the selected object consumed its update
// event, as a focused text field does to keep its keys from navigating.
bool PointerInputModule::processPointersAndSelection(bool& selectionUsed) {
  selectionUsed = false;
  // Handlers may turn the event system off or destroy it (and this module) in the middle of a
  // frame: every step checks first, and the pointers being worked on are held so they outlive
  // their removal from the map.
  Ref<PointerInputModule> self(this);
  if (!running(self)) return false;
  const PointerSnapshot& snap = PointerInput::current();
  if (!processMouse(snap, self)) return false;
  if (!processTouches(snap, self)) return false;
  EventSystem* es = eventSystem();
  // Read after the pointers, so an object selected by a press in this frame already gets its
  // update event now.
  if (GameObject* sel = es->currentSelectedGameObject()) {
    BaseEventData e(es);
    ExecuteEvents::execute<IUpdateSelectedHandler>(
        sel, e, [](IUpdateSelectedHandler& h, BaseEventData& d) { h.onUpdateSelected(d); });
    selectionUsed = e.used();
  }
  return running(self);
}

bool PointerInputModule::processMouse(const PointerSnapshot& snap, const Ref<PointerInputModule>& self) {
  if (!snap.mousePresent) {
    // The mouse went away: presses end without a click, the hover ends.
    for (int32_t id : {kMouseLeft, kMouseRight, kMouseMiddle}) {
      auto it = pointers_.find(id);
      if (it == pointers_.end()) continue;
      std::shared_ptr<Pointer> p = it->second;
      // Removed from the map before its handlers run, so a nested releaseAll cannot end the same
      // press again; the shared pointer keeps the data alive meanwhile.
      pointers_.erase(it);
      if (p->down) release(*p, true);
      handlePointerExitAndEnter(p->data, nullptr);
      if (!running(self)) return false;
    }
    return true;
  }
  bool created = false;
  std::shared_ptr<Pointer> left = pointer(kMouseLeft, snap.mousePosition, created);
  PointerEventData& ld = left->data;
  ld.reset();
  // Must come before the position is overwritten: going from (100, 50) to (103, 50) gives (3, 0).
  // A new pointer has no past and gets zero.
  ld.delta = created ? Vector2{} : snap.mousePosition - ld.position;
  ld.position = snap.mousePosition;
  ld.scrollDelta = snap.mouseScrollDelta;
  raycast(*left);

  // Left comes first because the other buttons copy its hit and its hover, which is already
  // updated by the time their turn comes.
  for (int32_t id : {kMouseLeft, kMouseRight, kMouseMiddle}) {
    const PointerState* st = snap.find(id);
    std::shared_ptr<Pointer> p = left;
    if (id != kMouseLeft) {
      // The other buttons share the left button's position and hit; they are tracked while used.
      if (!st && !pointers_.count(id)) continue;
      bool made = false;
      p = pointer(id, snap.mousePosition, made);
      p->data.reset();
      p->data.delta = made ? Vector2{} : ld.position - p->data.position;
      p->data.position = ld.position;
      // The wheel is reported through the left pointer alone, so one turn of it does not scroll
      // once per button.
      p->data.scrollDelta = {};
      p->data.pointerCurrentRaycast = ld.pointerCurrentRaycast;
      p->data.pointerEnter = ld.pointerEnter;
      p->data.hovered = ld.hovered;
    }
    bool pressed = st && st->pressedThisFrame;
    bool released = st && st->releasedThisFrame;
    bool canceled = st && st->phase == PointerPhase::Canceled;
    if (!st && p->down) released = canceled = true;  // lost without a release
    // Press is handled before release, so a click that starts and ends within one frame still goes
    // through both. A release without a recorded press is ignored.
    if (pressed) processPress(*p);
    if (!running(self)) return false;
    if (released && p->down) release(*p, canceled);
    if (!running(self)) return false;
    if (id == kMouseLeft) {
      // Hover follows the mouse; during a press the enter target still moves with it.
      if (ld.pointerEnter.get() != ld.pointerCurrentRaycast.gameObject.get())
        handlePointerExitAndEnter(ld, ld.pointerCurrentRaycast.gameObject.get());
      if (!running(self)) return false;
    }
    processDrag(*p);
    if (!running(self)) return false;
    processLongPress(*p);
    if (!running(self)) return false;
    // The left pointer stays tracked even when up, because it carries the hover and the last press
    // and click time that a double click is counted from.
    if (id != kMouseLeft && !p->down) pointers_.erase(id);
  }
  processScroll(*left);
  return running(self);
}

bool PointerInputModule::processTouches(const PointerSnapshot& snap, const Ref<PointerInputModule>& self) {
  // Fingers that vanished from the snapshot without ending are cancelled.
  std::vector<int32_t> lost;
  // Ids are collected first because the handlers and the erasing below change the map, which would
  // break this iteration. For the same reason each id is looked up again before use.
  for (auto& [id, p] : pointers_)
    if (id >= 0 && !snap.find(id)) lost.push_back(id);
  for (int32_t id : lost) {
    auto it = pointers_.find(id);
    if (it == pointers_.end()) continue;
    std::shared_ptr<Pointer> p = it->second;
    pointers_.erase(it);
    if (p->down) release(*p, true);
    handlePointerExitAndEnter(p->data, nullptr);
    if (!running(self)) return false;
  }
  for (const PointerState& st : snap.pointers) {
    if (st.id < 0) continue;  // mouse buttons are handled with the mouse
    bool created = false;
    std::shared_ptr<Pointer> p = pointer(st.id, st.position, created);
    PointerEventData& d = p->data;
    d.reset();
    // A press also gives zero, since a finger that lands under a tracked id may be far from the
    // last position.
    d.delta = created || st.pressedThisFrame ? Vector2{} : st.position - d.position;
    d.position = st.position;
    d.scrollDelta = st.scrollDelta;
    raycast(*p);
    // A touch that is no longer down counts as released even without the release flag, so its
    // press cannot stay open.
    bool released = st.releasedThisFrame || !st.down();
    bool canceled = st.phase == PointerPhase::Canceled;
    // Enter precedes the press here, whereas the mouse updates its hover after the press events of
    // the frame.
    if (st.pressedThisFrame) {
      // A finger enters where it lands.
      GameObject* over = d.pointerCurrentRaycast.gameObject.get();
      if (d.pointerEnter.get() != over) handlePointerExitAndEnter(d, over);
      if (!running(self)) return false;
    }
    if (st.pressedThisFrame) processPress(*p);
    if (!running(self)) return false;
    if (released && p->down) release(*p, canceled);
    if (!running(self)) return false;
    // Drag and long press are skipped on the last frame, as the release has already ended both.
    if (!released) {
      GameObject* over = d.pointerCurrentRaycast.gameObject.get();
      if (d.pointerEnter.get() != over) handlePointerExitAndEnter(d, over);
      if (!running(self)) return false;
      processDrag(*p);
      if (!running(self)) return false;
      processLongPress(*p);
      if (!running(self)) return false;
      processScroll(*p);
    } else {
      processScroll(*p);
      if (!running(self)) return false;
      // Forgotten before the final exits are sent; d stays valid because p still holds the
      // pointer.
      pointers_.erase(st.id);
      handlePointerExitAndEnter(d, nullptr);
    }
    if (!running(self)) return false;
  }
  return true;
}

// Selection moves first, then the down event goes out, then the click is counted and the drag
// target is chosen. A second press while the pointer is already down changes nothing.
void PointerInputModule::processPress(Pointer& p) {
  PointerEventData& d = p.data;
  EventSystem* es = eventSystem();
  // Handlers may destroy what was hit: it is read again after each of them.
  const Ref<GameObject> over = d.pointerCurrentRaycast.gameObject;
  if (!p.down) {
    p.down = true;
    p.longPressBlocked = false;
    d.eligibleForClick = true;
    d.delta = {};
    d.dragging = false;
    // Set before the potential-drag event below, so that its handler can clear it and have the
    // drag start at the first movement.
    d.useDragThreshold = true;
    d.longPressed = false;
    d.pressPosition = d.position;
    d.pointerPressRaycast = d.pointerCurrentRaycast;
    d.pressTime = Time::unscaledTime();

    // The selection follows the press: to the nearest select handler, or nowhere.
    if (es) {
      // An object whose filter refuses counts as no target, so pressing it clears the current
      // selection. Nothing is sent when the selection would stay the same.
      GameObject* selectable = ExecuteEvents::getEventHandler<ISelectHandler>(over.get());
      if (selectable && !selectsOnPress(selectable)) selectable = nullptr;
      if (selectable != es->currentSelectedGameObject()) es->setSelectedGameObject(selectable, &d);
    }

    Ref<GameObject> taker = sendUp<IPointerDownHandler>(over.get(), d, [](auto& h, auto& e) { h.onPointerDown(e); });
    // An object that handles clicks but not presses still becomes the pressed one; without this,
    // release would find no press to match and send no click.
    if (!taker) taker = ExecuteEvents::getEventHandler<IPointerClickHandler>(over.get());

    float now = Time::unscaledTime();
    // Time is measured from press to press, and each press must reach the same taker: three quick
    // ones count 1, 2, 3, while a late one or another target starts again at 1.
    if (taker && taker == d.lastPress && now - d.clickTime < kDoubleClickTime)
      ++d.clickCount;
    else
      d.clickCount = 1;
    d.clickTime = now;

    d.pointerPress = taker;
    d.rawPointerPress = over;
    // Looked up apart from the taker, so a press can belong to a child while an ancestor takes the
    // drag, such as a button inside a scrolling list.
    d.pointerDrag = ExecuteEvents::getEventHandler<IDragHandler>(over.get());
    if (GameObject* drag = d.pointerDrag.get())
      send<IInitializePotentialDragHandler>(drag, d, [](auto& h, auto& e) { h.onInitializePotentialDrag(e); });
  }
}

// Order is pointer up, click, drop, end drag. A canceled release leaves out click and drop but
// still sends up and end drag, so that handlers can undo their pressed or dragging state.
void PointerInputModule::release(Pointer& p, bool canceled) {
  PointerEventData& d = p.data;
  // Handlers may destroy any of these: each is read again after them.
  const Ref<GameObject> over = d.pointerCurrentRaycast.gameObject;
  const Ref<GameObject> press = d.pointerPress;
  // Cleared before any handler runs, so that a nested releaseAll does not release this pointer a
  // second time.
  p.down = false;
  if (press) send<IPointerUpHandler>(press.get(), d, [](auto& h, auto& e) { h.onPointerUp(e); });
  if (!canceled) {
    GameObject* clickHandler = ExecuteEvents::getEventHandler<IPointerClickHandler>(over.get());
    // The click needs the nearest click handler under the pointer to be the pressed object itself,
    // so sliding off before letting go gives none, and neither does a press that a drag took over.
    if (press && press == clickHandler && d.eligibleForClick) {
      d.pointerClick = press;
      send<IPointerClickHandler>(press.get(), d, [](auto& h, auto& e) { h.onPointerClick(e); });
    }
    // Sent while dragging and pointerDrag are still set, so the drop target can read from the
    // event what is being dropped.
    if (d.pointerDrag.alive() && d.dragging) sendUp<IDropHandler>(over.get(), d, [](auto& h, auto& e) { h.onDrop(e); });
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

// Needs movement in this frame. Crossing the threshold sends begin drag and the first drag event
// in the same call.
void PointerInputModule::processDrag(Pointer& p) {
  PointerEventData& d = p.data;
  GameObject* drag = d.pointerDrag.get();
  if (!p.down || !drag || !d.isPointerMoving()) return;
  EventSystem* es = eventSystem();
  float threshold = es ? float(es->pixelDragThreshold()) : 10.f;
  if (!d.dragging) {
    // Measured from where the press began, not from the last frame, so a slow drag adds up.
    // Squares are compared to avoid a root: with a threshold of 10, an offset of (6, 8) gives 100,
    // which is not below 100, and the drag starts.
    Vector2 off = d.position - d.pressPosition;
    if (d.useDragThreshold && off.sqrMagnitude() < threshold * threshold) return;
    send<IBeginDragHandler>(drag, d, [](auto& h, auto& e) { h.onBeginDrag(e); });
    d.dragging = true;
  }
  if (!d.dragging) return;
  // A drag taken by another object ends the press on the pressed one.
  if (GameObject* press = d.pointerPress.get(); press && press != drag) {
    // When the pressed object is also the dragged one this is skipped, and it can still get a
    // click on release.
    send<IPointerUpHandler>(press, d, [](auto& h, auto& e) { h.onPointerUp(e); });
    d.eligibleForClick = false;
    d.pointerPress = nullptr;
    d.rawPointerPress = nullptr;
  }
  // Read again because the handlers above may have destroyed the dragged object.
  if (GameObject* g = d.pointerDrag.get()) send<IDragHandler>(g, d, [](auto& h, auto& e) { h.onDrag(e); });
}

// Fires at most once per press: longPressed and longPressBlocked both hold until processPress
// clears them, so moving away and back does not restart the wait.
void PointerInputModule::processLongPress(Pointer& p) {
  PointerEventData& d = p.data;
  if (!p.down || d.longPressed || p.longPressBlocked) return;
  EventSystem* es = eventSystem();
  float threshold = es ? float(es->pixelDragThreshold()) : 10.f;
  Vector2 off = d.position - d.pressPosition;
  // Moving as far as a drag would need (or dragging) rules it out; a zero threshold still allows
  // a pointer held perfectly still.
  if (d.dragging || off.sqrMagnitude() > threshold * threshold) {
    p.longPressBlocked = true;
    return;
  }
  if (Time::unscaledTime() - d.pressTime < longPressTime) return;
  d.longPressed = true;
  // Goes to what was hit when the press began, not to what is under the pointer now. Click
  // eligibility is left alone, so a click can still follow on release.
  sendUp<ILongPressHandler>(d.pointerPressRaycast.gameObject.get(), d, [](auto& h, auto& e) { h.onLongPress(e); });
}

void PointerInputModule::processScroll(Pointer& p) {
  PointerEventData& d = p.data;
  if (!d.isScrolling()) return;
  sendUp<IScrollHandler>(d.pointerCurrentRaycast.gameObject.get(), d, [](auto& h, auto& e) { h.onScroll(e); });
}

// Ends presses as canceled, so no clicks or drops come from shutting down, and then sends exit to
// whatever is still hovered.
void PointerInputModule::releaseAll() {
  // Moved out first: handlers may run the event system again.
  std::map<int32_t, std::shared_ptr<Pointer>> pointers;
  pointers.swap(pointers_);
  for (auto& [id, p] : pointers) {
    if (p->down) release(*p, true);
    handlePointerExitAndEnter(p->data, nullptr);
  }
}

// Pointers end while the selection still stands, and only then is it cleared; onDisable ends the
// pointers but leaves the selection alone.
void PointerInputModule::deactivateModule() {
  releaseAll();
  if (EventSystem* es = eventSystem()) es->setSelectedGameObject(nullptr);
}

void PointerInputModule::onDisable() { releaseAll(); }

// ---- StandaloneInputModule ------------------------------------------------------------------

MoveDirection moveDirectionOf(Vector2 move, float deadZone) {
  // Written as a negated test so that a NaN also gives None. With a dead zone of 0.6, a move of
  // (0.5, 0) has 0.25 against 0.36 and is dropped. Equal axes count as vertical, so (1, 1) is Up.
  if (!(move.sqrMagnitude() >= deadZone * deadZone)) return MoveDirection::None;
  if (std::fabs(move.x) > std::fabs(move.y)) return move.x > 0 ? MoveDirection::Right : MoveDirection::Left;
  return move.y > 0 ? MoveDirection::Up : MoveDirection::Down;
}

namespace {
// Looks at the frame's events rather than the held state, so a tap that is already over is still
// seen.
bool pressedThisFrame(KeyCode k) {
  for (const KeyEvent& e : KeyInput::events())
    if (e.type == KeyEvent::Type::Key && e.key == k) return true;
  return false;
}
}  // namespace

void StandaloneInputModule::process() {
  Ref<PointerInputModule> self(this);
  bool used = false;
  if (!processPointersAndSelection(used)) return;
  EventSystem* es = eventSystem();
  if (!es->sendNavigationEvents) {
    // Held keys lose their repeat state, so moves sent after navigation is turned on again start a
    // new count.
    consecutiveMoves_ = 0;
    return;
  }
  // A move that was used also suppresses submit and cancel for this frame. The check that follows
  // is needed because the move handler may have stopped the module.
  if (!used) used = sendMoveEvent();
  if (!used && running(self)) sendSubmitAndCancel();
}

// A fresh key press moves at once, while held keys repeat on a timer. Returns whether the selected
// object used the move, so without a selection it is false and submit and cancel still get their
// turn.
bool StandaloneInputModule::sendMoveEvent() {
  bool pressed = false;
  auto axis = [&pressed](KeyCode k) {
    bool now = pressedThisFrame(k);
    pressed |= now;
    return now || KeyInput::isKeyHeld(k) ? 1.f : 0.f;
  };
  float right = axis(KeyCode::RightArrow), left = axis(KeyCode::LeftArrow);
  float up = axis(KeyCode::UpArrow), down = axis(KeyCode::DownArrow);
  // Opposite keys cancel out: holding left and right together gives zero and ends the repeat, just
  // like letting go.
  Vector2 move{right - left, up - down};
  if (move == Vector2{}) {
    consecutiveMoves_ = 0;
    return false;
  }
  float now = Time::unscaledTime();
  // Positive for directions less than 90 degrees apart: going from right (1, 0) to up-right (1, 1)
  // gives 1 and continues the repeat, while right to up gives 0 and restarts it.
  bool sameWay = Vector2::dot(move, lastMoveVector_) > 0;
  bool allow = pressed;
  if (!allow) {
    float rate = inputActionsPerSecond > 0 ? inputActionsPerSecond : 10.f;
    // The longer delay applies only between the first and second move. With repeatDelay at 0.5 and
    // 10 actions per second, a key held from time 0 moves at about 0, 0.5, 0.6 and 0.7. A rate of
    // zero or less falls back to 10, which also avoids dividing by zero.
    float wait = sameWay && consecutiveMoves_ == 1 ? repeatDelay : 1.f / rate;
    allow = now - lastMoveTime_ >= wait;
  }
  if (!allow) return false;
  EventSystem* es = eventSystem();
  AxisEventData e(es);
  e.moveVector = move;
  e.moveDir = moveDirectionOf(move);
  if (e.moveDir == MoveDirection::None) {
    consecutiveMoves_ = 0;
    return false;
  }
  // A new press restarts the count even in the same direction, so the long delay applies again
  // after it.
  if (!sameWay || pressed) consecutiveMoves_ = 0;
  ++consecutiveMoves_;
  lastMoveTime_ = now;
  lastMoveVector_ = move;
  if (GameObject* sel = es->currentSelectedGameObject())
    ExecuteEvents::execute<IMoveHandler>(sel, e, [](IMoveHandler& h, AxisEventData& d) { h.onMove(d); });
  return e.used();
}

// Both events can go out in one frame, submit first. Return and KeypadEnter together still give a
// single submit.
void StandaloneInputModule::sendSubmitAndCancel() {
  Ref<PointerInputModule> self(this);
  bool submit = pressedThisFrame(KeyCode::Return) || pressedThisFrame(KeyCode::KeypadEnter);
  bool cancel = pressedThisFrame(KeyCode::Escape);
  if (submit) {
    EventSystem* es = eventSystem();
    BaseEventData e(es);
    if (GameObject* sel = es->currentSelectedGameObject())
      ExecuteEvents::execute<ISubmitHandler>(sel, e, [](ISubmitHandler& h, BaseEventData& d) { h.onSubmit(d); });
  }
  // The submit handler may have stopped the module or moved the selection, so both are read again
  // before cancel is sent.
  if (cancel && running(self)) {
    EventSystem* es = eventSystem();
    BaseEventData e(es);
    if (GameObject* sel = es->currentSelectedGameObject())
      ExecuteEvents::execute<ICancelHandler>(sel, e, [](ICancelHandler& h, BaseEventData& d) { h.onCancel(d); });
  }
}

void StandaloneInputModule::deactivateModule() {
  // Clearing the last direction as well makes the first move after reactivation count as a new
  // one, not as a continued repeat.
  consecutiveMoves_ = 0;
  lastMoveVector_ = {};
  PointerInputModule::deactivateModule();
}

// ---- registration -----------------------------------------------------------------------------

void registerEventComponents() {
  // The static initializer runs its body once, so calling this function repeatedly does not
  // register the types again.
  static const bool done = [] {
    // The threshold is registered through its getter and setter, so values written through the
    // registry pass through the setter, unlike the plain fields.
    ComponentRegistry::add<EventSystem>()
        .property<int32_t>("pixelDragThreshold", &EventSystem::pixelDragThreshold, &EventSystem::setPixelDragThreshold)
        .field("sendNavigationEvents", &EventSystem::sendNavigationEvents);
    // A pointer to an inherited member has the base class in its type; the casts turn it into a
    // member of the registered class, which the field call is given here.
    ComponentRegistry::add<StandaloneInputModule>()
        .field("longPressTime", static_cast<float StandaloneInputModule::*>(&PointerInputModule::longPressTime))
        .field("repeatDelay", &StandaloneInputModule::repeatDelay)
        .field("inputActionsPerSecond", &StandaloneInputModule::inputActionsPerSecond)
        .field("forceModuleActive", static_cast<bool StandaloneInputModule::*>(&BaseInputModule::forceModuleActive));
    ComponentRegistry::add<GraphicRaycaster>()
        .field("ignoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics)
        .field("blockingObjects", &GraphicRaycaster::blockingObjects)
        .field("blockingMask", &GraphicRaycaster::blockingMask);
    return true;
  }();
  (void)done;
}

}  // namespace engine::ui
