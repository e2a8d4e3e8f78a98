/*
 * Keeps the transform tree and computes world placement on demand by walking up the parent chain;
 * no matrix is cached. A transform with a parent is ordered by that parent's children_, one
 * without by its scene's list of roots. setParent ties the parts together: it captures the world
 * placement, relinks the object, restores the placement, then refreshes the active state and runs
 * the change hooks.
 */
#include "engine/core/Transform.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/World_private.h"

namespace engine {
using detail::Lifecycle;

Transform::~Transform() = default;

Transform* Transform::getChild(int index) const {
  if (index < 0 || index >= childCount()) {
    Log::error("Transform child out of bounds");
    return nullptr;
  }
  return children_[size_t(index)];
}

Transform* Transform::root() const {
  const Transform* t = this;
  while (t->parent_) t = t->parent_;
  return const_cast<Transform*>(t);
}

int Transform::getSiblingIndex() const {
  if (!parent_) {
    if (auto* w = detail::World::current)
      if (auto* s = w->sceneOf(gameObject())) {
        auto it = std::find(s->roots.begin(), s->roots.end(), gameObject());
        return it == s->roots.end() ? 0 : int(it - s->roots.begin());
      }
    return 0;
  }
  auto& sib = parent_->children_;
  // Needs no end check, because attachTo and detachFromParent change parent_ and the parent's list
  // together.
  return int(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void Transform::setSiblingIndex(int index) {
  ++hierarchyVersion_;
  changed();
  auto move = [&](auto& list, auto* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return;
    list.erase(it);
    // Clamped after the erase, when the list is one shorter: with three siblings, 1 << 30 becomes
    // 2, the last place, which is what setAsLastSibling relies on.
    index = std::clamp(index, 0, int(list.size()));
    list.insert(list.begin() + index, item);
  };
  if (parent_) {
    move(parent_->children_, this);
    Lifecycle::childrenChanged(parent_);
  } else if (auto* w = detail::World::current) {
    if (auto* s = w->sceneOf(gameObject())) move(s->roots, gameObject());
  }
}

void Transform::setAsLastSibling() { setSiblingIndex(1 << 30); }

// A transform counts as a child of itself, and setParent depends on that to refuse itself as
// parent.
bool Transform::isChildOf(const Transform* ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == ancestor) return true;
  return false;
}

Transform* Transform::find(std::string_view path) const {
  const Transform* cur = this;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view seg = path.substr(0, slash);
    // Empty segments are skipped, so "/A//B" equals "A/B" and an empty path returns this
    // transform. Each name takes the first matching child with no backtracking: of two children
    // named "A", only the first is searched for "B".
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (seg.empty()) continue;
    const Transform* next = nullptr;
    if (seg == "..")
      next = cur->parent_;
    else
      for (Transform* c : cur->children_)
        if (c->gameObject()->name() == seg) {
          next = c;
          break;
        }
    if (!next) return nullptr;
    cur = next;
  }
  return const_cast<Transform*>(cur);
}

void Transform::detachChildren() {
  // Iterates a copy, since setParent erases each child from children_ during the loop.
  auto kids = children_;
  for (Transform* c : kids) c->setParent(nullptr, true);
}

// Leaves the object in neither a child list nor the roots, so the caller must follow with attachTo
// or addRoot.
void Transform::detachFromParent() {
  if (!parent_) return;
  ++hierarchyVersion_;
  changed();
  std::erase(parent_->children_, this);
  parent_ = nullptr;
}

void Transform::attachTo(Transform* parent, int index) {
  ++hierarchyVersion_;
  changed();
  parent_ = parent;
  auto& sib = parent->children_;
  index = std::clamp(index, 0, int(sib.size()));
  sib.insert(sib.begin() + index, this);
}

void Transform::setParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  // A cycle would make every walk up parent_ endless.
  if (parent && parent->isChildOf(this)) {
    Log::error("Cannot make a transform a child of itself or of its own descendant", gameObject());
    return;
  }
  GameObject* g = gameObject();
  if (g->isDestroying() || (parent && parent->gameObject()->isDestroying())) return;
  Vector3 wp{};
  Quaternion wr{};
  Vector3 ws{};
  if (worldPositionStays) {
    // Read before relinking, because these values are computed through the old parent.
    wp = position();
    wr = rotation();
    ws = lossyScale();
  }
  int32_t sceneHandle = g->scene().handle;
  // Held as a Ref because the hooks below may destroy the old parent; childrenChanged accepts
  // null.
  Ref<Transform> oldParent(parent_);
  if (parent_)
    detachFromParent();
  else
    Lifecycle::removeRoot(g);
  if (parent)
    attachTo(parent, parent->childCount());
  else
    Lifecycle::addRoot(g, sceneHandle);
  if (worldPositionStays) {
    setRotation(wr);
    // Scale relative to the new parent's world scale, axis by axis (exact for unrotated parents).
    Vector3 ps = parent ? parent->lossyScale() : Vector3::one();
    // A world scale of 6 under a parent scale of 2 gives a local 3; on an axis where the parent is
    // 0, the world value is kept.
    auto div = [](float a, float b) { return b == 0.f ? a : a / b; };
    setLocalScale(Vector3{div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)});
    setPosition(wp);
  }
  GameObject* pg = parent ? parent->gameObject() : nullptr;
  Lifecycle::refreshActive(g, pg ? pg->activeInHierarchy() : true);
  Ref<GameObject> keep(g);
  // Hooks may add or remove components or destroy the object, so the loop walks a snapshot of Refs
  // and checks both before each call.
  std::vector<Ref<Component>> comps;
  for (auto& c : g->components()) comps.emplace_back(c.get());
  for (auto& c : comps)
    if (c && keep) Lifecycle::guarded(c.get(), [&] { Lifecycle::callParentChanged(c.get()); });
  Lifecycle::childrenChanged(oldParent.get());
  // Uses parent_ rather than `parent`, as a hook may have moved the object again.
  if (keep && parent_) Lifecycle::childrenChanged(parent_);
}

Matrix4x4 Transform::localMatrix() const { return Matrix4x4::TRS(localPosition(), localRotation_, localScale_); }

Matrix4x4 Transform::localToWorldMatrix() const {
  Matrix4x4 m = localMatrix();
  // Each ancestor multiplies from the left, so it applies after the child's own matrix: local
  // (1,0,0) under an unrotated, unscaled parent at (5,0,0) ends at (6,0,0).
  for (const Transform* p = parent_; p; p = p->parent_) m = p->localMatrix() * m;
  return m;
}

Matrix4x4 Transform::worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

Vector3 Transform::position() const {
  return parent_ ? parent_->localToWorldMatrix().multiplyPoint3x4(localPosition()) : localPosition();
}

void Transform::setPosition(const Vector3& p) {
  setLocalPosition(parent_ ? parent_->worldToLocalMatrix().multiplyPoint3x4(p) : p);
}

Quaternion Transform::rotation() const {
  Quaternion q = localRotation_;
  for (const Transform* p = parent_; p; p = p->parent_) q = p->localRotation_ * q;
  return q;
}

void Transform::setRotation(const Quaternion& q) { setLocalRotation(parent_ ? parent_->rotation().inverse() * q : q); }

// Multiplies axis by axis and ignores rotation, so it only approximates the real scale when a
// rotated child sits under a non-uniformly scaled parent.
Vector3 Transform::lossyScale() const {
  Vector3 s = localScale_;
  for (const Transform* p = parent_; p; p = p->parent_)
    s = Vector3{s.x * p->localScale_.x, s.y * p->localScale_.y, s.z * p->localScale_.z};
  return s;
}

Vector3 Transform::transformPoint(const Vector3& p) const { return localToWorldMatrix().multiplyPoint3x4(p); }
Vector3 Transform::inverseTransformPoint(const Vector3& p) const { return worldToLocalMatrix().multiplyPoint3x4(p); }
Vector3 Transform::transformDirection(const Vector3& d) const { return rotation() * d; }
Vector3 Transform::inverseTransformDirection(const Vector3& d) const { return rotation().inverse() * d; }
Vector3 Transform::transformVector(const Vector3& v) const { return localToWorldMatrix().multiplyVector(v); }
Vector3 Transform::inverseTransformVector(const Vector3& v) const { return worldToLocalMatrix().multiplyVector(v); }

void Transform::translate(const Vector3& delta, bool worldSpace) {
  if (worldSpace)
    setPosition(position() + delta);
  else
    setPosition(position() + transformDirection(delta));
}

void Transform::rotate(const Vector3& eulerDegrees, bool worldSpace) {
  Quaternion r = Quaternion::euler(eulerDegrees);
  // Multiplying on the left turns about the world axes; on the right, about the object's own axes.
  if (worldSpace)
    setRotation(r * rotation());
  else
    setLocalRotation(localRotation_ * r);
}

}  // namespace engine
