#pragma once
// Pointer input as per-frame snapshots. At the start of every frame (a frame-start hook of the
// loop) the pending snapshot becomes the frame's snapshot, so every reader in a frame sees the
// same pointers. Whoever feeds input (tests, scripts, the platform's devices) writes the next
// frame's snapshot between frames.
//
// A snapshot lists the pointers that are down this frame or went up this frame. Ids: -1, -2, -3
// are the left, right and middle mouse buttons (present only while pressed or on the frame of
// their release); fingers have ids 0, 1, ... The mouse itself (position, wheel) is present while
// `mousePresent` is set, pressed or not.
//
// When nothing new is fed for a frame, the previous snapshot carries over: pointers that ended
// or were cancelled are gone, the others become Stationary, and the per-frame flags and wheel
// deltas are cleared. The feeding helpers (pointerDown / pointerMove / pointerUp / scroll /
// setMouse) edit the pending snapshot that way, phase and flags included.
#include <cstdint>
#include <vector>

#include "engine/core/math/Vector.h"

namespace engine {

enum class PointerPhase : int32_t { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct PointerState {
  int32_t id = 0;
  Vector2 position{};  // screen pixels from the lower-left corner
  PointerPhase phase = PointerPhase::Began;
  bool pressedThisFrame = false;
  bool releasedThisFrame = false;
  Vector2 scrollDelta{};
  bool down() const { return phase != PointerPhase::Ended && phase != PointerPhase::Canceled; }
};

struct PointerSnapshot {
  std::vector<PointerState> pointers;
  bool mousePresent = false;
  Vector2 mousePosition{};
  Vector2 mouseScrollDelta{};
  int32_t frame = -1;  // Time::frameCount() of the frame it was taken in; -1 before any

  const PointerState* find(int32_t id) const;
  // The snapshot a frame sees when nothing new was fed after this one.
  PointerSnapshot carriedOver() const;
};

namespace PointerInput {
// The snapshot of the current frame (empty before the first frame).
const PointerSnapshot& current();
// The snapshot the next frame will take; edit it or replace it with setNext.
PointerSnapshot& next();
void setNext(PointerSnapshot snapshot);

// Feeding helpers on the next snapshot. A finger or mouse button that goes down and up before
// the next frame shows as Ended with both flags set.
void pointerDown(int32_t id, Vector2 position);
void pointerMove(int32_t id, Vector2 position);
void pointerUp(int32_t id, Vector2 position);
void pointerCancel(int32_t id);
// Mouse presence and position; moving the mouse also moves its pressed buttons.
void setMouse(bool present, Vector2 position);
// Adds a wheel delta: on the mouse for ids -1..-3, else on that finger.
void scroll(int32_t id, Vector2 delta);
}  // namespace PointerInput

}  // namespace engine
