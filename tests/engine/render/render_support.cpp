/*
 * Drives the render tests: it opens a headless display, steps the loop so that its hook draws, and
 * reads the screen back for pixel checks. A display must be open before a frame is taken.
 */
#include "render_support.h"

#include <cstdlib>
#include <string>

namespace engine::render::testing {

void RenderTest::openDisplay(int32_t width, int32_t height) {
  Result<Display*> d = Display::openHeadless(width, height);
  // A fatal failure here, reached from SetUp, makes gtest skip the test body, so display_ is not
  // used while null.
  ASSERT_TRUE(d) << d.error().message;
  display_ = *d;
}

Bitmap RenderTest::frame(double dt) {
  rt_->loop().step(dt);
  return display_->snapshot();
}

std::string describe(Color32 c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

bool near(Color32 a, Color32 e, int tolerance) {
  // The limit itself passes: with tolerance 3, 252 matches 255 and 251 does not.
  return std::abs(int(a.r) - int(e.r)) <= tolerance && std::abs(int(a.g) - int(e.g)) <= tolerance &&
         std::abs(int(a.b) - int(e.b)) <= tolerance && std::abs(int(a.a) - int(e.a)) <= tolerance;
}

::testing::AssertionResult pixelIs(const Bitmap& bitmap, Vector2Int at, Color32 expected) {
  Color32 got = bitmap.screenPixel(at.x, at.y);
  if (near(got, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << at.x << "," << at.y << ") is " << describe(got)
                                       << ", expected " << describe(expected);
}

}  // namespace engine::render::testing
