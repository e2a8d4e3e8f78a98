// Transform trees: sibling order, reparenting, path search, local/world conversions; and the
// rectangle placement of RectTransform.
#include <gtest/gtest.h>

#include <functional>

#include "../math/test_helpers.h"
#include "core_support.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"

using namespace engine;
using coretest::addProbe;
using coretest::journal;
using Strings = std::vector<std::string>;

namespace {

class TransformTest : public coretest::CoreTest {
 protected:
  // The object starts as a root of the scene and then moves under its parent with its local values
  // kept. With rect set it carries a RectTransform, which the casts in RectTransformTest depend
  // on.
  static Transform* make(const char* name, Transform* parent = nullptr, bool rect = false) {
    GameObject* g = GameObject::create(name, rect);
    if (parent) g->transform()->setParent(parent, false);
    return g->transform();
  }
  static Strings childNames(const Transform* t) {
    Strings out;
    for (Transform* c : t->children()) out.push_back(c->gameObject()->name());
    return out;
  }
  // The margin is absolute. Near 1000, neighbouring floats are already about 0.00006 apart, so
  // there it leaves room for little more than one step of rounding.
  static bool near(float a, float b) { return std::fabs(a - b) <= 1e-4f; }
};

TEST_F(TransformTest, SiblingOrderFollowsTheIndexOperations) {
  Transform* p = make("P");
  Transform* a = make("A", p);
  Transform* b = make("B", p);
  Transform* c = make("C", p);
  EXPECT_EQ(childNames(p), (Strings{"A", "B", "C"}));
  EXPECT_EQ(c->getSiblingIndex(), 2);
  EXPECT_EQ(p->getChild(1), b);

  struct Case {
    Transform* t;
    // The two codes are handled in the loop and do not reach setSiblingIndex. Negative indices for
    // that call need another value, such as the -50 below.
    int index;  // -1: setAsFirstSibling, -2: setAsLastSibling
    Strings expected;
  };
  // Each row starts from the order the row before left, so rows cannot be moved on their own. For
  // example C, B, A becomes B, A, C when c goes last, and then A, C, B when b is sent to 99, which
  // is clamped to the end. The last row asks for the place a already has.
  const Case cases[] = {
      {c, -1, {"C", "A", "B"}}, {b, 1, {"C", "B", "A"}},   {c, -2, {"B", "A", "C"}},
      {b, 99, {"A", "C", "B"}}, {b, -50, {"B", "A", "C"}}, {a, 1, {"B", "A", "C"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& k = cases[i];
    if (k.index == -1)
      k.t->setAsFirstSibling();
    else if (k.index == -2)
      k.t->setAsLastSibling();
    else
      k.t->setSiblingIndex(k.index);
    EXPECT_EQ(childNames(p), k.expected);
    // After each move the indices must run from 0 without gaps, and getChild and getSiblingIndex
    // must agree on them.
    for (int j = 0; j < p->childCount(); ++j) EXPECT_EQ(p->getChild(j)->getSiblingIndex(), j);
  }

  EXPECT_EQ(p->getChild(3), nullptr);
  EXPECT_EQ(p->getChild(-1), nullptr);
  // With three children, 3 and -1 are just outside the range and log one error each. The total of
  // two also shows that the clamped indices 99 and -50 above were accepted without an error.
  EXPECT_EQ(logs.count(LogType::Error), 2);

  // Roots are ordered within their scene.
  Transform* r2 = make("R2");
  // P was created first, so it leads the roots, and R2 follows until it is moved to the front.
  EXPECT_EQ(p->getSiblingIndex(), 0);
  EXPECT_EQ(r2->getSiblingIndex(), 1);
  r2->setAsFirstSibling();
  auto roots = SceneManager::getActiveScene().getRootGameObjects();
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0], r2->gameObject());
  EXPECT_EQ(p->getSiblingIndex(), 1);
}

TEST_F(TransformTest, ReparentingKeepsWorldPlacementOrLocalValues) {
  Transform* p = make("P");
  p->setPosition({2, 0, 0});
  p->setRotation(Quaternion::euler(0, 0, 90));
  p->setLocalScale({2, 2, 2});
  // Both ways start from the same numbers. With true the world values must survive and the local
  // ones change; with false it is the other way round. Each pass makes its own child and destroys
  // it at the end.
  for (bool keepWorld : {true, false}) {
    SCOPED_TRACE(keepWorld);
    Transform* c = make("C");
    c->setPosition({1, 1, 0});
    c->setRotation(Quaternion::euler(0, 0, 30));
    c->setLocalScale({1, 1, 1});
    addProbe(c->gameObject());
    // Adding the probe may already have written to the journal. Clearing it leaves only what the
    // reparenting causes.
    journal().clear();
    c->setParent(p, keepWorld);
    EXPECT_EQ(c->parent(), p);
    EXPECT_EQ(journal(), (Strings{"C.parentChanged"}));
    if (keepWorld) {
      EXPECT_TRUE(vecNear(c->position(), {1, 1, 0}));
      EXPECT_TRUE(sameRotation(c->rotation(), Quaternion::euler(0, 0, 30)));
      EXPECT_TRUE(vecNear(c->lossyScale(), {1, 1, 1}));
      // The parent doubles sizes, so a world scale of 1 needs a local scale of 0.5.
      EXPECT_TRUE(vecNear(c->localScale(), {0.5f, 0.5f, 0.5f}));
      // (1,1) is (-1,1) from the parent; unrotated by 90 that is (1,1); halved by the scale.
      EXPECT_TRUE(vecNear(c->localPosition(), {0.5f, 0.5f, 0}));
      // The child's 30 degrees in the world minus the parent's 90 gives -60.
      EXPECT_TRUE(sameRotation(c->localRotation(), Quaternion::euler(0, 0, -60)));
    } else {
      EXPECT_TRUE(vecNear(c->localPosition(), {1, 1, 0}));
      EXPECT_TRUE(vecNear(c->position(), {0, 2, 0}));  // rotated to (-1,1), doubled, moved by 2
      // Here the local 30 degrees are kept and the parent's 90 are added, giving 120.
      EXPECT_TRUE(sameRotation(c->rotation(), Quaternion::euler(0, 0, 120)));
      EXPECT_TRUE(vecNear(c->lossyScale(), {2, 2, 2}));
    }
    Vector3 world = c->position();
    // Leaving the parent with the world placement kept must work from either starting point, so
    // the position is taken just before and compared just after.
    c->setParent(nullptr, true);
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_TRUE(vecNear(c->position(), world));
    destroyImmediate(c->gameObject());
  }
}

TEST_F(TransformTest, AParentCannotBecomeItsOwnDescendant) {
  Transform* a = make("A");
  Transform* b = make("B", a);
  Transform* c = make("C", b);
  // Three ways to close a loop: under a grandchild, under itself, and under a direct child. Each
  // one must log an error and leave the tree as it was, since walking up from a node in a loop
  // would not end.
  a->setParent(c);
  a->setParent(a);
  b->setParent(c, false);
  EXPECT_EQ(logs.count(LogType::Error), 3);
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(b->parent(), a);
  EXPECT_EQ(c->parent(), b);
  // isChildOf looks through the whole chain of parents: c is two levels below a and still counts.
  EXPECT_TRUE(c->isChildOf(a));
  EXPECT_FALSE(a->isChildOf(c));
  EXPECT_EQ(c->root(), a);
}

TEST_F(TransformTest, ReparentingUnderAnInactiveParentDeactivates) {
  Transform* off = make("Off");
  off->gameObject()->setActive(false);
  Transform* c = make("C");
  addProbe(c->gameObject());
  journal().clear();
  c->setParent(off);
  EXPECT_FALSE(c->gameObject()->activeInHierarchy());
  c->setParent(nullptr);
  EXPECT_TRUE(c->gameObject()->activeInHierarchy());
  // In both directions the change of active state comes before the notice of the new parent, so a
  // component hearing parentChanged is already disabled or enabled to match its new place.
  EXPECT_EQ(journal(), (Strings{"C.onDisable", "C.parentChanged", "C.onEnable", "C.parentChanged"}));
}

TEST_F(TransformTest, FindWalksSlashSeparatedNames) {
  Transform* root = make("Root");
  Transform* panel = make("Panel", root);
  Transform* button = make("Button", panel);
  Transform* label = make("Label", button);
  Transform* hidden = make("Hidden", panel);
  hidden->gameObject()->setActive(false);
  struct Case {
    const char* path;
    Transform* expected;
  };
  // Empty parts between slashes are skipped, ".." goes up one level, the empty path is the start
  // itself, and inactive objects are found too. "Button" alone gives null, because each part is
  // looked up among direct children only.
  const Case cases[] = {
      {"Panel", panel},          {"Panel/Button/Label", label}, {"Panel/Hidden", hidden},
      {"Panel//Button", button}, {"Panel/Button/..", panel},    {"", root},
      {"Button", nullptr},       {"Panel/Nothing", nullptr},    {"Panel/Button/Label/X", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(root->find(c.path), c.expected);
  }
  EXPECT_EQ(panel->find("Button/Label"), label);
}

// Parent placements and where a local point lands in the world, worked out by hand.
TEST_F(TransformTest, LocalAndWorldConversionsAgree) {
  struct Case {
    const char* name;
    Vector3 position, euler, scale;
    Vector3 world;  // of the local point (1, 2, 3)
    bool invertible;
  };
  // A point is scaled, then turned, then moved. In "all three", (1, 2, 3) becomes (2, 2, 3) by the
  // scale, (-2, 2, 3) by the quarter turn about z, and (-1, 3, 4) by the move. Another order would
  // give another result.
  const Case cases[] = {
      {"identity", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 2, 3}, true},
      {"moved", {10, 0, -5}, {0, 0, 0}, {1, 1, 1}, {11, 2, -2}, true},
      {"turned about z", {0, 0, 0}, {0, 0, 90}, {1, 1, 1}, {-2, 1, 3}, true},
      {"turned about y", {0, 0, 0}, {0, 90, 0}, {1, 1, 1}, {3, 2, -1}, true},
      {"scaled", {0, 0, 0}, {0, 0, 0}, {2, 3, 4}, {2, 6, 12}, true},
      {"flat in z", {0, 0, 7}, {0, 0, 0}, {2, 2, 0}, {2, 4, 7}, false},
      {"all three", {1, 1, 1}, {0, 0, 90}, {2, 1, 1}, {-1, 3, 4}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Transform* p = make("P");
    p->setLocalPosition(k.position);
    p->setLocalEulerAngles(k.euler);
    p->setLocalScale(k.scale);
    Transform* c = make("C", p);
    c->setLocalPosition({1, 2, 3});

    // The same point is reached in three ways, as a child's position, through transformPoint and
    // through the matrix, so the three cannot drift apart unnoticed.
    EXPECT_TRUE(vecNear(c->position(), k.world, 1e-4f));
    EXPECT_TRUE(vecNear(p->transformPoint({1, 2, 3}), k.world, 1e-4f));
    EXPECT_TRUE(vecNear(p->localToWorldMatrix().multiplyPoint3x4({1, 2, 3}), k.world, 1e-4f));
    // Directions turn only; vectors also scale.
    Quaternion r = Quaternion::euler(k.euler);
    EXPECT_TRUE(vecNear(p->transformDirection({1, 0, 0}), r * Vector3{1, 0, 0}, 1e-4f));
    // Only the x scale matters for this vector. In "all three" it becomes (2, 0, 0) and then (0,
    // 2, 0), while the direction above becomes (0, 1, 0).
    EXPECT_TRUE(vecNear(p->transformVector({1, 0, 0}), r * Vector3{k.scale.x, 0, 0}, 1e-4f));
    // Directions ignore the scale, so this round trip must also hold for the parent that is flat
    // in z.
    EXPECT_TRUE(vecNear(p->inverseTransformDirection(p->transformDirection({0, 1, 0})), {0, 1, 0}, 1e-4f));

    Vector3 back = p->inverseTransformPoint(k.world);
    // With a scale of 0, a plain division would give infinity or NaN. The numbers must stay finite
    // even where the inverse does not exist.
    for (float v : {back.x, back.y, back.z}) EXPECT_TRUE(std::isfinite(v));
    if (k.invertible) {
      EXPECT_TRUE(vecNear(back, {1, 2, 3}, 1e-4f));
      EXPECT_TRUE(vecNear(p->inverseTransformVector(p->transformVector({1, 2, 3})), {1, 2, 3}, 1e-4f));
    } else {
      // The collapsed axis reads 0; the others come back.
      EXPECT_TRUE(vecNear(back, {1, 2, 0}, 1e-4f));
    }
    // Setting a world position goes through the inverse: it lands where asked (on the plane).
    c->setPosition(k.world + Vector3{1, 1, 0});
    // The offset leaves z alone, so for the flat parent the goal still lies in its plane at z = 7
    // and can be reached.
    EXPECT_TRUE(vecNear(c->position(), k.world + Vector3{1, 1, 0}, 1e-4f));
    for (float v : {c->localPosition().x, c->localPosition().y, c->localPosition().z}) EXPECT_TRUE(std::isfinite(v));
    destroyImmediate(p->gameObject());
  }
}

TEST_F(TransformTest, RotationsComposeThroughTheChain) {
  Transform* p = make("P");
  p->setLocalEulerAngles({0, 0, 90});
  Transform* c = make("C", p);
  c->setLocalEulerAngles({0, 0, 30});
  EXPECT_TRUE(sameRotation(c->rotation(), Quaternion::euler(0, 0, 120)));
  EXPECT_NEAR(c->eulerAngles().z, 120.f, 1e-3f);
  // This sets the world angle. Under a parent turned by 90, a world angle of 45 needs a local
  // angle of -45.
  c->setEulerAngles({0, 0, 45});
  EXPECT_NEAR(c->localEulerAngles().z, 315.f, 1e-3f);  // -45, as an angle in [0, 360)
  EXPECT_TRUE(vecNear(c->right(), {std::sqrt(0.5f), std::sqrt(0.5f), 0}));
  EXPECT_TRUE(vecNear(c->up(), {-std::sqrt(0.5f), std::sqrt(0.5f), 0}));
  EXPECT_TRUE(vecNear(c->forward(), {0, 0, 1}));

  // With the local position at zero the child sits at the parent's origin, which is also the
  // world's, so the moves below can be read directly as world positions.
  c->setLocalPosition({0, 0, 0});
  c->translate({1, 0, 0});  // along its own right
  EXPECT_TRUE(vecNear(c->position(), {std::sqrt(0.5f), std::sqrt(0.5f), 0}));
  // With true the step follows the world's axes: y grows by exactly 1, although the child itself
  // is turned by 45 degrees.
  c->translate({0, 1, 0}, true);
  EXPECT_TRUE(vecNear(c->position(), {std::sqrt(0.5f), std::sqrt(0.5f) + 1, 0}));
  // Parent, child and world share the z axis here, so the angles simply add: 45 + 45 gives 90, and
  // the world turn after it gives 180.
  c->rotate({0, 0, 45});
  EXPECT_TRUE(sameRotation(c->rotation(), Quaternion::euler(0, 0, 90)));
  c->rotate({0, 0, 90}, true);
  EXPECT_TRUE(sameRotation(c->rotation(), Quaternion::euler(0, 0, 180)));
}

// ---- RectTransform ---------------------------------------------------------------------------

class RectTransformTest : public TransformTest {
 protected:
  RectTransform* canvas() {
    auto* r = static_cast<RectTransform*>(make("Canvas", nullptr, true));
    // Without a parent rectangle the size delta is the size itself. With the pivot in the middle,
    // the canvas runs from -100 to 100 and from -50 to 50, and the numbers in the tests below
    // build on that.
    r->setSizeDelta({200, 100});
    return r;
  }
  static RectTransform* rectChild(const char* name, Transform* parent) {
    // The static_cast is only valid because make is told to create a rectangle. A plain transform
    // must not come through here.
    return static_cast<RectTransform*>(make(name, parent, true));
  }
  static bool rectIs(const Rect& r, float x, float y, float w, float h) {
    return near(r.x, x) && near(r.y, y) && near(r.width, w) && near(r.height, h);
  }
};

TEST_F(RectTransformTest, TheRectFollowsAnchorsPivotAndSize) {
  RectTransform* parent = canvas();
  EXPECT_TRUE(rectIs(parent->rect(), -100, -50, 200, 100));
  RectTransform* c = rectChild("C", parent);

  struct Case {
    const char* name;
    Vector2 anchorMin, anchorMax, pivot, anchored, sizeDelta;
    float x, y, w, h;  // rect
    float px, py;      // local position
  };
  // The size is the span between the anchors plus the size delta, so "stretched" is 200 - 20 = 180
  // wide. The position is the pivot's point between the anchors plus the anchored position. For
  // "left half" the anchors run from -100 to 0, the middle is -50, and 10 more gives -40.
  const Case cases[] = {
      {"centred", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {40, 20}, -20, -10, 40, 20, 0, 0},
      {"stretched", {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {-20, -10}, -90, -45, 180, 90, 0, 0},
      {"stretched, pivot low-left", {0, 0}, {1, 1}, {0, 0}, {0, 0}, {-20, -10}, 0, 0, 180, 90, -100, -50},
      {"top-right corner", {1, 1}, {1, 1}, {1, 1}, {-5, -5}, {30, 10}, -30, -10, 30, 10, 95, 45},
      {"left half", {0, 0}, {.5f, 1}, {.5f, .5f}, {10, 0}, {0, 0}, -50, -50, 100, 100, -40, 0},
  };
  // The same child is used throughout, so each round sets all five values and nothing is left over
  // from the row before.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c->setAnchorMin(k.anchorMin);
    c->setAnchorMax(k.anchorMax);
    c->setPivot(k.pivot);
    c->setAnchoredPosition(k.anchored);
    c->setSizeDelta(k.sizeDelta);
    EXPECT_TRUE(rectIs(c->rect(), k.x, k.y, k.w, k.h));
    EXPECT_TRUE(vecNear(c->localPosition(), {k.px, k.py, 0}));
    // Offsets are the corners relative to the anchors: lower-left and upper-right.
    Vector2 oMin = c->offsetMin(), oMax = c->offsetMax();
    float anchorLeft = -100 + 200 * k.anchorMin.x, anchorBottom = -50 + 100 * k.anchorMin.y;
    float anchorRight = -100 + 200 * k.anchorMax.x, anchorTop = -50 + 100 * k.anchorMax.y;
    // The local position plus the rectangle's x is the left edge in the parent's space. For
    // "top-right corner" that is 95 - 30 = 65 with the anchor at 100, so the lower offset is -35,
    // while the right edge at 95 gives an upper offset of -5.
    EXPECT_TRUE(near(anchorLeft + oMin.x, k.px + k.x));
    EXPECT_TRUE(near(anchorBottom + oMin.y, k.py + k.y));
    EXPECT_TRUE(near(anchorRight + oMax.x, k.px + k.x + k.w));
    EXPECT_TRUE(near(anchorTop + oMax.y, k.py + k.y + k.h));
  }
}

TEST_F(RectTransformTest, OffsetsMoveOneEdgeOnly) {
  RectTransform* c = rectChild("C", canvas());
  c->setAnchorMin({0, 0});
  c->setAnchorMax({1, 1});
  c->setSizeDelta({-20, -10});
  // The size delta of -20 by -10 is shared evenly between opposite sides because the pivot is in
  // the middle: 10 and 5 inwards from each edge.
  EXPECT_TRUE(vecNear(Vector3{c->offsetMin().x, c->offsetMin().y, 0}, {10, 5, 0}));
  EXPECT_TRUE(vecNear(Vector3{c->offsetMax().x, c->offsetMax().y, 0}, {-10, -5, 0}));

  c->setOffsetMin({20, 10});  // left and bottom edges move in; right and top stay
  auto corners = c->getLocalCorners();
  Vector3 pos = c->localPosition();
  // Corner 0 is the lower left and corner 2 the upper right. The left edge is now -100 + 20 = -80
  // and the bottom -50 + 10 = -40, while the right edge stays at 100 - 10 = 90.
  EXPECT_TRUE(near(pos.x + corners[0].x, -80));
  EXPECT_TRUE(near(pos.y + corners[0].y, -40));
  EXPECT_TRUE(near(pos.x + corners[2].x, 90));
  EXPECT_TRUE(near(pos.y + corners[2].y, 45));

  c->setOffsetMax({-30, 0});  // right and top move; left and bottom stay
  corners = c->getLocalCorners();
  pos = c->localPosition();
  EXPECT_TRUE(near(pos.x + corners[0].x, -80));
  EXPECT_TRUE(near(pos.y + corners[0].y, -40));
  EXPECT_TRUE(near(pos.x + corners[2].x, 70));
  EXPECT_TRUE(near(pos.y + corners[2].y, 50));
  // The edges are now at -80 and 70, and at -40 and 50, so the size is 150 by 90. The rectangle is
  // measured from its middle pivot, hence -75 and -45.
  EXPECT_TRUE(rectIs(c->rect(), -75, -45, 150, 90));
}

TEST_F(RectTransformTest, EdgeInsetsAndSizesAlongAnAxis) {
  RectTransform* parent = canvas();
  RectTransform* c = rectChild("C", parent);
  struct Case {
    RectTransform::Edge edge;
    float inset, size;
    float from, to;  // the child's extent along the axis, in the parent's space
  };
  // The inset is measured inwards from the named edge and the size continues from there. Left
  // starts at -100 + 10 = -90 and ends at -40; Right ends at 100 - 10 = 90 and starts at 40.
  const Case cases[] = {
      {RectTransform::Edge::Left, 10, 50, -90, -40},
      {RectTransform::Edge::Right, 10, 50, 40, 90},
      {RectTransform::Edge::Bottom, 5, 20, -45, -25},
      {RectTransform::Edge::Top, 5, 20, 25, 45},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.edge));
    c->setInsetAndSizeFromParentEdge(k.edge, k.inset, k.size);
    bool horizontal = k.edge == RectTransform::Edge::Left || k.edge == RectTransform::Edge::Right;
    auto corners = c->getLocalCorners();
    Vector3 pos = c->localPosition();
    float lo = horizontal ? pos.x + corners[0].x : pos.y + corners[0].y;
    float hi = horizontal ? pos.x + corners[2].x : pos.y + corners[2].y;
    EXPECT_TRUE(near(lo, k.from)) << lo;
    EXPECT_TRUE(near(hi, k.to)) << hi;
  }
  c->setAnchorMin({0, 0});
  c->setAnchorMax({1, 1});
  c->setSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 120);
  c->setSizeWithCurrentAnchors(RectTransform::Axis::Vertical, 30);
  EXPECT_TRUE(near(c->rect().width, 120));
  EXPECT_TRUE(near(c->rect().height, 30));
  // The anchors span the whole parent, so a width of 120 is reached with 120 - 200 = -80, and a
  // height of 30 with 30 - 100 = -70.
  EXPECT_TRUE(near(c->sizeDelta().x, -80));
  EXPECT_TRUE(near(c->sizeDelta().y, -70));
}

TEST_F(RectTransformTest, LocalPositionAndWorldCorners) {
  RectTransform* parent = canvas();
  parent->setLocalPosition({1000, 500, 0});
  parent->setLocalScale({2, 2, 1});
  RectTransform* c = rectChild("C", parent);
  c->setSizeDelta({40, 20});
  c->setLocalPosition({10, 5, 3});
  // Both anchors are still in the parent's centre, which is also its origin, so local and anchored
  // position are the same here.
  EXPECT_TRUE(vecNear(c->anchoredPosition3D(), {10, 5, 3}));
  // The parent's scale doubles x and y but not z: 1000 + 2 * 10, 500 + 2 * 5, and 3.
  EXPECT_TRUE(vecNear(c->position(), {1020, 510, 3}));
  auto w = c->getWorldCorners();
  // Bottom-left, top-left, top-right, bottom-right; local corners (±20, ±10) around (10, 5), doubled.
  const Vector3 expected[] = {{1000 + 2 * -10, 500 + 2 * -5, 3},
                              {1000 + 2 * -10, 500 + 2 * 15, 3},
                              {1000 + 2 * 30, 500 + 2 * 15, 3},
                              {1000 + 2 * 30, 500 + 2 * -5, 3}};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(vecNear(w[size_t(i)], expected[i], 1e-3f)) << i;

  // With anchors apart, the same local position means a different anchored position.
  c->setAnchorMin({0, 0});
  c->setAnchorMax({0, 0});
  // Moving the anchors keeps the anchored position of (10, 5) and so shifts the object: measured
  // from the lower-left corner at (-100, -50), it now stands at (-90, -45).
  EXPECT_TRUE(vecNear(c->localPosition(), {-90, -45, 3}));
  c->setLocalPosition({10, 5, 3});
  // The way from the corner at -100 to 10 is 110, and from -50 to 5 it is 55.
  EXPECT_TRUE(near(c->anchoredPosition().x, 110));
  EXPECT_TRUE(near(c->anchoredPosition().y, 55));

  // A plain transform as parent counts as an empty rectangle at its origin.
  Transform* plain = make("Plain");
  RectTransform* d = rectChild("D", plain);
  d->setAnchorMin({0, 0});
  d->setAnchorMax({1, 1});
  d->setSizeDelta({30, 40});
  // The anchors are spread, but there is no span between them, so the size is the size delta
  // alone.
  EXPECT_TRUE(rectIs(d->rect(), -15, -20, 30, 40));

  // Reparenting with world placement kept recomputes the anchored position.
  c->setParent(nullptr, true);
  EXPECT_TRUE(vecNear(c->position(), {1020, 510, 3}, 1e-3f));
  // Without a parent there is no rectangle to measure from, so the anchored position equals the
  // world position, although the anchors still sit at the lower left.
  EXPECT_TRUE(near(c->anchoredPosition().x, 1020));
}

}  // namespace

namespace {
// Counts onTransformChildrenChanged of its object.
class ChildWatcher : public Component {
  ENGINE_OBJECT(ChildWatcher, Component)
 public:
  int changes = 0;

 protected:
  void onTransformChildrenChanged() override { ++changes; }
};
}  // namespace

TEST_F(TransformTest, ParentsHearWhenTheirChildrenChange) {
  Transform* a = make("A");
  Transform* b = make("B");
  // The watchers are added before there are children, so the counts below start from zero and
  // include the first additions.
  auto* wa = a->gameObject()->addComponent<ChildWatcher>();
  auto* wb = b->gameObject()->addComponent<ChildWatcher>();
  Transform* c = make("C", a);
  Transform* d = make("D", a);
  EXPECT_EQ(wa->changes, 2);  // two added
  d->setAsFirstSibling();
  EXPECT_EQ(wa->changes, 3);
  c->gameObject()->setActive(false);
  c->gameObject()->setActive(true);
  // Switching a child off and on again counts as two changes for the parent, one each way.
  EXPECT_EQ(wa->changes, 5);
  c->setParent(b);  // removed from one, added to the other
  EXPECT_EQ(wa->changes, 6);
  EXPECT_EQ(wb->changes, 1);
  // Destroying a child also reports to the parent it had at that moment, here b, and not to its
  // earlier one.
  destroyImmediate(c->gameObject());
  EXPECT_EQ(wb->changes, 2);
  // Destroying the parent itself tells nobody.
  destroyImmediate(a->gameObject());
}

TEST_F(RectTransformTest, EveryChangeOfPlacementIsCountedAndEqualValuesAreNot) {
  RectTransform* root = canvas();
  RectTransform* r = rectChild("R", root);
  Transform* plain = make("Plain");
  struct Case {
    const char* what;
    // The functions capture the transforms by reference and read them when called, so a row sees
    // whatever the rows before it left behind.
    std::function<void()> set;
  };
  // Each setter with a new value, then the same setter with the value it now holds.
  const Case cases[] = {
      {"local position",
       [&] {
         plain->setLocalPosition({1, 2, 3});
       }},
      {"local rotation",
       [&] {
         plain->setLocalRotation(Quaternion::euler({0, 0, 30}));
       }},
      {"local euler angles",
       [&] {
         plain->setLocalEulerAngles({0, 0, 45});
       }},
      {"local scale",
       [&] {
         plain->setLocalScale({2, 2, 2});
       }},
      {"position",
       [&] {
         plain->setPosition({5, 5, 5});
       }},
      {"rotation",
       [&] {
         plain->setRotation(Quaternion::euler({10, 0, 0}));
       }},
      {"translate",
       [&] {
         plain->translate({1, 0, 0}, true);
       }},
      {"rotate",
       [&] {
         plain->rotate({0, 90, 0});
       }},
      {"anchor min",
       [&] {
         r->setAnchorMin({0.25f, 0.25f});
       }},
      {"anchor max",
       [&] {
         r->setAnchorMax({0.75f, 0.75f});
       }},
      {"pivot",
       [&] {
         r->setPivot({0, 1});
       }},
      {"anchored position",
       [&] {
         r->setAnchoredPosition({7, 8});
       }},
      {"anchored position 3D",
       [&] {
         // x and y already hold 7 and 8 from the row before. Only the depth is new, so this shows
         // that a change in z alone is counted.
         r->setAnchoredPosition3D({7, 8, 9});
       }},
      {"size delta",
       [&] {
         r->setSizeDelta({30, 40});
       }},
      {"offset min",
       [&] {
         r->setOffsetMin({-20, -20});
       }},
      {"offset max",
       [&] {
         r->setOffsetMax({20, 20});
       }},
      {"rect local position",
       [&] {
         r->setLocalPosition({3, 4, 5});
       }},
      {"size along an axis", [&] { r->setSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 60); }},
      {"inset from an edge", [&] { r->setInsetAndSizeFromParentEdge(RectTransform::Edge::Left, 5, 50); }},
      {"sibling order", [&] { make("Sibling", root)->setAsFirstSibling(); }},
  };
  for (const Case& c : cases) {
    uint64_t before = Transform::changeVersion();
    c.set();
    // The counter is shared by all transforms and a single call may raise it more than once, so
    // the test asks only for a larger value, not for one more.
    EXPECT_GT(Transform::changeVersion(), before) << c.what;
  }
  // Setting what is already there counts nothing.
  const Case same[] = {
      {"local position", [&] { plain->setLocalPosition(plain->localPosition()); }},
      {"local rotation", [&] { plain->setLocalRotation(plain->localRotation()); }},
      {"local scale", [&] { plain->setLocalScale(plain->localScale()); }},
      {"anchor min", [&] { r->setAnchorMin(r->anchorMin()); }},
      {"anchor max", [&] { r->setAnchorMax(r->anchorMax()); }},
      {"pivot", [&] { r->setPivot(r->pivot()); }},
      {"anchored position", [&] { r->setAnchoredPosition(r->anchoredPosition()); }},
      {"anchored position 3D", [&] { r->setAnchoredPosition3D(r->anchoredPosition3D()); }},
      {"size delta", [&] { r->setSizeDelta(r->sizeDelta()); }},
      {"offset min", [&] { r->setOffsetMin(r->offsetMin()); }},
      {"parent", [&] { r->setParent(root); }},
  };
  // These rows need the state left by the first loop, where the values are no longer the defaults.
  // The offset is computed from size, pivot and anchored position, so handing it back must
  // reproduce those exactly to count as no change.
  for (const Case& c : same) {
    uint64_t before = Transform::changeVersion();
    c.set();
    EXPECT_EQ(Transform::changeVersion(), before) << c.what;
  }
  // Reparenting changes the hierarchy and so the placement.
  uint64_t before = Transform::changeVersion();
  plain->setParent(root);
  EXPECT_GT(Transform::changeVersion(), before);
}
