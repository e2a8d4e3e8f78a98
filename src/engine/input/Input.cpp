/*
 * Answers queries about touches, mouse and keys from the core's frame snapshots and from a
 * per-runtime Tracker, which adds what one snapshot cannot tell: movement, tap counts and key
 * edges. The first call that reaches tracker() creates the Tracker, which then rebuilds its lists
 * from a frame-start hook. The touch and key functions read those lists, while mouse buttons,
 * mouse position and scroll go straight to PointerInput. Without a Tracker the queries fall back
 * to empty or default answers.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <cmath>

#include "engine/core/App.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/input/Keys.h"

namespace engine::input {

namespace {

bool contains(const std::vector<KeyCode>& keys, KeyCode k) {
  return std::find(keys.begin(), keys.end(), k) != keys.end();
}

// Per-runtime state carried from frame to frame.
struct Tracker {
  // What must outlast a frame for one finger id. The entry stays after the finger lifts, because
  // the next press needs tapStart and tapPosition to decide whether it continues a tap series. The
  // far negative tapStart makes a finger's first press count as 1.
  struct Finger {
    int32_t id = 0;
    Vector2 position{};
    float tapStart = -1e9f;
    Vector2 tapPosition{};
    int32_t tapCount = 0;
  };

  std::vector<Touch> touches;
  std::vector<Finger> fingers;
  std::vector<KeyCode> held, downs, ups;
  std::string typed;
  bool touchSupported = App::isMobilePlatform();
  bool multiTouch = true;
  ImeCompositionMode ime = ImeCompositionMode::Auto;

  Tracker() {
    // The snapshots' own frame-start hooks must exist before ours, so ours runs after them.
    PointerInput::current();
    KeyInput::frameSerial();
    if (Runtime* rt = Runtime::current()) rt->loop().addFrameStartHook([this] { update(); });
    // Fills the lists at once, so the read that created the tracker in mid-frame already sees this
    // frame's input.
    update();
  }

  Finger& finger(int32_t id) {
    for (auto& f : fingers)
      if (f.id == id) return f;
    fingers.push_back({});
    fingers.back().id = id;
    return fingers.back();
  }

  void updateTouches() {
    const PointerSnapshot& snap = PointerInput::current();
    std::vector<const PointerState*> sources;
    for (const auto& p : snap.pointers)
      if (p.id >= 0) sources.push_back(&p);
    bool mouseAsFinger = false;
    if (sources.empty())
      if (const PointerState* left = snap.find(-1)) {
        sources.push_back(left);
        mouseAsFinger = true;
      }
    std::vector<int32_t> seen;
    touches.clear();
    float now = Time::unscaledTime();
    for (const PointerState* p : sources) {
      Touch t;
      t.fingerId = mouseAsFinger ? 0 : p->id;
      t.position = p->position;
      t.phase = p->phase;
      t.deltaTime = Time::unscaledDeltaTime();
      Finger& f = finger(t.fingerId);
      // A second press 0.3 s after the first and 10 pixels away raises tapCount from 1 to 2; at
      // 0.6 s or 40 pixels it restarts at 1. Each press becomes the reference for the next one.
      if (p->pressedThisFrame) {
        Vector2 d = p->position - f.tapPosition;
        bool again = now - f.tapStart <= kTapInterval && std::sqrt(d.x * d.x + d.y * d.y) <= kTapSlop;
        f.tapCount = again ? f.tapCount + 1 : 1;
        f.tapStart = now;
        f.tapPosition = p->position;
      } else if (std::find(lastSeen_.begin(), lastSeen_.end(), t.fingerId) != lastSeen_.end()) {
        // Only a finger that was also listed in the previous frame has an old position to compare
        // with; otherwise the delta stays zero.
        t.deltaPosition = p->position - f.position;
      }
      t.tapCount = std::max(f.tapCount, 1);
      f.position = p->position;
      seen.push_back(t.fingerId);
      touches.push_back(t);
    }
    lastSeen_ = std::move(seen);
  }

  void updateKeys() {
    std::vector<KeyCode> now;
    // In the key table's order; most frames hold no key at all.
    if (const std::vector<KeyCode>& heldNow = KeyInput::heldKeys(); !heldNow.empty())
      for (const KeyInfo& k : allKeys())
        if (k.code != KeyCode::None && contains(heldNow, k.code)) now.push_back(k.code);
    downs.clear();
    ups.clear();
    typed.clear();
    for (const KeyEvent& e : KeyInput::events()) {
      if (e.type == KeyEvent::Type::Text) {
        typed += e.text;
        continue;
      }
      if (e.key == KeyCode::None) continue;
      if (e.key == KeyCode::Backspace) typed += '\b';
      if (e.key == KeyCode::Return || e.key == KeyCode::KeypadEnter) typed += '\n';
      // held still has the previous frame's keys here, so a repeated Backspace adds to typed above
      // but is no new press.
      if (!contains(held, e.key) && !contains(downs, e.key)) downs.push_back(e.key);
    }
    for (KeyCode k : held)
      if (!contains(now, k)) ups.push_back(k);
    // A key pressed and released between two frames is in downs but not in now, so it goes down
    // and up in the same frame.
    for (KeyCode k : downs)
      if (!contains(now, k) && !contains(ups, k)) ups.push_back(k);
    held = std::move(now);
  }

  void update() {
    updateTouches();
    updateKeys();
  }

 private:
  std::vector<int32_t> lastSeen_;
};

Tracker* tracker() { return Runtime::service<Tracker>(); }

const PointerState* mouseButton(int32_t button) {
  if (button < 0 || button > 2) return nullptr;
  // Buttons 0, 1, 2 become ids -1, -2, -3. Without the range check, button -1 would give id 0 and
  // read a finger.
  return PointerInput::current().find(-(button + 1));
}

}  // namespace

namespace Input {

void startTracking() { tracker(); }

int32_t touchCount() {
  Tracker* t = tracker();
  if (!t) return 0;
  int32_t n = int32_t(t->touches.size());
  return t->multiTouch ? n : std::min(n, 1);
}

std::optional<Touch> getTouch(int32_t index) {
  if (index < 0 || index >= touchCount()) return std::nullopt;
  // With no tracker touchCount() is 0 and the check above has returned, so the pointer is not null
  // here.
  return tracker()->touches[size_t(index)];
}

std::vector<Touch> touches() {
  Tracker* t = tracker();
  if (!t) return {};
  std::vector<Touch> out = t->touches;
  // touchCount() is at most the list's size, so this only cuts: three touches become one with
  // multi-touch off.
  out.resize(size_t(touchCount()));
  return out;
}

bool touchSupported() {
  Tracker* t = tracker();
  return t ? t->touchSupported : App::isMobilePlatform();
}
void setTouchSupported(bool supported) {
  if (Tracker* t = tracker()) t->touchSupported = supported;
}
bool multiTouchEnabled() {
  Tracker* t = tracker();
  return !t || t->multiTouch;
}
void setMultiTouchEnabled(bool enabled) {
  if (Tracker* t = tracker()) t->multiTouch = enabled;
}

bool mousePresent() { return PointerInput::current().mousePresent; }
Vector3 mousePosition() {
  Vector2 p = PointerInput::current().mousePosition;
  return {p.x, p.y, 0};
}
Vector2 mouseScrollDelta() { return PointerInput::current().mouseScrollDelta; }

bool getMouseButton(int32_t button) {
  const PointerState* p = mouseButton(button);
  return p && p->down();
}
bool getMouseButtonDown(int32_t button) {
  const PointerState* p = mouseButton(button);
  return p && p->pressedThisFrame;
}
bool getMouseButtonUp(int32_t button) {
  const PointerState* p = mouseButton(button);
  return p && p->releasedThisFrame;
}

bool getKey(KeyCode key) {
  Tracker* t = tracker();
  // downs counts too, so a key tapped within one frame reads as held for that frame.
  return t && (contains(t->held, key) || contains(t->downs, key));
}
bool getKeyDown(KeyCode key) {
  Tracker* t = tracker();
  return t && contains(t->downs, key);
}
bool getKeyUp(KeyCode key) {
  Tracker* t = tracker();
  return t && contains(t->ups, key);
}

bool anyKey() {
  Tracker* t = tracker();
  if (t && (!t->held.empty() || !t->downs.empty())) return true;
  for (int32_t b = 0; b < 3; ++b)
    if (getMouseButton(b)) return true;
  return false;
}
bool anyKeyDown() {
  Tracker* t = tracker();
  if (t && !t->downs.empty()) return true;
  for (int32_t b = 0; b < 3; ++b)
    if (getMouseButtonDown(b)) return true;
  return false;
}

std::string inputString() {
  Tracker* t = tracker();
  return t ? t->typed : std::string();
}
const std::string& compositionString() { return KeyInput::compositionString(); }

ImeCompositionMode imeCompositionMode() {
  Tracker* t = tracker();
  return t ? t->ime : ImeCompositionMode::Auto;
}
void setImeCompositionMode(ImeCompositionMode mode) {
  if (Tracker* t = tracker()) t->ime = mode;
}

}  // namespace Input
}  // namespace engine::input
