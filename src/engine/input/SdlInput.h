#pragma once
// SDL2's events as input events (InputEvent.h).
//
// translateSdlEvent is the whole mapping, a plain function over one SDL_Event and the little
// state it needs (the screen's size, the window's pixels per point, which SDL finger has which
// id):
// - mouse buttons left / right / middle: pointers -1 / -2 / -3; motion: the mouse position;
//   the wheel: a scroll of the mouse (flipped wheels turned back);
// - touch fingers: ids 0, 1, ... (the lowest free id when a finger goes down, freed when it goes
//   up), positions from SDL's normalised window coordinates to screen pixels;
// - every position with the lower-left corner as origin (SDL counts rows from the top);
// - SDL's mouse events made from touches and touches made from the mouse are dropped, so one
//   contact is not seen twice;
// - keys: KeyCode from the SDL key code, held keys' repeats as KeyRepeat; text input; text
//   editing (IME composition); a clipboard update carries the system clipboard's text;
// - window resized: Resize (in pixels); window closed and SDL_QUIT: Quit.
// Everything else translates to nothing.
//
// SdlEventSource polls SDL's queue and translates it (the window device must be open: it reads
// the drawable size of the current GL window); it mirrors the game's clipboard to the system's
// and starts or stops SDL text input as the game's IME mode asks. Main thread.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/KeyInput.h"
#include "engine/input/InputEvent.h"

union SDL_Event;

namespace engine::input {

struct SdlInputState {
  Vector2Int screen{};                               // the screen in pixels
  Vector2 pixelsPerPoint{1, 1};                      // the window's drawable size over its size in points
  std::vector<std::pair<int64_t, int32_t>> fingers;  // (SDL finger id, our id) of fingers down
};

std::vector<InputEvent> translateSdlEvent(const SDL_Event& event, SdlInputState& state);

// KeyCode::None for keys without one.
KeyCode keyFromSdl(int32_t sdlKeycode);
uint32_t modifiersFromSdl(uint16_t sdlMod);

class SdlEventSource {
 public:
  SdlEventSource();
  // Everything SDL queued since the last call, translated.
  std::vector<InputEvent> poll();

 private:
  void refreshSize();
  SdlInputState state_;
  std::string clipboardSeen_;
  int32_t imeMode_ = -1;
};

}  // namespace engine::input
