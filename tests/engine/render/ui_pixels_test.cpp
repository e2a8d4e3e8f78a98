// The interface on a headless screen: known scenes drawn, chosen pixels checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/render/Bitmap.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Text.h"
#include "render_support.h"

namespace engine::render {
namespace {

using namespace engine::ui;
using testing::RenderTest;

// Builds small interface scenes from game objects, draws them to a 200 by 100 screen and compares
// chosen pixels with the colours below. The scene helpers put each graphic at a given rectangle,
// frame() returns a bitmap of the screen as it was drawn, and keep() can save that bitmap before
// the checks. Probe coordinates count from the lower-left corner with y going up, and many sit one
// pixel either side of an edge. A test that changes its scene has to call frame() again, because a
// bitmap already taken does not follow the change.
constexpr Color32 kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kYellow{255, 255, 0, 255}, kGrey{128, 128, 128, 255};

// Writes the screen for a look by eye when HALVORN_UI_SNAPSHOTS names a folder.
void keep(const Bitmap& b, const std::string& name) {
  // The write result is dropped on purpose: a snapshot that cannot be saved must not fail a test
  // about pixels.
  if (const char* dir = std::getenv("HALVORN_UI_SNAPSHOTS")) (void)writePng(std::string(dir) + "/" + name + ".png", b);
}

class UiPixelsTest : public RenderTest {
 protected:
  // Several roots can live in one test; the sorting order decides which canvas covers another
  // where they overlap.
  GameObject* canvasRoot(int32_t order = 0) {
    GameObject* g = GameObject::create("Canvas", true);
    g->addComponent<Canvas>()->setSortingOrder(order);
    return g;
  }
  // A child with its lower-left corner at (r.x, r.y) of the parent's lower-left corner.
  static GameObject* child(GameObject* parent, Rect r, const char* name = "Node") {
    GameObject* g = GameObject::create(name, true);
    g->transform()->setParent(parent->transform(), false);
    // The cast is unchecked. It relies on create() being given true above, which must yield a
    // RectTransform.
    auto* rt = static_cast<RectTransform*>(g->transform());
    // With both anchors on the same point, the size delta is the whole size, and with the pivot at
    // the lower-left corner the anchored position is that corner. So {20, 10, 60, 40} covers x 20
    // to 79 and y 10 to 49.
    rt->setAnchorMin({0, 0});
    rt->setAnchorMax({0, 0});
    rt->setPivot({0, 0});
    rt->setSizeDelta({r.width, r.height});
    rt->setAnchoredPosition({r.x, r.y});
    return g;
  }
  // White is the default tint because it leaves a sprite's own colours unchanged, which the sliced
  // test depends on.
  static Image* image(GameObject* parent, Rect r, Color c = Color::white()) {
    Image* img = child(parent, r, "Image")->addComponent<Image>();
    img->setColor(c);
    return img;
  }
};

TEST_F(UiPixelsTest, AnImageCoversItsRectangleOnly) {
  image(canvasRoot(), {20, 10, 60, 40}, Color::red());
  Bitmap b = frame();
  keep(b, "image");
  EXPECT_PIXEL(b, 20, 10, kRed);  // lower-left pixel
  EXPECT_PIXEL(b, 79, 49, kRed);  // upper-right pixel
  EXPECT_PIXEL(b, 50, 30, kRed);
  // The far edges are exclusive: 20 + 60 = 80 is the first column outside and 10 + 40 = 50 the
  // first row above.
  EXPECT_PIXEL(b, 19, 30, kBlack);
  EXPECT_PIXEL(b, 80, 30, kBlack);
  EXPECT_PIXEL(b, 50, 9, kBlack);
  EXPECT_PIXEL(b, 50, 50, kBlack);
}

TEST_F(UiPixelsTest, ASlicedSpriteKeepsItsCornersWhileTheMiddleStretches) {
  // 12 x 12 texels, a border of 4: coloured corners, grey edges, a white middle.
  Texture2D tex("nine", 12, 12);
  // The bitmap starts white and the loop paints only the border, so texels 4 to 7 both ways stay
  // white.
  Bitmap bm(12, 12, kWhite);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      bool left = x < 4, right = x >= 8, top = y < 4, bottom = y >= 8;  // bitmap rows run top down
      if ((left || right) && (top || bottom))
        bm.setPixel(x, y, top ? (left ? kRed : kGreen) : (left ? kBlue : kYellow));
      else if (left || right || top || bottom)
        bm.setPixel(x, y, kGrey);
    }
  setTexturePixels(tex, bm);
  // Point filtering keeps neighbouring texels from blending, so a probe beside a border still
  // reads one pure colour.
  tex.setFilterMode(FilterMode::Point);
  Sprite sprite("nine", 12, 12, Rect{0, 0, 12, 12});
  sprite.setTexture(&tex);
  sprite.setBorder({4, 4, 4, 4});
  sprite.setPixelsPerUnit(100);  // one texel per canvas unit on a canvas of 100 units per world unit
  Image* img = image(canvasRoot(), {10, 10, 180, 80});
  img->setSprite(&sprite);
  // Sliced, the border stays 4 pixels wide, covering x 10 to 13. Stretched as a whole, it would be
  // 4 * 180 / 12 = 60 pixels wide and the probe at x 15 would read grey instead of white.
  img->setImageType(Image::Type::Sliced);

  Bitmap b = frame();
  keep(b, "sliced");
  struct Probe {
    const char* where;
    int x, y;
    Color32 expected;
  };
  for (const Probe& p : std::vector<Probe>{{"upper-left corner", 11, 88, kRed},
                                           {"upper-left corner's inner texel", 13, 86, kRed},
                                           {"upper-right corner", 188, 88, kGreen},
                                           {"lower-left corner", 11, 11, kBlue},
                                           {"lower-right corner", 188, 11, kYellow},
                                           {"left edge", 12, 50, kGrey},
                                           {"top edge", 100, 87, kGrey},
                                           {"middle, stretched", 100, 50, kWhite},
                                           {"just inside the border", 15, 50, kWhite},
                                           {"outside", 9, 50, kBlack}})
    EXPECT_PIXEL(b, p.x, p.y, p.expected) << p.where;
}

TEST_F(UiPixelsTest, AMaskShowsWhatItMasksInsideItsGraphicOnly) {
  GameObject* root = canvasRoot();
  Image* mask = image(root, {50, 20, 60, 50}, Color::blue());
  auto* m = mask->gameObject()->addComponent<Mask>();
  // The offset undoes the mask's own position: 50 - 50 = 0 and 20 - 20 = 0, so without masking red
  // would reach the pixels expected black below.
  image(mask->gameObject(), {-50, -20, 200, 100}, Color::red());  // the whole screen
  image(root, {150, 0, 50, 100}, Color::green());                 // after the mask: not masked

  // The expected pixels are the same both ways. The red child covers the blue graphic when it is
  // shown, and hiding the graphic must not stop it from masking.
  for (bool show : {true, false}) {
    m->setShowMaskGraphic(show);
    Bitmap b = frame();
    keep(b, show ? "mask" : "mask-hidden");
    EXPECT_PIXEL(b, 50, 20, kRed) << "show " << show;
    EXPECT_PIXEL(b, 109, 69, kRed);
    EXPECT_PIXEL(b, 49, 40, kBlack);  // just left of the mask's edge
    EXPECT_PIXEL(b, 110, 40, kBlack);
    EXPECT_PIXEL(b, 80, 19, kBlack);
    EXPECT_PIXEL(b, 80, 70, kBlack);
    // Green lies wholly outside the mask, so it shows only if masking ends with the mask's own
    // children.
    EXPECT_PIXEL(b, 160, 50, kGreen);
  }
}

TEST_F(UiPixelsTest, TextInkLiesInsideItsRectangleInTheGlyphsShape) {
  GameObject* root = canvasRoot();
  Text* t = child(root, {40, 10, 120, 80}, "Text")->addComponent<Text>();
  t->setFont(defaultFont());
  t->setFontSize(64);
  t->setAlignment(TextAnchor::MiddleCenter);
  t->setText("O");
  Bitmap b = frame();
  keep(b, "text");
  // Ink means a red channel above 128, so faint smoothed edges of the glyph do not count.
  auto ink = [&](int x, int y) { return b.screenPixel(x, y).r > 128; };
  int inside = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      bool in = x >= 40 && x < 160 && y >= 10 && y < 90;
      if (!in) {
        EXPECT_FALSE(ink(x, y)) << "ink at " << x << "," << y << " outside the text's rectangle";
      }
      if (in && ink(x, y)) ++inside;
    }
  // Without this a blank screen would pass the whole scan above.
  EXPECT_GT(inside, 100);
  // The ring of the O has ink left and right of the middle, and none in its hole.
  const Rect ext = t->cachedTextGenerator().rectExtents();  // from the pivot, the lower-left corner
  // The extents are relative to the text's corner, so adding 40 and 10 turns their centre into a
  // screen pixel.
  const int cx = 40 + int(ext.center().x), cy = 10 + int(ext.center().y);
  EXPECT_FALSE(ink(cx, cy));
  bool left = false, right = false;
  // Scanning the centre row on both sides tells a ring from a filled disc or a single stroke.
  for (int x = 40; x < cx; ++x) left = left || ink(x, cy);
  for (int x = cx; x < 160; ++x) right = right || ink(x, cy);
  EXPECT_TRUE(left);
  EXPECT_TRUE(right);
}

TEST_F(UiPixelsTest, TheLaterCanvasInSortingOrderDrawsOnTop) {
  GameObject* a = canvasRoot(1);
  GameObject* c = canvasRoot(0);
  image(a, {0, 0, 120, 100}, Color::red());
  image(c, {80, 0, 120, 100}, Color::green());
  Bitmap b = frame();
  keep(b, "sorting");
  // The canvases overlap from x 80 to 119. The red one was created first, so its being on top here
  // comes from its order 1, not from creation order.
  EXPECT_PIXEL(b, 100, 50, kRed);
  EXPECT_PIXEL(b, 150, 50, kGreen);
  a->getComponent<Canvas>()->setSortingOrder(-1);
  b = frame();
  EXPECT_PIXEL(b, 100, 50, kGreen);
  EXPECT_PIXEL(b, 50, 50, kRed);
}

TEST_F(UiPixelsTest, ACamerasCullingMaskHidesACameraCanvasOnAnotherLayer) {
  GameObject* camObj = GameObject::create("Camera");
  Camera* cam = camObj->addComponent<Camera>();
  cam->clearFlags = CameraClearFlags::SolidColor;
  // Blue tells the camera's clear from the black of an empty screen.
  cam->backgroundColor = Color::blue();
  GameObject* root = canvasRoot();
  root->getComponent<Canvas>()->setRenderMode(RenderMode::ScreenSpaceCamera);
  root->getComponent<Canvas>()->setWorldCamera(cam);
  // Only the root's layer is set; the image keeps the layer it was created with, so the canvas's
  // layer is what the culling mask has to act on.
  root->setLayer(5);
  image(root, {0, 0, 100, 100}, Color::red());

  Bitmap b = frame();
  keep(b, "camera-canvas");
  EXPECT_PIXEL(b, 50, 50, kRed);
  EXPECT_PIXEL(b, 150, 50, kBlue);
  // Clears bit 5 and leaves the other layers visible. The camera still clears the screen, so the
  // hidden canvas leaves blue behind.
  cam->cullingMask = ~(1 << 5);
  b = frame();
  EXPECT_PIXEL(b, 50, 50, kBlue);
}

TEST_F(UiPixelsTest, ARawImageShowsARenderTextureACameraDrewACanvasInto) {
  RenderTexture target(64, 64);
  GameObject* camObj = GameObject::create("Camera");
  Camera* cam = camObj->addComponent<Camera>();
  cam->clearFlags = CameraClearFlags::SolidColor;
  cam->backgroundColor = Color::black();
  cam->setTargetTexture(&target);
  GameObject* offscreen = canvasRoot();
  offscreen->getComponent<Canvas>()->setRenderMode(RenderMode::ScreenSpaceCamera);
  offscreen->getComponent<Canvas>()->setWorldCamera(cam);
  // The canvas takes its size from the camera's target, 64 units across, not from the 200-pixel
  // screen.
  image(offscreen, {0, 0, 32, 64}, Color::green());  // the left half of the texture

  GameObject* screen = canvasRoot();
  image(screen, {0, 0, 200, 100}, Color::blue());
  // The 64-texel texture is stretched over x 100 to 199, so its green half ends at x 150. Pixel
  // 120 falls near texel 12 and pixel 180 near texel 51.
  RawImage* raw = child(screen, {100, 0, 100, 100}, "Raw")->addComponent<RawImage>();
  raw->setTexture(&target);

  // One frame() has to do both steps in order: the camera fills the target, then the screen canvas
  // samples it.
  Bitmap b = frame();
  keep(b, "render-texture");
  EXPECT_PIXEL(b, 50, 50, kBlue);
  EXPECT_PIXEL(b, 120, 50, kGreen);
  EXPECT_PIXEL(b, 180, 50, kBlack);
}

}  // namespace
}  // namespace engine::render
