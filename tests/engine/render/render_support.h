#pragma once
// Shared fixture of the render tests: a runtime on the virtual clock with a headless display of
// a given size. frame() steps one frame (which draws it) and returns what the screen shows.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/App.h"
#include "engine/core/Loop.h"
#include "engine/core/Runtime.h"
#include "engine/render/Renderer.h"

namespace engine::render::testing {

class RenderTest : public ::testing::Test {
 protected:
  // Opens the display; a machine without EGL / OpenGL ES 3 fails the test with EGL's reason.
  void openDisplay(int32_t width = 200, int32_t height = 100);
  void SetUp() override { openDisplay(); }
  // Steps one frame of `dt` seconds and returns the screen as drawn.
  Bitmap frame(double dt = 1.0 / 60);
  Display& display() { return *display_; }

  std::unique_ptr<Runtime> rt_ = std::make_unique<Runtime>();
  Display* display_ = nullptr;
};

// "r,g,b,a" for messages.
std::string describe(Color32 c);
// Whether every channel of `actual` is within `tolerance` of `expected`.
bool near(Color32 actual, Color32 expected, int tolerance = 3);

}  // namespace engine::render::testing

#define EXPECT_PIXEL(bitmap, x, y, expected) \
  EXPECT_PRED3(::engine::render::testing::pixelIs, bitmap, (::engine::Vector2Int{x, y}), expected)

namespace engine::render::testing {
// The screen pixel (lower-left origin) of `bitmap` at `at` is `expected` within 3 per channel.
::testing::AssertionResult pixelIs(const Bitmap& bitmap, Vector2Int at, Color32 expected);
}  // namespace engine::render::testing
