#pragma once
// What the input devices feed between frames, as plain values: a finger or mouse button going
// down, moving, up or cancelled, the mouse moving, the wheel, keys, typed text, the input
// method's composition, the clipboard, and the window events that reach the application
// (its new size, a quit). The SDL translation (SdlInput.h) produces them, recordings
// (Recording.h) store and replay them, and feed() applies one to the core's next-frame
// snapshots (PointerInput, KeyInput), the screen size or the loop. Main thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/KeyInput.h"
#include "engine/core/math/Vector.h"

namespace engine::input {

struct InputEvent {
  enum class Kind : int32_t {
    PointerDown,    // id, position
    PointerMove,    // id, position
    PointerUp,      // id, position
    PointerCancel,  // id
    Mouse,          // position (the mouse is present from then on)
    Scroll,         // id, delta
    KeyDown,        // key, modifiers: a press that stays held
    KeyRepeat,      // key, modifiers: the device repeating a held key
    KeyUp,          // key
    Text,           // text: committed text
    Composition,    // text: the input method's uncommitted text ("" ends it)
    Clipboard,      // text: the system clipboard changed
    Resize,         // size: the screen's new size in pixels
    Quit,           // the window was closed or the system asked the application to quit
  };
  Kind kind = Kind::PointerDown;
  int32_t id = 0;      // pointer id: -1/-2/-3 mouse buttons, 0.. fingers
  Vector2 position{};  // screen pixels from the lower-left corner
  Vector2 delta{};     // wheel
  KeyCode key = KeyCode::None;
  uint32_t modifiers = kModNone;
  std::string text;  // UTF-8
  Vector2Int size{};

  // Window events change the application, not the snapshots; a recording leaves them out
  // except for the quit.
  bool isWindowEvent() const { return kind == Kind::Resize; }
  bool operator==(const InputEvent&) const = default;
};

// Applies one event: pointer kinds to PointerInput's next snapshot, key kinds to KeyInput,
// Resize to App::setScreenSize, Quit to the current loop's requestQuit (the application quit
// hooks run). Needs a runtime for everything but Resize.
void feed(const InputEvent& event);

// "down", "move", "up", "cancel", "mouse", "scroll", "keydown", "keyrepeat", "keyup", "text",
// "compose", "clipboard", "resize", "quit": the words of the recording format.
std::string_view kindName(InputEvent::Kind kind);
bool kindFromName(std::string_view name, InputEvent::Kind& out);

}  // namespace engine::input
