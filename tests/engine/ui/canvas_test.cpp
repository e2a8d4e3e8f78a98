// Canvases, graphics, canvas groups and the rebuild pass.
#include <gtest/gtest.h>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasUpdate.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"

using namespace engine;
using namespace engine::ui;

namespace {

// Gives each test a Runtime of its own and a screen of 800 by 600 pixels, from which the expected
// positions below are worked out. A test builds its objects, runs frame(), then looks at the
// rects, meshes and depths that step left.
struct UiFixture : ::testing::Test {
  Runtime rt;
  void SetUp() override { App::setScreenSize(800, 600); }
  // 1/64 is a power of two, so a double holds it exactly and the fade test can count on 16 frames
  // being 0.25 s.
  void frame() { rt.loop().step(1.0 / 64); }
  // The cast to RectTransform rests on the object having been created with true, so keep the two
  // together.
  GameObject* child(GameObject* parent, const char* name, Vector2 size) {
    GameObject* g = GameObject::create(name, true);
    g->transform()->setParent(parent->transform(), false);
    static_cast<RectTransform*>(g->transform())->setSizeDelta(size);
    return g;
  }
};

// A plain graphic that counts its builds (the base quad).
class Box : public MaskableGraphic {
  ENGINE_OBJECT(Box, MaskableGraphic)
};

class Doubler : public Behaviour, public IMeshModifier {
  ENGINE_OBJECT(Doubler, Behaviour)
 public:
  void modifyMesh(VertexHelper& mesh) override {
    // auto rather than auto& makes v a list of its own when vertices() returns a reference, so
    // shifting x leaves the first quad in place and the loop's bound stays put while addQuad
    // appends.
    auto v = mesh.vertices();
    for (auto& x : v) x.position.x += 1000;
    // Writing i + 3 < size instead of i < size - 3 keeps an empty list from wrapping the unsigned
    // difference. With 4 vertices, i = 0 passes (3 < 4) and i = 4 stops.
    for (size_t i = 0; i + 3 < v.size(); i += 4) mesh.addQuad(v[i], v[i + 1], v[i + 2], v[i + 3]);
  }
};

}  // namespace

TEST_F(UiFixture, OverlayRootCoversTheScreenDividedByItsScale) {
  GameObject* root = GameObject::create("Canvas", true);
  Canvas* c = root->addComponent<Canvas>();
  // Scale 2 halves the rect to 400 by 300 and doubles it again in world space: 200 * 2 = 400
  // either side of x = 400, so the corners run from 0 to 800.
  c->setScaleFactor(2);
  frame();
  auto* rt = static_cast<RectTransform*>(root->transform());
  EXPECT_EQ(rt->rect().width, 400);
  EXPECT_EQ(rt->rect().height, 300);
  EXPECT_EQ(rt->position(), (Vector3{400, 300, 0}));
  auto corners = rt->getWorldCorners();
  EXPECT_EQ(corners[0], (Vector3{0, 0, 0}));
  EXPECT_EQ(corners[2], (Vector3{800, 600, 0}));
}

TEST_F(UiFixture, CameraCanvasFillsTheViewAtPlaneDistance) {
  GameObject* camObj = GameObject::create("Cam");
  Camera* cam = camObj->addComponent<Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 3;  // 6 units high
  GameObject* root = GameObject::create("Canvas", true);
  Canvas* c = root->addComponent<Canvas>();
  c->setRenderMode(RenderMode::ScreenSpaceCamera);
  c->setWorldCamera(cam);
  c->setPlaneDistance(10);
  frame();
  auto* rt = static_cast<RectTransform*>(root->transform());
  EXPECT_EQ(rt->position(), (Vector3{0, 0, 10}));
  EXPECT_FLOAT_EQ(rt->localScale().x, 6.f / 600.f);
  // The top-right corner lands on the top-right pixel of the screen.
  Vector3 tr = cam->worldToScreenPoint(rt->getWorldCorners()[2]);
  EXPECT_NEAR(tr.x, 800, 1e-2);
  EXPECT_NEAR(tr.y, 600, 1e-2);
  EXPECT_NEAR(tr.z, 10, 1e-4);
}

TEST_F(UiFixture, UnchangedGraphicIsNotRebuiltAndChangesAre) {
  GameObject* root = GameObject::create("Canvas", true);
  root->addComponent<Canvas>();
  GameObject* g = child(root, "Box", {10, 20});
  Box* box = g->addComponent<Box>();
  frame();
  ASSERT_EQ(box->meshBuilds(), 1u);
  ASSERT_EQ(box->mesh().currentVertCount(), 4);
  // Upper edge first: top-left then top-right.
  EXPECT_EQ(box->mesh().vertex(0).position, (Vector3{-5, 10, 0}));
  EXPECT_EQ(box->mesh().vertex(1).position, (Vector3{5, 10, 0}));
  EXPECT_EQ(box->mesh().vertex(3).position, (Vector3{-5, -10, 0}));
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(box->meshBuilds(), 1u);

  // Two colour calls and a resize before one frame must share a single build: the count goes from
  // 1 to 2, and the mesh shows both changes (30 / 2 = 15, and red).
  box->setColor(Color::red());
  box->setColor(Color::red());
  static_cast<RectTransform*>(g->transform())->setSizeDelta({30, 20});
  frame();
  EXPECT_EQ(box->meshBuilds(), 2u);
  EXPECT_EQ(box->mesh().vertex(0).position, (Vector3{-15, 10, 0}));
  EXPECT_EQ(box->mesh().vertex(0).color, (Color32{255, 0, 0, 255}));
}

TEST_F(UiFixture, MeshModifiersEditTheBuiltMesh) {
  GameObject* root = GameObject::create("Canvas", true);
  root->addComponent<Canvas>();
  GameObject* g = child(root, "Box", {10, 10});
  Box* box = g->addComponent<Box>();
  auto* d = g->addComponent<Doubler>();
  frame();
  ASSERT_EQ(box->mesh().currentVertCount(), 8);
  // Vertex 4 is the modifier's copy of vertex 0: -5 + 1000.
  EXPECT_EQ(box->mesh().vertex(4).position.x, 995);
  d->setEnabled(false);
  // Marked by hand, so the test does not depend on setEnabled of a modifier asking for a new
  // build.
  box->setVerticesDirty();
  frame();
  EXPECT_EQ(box->mesh().currentVertCount(), 4);
}

TEST_F(UiFixture, NaNOrZeroSizedRectsGiveAnEmptyMesh) {
  GameObject* root = GameObject::create("Canvas", true);
  root->addComponent<Canvas>();
  // Each bad width comes with a valid height, so the width alone must empty the mesh. NaN needs
  // its own case: NaN <= 0 is false, so a plain check for a non-positive width would let it
  // through.
  for (Vector2 size : {Vector2{0, 10}, Vector2{NAN, 10}, Vector2{INFINITY, 5}, Vector2{-4, 4}}) {
    GameObject* g = child(root, "Box", size);
    Box* box = g->addComponent<Box>();
    frame();
    EXPECT_EQ(box->mesh().currentVertCount(), 0) << size.x;
  }
}

TEST_F(UiFixture, CanvasGroupsMultiplyAlphaAndStopAtIgnoreParentGroups) {
  GameObject* root = GameObject::create("Canvas", true);
  root->addComponent<Canvas>();
  GameObject* a = child(root, "A", {10, 10});
  GameObject* b = child(a, "B", {10, 10});
  GameObject* c = child(b, "C", {10, 10});
  a->addComponent<CanvasGroup>()->setAlpha(0.5f);
  auto* gb = b->addComponent<CanvasGroup>();
  gb->setAlpha(0.5f);
  Box* box = c->addComponent<Box>();
  // 0.5 * 0.5, read with no frame in between: the setters take effect at once.
  EXPECT_FLOAT_EQ(box->inheritedAlpha(), 0.25f);
  gb->setIgnoreParentGroups(true);
  EXPECT_FLOAT_EQ(box->inheritedAlpha(), 0.5f);
  // A disabled group drops out whole, its ignore flag included, so the search goes past B up to A.
  gb->setEnabled(false);
  EXPECT_FLOAT_EQ(box->inheritedAlpha(), 0.5f);  // A's alone
  a->getComponent<CanvasGroup>()->setInteractable(false);
  EXPECT_FALSE(CanvasGroup::allowsInteraction(c));
  EXPECT_TRUE(CanvasGroup::allowsRaycasts(c));
}

TEST_F(UiFixture, RaycastHitsThePaddedRectAndRespectsBlockingGroups) {
  GameObject* root = GameObject::create("Canvas", true);
  root->addComponent<Canvas>();
  GameObject* g = child(root, "Box", {100, 50});  // centred on the screen: x 350..450, y 275..325
  Box* box = g->addComponent<Box>();
  frame();
  struct Case {
    Vector2 p;
    bool hit;
  } cases[] = {{{400, 300}, true}, {{350, 275}, true}, {{450, 325}, true}, {{349, 300}, false}, {{400, 326}, false}};
  for (auto& k : cases) EXPECT_EQ(box->raycast(k.p, nullptr), k.hit) << k.p.x << "," << k.p.y;
  // The first component pads the left side: the hit area now starts at 350 + 10 = 360, between the
  // two probes.
  box->setRaycastPadding({10, 0, 0, 0});
  EXPECT_FALSE(box->raycast({355, 300}, nullptr));
  EXPECT_TRUE(box->raycast({365, 300}, nullptr));
  root->addComponent<CanvasGroup>()->setBlocksRaycasts(false);
  EXPECT_FALSE(box->raycast({400, 300}, nullptr));
}

TEST_F(UiFixture, DrawOrderFollowsTheHierarchyAndSortingGroups) {
  GameObject* root = GameObject::create("Canvas", true);
  Canvas* rc = root->addComponent<Canvas>();
  Box* a = child(root, "A", {1, 1})->addComponent<Box>();
  GameObject* nested = child(root, "Nested", {1, 1});
  Canvas* nc = nested->addComponent<Canvas>();
  Box* n1 = child(nested, "N1", {1, 1})->addComponent<Box>();
  Box* b = child(root, "B", {1, 1})->addComponent<Box>();
  frame();
  // Depth counts graphics in hierarchy order across the nested canvas: A, then N1 inside Nested,
  // then B.
  EXPECT_EQ(a->depth(), 0);
  EXPECT_EQ(n1->depth(), 1);
  EXPECT_EQ(b->depth(), 2);
  nc->setOverrideSorting(true);
  nc->setSortingOrder(5);
  frame();
  // Override sorting gives the nested canvas a count of its own starting at 0, and B moves up into
  // the gap N1 left. The root canvas of nc stays rc.
  EXPECT_EQ(n1->depth(), 0);
  EXPECT_EQ(b->depth(), 1);
  auto groups = Canvas::sortedGroups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], rc);
  EXPECT_EQ(groups[1], nc);
  EXPECT_EQ(n1->canvas(), nc);
  EXPECT_EQ(nc->rootCanvas(), rc);
  b->transform()->setAsFirstSibling();
  frame();
  EXPECT_EQ(b->depth(), 0);
  EXPECT_EQ(a->depth(), 1);
}

TEST_F(UiFixture, CrossFadeMovesTheRendererColourOnly) {
  GameObject* root = GameObject::create("Canvas", true);
  root->addComponent<Canvas>();
  Box* box = child(root, "Box", {1, 1})->addComponent<Box>();
  box->crossFadeAlpha(0, 0.5f, false);
  for (int i = 0; i < 16; ++i) frame();  // 0.25 s
  EXPECT_NEAR(box->rendererColor().a, 0.5f, 1e-4);
  EXPECT_EQ(box->color().a, 1.f);
  // 48 frames are 0.75 s, past the end of the 0.5 s fade, so the alpha must rest exactly on the
  // target.
  for (int i = 0; i < 32; ++i) frame();
  EXPECT_EQ(box->rendererColor().a, 0.f);
  EXPECT_FALSE(box->crossFading());
}

namespace {
// A controller that sizes its children to its preferred width (a tiny layout group).
class Stack : public Behaviour, public ILayoutGroup, public ILayoutElement {
  ENGINE_OBJECT(Stack, Behaviour)
 public:
  int horizontalCalls = 0;
  void calculateLayoutInputHorizontal() override { ++horizontalCalls; }
  float preferredWidth() const override { return 42; }
  // Asks LayoutUtility rather than its own preferredWidth(), so the 42 has to come back through
  // the lookup of layout elements on this object.
  void setLayoutHorizontal() override {
    for (Transform* t : transform()->children())
      static_cast<RectTransform*>(t)->setSizeDelta(
          {LayoutUtility::getPreferredWidth(static_cast<RectTransform*>(transform())), 7});
  }
  void setLayoutVertical() override {}

 protected:
  // Enabling only queues the work; the children are read when the frame runs, which is why an item
  // added after this point is still sized.
  void onEnable() override { LayoutRebuilder::markLayoutForRebuild(static_cast<RectTransform*>(transform())); }
};
}  // namespace

TEST_F(UiFixture, LayoutRootsRebuildOnceInTheFrameAfterBeingMarked) {
  GameObject* root = GameObject::create("Canvas", true);
  root->addComponent<Canvas>();
  GameObject* s = child(root, "Stack", {100, 100});
  Stack* stack = s->addComponent<Stack>();
  GameObject* item = child(s, "Item", {1, 1});
  frame();
  EXPECT_EQ(static_cast<RectTransform*>(item->transform())->sizeDelta(), (Vector2{42, 7}));
  int calls = stack->horizontalCalls;
  frame();
  EXPECT_EQ(stack->horizontalCalls, calls);
  LayoutRebuilder::markLayoutForRebuild(static_cast<RectTransform*>(s->transform()));
  // A second mark before the frame must merge with the first: one more pass, not two.
  LayoutRebuilder::markLayoutForRebuild(static_cast<RectTransform*>(s->transform()));
  frame();
  EXPECT_EQ(stack->horizontalCalls, calls + 1);
}
