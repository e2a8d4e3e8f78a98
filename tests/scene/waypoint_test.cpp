// Waypoint graphs: probability spreading and picking, grid directions, neighbour slots and lines,
// destroyed nodes leaving their neighbours, and the connector's placement and angle.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/render/Colliders.h"
#include "scene/SceneBindings.h"
#include "scene/Waypoints.h"
#include "support/TestSupport.h"

using engine::GameObject;
using engine::RectTransform;
using engine::Vector2;
using namespace halvorn;

namespace {

struct Graph : ::testing::Test {
  engine::Runtime runtime;
  testsupport::LogCapture log;

  // The `true` passed to create gives the object a RectTransform, which the unchecked static_cast
  // depends on; with a plain Transform the cast would be undefined behaviour.
  template <class T>
  static T* node(const char* name, Vector2 pos = {}) {
    GameObject* g = GameObject::create(name, true);
    static_cast<RectTransform*>(g->transform())->setAnchoredPosition(pos);
    return g->addComponent<T>();
  }
  // The grid shows a link by activating the child with the matching name, so all eight lines must
  // exist under exactly these names and start inactive.
  static ExploreGrid* grid(const char* name, Vector2 pos) {
    ExploreGrid* n = node<ExploreGrid>(name, pos);
    for (const char* line : {"up", "down", "left", "right", "leftup", "rightup", "leftdown", "rightdown"}) {
      GameObject* l = GameObject::create(line);
      l->transform()->setParent(n->transform(), false);
      l->setActive(false);
    }
    return n;
  }
  // Returns the names of the line objects switched on themselves, in child order, regardless of
  // whether their parents are active.
  static std::vector<std::string> shownLines(const ExploreGrid* n) {
    std::vector<std::string> out;
    for (engine::Transform* c : n->transform()->children())
      if (c->gameObject()->activeSelf()) out.push_back(c->gameObject()->name());
    return out;
  }
};

// Each share is 100 / n rounded down, and the remainder goes out one by one from the front: for 7
// the share is 14 with 2 left over, so the first two get 15. A count of 0 gives an empty list
// instead of a division by zero.
TEST(Probabilities, SpreadEvenlyWithTheRemainderFirst) {
  EXPECT_EQ(EvenProbabilities(3), (std::vector<int32_t>{34, 33, 33}));
  EXPECT_EQ(EvenProbabilities(1), (std::vector<int32_t>{100}));
  EXPECT_EQ(EvenProbabilities(7), (std::vector<int32_t>{15, 15, 14, 14, 14, 14, 14}));
  EXPECT_TRUE(EvenProbabilities(0).empty());
}

// The probability is kept on the destination node, not on the link, and each change to the outs
// spreads 100 evenly over them again. A repeated node and the node itself are not added, so five
// calls leave three outs.
TEST_F(Graph, OutsShareTheProbabilityAndPicksFollowTheSums) {
  DWayPoint* a = node<DWayPoint>("a");
  DWayPoint* b = node<DWayPoint>("b");
  DWayPoint* c = node<DWayPoint>("c");
  DWayPoint* d = node<DWayPoint>("d");
  a->addOutWayPoint(b);
  a->addOutWayPoint(c);
  a->addOutWayPoint(d);
  a->addOutWayPoint(b);
  a->addOutWayPoint(a);
  ASSERT_EQ(a->outs.size(), 3u);
  EXPECT_EQ(b->pointData.probability, 34);
  EXPECT_EQ(c->pointData.probability, 33);
  a->removeOutWayPoint(d);
  EXPECT_EQ(b->pointData.probability, 50);
  EXPECT_EQ(c->pointData.probability, 50);

  // Values set by hand must come after the last add or remove, which would overwrite them. The
  // pick takes the first out whose running sum is not below the draw: a draw of 0 still lands on b
  // with its probability of 0, while 1 passes it and stops at c.
  b->pointData.probability = 0;
  c->pointData.probability = 100;
  EXPECT_EQ(a->pickWithDraw(0), b);
  for (int draw : {1, 50, 99}) EXPECT_EQ(a->pickWithDraw(draw), c);
  EXPECT_FALSE(log.contains(engine::LogType::Error, "Last waypoint"));
  // The sums now reach only 0 + 10, so a draw of 60 runs past the end; the last out is returned
  // and the error logged.
  c->pointData.probability = 10;
  EXPECT_EQ(a->pickWithDraw(60), c);
  EXPECT_TRUE(log.contains(engine::LogType::Error,
                           "Last waypoint was returned on waypoint a. Check that the probabilities correctly sum at "
                           "least 100 on that waypoint."));
  // A node without outs has no last waypoint to fall back on, so both ways of picking return null.
  EXPECT_EQ(d->pickWithDraw(0), nullptr);
  EXPECT_EQ(d->getNextWaypoint(), nullptr);
  // The sums are still short of 100 here, and even so each random draw must yield a node.
  for (int i = 0; i < 20; ++i) EXPECT_NE(a->getNextWaypoint(), nullptr);
}

TEST(GridDirections, SectorsAroundTheCircle) {
  // The pair (100, 36) and (100, 37) brackets the edge between East and NorthEast: the angles are
  // about 19.8 and 20.3 degrees, so the sectors are not equal 45-degree slices. Two equal points
  // count as East, the direction of angle 0.
  struct Case {
    Vector2 to;
    GridDir dir;
  } cases[] = {
      {{233, 0}, GridDir::East},         {{233, 104}, GridDir::NorthEast},  {{0, 104}, GridDir::North},
      {{-233, 104}, GridDir::NorthWest}, {{-233, 0}, GridDir::West},        {{-233, -104}, GridDir::SouthWest},
      {{0, -104}, GridDir::South},       {{233, -104}, GridDir::SouthEast}, {{100, 36}, GridDir::East},
      {{100, 37}, GridDir::NorthEast},   {{0, 0}, GridDir::East},
  };
  // Both points are shifted by (10, 20) to show that only their difference matters.
  for (const Case& c : cases)
    EXPECT_EQ(GetPosDir({10, 20}, {10 + c.to.x, 20 + c.to.y}), c.dir) << c.to.x << "," << c.to.y;
  // The directions are numbered 1 to 8. For each of them, taking the opposite twice gives it back,
  // and its own step offset, as well as the negated one, must fall into the matching sector.
  for (int d = 1; d <= 8; ++d) {
    const GridDir dir = GridDir(d);
    EXPECT_EQ(GetOppositeDir(GetOppositeDir(dir)), dir);
    const Vector2 delta = GetDirDeltaPos(dir);
    EXPECT_EQ(GetPosDir({}, delta), dir);
    EXPECT_EQ(GetPosDir({}, Vector2{-delta.x, -delta.y}), GetOppositeDir(dir));
  }
  // A value outside the enum falls back to North.
  EXPECT_EQ(GetOppositeDir(GridDir(42)), GridDir::North);
}

// B lies exactly one diagonal grid step from A and can be linked, while F at 500 is too far along
// x. Linking works in both directions, so each end shows the line that points at the other.
TEST_F(Graph, LinkingFillsTheSlotAndShowsBothLines) {
  ExploreGrid* a = grid("A", {0, 0});
  ExploreGrid* b = grid("B", {233, 104});
  ExploreGrid* far = grid("F", {500, 0});
  EXPECT_TRUE(a->CanLink(*b));
  EXPECT_FALSE(a->CanLink(*far));
  ExploreGridCluster::link(a, b);
  EXPECT_EQ(a->RightUp.get(), b);
  EXPECT_EQ(a->GetGridByDir(GridDir::NorthEast), b);
  EXPECT_EQ(shownLines(a), (std::vector<std::string>{"rightup"}));
  EXPECT_EQ(shownLines(b), (std::vector<std::string>{"leftdown"}));
  EXPECT_TRUE(a->removeOutWayPoint(b));
  // The link is already gone, so a second removal reports false and changes nothing.
  EXPECT_FALSE(a->removeOutWayPoint(b));
  EXPECT_EQ(a->RightUp.get(), nullptr);
  EXPECT_TRUE(shownLines(a).empty());
}

// A link is recorded at both ends, in the outs of one node and the ins of the other. A destroyed
// node must take itself out of both lists, or its neighbours would keep pointers to a dead object.
TEST_F(Graph, ADestroyedNodeLeavesItsNeighbours) {
  DWayPoint* a = node<DWayPoint>("a");
  DWayPoint* b = node<DWayPoint>("b");
  DWayPoint* c = node<DWayPoint>("c");
  a->addOutWayPoint(b);
  b->addInWayPoint(a);
  b->addOutWayPoint(c);
  c->addInWayPoint(b);
  engine::destroyImmediate(b->gameObject());
  EXPECT_TRUE(a->outs.empty());
  EXPECT_TRUE(c->ins.empty());

  ExploreGrid* g1 = grid("g1", {0, 0});
  ExploreGrid* g2 = grid("g2", {0, 104});
  g1->addOutWayPoint(g2);
  g2->addInWayPoint(g1);
  // An offset of (0, 104) is North, which fills the Up slot. Destroying g2 has to clear this slot
  // and hide the line as well as empty the list.
  EXPECT_EQ(g1->Up.get(), g2);
  engine::destroyImmediate(g2->gameObject());
  EXPECT_TRUE(g1->outs.empty());
  EXPECT_EQ(g1->Up.get(), nullptr);
  EXPECT_TRUE(shownLines(g1).empty());
}

TEST_F(Graph, ClusterCreatesNumberedNodes) {
  GameObject* root = GameObject::create("map");
  auto* cluster = root->addComponent<WaypointCluster>();
  cluster->cluster = root->transform();
  int created = 0;
  // The callback list is static and outlives the test, while the lambda refers to a local counter.
  // It must be cleared before returning, or a later CreateWaypoint would write through a dangling
  // reference.
  WaypointCluster::OnCreatePoint.push_back([&](DWayPoint*) { ++created; });
  DWayPoint* p0 = cluster->CreateWaypoint({1, 2, 0});
  DWayPoint* p1 = cluster->CreateWaypoint({3, 4, 0});
  WaypointCluster::OnCreatePoint.clear();
  EXPECT_EQ(created, 2);
  EXPECT_EQ(p0->gameObject()->name(), "0");
  EXPECT_EQ(p1->gameObject()->name(), "1");
  EXPECT_EQ(p1->transform()->parent(), root->transform());
  EXPECT_EQ(p1->parent.get(), cluster);
  // A node is named after the counter's value before it is raised, so the names are 0 and 1 and
  // the next node would be 2.
  EXPECT_EQ(cluster->currentID, 2u);
  EXPECT_EQ(p1->transform()->position(), (engine::Vector3{3, 4, 0}));
  cluster->remove(p0);
  EXPECT_EQ(cluster->waypoints.size(), 1u);
}

// The base fixture, and the Runtime in it, is constructed before these members, so the objects can
// be created in their initialisers.
struct Connector : Graph {
  GameObject* parent = GameObject::create("parent", true);
  GameObject* p1 = GameObject::create("p1", true);
  GameObject* p2 = GameObject::create("p2", true);
  PointConnector* pc = GameObject::create("seg", true)->addComponent<PointConnector>();

  void place(Vector2 a, Vector2 b) {
    static_cast<RectTransform*>(p1->transform())->setAnchoredPosition(a);
    static_cast<RectTransform*>(p2->transform())->setAnchoredPosition(b);
  }
  // Euler angles are read in [0, 360); this folds them to (-180, 180] so that falling segments
  // compare as negative: 306.87 becomes -53.13.
  float zAngle() {
    float z = pc->transform()->localEulerAngles().z;
    return z > 180 ? z - 360 : z;
  }
};

TEST_F(Connector, SpansTheTwoPointsWithTheSegmentsAngle) {
  pc->Init(parent->transform(), {p1, p2});
  EXPECT_EQ(pc->transform()->parent(), parent->transform());
  ASSERT_NE(pc->gameObject()->getComponent<engine::render::BoxCollider2D>(), nullptr);
  // The sloped cases are 3-4-5 triangles: 30 across and 40 up give a length of 50, a centre of
  // (15, 20) and atan(40 / 30) = 53.13 degrees.
  struct Case {
    Vector2 a, b;
    Vector2 centre;
    float length, angle;
  } cases[] = {
      {{0, 0}, {30, 40}, {15, 20}, 50, 53.1301f},   // rising left to right
      {{0, 40}, {30, 0}, {15, 20}, 50, -53.1301f},  // falling left to right
      {{30, 0}, {0, 40}, {15, 20}, 50, -53.1301f},  // the same segment from its other end
      {{0, 0}, {0, 10}, {0, 5}, 10, 90},            // vertical
      {{5, 5}, {5, 5}, {5, 5}, 0, 0},               // coincident points: no NaN
  };
  for (const Case& c : cases) {
    place(c.a, c.b);
    // The segment's placement, collider size and angle are updated by this call and not by moving
    // the points, so it has to follow place. Its argument becomes the thickness, size.y.
    pc->GenBoxCollider(8);
    auto* rt = static_cast<RectTransform*>(pc->transform());
    EXPECT_NEAR(rt->anchoredPosition().x, c.centre.x, 1e-4f);
    EXPECT_NEAR(rt->anchoredPosition().y, c.centre.y, 1e-4f);
    auto* box = pc->gameObject()->getComponent<engine::render::BoxCollider2D>();
    EXPECT_NEAR(box->size.x, c.length, 1e-4f);
    EXPECT_EQ(box->size.y, 8);
    EXPECT_NEAR(zAngle(), c.angle, 1e-3f);
    // Swapping the ends must give exactly the same angle, so that the order of the points never
    // flips the segment.
    EXPECT_EQ(PointConnector::SegmentAngle(c.a, c.b), PointConnector::SegmentAngle(c.b, c.a));
  }
}

TEST_F(Connector, NearerPointOtherEndAndThreeDimensions) {
  pc->Init(parent->transform(), {p1, p2});
  place({0, 0}, {10, 0});
  EXPECT_EQ(pc->GetNearerPoint({2, 0}), p1);
  EXPECT_EQ(pc->GetNearerPoint({8, 0}), p2);
  EXPECT_EQ(pc->GetNearerPoint({5, 3}), p2);  // a tie
  // The lookup goes by object name: the name of one end returns the other, and an unknown name
  // returns null.
  EXPECT_EQ(pc->GetAnotherPoint("p1"), p2);
  EXPECT_EQ(pc->GetAnotherPoint("p2"), p1);
  EXPECT_EQ(pc->GetAnotherPoint("x"), nullptr);
  EXPECT_TRUE(pc->IsEndPoint("p2"));
  EXPECT_FALSE(pc->IsEndPoint("seg"));
  // The point (1000, 0) is closer to p2's old place at x = 10, so getting p1 shows that a
  // destroyed end is skipped.
  engine::destroyImmediate(p2);
  EXPECT_EQ(pc->GetNearerPoint({1000, 0}), p1);

  PointConnector* c3 = GameObject::create("seg3")->addComponent<PointConnector>();
  // In this mode plain transforms suffice and the collider is a BoxCollider. Points is filled
  // directly without Init, so GenBoxCollider has to provide the collider itself.
  c3->Mode2D = false;
  GameObject* q1 = GameObject::create("q1");
  GameObject* q2 = GameObject::create("q2");
  q1->transform()->setPosition({0, 0, 0});
  q2->transform()->setPosition({6, 8, 2});
  c3->Points = {q1, q2};
  c3->GenBoxCollider(5);
  EXPECT_EQ(c3->transform()->position(), (engine::Vector3{3, 4, 1}));
  auto* box = c3->gameObject()->getComponent<engine::render::BoxCollider>();
  ASSERT_NE(box, nullptr);
  // The offset (6, 8, 2) has the length sqrt(36 + 64 + 4) = sqrt(104), about 10.2, so z counts
  // here too.
  EXPECT_NEAR(box->size.x, std::sqrt(104.f), 1e-4f);
  EXPECT_EQ(box->size.y, 20);
  EXPECT_EQ(box->size.z, 0);
  EXPECT_EQ(c3->GetNearerPoint3D({0, 0, 0}), nullptr);
}

// The bindings must be registered before the script runs, since it uses Engine.Vector2 and the
// connector's members. From (9, 0) p2 is 1 away and p1 is 9, and Points reaches Lua as something
// whose length can be taken with #.
TEST_F(Connector, ScriptsReachTheConnector) {
  engine::lua::LuaState state;
  halvorn::RegisterSceneBindings(state);
  pc->Init(parent->transform(), {p1, p2});
  place({0, 0}, {10, 0});
  state.setGlobal("pc", pc);
  state.doString(R"(
    pc:GenBoxCollider(4)
    near = pc:GetNearerPoint(Engine.Vector2.New(9, 0)).name
    other = pc:GetAnotherPoint("p2").name
    mode = pc.Mode2D
    count = #pc.Points
  )");
  EXPECT_EQ(state.doString("return near")[0].toString(), "p2");
  EXPECT_EQ(state.doString("return other")[0].toString(), "p1");
  EXPECT_TRUE(state.doString("return mode")[0].toBoolean());
  EXPECT_EQ(state.doString("return count")[0].toNumber(), 2);
}

}  // namespace
