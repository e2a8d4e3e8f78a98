/*
 * Buffers pointer input so that a frame sees one fixed snapshot. The feeding helpers edit `next`;
 * at frame start the hook runs take(), which moves `next` into `current` and seeds a new `next`
 * with the pointers still down. Helpers called during a frame therefore show up in the following
 * one. The press and release flags stay in a snapshot alongside the phase, so a quick tap between
 * two frames is not lost.
 */
#include "engine/core/PointerInput.h"

#include <algorithm>

#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

namespace engine {

namespace {

struct PointerInputState {
  PointerSnapshot current;
  PointerSnapshot next;
  PointerInputState() {
    // The hook captures `this`, so the state must keep its address for as long as the hook can
    // run.
    if (Runtime* rt = Runtime::current()) rt->loop().addFrameStartHook([this] { take(); });
  }
  void take() {
    current = std::move(next);
    current.frame = Time::frameCount();
    // Must come after the move, since it derives from the snapshot just taken. A finger that Began
    // in frame 5 waits here as Stationary; if pointerUp() follows, frame 6 shows Ended and frame 7
    // no longer lists it.
    next = current.carriedOver();
  }
};

PointerInputState& state() {
  if (auto* s = Runtime::service<PointerInputState>()) return *s;
  // Without a runtime there are no frames: a scratch state that nothing reads at a frame start.
  static PointerInputState scratch;
  return scratch;
}

// The reference points into the vector, so adding another pointer may invalidate it.
PointerState& entry(PointerSnapshot& s, int32_t id) {
  for (auto& p : s.pointers)
    if (p.id == id) return p;
  PointerState p;
  p.id = id;
  // The default phase is Began, which counts as down and would make pointerDown() treat a new
  // pointer as a move.
  p.phase = PointerPhase::Ended;  // not down until pointerDown says so
  s.pointers.push_back(p);
  return s.pointers.back();
}

bool isMouseButton(int32_t id) { return id <= -1 && id >= -3; }

}  // namespace

const PointerState* PointerSnapshot::find(int32_t id) const {
  for (auto& p : pointers)
    if (p.id == id) return &p;
  return nullptr;
}

PointerSnapshot PointerSnapshot::carriedOver() const {
  // mouseScrollDelta is not copied and so starts at zero.
  PointerSnapshot out;
  out.mousePresent = mousePresent;
  out.mousePosition = mousePosition;
  out.frame = frame;
  for (const auto& p : pointers) {
    if (!p.down()) continue;
    PointerState q = p;
    q.phase = PointerPhase::Stationary;
    q.pressedThisFrame = q.releasedThisFrame = false;
    q.scrollDelta = {};
    out.pointers.push_back(q);
  }
  return out;
}

namespace PointerInput {

const PointerSnapshot& current() { return state().current; }
PointerSnapshot& next() { return state().next; }
// Replaces the carried-over pointers too: one that was down and is missing from `snapshot`
// disappears without an Ended phase.
void setNext(PointerSnapshot snapshot) { state().next = std::move(snapshot); }

void pointerDown(int32_t id, Vector2 position) {
  PointerSnapshot& s = next();
  PointerState& p = entry(s, id);
  if (p.down()) {  // already down: a move
    pointerMove(id, position);
    return;
  }
  p.position = position;
  p.phase = PointerPhase::Began;
  p.pressedThisFrame = true;
  // Matters when the pointer went up earlier in the same pending snapshot: down, up, down ends as
  // Began with only the pressed flag set.
  p.releasedThisFrame = false;
  if (isMouseButton(id)) {
    s.mousePresent = true;
    s.mousePosition = position;
  }
}

void pointerMove(int32_t id, Vector2 position) {
  PointerSnapshot& s = next();
  if (isMouseButton(id)) {
    // The buttons share the mouse's position, so a move of one goes through setMouse() and reaches
    // all pressed buttons.
    setMouse(true, position);
    return;
  }
  PointerState* p = nullptr;
  for (auto& q : s.pointers)
    if (q.id == id) p = &q;
  if (!p || !p->down()) return;
  if (p->position.x != position.x || p->position.y != position.y) {
    p->position = position;
    // Only Stationary becomes Moved. A pointer that Began in this snapshot keeps that phase, so
    // readers still see the press, at the newer position.
    if (p->phase == PointerPhase::Stationary) p->phase = PointerPhase::Moved;
  }
}

void pointerUp(int32_t id, Vector2 position) {
  PointerSnapshot& s = next();
  PointerState* p = nullptr;
  for (auto& q : s.pointers)
    if (q.id == id) p = &q;
  // A release without a press is ignored, as is a second release.
  if (!p || !p->down()) return;
  if (isMouseButton(id)) setMouse(true, position);
  p->position = position;
  // Set after setMouse(), which may have marked the button Moved. pressedThisFrame is left alone,
  // so a tap within one frame carries both flags.
  p->phase = PointerPhase::Ended;
  p->releasedThisFrame = true;
}

void pointerCancel(int32_t id) {
  PointerSnapshot& s = next();
  for (auto& p : s.pointers)
    if (p.id == id && p.down()) {
      // Unlike pointerUp(), this leaves the last known position in place.
      p.phase = PointerPhase::Canceled;
      p.releasedThisFrame = true;
    }
}

void setMouse(bool present, Vector2 position) {
  PointerSnapshot& s = next();
  s.mousePresent = present;
  s.mousePosition = position;
  for (auto& p : s.pointers) {
    // Released buttons keep the position where they went up. Pressed ones move even when `present`
    // is false; losing the mouse does not release them.
    if (!isMouseButton(p.id) || !p.down()) continue;
    if (p.position.x != position.x || p.position.y != position.y) {
      p.position = position;
      if (p.phase == PointerPhase::Stationary) p.phase = PointerPhase::Moved;
    }
  }
}

void scroll(int32_t id, Vector2 delta) {
  PointerSnapshot& s = next();
  if (isMouseButton(id)) {
    s.mousePresent = true;
    // Deltas add up until the frame takes them: two scrolls of (0, 1) read as (0, 2). The wheel
    // belongs to the snapshot, so no button needs to be pressed.
    s.mouseScrollDelta = s.mouseScrollDelta + delta;
    return;
  }
  for (auto& p : s.pointers)
    if (p.id == id) p.scrollDelta = p.scrollDelta + delta;
}

}  // namespace PointerInput
}  // namespace engine
