// World renderers on screen (headless display, 200 x 100): an orthographic camera of size 5 sees
// 20 x 10 units, 10 pixels a unit, the origin at pixel (100, 50).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/Mesh.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Renderers.h"
#include "render_support.h"

namespace engine::render {
namespace {

constexpr Color32 kBlack{0, 0, 0, 255};
constexpr Color32 kRed{255, 0, 0, 255};
constexpr Color32 kGreen{0, 255, 0, 255};
constexpr Color32 kBlue{0, 0, 255, 255};
constexpr Color32 kWhite{255, 255, 255, 255};

// The sprites and the texture live in the fixture while renderers are given bare pointers to them,
// so both stay valid for every frame a test draws.
struct WorldPixels : testing::RenderTest {
  Camera* camera = nullptr;
  // One white texel, so a sprite's own colour reaches the screen unchanged and can be compared
  // with the pure constants above.
  Texture2D white{"white", 1, 1};
  void SetUp() override {
    RenderTest::SetUp();
    camera = GameObject::create("cam")->addComponent<Camera>();
    camera->orthographic = true;
    camera->orthographicSize = 5;
    camera->clearFlags = CameraClearFlags::SolidColor;
    camera->backgroundColor = Color::black();
    // Ten units back along z, because the objects under test lie at z = 0 and have to be in front
    // of the camera.
    camera->transform()->setPosition({0, 0, -10});
    white.setPixels(1, 1, TextureFormat::RGBA32, {255, 255, 255, 255});
  }
  // A 2 x 2 unit square sprite of one colour.
  SpriteRenderer* square(const char* name, Vector3 at, Color color) {
    // One texel at 0.5 texels a unit gives 1 / 0.5 = 2 units, which is 20 pixels on this display.
    auto* sprite = new Sprite(name, 1, 1);
    sprites.emplace_back(sprite);
    sprite->setTexture(&white);
    sprite->setPixelsPerUnit(0.5f);
    auto* go = GameObject::create(name);
    go->transform()->setPosition(at);
    auto* r = go->addComponent<SpriteRenderer>();
    r->setSprite(sprite);
    r->color = color;
    return r;
  }
  // Writes what the display shows, for a person to look at. The result is dropped on purpose, so a
  // failed write does not fail the test.
  void save(const Bitmap&, const char* name) { (void)display().writeSnapshot(std::string("/tmp/") + name + ".png"); }
  std::vector<std::unique_ptr<Sprite>> sprites;
};

TEST_F(WorldPixels, SpriteInsideAndOutside) {
  square("red", {0, 0, 0}, Color::red());
  Bitmap b = frame();
  save(b, "world_sprite");
  // The square covers pixels 90..109 across and 40..59 up.
  EXPECT_PIXEL(b, 100, 50, kRed);
  // Samples sit one pixel inside an edge (91 for an edge at 90) or two outside it (88), so
  // rounding at the border cannot decide the result.
  EXPECT_PIXEL(b, 91, 41, kRed);
  EXPECT_PIXEL(b, 108, 58, kRed);
  EXPECT_PIXEL(b, 88, 50, kBlack);
  EXPECT_PIXEL(b, 111, 50, kBlack);
  EXPECT_PIXEL(b, 100, 38, kBlack);
  EXPECT_PIXEL(b, 100, 61, kBlack);
}

TEST_F(WorldPixels, SortingOrderDecidesWhichSpriteIsOnTop) {
  auto* red = square("red", {0, 0, 0}, Color::red());
  auto* green = square("green", {1, 0, 0}, Color::green());
  // Red spans pixels 90..109 and green 100..119, both at the same z, so in the overlap at 105 the
  // sorting order alone has to put red on top.
  red->sortingOrder = 1;
  Bitmap b = frame();
  save(b, "world_sorting");
  EXPECT_PIXEL(b, 105, 50, kRed);    // the overlap
  EXPECT_PIXEL(b, 115, 50, kGreen);  // green alone
  EXPECT_PIXEL(b, 95, 50, kRed);
  // Changed between two frames: the order has to be read again when drawing, not remembered from
  // the first frame.
  green->sortingOrder = 2;
  b = frame();
  EXPECT_PIXEL(b, 105, 50, kGreen);
}

TEST_F(WorldPixels, CullingMaskHidesALayer) {
  square("red", {-3, 0, 0}, Color::red());
  auto* hidden = square("blue", {3, 0, 0}, Color::blue());
  hidden->gameObject()->setLayer(9);
  // Clears bit 9 and leaves the other layers on, so red at pixel 70 is drawn while blue at pixel
  // 130 is not.
  camera->cullingMask = ~(1 << 9);
  Bitmap b = frame();
  save(b, "world_culling");
  EXPECT_PIXEL(b, 70, 50, kRed);
  EXPECT_PIXEL(b, 130, 50, kBlack);
  // A second camera that sees only that layer draws it over the first.
  auto* second = GameObject::create("cam2")->addComponent<Camera>();
  second->orthographic = true;
  second->depth = 1;
  // Clearing depth alone keeps the colours of the first camera. A solid colour here would wipe out
  // the red square that is checked again below.
  second->clearFlags = CameraClearFlags::Depth;
  second->cullingMask = 1 << 9;
  second->transform()->setPosition({0, 0, -10});
  b = frame();
  EXPECT_PIXEL(b, 130, 50, kBlue);
  EXPECT_PIXEL(b, 70, 50, kRed);
  EXPECT_TRUE(hidden->isVisible());
  // Once no camera draws it, it stops being visible from the frame after.
  destroyImmediate(second->gameObject());
  frame();
  // A second frame is needed, as the flag follows one frame behind the drawing.
  frame();
  EXPECT_FALSE(hidden->isVisible());
}

TEST_F(WorldPixels, MeshWithVertexColours) {
  Mesh mesh("quad");
  // 8 x 8 units around the origin, a colour at each corner.
  mesh.setVertices({{-4, -4, 0}, {-4, 4, 0}, {4, 4, 0}, {4, -4, 0}});
  // Matched to the vertices by index: red lower left, green upper left, blue upper right, white
  // lower right.
  mesh.setColors({Color::red(), Color::green(), Color::blue(), Color::white()});
  // Two triangles sharing the diagonal from vertex 0 to vertex 2. Both run clockwise as the camera
  // sees them, so a change of order could turn them away from it.
  ASSERT_TRUE(mesh.setTriangles({0, 1, 2, 2, 3, 0}).ok());
  auto* go = GameObject::create("mesh");
  go->addComponent<MeshFilter>()->setSharedMesh(&mesh);
  go->addComponent<MeshRenderer>();
  Bitmap b = frame();
  save(b, "world_mesh");
  EXPECT_PIXEL(b, 60, 10, kRed);
  EXPECT_PIXEL(b, 60, 89, kGreen);
  EXPECT_PIXEL(b, 139, 89, kBlue);
  EXPECT_PIXEL(b, 139, 10, kWhite);
  EXPECT_PIXEL(b, 58, 50, kBlack);
  EXPECT_PIXEL(b, 142, 50, kBlack);
  // The middle of the lower edge blends red and white.
  const Color32 mid = b.screenPixel(100, 10);
  // Red is 255 at both ends of that edge and stays full, while green climbs from 0 to 255 and is
  // near 128 halfway.
  EXPECT_GT(mid.r, 250);
  EXPECT_NEAR(mid.g, 128, 12);
}

TEST_F(WorldPixels, LineFromRedToBlue) {
  auto* line = GameObject::create("line")->addComponent<LineRenderer>();
  line->setPositions({{-8, 0, 0}, {8, 0, 0}});
  line->startWidth = line->endWidth = 1;
  line->setStartColor(Color::red());
  line->setEndColor(Color::blue());
  Bitmap b = frame();
  save(b, "world_line");
  // 1 unit thick: pixels 45..54 up; 16 units long: 20..179 across.
  EXPECT_PIXEL(b, 21, 50, (Color32{253, 0, 2, 255}));
  // The colour follows the length, measured at pixel centres: 21.5 lies 1.5 pixels into 160, so
  // red is 255 * (1 - 1.5 / 160) = 252.6 and blue 2.4. Pixel 178 mirrors it.
  EXPECT_PIXEL(b, 178, 50, (Color32{2, 0, 253, 255}));
  const Color32 mid = b.screenPixel(100, 50);
  EXPECT_NEAR(mid.r, 128, 4);
  EXPECT_NEAR(mid.b, 128, 4);
  EXPECT_PIXEL(b, 100, 43, kBlack);
  EXPECT_PIXEL(b, 100, 56, kBlack);
  EXPECT_PIXEL(b, 17, 50, kBlack);
  EXPECT_PIXEL(b, 182, 50, kBlack);
}

TEST_F(WorldPixels, ParticlesLeaveInkAfterSimulate) {
  auto* go = GameObject::create("fx");
  go->transform()->setPosition({-5, 0, 0});
  auto* ps = go->addComponent<ParticleSystem>();
  // Playing on awake already; start from nothing.
  ps->stop(true, ParticleSystemStopBehavior::StopEmittingAndClear);
  ps->useAutoRandomSeed = false;
  // A fixed seed makes the random directions of the ring below come out the same on each run.
  ps->randomSeed = 3;
  ps->main.startSpeed = 0;
  ps->main.startSize = 2;
  ps->main.startColor = Color::green();
  // With no steady emission the burst is the sole source, which keeps the number of particles
  // known.
  ps->emission.rateOverTime = 0;
  ps->emission.bursts = {{0, 1, 1, 0.01f}};
  ps->shape.enabled = false;
  Bitmap b = frame();
  EXPECT_PIXEL(b, 50, 50, kBlack);
  ps->simulate(0.5f);
  b = frame();
  save(b, "world_particles");
  // One 2-unit particle at x = -5.
  EXPECT_PIXEL(b, 50, 50, kGreen);
  EXPECT_PIXEL(b, 41, 41, kGreen);
  EXPECT_PIXEL(b, 38, 50, kBlack);
  EXPECT_PIXEL(b, 62, 50, kBlack);
  // Moving sideways with speed: the ink follows the particles.
  ps->shape.enabled = true;
  ps->shape.shapeType = ParticleSystemShapeType::Circle;
  // All particles start at the centre, so their distance from it is speed times time.
  ps->shape.radius = 0;
  ps->main.startSize = 0.5f;
  ps->main.startSpeed = 4;
  ps->emission.bursts = {{0, 200, 1, 0.01f}};
  // At 4 units a second for 1 second the ring has a radius of 4 units, or 40 pixels. The centre is
  // expected black, so the still particle of the earlier simulation must be gone as well.
  ps->simulate(1.f);
  b = frame();
  save(b, "world_particles_ring");
  EXPECT_PIXEL(b, 50, 50, kBlack);
  int inked = 0;
  // Samples the ring every 45 degrees; at 45 degrees 40 * 0.707 rounds to 28, giving pixel (78,
  // 78).
  for (int a = 0; a < 8; ++a) {
    const float angle = a * mathf::PI / 4;
    const Color32 c =
        b.screenPixel(50 + int(std::round(40 * std::cos(angle))), 50 + int(std::round(40 * std::sin(angle))));
    inked += c.g > 100;
  }
  // Directions are random: 200 particles 5 pixels wide on a circle of about 251 pixels may leave
  // gaps, so two of the eight samples may miss.
  EXPECT_GE(inked, 6);
}

}  // namespace
}  // namespace engine::render
