// Frames in which nothing changed skip scaling, placing and ordering: every kind of change made
// after a run of such quiet frames must still show in the very next frame.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/App.h"
#include "engine/core/Assets.h"
#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/CanvasUpdate.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"

using namespace engine;
using namespace engine::ui;

namespace {

class Box : public MaskableGraphic {
  ENGINE_OBJECT(Box, MaskableGraphic)
};

struct QuietFrames : ::testing::Test {
  Runtime rt;
  void SetUp() override { App::setScreenSize(800, 600); }
  void frame() { rt.loop().step(1.0 / 64); }
  void quiet() {
    for (int i = 0; i < 4; ++i) frame();
  }
  static RectTransform* rectOf(GameObject* g) { return static_cast<RectTransform*>(g->transform()); }
  GameObject* child(GameObject* parent, const char* name, Vector2 size) {
    GameObject* g = GameObject::create(name, true);
    g->transform()->setParent(parent->transform(), false);
    rectOf(g)->setSizeDelta(size);
    return g;
  }
  // A root canvas scaled for a 400 x 300 reference, matching the width.
  GameObject* scaledCanvas() {
    GameObject* root = GameObject::create("Canvas", true);
    root->addComponent<Canvas>();
    auto* scaler = root->addComponent<CanvasScaler>();
    scaler->setUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
    scaler->setReferenceResolution({400, 300});
    return root;
  }
};

}  // namespace

TEST_F(QuietFrames, AScreenResizeIsSeenTheNextFrame) {
  GameObject* root = scaledCanvas();
  Canvas* c = root->getComponent<Canvas>();
  quiet();
  ASSERT_FLOAT_EQ(c->scaleFactor(), 2.f);
  ASSERT_EQ(rectOf(root)->sizeDelta(), (Vector2{400, 300}));
  App::setScreenSize(1200, 600);
  frame();
  EXPECT_FLOAT_EQ(c->scaleFactor(), 3.f);
  EXPECT_EQ(rectOf(root)->sizeDelta(), (Vector2{400, 200}));
  EXPECT_EQ(rectOf(root)->position(), (Vector3{600, 300, 0}));
}

TEST_F(QuietFrames, AScreenDpiChangeIsSeenTheNextFrame) {
  AppConfig saved = App::config();
  GameObject* root = GameObject::create("Canvas", true);
  Canvas* c = root->addComponent<Canvas>();
  auto* scaler = root->addComponent<CanvasScaler>();
  scaler->setUiScaleMode(CanvasScaler::ScaleMode::ConstantPhysicalSize);
  scaler->setPhysicalUnit(CanvasScaler::Unit::Inches);
  AppConfig cfg = saved;
  cfg.screenDpi = 100;
  App::configure(cfg);
  quiet();
  ASSERT_FLOAT_EQ(c->scaleFactor(), 100.f);
  cfg.screenDpi = 200;
  App::configure(cfg);
  frame();
  EXPECT_FLOAT_EQ(c->scaleFactor(), 200.f);
  EXPECT_EQ(rectOf(root)->sizeDelta(), (Vector2{4, 3}));
  App::configure(saved);
}

TEST_F(QuietFrames, EveryScalerSettingIsSeenTheNextFrame) {
  // 800 x 600 pixels against the reference: the factor each change gives.
  struct Case {
    const char* what;
    void (*change)(CanvasScaler&);
    float factor;
  };
  const Case cases[] = {
      {"reference resolution",
       [](CanvasScaler& s) {
         s.setReferenceResolution({200, 150});
       },
       4.f},
      {"match", [](CanvasScaler& s) { s.setMatchWidthOrHeight(1); }, 600.f / 150.f},
      {"match mode", [](CanvasScaler& s) { s.setScreenMatchMode(CanvasScaler::ScreenMatchMode::Expand); }, 4.f},
      {"scale mode", [](CanvasScaler& s) { s.setUiScaleMode(CanvasScaler::ScaleMode::ConstantPixelSize); }, 1.f},
      {"constant factor", [](CanvasScaler& s) { s.setScaleFactor(1.5f); }, 1.5f},
      {"physical mode", [](CanvasScaler& s) { s.setUiScaleMode(CanvasScaler::ScaleMode::ConstantPhysicalSize); },
       App::config().screenDpi / 72.f},
      {"physical unit", [](CanvasScaler& s) { s.setPhysicalUnit(CanvasScaler::Unit::Inches); },
       App::config().screenDpi},
  };
  GameObject* root = scaledCanvas();
  Canvas* c = root->getComponent<Canvas>();
  auto* scaler = root->getComponent<CanvasScaler>();
  quiet();
  ASSERT_FLOAT_EQ(c->scaleFactor(), 2.f);
  for (const Case& k : cases) {
    k.change(*scaler);
    frame();
    EXPECT_FLOAT_EQ(c->scaleFactor(), k.factor) << k.what;
    EXPECT_FLOAT_EQ(rectOf(root)->sizeDelta().x, 800 / k.factor) << k.what;
    quiet();
  }
  // The sprite density moves the canvas's pixels per unit.
  scaler->setDefaultSpriteDPI(scaler->defaultSpriteDPI() * 2);
  frame();
  EXPECT_FLOAT_EQ(c->referencePixelsPerUnit(), 100.f / (96.f * 2));  // 100 per inch / sprite dpi
}

TEST_F(QuietFrames, AMovedCanvasObjectIsPlacedAgainTheNextFrame) {
  GameObject* holder = GameObject::create("Holder");
  GameObject* root = scaledCanvas();
  root->transform()->setParent(holder->transform(), false);
  quiet();
  ASSERT_EQ(rectOf(root)->position(), (Vector3{400, 300, 0}));
  // Moved, resized, scaled directly; then its parent moved.
  rectOf(root)->setAnchoredPosition({-50, 20});
  frame();
  EXPECT_EQ(rectOf(root)->position(), (Vector3{400, 300, 0}));
  rectOf(root)->setSizeDelta({10, 10});
  rectOf(root)->setLocalScale({1, 1, 1});
  frame();
  EXPECT_EQ(rectOf(root)->sizeDelta(), (Vector2{400, 300}));
  EXPECT_EQ(rectOf(root)->localScale(), (Vector3{2, 2, 2}));
  quiet();
  holder->transform()->setPosition({100, 0, 0});
  frame();
  EXPECT_EQ(rectOf(root)->position(), (Vector3{400, 300, 0}));
  holder->transform()->setLocalRotation(Quaternion::euler({0, 0, 90}));
  frame();
  EXPECT_NEAR(std::fabs(rectOf(root)->rotation().w), 1.f, 1e-5);
  EXPECT_NEAR(rectOf(root)->position().x, 400, 1e-3);
  EXPECT_NEAR(rectOf(root)->position().y, 300, 1e-3);
}

TEST_F(QuietFrames, ACameraCanvasFollowsItsCameraEveryFrame) {
  GameObject* camObj = GameObject::create("Cam");
  Camera* cam = camObj->addComponent<Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 3;
  GameObject* root = scaledCanvas();
  Canvas* c = root->getComponent<Canvas>();
  c->setRenderMode(RenderMode::ScreenSpaceCamera);
  c->setWorldCamera(cam);
  c->setPlaneDistance(10);
  quiet();
  ASSERT_EQ(rectOf(root)->position(), (Vector3{0, 0, 10}));
  // The camera's transform moves.
  camObj->transform()->setPosition({5, 0, 0});
  frame();
  EXPECT_EQ(rectOf(root)->position(), (Vector3{5, 0, 10}));
  quiet();
  // A camera field changes (nothing is told about it).
  cam->orthographicSize = 6;
  frame();
  EXPECT_FLOAT_EQ(rectOf(root)->localScale().x, 12.f / 300.f);
  quiet();
  // Its viewport shrinks to the left half: the scaler sees fewer pixels.
  cam->rect = Rect{0, 0, 0.5f, 1};
  frame();
  EXPECT_FLOAT_EQ(c->scaleFactor(), 1.f);
  EXPECT_EQ(rectOf(root)->sizeDelta(), (Vector2{400, 600}));
  quiet();
  // The plane distance is a canvas setting.
  c->setPlaneDistance(20);
  frame();
  EXPECT_EQ(rectOf(root)->position(), (Vector3{5, 0, 20}));
  quiet();
  // Without its camera it covers the screen as an overlay.
  destroyImmediate(camObj);
  frame();
  EXPECT_EQ(rectOf(root)->position(), (Vector3{400, 300, 0}));
  EXPECT_EQ(rectOf(root)->sizeDelta(), (Vector2{400, 300}));
}

TEST_F(QuietFrames, CanvasSettingsAreSeenTheNextFrame) {
  GameObject* camObj = GameObject::create("Cam");
  Camera* cam = camObj->addComponent<Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 3;
  GameObject* root = GameObject::create("Canvas", true);
  Canvas* c = root->addComponent<Canvas>();
  c->setWorldCamera(cam);
  c->setPlaneDistance(10);
  quiet();
  ASSERT_EQ(rectOf(root)->position(), (Vector3{400, 300, 0}));  // an overlay: the camera is unused
  c->setRenderMode(RenderMode::ScreenSpaceCamera);
  frame();
  EXPECT_EQ(rectOf(root)->position(), (Vector3{0, 0, 10}));
  quiet();
  c->setRenderMode(RenderMode::ScreenSpaceOverlay);
  frame();
  EXPECT_EQ(rectOf(root)->position(), (Vector3{400, 300, 0}));
  quiet();
  c->setScaleFactor(4);
  frame();
  EXPECT_EQ(rectOf(root)->sizeDelta(), (Vector2{200, 150}));
}

TEST_F(QuietFrames, AnEnabledCanvasIsPlacedAndOrderedTheNextFrame) {
  GameObject* first = GameObject::create("First", true);
  first->addComponent<Canvas>();
  Box* a = child(first, "A", {10, 10})->addComponent<Box>();
  GameObject* second = GameObject::create("Second", true);
  Canvas* c = second->addComponent<Canvas>();
  Box* b = child(second, "B", {10, 10})->addComponent<Box>();
  Box* b2 = child(second, "B2", {10, 10})->addComponent<Box>();
  c->setEnabled(false);
  quiet();
  EXPECT_EQ(a->depth(), 0);
  EXPECT_EQ(b->depth(), -1);
  rectOf(second)->setSizeDelta({1, 1});
  c->setEnabled(true);
  frame();
  EXPECT_EQ(rectOf(second)->sizeDelta(), (Vector2{800, 600}));
  EXPECT_EQ(b->depth(), 0);
  EXPECT_EQ(b2->depth(), 1);
  // A canvas made active by its object is too.
  quiet();
  second->setActive(false);
  quiet();
  rectOf(second)->setSizeDelta({1, 1});
  second->setActive(true);
  frame();
  EXPECT_EQ(rectOf(second)->sizeDelta(), (Vector2{800, 600}));
  EXPECT_EQ(b2->depth(), 1);
}

TEST_F(QuietFrames, ANewGraphicIsBuiltAndOrderedTheNextFrame) {
  GameObject* root = GameObject::create("Canvas", true);
  root->addComponent<Canvas>();
  Box* a = child(root, "A", {10, 10})->addComponent<Box>();
  quiet();
  ASSERT_EQ(a->depth(), 0);
  GameObject* g = child(root, "B", {20, 10});
  g->transform()->setAsFirstSibling();
  Box* b = g->addComponent<Box>();
  frame();
  EXPECT_EQ(b->meshBuilds(), 1u);
  EXPECT_EQ(b->mesh().currentVertCount(), 4);
  EXPECT_EQ(b->depth(), 0);
  EXPECT_EQ(a->depth(), 1);
  quiet();
  // Reordering alone reorders.
  a->transform()->setAsFirstSibling();
  frame();
  EXPECT_EQ(a->depth(), 0);
  EXPECT_EQ(b->depth(), 1);
  quiet();
  // A colour change rebuilds the mesh.
  b->setColor(Color::red());
  frame();
  EXPECT_EQ(b->meshBuilds(), 2u);
  EXPECT_EQ(b->mesh().vertex(0).color, (Color32{255, 0, 0, 255}));
}

// Sliced borders are sized by the canvas's pixels per unit: a change rebuilds the images (it did
// not: they kept the borders of the old value).
TEST_F(QuietFrames, ImagesRebuildWhenTheCanvasPixelsPerUnitChange) {
  Sprite sprite("panel", 64, 64);
  sprite.setBorder({8, 8, 8, 8});
  GameObject* root = GameObject::create("Canvas", true);
  Canvas* c = root->addComponent<Canvas>();
  Image* img = child(root, "Image", {100, 100})->addComponent<Image>();
  img->setSprite(&sprite);
  img->setImageType(Image::Type::Sliced);
  quiet();
  // Sprite ppu 100 against the canvas's 100: an 8-pixel border is 8 units; the second column of
  // vertices stands at -50 + 8.
  auto innerLeft = [&] {
    float x = 1e9f;
    for (int i = 0; i < img->mesh().currentVertCount(); ++i)
      if (float v = img->mesh().vertex(i).position.x; v > -50 && v < x) x = v;
    return x;
  };
  ASSERT_FLOAT_EQ(innerLeft(), -42.f);
  c->setReferencePixelsPerUnit(200);  // a sprite pixel is now two canvas units
  frame();
  EXPECT_FLOAT_EQ(innerLeft(), -34.f);
}

// Pixel-perfect graphics snap to screen pixels: switching it on, or a new scale factor, rebuilds
// them (they kept the old snapping).
TEST_F(QuietFrames, PixelPerfectGraphicsRebuildWhenItOrTheScaleChanges) {
  GameObject* root = GameObject::create("Canvas", true);
  Canvas* c = root->addComponent<Canvas>();
  Box* box = child(root, "Box", {10.3f, 10})->addComponent<Box>();
  quiet();
  ASSERT_FLOAT_EQ(box->mesh().vertex(0).position.x, -5.15f);
  c->setPixelPerfect(true);
  frame();
  EXPECT_FLOAT_EQ(box->mesh().vertex(0).position.x, -5.f);  // round(-5.15)
  quiet();
  c->setScaleFactor(2);
  frame();
  EXPECT_FLOAT_EQ(box->mesh().vertex(0).position.x, -5.f);  // round(-10.3) / 2 = -5
  EXPECT_FLOAT_EQ(box->mesh().vertex(1).position.x, 5.f);
  c->setScaleFactor(4);
  frame();
  EXPECT_FLOAT_EQ(box->mesh().vertex(0).position.x, -5.25f);  // round(-20.6) / 4
}
