#pragma once
// Keyboard and text input as a per-frame feed: what keys were pressed and what text was typed in
// a frame, in order, plus the text an input method is composing.
//
// Input is injected between frames (tests call inject*, the platform layer feeds real devices the
// same way); at the start of the next frame the injected events become that frame's `events()`
// and stay readable for the whole frame. The composition string is not an event: it is the input
// method's current uncommitted text until it is replaced or cleared; committed text arrives as a
// Text event. Which keys are held down is state too (navigation repeats moves while an arrow is
// held): a key press injected with injectKeyDown stays held until injectKeyUp. The clipboard is the process's own (the
// platform layer may mirror the system one). Main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

enum class KeyCode : int32_t {
  None = 0,
  Backspace = 8,
  Tab = 9,
  Return = 13,
  Escape = 27,
  Space = 32,
  A = 97,
  C = 99,
  V = 118,
  X = 120,
  Z = 122,
  Delete = 127,
  KeypadEnter = 271,
  UpArrow = 273,
  DownArrow = 274,
  RightArrow = 275,
  LeftArrow = 276,
  Home = 278,
  End = 279,
};

enum KeyModifiers : uint32_t { kModNone = 0, kModShift = 1, kModControl = 2, kModAlt = 4, kModCommand = 8 };

struct KeyEvent {
  enum class Type : int32_t { Key = 0, Text = 1 };
  Type type = Type::Key;
  KeyCode key = KeyCode::None;
  uint32_t modifiers = kModNone;
  std::string text;  // UTF-8, for Text events

  static KeyEvent press(KeyCode k, uint32_t mods = kModNone) { return {Type::Key, k, mods, {}}; }
  static KeyEvent typed(std::string t) { return {Type::Text, KeyCode::None, kModNone, std::move(t)}; }
};

class KeyInput {
 public:
  // Queues events for the next frame.
  static void inject(KeyEvent e);
  static void injectKey(KeyCode k, uint32_t mods = kModNone) { inject(KeyEvent::press(k, mods)); }
  static void injectText(std::string utf8) { inject(KeyEvent::typed(std::move(utf8))); }
  // A press that stays held (a Key event now, held until injectKeyUp), and its release.
  static void injectKeyDown(KeyCode k, uint32_t mods = kModNone);
  static void injectKeyUp(KeyCode k);
  static bool isKeyHeld(KeyCode k);
  // The keys held down now, in the order they went down.
  static const std::vector<KeyCode>& heldKeys();
  // The events of the current frame, in the order they were injected.
  static const std::vector<KeyEvent>& events();
  static uint64_t frameSerial();  // counts the frames that took over injected events

  static const std::string& compositionString();
  static void setCompositionString(std::string utf8);

  static const std::string& clipboard();
  static void setClipboard(std::string utf8);
};

}  // namespace engine
