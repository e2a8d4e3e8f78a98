// Engine.Input from scripts over snapshots injected between frames: touches (the mouse as touch
// 0 while no finger is down), deltas and taps, mouse buttons, keys by code and by name, typed
// text and the input method.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/core/KeyInput.h"
#include "engine/core/PointerInput.h"
#include "engine/core/Runtime.h"
#include "engine/input/InputBindings.h"
#include "engine/lua/LuaError.h"
#include "engine/lua/LuaState.h"

using namespace engine;
using engine::lua::LuaState;

namespace {

// Each test injects raw input through the static PointerInput and KeyInput calls, steps one frame,
// then reads Engine.Input from Lua. Every test gets a new Runtime and a new LuaState with the
// bindings registered before its body runs.
struct InputLua : ::testing::Test {
  Runtime rt;
  LuaState state;
  void SetUp() override { input::registerInputBindings(state); }
  // The expectations describe the snapshot a step produces, so inject first and step second. The
  // step length matters only where time is measured, as in the tap test.
  void frame(double dt = 1.0 / 60) { rt.loop().step(dt); }
  std::string run(const std::string& code) {
    auto r = state.doString("return tostring(" + code + ")");
    return r.empty() ? "<none>" : r[0].toString();
  }
};

}  // namespace

TEST_F(InputLua, AFingerThroughItsPhases) {
  PointerInput::pointerDown(0, {10, 20});
  frame();
  EXPECT_EQ(run("Engine.Input.touchCount"), "1");
  EXPECT_EQ(run("Engine.Input.GetTouch(0).fingerId"), "0");
  EXPECT_EQ(run("Engine.Input.GetTouch(0).position.x .. ',' .. Engine.Input.GetTouch(0).position.y"), "10,20");
  EXPECT_EQ(run("Engine.Input.GetTouch(0).phase == Engine.TouchPhase.Began"), "true");
  EXPECT_EQ(run("Engine.Input.GetTouch(0).tapCount"), "1");
  // A touch that has just begun has no earlier position to subtract, so its delta is 0 although it
  // lies at x 10.
  EXPECT_EQ(run("Engine.Input.GetTouch(0).deltaPosition.x"), "0");

  // The delta is the new position minus that of the previous frame: 15 - 10 = 5 and 26 - 20 = 6.
  PointerInput::pointerMove(0, {15, 26});
  frame();
  EXPECT_EQ(run("Engine.Input.GetTouch(0).phase == Engine.TouchPhase.Moved"), "true");
  EXPECT_EQ(run("Engine.Input.GetTouch(0).deltaPosition.x .. ',' .. Engine.Input.GetTouch(0).deltaPosition.y"), "5,6");
  // Nothing is injected here. The finger is still down, so it stays in the list as Stationary and
  // its delta falls back to 0.
  frame();
  EXPECT_EQ(run("Engine.Input.GetTouch(0).phase == Engine.TouchPhase.Stationary"), "true");
  EXPECT_EQ(run("Engine.Input.GetTouch(0).deltaPosition.x"), "0");

  // The release carries its own position, and the Ended frame still reports the last bit of
  // movement, 16 - 15 = 1.
  PointerInput::pointerUp(0, {16, 26});
  frame();
  EXPECT_EQ(run("Engine.Input.GetTouch(0).phase == Engine.TouchPhase.Ended"), "true");
  EXPECT_EQ(run("Engine.Input.GetTouch(0).deltaPosition.x"), "1");
  // An ended touch is visible for exactly one frame. After that GetTouch(0) gives nil instead of
  // raising an error.
  frame();
  EXPECT_EQ(run("Engine.Input.touchCount"), "0");
  EXPECT_EQ(run("Engine.Input.GetTouch(0)"), "nil");
  EXPECT_EQ(run("#Engine.Input.touches"), "0");
}

TEST_F(InputLua, FingersBeforeTheMouseAndMultiTouch) {
  PointerInput::pointerDown(-1, {1, 1});
  PointerInput::pointerDown(0, {10, 10});
  PointerInput::pointerDown(1, {20, 20});
  frame();
  // Three pointers are down, but the mouse, id -1, is left out as soon as there are fingers.
  EXPECT_EQ(run("#Engine.Input.touches"), "2");
  // touches is a Lua table counted from 1 while GetTouch counts from 0, so touches[2] is the touch
  // that GetTouch(1) would return.
  EXPECT_EQ(run("Engine.Input.touches[2].fingerId"), "1");
  EXPECT_EQ(run("Engine.Input.touches[1].position.x"), "10");
  // The switch acts on the snapshot already taken: no frame is stepped before the count drops from
  // 2 to 1.
  state.doString("Engine.Input.multiTouchEnabled = false");
  EXPECT_EQ(run("Engine.Input.touchCount"), "1");
  EXPECT_EQ(run("#Engine.Input.touches"), "1");
  EXPECT_EQ(run("Engine.Input.GetTouch(1)"), "nil");
  EXPECT_EQ(run("Engine.Input.multiTouchEnabled"), "false");
}

TEST_F(InputLua, TheLeftMouseButtonIsTouchZeroWhileNoFingerIsDown) {
  // A mouse that only hovers has a position but makes no touch and counts as no key.
  PointerInput::setMouse(true, {30, 40});
  frame();
  EXPECT_EQ(run("Engine.Input.mousePresent"), "true");
  EXPECT_EQ(run("Engine.Input.mousePosition.x .. ',' .. Engine.Input.mousePosition.y"), "30,40");
  EXPECT_EQ(run("Engine.Input.touchCount"), "0");
  EXPECT_EQ(run("Engine.Input.anyKey"), "false");

  // Mouse buttons are negative pointer ids: -1 is button 0 and -2 is button 1. The touch made from
  // button 0 still reports fingerId 0, not -1.
  PointerInput::pointerDown(-1, {30, 40});
  PointerInput::pointerDown(-2, {30, 40});
  PointerInput::scroll(-1, {0, -2});
  frame();
  EXPECT_EQ(run("Engine.Input.touchCount"), "1");
  EXPECT_EQ(run("Engine.Input.GetTouch(0).fingerId"), "0");
  EXPECT_EQ(run("Engine.Input.GetTouch(0).phase == Engine.TouchPhase.Began"), "true");
  EXPECT_EQ(run("Engine.Input.GetMouseButton(0)"), "true");
  EXPECT_EQ(run("Engine.Input.GetMouseButtonDown(0)"), "true");
  EXPECT_EQ(run("Engine.Input.GetMouseButton(1)"), "true");
  EXPECT_EQ(run("Engine.Input.GetMouseButton(2)"), "false");
  // A button number the mouse does not have reads as not pressed and raises no error.
  EXPECT_EQ(run("Engine.Input.GetMouseButton(7)"), "false");
  EXPECT_EQ(run("Engine.Input.mouseScrollDelta.y"), "-2");
  // No keyboard key was injected, so it is the mouse buttons that count here.
  EXPECT_EQ(run("Engine.Input.anyKeyDown"), "true");

  PointerInput::pointerMove(-1, {35, 40});
  frame();
  EXPECT_EQ(run("Engine.Input.GetMouseButtonDown(0)"), "false");
  EXPECT_EQ(run("Engine.Input.GetMouseButton(0)"), "true");
  EXPECT_EQ(run("Engine.Input.GetTouch(0).deltaPosition.x"), "5");
  // Scrolling belongs to the frame it arrived in, so without a new scroll event the -2 is gone.
  EXPECT_EQ(run("Engine.Input.mouseScrollDelta.y"), "0");
  EXPECT_EQ(run("Engine.Input.anyKey"), "true");
  EXPECT_EQ(run("Engine.Input.anyKeyDown"), "false");

  // Only the left button is released. The simulated touch ends with it, although the right button
  // was never let go.
  PointerInput::pointerUp(-1, {35, 40});
  frame();
  EXPECT_EQ(run("Engine.Input.GetMouseButtonUp(0)"), "true");
  EXPECT_EQ(run("Engine.Input.GetMouseButton(0)"), "false");
  EXPECT_EQ(run("Engine.Input.GetTouch(0).phase == Engine.TouchPhase.Ended"), "true");
  // A finger going down takes touch 0 over from the mouse.
  PointerInput::pointerDown(-1, {1, 1});
  // The finger has id 3 yet is found at index 0: GetTouch takes a position in the list, not a
  // finger id.
  PointerInput::pointerDown(3, {70, 80});
  frame();
  EXPECT_EQ(run("Engine.Input.touchCount"), "1");
  EXPECT_EQ(run("Engine.Input.GetTouch(0).fingerId"), "3");
}

TEST_F(InputLua, QuickTapsCount) {
  // A tap `gap` seconds after the previous one ended.
  auto tap = [this](Vector2 at, double gap) {
    // A gap of 0.9 s becomes frames of 0.25, 0.25, 0.25 and 0.15 s. The 1e-9 limit keeps a
    // rounding remainder from adding one more, nearly empty frame.
    for (double left = gap; left > 1e-9; left -= 0.25) frame(std::min(left, 0.25));  // frames cap their time
    PointerInput::pointerDown(0, at);
    frame(0.05);
    // The count is read while the finger is down. The release then gets a frame of its own, so the
    // next gap is measured from there.
    std::string count = run("Engine.Input.GetTouch(0).tapCount");
    PointerInput::pointerUp(0, at);
    frame(0.05);
    return count;
  };
  // The calls build on each other, so their order matters. The first three taps lie about 5.4 and
  // 3.6 units apart and count up; the jump to x 200 is about 148 units and starts again at 1.
  EXPECT_EQ(tap({50, 50}, 0.05), "1");
  EXPECT_EQ(tap({55, 52}, 0.05), "2");
  EXPECT_EQ(tap({52, 50}, 0.05), "3");
  EXPECT_EQ(tap({200, 50}, 0.05), "1");  // too far from the last one
  // Same spot as the tap before, so only the longer gap can keep the count from reaching 2.
  EXPECT_EQ(tap({200, 50}, 0.9), "1");   // too late after the last one
}

TEST_F(InputLua, KeysByCodeAndByName) {
  // Scripts see key codes as plain numbers. Space and Alpha1 match the ASCII codes of their
  // characters, which is why KeyCode(49) below is the '1' key.
  EXPECT_EQ(run("Engine.KeyCode.Space"), "32");
  EXPECT_EQ(run("Engine.KeyCode.Alpha1"), "49");
  EXPECT_EQ(run("Engine.KeyCode.LeftArrow"), "276");
  EXPECT_EQ(run("Engine.KeyCode.F12"), "293");

  KeyInput::injectKeyDown(KeyCode::Space);
  frame();
  // Names are matched without regard to case, since 'space' and 'Space' both find the key, and a
  // name and its code give the same answer.
  EXPECT_EQ(run("Engine.Input.GetKeyDown('space')"), "true");
  EXPECT_EQ(run("Engine.Input.GetKeyDown(Engine.KeyCode.Space)"), "true");
  EXPECT_EQ(run("Engine.Input.GetKey('Space')"), "true");
  EXPECT_EQ(run("Engine.Input.GetKeyUp('space')"), "false");
  EXPECT_EQ(run("Engine.Input.GetKey('a')"), "false");
  EXPECT_EQ(run("Engine.Input.anyKey"), "true");
  EXPECT_EQ(run("Engine.Input.anyKeyDown"), "true");

  KeyInput::injectKey(KeyCode::Space);  // the device repeating the held key
  frame();
  EXPECT_EQ(run("Engine.Input.GetKeyDown('space')"), "false");
  EXPECT_EQ(run("Engine.Input.GetKey('space')"), "true");
  EXPECT_EQ(run("Engine.Input.anyKeyDown"), "false");

  KeyInput::injectKeyUp(KeyCode::Space);
  frame();
  EXPECT_EQ(run("Engine.Input.GetKeyUp('space')"), "true");
  EXPECT_EQ(run("Engine.Input.GetKey('space')"), "false");
  // The up edge lasts one frame, like the down edge.
  frame();
  EXPECT_EQ(run("Engine.Input.GetKeyUp('space')"), "false");
  EXPECT_EQ(run("Engine.Input.anyKey"), "false");

  // Down and up before the frame: both edges in that frame.
  KeyInput::injectKeyDown(KeyCode(49));
  KeyInput::injectKeyUp(KeyCode(49));
  KeyInput::injectKeyDown(KeyCode::Escape);
  frame();
  EXPECT_EQ(run("Engine.Input.GetKeyDown('1')"), "true");
  EXPECT_EQ(run("Engine.Input.GetKeyUp(Engine.KeyCode.Alpha1)"), "true");
  EXPECT_EQ(run("Engine.Input.GetKey('escape')"), "true");
  EXPECT_EQ(run("Engine.Input.GetKey('return')"), "false");
  EXPECT_EQ(run("Engine.Input.GetKey('left shift')"), "false");

  // An error raised in Lua reaches C++ as a LuaError. Without the ADD_FAILURE the test would pass
  // silently if the call simply returned.
  try {
    state.doString("return Engine.Input.GetKey('bogus')");
    ADD_FAILURE() << "an unknown key name must raise";
  } catch (const lua::LuaError& e) {
    EXPECT_NE(std::string(e.what()).find("Input Key named: bogus is unknown"), std::string::npos) << e.what();
  }
}

TEST_F(InputLua, TypedTextAndTheInputMethod) {
  KeyInput::injectText("h\xC3\xA9");
  // Backspace and Return add \b and \n to inputString, in the order they arrived among the typed
  // text. The \xC3\xA9 pair is one UTF-8 character and must come through whole.
  KeyInput::injectKey(KeyCode::Backspace);
  KeyInput::injectKey(KeyCode::Return);
  KeyInput::injectText("!");
  KeyInput::setCompositionString("ni");
  frame();
  EXPECT_EQ(run("Engine.Input.inputString"), "h\xC3\xA9\b\n!");
  EXPECT_EQ(run("Engine.Input.compositionString"), "ni");
  // Typed text is gone after one frame, while the composition string stays until it is set again.
  frame();
  EXPECT_EQ(run("Engine.Input.inputString"), "");
  EXPECT_EQ(run("Engine.Input.compositionString"), "ni");

  EXPECT_EQ(run("Engine.Input.imeCompositionMode == Engine.IMECompositionMode.Auto"), "true");
  state.doString("Engine.Input.imeCompositionMode = Engine.IMECompositionMode.Off");
  EXPECT_EQ(run("Engine.Input.imeCompositionMode == Engine.IMECompositionMode.Off"), "true");
}
