/*
 * Builds and edits directed waypoint graphs, picks random steps through them, and stretches a
 * collider along the segment between two points. The GraphNode and GraphCluster templates hold the
 * shared behaviour and call the concrete node's add and remove methods, so the node kind decides
 * what a link entails: DWayPoint evens out probabilities, ExploreGrid fills direction slots and
 * switches line objects. A walk runs from getNextWaypoint through pickWithDraw to
 * PickByProbability. Adding a link edits only the lists of the node it is called on; a destroyed
 * node tells the nodes in both its lists to drop it.
 */
#include "scene/Waypoints.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Template.h"
#include "engine/core/math/Mathf.h"
#include "engine/render/Colliders.h"

namespace halvorn {

using engine::Vector2;
using engine::Vector3;

// Straight directions get 40-degree sectors centred on the axes and diagonals the 50 degrees
// between. A neighbour one cell right and up, offset (233, 104), lies at about 24 degrees and so
// reads as NorthEast; a range of 25 would turn it into East.
GridDir GetPosDir(Vector2 start, Vector2 now) {
  const Vector2 d{now.x - start.x, now.y - start.y};
  // atan2 of (0, 0) is 0: equal points read as East rather than as an undefined angle.
  float a = std::atan2(d.y, d.x) * engine::mathf::Rad2Deg;
  if (a < 0) a += 360;
  constexpr float r = diagonalRange;
  // East straddles the 0/360 seam, hence the two-sided test. The later tests rely on it having run
  // first, since each checks only its upper bound.
  if (a >= 360 - r || a <= r) return GridDir::East;
  if (a < 90 - r) return GridDir::NorthEast;
  if (a < 90 + r) return GridDir::North;
  if (a < 180 - r) return GridDir::NorthWest;
  if (a < 180 + r) return GridDir::West;
  if (a < 270 - r) return GridDir::SouthWest;
  if (a < 270 + r) return GridDir::South;
  return GridDir::SouthEast;
}

GridDir GetOppositeDir(GridDir dir) {
  switch (dir) {
    case GridDir::North: return GridDir::South;
    case GridDir::South: return GridDir::North;
    case GridDir::West: return GridDir::East;
    case GridDir::East: return GridDir::West;
    case GridDir::NorthWest: return GridDir::SouthEast;
    case GridDir::SouthEast: return GridDir::NorthWest;
    case GridDir::NorthEast: return GridDir::SouthWest;
    case GridDir::SouthWest: return GridDir::NorthEast;
  }
  return GridDir::North;
}

Vector2 GetDirDeltaPos(GridDir dir) {
  switch (dir) {
    case GridDir::North: return {0, VertDelta};
    case GridDir::South: return {0, -VertDelta};
    case GridDir::West: return {-HorizDelta, 0};
    case GridDir::East: return {HorizDelta, 0};
    case GridDir::NorthWest: return {-HorizDelta, VertDelta};
    case GridDir::NorthEast: return {HorizDelta, VertDelta};
    case GridDir::SouthWest: return {-HorizDelta, -VertDelta};
    case GridDir::SouthEast: return {HorizDelta, -VertDelta};
  }
  return {};
}

const char* GridDirLineName(GridDir dir) {
  switch (dir) {
    case GridDir::North: return "up";
    case GridDir::South: return "down";
    case GridDir::West: return "left";
    case GridDir::East: return "right";
    case GridDir::NorthWest: return "leftup";
    case GridDir::NorthEast: return "rightup";
    case GridDir::SouthWest: return "leftdown";
    case GridDir::SouthEast: return "rightdown";
  }
  return "";
}

// The comparison is inclusive: with {30, 70} a draw of 30 still gives index 0 and 31 gives index
// 1. If the sum stays below the draw, as {20, 20} does for 50, the last index comes back with the
// flag set.
std::optional<size_t> PickByProbability(const std::vector<int32_t>& probabilities, int32_t draw, bool* exhausted) {
  if (exhausted) *exhausted = false;
  if (probabilities.empty()) return std::nullopt;
  int32_t sum = 0;
  for (size_t i = 0; i < probabilities.size(); ++i) {
    sum += probabilities[i];
    if (sum >= draw) return i;
  }
  if (exhausted) *exhausted = true;
  return probabilities.size() - 1;
}

// The remainder is spread so the shares add up to exactly 100: n = 3 gives 34, 33, 33. For n above
// 100 the first hundred get 1 and the others 0.
std::vector<int32_t> EvenProbabilities(size_t n) {
  std::vector<int32_t> out(n);
  if (n == 0) return out;
  const int32_t each = int32_t(100 / n);
  const size_t extra = 100 % n;
  for (size_t i = 0; i < n; ++i) out[i] = each + (i < extra ? 1 : 0);
  return out;
}

Vector2 NodePosition(const engine::Component& node) {
  engine::Transform* t = node.transform();
  if (auto* rt = dynamic_cast<engine::RectTransform*>(t)) return rt->anchoredPosition();
  const Vector3 p = t->position();
  return {p.x, p.y};
}

// ---- GraphNode

namespace {
// One generator for both node kinds, seeded on the first call; it has no lock.
std::mt19937& walkRandom() {
  static std::mt19937 rng{std::random_device{}()};
  return rng;
}
}  // namespace

template <class Node, class Data>
Node* GraphNode<Node, Data>::pickWithDraw(int32_t draw) {
  // Empty references are skipped, so the picked index belongs to `nodes` and may differ from the
  // position in `outs`. The weight is read from the destination node, which means it is the same
  // whichever source leads there.
  std::vector<int32_t> probs;
  std::vector<Node*> nodes;
  for (auto& o : outs)
    if (o) {
      probs.push_back(o->pointData.probability);
      nodes.push_back(o.get());
    }
  bool exhausted = false;
  std::optional<size_t> i = PickByProbability(probs, draw, &exhausted);
  if (!i) return nullptr;
  // Logged only; the walk still continues to the last live out.
  if (exhausted)
    engine::Log::error("Last waypoint was returned on waypoint " + gameObject()->name() +
                       ". Check that the probabilities correctly sum at least 100 on that waypoint.");
  return nodes[*i];
}

template <class Node, class Data>
Node* GraphNode<Node, Data>::getNextWaypoint(bool) {
  return pickWithDraw(std::uniform_int_distribution<int32_t>(0, 99)(walkRandom()));
}

template <class Node, class Data>
bool GraphNode<Node, Data>::hasOut(const Node* n) const {
  return std::any_of(outs.begin(), outs.end(), [n](const auto& o) { return o.get() == n; });
}

template <class Node, class Data>
bool GraphNode<Node, Data>::hasIn(const Node* n) const {
  return std::any_of(ins.begin(), ins.end(), [n](const auto& o) { return o.get() == n; });
}

template <class Node, class Data>
void GraphNode<Node, Data>::onDestroy() {
  // The cast holds because a node kind passes itself as `Node` when it derives from GraphNode.
  Node* self = static_cast<Node*>(this);
  // Copies: the neighbours' removals may touch these lists.
  auto ins_ = ins;
  auto outs_ = outs;
  for (auto& n : ins_)
    if (n && n.get() != self) n->removeOutWayPoint(self);
  for (auto& n : outs_)
    if (n && n.get() != self) n->removeInWayPoint(self);
}

// The member bodies live in this source file, so other units can link only against the kinds
// instantiated here. A new node kind needs its own line.
template class GraphNode<DWayPoint, WayPointData>;
template class GraphNode<ExploreGrid, ExploreGridData>;

// ---- DWayPoint

void DWayPoint::setSame() {
  // Empty references go first: they would take a share of the 100, and the loop below dereferences
  // each entry.
  std::erase_if(outs, [](const auto& o) { return !o; });
  const std::vector<int32_t> p = EvenProbabilities(outs.size());
  // Shares are stored on the destinations, replacing whatever probability they held before.
  for (size_t i = 0; i < outs.size(); ++i) outs[i]->pointData.probability = p[i];
}

void DWayPoint::addOutWayPoint(DWayPoint* node) {
  // Null, the node itself and a duplicate are ignored before setSame, so such a call leaves the
  // probabilities alone.
  if (!node || node == this || hasOut(node)) return;
  outs.emplace_back(node);
  setSame();
}

void DWayPoint::addInWayPoint(DWayPoint* node) {
  if (!node || node == this || hasIn(node)) return;
  ins.emplace_back(node);
}

void DWayPoint::removeOutWayPoint(DWayPoint* node) {
  std::erase(outs, engine::Ref<DWayPoint>(node));
  setSame();
}

// Ins carry no probability of their own, so nothing is evened out here.
void DWayPoint::removeInWayPoint(DWayPoint* node) { std::erase(ins, engine::Ref<DWayPoint>(node)); }

// ---- ExploreGrid

engine::Ref<ExploreGrid>* ExploreGrid::slot(GridDir dir) {
  // Returning the address of the member lets the same lookup serve reading, assigning and
  // resetting.
  switch (dir) {
    case GridDir::North: return &Up;
    case GridDir::South: return &Down;
    case GridDir::West: return &Left;
    case GridDir::East: return &Right;
    case GridDir::NorthWest: return &LeftUp;
    case GridDir::NorthEast: return &RightUp;
    case GridDir::SouthWest: return &LeftDown;
    case GridDir::SouthEast: return &RightDown;
  }
  return nullptr;
}

ExploreGrid* ExploreGrid::GetGridByDir(GridDir dir) const {
  // The cast only lets a const method reuse slot(); the slot is read, not changed.
  auto* s = const_cast<ExploreGrid*>(this)->slot(dir);
  return s ? s->get() : nullptr;
}

void ExploreGrid::SetGridByDir(GridDir dir, ExploreGrid* grid) {
  if (auto* s = slot(dir)) *s = grid;
}

engine::GameObject* ExploreGrid::dirLine(GridDir dir) const {
  engine::Transform* t = transform()->find(GridDirLineName(dir));
  return t ? t->gameObject() : nullptr;
}

// Both limits are inclusive, so an exact diagonal neighbour passes. addOutWayPoint does not
// consult this test.
bool ExploreGrid::CanLink(const ExploreGrid& other) const {
  const Vector2 a = NodePosition(*this), b = NodePosition(other);
  return std::fabs(a.x - b.x) <= HorizDelta && std::fabs(a.y - b.y) <= VertDelta;
}

void ExploreGrid::linkSlot(ExploreGrid* node) {
  // The direction is seen from this grid, and an earlier occupant of that slot is replaced. For a
  // node to the upper right, RightUp is filled and the lines "rightup" here and "leftdown" there
  // are shown.
  const GridDir dir = GetGridDir(*node);
  SetGridByDir(dir, node);
  if (auto* l = dirLine(dir)) l->setActive(true);
  if (auto* l = node->dirLine(GetOppositeDir(dir))) l->setActive(true);
}

void ExploreGrid::clearSlotOf(const ExploreGrid* node) {
  // Slots are searched by identity instead of by direction, because the node may have moved since
  // it was linked. The values 1 to 8 are exactly those of GridDir, so slot() cannot return null
  // here.
  for (int d = 1; d <= 8; ++d) {
    auto* s = slot(GridDir(d));
    if (s->get() == node) s->reset();
  }
}

void ExploreGrid::refreshLines() {
  for (int d = 1; d <= 8; ++d)
    if (auto* l = dirLine(GridDir(d))) l->setActive(GetGridByDir(GridDir(d)) != nullptr);
}

void ExploreGrid::addOutWayPoint(ExploreGrid* node) {
  if (!node || node == this || hasOut(node)) return;
  outs.emplace_back(node);
  linkSlot(node);
}

// An in claims a direction slot just as an out does, so a filled slot alone does not tell which
// way the link runs.
void ExploreGrid::addInWayPoint(ExploreGrid* node) {
  if (!node || node == this || hasIn(node)) return;
  ins.emplace_back(node);
  linkSlot(node);
}

bool ExploreGrid::removeOutWayPoint(ExploreGrid* node) {
  // Taken before the erase, after which the list could no longer answer.
  const bool had = hasOut(node);
  std::erase(outs, engine::Ref<ExploreGrid>(node));
  clearSlotOf(node);
  refreshLines();
  return had;
}

bool ExploreGrid::removeInWayPoint(ExploreGrid* node) {
  const bool had = hasIn(node);
  std::erase(ins, engine::Ref<ExploreGrid>(node));
  clearSlotOf(node);
  refreshLines();
  return had;
}

// ---- clusters

template <class Node>
void GraphCluster<Node>::link(Node* source, Node* destination) {
  if (!source || !destination) return;
  // The source may ignore the link as a duplicate, yet the callbacks still run. They get a null
  // connector because none is made here.
  source->addOutWayPoint(destination);
  for (auto& f : OnLinkPoint)
    if (f) f(source, destination, nullptr);
}

template <class Node>
Node* GraphCluster<Node>::CreateWaypoint(Vector3 position) {
  engine::Transform* under = cluster ? cluster.get() : transform();
  engine::GameObject* g = nullptr;
  if (auto* asset = engine::Resources::load<engine::TemplateAsset>("Waypoint")) g = engine::instantiate(*asset, under);
  // Covers both a missing template and a failed instantiation.
  if (!g) {
    g = engine::GameObject::create("Waypoint");
    g->transform()->setParent(under, false);
  }
  // Set after parenting, because the position is a world position and a later move under the
  // parent with local placement kept would shift it.
  g->transform()->setPosition(position);
  // The counter only goes up, so removing a node does not free its number for the next one.
  g->setName(std::to_string(currentID++));
  Node* node = g->template getOrAddComponent<Node>();
  waypoints.emplace_back(node);
  // The type expression strips the reference from `*node->parent` to get the concrete cluster
  // class. The downcast is valid only while this object really is that class, so each cluster must
  // be created as its derived type.
  node->parent = static_cast<typename std::remove_reference_t<decltype(*node->parent)>*>(this);
  // Runs last, so callbacks see a node that is already placed, named, listed and given its parent.
  for (auto& f : OnCreatePoint)
    if (f) f(node);
  return node;
}

template <class Node>
void GraphCluster<Node>::remove(Node* node) {
  // Drops the list entry only; the node's object and its links stay.
  std::erase(waypoints, engine::Ref<Node>(node));
}

template class GraphCluster<DWayPoint>;
template class GraphCluster<ExploreGrid>;

// ---- PointConnector

float PointConnector::SegmentAngle(Vector2 a, Vector2 b) {
  // Absolute differences keep the angle within 0 to 90, so swapping the ends changes nothing. From
  // (0, 0) to (3, 4) it is about 53.1; from (0, 4) to (3, 0) it is about -53.1. A vertical segment
  // has no left end and stays at 90.
  const float dx = std::fabs(b.x - a.x), dy = std::fabs(b.y - a.y);
  if (dx == 0 && dy == 0) return 0;
  float angle = std::atan2(dy, dx) * engine::mathf::Rad2Deg;
  const Vector2& left = a.x <= b.x ? a : b;
  const Vector2& right = a.x <= b.x ? b : a;
  if (left.x < right.x && left.y > right.y) angle = -angle;
  return angle;
}

void PointConnector::Init(engine::Transform* parent, std::vector<engine::GameObject*> points) {
  if (!Mode2D) return;
  Points.clear();
  for (auto* p : points) Points.emplace_back(p);
  gameObject()->getOrAddComponent<engine::render::BoxCollider2D>();
  if (!dynamic_cast<engine::RectTransform*>(transform()))
    engine::Log::warning("PointConnector on " + gameObject()->name() + " has no RectTransform", this);
  transform()->setParent(parent, false);
}

void PointConnector::GenBoxCollider(float width) {
  if (Mode2D)
    GenBoxCollider2D(width);
  else
    GenBoxCollider3D();
}

// Does nothing until both points exist. For points at (0, 0) and (300, 400) the centre is (150,
// 200), the box is 500 long and the turn is about 53.1 degrees.
void PointConnector::GenBoxCollider2D(float width) {
  engine::GameObject* a = point(0);
  engine::GameObject* b = point(1);
  if (!a || !b) return;
  const Vector2 pa = NodePosition(*a->transform()), pb = NodePosition(*b->transform());
  const Vector2 centre{(pa.x + pb.x) / 2, (pa.y + pb.y) / 2};
  const float distance = Vector2::distance(pa, pb);
  if (auto* rt = dynamic_cast<engine::RectTransform*>(transform())) {
    rt->setAnchoredPosition(centre);
    rt->setSizeDelta({distance, width});
  } else {
    // Without a rectangle transform the local z is kept, so the object stays at its depth.
    const Vector3 p = transform()->localPosition();
    transform()->setLocalPosition({centre.x, centre.y, p.z});
  }
  auto* box = gameObject()->getOrAddComponent<engine::render::BoxCollider2D>();
  box->size = {distance, width};
  // The box's length lies along its local x axis; this turn lays it over the segment.
  transform()->setLocalEulerAngles({0, 0, SegmentAngle(pa, pb)});
}

void PointConnector::GenBoxCollider3D() {
  engine::GameObject* a = point(0);
  engine::GameObject* b = point(1);
  if (!a || !b) return;
  const Vector3 pa = a->transform()->position(), pb = b->transform()->position();
  transform()->setPosition((pa + pb) * 0.5f);
  auto* box = gameObject()->getOrAddComponent<engine::render::BoxCollider>();
  box->size = {Vector3::distance(pa, pb), 20, 0};
}

// A missing point counts as infinitely far, so the other one wins. The strict comparison gives a
// tie to the second point, and with both missing the result is null.
engine::GameObject* PointConnector::GetNearerPoint(Vector2 pos) const {
  auto dist = [&](engine::GameObject* g) {
    return g ? Vector2::distance(NodePosition(*g->transform()), pos) : engine::mathf::Infinity;
  };
  engine::GameObject* a = point(0);
  engine::GameObject* b = point(1);
  return dist(a) < dist(b) ? a : b;
}

engine::GameObject* PointConnector::GetNearerPoint3D(Vector3) const { return nullptr; }

// Matches by object name, testing the first point first; if both share the name, the second is
// returned. The result is also null when the opposite point is gone.
engine::GameObject* PointConnector::GetAnotherPoint(const std::string& name) const {
  engine::GameObject* a = point(0);
  engine::GameObject* b = point(1);
  if (a && a->name() == name) return b;
  if (b && b->name() == name) return a;
  return nullptr;
}

bool PointConnector::IsEndPoint(const std::string& name) const {
  engine::GameObject* a = point(0);
  engine::GameObject* b = point(1);
  return (a && a->name() == name) || (b && b->name() == name);
}

}  // namespace halvorn
