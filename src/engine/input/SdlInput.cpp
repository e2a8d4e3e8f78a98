/*
 * Turns SDL2 events into the engine's own input events and carries clipboard text and input-method
 * mode between SDL and the game. A poll first pushes the game's side out to SDL, then drains the
 * queue and passes each event through the translator. The translator also updates the state it is
 * handed: the finger table lives there from finger down to finger up, and so does the screen
 * height that flips rows. Hence a size change refreshes that state before the event itself is
 * translated, and events must be translated in the order they arrive.
 */
#include "engine/input/SdlInput.h"

#include <SDL.h>

#include <algorithm>

#include "engine/input/Input.h"

namespace engine::input {

namespace {

using Kind = InputEvent::Kind;

InputEvent pointer(Kind kind, int32_t id, Vector2 position) {
  InputEvent e;
  e.kind = kind;
  e.id = id;
  e.position = position;
  return e;
}

InputEvent withText(Kind kind, const char* text) {
  InputEvent e;
  e.kind = kind;
  e.text = text ? text : "";
  return e;
}

InputEvent quitEvent() {
  InputEvent e;
  e.kind = Kind::Quit;
  return e;
}

// Mouse buttons get negative ids so that they cannot collide with fingers, which count up from 0.
// The 0 for other buttons means "none" here, and the caller drops the event.
int32_t mouseButtonId(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return -1;
    case SDL_BUTTON_RIGHT: return -2;
    case SDL_BUTTON_MIDDLE: return -3;
    default: return 0;
  }
}

// A window point (rows from the top) as a screen position (rows from the bottom), in pixels.
Vector2 fromWindow(const SdlInputState& s, int32_t x, int32_t y) {
  float px = float(x) * s.pixelsPerPoint.x;
  float py = float(y) * s.pixelsPerPoint.y;
  // Rows are whole pixels, so the top row is height - 1: on a screen 720 high at one pixel per
  // point, row 0 becomes 719 and row 719 becomes 0.
  return {px, float(s.screen.y) - 1.f - py};
}

// Touch coordinates run continuously from 0 to 1, so the flip needs no extra -1: y = 0 gives the
// full height and y = 1 gives 0.
Vector2 fromNormalised(const SdlInputState& s, float x, float y) {
  return {x * float(s.screen.x), (1.f - y) * float(s.screen.y)};
}

// A second down for a finger already in the table returns the id it has, so a finger never takes
// up two entries.
int32_t fingerDown(SdlInputState& s, int64_t sdlFinger) {
  for (const auto& [f, id] : s.fingers)
    if (f == sdlFinger) return id;
  // Tries 0, 1, 2 and so on until no held finger has the number: with ids 0 and 2 down, the next
  // finger gets 1.
  int32_t id = 0;
  while (std::any_of(s.fingers.begin(), s.fingers.end(), [id](const auto& f) { return f.second == id; })) ++id;
  s.fingers.emplace_back(sdlFinger, id);
  return id;
}

// The -1 means the finger is not in the table. It is also the left button's id, so callers must
// test for it before building a pointer event.
int32_t fingerId(const SdlInputState& s, int64_t sdlFinger) {
  for (const auto& [f, id] : s.fingers)
    if (f == sdlFinger) return id;
  return -1;
}

}  // namespace

KeyCode keyFromSdl(int32_t k) {
  // Printable keys are their (lower-case) ASCII code in both.
  if ((k >= 8 && k <= 13 && k != 10 && k != 11) || k == 27 || (k >= 32 && k <= 64) || (k >= 91 && k <= 127))
    return KeyCode(k);
  // SDL numbers F1 to F12 in one run, so an offset is enough: F3 is 282 + 2 = 284. F13 starts a
  // separate run in SDL and needs its own line.
  if (k >= SDLK_F1 && k <= SDLK_F12) return KeyCode(282 + (k - SDLK_F1));
  if (k >= SDLK_F13 && k <= SDLK_F15) return KeyCode(294 + (k - SDLK_F13));
  // SDL places keypad 0 after keypad 9, so only 1 to 9 can be mapped by offset; 0 has its own case
  // below.
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return KeyCode(257 + (k - SDLK_KP_1));
  switch (k) {
    case SDLK_KP_0: return KeyCode(256);
    case SDLK_KP_PERIOD: return KeyCode(266);
    case SDLK_KP_DIVIDE: return KeyCode(267);
    case SDLK_KP_MULTIPLY: return KeyCode(268);
    case SDLK_KP_MINUS: return KeyCode(269);
    case SDLK_KP_PLUS: return KeyCode(270);
    case SDLK_KP_ENTER: return KeyCode::KeypadEnter;
    case SDLK_KP_EQUALS: return KeyCode(272);
    case SDLK_UP: return KeyCode::UpArrow;
    case SDLK_DOWN: return KeyCode::DownArrow;
    case SDLK_RIGHT: return KeyCode::RightArrow;
    case SDLK_LEFT: return KeyCode::LeftArrow;
    case SDLK_INSERT: return KeyCode(277);
    case SDLK_HOME: return KeyCode::Home;
    case SDLK_END: return KeyCode::End;
    case SDLK_PAGEUP: return KeyCode(280);
    case SDLK_PAGEDOWN: return KeyCode(281);
    case SDLK_NUMLOCKCLEAR: return KeyCode(300);
    case SDLK_CAPSLOCK: return KeyCode(301);
    case SDLK_SCROLLLOCK: return KeyCode(302);
    case SDLK_RSHIFT: return KeyCode(303);
    case SDLK_LSHIFT: return KeyCode(304);
    case SDLK_RCTRL: return KeyCode(305);
    case SDLK_LCTRL: return KeyCode(306);
    case SDLK_RALT: return KeyCode(307);
    case SDLK_LALT: return KeyCode(308);
    case SDLK_RGUI: return KeyCode(309);
    case SDLK_LGUI: return KeyCode(310);
    case SDLK_MODE: return KeyCode(313);
    case SDLK_HELP: return KeyCode(315);
    case SDLK_PRINTSCREEN: return KeyCode(316);
    case SDLK_SYSREQ: return KeyCode(317);
    case SDLK_PAUSE: return KeyCode(19);
    case SDLK_MENU:
    case SDLK_APPLICATION: return KeyCode(319);
    case SDLK_CLEAR: return KeyCode(12);
    default: return KeyCode::None;
  }
}

// Each KMOD mask covers the left and the right key, so the side is lost. Lock keys such as Caps
// Lock are not carried over.
uint32_t modifiersFromSdl(uint16_t mod) {
  uint32_t out = kModNone;
  if (mod & KMOD_SHIFT) out |= kModShift;
  if (mod & KMOD_CTRL) out |= kModControl;
  if (mod & KMOD_ALT) out |= kModAlt;
  if (mod & KMOD_GUI) out |= kModCommand;
  return out;
}

// Gives no event or one event for each SDL event. Finger and resize events also change the state,
// which affects how later events are translated.
std::vector<InputEvent> translateSdlEvent(const SDL_Event& ev, SdlInputState& s) {
  std::vector<InputEvent> out;
  switch (ev.type) {
    case SDL_MOUSEMOTION:
      if (ev.motion.which == SDL_TOUCH_MOUSEID) break;
      out.push_back(pointer(Kind::Mouse, 0, fromWindow(s, ev.motion.x, ev.motion.y)));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int32_t id = mouseButtonId(ev.button.button);
      if (ev.button.which == SDL_TOUCH_MOUSEID || id == 0) break;
      Kind k = ev.type == SDL_MOUSEBUTTONDOWN ? Kind::PointerDown : Kind::PointerUp;
      out.push_back(pointer(k, id, fromWindow(s, ev.button.x, ev.button.y)));
      break;
    }
    case SDL_MOUSEWHEEL: {
      if (ev.wheel.which == SDL_TOUCH_MOUSEID) break;
      InputEvent e;
      e.kind = Kind::Scroll;
      e.id = -1;
      float flip = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.f : 1.f;
      e.delta = {ev.wheel.preciseX * flip, ev.wheel.preciseY * flip};
      out.push_back(e);
      break;
    }
    case SDL_FINGERDOWN:
      if (ev.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
      out.push_back(pointer(Kind::PointerDown, fingerDown(s, ev.tfinger.fingerId),
                            fromNormalised(s, ev.tfinger.x, ev.tfinger.y)));
      break;
    case SDL_FINGERMOTION: {
      if (ev.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
      int32_t id = fingerId(s, ev.tfinger.fingerId);
      // Motion of a finger whose down was not seen is dropped, so no move goes out for a pointer
      // that never went down.
      if (id >= 0) out.push_back(pointer(Kind::PointerMove, id, fromNormalised(s, ev.tfinger.x, ev.tfinger.y)));
      break;
    }
    case SDL_FINGERUP: {
      if (ev.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
      int32_t id = fingerId(s, ev.tfinger.fingerId);
      if (id < 0) break;
      out.push_back(pointer(Kind::PointerUp, id, fromNormalised(s, ev.tfinger.x, ev.tfinger.y)));
      // The entry goes only after the up event has taken its id; from here on the next finger down
      // may reuse that id.
      std::erase_if(s.fingers, [&](const auto& f) { return f.first == ev.tfinger.fingerId; });
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      KeyCode key = keyFromSdl(ev.key.keysym.sym);
      if (key == KeyCode::None) break;
      InputEvent e;
      e.kind = ev.type == SDL_KEYUP ? Kind::KeyUp : ev.key.repeat ? Kind::KeyRepeat : Kind::KeyDown;
      e.key = key;
      // A key up leaves the modifiers at their default, which agrees with the recording format,
      // where keyup has only a code.
      if (e.kind != Kind::KeyUp) e.modifiers = modifiersFromSdl(ev.key.keysym.mod);
      out.push_back(e);
      break;
    }
    case SDL_TEXTINPUT: out.push_back(withText(Kind::Text, ev.text.text)); break;
    case SDL_TEXTEDITING: out.push_back(withText(Kind::Composition, ev.edit.text)); break;
    case SDL_TEXTEDITING_EXT: out.push_back(withText(Kind::Composition, ev.editExt.text)); break;
    case SDL_CLIPBOARDUPDATE:
      // A clipboard without text, for example one holding an image, produces no event. SDL hands
      // over ownership of the returned buffer, so it is freed once the event has its copy.
      if (SDL_HasClipboardText()) {
        char* text = SDL_GetClipboardText();
        out.push_back(withText(Kind::Clipboard, text));
        SDL_free(text);
      }
      break;
    case SDL_WINDOWEVENT:
      if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        InputEvent e;
        e.kind = Kind::Resize;
        // Adding 0.5 before the cut to an integer rounds to the nearest pixel: 801 points at 1.25
        // give 1001.25, then 1001.75, then 1001.
        e.size = {int32_t(float(ev.window.data1) * s.pixelsPerPoint.x + 0.5f),
                  int32_t(float(ev.window.data2) * s.pixelsPerPoint.y + 0.5f)};
        // Later positions are flipped with this height, so it has to change along with the event.
        s.screen = e.size;
        out.push_back(e);
      } else if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
        out.push_back(quitEvent());
      }
      break;
    case SDL_QUIT: out.push_back(quitEvent()); break;
    default: break;
  }
  return out;
}

// ---- SdlEventSource ------------------------------------------------------------------------------

SdlEventSource::SdlEventSource() {
  refreshSize();
  if (SDL_HasClipboardText()) {
    char* text = SDL_GetClipboardText();
    clipboardSeen_ = text ? text : "";
    SDL_free(text);
  }
  Input::setTouchSupported(SDL_GetNumTouchDevices() > 0);
}

// Keeps the earlier values when no GL window is current or a side is zero; the check also guards
// the divisions below.
void SdlEventSource::refreshSize() {
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  if (!window) return;
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(window, &w, &h);
  SDL_GL_GetDrawableSize(window, &pw, &ph);
  if (w > 0 && h > 0 && pw > 0 && ph > 0) {
    state_.screen = {pw, ph};
    state_.pixelsPerPoint = {float(pw) / float(w), float(ph) / float(h)};
  }
}

std::vector<InputEvent> SdlEventSource::poll() {
  // The game's side first: its clipboard and whether it wants an input method.
  if (KeyInput::clipboard() != clipboardSeen_) {
    // Noted before SDL is told, so that the update event SDL raises for this change is recognised
    // in the loop below and not fed back to the game.
    clipboardSeen_ = KeyInput::clipboard();
    SDL_SetClipboardText(clipboardSeen_.c_str());
  }
  auto mode = int32_t(Input::imeCompositionMode());
  if (mode != imeMode_) {
    imeMode_ = mode;
    // Auto and On both start text input; only Off stops it. SDL is called only when the mode
    // differs from the one last applied.
    if (mode == int32_t(ImeCompositionMode::Off))
      SDL_StopTextInput();
    else
      SDL_StartTextInput();
  }

  std::vector<InputEvent> out;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    // The translator scales the new size by the pixels per point, so the scale has to be read
    // again first, for instance after a move to a display of another density.
    if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) refreshSize();
    for (InputEvent& e : translateSdlEvent(ev, state_)) {
      if (e.kind == InputEvent::Kind::Resize) e.size = state_.screen;
      if (e.kind == InputEvent::Kind::Clipboard) {
        if (e.text == clipboardSeen_) continue;  // our own copy coming back
        clipboardSeen_ = e.text;
      }
      out.push_back(std::move(e));
    }
  }
  return out;
}

}  // namespace engine::input
