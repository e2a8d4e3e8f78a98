// What detail::drawRenderers puts into a camera's pass, without a device: which renderers a camera
// sees (culling mask, view, active and enabled), the order they draw in, and their draw states.
#include <gtest/gtest.h>

#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Layers.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/render/Builders.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderers.h"
#include "support/TestSupport.h"

namespace engine::render {
namespace {

struct WorldDraw : ::testing::Test {
  Runtime rt;
  Camera* camera = nullptr;
  Sprite sprite{"s", 10, 10};
  WorldDraw() {
    camera = GameObject::create("cam")->addComponent<Camera>();
    camera->orthographic = true;
    camera->transform()->setPosition({0, 0, -10});
    sprite.setPixelsPerUnit(10);
  }
  ~WorldDraw() override { SortingLayers::reset(); }
  SpriteRenderer* spriteAt(const char* name, Vector3 at) {
    auto* go = GameObject::create(name);
    go->transform()->setPosition(at);
    auto* r = go->addComponent<SpriteRenderer>();
    r->setSprite(&sprite);
    return r;
  }
  RenderPass draw() {
    RenderPass pass;
    detail::drawRenderers(pass, *camera);
    return pass;
  }
  // The renderers in the order their quads landed in the pass (each sprite is told by its x).
  std::vector<float> order() {
    RenderPass pass = draw();
    std::vector<float> xs;
    for (size_t i = 0; i + 3 < pass.vertices.size(); i += 4)
      xs.push_back((pass.vertices[i].position.x + pass.vertices[i + 2].position.x) / 2);
    return xs;
  }
};

TEST_F(WorldDraw, TransparentOrderIsLayerThenOrderThenDistanceThenCreation) {
  SortingLayers::setNames({"Default", "Front"});
  auto* a = spriteAt("a", {1, 0, 0});
  auto* b = spriteAt("b", {2, 0, 0});
  auto* c = spriteAt("c", {3, 0, 0});
  // Same everything: creation order.
  EXPECT_EQ(order(), (std::vector<float>{1, 2, 3}));
  // Farther first.
  a->transform()->setPosition({1, 0, 1});
  c->transform()->setPosition({3, 0, 5});
  EXPECT_EQ(order(), (std::vector<float>{3, 1, 2}));
  // Sorting order beats distance.
  b->sortingOrder = -1;
  EXPECT_EQ(order(), (std::vector<float>{2, 3, 1}));
  // The sorting layer beats the order.
  a->setSortingLayerName("Front");
  a->sortingOrder = -100;
  EXPECT_EQ(order(), (std::vector<float>{2, 3, 1}));
  b->setSortingLayerName("Front");
  EXPECT_EQ(order(), (std::vector<float>{3, 1, 2}));
  // Same state all along: one draw call for the three quads.
  EXPECT_EQ(draw().commands.size(), 1u);
}

TEST_F(WorldDraw, SortingLayerIdsNameTheLayers) {
  SortingLayers::setNames({"Default", "Back", "Front"});
  auto* a = spriteAt("a", {1, 0, 0});
  EXPECT_EQ(a->sortingLayerID(), 0);
  const int32_t front = sortingLayerNameToID("Front");
  EXPECT_NE(front, 0);
  EXPECT_NE(front, sortingLayerNameToID("Back"));
  a->setSortingLayerID(front);
  EXPECT_EQ(a->sortingLayerName(), "Front");
  // An id no layer has changes nothing; an empty name is "Default".
  a->setSortingLayerID(12345);
  EXPECT_EQ(a->sortingLayerName(), "Front");
  a->setSortingLayerName("");
  EXPECT_EQ(a->sortingLayerName(), "Default");
}

TEST_F(WorldDraw, OpaqueFirstNearestFirstWithDepthWrites) {
  Material opaque("Unlit/Texture");
  auto* back = spriteAt("back", {1, 0, 0});
  auto* near = spriteAt("near", {2, 0, 1});
  auto* far = spriteAt("far", {3, 0, 4});
  near->setSharedMaterial(&opaque);
  far->setSharedMaterial(&opaque);
  back->sortingOrder = -10;
  EXPECT_EQ(order(), (std::vector<float>{2, 3, 1}));
  RenderPass pass = draw();
  ASSERT_EQ(pass.commands.size(), 2u);
  EXPECT_TRUE(pass.commands[0].state.depthTest);
  EXPECT_TRUE(pass.commands[0].state.depthWrite);
  EXPECT_EQ(pass.commands[0].state.blend, BlendMode::Opaque);
  EXPECT_TRUE(pass.commands[1].state.depthTest);
  EXPECT_FALSE(pass.commands[1].state.depthWrite);
  EXPECT_EQ(pass.commands[1].state.blend, BlendMode::Alpha);
  // Queues split opaque from transparent whatever the shader.
  opaque.setRenderQueue(3000);
  EXPECT_EQ(order(), (std::vector<float>{1, 3, 2}));
}

TEST_F(WorldDraw, OnlyWhatTheCameraSees) {
  auto* a = spriteAt("a", {1, 0, 0});
  auto* b = spriteAt("b", {2, 0, 0});
  auto* c = spriteAt("c", {3, 0, 0});
  b->gameObject()->setLayer(8);
  camera->cullingMask = ~(1 << 8);
  EXPECT_EQ(order(), (std::vector<float>{1, 3}));
  EXPECT_TRUE(a->isVisible());
  EXPECT_FALSE(b->isVisible());
  camera->cullingMask = 1 << 8;
  EXPECT_EQ(order(), (std::vector<float>{2}));
  camera->cullingMask = -1;
  a->setEnabled(false);
  c->gameObject()->setActive(false);
  EXPECT_EQ(order(), (std::vector<float>{2}));
  // Out of the view (5 units up and down, 5 x aspect across) or behind the camera.
  a->setEnabled(true);
  a->transform()->setPosition({0, 7, 0});
  b->transform()->setPosition({0, 0, -20});
  EXPECT_TRUE(order().empty());
  a->transform()->setPosition({0, 5.2f, 0});
  EXPECT_EQ(order().size(), 1u);
}

TEST_F(WorldDraw, DrawStateCarriesTheMaterialAndTheCameraTransform) {
  Texture2D tex("t", 2, 2);
  Material m("Unlit/Transparent");
  m.setColor(Color{1, 0.5f, 0, 1});
  m.setMainTexture(&tex);
  m.setVector("_MainTex_ST", {2, 2, 0.5f, 0});
  Mesh mesh("tri");
  mesh.setVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  ASSERT_TRUE(mesh.setTriangles({0, 1, 2}).ok());
  auto* go = GameObject::create("mesh");
  go->addComponent<MeshFilter>()->setSharedMesh(&mesh);
  go->addComponent<MeshRenderer>()->setSharedMaterial(&m);
  auto* s = spriteAt("sprite", {2, 0, 0});
  RenderPass pass = draw();
  ASSERT_EQ(pass.commands.size(), 2u);
  const DrawState& st = pass.commands[0].state;
  EXPECT_EQ(st.shader, Shaders::find("Unlit/Transparent"));
  EXPECT_EQ(st.texture, &tex);
  EXPECT_EQ(st.tint, (Color{1, 0.5f, 0, 1}));
  EXPECT_EQ(st.textureST, (Vector4{2, 2, 0.5f, 0}));
  const Matrix4x4 expected = camera->projectionMatrix() * camera->worldToCameraMatrix();
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(st.transform.m[i], expected.m[i]);
  // The sprite draws from the sprite's image, not the material's texture.
  EXPECT_EQ(pass.commands[1].state.texture, spriteTexture(sprite));
  EXPECT_EQ(pass.commands[1].state.shader, Shaders::find("Sprites/Default"));
  (void)s;

  // Additive shaders tint with _TintColor.
  m.setShader("Particles/Additive");
  m.setColor("_TintColor", Color{0.5f, 0.5f, 0.5f, 1});
  pass = draw();
  EXPECT_EQ(pass.commands[0].state.blend, BlendMode::Additive);
  EXPECT_EQ(pass.commands[0].state.tint, (Color{0.5f, 0.5f, 0.5f, 1}));
  // An unknown shader still draws (the back end shows it in magenta), with one warning naming it.
  testsupport::LogCapture log;
  m.setShader("Nope/Missing");
  pass = draw();
  pass = draw();
  ASSERT_EQ(pass.commands.size(), 2u);
  EXPECT_EQ(pass.commands[0].state.shader, nullptr);
  int warnings = 0;
  for (const std::string& line : log.lines())
    warnings += line.find("unknown shader \"Nope/Missing\"") != std::string::npos;
  EXPECT_EQ(warnings, 1);
}

}  // namespace
}  // namespace engine::render
