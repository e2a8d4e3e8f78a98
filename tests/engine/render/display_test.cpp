// The display: frames drawn by the loop's render hook from the scene's cameras, the screen size,
// snapshots.
#include <gtest/gtest.h>

#include "engine/core/App.h"
#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "render_support.h"
#include "support/TestSupport.h"

namespace engine::render {
namespace {

using testing::RenderTest;

// Color32 holds bytes, while the cameras take float colours such as Color::red(), so full channels
// are compared as 255.
constexpr Color32 kRed{255, 0, 0, 255};
constexpr Color32 kBlue{0, 0, 255, 255};
constexpr Color32 kBlack{0, 0, 0, 255};

// Callers may change the camera through the returned pointer between frames; the next frame drawn
// uses the new values.
Camera* makeCamera(const char* name, float depth, CameraClearFlags flags, Color background) {
  Camera* cam = GameObject::create(name)->addComponent<Camera>();
  cam->orthographic = true;
  cam->depth = depth;
  cam->clearFlags = flags;
  cam->backgroundColor = background;
  return cam;
}

using DisplayTest = RenderTest;

TEST_F(DisplayTest, TheLoopDrawsEachFrameAndTheScreenSizeFollowsTheDevice) {
  EXPECT_EQ(Display::current(), &display());
  EXPECT_EQ(App::screenWidth(), 200);
  EXPECT_EQ(App::screenHeight(), 100);
  Bitmap b = frame();
  EXPECT_EQ(display().framesDrawn(), 1);
  frame();
  EXPECT_EQ(display().framesDrawn(), 2);
  // No camera: the screen is cleared to black.
  EXPECT_PIXEL(b, 0, 0, kBlack);
  // In a 200 x 100 screen (199, 99) is the last pixel, so the two checks cover opposite corners.
  EXPECT_PIXEL(b, 199, 99, kBlack);

  // The sizes are read only after another frame has been stepped, and the bitmap is taken again
  // because the old one still holds 200 x 100 pixels.
  display().device().resize(64, 48);
  b = frame();
  EXPECT_EQ(App::screenWidth(), 64);
  EXPECT_EQ(App::screenHeight(), 48);
  EXPECT_EQ(b.width, 64);
  EXPECT_EQ(b.height, 48);
}

TEST_F(DisplayTest, CameraClearFlagsAndViewportRect) {
  makeCamera("back", 0, CameraClearFlags::SolidColor, Color::red());
  Camera* front = makeCamera("front", 1, CameraClearFlags::SolidColor, Color::blue());
  // The rect is in fractions of the screen: x from 0.5 x 200 = 100, so the camera covers columns
  // 100 to 199.
  front->rect = {0.5f, 0, 0.5f, 1};  // right half

  struct Case {
    CameraClearFlags flags;
    Color32 right;  // what the right half shows
  };
  // Skybox is expected to fill with the background colour just as SolidColor does. Depth and
  // Nothing leave the colour alone, so the red of the back camera shows through.
  for (Case c : {Case{CameraClearFlags::SolidColor, kBlue}, Case{CameraClearFlags::Skybox, kBlue},
                 Case{CameraClearFlags::Depth, kRed}, Case{CameraClearFlags::Nothing, kRed}}) {
    SCOPED_TRACE(int(c.flags));
    front->clearFlags = c.flags;
    // The back camera paints the whole screen red in every frame, so blue from an earlier case
    // cannot linger into the Depth and Nothing cases.
    Bitmap b = frame();
    EXPECT_PIXEL(b, 0, 0, kRed);
    EXPECT_PIXEL(b, 99, 99, kRed);
    EXPECT_PIXEL(b, 100, 0, c.right);
    EXPECT_PIXEL(b, 199, 99, c.right);
  }
}

TEST_F(DisplayTest, CameraDepthOrdersPasses) {
  // Made first but deeper: it draws last and covers the other.
  makeCamera("late", 5, CameraClearFlags::SolidColor, Color::blue());
  // Depth -1 goes before depth 5 although this camera is made second; by creation order the pixel
  // would end up red.
  makeCamera("early", -1, CameraClearFlags::SolidColor, Color::red());
  Bitmap b = frame();
  EXPECT_PIXEL(b, 50, 50, kBlue);
}

TEST_F(DisplayTest, SnapshotFileHoldsTheScreen) {
  Camera* cam = makeCamera("cam", 0, CameraClearFlags::SolidColor, Color::red());
  // A quarter of 200 columns is 50, so red fills columns 0 to 49 and the camera below, drawn first
  // at depth -1, shows from column 50 on.
  cam->rect = {0, 0, 0.25f, 1};
  makeCamera("rest", -1, CameraClearFlags::SolidColor, Color::blue());
  frame();
  testsupport::TempDir dir;
  const std::string path = testsupport::operator/(dir, "shot.png").string();
  ASSERT_TRUE(display().writeSnapshot(path));
  Result<Bitmap> back = decodePng(testsupport::readFile(path));
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(back->width, 200);
  EXPECT_EQ(back->height, 100);
  EXPECT_PIXEL(*back, 10, 10, kRed);
  EXPECT_PIXEL(*back, 49, 99, kRed);
  EXPECT_PIXEL(*back, 50, 10, kBlue);
  // The screen is opaque whatever the clear colour's alpha.
  EXPECT_EQ(back->screenPixel(150, 50).a, 255);
}

TEST_F(DisplayTest, RenderNowDrawsOutsideTheLoopAndCloseEndsTheDisplay) {
  makeCamera("cam", 0, CameraClearFlags::SolidColor, Color::red());
  // No frame has been stepped yet, so the red pixel can only come from this call.
  display().renderNow();
  EXPECT_PIXEL(display().snapshot(), 5, 5, kRed);
  Display::close();
  EXPECT_EQ(Display::current(), nullptr);
  // Steps the loop directly, because frame() would go on to take a snapshot through display_,
  // which must not be used after close().
  rt_->loop().step(1.0 / 60);  // the hook is gone with the display
}

// A plain TEST, since the fixture would bring a runtime and a display of its own.
TEST(DisplayLifetime, DevicesComeAndGoWithRuntimesAndAnotherDisplayReplacesTheFirst) {
  for (int i = 0; i < 3; ++i) {
    Runtime rt;
    Result<Display*> a = Display::openHeadless(16, 16);
    ASSERT_TRUE(a) << a.message();
    Result<Display*> b = Display::openHeadless(8, 8);
    ASSERT_TRUE(b) << b.message();
    // From here on only b is used: opening it has replaced the display that a points to.
    EXPECT_EQ(Display::current(), *b);
    rt.loop().step(1.0 / 60);
    EXPECT_EQ((*b)->framesDrawn(), 1);
    EXPECT_NE((*b)->device().describe().find("OpenGL ES"), std::string::npos);
  }
  // The runtime of the last pass ended with the loop body, so none exists at this point.
  EXPECT_FALSE(Display::openHeadless(16, 16));  // no runtime
  Runtime rt;
  // With a runtime present, the zero width alone is the reason for refusal.
  EXPECT_FALSE(Display::openHeadless(0, 16));
}

}  // namespace
}  // namespace engine::render
