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

// The state keeps the bare texture pointer, so the texture must live until the frame has been
// drawn. Fields not set here stay at the DrawState defaults; each test overrides just the ones it
// is about.
DrawState uiState(const Texture2D* texture = nullptr) {
  DrawState s;
  s.shader = Shaders::find("UI/Default");
  s.texture = texture;
  s.transform = pixelSpace();
  return s;
}

// Four vertices of an axis-aligned quad, upper edge first, uv 0..1.
std::vector<Vertex> quad(float x0, float y0, float x1, float y1, Color32 c = {255, 255, 255, 255}) {
  // The corners run round the edge: upper left, upper right, lower right, lower left. v is 1 on
  // the upper edge, so row 0 of a texture lands at the bottom. Code that replaces uv0 by index
  // relies on this order.
  return {{{x0, y1, 0}, c, {0, 1}, {}},
          {{x1, y1, 0}, c, {1, 1}, {}},
          {{x1, y0, 0}, c, {1, 0}, {}},
          {{x0, y0, 0}, c, {0, 0}, {}}};
}

// Clears colour and depth, so a frame does not depend on what the one before left behind. No
// target is set, which sends the pass to the screen.
RenderPass screenPass(Color background = Color::black()) {
  RenderPass p;
  p.viewport = {0, 0, 200, 100};
  p.clearColor = true;
  p.backgroundColor = background;
  p.clearDepth = true;
  return p;
}

// Keeps the two steps of a check together: draw a frame, then read the screen back. Tests give
// pixels with y counted from the bottom, the same way as the vertices.
class BackendTest : public RenderTest {
 protected:
  // The frame is taken by value because callers move their passes into it. The statistics are
  // stored first, so they belong to the same draw as the bitmap returned.
  Bitmap draw(Frame frame) {
    lastStats_ = display().backend().draw(frame);
    return display().device().readScreen();
  }
  // Wraps a single pass into a frame and hands it to the other overload, so lastStats_ is filled
  // in the same way.
  Bitmap draw(RenderPass pass) {
    Frame f;
    f.passes.push_back(std::move(pass));
    return draw(std::move(f));
  }
  // Holds the numbers of the latest draw, not a sum: each call overwrites them, so check them
  // before drawing again.
  FrameStats lastStats_;
};

// A pixel is covered when its centre lies inside the quad. From x 20 to 60 that is pixels 20
// (centre 20.5) to 59 (centre 59.5); pixel 60, with its centre at 60.5, stays background.
TEST_F(BackendTest, SolidQuadCoversItsRectangleOnly) {
  RenderPass p = screenPass({0, 0, 1, 1});
  p.addQuads(quad(20, 10, 60, 50, {255, 0, 0, 255}), uiState());
  Bitmap b = draw(std::move(p));
  ASSERT_EQ(b.width, 200);
  ASSERT_EQ(b.height, 100);
  EXPECT_PIXEL(b, 20, 10, (Color32{255, 0, 0, 255}));  // lower-left corner pixel
  EXPECT_PIXEL(b, 59, 49, (Color32{255, 0, 0, 255}));  // upper-right corner pixel
  EXPECT_PIXEL(b, 40, 30, (Color32{255, 0, 0, 255}));
  // One pixel beyond each of the four sides: left, right, above and below. A shift or a flip by a
  // single pixel would turn one of them red.
  EXPECT_PIXEL(b, 19, 30, (Color32{0, 0, 255, 255}));
  EXPECT_PIXEL(b, 60, 30, (Color32{0, 0, 255, 255}));
  EXPECT_PIXEL(b, 40, 50, (Color32{0, 0, 255, 255}));
  EXPECT_PIXEL(b, 40, 9, (Color32{0, 0, 255, 255}));
  EXPECT_EQ(lastStats_.drawCalls, 1);
  // Counts the four corners handed in, not the six that two separate triangles would need.
  EXPECT_EQ(lastStats_.vertices, 4);
}

// Each texel fills 50x50 pixels of its 100x100 quad, so the samples sit near texel centres. Pixel
// (25, 25) has uv of about (0.25, 0.25) and shows the lower left texel, red.
TEST_F(BackendTest, TexturedQuadShowsTexelsInPlaceWithTint) {
  // 2x2 texture, rows bottom up: lower row red, green; upper row blue, white.
  Texture2D tex("checker", 2, 2);
  ASSERT_TRUE(
      tex.setPixels(2, 2, TextureFormat::RGBA32, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
  // Without point filtering neighbouring texels would blend and the samples would not be pure
  // colours.
  tex.setFilterMode(FilterMode::Point);
  RenderPass p = screenPass();
  DrawState s = uiState(&tex);
  s.tint = {1, 1, 1, 1};
  p.addQuads(quad(0, 0, 100, 100), s);
  // The right quad uses the same texture with half the tint: white gives 255 * 0.5 = 127.5,
  // expected as 128, and red gives (128, 0, 0). The left quad must keep its own tint of 1.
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

// The texture has one byte per texel, used as alpha, while its colour counts as white. The tint
// therefore decides the colour, as for glyphs in a font atlas. A texture read as black or as red
// alone would fail with other tints, so keep the white rule in mind when changing formats.
TEST_F(BackendTest, Alpha8TextureSamplesAsWhiteWithItsCoverage) {
  Texture2D mask("atlas", 2, 1);
  ASSERT_TRUE(mask.setPixels(2, 1, TextureFormat::Alpha8, {0, 255}));
  mask.setFilterMode(FilterMode::Point);
  RenderPass p = screenPass({0, 0, 1, 1});
  DrawState s = uiState(&mask);
  s.tint = {1, 0, 0, 1};
  p.addQuads(quad(0, 0, 200, 100), s);
  Bitmap b = draw(std::move(p));
  EXPECT_PIXEL(b, 50, 50, (Color32{0, 0, 255, 255}));   // coverage 0: the background
  EXPECT_PIXEL(b, 150, 50, (Color32{255, 0, 0, 255}));  // coverage 1: white x red tint
}

// Alpha: red is 100 * 128/255 + 51 * 127/255 = 50.2 + 25.4, about 76, and green is 25.4, about 25.
// Additive: 50.2 + 51 gives 101, with green left at 51. Opaque ignores the alpha and writes 100.
TEST_F(BackendTest, BlendModes) {
  struct Case {
    BlendMode blend;
    Color32 expected;
  };
  // Background 51 grey; the quad (100, 0, 0) at alpha 128.
  for (Case c : {Case{BlendMode::Alpha, {76, 25, 25, 255}}, Case{BlendMode::Additive, {101, 51, 51, 255}},
                 Case{BlendMode::Opaque, {100, 0, 0, 255}}}) {
    SCOPED_TRACE(int(c.blend));
    // 0.2 * 255 = 51, the grey the expected values start from.
    RenderPass p = screenPass({0.2f, 0.2f, 0.2f, 1});
    DrawState s = uiState();
    s.blend = c.blend;
    p.addQuads(quad(0, 0, 100, 100, {100, 0, 0, 128}), s);
    Bitmap b = draw(std::move(p));
    EXPECT_PIXEL(b, 50, 50, c.expected);
    // Right of the quad the background must be unchanged under each blend mode.
    EXPECT_PIXEL(b, 150, 50, (Color32{51, 51, 51, 255}));
  }
}

// The reference value is the nesting depth. Push 1 marks the outer mask, Push 2 goes one deeper
// where the outer mask already holds, Test draws where the depth matches, and Pop undoes the Push
// of the same depth. Pops come in reverse order with the same quads, or marks would stay behind.
TEST_F(BackendTest, NestedStencilMasksPushTestAndPop) {
  RenderPass p = screenPass();
  // Colour writing is off by default because the mask quads are white and would otherwise show up
  // on the screen themselves.
  auto masked = [](StencilMode mode, uint8_t ref, bool colorWrite = false) {
    DrawState s = uiState();
    s.stencil = mode;
    s.stencilRef = ref;
    s.colorWrite = colorWrite;
    return s;
  };
  p.addQuads(quad(20, 10, 180, 90), masked(StencilMode::Push, 1));  // outer mask
  p.addQuads(quad(0, 30, 100, 70), masked(StencilMode::Push, 2));   // inner mask, sticking out left
  // The red quad covers the whole screen, so the shape seen is that of the masks alone: x 20..100
  // and y 30..70, where both overlap.
  p.addQuads(quad(0, 0, 200, 100, {255, 0, 0, 255}), masked(StencilMode::Test, 2, true));
  p.addQuads(quad(0, 30, 100, 70), masked(StencilMode::Pop, 2));
  // Starts at x 100 so that it leaves the red area alone; both results can then be read from one
  // frame.
  p.addQuads(quad(100, 0, 200, 100, {0, 0, 255, 255}), masked(StencilMode::Test, 1, true));
  p.addQuads(quad(20, 10, 180, 90), masked(StencilMode::Pop, 1));
  // Every mask is popped: nothing passes a test any more.
  p.addQuads(quad(0, 0, 200, 100, {255, 255, 255, 255}), masked(StencilMode::Test, 1, true));
  Bitmap b = draw(std::move(p));
  EXPECT_PIXEL(b, 60, 50, (Color32{255, 0, 0, 255}));  // inside both masks
  EXPECT_PIXEL(b, 20, 30, (Color32{255, 0, 0, 255}));  // the corner both share
  // The inner mask covers this pixel but the outer one, starting at x 20, does not. A Push that
  // ignored the depth around it would let red in here.
  EXPECT_PIXEL(b, 10, 50, (Color32{0, 0, 0, 255}));    // inner mask outside the outer one
  EXPECT_PIXEL(b, 19, 50, (Color32{0, 0, 0, 255}));
  EXPECT_PIXEL(b, 60, 20, (Color32{0, 0, 0, 255}));     // outer only: red needs both
  EXPECT_PIXEL(b, 150, 50, (Color32{0, 0, 255, 255}));  // outer mask after the inner one popped
  EXPECT_PIXEL(b, 179, 89, (Color32{0, 0, 255, 255}));
  EXPECT_PIXEL(b, 180, 50, (Color32{0, 0, 0, 255}));
  EXPECT_PIXEL(b, 150, 95, (Color32{0, 0, 0, 255}));
}

// The same full-screen quad is drawn twice, first with a hard edge and then with a soft one, so
// differences come from the clip settings alone.
TEST_F(BackendTest, ClipRectHidesOutsideAndFadesOverTheSoftEdge) {
  RenderPass p = screenPass();
  DrawState hard = uiState();
  hard.clip = true;
  // The rectangle is given as x, y, width and height, not as two corners.
  hard.clipRect = {50, 25, 100, 50};  // x 50..150, y 25..75
  p.addQuads(quad(0, 0, 200, 100), hard);
  Bitmap b = draw(std::move(p));
  // First and last pixel inside: the centres 50.5 and 149.5 lie within 50..150, while 49.5 and
  // 150.5, checked next, lie outside.
  EXPECT_PIXEL(b, 50, 25, (Color32{255, 255, 255, 255}));
  EXPECT_PIXEL(b, 149, 74, (Color32{255, 255, 255, 255}));
  EXPECT_PIXEL(b, 49, 50, (Color32{0, 0, 0, 255}));
  EXPECT_PIXEL(b, 150, 50, (Color32{0, 0, 0, 255}));
  EXPECT_PIXEL(b, 100, 24, (Color32{0, 0, 0, 255}));
  EXPECT_PIXEL(b, 100, 75, (Color32{0, 0, 0, 255}));

  RenderPass q = screenPass();
  // The copy keeps the clip switch and the rectangle; just the softness is new.
  DrawState soft = hard;
  // Softness is a width in pixels per axis, measured inwards from the edge: 20 horizontally. Zero
  // vertically must mean a hard edge and must not lead to a division by zero.
  soft.clipSoftness = {20, 0};
  q.addQuads(quad(0, 0, 200, 100), soft);
  b = draw(std::move(q));
  // Pixel 60's centre is 10.5 inside the left edge: alpha 10.5 / 20.
  EXPECT_PIXEL(b, 60, 50, (Color32{134, 134, 134, 255}));
  // The mirror case at the right edge: 150 - 139.5 = 10.5 pixels inside, hence the same 134.
  EXPECT_PIXEL(b, 139, 50, (Color32{134, 134, 134, 255}));
  // Here both side edges are more than 20 pixels away, so the fade is limited to 1 and does not
  // brighten beyond the full colour.
  EXPECT_PIXEL(b, 100, 50, (Color32{255, 255, 255, 255}));
  EXPECT_PIXEL(b, 49, 50, (Color32{0, 0, 0, 255}));
  EXPECT_PIXEL(b, 100, 26, (Color32{255, 255, 255, 255}));  // no softness vertically
}

// Guards against shader settings that stay behind from an earlier command. If the back end skips
// setting a value it believes to be current, the clip or tint of one column would show up in
// another.
TEST_F(BackendTest, ClipAndTintHoldPerCommandWhateverRanBefore) {
  // Five columns 40 wide over a black screen, each its own command; vertex colour (200, 100, 50).
  // Commands with and without a clip or a tint take turns on the same shaders, and the last uses
  // the same shader, tint and clip as the second with another rectangle.
  const Color half{0.5f, 1, 1, 1};
  // The expected colours follow from the tint: 200 * 0.5 = 100 in red for the half tint, and grey
  // 124 at alpha 0.5 over black gives 62. Where the clip hides a half, the black background is
  // expected.
  struct Column {
    const char* shader;
    Color tint;
    bool clip;
    float clipY;           // the clip rectangle covers y clipY..clipY + 50 of the column
    Color32 lower, upper;  // at y 25 and y 75
  };
  const Column columns[] = {
      {"UI/Default", Color::white(), false, 0, {200, 100, 50, 255}, {200, 100, 50, 255}},
      {"UI/Default", half, true, 0, {100, 100, 50, 255}, {0, 0, 0, 255}},
      // luminance of (200, 100, 50): 124.2
      {"UI/Grey", Color::white(), false, 0, {124, 124, 124, 255}, {124, 124, 124, 255}},
      {"UI/Grey", {1, 1, 1, 0.5f}, true, 0, {62, 62, 62, 255}, {0, 0, 0, 255}},
      {"UI/Default", half, true, 50, {0, 0, 0, 255}, {100, 100, 50, 255}},
  };
  // The second round starts with the state the last column of the first one left, so carry-over
  // from frame to frame is checked as well.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    RenderPass p = screenPass();
    for (size_t i = 0; i < std::size(columns); ++i) {
      const Column& c = columns[i];
      const float x = float(i) * 40;
      DrawState s = uiState();
      s.shader = Shaders::find(c.shader);
      s.tint = c.tint;
      s.clip = c.clip;
      // The rectangle is set even where the clip is off. Column 0 gets y 0..50 and must still be
      // coloured at y 75, which shows that the switch decides and not the rectangle.
      s.clipRect = {x, c.clipY, 40, 50};
      p.addQuads(quad(x, 0, x + 40, 100, {200, 100, 50, 255}), s);
    }
    // Each column has to remain a command of its own; if some were merged, the changes between
    // commands would no longer be tested.
    ASSERT_EQ(p.commands.size(), std::size(columns));
    Bitmap b = draw(std::move(p));
    for (size_t i = 0; i < std::size(columns); ++i) {
      SCOPED_TRACE(i);
      // Samples the middle of the column, x 20, 60, 100, 140 and 180, away from the edges shared
      // with its neighbours.
      EXPECT_PIXEL(b, int(i) * 40 + 20, 25, columns[i].lower);
      EXPECT_PIXEL(b, int(i) * 40 + 20, 75, columns[i].upper);
    }
  }
}

// Three separate cases in one frame, each with its own area: the left half for colour writing, the
// lower right for the depth test, and the upper right corner for drawing without it.
TEST_F(BackendTest, ColorWriteOffLeavesTheColourAndDepthTestHidesWhatIsBehind) {
  RenderPass p = screenPass();
  DrawState hidden = uiState();
  hidden.colorWrite = false;
  p.addQuads(quad(0, 0, 100, 100, {255, 0, 0, 255}), hidden);
  // Depth: ortho(-1, 1) looks down -z, so z = 0.5 is nearer than z = -0.5.
  DrawState near = uiState();
  // Testing and writing are both needed: the front quad has to leave its depth behind for the
  // later quad to be compared with it.
  near.depthTest = true;
  near.depthWrite = true;
  std::vector<Vertex> front = quad(100, 0, 200, 100, {0, 255, 0, 255});
  for (Vertex& v : front) v.position.z = 0.5f;
  // The nearer quad is drawn first. Drawn the other way round, green would end up on top even
  // without a depth test.
  p.addQuads(front, near);
  std::vector<Vertex> behind = quad(100, 0, 200, 50, {255, 0, 0, 255});
  for (Vertex& v : behind) v.position.z = -0.5f;
  p.addQuads(behind, near);
  // Without the depth test the same quad covers it.
  DrawState over = uiState();
  // This quad lies at z = 0, behind the green one at 0.5. It shows because its state leaves the
  // depth test off, so depth testing must be switched off again between commands.
  p.addQuads(quad(150, 50, 200, 100, {0, 0, 255, 255}), over);
  Bitmap b = draw(std::move(p));
  EXPECT_PIXEL(b, 50, 50, (Color32{0, 0, 0, 255}));
  EXPECT_PIXEL(b, 125, 25, (Color32{0, 255, 0, 255}));
  EXPECT_PIXEL(b, 175, 75, (Color32{0, 0, 255, 255}));
}

// The passes of a frame run in order: the first fills the render texture and the second reads it
// as an ordinary texture. Swapping them would sample the texture before anything is in it.
TEST_F(BackendTest, RenderTexturePassIsSampledByALaterPass) {
  RenderTexture rt(4, 4);
  rt.setFilterMode(FilterMode::Point);
  // Reading back a target without buffers gives an empty bitmap, not an error.
  EXPECT_TRUE(display().backend().readTexture(rt).empty());  // never drawn into
  Frame f;
  RenderPass off;
  off.target = &rt;
  // Viewport and transform are in the target's own 4x4 pixels. The 200x100 pixel space from
  // uiState would squeeze the quad into a corner of the target.
  off.viewport = {0, 0, 4, 4};
  off.clearColor = true;
  off.backgroundColor = Color::green();
  off.clearDepth = true;
  DrawState s = uiState();
  s.transform = Matrix4x4::ortho(0, 4, 0, 4, -1, 1);
  off.addQuads(quad(0, 0, 2, 4, {255, 0, 0, 255}), s);  // left half red
  f.passes.push_back(std::move(off));
  RenderPass screen = screenPass();
  // Four texels over 100 pixels make 25 pixels each: pixel 10 falls into the first column, red,
  // and pixel 90 into the last one, green.
  screen.addQuads(quad(0, 0, 100, 100), uiState(&rt));
  f.passes.push_back(std::move(screen));
  Bitmap b = draw(std::move(f));
  EXPECT_PIXEL(b, 10, 50, (Color32{255, 0, 0, 255}));
  EXPECT_PIXEL(b, 90, 50, (Color32{0, 255, 0, 255}));
  EXPECT_PIXEL(b, 150, 50, (Color32{0, 0, 0, 255}));
  Bitmap content = display().backend().readTexture(rt);
  ASSERT_EQ(content.width, 4);
  EXPECT_PIXEL(content, 0, 0, (Color32{255, 0, 0, 255}));
  EXPECT_PIXEL(content, 3, 3, (Color32{0, 255, 0, 255}));

  // A new size makes new buffers: the old content is gone.
  rt.setSize(8, 2);
  Frame g;
  RenderPass again;
  // This pass neither clears nor draws. Any red or green read back afterwards could only be old
  // content, and transparent black shows that the buffers are new.
  again.target = &rt;
  again.viewport = {0, 0, 8, 2};
  g.passes.push_back(std::move(again));
  draw(std::move(g));
  content = display().backend().readTexture(rt);
  EXPECT_EQ(content.width, 8);
  EXPECT_EQ(content.height, 2);
  EXPECT_PIXEL(content, 0, 0, (Color32{0, 0, 0, 0}));
}

// The back end keeps a GL texture per texture object. The statistics tell how often data was sent
// in the latest draw, and textureCount tells how many GL textures are alive.
TEST_F(BackendTest, TexturesUploadOnceAgainAfterAChangeAndGoWithTheirObject) {
  // Held by a unique_ptr so that the test can destroy the object at a chosen moment.
  auto tex = std::make_unique<Texture2D>("t", 1, 1);
  ASSERT_TRUE(tex->setPixels(1, 1, TextureFormat::RGBA32, {255, 0, 0, 255}));
  // Captures tex by reference and draws whatever it holds at the time of the call; it must not be
  // called after tex.reset().
  auto drawIt = [&] {
    RenderPass p = screenPass();
    p.addQuads(quad(0, 0, 200, 100), uiState(tex.get()));
    return draw(std::move(p));
  };
  // Creating a texture object and setting its pixels makes no GL texture yet; the first draw that
  // uses it does.
  EXPECT_EQ(display().backend().textureCount(), 0u);
  EXPECT_PIXEL(drawIt(), 5, 5, (Color32{255, 0, 0, 255}));
  EXPECT_EQ(lastStats_.textureUploads, 1);
  EXPECT_EQ(display().backend().textureCount(), 1u);
  drawIt();
  EXPECT_EQ(lastStats_.textureUploads, 0);

  // The bytes are changed in place, and markChanged follows before the next draw, which then has
  // to send them once more. The count staying at 1 later on shows that the GL texture is replaced
  // and not added to.
  tex->editPixels() = {0, 255, 0, 255};
  tex->markChanged();
  EXPECT_PIXEL(drawIt(), 5, 5, (Color32{0, 255, 0, 255}));
  EXPECT_EQ(lastStats_.textureUploads, 1);
  tex->setFilterMode(FilterMode::Point);  // sampling settings count as a change too
  drawIt();
  EXPECT_EQ(lastStats_.textureUploads, 1);
  EXPECT_EQ(display().backend().textureCount(), 1u);

  tex.reset();
  // The count is read after another draw, which need not use the texture: that frame gives the
  // back end its chance to release what belonged to the destroyed object.
  draw(screenPass());
  EXPECT_EQ(display().backend().textureCount(), 0u);
  auto rt = std::make_unique<RenderTexture>(2, 2);
  RenderPass p = screenPass();
  // A render texture that is merely sampled and never drawn into gets a GL texture too, and it has
  // to go in the same way.
  p.addQuads(quad(0, 0, 10, 10), uiState(rt.get()));
  draw(std::move(p));
  EXPECT_EQ(display().backend().textureCount(), 1u);
  rt.reset();
  draw(screenPass());
  EXPECT_EQ(display().backend().textureCount(), 0u);
}

// The texture gets PNG bytes and no pixels, and the test never decodes it. The draw has to do that
// and still count a single upload. Blue in the left pixel and yellow in the right one show that
// the columns keep their order.
TEST_F(BackendTest, EncodedTexturesDecodeAtUpload) {
  Bitmap image(2, 1, {0, 0, 255, 255});
  image.setPixel(1, 0, {255, 255, 0, 255});
  Result<std::string> png = encodePng(image);
  ASSERT_TRUE(png);
  Texture2D tex("file", 2, 1, *png);
  tex.setFilterMode(FilterMode::Point);
  RenderPass p = screenPass();
  p.addQuads(quad(0, 0, 200, 100), uiState(&tex));
  Bitmap b = draw(std::move(p));
  EXPECT_PIXEL(b, 50, 50, (Color32{0, 0, 255, 255}));
  EXPECT_PIXEL(b, 150, 50, (Color32{255, 255, 0, 255}));
  EXPECT_EQ(lastStats_.textureUploads, 1);
}

// Drawing has to go on when something is unusable: the quad turns magenta, its neighbours stay
// right, and the log gets a single message however many frames follow.
TEST_F(BackendTest, UndrawableTexturesAndUnknownShadersShowMagentaWithOneWarning) {
  // Must exist before the first draw, since it counts the messages logged from then on.
  testsupport::LogCapture log;
  // The bytes start with a proper PNG signature, so the failure comes from decoding what follows
  // it.
  Texture2D broken("broken.png", 4, 4, "\x89PNG\r\n\x1a\nnot really");
  const int32_t max = display().device().maxTextureSize();
  ASSERT_GT(max, 0);
  Texture2D huge("huge", max + 1, 1);
  // One texel wider than the device allows, with full pixel data, so the size is the sole reason
  // to refuse it. With a limit of 16384 that is 16385 * 4 = 65540 bytes.
  ASSERT_TRUE(huge.setPixels(max + 1, 1, TextureFormat::RGBA32, std::vector<uint8_t>(size_t(max + 1) * 4, 255)));
  DrawState unknown = uiState();
  unknown.shader = nullptr;
  constexpr Color32 kMagenta{255, 0, 255, 255};
  // Two frames, because a warning repeated per frame would then be counted twice.
  for (int frame = 0; frame < 2; ++frame) {
    RenderPass p = screenPass();
    // The vertices are green on purpose: magenta multiplied by green is black, so the replacement
    // has to ignore the vertex colour and not just swap the texture.
    p.addQuads(quad(0, 0, 50, 100, {0, 255, 0, 255}), uiState(&broken));
    p.addQuads(quad(50, 0, 100, 100, {0, 255, 0, 255}), uiState(&huge));
    p.addQuads(quad(100, 0, 150, 100, {0, 255, 0, 255}), unknown);
    // A good quad in the same frame: the failures before it must not change how later commands are
    // drawn.
    p.addQuads(quad(150, 0, 200, 100, {0, 255, 0, 255}), uiState());
    Bitmap b = draw(std::move(p));
    EXPECT_PIXEL(b, 25, 50, kMagenta);
    EXPECT_PIXEL(b, 75, 50, kMagenta);
    EXPECT_PIXEL(b, 125, 50, kMagenta);
    EXPECT_PIXEL(b, 175, 50, (Color32{0, 255, 0, 255}));
  }
  EXPECT_EQ(log.count(LogType::Warning, "\"broken.png\""), 1);
  Material custom("Custom/Water");
  custom.setName("water");
  // Asked twice with the same unknown name: both calls return null and the warning is counted
  // once. A different unknown name on the same material, set below, is worth a warning of its own.
  EXPECT_EQ(materialShader(&custom), nullptr);
  EXPECT_EQ(materialShader(&custom), nullptr);
  EXPECT_EQ(log.count(LogType::Warning, "unknown shader \"Custom/Water\""), 1);
  custom.setShader("Custom/Lava");
  EXPECT_EQ(materialShader(&custom), nullptr);
  EXPECT_EQ(log.count(LogType::Warning, "\"water\": unknown shader \"Custom/Lava\""), 1);
  custom.setShader("Unlit/Texture");
  EXPECT_EQ(materialShader(&custom), Shaders::find("Unlit/Texture"));
  // Without a material the second argument names the shader to use.
  EXPECT_EQ(materialShader(nullptr, "Sprites/Default"), Shaders::find("Sprites/Default"));
  EXPECT_EQ(log.count(LogType::Warning, "\"huge\""), 1);
  EXPECT_TRUE(log.contains(LogType::Warning, "larger than the device allows"));
  // A fixed image is drawn again.
  Bitmap fine(1, 1, {0, 0, 255, 255});
  // New bytes must lift the earlier failure, although the texture object is the same. The image
  // also has another size, 1x1 in place of 4x4.
  broken.setBytes(*encodePng(fine));
  RenderPass p = screenPass();
  p.addQuads(quad(0, 0, 50, 100), uiState(&broken));
  EXPECT_PIXEL(draw(std::move(p)), 25, 50, (Color32{0, 0, 255, 255}));
}

// Sprites cut from equal image bytes get the same Texture2D, so a sheet is decoded and uploaded
// once. A texture set on the sprite wins over its image, and a sprite with neither gives null.
TEST_F(BackendTest, SpritesShareOneTexturePerImage) {
  Bitmap sheet(2, 1, {255, 0, 0, 255});
  sheet.setPixel(1, 0, {0, 255, 0, 255});
  const std::string png = *encodePng(sheet);
  // Both sprites name the same sheet and differ in the rectangle: left takes the red pixel, right
  // the green one.
  Sprite left("left", 2, 1, Rect{0, 0, 1, 1}, png);
  Sprite right("right", 2, 1, Rect{1, 0, 1, 1}, png);
  Sprite other("other", 1, 1, *encodePng(Bitmap(1, 1, {0, 0, 255, 255})));
  const Texture2D* t = spriteTexture(left);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(spriteTexture(right), t);
  EXPECT_NE(spriteTexture(other), t);
  EXPECT_EQ(t->width(), 2);
  EXPECT_EQ(spriteTexture(Sprite("empty", 4, 4)), nullptr);
  Texture2D own("own", 1, 1);
  other.setTexture(&own);
  EXPECT_EQ(spriteTexture(other), &own);

  RenderPass p = screenPass();
  DrawState s = uiState(t);
  // outerUV gives left, bottom, right, top in x, y, z, w. For the right sprite, 1 pixel into a
  // sheet 2 wide, that is u 0.5..1 and v 0..1, assigned in the corner order of quad().
  Vector4 uv = right.outerUV();
  std::vector<Vertex> q = quad(0, 0, 200, 100);
  q[0].uv0 = {uv.x, uv.w}, q[1].uv0 = {uv.z, uv.w}, q[2].uv0 = {uv.z, uv.y}, q[3].uv0 = {uv.x, uv.y};
  p.addQuads(q, s);
  // The middle of the quad has u of about 0.75, the centre of the green texel, so filtering does
  // not mix in red there.
  EXPECT_PIXEL(draw(std::move(p)), 100, 50, (Color32{0, 255, 0, 255}));
}

// 5000 quads of 4 vertices in each of 2 passes make 40000 vertices in one frame. If the second
// pass overwrote or misplaced the vertices of the first, one half of the screen would have the
// wrong colour.
TEST_F(BackendTest, VerticesGrowTheStreamingBufferAcrossPasses) {
  // Many quads in two passes; the last of each lands where it should.
  Frame f;
  for (int pass = 0; pass < 2; ++pass) {
    RenderPass p;
    p.viewport = {0, 0, 200, 100};
    // Just the first pass clears; a clear in the second would wipe the red half before it is read.
    p.clearColor = pass == 0;
    std::vector<Vertex> quads;
    for (int i = 0; i < 5000; ++i) {
      auto q = quad(float(pass * 100), 0, float(pass * 100 + 100), 100,
                    pass == 0 ? Color32{255, 0, 0, 255} : Color32{0, 0, 255, 255});
      quads.insert(quads.end(), q.begin(), q.end());
    }
    // All quads of the pass go in with one call and one state, which is why a single draw call per
    // pass is expected below.
    p.addQuads(quads, uiState());
    f.passes.push_back(std::move(p));
  }
  Bitmap b = draw(std::move(f));
  EXPECT_PIXEL(b, 50, 50, (Color32{255, 0, 0, 255}));
  EXPECT_PIXEL(b, 150, 50, (Color32{0, 0, 255, 255}));
  EXPECT_EQ(lastStats_.vertices, 40000);
  EXPECT_EQ(lastStats_.drawCalls, 2);
  EXPECT_EQ(lastStats_.passes, 2);
}

// The background is black, so what is left is the shader's colour times its alpha. Texel alpha 128
// halves the blended results, for example 200 * 128/255 = 100 for red.
TEST_F(BackendTest, EachBuiltInShaderCombinesTextureVertexColourAndTint) {
  // Texture texel (200, 100, 50, 128); vertex colour (255, 255, 255, 255) unless given; tint _Color.
  Texture2D tex("t", 1, 1);
  ASSERT_TRUE(tex.setPixels(1, 1, TextureFormat::RGBA32, {200, 100, 50, 128}));
  struct Case {
    const char* shader;
    BlendMode blend;
    Color tint;
    Color32 vertex;
    Color32 expected;  // over a black background
  };
  // The zero tints and vertex colours of the Unlit texture shaders would blacken the result if
  // they were used. Unlit/VertexColor works the other way: green is 200 * 0.5 = 100, with nothing
  // from the texture.
  const Case cases[] = {
      // texture x vertex x tint, alpha blended: 200 * 0.5 * (128 / 255)
      {"UI/Default", BlendMode::Alpha, {0.5f, 1, 1, 1}, {255, 255, 255, 255}, {50, 50, 25, 255}},
      {"Sprites/Default", BlendMode::Alpha, {1, 1, 1, 1}, {255, 0, 255, 255}, {100, 0, 25, 255}},
      // grey: luminance of (200, 100, 50) = 122.2, at alpha 128
      {"UI/Grey", BlendMode::Alpha, {1, 1, 1, 1}, {255, 255, 255, 255}, {61, 61, 61, 255}},
      // the texture alone, opaque: neither tint nor vertex colour nor alpha
      {"Unlit/Texture", BlendMode::Opaque, {0, 0, 0, 0}, {0, 0, 0, 0}, {200, 100, 50, 255}},
      {"Unlit/Transparent", BlendMode::Alpha, {0, 0, 0, 1}, {0, 0, 0, 255}, {100, 50, 25, 255}},
      // no texture: vertex colour x tint
      {"Unlit/VertexColor", BlendMode::Alpha, {1, 0.5f, 1, 1}, {0, 200, 100, 255}, {0, 100, 100, 255}},
      // added: texture x vertex x tint x alpha
      {"Particles/Additive", BlendMode::Additive, {1, 1, 1, 1}, {255, 255, 255, 255}, {100, 50, 25, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shader);
    RenderPass p = screenPass();
    DrawState s = uiState(&tex);
    s.shader = Shaders::find(c.shader);
    // Stops here because an unknown shader draws magenta, which would hide the real cause behind a
    // wrong pixel.
    ASSERT_NE(s.shader, nullptr);
    s.blend = c.blend;
    s.tint = c.tint;
    p.addQuads(quad(0, 0, 200, 100, c.vertex), s);
    EXPECT_PIXEL(draw(std::move(p)), 100, 50, c.expected);
  }
}

// One texture object is used throughout and its settings change between draws, so each new filter
// or wrap mode has to reach a texture that is already on the device.
TEST_F(BackendTest, FilterAndWrapModes) {
  // 2x1: black, white.
  Texture2D tex("ramp", 2, 1);
  ASSERT_TRUE(tex.setPixels(2, 1, TextureFormat::RGBA32, {0, 0, 0, 255, 255, 255, 255, 255}));
  // textureST holds the scale in x, y and the offset in z, w: the sampled u is u * x + z. {1, 1,
  // 0, 0} leaves it as it is.
  auto drawIt = [&](Vector4 st) {
    RenderPass p = screenPass({0, 0, 1, 1});
    DrawState s = uiState(&tex);
    s.textureST = st;
    p.addQuads(quad(0, 0, 200, 100), s);
    return draw(std::move(p));
  };
  tex.setFilterMode(FilterMode::Point);
  Bitmap b = drawIt({1, 1, 0, 0});
  // The border between the texels falls exactly between two pixels: 99.5 / 200 = 0.4975 takes the
  // black texel and 100.5 / 200 = 0.5025 the white one.
  EXPECT_PIXEL(b, 99, 50, (Color32{0, 0, 0, 255}));
  EXPECT_PIXEL(b, 100, 50, (Color32{255, 255, 255, 255}));
  tex.setFilterMode(FilterMode::Bilinear);
  b = drawIt({1, 1, 0, 0});
  // u = 0.5 falls between the two texel centres: half grey; the outer quarters are clamped.
  EXPECT_PIXEL(b, 100, 50, (Color32{128, 128, 128, 255}));
  // u is about 0.10, left of the first texel's centre at 0.25. With Repeat the white texel would
  // bleed in here, so black also shows that Clamp is the mode in force before one is set.
  EXPECT_PIXEL(b, 20, 50, (Color32{0, 0, 0, 255}));
  EXPECT_PIXEL(b, 180, 50, (Color32{255, 255, 255, 255}));

  // Tiled twice: Repeat shows the pattern twice, Clamp stretches the last texel.
  tex.setFilterMode(FilterMode::Point);
  tex.setWrapMode(TextureWrapMode::Repeat);
  // With scale 2, pixel 125 has u = 0.6275 * 2 = 1.255. Repeat takes the fraction 0.255, black
  // again; Clamp, tried below, holds it at the white edge.
  b = drawIt({2, 1, 0, 0});
  EXPECT_PIXEL(b, 25, 50, (Color32{0, 0, 0, 255}));
  EXPECT_PIXEL(b, 75, 50, (Color32{255, 255, 255, 255}));
  EXPECT_PIXEL(b, 125, 50, (Color32{0, 0, 0, 255}));
  EXPECT_PIXEL(b, 175, 50, (Color32{255, 255, 255, 255}));
  tex.setWrapMode(TextureWrapMode::Clamp);
  b = drawIt({2, 1, 0, 0});
  EXPECT_PIXEL(b, 125, 50, (Color32{255, 255, 255, 255}));
  // The offset moves the image: half a texture to the left.
  b = drawIt({1, 1, 0.5f, 0});
  // 25.5 / 200 + 0.5 = 0.6275, in the white half: adding to u makes the picture move left.
  EXPECT_PIXEL(b, 25, 50, (Color32{255, 255, 255, 255}));
}

}  // namespace
}  // namespace engine::render
