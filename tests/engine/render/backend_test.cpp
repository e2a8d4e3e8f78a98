// The GL back end drawing hand-built frames on a headless display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Shader.h"
#include "render_support.h"
#include "support/TestSupport.h"

namespace engine::render {
namespace {

using testing::RenderTest;

// Pixel space of a 200x100 screen: (0,0) lower left, as the vertices give it.
Matrix4x4 pixelSpace(float w = 200, float h = 100) { return Matrix4x4::ortho(0, w, 0, h, -1, 1); }

DrawState uiState(const Texture2D* texture = nullptr) {
  DrawState s;
  s.shader = Shaders::find("UI/Default");
  s.texture = texture;
  s.transform = pixelSpace();
  return s;
}

// Four vertices of an axis-aligned quad, upper edge first, uv 0..1.
std::vector<Vertex> quad(float x0, float y0, float x1, float y1, Color32 c = {255, 255, 255, 255}) {
  return {{{x0, y1, 0}, c, {0, 1}, {}},
          {{x1, y1, 0}, c, {1, 1}, {}},
          {{x1, y0, 0}, c, {1, 0}, {}},
          {{x0, y0, 0}, c, {0, 0}, {}}};
}

RenderPass screenPass(Color background = Color::black()) {
  RenderPass p;
  p.viewport = {0, 0, 200, 100};
  p.clearColor = true;
  p.backgroundColor = background;
  p.clearDepth = true;
  return p;
}

class BackendTest : public RenderTest {
 protected:
  Bitmap draw(Frame frame) {
    lastStats_ = display().backend().draw(frame);
    return display().device().readScreen();
  }
  Bitmap draw(RenderPass pass) {
    Frame f;
    f.passes.push_back(std::move(pass));
    return draw(std::move(f));
  }
  FrameStats lastStats_;
};

TEST_F(BackendTest, SolidQuadCoversItsRectangleOnly) {
  RenderPass p = screenPass({0, 0, 1, 1});
  p.addQuads(quad(20, 10, 60, 50, {255, 0, 0, 255}), uiState());
  Bitmap b = draw(std::move(p));
  ASSERT_EQ(b.width, 200);
  ASSERT_EQ(b.height, 100);
  EXPECT_PIXEL(b, 20, 10, (Color32{255, 0, 0, 255}));  // lower-left corner pixel
  EXPECT_PIXEL(b, 59, 49, (Color32{255, 0, 0, 255}));  // upper-right corner pixel
  EXPECT_PIXEL(b, 40, 30, (Color32{255, 0, 0, 255}));
  EXPECT_PIXEL(b, 19, 30, (Color32{0, 0, 255, 255}));
  EXPECT_PIXEL(b, 60, 30, (Color32{0, 0, 255, 255}));
  EXPECT_PIXEL(b, 40, 50, (Color32{0, 0, 255, 255}));
  EXPECT_PIXEL(b, 40, 9, (Color32{0, 0, 255, 255}));
  EXPECT_EQ(lastStats_.drawCalls, 1);
  EXPECT_EQ(lastStats_.vertices, 4);
}

TEST_F(BackendTest, TexturedQuadShowsTexelsInPlaceWithTint) {
  // 2x2 texture, rows bottom up: lower row red, green; upper row blue, white.
  Texture2D tex("checker", 2, 2);
  ASSERT_TRUE(
      tex.setPixels(2, 2, TextureFormat::RGBA32, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
  tex.setFilterMode(FilterMode::Point);
  RenderPass p = screenPass();
  DrawState s = uiState(&tex);
  s.tint = {1, 1, 1, 1};
  p.addQuads(quad(0, 0, 100, 100), s);
  DrawState tinted = uiState(&tex);
  tinted.tint = {0.5f, 0.5f, 0.5f, 1};
  p.addQuads(quad(100, 0, 200, 100), tinted);
  Bitmap b = draw(std::move(p));
  EXPECT_PIXEL(b, 25, 25, (Color32{255, 0, 0, 255}));
  EXPECT_PIXEL(b, 75, 25, (Color32{0, 255, 0, 255}));
  EXPECT_PIXEL(b, 25, 75, (Color32{0, 0, 255, 255}));
  EXPECT_PIXEL(b, 75, 75, (Color32{255, 255, 255, 255}));
  EXPECT_PIXEL(b, 175, 75, (Color32{128, 128, 128, 255}));
  EXPECT_PIXEL(b, 125, 25, (Color32{128, 0, 0, 255}));
  EXPECT_EQ(lastStats_.drawCalls, 2);
}

}  // namespace
}  // namespace engine::render
