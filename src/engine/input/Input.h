#pragma once
// What scripts read of the input devices (Engine.Input): touches, the mouse and the keyboard of
// the current frame, all taken from the core's per-frame snapshots (PointerInput, KeyInput), so
// a test that injects snapshots and a player fed by real devices read the same way.
//
// Touches are the snapshot's fingers (ids 0, 1, ...) in snapshot order. The mouse counts as a
// finger: while no finger is down, a pressed left mouse button (pointer -1) is touch 0, so code
// written for touch screens works with a mouse. The pointer snapshots themselves keep the mouse
// buttons as ids -1 / -2 / -3. With multiTouchEnabled off only the first touch is listed.
// deltaPosition is the move since the previous frame (zero on Began); tapCount counts taps of
// the same finger id that begin within kTapInterval seconds (unscaled time) and kTapSlop pixels
// of the previous tap's start.
//
// Keys: getKeyDown is true in the frame a key went down (a repeat of a held key is not a new
// press), getKeyUp in the frame it came up (a press and release fed for one frame give both),
// getKey while it is held. inputString is the frame's committed text, with "\b" for each
// Backspace press and "\n" for each Return / keypad Enter press, as games that read raw typing
// expect.
//
// The derived state (deltas, taps, key edges) is kept from frame to frame by a frame-start hook
// that runs after the snapshots are taken; it starts with the first read (or startTracking) in a
// runtime. Main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/KeyInput.h"
#include "engine/core/PointerInput.h"
#include "engine/core/math/Vector.h"

namespace engine::input {

using TouchPhase = PointerPhase;

struct Touch {
  int32_t fingerId = 0;
  Vector2 position{};
  Vector2 deltaPosition{};
  float deltaTime = 0;  // unscaled seconds since the touch's previous frame
  int32_t tapCount = 0;
  TouchPhase phase = TouchPhase::Began;
};

enum class ImeCompositionMode : int32_t { Auto = 0, On = 1, Off = 2 };

inline constexpr float kTapInterval = 0.5f;
inline constexpr float kTapSlop = 30.f;

namespace Input {

// Starts keeping the per-frame state in the current runtime (reads start it too).
void startTracking();

int32_t touchCount();
// Touch i of the frame (0 <= i < touchCount()); nullopt outside.
std::optional<Touch> getTouch(int32_t index);
std::vector<Touch> touches();
bool touchSupported();
void setTouchSupported(bool supported);  // the device layer says whether a touch screen exists
bool multiTouchEnabled();
void setMultiTouchEnabled(bool enabled);

bool mousePresent();
Vector3 mousePosition();
Vector2 mouseScrollDelta();
// Button 0 left, 1 right, 2 middle; false for any other.
bool getMouseButton(int32_t button);
bool getMouseButtonDown(int32_t button);
bool getMouseButtonUp(int32_t button);

bool getKey(KeyCode key);
bool getKeyDown(KeyCode key);
bool getKeyUp(KeyCode key);
bool anyKey();      // a key or mouse button is held
bool anyKeyDown();  // a key or mouse button went down this frame
std::string inputString();
const std::string& compositionString();
ImeCompositionMode imeCompositionMode();
void setImeCompositionMode(ImeCompositionMode mode);

}  // namespace Input
}  // namespace engine::input
