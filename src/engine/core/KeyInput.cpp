/*
 * Double-buffers keyboard input: injected events collect in one list, and a frame-start hook swaps
 * that list into the one readers see. The state is a service of the current runtime, so each call
 * fetches it anew and, when there is none, does nothing or returns an empty value. Held keys,
 * composition text and clipboard bypass the buffering and change at once.
 */
#include "engine/core/KeyInput.h"

#include <algorithm>

#include "engine/core/Loop.h"
#include "engine/core/Runtime.h"

namespace engine {

namespace {

struct KeyInputState {
  std::vector<KeyEvent> pending;
  std::vector<KeyEvent> frame;
  std::string composition;
  std::string clipboard;
  std::vector<KeyCode> held;
  uint64_t serial = 0;
  bool hooked = false;
};

const std::vector<KeyEvent> kNoEvents;
const std::string kNoText;

KeyInputState* state() {
  KeyInputState* s = Runtime::service<KeyInputState>();
  // Installed once per state object, by whichever call comes first. A second hook would swap again
  // in the same frame and leave readers an empty list.
  if (s && !s->hooked) {
    s->hooked = true;
    if (Runtime* rt = Runtime::current())
      rt->loop().addFrameStartHook([s] {
        s->frame.swap(s->pending);
        s->pending.clear();
        ++s->serial;
      });
  }
  return s;
}

}  // namespace

void KeyInput::inject(KeyEvent e) {
  if (KeyInputState* s = state()) s->pending.push_back(std::move(e));
}

void KeyInput::injectKeyDown(KeyCode k, uint32_t mods) {
  KeyInputState* s = state();
  if (!s) return;
  s->pending.push_back(KeyEvent::press(k, mods));
  // A repeated down queues another press event but keeps the key's single entry and its place in
  // the order.
  if (!isKeyHeld(k)) s->held.push_back(k);
}

// A release changes only the held list; no event is queued for it.
void KeyInput::injectKeyUp(KeyCode k) {
  if (KeyInputState* s = state()) std::erase(s->held, k);
}

bool KeyInput::isKeyHeld(KeyCode k) {
  KeyInputState* s = state();
  return s && std::find(s->held.begin(), s->held.end(), k) != s->held.end();
}

const std::vector<KeyCode>& KeyInput::heldKeys() {
  static const std::vector<KeyCode> none;
  KeyInputState* s = state();
  return s ? s->held : none;
}

const std::vector<KeyEvent>& KeyInput::events() {
  KeyInputState* s = state();
  return s ? s->frame : kNoEvents;
}

uint64_t KeyInput::frameSerial() {
  KeyInputState* s = state();
  return s ? s->serial : 0;
}

const std::string& KeyInput::compositionString() {
  KeyInputState* s = state();
  return s ? s->composition : kNoText;
}

void KeyInput::setCompositionString(std::string utf8) {
  if (KeyInputState* s = state()) s->composition = std::move(utf8);
}

const std::string& KeyInput::clipboard() {
  KeyInputState* s = state();
  return s ? s->clipboard : kNoText;
}

void KeyInput::setClipboard(std::string utf8) {
  if (KeyInputState* s = state()) s->clipboard = std::move(utf8);
}

}  // namespace engine
