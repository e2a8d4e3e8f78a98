// Curved connections: the cubic and any-degree Bézier curves against their closed forms, the end
// vectors of each side, the registry's finding, sorting and cleaning, and degenerate resolutions.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "scene/Connection.h"
#include "scene/SceneBindings.h"
#include "support/TestSupport.h"

using engine::GameObject;
using engine::RectTransform;
using engine::Vector3;
using halvorn::Connection;
using halvorn::ConnectionManager;
using Dir = halvorn::ConnectionPoint::ConnectionDirection;

namespace {

// Checks the curve functions by working out the same points another way, then draws connections
// between two rectangles and compares the line's vertices with the curve. A test sets directions,
// weights or extra points on a Connection and calls UpdateCurve(), which refreshes the control
// points and fills the line; one test leaves the redraw to the frame loop. ConnectionManager holds
// the shared registry, and a connection has to be added to it before the find, sort and clean
// calls work on it. Points are compared with a tolerance because the coordinates are floats.
void expectNear(Vector3 a, Vector3 b, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

bool finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST(Bezier, CubicMatchesTheClosedFormAndItsDerivatives) {
  const Vector3 p[4] = {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 0, 2}};
  for (float t : {0.f, 0.2f, 0.5f, 0.8f, 1.f}) {
    const float s = 1 - t;
    Vector3 expected = p[0] * (s * s * s) + p[1] * (3 * s * s * t) + p[2] * (3 * s * t * t) + p[3] * (t * t * t);
    expectNear(halvorn::CubicBezier(p, t, 0), expected);
    // The third argument is the order of the derivative. An order below 0 gives the point itself,
    // and one above 2, such as the 5 further down, gives the second derivative.
    expectNear(halvorn::CubicBezier(p, t, -1), expected);
    // Derivatives by central differences of the curve itself.
    const float h = 1e-3f;
    // At t = 0 and t = 1 one of the two samples lies outside the range, at -0.001 or 1.001.
    // CubicBezier must extrapolate there: clamping t would halve the measured slope.
    Vector3 d1 = (halvorn::CubicBezier(p, t + h, 0) - halvorn::CubicBezier(p, t - h, 0)) * (1 / (2 * h));
    // Dividing by 2h = 0.002 multiplies the rounding errors of the samples by 500, hence the
    // looser tolerance.
    expectNear(halvorn::CubicBezier(p, t, 1), d1, 2e-2f);
    // Measured from the first derivative, which has just been checked against the curve.
    Vector3 d2 = (halvorn::CubicBezier(p, t + h, 1) - halvorn::CubicBezier(p, t - h, 1)) * (1 / (2 * h));
    expectNear(halvorn::CubicBezier(p, t, 2), d2, 2e-2f);
    expectNear(halvorn::CubicBezier(p, t, 5), halvorn::CubicBezier(p, t, 2));
  }
}

TEST(Bezier, AnyDegreeMatchesTheBernsteinForm) {
  const std::vector<Vector3> p = {{0, 0, 0}, {1, 3, 0}, {2, -1, 0}, {4, 4, 0}, {5, 0, 0}};
  // Five points make a curve of degree 4, with these weights. At t = 0 the first term contains
  // pow(0, 0), which is 1, so the sum is the first point.
  const float binom[] = {1, 4, 6, 4, 1};
  for (float t : {0.f, 0.3f, 0.5f, 0.9f, 1.f}) {
    Vector3 e{};
    for (int i = 0; i < 5; ++i)
      e = e + p[size_t(i)] * (binom[i] * std::pow(t, float(i)) * std::pow(1 - t, float(4 - i)));
    expectNear(halvorn::BezierOfPoints(p, t), e);
  }
  // The shortest inputs: no points give the origin, and a single point gives itself.
  expectNear(halvorn::BezierOfPoints({}, 0.5f), {0, 0, 0});
  expectNear(halvorn::BezierOfPoints({{2, 3, 4}}, 0.5f), {2, 3, 4});
}

struct Connections : ::testing::Test {
  // Declared first because the initialisers of a and b create game objects, and members are
  // initialised in the order of their declaration.
  engine::Runtime runtime;
  testsupport::LogCapture log;
  RectTransform* a = rect("A", {-100, 0});
  RectTransform* b = rect("B", {100, 0});

  static RectTransform* rect(const char* name, engine::Vector2 pos) {
    GameObject* g = GameObject::create(name, true);
    // The cast relies on create() having given the object a RectTransform, which its second
    // argument asks for.
    auto* rt = static_cast<RectTransform*>(g->transform());
    rt->setSizeDelta({40, 20});
    rt->setAnchoredPosition(pos);
    return rt;
  }
  // Creating and registering are separate calls; this does both, so the result can be found and
  // sorted.
  Connection* make(RectTransform* t1, RectTransform* t2) {
    Connection* c = ConnectionManager::CreateConnection(t1, t2);
    ConnectionManager::AddConnection(c);
    return c;
  }
};

TEST_F(Connections, MatchesEitherOrderAndFindsByEnds) {
  Connection* c = make(a, b);
  EXPECT_TRUE(c->Match(a, b));
  EXPECT_TRUE(c->Match(b, a));
  EXPECT_FALSE(c->Match(a, nullptr));
  // The two arguments must cover both ends, so one end given twice is no match.
  EXPECT_FALSE(c->Match(a, a));
  EXPECT_EQ(c->GetIndex(a), 0);
  EXPECT_EQ(c->GetIndex(b), 1);
  EXPECT_EQ(c->GetIndex(nullptr), -1);
  RectTransform* d = rect("D", {0, 100});
  Connection* c2 = make(b, d);
  EXPECT_EQ(ConnectionManager::FindConnection(b, a), c);
  EXPECT_EQ(ConnectionManager::FindConnection(a, d), nullptr);
  // b is the second end of c and the first end of c2, so both sides have to be searched. The
  // result keeps the order of registration.
  EXPECT_EQ(ConnectionManager::FindConnections(b), (std::vector<Connection*>{c, c2}));
  EXPECT_EQ(c->transform()->parent(), ConnectionManager::instance()->transform());
  EXPECT_EQ(ConnectionManager::instance()->gameObject()->name(), "_ConnectionManager");
  // Adding again registers nothing new.
  ConnectionManager::AddConnection(c);
  EXPECT_EQ(ConnectionManager::instance()->connections.size(), 2u);
  ConnectionManager::RemoveConnection(c);
  EXPECT_EQ(ConnectionManager::FindConnection(a, b), nullptr);
}

TEST_F(Connections, EastToWestLeavesAndArrivesHorizontallyAtTheEdgeMiddles) {
  Connection* c = make(a, b);
  c->points[0].direction = Dir::East;
  c->points[1].direction = Dir::West;
  c->points[0].weight = 30;
  c->points[1].weight = 30;
  // Eleven vertices leave ten intervals, so vertex i lies at t = i / 10 and the last one at
  // exactly t = 1.
  c->resolution = 11;
  c->UpdateCurve();
  const auto& v = c->line()->positions();
  ASSERT_EQ(v.size(), 11u);
  // Half of the width of 40 puts A's east edge at -100 + 20 = -80 and B's west edge at 100 - 20 =
  // 80.
  expectNear(v.front(), {-80, 0, 0});
  expectNear(v.back(), {80, 0, 0});
  // An order of 1 gives the tangent. Positive x with y at 0 on both ends means that the curve
  // leaves A and enters B moving right, although West names the side of B it touches.
  const Vector3 start = c->GetBezierPoint(0, 1), end = c->GetBezierPoint(1, 1);
  EXPECT_GT(start.x, 0);
  EXPECT_NEAR(start.y, 0, 1e-4f);
  EXPECT_GT(end.x, 0);
  EXPECT_NEAR(end.y, 0, 1e-4f);
  for (size_t i = 0; i < v.size(); ++i) expectNear(v[i], c->GetBezierPoint(float(i) / 10));
  // The connection's own object sits at the middle of the curve, not at either end.
  expectNear(c->transform()->position(), c->GetBezierPoint(0.5f));
}

TEST_F(Connections, EachSideGivesItsAnchorAndControlPoint) {
  // The element at (-100, 0), 40 × 20; the handle is 5 long.
  struct Case {
    Dir dir;
    // On a straight side this runs from -1 to 1 about the middle, in halves of the side: North
    // with 0.5 gives x = -100 + 0.5 × 20 = -90 on the top edge y = 10. For Polar it is an angle: 0
    // is the top and 0.5 a quarter turn clockwise, which gives (-80, 0).
    float position;
    // p is the anchor on the edge and c lies weight further out: for North 10 + 5 = 15 in y, with
    // x unchanged.
    Vector3 p, c;
  } cases[] = {
      {Dir::North, 0.5f, {-90, 10, 0}, {-90, 15, 0}}, {Dir::East, -1, {-80, -10, 0}, {-75, -10, 0}},
      {Dir::South, 1, {-80, -10, 0}, {-80, -15, 0}},  {Dir::West, 0, {-120, 0, 0}, {-125, 0, 0}},
      {Dir::Polar, 0, {-100, 10, 0}, {-100, 15, 0}},  {Dir::Polar, 0.5f, {-80, 0, 0}, {-75, 0, 0}},
  };
  for (const Case& k : cases) {
    halvorn::ConnectionPoint pt;
    pt.direction = k.dir;
    pt.position = k.position;
    pt.weight = 5;
    pt.CalculateVectors(*a);
    SCOPED_TRACE(int(k.dir));
    expectNear(pt.p, k.p);
    expectNear(pt.c, k.c);
  }
}

TEST_F(Connections, ExtraControlPointsGiveTheCurveOfAllControlPoints) {
  Connection* c = make(a, b);
  GameObject* extra = GameObject::create("extra");
  extra->transform()->setPosition({0, 50, 0});
  c->positions.emplace_back(extra->transform());
  c->resolution = 10;
  c->UpdateCurve();
  const auto& v = c->line()->positions();
  // The extra point goes between the two handles, so five control points give a curve of degree 4.
  const std::vector<Vector3> control = {c->points[0].p, c->points[0].c, {0, 50, 0}, c->points[1].c, c->points[1].p};
  ASSERT_GE(v.size(), 12u);
  expectNear(v.front(), control.front());
  expectNear(v.back(), control.back());
  // Inner vertices run one index late: the first vertex is the start itself, vertex 1 repeats it
  // at t = 0 and vertex 2 is at t = 0.1.
  for (size_t i = 1; i + 1 < v.size(); ++i) expectNear(v[i], halvorn::BezierOfPoints(control, float(i - 1) / 10));
  for (const Vector3& p : v) EXPECT_LE(p.y, 50.f);
}

TEST_F(Connections, DegenerateResolutionsStillDrawAFiniteCurve) {
  Connection* c = make(a, b);
  GameObject* extra = GameObject::create("extra");
  // With one vertex or fewer there is no interval to divide: stepping by 1 / (resolution - 1)
  // would divide by zero at 1. A plain connection then falls back to its two end points.
  for (int r : {1, 0, -3}) {
    c->resolution = r;
    // The round before left an extra point behind, and the two-vertex check holds for a connection
    // without any.
    c->positions.clear();
    c->UpdateCurve();
    ASSERT_EQ(c->line()->positions().size(), 2u);
    for (const Vector3& p : c->line()->positions()) EXPECT_TRUE(finite(p));
    c->positions.emplace_back(extra->transform());
    c->UpdateCurve();
    EXPECT_LE(c->line()->positions().size(), 5u);
    for (const Vector3& p : c->line()->positions()) EXPECT_TRUE(finite(p));
  }
}

TEST_F(Connections, RedrawsWhenAnEndMovesAndHidesWithoutAnEnd) {
  Connection* c = make(a, b);
  c->points[0].direction = Dir::East;
  c->UpdateCurve();
  runtime.loop().step(0.1);
  expectNear(c->line()->positions().front(), {-80, 0, 0});
  a->setAnchoredPosition({-100, 30});
  // UpdateCurve() is not called after the move, so the frame itself has to notice it and lift the
  // start from y = 0 to 30.
  runtime.loop().step(0.1);
  expectNear(c->line()->positions().front(), {-80, 30, 0});
  c->target[1] = nullptr;
  c->UpdateCurve();
  // Switching the line off keeps the last curve from staying on screen once an end is missing.
  EXPECT_FALSE(c->line()->enabled());
}

TEST_F(Connections, NamesSortsAndOrdersDrawing) {
  RectTransform* z = rect("Z", {0, 0});
  Connection* c1 = make(z, a);
  Connection* c2 = make(a, b);
  // c1 was made from Z to A. This swaps its ends, so its name below starts with A.
  c1->OrganizeTransforms();
  EXPECT_EQ(c1->target[0].get(), a);
  c1->UpdateName();
  c2->UpdateName();
  EXPECT_EQ(c1->gameObject()->name(), "A <> Z");
  EXPECT_EQ(c2->gameObject()->name(), "A <> B");
  // "A <> B" moves ahead of "A <> Z" although it was added second, and the order of the child
  // objects follows that of the registry.
  ConnectionManager::SortConnections();
  EXPECT_EQ(ConnectionManager::instance()->connections[0].get(), c2);
  EXPECT_EQ(c2->transform()->getSiblingIndex(), 0);
  EXPECT_EQ(c1->transform()->getSiblingIndex(), 1);
  // Existing lines take the new order at once, and a connection created later starts with it.
  ConnectionManager::ResetSortingOrder(7);
  EXPECT_EQ(c1->line()->sortingOrder, 7);
  EXPECT_EQ(ConnectionManager::CreateConnection(a, z)->line()->sortingOrder, 7);
  c1->target[1] = nullptr;
  c1->UpdateName();
  EXPECT_EQ(c1->gameObject()->name(), "A <> None");
  // Puts the shared order back to 0, so connections created later do not start at 7.
  ConnectionManager::ResetSortingOrder(0);
}

TEST_F(Connections, CleanDestroysConnectionsThatLostAnEnd) {
  Connection* keep = make(a, b);
  RectTransform* d = rect("D", {0, 100});
  Connection* lost = make(a, d);
  // A Ref turns false when its object is destroyed, which a raw pointer cannot show. The pointer
  // lost is not used after the clean-up.
  engine::Ref<GameObject> lostObject = lost->gameObject();
  engine::destroyImmediate(d->gameObject());
  ConnectionManager::CleanConnections();
  EXPECT_FALSE(lostObject);
  ASSERT_EQ(ConnectionManager::instance()->connections.size(), 1u);
  EXPECT_EQ(ConnectionManager::instance()->connections[0].get(), keep);
}

TEST_F(Connections, ScriptsUseTheManagerAndTheCurve) {
  engine::lua::LuaState state;
  halvorn::RegisterSceneBindings(state);
  state.setGlobal("a", a);
  state.setGlobal("b", b);
  // Lua arrays count from 1, so pts[1] is points[0] in C++, while GetPosition(0) keeps the
  // zero-based index. The changed array is assigned back to c.points before OnValidate() brings
  // the line up to date, which puts the first vertex on A's east edge at x = -80.
  state.doString(R"(
    c = ConnectionManager.CreateConnection(a, b)
    ConnectionManager.AddConnection(c)
    found = ConnectionManager.FindConnection(b, a) == c
    local pts = c.points
    pts[1].direction = ConnectionPoint.ConnectionDirection.East
    c.points = pts
    c:OnValidate()
    first = c.line:GetPosition(0)
    valid = c.isValid and c:Match(b, a)
    mid = c:GetBezierPoint(0.5)
  )");
  EXPECT_TRUE(state.doString("return found")[0].toBoolean());
  EXPECT_TRUE(state.doString("return valid")[0].toBoolean());
  EXPECT_NEAR(state.doString("return first.x")[0].toNumber(), -80, 1e-3);
  EXPECT_EQ(state.doString("return c.gameObject.name")[0].toString(), "A <> B");
  EXPECT_NE(ConnectionManager::instance(), nullptr);
}

}  // namespace
