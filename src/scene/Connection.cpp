/*
 * Draws Bézier curves between pairs of rectangles and manages the set of them. A Connection turns
 * the pose of its two targets into end and control points, samples the curve and passes the
 * vertices to its line renderer. lateUpdate compares the targets with the placement stored at the
 * last drawing and redraws on a difference. ConnectionManager keeps the list of connections; its
 * static methods go through instance(), which finds or creates the manager on demand. Listed
 * objects can be destroyed elsewhere, so the list may hold dead references until a sort or
 * clean-up drops them.
 */
#include "scene/Connection.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/math/Mathf.h"

namespace halvorn {

using engine::RectTransform;
using engine::Vector3;

// Gives the point for `derivative` 0 or less, the first derivative for 1 and the second for
// anything higher. At t = 0.5 the four points weigh 1/8, 3/8, 3/8 and 1/8.
Vector3 CubicBezier(const Vector3 (&p)[4], float t, int32_t derivative) {
  const float s = 1.f - t;
  if (derivative <= 0) return p[0] * (s * s * s) + p[1] * (3 * s * s * t) + p[2] * (3 * s * t * t) + p[3] * (t * t * t);
  if (derivative == 1) return (p[1] - p[0]) * (3 * s * s) + (p[2] - p[1]) * (6 * s * t) + (p[3] - p[2]) * (3 * t * t);
  return (p[2] - p[1] * 2.f + p[0]) * (6 * s) + (p[3] - p[2] * 2.f + p[1]) * (6 * t);
}

// De Casteljau's method for any number of control points: each pass blends neighbours and leaves
// one point fewer. Values 0, 4, 8 at t = 0.5 become 2, 6 and then 4. Working in place is fine
// because work[i + 1] is read before it is overwritten.
Vector3 BezierOfPoints(const std::vector<Vector3>& points, float t) {
  if (points.empty()) return {};
  std::vector<Vector3> work = points;
  for (size_t n = work.size(); n > 1; --n)
    for (size_t i = 0; i + 1 < n; ++i) work[i] = Vector3::lerpUnclamped(work[i], work[i + 1], t);
  return work[0];
}

void ConnectionPoint::CalculateVectors(const RectTransform& t) {
  const engine::Vector2 size = t.sizeDelta();
  const float w = size.x, h = size.y;
  // `p` is the point on the chosen side, where `position` -1 .. 1 runs from one corner to the
  // other and 0 is the middle. `c` lies out from that side by `weight`, so the curve leaves at a
  // right angle to it.
  switch (direction) {
    case ConnectionDirection::North: {
      const engine::Rect r = t.rect();
      p = t.transformPoint({r.width / 2 * position, r.height / 2, 0});
      c = p + t.up() * weight;
      break;
    }
    case ConnectionDirection::East:
      p = t.transformPoint({w / 2, position * h / 2, 0});
      c = p + t.right() * weight;
      break;
    case ConnectionDirection::South:
      p = t.transformPoint({w / 2 * position, -h / 2, 0});
      c = p - t.up() * weight;
      break;
    case ConnectionDirection::West:
      p = t.transformPoint({-w / 2, position * h / 2, 0});
      c = p - t.right() * weight;
      break;
    case ConnectionDirection::Polar: {
      // Position 0 is the top of the ellipse inside the rectangle, 0.5 the right (theta 0), 1 the
      // bottom and -0.5 the left.
      const float theta = engine::mathf::PI / 2 - engine::mathf::PI * position;
      p = t.transformPoint({std::cos(theta) * w / 2, std::sin(theta) * h / 2, 0});
      c = p + t.transformDirection({std::cos(theta), std::sin(theta), 0}) * weight;
      break;
    }
  }
}

engine::render::LineRenderer* Connection::line() {
  // A failed lookup is remembered too, so the line renderer must be on the object before the first
  // call.
  if (!lookedUp_) {
    line_ = getComponent<engine::render::LineRenderer>();
    lookedUp_ = true;
  }
  return line_.get();
}

bool Connection::Match(const RectTransform* a, const RectTransform* b) const {
  if (!a || !b) return false;
  const RectTransform* t0 = target[0].get();
  const RectTransform* t1 = target[1].get();
  return (t0 == a && t1 == b) || (t0 == b && t1 == a);
}

int32_t Connection::GetIndex(const RectTransform* t) const {
  if (!t) return -1;
  if (target[0].get() == t) return 0;
  if (target[1].get() == t) return 1;
  return -1;
}

void Connection::SetTargets(RectTransform* t1, RectTransform* t2) {
  target[0] = t1;
  target[1] = t2;
  // Makes lateUpdate draw again even if the call below returns early, as it does while a target is
  // missing.
  drawn_ = false;
  UpdateCurve();
}

void Connection::OrganizeTransforms() {
  const RectTransform* a = target[0].get();
  const RectTransform* b = target[1].get();
  const std::string na = a ? a->name() : "";
  const std::string nb = b ? b->name() : "";
  // The end settings are swapped along with the targets, so each target keeps its side and weight.
  // A missing target has an empty name and sorts first.
  if (nb < na) {
    std::swap(target[0], target[1]);
    std::swap(points[0], points[1]);
  }
}

void Connection::UpdateName() {
  const RectTransform* a = target[0].get();
  const RectTransform* b = target[1].get();
  gameObject()->setName((a ? a->name() : "None") + " <> " + (b ? b->name() : "None"));
}

Vector3 Connection::GetBezierPoint(float t, int32_t derivative) const {
  const Vector3 p[4] = {points[0].p, points[0].c, points[1].c, points[1].p};
  return CubicBezier(p, t, derivative);
}

bool Connection::IsPositionEmpty() const {
  // References to destroyed transforms don't count, so a list of nothing but those gives the plain
  // cubic curve.
  return std::none_of(positions.begin(), positions.end(), [](const auto& t) { return t.alive(); });
}

const std::vector<Vector3>& Connection::BezierCurveWithUnlimitPoints() {
  std::vector<Vector3> control{points[0].p, points[0].c};
  for (const auto& t : positions)
    if (t) control.push_back(t->position());
  control.push_back(points[1].c);
  control.push_back(points[1].p);
  // A resolution below the declared minimum would step by zero or backwards and never end.
  const int32_t samples = std::max(resolution, minResolution);
  const float step = 1.f / float(samples);
  pointList.clear();
  // The ends are added on their own, because rounding may carry `t` past 1 before the last sample.
  // With 4 samples `t` takes 0, 0.25, 0.5, 0.75 and 1, which gives seven points in all.
  pointList.push_back(points[0].p);
  // Accumulated as the curve has always been drawn; a count bounds it against rounding.
  float t = 0;
  for (int32_t i = 0; i <= samples && t <= 1.f; ++i, t += step) pointList.push_back(BezierOfPoints(control, t));
  pointList.push_back(points[1].p);
  return pointList;
}

void Connection::UpdateCurve() {
  engine::render::LineRenderer* l = line();
  if (!l) return;
  RectTransform* a = target[0].get();
  RectTransform* b = target[1].get();
  if (!a || !b) {
    l->setEnabled(false);
    return;
  }
  // One active target is enough to show the line.
  l->setEnabled(a->gameObject()->activeInHierarchy() || b->gameObject()->activeInHierarchy());
  points[0].CalculateVectors(*a);
  points[1].CalculateVectors(*b);
  if (IsPositionEmpty()) {
    const int32_t n = std::max(resolution, minResolution);
    std::vector<Vector3> verts(static_cast<size_t>(n));
    // Dividing by n - 1 puts the first and last vertex exactly on the ends: n = 5 gives 0, 0.25,
    // 0.5, 0.75, 1. It needs n to be at least 2.
    for (int32_t i = 0; i < n; ++i) verts[size_t(i)] = GetBezierPoint(float(i) / float(n - 1));
    l->setPositions(std::move(verts));
  } else {
    l->setPositions(BezierCurveWithUnlimitPoints());
  }
  transform()->setPosition(GetBezierPoint(0.5f));
  // Stored after drawing, as what lateUpdate compares with; an unchanged pair costs no new curve.
  seen_[0] = placementOf(*a);
  seen_[1] = placementOf(*b);
  drawn_ = true;
}

bool Connection::Placement::operator==(const Placement& o) const {
  return matrix == o.matrix && rect == o.rect && sizeDelta == o.sizeDelta && active == o.active;
}

Connection::Placement Connection::placementOf(const RectTransform& t) {
  return {t.localToWorldMatrix(), t.rect(), t.sizeDelta(), t.gameObject()->activeInHierarchy()};
}

void Connection::lateUpdate() {
  RectTransform* a = target[0].get();
  RectTransform* b = target[1].get();
  if (!a || !b) return;
  if (!drawn_ || !(placementOf(*a) == seen_[0]) || !(placementOf(*b) == seen_[1])) UpdateCurve();
}

void Connection::OnValidate() {
  UpdateName();
  UpdateCurve();
}

// ---- ConnectionManager

ConnectionManager* ConnectionManager::instance() {
  // The known manager comes first, then one found among the existing objects; a new one is made
  // last, so a manager that already has a prefab set is preferred to a bare one.
  if (instance_) return instance_.get();
  if (auto* found = engine::findObjectOfType<ConnectionManager>(true)) {
    instance_ = found;
    return found;
  }
  engine::GameObject* g = engine::GameObject::create("_ConnectionManager");
  ConnectionManager* m = g ? g->addComponent<ConnectionManager>() : nullptr;
  if (!m) {
    engine::Log::error("Fatal Error: could not create ConnectionManager");
    return nullptr;
  }
  instance_ = m;
  return m;
}

namespace {
void applySortingOrder(Connection* c) {
  if (auto* l = c->line()) l->sortingOrder = ConnectionManager::SortingOrder;
}
}  // namespace

Connection* ConnectionManager::FindConnection(const RectTransform* t1, const RectTransform* t2) {
  ConnectionManager* m = instance();
  if (!m) return nullptr;
  for (auto& c : m->connections)
    if (c && c->Match(t1, t2)) return c.get();
  return nullptr;
}

std::vector<Connection*> ConnectionManager::FindConnections(const RectTransform* t) {
  std::vector<Connection*> out;
  ConnectionManager* m = instance();
  if (!m) return out;
  for (auto& c : m->connections)
    if (c && c->Contains(t)) out.push_back(c.get());
  return out;
}

void ConnectionManager::AddConnection(Connection* c) {
  ConnectionManager* m = instance();
  if (!c || !m) return;
  // Adding a connection twice neither lists nor reparents it again, but does refresh its sorting
  // order.
  if (std::find(m->connections.begin(), m->connections.end(), engine::Ref<Connection>(c)) == m->connections.end()) {
    c->transform()->setParent(m->transform(), true);
    m->connections.emplace_back(c);
  }
  applySortingOrder(c);
}

void ConnectionManager::RemoveConnection(Connection* c) {
  ConnectionManager* m = instance();
  if (!c || !m) return;
  // Takes it off the list; the object itself is not destroyed here.
  std::erase(m->connections, engine::Ref<Connection>(c));
}

void ConnectionManager::SortConnections() {
  ConnectionManager* m = instance();
  if (!m) return;
  // Dead references go first, since the comparison below reads the name through each entry. Equal
  // names keep their order, and the sibling indices then follow the list.
  std::erase_if(m->connections, [](const auto& c) { return !c; });
  std::stable_sort(m->connections.begin(), m->connections.end(),
                   [](const auto& a, const auto& b) { return a->gameObject()->name() < b->gameObject()->name(); });
  for (size_t i = 0; i < m->connections.size(); ++i) m->connections[i]->transform()->setSiblingIndex(int(i));
}

void ConnectionManager::CleanConnections() {
  ConnectionManager* m = instance();
  if (!m) return;
  std::erase_if(m->connections, [](const auto& c) { return !c; });
  // Collected first, because erasing from the list inside the loop over it would invalidate the
  // loop. Each one leaves the list before its object is destroyed.
  std::vector<Connection*> broken;
  for (auto& c : m->connections)
    if (!c->isValid()) broken.push_back(c.get());
  for (Connection* c : broken) {
    std::erase(m->connections, engine::Ref<Connection>(c));
    engine::destroyImmediate(c->gameObject());
  }
}

Connection* ConnectionManager::CreateConnection(RectTransform* t1, RectTransform* t2) {
  ConnectionManager* m = instance();
  engine::GameObject* g = nullptr;
  Connection* c = nullptr;
  if (m && m->connectionPrefab) {
    g = engine::instantiate(*m->connectionPrefab);
    c = g->getComponent<Connection>();
    if (!c) c = g->addComponent<Connection>();
  } else {
    g = engine::GameObject::create("new connection");
    // Added before SetTargets, whose first drawing looks the line renderer up and remembers the
    // answer.
    g->addComponent<engine::render::LineRenderer>();
    c = g->addComponent<Connection>();
  }
  c->SetTargets(t1, t2);
  applySortingOrder(c);
  return c;
}

void ConnectionManager::ResetSortingOrder(int32_t order) {
  // Stored before the manager is looked up, so connections added later get the new order too.
  SortingOrder = order;
  ConnectionManager* m = instance();
  if (!m) return;
  for (auto& c : m->connections)
    if (c) applySortingOrder(c.get());
}

}  // namespace halvorn
