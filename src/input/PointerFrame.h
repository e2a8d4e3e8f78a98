#pragma once
// What the touch-input module reads of the frame's pointers, taken from the engine's per-frame
// pointer snapshot (engine/core/PointerInput.h), so that injected snapshots, replays and live
// devices are read the same way.
//
// Touches are the snapshot's fingers (ids 0, 1, ...) in snapshot order, pointers that ended or
// were cancelled this frame included; the mouse is not a touch. Each touch carries its move since
// the previous frame (zero on the frame it began, and when the finger was not listed the frame
// before) and a tap count: a finger that begins within kTapInterval seconds (unscaled) and
// kTapSlop pixels of the previous begin of the same finger id counts one tap more, else 1.
//
// The pointer position is the engine's single pointer: the first touch while a finger is listed,
// else the mouse position.
//
// The per-frame state (last positions, taps) is kept by a frame-start hook of the current runtime
// that runs after the snapshot is taken; it starts with the first read in that runtime. Main
// thread.
#include <cstdint>
#include <vector>

#include "engine/core/PointerInput.h"
#include "engine/core/math/Vector.h"

namespace halvorn::pointer {

inline constexpr float kTapInterval = 0.5f;  // unscaled seconds between two begins of one finger
inline constexpr float kTapSlop = 30.f;      // pixels between them

struct Touch {
  int32_t fingerId = 0;
  engine::Vector2 position{};
  engine::Vector2 deltaPosition{};
  int32_t tapCount = 1;
  engine::PointerPhase phase = engine::PointerPhase::Began;
  bool down() const { return phase != engine::PointerPhase::Ended && phase != engine::PointerPhase::Canceled; }
};

// The touches of the current frame.
const std::vector<Touch>& touches();
// The touch of finger `fingerId` this frame; null when it is not listed.
const Touch* findTouch(int32_t fingerId);

// Left mouse button: went down this frame / is held (the frame it went down included) / went up
// this frame.
bool mouseButtonDown();
bool mouseButtonHeld();
bool mouseButtonUp();
engine::Vector2 mousePosition();
engine::Vector2 pointerPosition();

// Whether the device has a touch screen: the mobile platforms, unless the device layer or a test
// says otherwise. Without one, the interface elements follow the mouse.
bool touchSupported();
void setTouchSupported(bool supported);
// Back to the platform's answer.
void resetTouchSupported();

}  // namespace halvorn::pointer
