// DUtil.TakeScreenshot: the screen at the end of the frame as a texture, with a display open and
// without one (a frame drawn off screen for it), from C++ and from scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/render/Bitmap.h"
#include "engine/render/Renderer.h"
#include "io/DUtil.h"
#include "io/IoBindings.h"
#include "support/TestSupport.h"

using halvorn::DUtil;
using namespace engine;

namespace {

struct Screenshot : ::testing::Test {
  Runtime rt;
  Camera* camera = nullptr;
  void SetUp() override {
    App::setScreenSize(64, 32);
    camera = GameObject::create("Camera", true)->addComponent<Camera>();
    camera->clearFlags = CameraClearFlags::SolidColor;
    camera->backgroundColor = {0, 0, 1, 1};
  }
  void frame() { rt.loop().step(1.0 / 60); }
};

bool allPixels(const render::Bitmap& b, Color32 c) {
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x) {
      Color32 p = b.pixel(x, y);
      if (std::abs(p.r - c.r) > 1 || std::abs(p.g - c.g) > 1 || std::abs(p.b - c.b) > 1 || p.a != c.a) return false;
    }
  return true;
}

}  // namespace

TEST_F(Screenshot, WithoutADisplayAFrameIsDrawnOffScreenForIt) {
  std::vector<Texture2D*> shots;
  frame();
  DUtil::TakeScreenshot([&shots](Texture2D* t) { shots.push_back(t); });
  EXPECT_TRUE(shots.empty());  // at the end of the next frame, not during the call
  frame();
  ASSERT_EQ(shots.size(), 1u);
  ASSERT_NE(shots[0], nullptr);
  EXPECT_EQ(shots[0]->width(), 64);
  EXPECT_EQ(shots[0]->height(), 32);
  EXPECT_EQ(shots[0]->format(), TextureFormat::RGBA32);
  EXPECT_TRUE(allPixels(render::bitmapOf(*shots[0]), {0, 0, 255, 255}));
  EXPECT_EQ(render::Display::current(), nullptr);  // the off-screen display was only for the shot
  frame();
  EXPECT_EQ(shots.size(), 1u);  // once per request
}

TEST_F(Screenshot, TheOpenDisplaysFrame) {
  auto display = render::Display::openHeadless(40, 20);
  ASSERT_TRUE(display) << display.message();
  frame();
  std::vector<Texture2D*> shots;
  DUtil::TakeScreenshot([&shots](Texture2D* t) { shots.push_back(t); });
  // What the frame drew, changed during that frame.
  camera->backgroundColor = {0, 1, 0, 1};
  frame();
  ASSERT_EQ(shots.size(), 1u);
  ASSERT_NE(shots[0], nullptr);
  EXPECT_EQ(shots[0]->width(), 40);
  EXPECT_EQ(shots[0]->height(), 20);
  EXPECT_TRUE(allPixels(render::bitmapOf(*shots[0]), {0, 255, 0, 255}));
  EXPECT_EQ(render::Display::current(), *display);
}

TEST_F(Screenshot, FromScripts) {
  lua::LuaState state;
  halvorn::RegisterIoBindings(state);
  testsupport::LogCapture log;
  state.doString(
      "DUtil.TakeScreenshot(function(t) shot = t.width .. 'x' .. t.height end)\n"
      "DUtil.TakeScreenshot(function(t) error('boom') end)\n");
  frame();
  auto r = state.doString("return shot");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].toString(), "64x32");
  EXPECT_TRUE(log.contains(LogType::Error, "boom"));
}
