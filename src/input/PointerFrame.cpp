/*
 * Turns the engine's pointer snapshot into a touch list with movement and tap counts, and answers
 * mouse and touch-support questions. A Tracker held by the runtime rebuilds the list at the start
 * of a frame from the snapshot and from what it remembers of earlier frames; the free functions
 * read that list or the snapshot directly.
 */
#include "input/PointerFrame.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/core/App.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

namespace halvorn::pointer {

namespace {

using engine::PointerInput::current;

// Per-runtime state carried from frame to frame.
struct Tracker {
  // Kept after the finger lifts, so the next press with the same id can continue the tap count.
  struct Finger {
    int32_t id = 0;
    float tapStart = 0;
    engine::Vector2 tapPosition{};
    int32_t tapCount = 0;
  };
  struct Seen {
    int32_t id = 0;
    engine::Vector2 position{};
  };

  std::vector<Touch> touches;
  std::vector<Finger> fingers;
  std::vector<Seen> lastFrame;
  int32_t frame = -2;

  Tracker() {
    // The snapshot's own frame-start hook must be added before ours, so that ours runs after it.
    current();
    // The hook captures this, so the tracker must stay at one address while the loop can call it.
    if (engine::Runtime* rt = engine::Runtime::current()) rt->loop().addFrameStartHook([this] { update(); });
    update();
  }

  Finger& finger(int32_t id) {
    for (auto& f : fingers)
      if (f.id == id) return f;
    fingers.push_back({});
    fingers.back().id = id;
    return fingers.back();
  }

  void update() {
    const engine::PointerSnapshot& snap = current();
    // Rebuilding twice in one frame would compare positions with themselves and zero the
    // movements.
    if (snap.frame == frame) return;
    frame = snap.frame;
    float now = engine::Time::unscaledTime();
    std::vector<Seen> seen;
    touches.clear();
    for (const auto& p : snap.pointers) {
      if (p.id < 0) continue;
      Touch t;
      t.fingerId = p.id;
      t.position = p.position;
      t.phase = p.phase;
      Finger& f = finger(p.id);
      if (p.pressedThisFrame) {
        engine::Vector2 d = p.position - f.tapPosition;
        // Both limits are measured from the previous press, not the first, so a series goes on as
        // long as each press is near the one before; otherwise counting restarts at 1.
        bool again = f.tapCount > 0 && now - f.tapStart <= kTapInterval && std::hypot(d.x, d.y) <= kTapSlop;
        f.tapCount = again ? f.tapCount + 1 : 1;
        f.tapStart = now;
        f.tapPosition = p.position;
      } else {
        auto it = std::find_if(lastFrame.begin(), lastFrame.end(), [&](const Seen& s) { return s.id == p.id; });
        if (it != lastFrame.end()) t.deltaPosition = p.position - it->position;
      }
      // A finger first seen without its press has a count of 0 and is reported as 1.
      t.tapCount = std::max(f.tapCount, 1);
      seen.push_back({p.id, p.position});
      touches.push_back(t);
    }
    lastFrame = std::move(seen);
  }
};

Tracker& tracker() {
  if (auto* t = engine::Runtime::service<Tracker>()) return *t;
  // Without a runtime there are no frames: a scratch tracker read as it is.
  static Tracker scratch;
  scratch.update();
  return scratch;
}

std::optional<bool>& touchOverride() {
  static std::optional<bool> v;
  return v;
}

const engine::PointerState* leftButton() { return current().find(-1); }

}  // namespace

const std::vector<Touch>& touches() { return tracker().touches; }

// The result points into the list and lasts only until the next rebuild.
const Touch* findTouch(int32_t fingerId) {
  for (const Touch& t : touches())
    if (t.fingerId == fingerId) return &t;
  return nullptr;
}

bool mouseButtonDown() {
  const engine::PointerState* p = leftButton();
  return p && p->pressedThisFrame;
}

bool mouseButtonHeld() {
  const engine::PointerState* p = leftButton();
  return p && p->down();
}

bool mouseButtonUp() {
  const engine::PointerState* p = leftButton();
  return p && p->releasedThisFrame;
}

engine::Vector2 mousePosition() { return current().mousePosition; }

engine::Vector2 pointerPosition() {
  const auto& t = touches();
  return t.empty() ? mousePosition() : t.front().position;
}

bool touchSupported() {
  // An override of false counts too: this tests whether one is set, not its value.
  if (touchOverride()) return *touchOverride();
  return engine::App::isMobilePlatform();
}

void setTouchSupported(bool supported) { touchOverride() = supported; }
void resetTouchSupported() { touchOverride().reset(); }

}  // namespace halvorn::pointer
