// The interface's draw lists: what buildFrame makes of canvases (passes, commands, states,
// vertices), checked without drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/Assets.h"
#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Layers.h"
#include "engine/core/Material.h"
#include "engine/core/Runtime.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GlyphAtlas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Mask.h"
#include "engine/ui/Text.h"
#include "support/TestSupport.h"

using namespace engine;
using namespace engine::ui;
using engine::render::DrawCommand;
using engine::render::Frame;
using engine::render::RenderPass;
using engine::render::StencilMode;

namespace {

// Members are destroyed in reverse order: the sprites first, then the sheet they point to, and the
// runtime last. A new member that needs the runtime has to be declared below it.
struct UiDrawTest : ::testing::Test {
  Runtime rt;
  GameObject* root = nullptr;
  Canvas* canvas = nullptr;
  std::unique_ptr<Texture2D> sheet;
  // Held by pointer so that the addresses handed out by sprite() stay valid when the vector grows.
  std::vector<std::unique_ptr<Sprite>> sprites;

  void SetUp() override {
    // The expected positions in the tests are worked out from this size: at scale 1 the canvas is
    // 800 x 600 units.
    App::setScreenSize(800, 600);
    root = GameObject::create("Canvas", true);
    canvas = root->addComponent<Canvas>();
    sheet = std::make_unique<Texture2D>("sheet", 64, 64);
    // Four bytes a texel, all 255, make the sheet opaque white.
    sheet->setPixels(64, 64, TextureFormat::RGBA32, std::vector<uint8_t>(64 * 64 * 4, 255));
  }
  // Layer names are set through static calls, so they are reset here to keep one test's names out
  // of the next.
  void TearDown() override { SortingLayers::reset(); }

  Sprite* sprite(Rect r) {
    sprites.push_back(std::make_unique<Sprite>("s" + std::to_string(sprites.size()), 64, 64, r));
    sprites.back()->setTexture(sheet.get());
    return sprites.back().get();
  }
  // A child of `parent` with its lower-left corner at `pos` (from the parent's lower-left corner).
  static GameObject* child(GameObject* parent, Vector2 pos, Vector2 size, const char* name = "Node") {
    GameObject* g = GameObject::create(name, true);
    g->transform()->setParent(parent->transform(), false);
    auto* r = static_cast<RectTransform*>(g->transform());
    // With both anchors on one point sizeDelta is the full size instead of an addition to the
    // parent's. With the pivot at zero too, the anchored position runs from lower-left corner to
    // lower-left corner.
    r->setAnchorMin({0, 0});
    r->setAnchorMax({0, 0});
    r->setPivot({0, 0});
    r->setSizeDelta(size);
    r->setAnchoredPosition(pos);
    return g;
  }
  // Without a sprite the image is a plain quad and its draw command has a null texture.
  Image* image(GameObject* parent, Rect r, Sprite* s = nullptr) {
    Image* img = child(parent, {r.x, r.y}, {r.width, r.height}, "Image")->addComponent<Image>();
    img->setSprite(s);
    return img;
  }
  Text* text(GameObject* parent, Rect r, std::string s) {
    Text* t = child(parent, {r.x, r.y}, {r.width, r.height}, "Text")->addComponent<Text>();
    t->setFont(testFont());
    t->setFontSize(10);
    t->setText(std::move(s));
    return t;
  }
  // The step lets the loop update the scene before buildFrame collects it. The result is plain
  // data, so no display has to be open.
  Frame frame() {
    rt.loop().step(1.0 / 60);
    return render::buildFrame();
  }
  // The overlay pass comes after the camera passes, hence back(). The frame needs at least one
  // pass, and it must be kept in a variable, because the reference points into it.
  static const RenderPass& overlay(const Frame& f) { return f.passes.back(); }
};

// The textures of the overlay commands, in order.
std::vector<const Texture2D*> texturesOf(const RenderPass& p) {
  std::vector<const Texture2D*> out;
  for (const DrawCommand& c : p.commands) out.push_back(c.state.texture);
  return out;
}

TEST_F(UiDrawTest, AThousandWidgetWindowOfOneSheetAndOneFontIsAFewDrawCalls) {
  // Two different sprites cut from one sheet share its texture, so alternating them must not split
  // the batch.
  Sprite* icons[2] = {sprite({0, 0, 32, 32}), sprite({32, 0, 32, 32})};
  size_t expectedVertices = 0;
  std::vector<Graphic*> all;
  // 25 x 20 cells: a background image each (two sprites of the sheet) with a label over it.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 25; ++x) {
      // The cells fill the canvas exactly, 25 x 32 = 800 by 20 x 30 = 600. At 30 x 28 the images
      // leave gaps of 2 units, so no background touches another; only its own label overlaps it.
      Image* bg = image(root, {float(x * 32), float(y * 30), 30, 28}, icons[(x + y) % 2]);
      Text* label = text(bg->gameObject(), {2, 2, 26, 24}, std::to_string(y * 25 + x));
      all.push_back(bg);
      all.push_back(label);
    }
  Frame f = frame();
  // Vertices are counted after the frame, when the meshes have been built from the final texts and
  // sizes.
  for (Graphic* g : all) expectedVertices += g->mesh().vertices().size();
  ASSERT_EQ(all.size(), 1000u);
  const RenderPass& p = overlay(f);
  EXPECT_EQ(p.vertices.size(), expectedVertices);
  EXPECT_LE(p.commands.size(), 10u);
  // Images first (the labels lie over them), then the text: two commands.
  EXPECT_EQ(texturesOf(p), (std::vector<const Texture2D*>{sheet.get(), GlyphAtlas::current()->texture()}));
}

TEST_F(UiDrawTest, OverlappingGraphicsKeepTheirOrderAndSeparateOnesBatch) {
  Sprite* s = sprite({0, 0, 32, 32});
  const Texture2D* atlas = GlyphAtlas::current()->texture();
  struct Case {
    const char* name;
    Rect a, b, c;  // image, text, image
    std::vector<const Texture2D*> expected;
  };
  // In the first case the last image covers x 12 to 62 and lies over the text at 10 to 50, so it
  // has to stay behind it in the list: three commands. In the third it covers 20 to 70 and touches
  // only the first image, so it can join that image's command ahead of the text at 100.
  std::vector<Case> cases = {
      {"text between two overlapping images",
       {0, 0, 50, 50},
       {10, 10, 40, 20},
       {12, 5, 50, 50},
       {nullptr, atlas, nullptr}},
      {"nothing overlaps", {0, 0, 50, 50}, {100, 10, 40, 20}, {200, 0, 50, 50}, {nullptr, atlas}},
      {"the second image overlaps only the first",
       {0, 0, 50, 50},
       {100, 10, 40, 20},
       {20, 0, 50, 50},
       {nullptr, atlas}},
  };
  for (Case& c : cases) {
    // A null entry in the table stands for the sheet, which is filled in here before comparing.
    for (auto& e : c.expected)
      if (!e) e = sheet.get();
    // The group starts at the canvas's lower-left corner, so the rects of the cases are canvas
    // coordinates.
    GameObject* group = child(root, {0, 0}, {800, 600});
    image(group, c.a, s);
    text(group, c.b, "Hi");
    image(group, c.c, s);
    Frame f = frame();
    EXPECT_EQ(texturesOf(overlay(f)), c.expected) << c.name;
    // Removed at once, so that the next frame holds only the graphics of its own case.
    destroyImmediate(group);
  }
}

TEST_F(UiDrawTest, NestedMasksPushTestAndPopTheStencil) {
  // outer mask { a, inner mask { b }, c }, d
  Image* outer = image(root, {0, 0, 400, 400});
  outer->gameObject()->addComponent<Mask>();
  image(outer->gameObject(), {10, 10, 50, 50});  // a
  Image* inner = image(outer->gameObject(), {100, 100, 200, 200});
  // The hidden mask still has to write the stencil for b; only its colour writes are turned off.
  inner->gameObject()->addComponent<Mask>()->setShowMaskGraphic(false);
  image(inner->gameObject(), {10, 10, 50, 50});    // b
  image(outer->gameObject(), {320, 320, 50, 50});  // c
  image(root, {500, 500, 50, 50});                 // d

  Frame f = frame();
  struct Step {
    StencilMode mode;
    int ref;
    bool colorWrite;
  };
  // The reference is the nesting depth. In order: outer pushes 1, a tests 1, inner pushes 2
  // unseen, b tests 2, inner pops 2, c tests 1, outer pops 1, d is drawn with the stencil off.
  // Pops never write colour, even for the outer mask, whose own graphic is shown by its push.
  std::vector<Step> expected = {
      {StencilMode::Push, 1, true}, {StencilMode::Test, 1, true}, {StencilMode::Push, 2, false},
      {StencilMode::Test, 2, true}, {StencilMode::Pop, 2, false}, {StencilMode::Test, 1, true},
      {StencilMode::Pop, 1, false}, {StencilMode::Off, 0, true},
  };
  const RenderPass& p = overlay(f);
  // Fatal on a mismatch, because the loop below indexes the commands by the expected count.
  ASSERT_EQ(p.commands.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const render::DrawState& s = p.commands[i].state;
    EXPECT_EQ(s.stencil, expected[i].mode) << "command " << i;
    EXPECT_EQ(int(s.stencilRef), expected[i].ref) << "command " << i;
    EXPECT_EQ(s.colorWrite, expected[i].colorWrite) << "command " << i;
  }
  // The pop draws the mask's own quad again.
  EXPECT_EQ(p.commands[4].indexCount, 6u);
  EXPECT_EQ(p.commands[6].indexCount, 6u);
}

TEST_F(UiDrawTest, RectMask2DGivesClipStatesAndCullsWhatLiesOutside) {
  GameObject* clipper = child(root, {100, 100}, {200, 100}, "Clip");
  auto* rm = clipper->addComponent<RectMask2D>();
  rm->setSoftness({4, 2});
  // Reaches from 50 to 350 in a clipper 200 wide, so it is only partly outside: it keeps its quad
  // and relies on the clip rect.
  Image* inside = image(clipper, {50, 20, 300, 40});
  // Starts at y = 300, above the clipper's height of 100, so nothing of it can show.
  Image* outside = image(clipper, {0, 300, 50, 50});
  Image* free = image(root, {600, 500, 10, 10});
  free->setColor({1, 0, 0, 1});

  Frame f = frame();
  EXPECT_TRUE(outside->culled());
  const RenderPass& p = overlay(f);
  // One command for the clipped image and one for the free one; their clip states differ, so they
  // cannot share a command.
  ASSERT_EQ(p.commands.size(), 2u);
  const render::DrawState& clipped = p.commands[0].state;
  EXPECT_TRUE(clipped.clip);
  // Root canvas space: the canvas is 800 x 600 centred on its pivot.
  EXPECT_EQ(clipped.clipRect, (Rect{100 - 400, 100 - 300, 200, 100}));
  EXPECT_EQ(clipped.clipSoftness, (Vector2{4, 2}));
  EXPECT_FALSE(p.commands[1].state.clip);
  EXPECT_EQ(p.vertices.size(), 8u);  // the culled image adds nothing
  (void)inside;
}

TEST_F(UiDrawTest, CanvasesDrawBySortingLayerThenOrderThenCreation) {
  SortingLayers::setNames({"Default", "Front"});
  GameObject* root2 = GameObject::create("Canvas2", true);
  Canvas* c2 = root2->addComponent<Canvas>();
  GameObject* root3 = GameObject::create("Canvas3", true);
  Canvas* c3 = root3->addComponent<Canvas>();
  Image* first = image(root, {0, 0, 10, 10});
  Image* second = image(root2, {0, 0, 10, 10});
  Image* third = image(root3, {0, 0, 10, 10});
  // Each canvas gets one quad in a colour of its own, so the vertex colours tell which canvas was
  // drawn when.
  first->setColor({1, 0, 0, 1});
  second->setColor({0, 1, 0, 1});
  third->setColor({0, 0, 1, 1});

  struct Case {
    const char* name;
    std::string layer1, layer2, layer3;
    int order1, order2, order3;
    std::vector<Color32> expected;  // vertex colours of the quads, in draw order
  };
  const Color32 r{255, 0, 0, 255}, g{0, 255, 0, 255}, b{0, 0, 255, 255};
  // In the second case orders 5, -1 and 2 give second, third, first. In the last case the first
  // canvas has the lowest order, -10, but its layer "Front" comes after "Default", so it is drawn
  // last; the other two follow their orders 3 and 7.
  std::vector<Case> cases = {
      {"creation order", "Default", "Default", "Default", 0, 0, 0, {r, g, b}},
      {"sorting order", "Default", "Default", "Default", 5, -1, 2, {g, b, r}},
      {"sorting layer before order", "Front", "Default", "Default", -10, 7, 3, {b, g, r}},
  };
  for (const Case& c : cases) {
    // Layer and order of all three canvases are set in every case, so nothing carries over from
    // the one before.
    canvas->setSortingLayerName(c.layer1), canvas->setSortingOrder(c.order1);
    c2->setSortingLayerName(c.layer2), c2->setSortingOrder(c.order2);
    c3->setSortingLayerName(c.layer3), c3->setSortingOrder(c.order3);
    Frame f = frame();
    const RenderPass& p = overlay(f);
    ASSERT_EQ(p.vertices.size(), 12u) << c.name;
    std::vector<Color32> got;
    // A quad has six indices, so every sixth one starts the next quad. Reading through the indices
    // gives the order of drawing, whatever the order of the vertices.
    for (size_t i = 0; i < p.indices.size(); i += 6) got.push_back(p.vertices[p.indices[i]].color);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(UiDrawTest, ColoursMultiplyIntoVerticesAndTheTransformMapsCanvasToScreen) {
  canvas->setScaleFactor(2);
  Material tinted("UI/Default");
  tinted.setColor({1, 0.5f, 1, 1});
  Image* img = image(root, {10, 20, 30, 40});
  img->setColor({1, 1, 0.5f, 1});
  img->setMaterial(&tinted);
  img->setRendererColor({0.5f, 1, 1, 1});
  img->gameObject()->addComponent<CanvasGroup>()->setAlpha(0.5f);

  Frame f = frame();
  const RenderPass& p = overlay(f);
  ASSERT_EQ(p.commands.size(), 1u);
  const render::DrawState& s = p.commands[0].state;
  EXPECT_EQ(s.shader, Shaders::find("UI/Default"));
  EXPECT_EQ(s.texture, nullptr);
  ASSERT_EQ(p.vertices.size(), 4u);
  // Each channel is halved by exactly one factor: red by the renderer colour, green by the
  // material, blue by the image colour, alpha by the group. 0.5 x 255 = 127.5 is rounded up to
  // 128.
  EXPECT_EQ(p.vertices[0].color, (Color32{128, 128, 128, 128}));
  // The canvas is 400 x 300 units at scale 2; its lower-left corner is the screen's.
  const render::Vertex& bottomLeft = p.vertices[3];
  Vector4 clip = s.transform * Vector4{bottomLeft.position.x, bottomLeft.position.y, bottomLeft.position.z, 1};
  // Clip space runs from -1 to 1. The corner at (10, 20) units is pixel (20, 40) at scale 2, so x
  // is 20 / 800 x 2 - 1 = -0.95 and y is 40 / 600 x 2 - 1, about -0.867.
  EXPECT_NEAR(clip.x / clip.w, 20.f / 800 * 2 - 1, 1e-5);
  EXPECT_NEAR(clip.y / clip.w, 40.f / 600 * 2 - 1, 1e-5);
}

TEST_F(UiDrawTest, AnUnknownShaderDrawsAsMissingWithOneWarning) {
  testsupport::LogCapture log;
  Material odd("Custom/Flow");
  odd.setName("flow");
  image(root, {0, 0, 10, 10})->setMaterial(&odd);
  Frame f = frame();
  // Built a second time to show that the warning is given once and not again for each frame.
  f = frame();
  const RenderPass& p = overlay(f);
  ASSERT_EQ(p.commands.size(), 1u);
  EXPECT_EQ(p.commands[0].state.shader, nullptr);  // the back end draws it in magenta
  EXPECT_EQ(log.count(engine::LogType::Warning, "unknown shader \"Custom/Flow\""), 1);
}

TEST_F(UiDrawTest, GroupAlphaAndPlacementComeFromEveryAncestor) {
  // A panel moved, scaled and rotated, at half alpha; below it graphics under groups of their own.
  GameObject* panel = child(root, {100, 50}, {200, 200}, "Panel");
  // Everything below the panel is doubled: a child at (x, y) lands at (100 + 2x, 50 + 2y) on the
  // canvas.
  panel->transform()->setLocalScale({2, 2, 1});
  panel->addComponent<CanvasGroup>()->setAlpha(0.5f);
  image(panel, {10, 10, 10, 10});  // half
  GameObject* alone = child(panel, {30, 0}, {50, 50}, "Alone");
  CanvasGroup* own = alone->addComponent<CanvasGroup>();
  own->setAlpha(0.5f);
  own->setIgnoreParentGroups(true);
  image(alone, {0, 0, 10, 10});  // half: the panel's group is ignored
  GameObject* nested = child(panel, {60, 0}, {50, 50}, "Nested");
  nested->addComponent<CanvasGroup>()->setAlpha(0.5f);
  image(nested, {0, 0, 10, 10});  // a quarter
  Image* off = image(panel, {90, 0, 10, 10});
  CanvasGroup* disabled = off->gameObject()->addComponent<CanvasGroup>();
  disabled->setAlpha(0);
  disabled->setEnabled(false);  // half: a disabled group counts for nothing
  GameObject* turned = child(panel, {120, 0}, {50, 50}, "Turned");
  turned->transform()->setLocalRotation(Quaternion::euler({0, 0, 90}));
  image(turned, {10, 0, 10, 10});  // half

  Frame f = frame();
  const RenderPass& p = overlay(f);
  // Five quads of four vertices; the image under the disabled group is among them.
  ASSERT_EQ(p.vertices.size(), 20u);
  // Group alphas multiply down the tree: the nested one gets 0.5 x 0.5 = 0.25, and 63.75 is
  // rounded to 64.
  const uint8_t alphas[] = {128, 128, 64, 128, 128};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(p.vertices[i * 4].color.a, alphas[i]) << "graphic " << i;
  // Lower-left corners (the fourth vertex) in root canvas space, whose origin is the canvas's
  // centre (400, 300).
  auto corner = [&](size_t i) { return p.vertices[i * 4 + 3].position; };
  // The image at (10, 10) in the panel: 100 + 2 x 10 = 120 and 50 + 2 x 10 = 70.
  EXPECT_NEAR(corner(0).x, 120 - 400, 1e-3);
  EXPECT_NEAR(corner(0).y, 70 - 300, 1e-3);
  // The nested object at (60, 0) lands at 100 + 2 x 60 = 220, with y still 50.
  EXPECT_NEAR(corner(2).x, 220 - 400, 1e-3);
  EXPECT_NEAR(corner(2).y, 50 - 300, 1e-3);
  // Turned a quarter about its pivot (its lower-left corner, at 340, 50): x becomes y.
  EXPECT_NEAR(corner(4).x, 340 - 400, 1e-3);
  // The image's offset (10, 0) turns into (0, 10) and is doubled to 20, so y is 50 + 20 = 70. The
  // fourth vertex stays the image's own lower-left corner, although after the turn the quad
  // extends to the left of it.
  EXPECT_NEAR(corner(4).y, 70 - 300, 1e-3);
}

TEST_F(UiDrawTest, TransparentAndDisabledGraphicsAreSkipped) {
  Image* shown = image(root, {0, 0, 10, 10});
  image(root, {20, 0, 10, 10})->setColor({1, 1, 1, 0});
  image(root, {40, 0, 10, 10})->gameObject()->addComponent<CanvasGroup>()->setAlpha(0);
  image(root, {60, 0, 10, 10})->setEnabled(false);
  image(root, {80, 0, 10, 10})->setRendererColor({1, 1, 1, 0});
  Frame f = frame();
  // One quad is left. The others drop out through zero alpha in the image colour, the group or the
  // renderer colour, or by being disabled.
  EXPECT_EQ(overlay(f).vertices.size(), 4u);
  (void)shown;
}

TEST_F(UiDrawTest, CameraCanvasesDrawInTheirCameraPassWhenItsMaskSeesThem) {
  GameObject* camObj = GameObject::create("Camera");
  Camera* cam = camObj->addComponent<Camera>();
  cam->orthographic = true;
  canvas->setRenderMode(RenderMode::ScreenSpaceCamera);
  canvas->setWorldCamera(cam);
  image(root, {0, 0, 10, 10});
  GameObject* worldRoot = GameObject::create("World", true);
  // This canvas is given no camera of its own; it is drawn by whichever camera's mask sees its
  // layer.
  worldRoot->addComponent<Canvas>()->setRenderMode(RenderMode::WorldSpace);
  image(worldRoot, {0, 0, 10, 10});

  struct Case {
    const char* name;
    int32_t mask;
    int layer;
    size_t cameraVertices;
  };
  // A mask has one bit per layer: -1 sets them all, ~(1 << 5) clears only layer 5, and 1 keeps
  // only layer 0. Two visible quads make 8 vertices.
  std::vector<Case> cases = {
      {"sees both", -1, 5, 8},
      {"mask hides the canvas's layer", ~(1 << 5), 5, 0},
      {"mask sees only the default layer", 1, 0, 8},
  };
  for (const Case& c : cases) {
    cam->cullingMask = c.mask;
    root->setLayer(c.layer);
    worldRoot->setLayer(c.layer);
    Frame f = frame();
    // The camera's pass is there even when the mask leaves it empty, and a canvas hidden from its
    // camera does not fall back to the overlay.
    ASSERT_EQ(f.passes.size(), 1u) << c.name;  // nothing is left for an overlay pass
    EXPECT_EQ(f.passes[0].vertices.size(), c.cameraVertices) << c.name;
  }
  // Without its camera the screen-camera canvas is an overlay.
  cam->cullingMask = -1;
  canvas->setWorldCamera(nullptr);
  Frame f = frame();
  // The world canvas stays in the camera's pass with its one quad, and the other canvas moves to
  // an overlay pass after it.
  ASSERT_EQ(f.passes.size(), 2u);
  EXPECT_EQ(f.passes[0].vertices.size(), 4u);
  EXPECT_EQ(f.passes[1].vertices.size(), 4u);
}

}  // namespace
