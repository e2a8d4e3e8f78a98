// Canvas scaler, images, raw images, masks and mesh effects: numbers worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/App.h"
#include "engine/core/Assets.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Template.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/CanvasUpdate.h"
#include "engine/ui/Image.h"
#include "engine/ui/Mask.h"
#include "engine/ui/MeshEffects.h"
#include "engine/ui/RawImage.h"
#include "support/TestSupport.h"

using namespace engine;
using namespace engine::ui;

namespace {

// Builds a small canvas scene in each test, steps the engine loop and compares the resulting
// meshes, scale factors, clip rects and component values with numbers worked out by hand. A test
// sets properties through the component setters, then calls a helper that steps one frame and
// returns the graphic's mesh, which the quad, vertex and area checks read. Some properties, such
// as stencil depth and preferred size, are read straight after a setter with no frame between. The
// screen size and the app configuration are static state outside the fixture, so the setup puts
// the screen back to 800x600 before each test.
struct GraphicsFixture : ::testing::Test {
  Runtime rt;
  GameObject* root = nullptr;
  Canvas* canvas = nullptr;
  void SetUp() override {
    App::setScreenSize(800, 600);
    root = GameObject::create("Canvas", true);
    canvas = root->addComponent<Canvas>();
  }
  // One loop step per call. 1/64 is a power of two, so the step length is exact in binary and adds
  // no rounding of its own.
  void frame() { rt.loop().step(1.0 / 64); }
  GameObject* child(GameObject* parent, const char* name, Vector2 size, Vector2 pos = {}) {
    GameObject* g = GameObject::create(name, true);
    g->transform()->setParent(parent->transform(), false);
    // The downcast is unchecked and relies on create() having been called with true, which gives
    // the object a RectTransform. The size passed in is a size delta, so it equals the rect's size
    // only while both anchors coincide.
    auto* r = static_cast<RectTransform*>(g->transform());
    r->setSizeDelta(size);
    r->setAnchoredPosition(pos);
    return g;
  }
  Image* image(Vector2 size, Sprite* sprite = nullptr) {
    Image* img = child(root, "Image", size)->addComponent<Image>();
    // A null sprite is a valid choice here: the image then draws with uv 0..1 over its rect, which
    // the fill tests use to read uv values directly as fractions of the rect.
    img->setSprite(sprite);
    return img;
  }
  const VertexHelper& built(Graphic* g) {
    // The frame has to run first, because setters only mark the mesh for rebuilding and the loop
    // step does the work. The result is a reference into the graphic, so finish checking it before
    // changing the graphic and building again.
    frame();
    return g->mesh();
  }
};

// The last coordinate is called w because v is already the vertex; it is compared with uv0.y.
// Positions are in canvas units and get a looser tolerance than the uv fractions.
void expectVert(const UIVertex& v, float x, float y, float u, float w, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(v.position.x, x, 1e-4);
  EXPECT_NEAR(v.position.y, y, 1e-4);
  EXPECT_NEAR(v.uv0.x, u, 1e-5);
  EXPECT_NEAR(v.uv0.y, w, 1e-5);
}

// Quad `q` (4 vertices upper edge first) spans [x0, x1] x [y0, y1] with uv [u0, u1] x [v0, v1].
void expectQuad(const VertexHelper& m, int q, Rect pos, Rect uv) {
  SCOPED_TRACE("quad " + std::to_string(q));
  // Stops reads past the end of the mesh: quad 2 needs 12 vertices. A failed ASSERT leaves only
  // this helper, so the calling test goes on with its next check.
  ASSERT_GE(m.currentVertCount(), 4 * q + 4);
  expectVert(m.vertex(4 * q + 0), pos.xMin(), pos.yMax(), uv.xMin(), uv.yMax(), "top-left");
  expectVert(m.vertex(4 * q + 1), pos.xMax(), pos.yMax(), uv.xMax(), uv.yMax(), "top-right");
  expectVert(m.vertex(4 * q + 2), pos.xMax(), pos.yMin(), uv.xMax(), uv.yMin(), "bottom-right");
  expectVert(m.vertex(4 * q + 3), pos.xMin(), pos.yMin(), uv.xMin(), uv.yMin(), "bottom-left");
}

// Takes two corners, while Rect's own braces take position and size: mm(-50, 0, 50, 50) is the
// same rect as Rect{-50, 0, 100, 50}.
Rect mm(float x0, float y0, float x1, float y1) { return Rect::minMaxRect(x0, y0, x1, y1); }

// Area of the mesh's triangles (positions), to check what a fill covers.
float meshArea(const VertexHelper& m) {
  // Sums half the absolute cross product of two edges per triangle, so winding does not matter and
  // z is ignored. A 200x100 quad gives 10000 + 10000. Overlapping triangles count twice, so the
  // sum equals the covered area only when the pieces do not overlap.
  float area = 0;
  auto& idx = m.indices();
  // Written as i + 2 < size rather than i < size - 2, because the size is unsigned and an empty
  // index list would wrap around.
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    Vector3 a = m.vertex(int(idx[i])).position, b = m.vertex(int(idx[i + 1])).position,
            c = m.vertex(int(idx[i + 2])).position;
    area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
  }
  return area;
}

}  // namespace

// ---- Canvas scaler ---------------------------------------------------------------------------

TEST_F(GraphicsFixture, ScalerWorkedExamples) {
  // Each row is a screen, the scaler settings and the factor they must give. With ratios 1.6 and
  // 1.2, Expand takes the smaller and Shrink the larger, and a match value of 7 behaves like 1.
  struct Case {
    const char* name;
    int sw, sh;
    CanvasScaler::ScaleMode mode;
    Vector2 reference;
    CanvasScaler::ScreenMatchMode match;
    float matchValue;
    float expected;
  } cases[] = {
      // 1080 / 720 = 1920 / 1280 = 1.5 whatever the match.
      {"portrait 1.5",
       1080,
       1920,
       CanvasScaler::ScaleMode::ScaleWithScreenSize,
       {720, 1280},
       CanvasScaler::ScreenMatchMode::MatchWidthOrHeight,
       0.3f,
       1.5f},
      // 1280x720 against 800x600: width ratio 1.6, height ratio 1.2.
      {"match width",
       1280,
       720,
       CanvasScaler::ScaleMode::ScaleWithScreenSize,
       {800, 600},
       CanvasScaler::ScreenMatchMode::MatchWidthOrHeight,
       0.f,
       1.6f},
      {"match height",
       1280,
       720,
       CanvasScaler::ScaleMode::ScaleWithScreenSize,
       {800, 600},
       CanvasScaler::ScreenMatchMode::MatchWidthOrHeight,
       1.f,
       1.2f},
      // 2^((log2 1.6 + log2 1.2) / 2) = sqrt(1.92)
      {"match half",
       1280,
       720,
       CanvasScaler::ScaleMode::ScaleWithScreenSize,
       {800, 600},
       CanvasScaler::ScreenMatchMode::MatchWidthOrHeight,
       0.5f,
       1.3856406f},
      // 2^(0.75 log2 1.6 + 0.25 log2 1.2) = 1.6^0.75 * 1.2^0.25 = 1.42262 * 1.04664
      {"match quarter",
       1280,
       720,
       CanvasScaler::ScaleMode::ScaleWithScreenSize,
       {800, 600},
       CanvasScaler::ScreenMatchMode::MatchWidthOrHeight,
       0.25f,
       1.4889678f},
      {"match clamped",
       1280,
       720,
       CanvasScaler::ScaleMode::ScaleWithScreenSize,
       {800, 600},
       CanvasScaler::ScreenMatchMode::MatchWidthOrHeight,
       7.f,
       1.2f},
      {"expand",
       1280,
       720,
       CanvasScaler::ScaleMode::ScaleWithScreenSize,
       {800, 600},
       CanvasScaler::ScreenMatchMode::Expand,
       0.f,
       1.2f},
      {"shrink",
       1280,
       720,
       CanvasScaler::ScaleMode::ScaleWithScreenSize,
       {800, 600},
       CanvasScaler::ScreenMatchMode::Shrink,
       0.f,
       1.6f},
      {"constant pixel size",
       1280,
       720,
       CanvasScaler::ScaleMode::ConstantPixelSize,
       {800, 600},
       CanvasScaler::ScreenMatchMode::MatchWidthOrHeight,
       0.f,
       2.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App::setScreenSize(c.sw, c.sh);
    auto* scaler = root->addComponent<CanvasScaler>();
    scaler->setUiScaleMode(c.mode);
    scaler->setReferenceResolution(c.reference);
    scaler->setScreenMatchMode(c.match);
    scaler->setMatchWidthOrHeight(c.matchValue);
    // Set for every row, although only the constant pixel size row expects 2. The other rows
    // thereby show that the screen-size mode ignores this value.
    scaler->setScaleFactor(2.f);
    frame();
    EXPECT_NEAR(canvas->scaleFactor(), c.expected, 1e-5);
    auto* rect = static_cast<RectTransform*>(root->transform());
    // The canvas rect is measured in canvas units, so it shrinks as the factor grows: 1280x720 at
    // 1.6 gives 800x450. The tolerance is wider because the quotient is in the hundreds.
    EXPECT_NEAR(rect->rect().width, float(c.sw) / c.expected, 1e-2);
    EXPECT_NEAR(rect->rect().height, float(c.sh) / c.expected, 1e-2);
    // Removing the scaler must bring the canvas back to factor 1. This also separates the rows:
    // "match clamped" and "expand" both expect 1.2, so a factor left over from one would hide a
    // failure in the next.
    destroyImmediate(scaler);
    frame();
    EXPECT_EQ(canvas->scaleFactor(), 1.f);
  }
}

TEST_F(GraphicsFixture, ScalerPhysicalSizeUsesTheScreenDpi) {
  // The configuration is shared by the whole process, so it is copied here and put back at the
  // end. The checks between are EXPECTs, which do not leave the test on failure, so the restoring
  // call is still reached.
  AppConfig saved = App::config();
  AppConfig cfg = saved;
  cfg.screenDpi = 144;
  App::configure(cfg);
  App::setScreenSize(800, 600);
  auto* scaler = root->addComponent<CanvasScaler>();
  scaler->setUiScaleMode(CanvasScaler::ScaleMode::ConstantPhysicalSize);
  struct Case {
    CanvasScaler::Unit unit;
    float factor;  // 144 dpi / units per inch
    float ppu;     // 100 * units per inch / 96
  } cases[] = {{CanvasScaler::Unit::Points, 2.f, 75.f},
               {CanvasScaler::Unit::Inches, 144.f, 100.f / 96.f},
               {CanvasScaler::Unit::Picas, 24.f, 6.25f},
               {CanvasScaler::Unit::Millimeters, 144.f / 25.4f, 2540.f / 96.f}};
  // One scaler goes through all the units, so each change must take effect on the next frame.
  // Points: 144 / 72 = 2 and 100 * 72 / 96 = 75. Picas: 144 / 6 = 24 and 100 * 6 / 96 = 6.25.
  // Factor times pixels per unit is 150 in every row.
  for (auto& c : cases) {
    scaler->setPhysicalUnit(c.unit);
    frame();
    EXPECT_NEAR(canvas->scaleFactor(), c.factor, 1e-4);
    EXPECT_NEAR(canvas->referencePixelsPerUnit(), c.ppu, 1e-3);
  }
  // Without a usable dpi the fallback stands in: 96 / 72.
  EXPECT_NEAR(scaler->computeScaleFactor({800, 600}, 0.f), 96.f / 25.4f, 1e-4);
  App::configure(saved);
}

TEST_F(GraphicsFixture, ScalerReadsTheCameraTargetAndIgnoresBadSettings) {
  GameObject* camObj = GameObject::create("Cam");
  Camera* cam = camObj->addComponent<Camera>();
  // The target gives 640 / 320 = 360 / 180 = 2 on both axes, so the match setting cannot affect
  // the result. The 800x600 screen would give 2.5 and 3.33, so a factor of 2 proves that the
  // camera's size was used.
  cam->setTargetSize(640, 360);
  canvas->setRenderMode(RenderMode::ScreenSpaceCamera);
  canvas->setWorldCamera(cam);
  auto* scaler = root->addComponent<CanvasScaler>();
  scaler->setUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
  scaler->setReferenceResolution({320, 180});
  frame();
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2.f);
  // A broken reference keeps the last good factor.
  scaler->setReferenceResolution({NAN, 0});
  frame();
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2.f);
  scaler->setUiScaleMode(CanvasScaler::ScaleMode::ConstantPixelSize);
  // A negative factor is as unusable as a NaN reference: the mode has changed, yet the canvas
  // stays at the 2 it got from the camera target.
  scaler->setScaleFactor(-1);
  frame();
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2.f);
}

// ---- Image -----------------------------------------------------------------------------------

TEST_F(GraphicsFixture, SimpleImageCoversItsRectWithTheSpritesUVs) {
  // A 100x50 sprite at (50, 25) in a 200x100 sheet: u 0.25..0.75, v 0.25..0.75.
  Sprite sprite("s", 200, 100, Rect{50, 25, 100, 50});
  Image* img = image({200, 100}, &sprite);
  const VertexHelper& m = built(img);
  ASSERT_EQ(m.currentVertCount(), 4);
  // Mesh positions are relative to the pivot, so a 200x100 rect with a centred pivot runs from
  // -100 to 100 and from -50 to 50.
  expectQuad(m, 0, mm(-100, -50, 100, 50), mm(0.25f, 0.25f, 0.75f, 0.75f));
  EXPECT_EQ(m.currentIndexCount(), 6);

  // Preserve aspect: a 2:1 sprite in a 100x100 rect is 100x50, centred by the pivot.
  static_cast<RectTransform*>(img->transform())->setSizeDelta({100, 100});
  img->setPreserveAspect(true);
  expectQuad(built(img), 0, mm(-50, -25, 50, 25), mm(0.25f, 0.25f, 0.75f, 0.75f));
  // With the pivot at the bottom the spare height goes above.
  static_cast<RectTransform*>(img->transform())->setPivot({0.5f, 0});
  expectQuad(built(img), 0, mm(-50, 0, 50, 50), mm(0.25f, 0.25f, 0.75f, 0.75f));
}

TEST_F(GraphicsFixture, SlicedImageKeepsItsBorders) {
  // 60x60 sprite, borders left 10, bottom 20, right 30, top 10.
  Sprite sprite("s", 60, 60);
  sprite.setBorder({10, 20, 30, 10});
  Image* img = image({200, 100}, &sprite);
  img->setImageType(Image::Type::Sliced);
  const VertexHelper& m = built(img);
  ASSERT_EQ(m.currentVertCount(), 36);
  // The cuts are measured from the left and bottom edges, so right and top borders are subtracted:
  // u is 10/60 and (60 - 30)/60, v is 20/60 and (60 - 10)/60. The positions follow the same way:
  // -100 + 10 = -90, 100 - 30 = 70, -50 + 20 = -30 and 50 - 10 = 40.
  float u[4] = {0, 10.f / 60, 30.f / 60, 1}, v[4] = {0, 20.f / 60, 50.f / 60, 1};
  float x[4] = {-100, -90, 70, 100}, y[4] = {-50, -30, 40, 50};
  // Quads are emitted column by column, bottom to top within a column, so cell (i, j) is quad i *
  // 3 + j and the centre is quad 4. Neighbouring cells share no vertices, hence 9 * 4 = 36.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      expectQuad(m, i * 3 + j, mm(x[i], y[j], x[i + 1], y[j + 1]), mm(u[i], v[j], u[i + 1], v[j + 1]));

  // Without the centre: eight quads, the centre one missing.
  img->setFillCenter(false);
  EXPECT_EQ(built(img).currentVertCount(), 32);
  // Needed before the next check, because without the centre the later quads move down by one and
  // index 4 would be another cell.
  img->setFillCenter(true);

  // A sprite of 200 pixels per unit on a 100-unit canvas: borders count half.
  sprite.setPixelsPerUnit(200);
  // The change was made on the sprite, not through the image, so the mesh is marked for rebuilding
  // by hand. Borders become 5, 10, 15 and 5 units, while the uv cuts stay the same, being
  // fractions of the sprite.
  img->setVerticesDirty();
  expectQuad(built(img), 4, mm(-95, -40, 85, 45), mm(u[1], v[1], u[2], v[2]));
  sprite.setPixelsPerUnit(100);
}

TEST_F(GraphicsFixture, SlicedBordersShrinkWhenTheRectIsSmaller) {
  Sprite sprite("s", 60, 60);
  sprite.setBorder({10, 20, 30, 10});
  // 20x15: left+right = 40 > 20 -> 5 and 15; bottom+top = 30 > 15 -> 10 and 5. No middle left.
  Image* img = image({20, 15}, &sprite);
  img->setImageType(Image::Type::Sliced);
  const VertexHelper& m = built(img);
  // Each axis scales its two borders by the same ratio, 20/40 horizontally and 15/30 vertically,
  // so they just meet. The middle column and row have no extent and emit no quads, which leaves
  // four corners. Their uvs still span the full borders, so the corners are drawn squeezed, not
  // cropped.
  ASSERT_EQ(m.currentVertCount(), 16);
  expectQuad(m, 0, mm(-10, -7.5f, -5, 2.5f), mm(0, 0, 10.f / 60, 20.f / 60));
  expectQuad(m, 1, mm(-10, 2.5f, -5, 7.5f), mm(0, 50.f / 60, 10.f / 60, 1));
  expectQuad(m, 2, mm(-5, -7.5f, 10, 2.5f), mm(0.5f, 0, 1, 20.f / 60));
  expectQuad(m, 3, mm(-5, 2.5f, 10, 7.5f), mm(0.5f, 50.f / 60, 1, 1));
}

TEST_F(GraphicsFixture, TiledImageRepeatsAndCutsTheLastTile) {
  Sprite sprite("s", 40, 40);
  Image* img = image({100, 40}, &sprite);
  img->setImageType(Image::Type::Tiled);
  const VertexHelper& m = built(img);
  ASSERT_EQ(m.currentVertCount(), 12);
  expectQuad(m, 0, mm(-50, -20, -10, 20), mm(0, 0, 1, 1));
  expectQuad(m, 1, mm(-10, -20, 30, 20), mm(0, 0, 1, 1));
  // Tiling starts at the left edge: 100 / 40 leaves half a tile, so the last quad is 20 wide and
  // its u stops at 0.5 instead of squeezing the whole sprite in.
  expectQuad(m, 2, mm(30, -20, 50, 20), mm(0, 0, 0.5f, 1));

  // With a border: 40x40 sprite, 10 on every side -> 20x20 tiles between 10-unit borders.
  sprite.setBorder({10, 10, 10, 10});
  static_cast<RectTransform*>(img->transform())->setSizeDelta({70, 40});
  const VertexHelper& b = built(img);
  // Columns: border [-35,-25], tiles [-25,-5], [-5,15], cut [15,25], border [25,35]; rows: border,
  // one tile [-10,10], border.
  ASSERT_EQ(b.currentVertCount(), 5 * 3 * 4);
  // With three rows per column, column 3 and row 1 is quad 10. The sprite's middle spans uv
  // 0.25..0.75, and a tile cut to half its width ends at u 0.5, while v keeps the full span.
  expectQuad(b, 3 * 3 + 1, mm(15, -10, 25, 10), mm(0.25f, 0.25f, 0.5f, 0.75f));
  expectQuad(b, 4 * 3 + 2, mm(25, 10, 35, 20), mm(0.75f, 0.75f, 1, 1));

  // A tiny tile on a huge rect stays bounded.
  sprite.setBorder({});
  // At this density a tile is 40 * 100 / 1e6 = 0.004 units wide, which would mean 2.5 million
  // tiles along each axis of the rect set below.
  sprite.setPixelsPerUnit(1e6f);
  static_cast<RectTransform*>(img->transform())->setSizeDelta({1e4f, 1e4f});
  img->setVerticesDirty();
  // The bound is 17000 quads of four vertices. The area check after it shows that limiting the
  // count still leaves the whole 1e4 x 1e4 rect covered, to within a tenth of a percent.
  EXPECT_LE(built(img).currentVertCount(), 4 * 17000);
  EXPECT_NEAR(meshArea(img->mesh()), 1e8f, 1e8f * 1e-3f);
}

TEST_F(GraphicsFixture, FilledLinearCutsTheQuadAndItsUVs) {
  Image* img = image({200, 100});
  img->setImageType(Image::Type::Filled);
  // Origin 0 fills from the left or bottom, 1 from the right or top. A quarter of the 200 width is
  // 50 units, and the uv is cut by the same fraction, so the picture is revealed rather than
  // squeezed.
  struct Case {
    Image::FillMethod method;
    int origin;
    float amount;
    Rect pos, uv;
  } cases[] = {
      {Image::FillMethod::Horizontal, 0, 0.25f, mm(-100, -50, -50, 50), mm(0, 0, 0.25f, 1)},
      {Image::FillMethod::Horizontal, 1, 0.25f, mm(50, -50, 100, 50), mm(0.75f, 0, 1, 1)},
      {Image::FillMethod::Vertical, 0, 0.5f, mm(-100, -50, 100, 0), mm(0, 0, 1, 0.5f)},
      {Image::FillMethod::Vertical, 1, 0.5f, mm(-100, 0, 100, 50), mm(0, 0.5f, 1, 1)},
  };
  for (auto& c : cases) {
    img->setFillMethod(c.method);
    img->setFillOrigin(c.origin);
    img->setFillAmount(c.amount);
    const VertexHelper& m = built(img);
    ASSERT_EQ(m.currentVertCount(), 4);
    expectQuad(m, 0, c.pos, c.uv);
  }
  // An empty fill leaves no vertices at all instead of a quad without width. Above the range the
  // amount is clamped to 1, and NaN then leaves it at 1.
  img->setFillAmount(0);
  EXPECT_EQ(built(img).currentVertCount(), 0);
  img->setFillAmount(1.5f);
  EXPECT_EQ(img->fillAmount(), 1.f);
  img->setFillAmount(NAN);
  EXPECT_EQ(img->fillAmount(), 1.f);
}

TEST_F(GraphicsFixture, FilledRadialWedges) {
  Image* img = image({200, 100});
  img->setImageType(Image::Type::Filled);
  img->setFillMethod(Image::FillMethod::Radial360);
  // A quarter clockwise from the bottom: from 6 o'clock to 9 o'clock, the lower-left quarter.
  img->setFillOrigin(int(Image::Origin360::Bottom));
  img->setFillClockwise(true);
  img->setFillAmount(0.25f);
  {
    const VertexHelper& m = built(img);
    ASSERT_EQ(m.currentVertCount(), 4);
    // The centre comes first and the outline follows counter-clockwise. The clockwise fill
    // therefore lists its end ray, 9 o'clock, before the 6 o'clock ray it starts from.
    expectVert(m.vertex(0), 0, 0, 0.5f, 0.5f, "centre");
    expectVert(m.vertex(1), -100, 0, 0, 0.5f, "9 o'clock");
    expectVert(m.vertex(2), -100, -50, 0, 0, "lower-left corner");
    expectVert(m.vertex(3), 0, -50, 0.5f, 0, "6 o'clock");
    EXPECT_NEAR(meshArea(m), 5000, 1e-2);
  }
  // Counter-clockwise the lower-right quarter.
  img->setFillClockwise(false);
  {
    const VertexHelper& m = built(img);
    ASSERT_EQ(m.currentVertCount(), 4);
    // The winding is the same as in the clockwise case, so here the start ray comes first and the
    // end ray last.
    expectVert(m.vertex(1), 0, -50, 0.5f, 0, "6 o'clock");
    expectVert(m.vertex(2), 100, -50, 1, 0, "lower-right corner");
    expectVert(m.vertex(3), 100, 0, 1, 0.5f, "3 o'clock");
  }
  // Whole: four quarters covering the rect.
  img->setFillAmount(1);
  // Each quarter is a separate piece with its own copy of the centre vertex, so a full circle has
  // 4 * 4 vertices and not a shared fan.
  EXPECT_EQ(built(img).currentVertCount(), 16);
  EXPECT_NEAR(meshArea(img->mesh()), 20000, 1e-1);
  // 0.375 clockwise from the bottom: the lower-left quarter and half of the upper-left one
  // (in the normalised square the ray at 135 degrees meets the top-left corner): 5000 + 2500.
  img->setFillClockwise(true);
  img->setFillAmount(0.375f);
  // The half-filled quarter still takes four vertices although its shape is a triangle: (0, 0),
  // (-100, 0), (-100, 50), with area 2500.
  EXPECT_EQ(built(img).currentVertCount(), 8);
  EXPECT_NEAR(meshArea(img->mesh()), 7500, 1e-1);

  // Radial 90 around the lower-left corner, half: the triangle below the diagonal.
  img->setFillMethod(Image::FillMethod::Radial90);
  img->setFillOrigin(int(Image::Origin90::BottomLeft));
  img->setFillClockwise(false);
  img->setFillAmount(0.5f);
  {
    const VertexHelper& m = built(img);
    ASSERT_EQ(m.currentVertCount(), 4);
    expectVert(m.vertex(0), -100, -50, 0, 0, "corner");
    expectVert(m.vertex(1), 100, -50, 1, 0, "along the bottom");
    // The angle is measured in the normalised square, so 45 degrees leads to the rect's own corner
    // (100, 50) even though the rect is twice as wide as high. The filled triangle is half of
    // 20000.
    expectVert(m.vertex(3), 100, 50, 1, 1, "diagonal end");
    EXPECT_NEAR(meshArea(m), 10000, 1e-1);
  }
  // Radial 180 from the bottom's middle, a quarter counter-clockwise: the ray at 45 degrees in the
  // normalised square from (0.5, 0) meets the right edge at height 0.5 -> triangle (0.5 x 0.5)/2
  // of the square = 1/8 of 20000.
  img->setFillMethod(Image::FillMethod::Radial180);
  img->setFillOrigin(int(Image::Origin180::Bottom));
  // The direction is still counter-clockwise from the Radial 90 case. In canvas units the triangle
  // is (0, -50), (100, -50), (100, 0), so 100 * 50 / 2 = 2500.
  img->setFillAmount(0.25f);
  EXPECT_NEAR(meshArea(built(img)), 2500, 1e-1);
}

TEST_F(GraphicsFixture, NativeAndPreferredSizes) {
  // 100x50 sprite of 50 pixels per unit on a canvas of 100: 2 canvas units per pixel.
  Sprite sprite("s", 100, 50);
  sprite.setPixelsPerUnit(50);
  sprite.setBorder({4, 6, 8, 10});
  Image* img = image({10, 10}, &sprite);
  // This local hides the fixture's runtime of the same name inside the test. The fixture's own
  // helpers still use the member.
  auto* rt = static_cast<RectTransform*>(img->transform());
  // Stretched anchors make the size delta an addition to the parent's size. setNativeSize() must
  // bring the anchors together, or 200x100 would not be the final size.
  rt->setAnchorMin({0, 0});
  rt->setAnchorMax({1, 1});
  img->setNativeSize();
  EXPECT_EQ(rt->anchorMax(), rt->anchorMin());
  EXPECT_EQ(rt->sizeDelta(), (Vector2{200, 100}));
  EXPECT_FLOAT_EQ(img->preferredWidth(), 200);
  EXPECT_FLOAT_EQ(img->preferredHeight(), 100);
  img->setImageType(Image::Type::Sliced);
  EXPECT_FLOAT_EQ(img->preferredWidth(), 24);   // (4 + 8) * 2
  EXPECT_FLOAT_EQ(img->preferredHeight(), 32);  // (6 + 10) * 2
  // The override sprite wins.
  Sprite other("o", 30, 30);
  img->setOverrideSprite(&other);
  // Back to Simple, because a sliced image prefers the sum of its borders and the override's own
  // width would not show.
  img->setImageType(Image::Type::Simple);
  EXPECT_FLOAT_EQ(img->preferredWidth(), 30);
}

TEST_F(GraphicsFixture, BadInputDrawsNothingOrThePlainQuad) {
  testsupport::LogCapture log;
  // No sprite: every type draws the plain quad over 0..1.
  Image* img = image({20, 10});
  // One image is switched through the types, so each pass also checks that nothing of the previous
  // type's mesh remains.
  for (auto t : {Image::Type::Simple, Image::Type::Sliced, Image::Type::Tiled}) {
    img->setImageType(t);
    const VertexHelper& m = built(img);
    ASSERT_EQ(m.currentVertCount(), 4);
    expectQuad(m, 0, mm(-10, -5, 10, 5), mm(0, 0, 1, 1));
  }
  img->setNativeSize();  // nothing to size to
  // Without a sprite there is no native size, and the size delta must stay as it was instead of
  // dropping to zero.
  EXPECT_EQ(static_cast<RectTransform*>(img->transform())->sizeDelta(), (Vector2{20, 10}));
  EXPECT_EQ(img->preferredWidth(), 0);
  // A non-finite size: no vertices and a warning.
  static_cast<RectTransform*>(img->transform())->setSizeDelta({NAN, 10});
  EXPECT_EQ(built(img).currentVertCount(), 0);
  EXPECT_GE(log.count("non-finite size"), 1);
  // A negative size: nothing.
  static_cast<RectTransform*>(img->transform())->setSizeDelta({-5, 10});
  EXPECT_EQ(built(img).currentVertCount(), 0);
  // A destroyed sprite reads as none.
  {
    // The inner scope frees the sprite while the image still refers to it. The getter must then
    // return null rather than the old address.
    auto sprite = std::make_unique<Sprite>("gone", 8, 8);
    img->setSprite(sprite.get());
  }
  EXPECT_EQ(img->sprite(), nullptr);
  // Sprite borders are cleaned.
  Sprite s("s", 10, 10);
  s.setBorder({-1, NAN, INFINITY, 3});
  // Each component is cleaned separately: the negative, NaN and infinite ones become 0 and the
  // valid 3 survives.
  EXPECT_EQ(s.border(), (Vector4{0, 0, 0, 3}));
}

TEST_F(GraphicsFixture, RawImageUsesItsUvRect) {
  Texture2D tex("t", 256, 128);
  RawImage* raw = child(root, "Raw", {100, 40})->addComponent<RawImage>();
  raw->setTexture(&tex);
  raw->setUvRect({0.5f, 0, 0.5f, 1});
  expectQuad(built(raw), 0, mm(-50, -20, 50, 20), mm(0.5f, 0, 1, 1));
  raw->setNativeSize();
  // The native size counts only the part of the texture shown: 256 * 0.5 = 128 wide and 128 * 1 =
  // 128 high.
  EXPECT_EQ(raw->rectTransform()->sizeDelta(), (Vector2{128, 128}));
  raw->setUvRect({NAN, 0, 1, 1});
  // One bad component rejects the whole uv rect and the previous one stays, unlike sprite borders,
  // which are cleaned one by one.
  EXPECT_EQ(raw->uvRect(), (Rect{0.5f, 0, 0.5f, 1}));
}

// ---- Masks -----------------------------------------------------------------------------------

TEST_F(GraphicsFixture, StencilDepthCountsEnabledMasksAbove) {
  GameObject* outer = child(root, "Outer", {200, 200});
  outer->addComponent<Image>();
  Mask* outerMask = outer->addComponent<Mask>();
  GameObject* inner = child(outer, "Inner", {100, 100});
  inner->addComponent<Image>();
  inner->addComponent<Mask>();
  Image* leaf = child(inner, "Leaf", {10, 10})->addComponent<Image>();
  Image* unmasked = child(root, "Free", {10, 10})->addComponent<Image>();
  EXPECT_EQ(leaf->stencilDepth(), 2);
  EXPECT_EQ(unmasked->stencilDepth(), 0);
  // This frame lets pending work finish, so the dirty material seen after the mask is disabled
  // comes from that change and not from the setup.
  frame();
  outerMask->setEnabled(false);
  EXPECT_TRUE(leaf->materialDirty());
  EXPECT_EQ(leaf->stencilDepth(), 1);
  // A graphic that is not maskable reports depth 0 even though the inner mask above it is still
  // enabled.
  leaf->setMaskable(false);
  EXPECT_EQ(leaf->stencilDepth(), 0);
}

TEST_F(GraphicsFixture, MaskRestrictsHitsToItsRect) {
  frame();  // the canvas is centred on the 800x600 screen: canvas (0, 0) is screen (400, 300)
  GameObject* m = child(root, "Mask", {100, 100});
  m->addComponent<Image>();
  Mask* mask = m->addComponent<Mask>();
  Image* big = child(m, "Big", {400, 400})->addComponent<Image>();
  frame();
  EXPECT_TRUE(big->raycast({400, 300}, nullptr));
  // The 100x100 mask covers screen x 350..450, so 449 is just inside. Big itself reaches from 200
  // to 600, which leaves the mask as the only reason for the miss at 500.
  EXPECT_TRUE(big->raycast({449, 300}, nullptr));
  EXPECT_FALSE(big->raycast({500, 300}, nullptr));  // inside Big, outside the mask
  // The next raycast runs without a frame between, so the hit test must look at the mask's current
  // state.
  mask->setEnabled(false);
  EXPECT_TRUE(big->raycast({500, 300}, nullptr));
}

TEST_F(GraphicsFixture, RectMask2DClipsToTheIntersectionAndCulls) {
  frame();
  GameObject* outer = child(root, "Outer", {200, 200});
  outer->addComponent<RectMask2D>();
  // Positions add up through the parents: Inner is centred at 75 and so covers x 25..125, and a
  // child at -20 is centred at 55.
  GameObject* inner = child(outer, "Inner", {100, 100}, {75, 0});
  RectMask2D* innerMask = inner->addComponent<RectMask2D>();
  Image* inside = child(inner, "In", {10, 10}, {-20, 0})->addComponent<Image>();     // canvas x 50..60
  Image* outside = child(inner, "Edge", {10, 10}, {-40, 0})->addComponent<Image>();  // canvas x 30..40
  Image* far = child(inner, "Far", {10, 10}, {-100, 0})->addComponent<Image>();      // canvas x -30..-20
  Image* direct = child(outer, "Direct", {10, 10}, {-90, 0})->addComponent<Image>();
  frame();
  // Outer [-100, 100]^2, inner [25, 125] x [-50, 50] -> [25, 100] x [-50, 50].
  Rect expected = mm(25, -50, 100, 50);
  for (Image* g : {inside, outside, far}) {
    EXPECT_TRUE(g->clipEnabled());
    EXPECT_EQ(g->clipRect(), expected);
  }
  EXPECT_FALSE(inside->culled());
  EXPECT_FALSE(outside->culled());  // 30..40 overlaps 25..100
  EXPECT_TRUE(far->culled());
  // Direct sits beside the inner mask, not under it, so only the outer rect applies to it.
  EXPECT_EQ(direct->clipRect(), mm(-100, -100, 100, 100));
  EXPECT_FALSE(direct->culled());

  // Padding shrinks the mask's own rect.
  innerMask->setPadding({10, 0, 0, 20});
  frame();
  // Padding is ordered left, bottom, right, top: the left edge moves from 25 to 35 and the top
  // from 50 to 30. The right edge stays at 100, because the outer mask still cuts the inner one
  // there.
  EXPECT_EQ(inside->clipRect(), mm(35, -50, 100, 30));

  // Without the inner mask its graphics take the outer one's rect next pass.
  innerMask->setEnabled(false);
  frame();
  EXPECT_EQ(far->clipRect(), mm(-100, -100, 100, 100));
  EXPECT_FALSE(far->culled());
  // Moving a graphic out is seen in the next frame.
  static_cast<RectTransform*>(far->transform())->setAnchoredPosition({-500, 0});
  frame();
  // 75 - 500 puts Far at canvas x -430..-420, well past the outer mask's left edge at -100.
  EXPECT_TRUE(far->culled());
  // Raycasts end at the mask's rect too.
  EXPECT_FALSE(far->raycast({400 - 425, 300}, nullptr));
}

// ---- Effects ---------------------------------------------------------------------------------

TEST_F(GraphicsFixture, ShadowAddsAnOffsetCopyBehind) {
  Image* img = image({100, 50});
  img->setColor({1, 1, 1, 0.5f});  // alpha 128
  Shadow* shadow = img->gameObject()->addComponent<Shadow>();
  const VertexHelper& m = built(img);
  ASSERT_EQ(m.currentVertCount(), 8);
  ASSERT_EQ(m.currentIndexCount(), 12);
  // Default: black at half alpha, (1, -1); alpha 128 * 128 / 255 = 64.
  expectVert(m.vertex(0), -49, 24, 0, 1, "shadow top-left");
  EXPECT_EQ(m.vertex(0).color.r, 0);
  EXPECT_EQ(m.vertex(0).color.a, 64);
  expectVert(m.vertex(4), -50, 25, 0, 1, "graphic top-left");
  EXPECT_EQ(m.vertex(4).color.a, 128);
  EXPECT_EQ(m.indices()[6], 4u);  // the graphic's triangles come after the shadow's

  shadow->setUseGraphicAlpha(false);
  shadow->setEffectColor({1, 0, 0, 1});
  shadow->setEffectDistance({3, 4});
  const VertexHelper& m2 = built(img);
  // The offset is added to the corner: 50 + 3 = 53 and -25 + 4 = -21. With the graphic's alpha
  // ignored, the copy is fully opaque although the image is at half alpha.
  expectVert(m2.vertex(2), 53, -21, 1, 0, "moved bottom-right");
  EXPECT_EQ(m2.vertex(2).color.r, 255);
  EXPECT_EQ(m2.vertex(2).color.a, 255);

  // Unchanged frames do not rebuild; disabling rebuilds without the copy.
  uint64_t builds = img->meshBuilds();
  // Nothing has changed since the last build, so the build counter must stand still over this
  // frame.
  frame();
  EXPECT_EQ(img->meshBuilds(), builds);
  shadow->setEnabled(false);
  EXPECT_EQ(built(img).currentVertCount(), 4);
  shadow->setEffectDistance({NAN, 1});
  // A NaN in one component rejects the whole vector, so the earlier distance stays.
  EXPECT_EQ(shadow->effectDistance(), (Vector2{3, 4}));
}

TEST_F(GraphicsFixture, OutlineAddsFourCopies) {
  Image* img = image({100, 50});
  Outline* outline = img->gameObject()->addComponent<Outline>();
  outline->setEffectDistance({2, 3});
  const VertexHelper& m = built(img);
  // Four copies and the graphic itself: 5 * 4 vertices and 5 * 6 indices. The copies come first,
  // so the graphic is drawn over them.
  ASSERT_EQ(m.currentVertCount(), 20);
  ASSERT_EQ(m.currentIndexCount(), 30);
  float offsets[4][2] = {{2, 3}, {2, -3}, {-2, 3}, {-2, -3}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(m.vertex(4 * i).position.x, -50 + offsets[i][0]);
    EXPECT_FLOAT_EQ(m.vertex(4 * i).position.y, 25 + offsets[i][1]);
    EXPECT_EQ(m.vertex(4 * i).color.a, 128);  // 0.5 alpha times an opaque graphic
  }
  expectVert(m.vertex(16), -50, 25, 0, 1, "graphic last");
  // Shadow then outline on one graphic: 4 -> 8 -> 40.
  img->gameObject()->addComponent<Shadow>();
  // The shadow doubles the vertices and the outline multiplies them by five, so 4 becomes 40 in
  // whichever order the two run.
  EXPECT_EQ(built(img).currentVertCount(), 40);
  img->gameObject()->addComponent<PositionAsUV1>();
  // The last vertex is the graphic's own bottom-left corner, unshifted by the other effects, and
  // its second uv set holds that position.
  EXPECT_EQ(built(img).vertex(39).uv1, (Vector2{-50, -25}));
}

// ---- Templates -------------------------------------------------------------------------------

TEST_F(GraphicsFixture, TemplatesHoldTheCanvasComponents) {
  // Enum fields are stored as plain numbers: uiScaleMode 1 reads back as ScaleWithScreenSize, type
  // 3 as Filled and fillMethod 0 as Horizontal. Reordering those enums would change what existing
  // templates mean.
  const char* text = R"({ "name": "Window", "rect": true,
    "components": [
      { "type": "Canvas", "fields": { "sortingOrder": 7, "overrideSorting": true, "referencePixelsPerUnit": 30 } },
      { "type": "CanvasScaler", "fields": { "uiScaleMode": 1, "referenceResolution": [720, 1280],
                                            "matchWidthOrHeight": 0.5, "referencePixelsPerUnit": 50 } },
      { "type": "CanvasGroup", "fields": { "alpha": 0.25, "blocksRaycasts": false } } ],
    "children": [
      { "name": "Bg", "rect": true, "components": [
        { "type": "Image", "fields": { "color": [1, 0, 0, 1], "type": 3, "fillMethod": 0, "fillOrigin": 1,
                                       "fillAmount": 0.5, "raycastTarget": false } },
        { "type": "Outline", "fields": { "effectDistance": [2, 2], "effectColor": [0, 1, 0, 1] } },
        { "type": "RectMask2D", "fields": { "padding": [1, 2, 3, 4] } },
        { "type": "Mask", "fields": { "showMaskGraphic": false } } ] },
      { "name": "Raw", "rect": true, "components": [
        { "type": "RawImage", "fields": { "uvRect": [0.5, 0.5, 0.25, 0.25] } },
        { "type": "Shadow", "fields": { "useGraphicAlpha": false } } ] } ] })";
  auto parsed = parseTemplate("Window", text);
  // Must stop the test on failure, because the next line dereferences the parse result twice to
  // reach the template.
  ASSERT_TRUE(parsed.ok());
  GameObject* w = instantiate(**parsed);
  ASSERT_NE(w, nullptr);
  auto* c = w->getComponent<Canvas>();
  EXPECT_EQ(c->sortingOrder(), 7);
  EXPECT_TRUE(c->overrideSorting());
  // The canvas fields say 30 and the scaler's say 50. The scaler's value is already in place after
  // instantiation, without a frame.
  EXPECT_EQ(c->referencePixelsPerUnit(), 50);  // the scaler's
  auto* scaler = w->getComponent<CanvasScaler>();
  EXPECT_EQ(scaler->uiScaleMode(), CanvasScaler::ScaleMode::ScaleWithScreenSize);
  EXPECT_EQ(scaler->referenceResolution(), (Vector2{720, 1280}));
  EXPECT_EQ(scaler->matchWidthOrHeight(), 0.5f);
  EXPECT_EQ(w->getComponent<CanvasGroup>()->alpha(), 0.25f);
  EXPECT_FALSE(w->getComponent<CanvasGroup>()->blocksRaycasts());
  GameObject* bg = w->transform()->getChild(0)->gameObject();
  auto* img = bg->getComponent<Image>();
  EXPECT_EQ(img->color(), (Color{1, 0, 0, 1}));
  EXPECT_EQ(img->imageType(), Image::Type::Filled);
  EXPECT_EQ(img->fillMethod(), Image::FillMethod::Horizontal);
  EXPECT_EQ(img->fillOrigin(), 1);
  EXPECT_EQ(img->fillAmount(), 0.5f);
  EXPECT_FALSE(img->raycastTarget());
  EXPECT_EQ(bg->getComponent<Outline>()->effectDistance(), (Vector2{2, 2}));
  EXPECT_EQ(bg->getComponent<Outline>()->effectColor(), (Color{0, 1, 0, 1}));
  EXPECT_EQ(bg->getComponent<RectMask2D>()->padding(), (Vector4{1, 2, 3, 4}));
  EXPECT_FALSE(bg->getComponent<Mask>()->showMaskGraphic());
  GameObject* raw = w->transform()->getChild(1)->gameObject();
  EXPECT_EQ(raw->getComponent<RawImage>()->uvRect(), (Rect{0.5f, 0.5f, 0.25f, 0.25f}));
  EXPECT_FALSE(raw->getComponent<Shadow>()->useGraphicAlpha());
  // And back: the written fields read the same values.
  auto json = serialize(*w);
  // Components are written in their template order, so index 0 is the canvas.
  EXPECT_EQ(json["components"][0]["fields"]["sortingOrder"], 7);
}

// ---- The pass ----------------------------------------------------------------------------------

TEST_F(GraphicsFixture, HooksMayAddAndRemoveHooksWhileThePassRuns) {
  int selfRuns = 0, addedRuns = 0, otherRuns = 0;
  // Declared before the hook is added because the callback captures it by reference and needs its
  // own id, which addHook() returns only afterwards.
  int self = 0;
  self = CanvasUpdate::addHook(CanvasUpdateStage::PreLayout, [&] {
    ++selfRuns;
    // The callback goes on using its captures after removing itself, so the pass has to keep a
    // running hook alive until it returns.
    CanvasUpdate::removeHook(self);
    CanvasUpdate::addHook(CanvasUpdateStage::PreLayout, [&] { ++addedRuns; });
  });
  // Registered right behind the hook that removes itself. Its two runs in two frames show that the
  // removal does not make the pass skip the next entry.
  CanvasUpdate::addHook(CanvasUpdateStage::PreLayout, [&] { ++otherRuns; });
  frame();
  frame();
  EXPECT_EQ(selfRuns, 1);
  EXPECT_EQ(otherRuns, 2);
  EXPECT_EQ(addedRuns, 2);  // added during the first pass, it ran in it and in the next
}

TEST_F(GraphicsFixture, APlacedCanvasIsPlacedAgainWhenMovedOrTheScreenChanges) {
  frame();
  auto* rt = static_cast<RectTransform*>(root->transform());
  EXPECT_EQ(rt->position(), (Vector3{400, 300, 0}));
  // A screen canvas owns its placement: the position and size written here must be overwritten by
  // the next frame, even though the screen has not changed.
  rt->setPosition({10, 10, 0});
  rt->setSizeDelta({5, 5});
  frame();
  EXPECT_EQ(rt->position(), (Vector3{400, 300, 0}));
  EXPECT_EQ(rt->sizeDelta(), (Vector2{800, 600}));
  App::setScreenSize(1000, 500);
  frame();
  EXPECT_EQ(rt->position(), (Vector3{500, 250, 0}));
  EXPECT_EQ(rt->sizeDelta(), (Vector2{1000, 500}));
  // Set directly on the canvas, with no scaler present. The size is the screen divided by the
  // factor, 1000 / 2 by 500 / 2, and the local scale of 2 stretches it back over the full screen.
  canvas->setScaleFactor(2);
  frame();
  EXPECT_EQ(rt->sizeDelta(), (Vector2{500, 250}));
  EXPECT_EQ(rt->localScale(), (Vector3{2, 2, 2}));
}
