/*
 * Answers ray and point queries by moving the query into each box's local space, where a rotated
 * or scaled box is axis-aligned. The Physics and Physics2D functions normalise the direction,
 * filter colliders by activity and layer, call the collider's own test, and sort ray hits by
 * distance. The single-result queries take the front of the full list. Both ray tests share
 * `slabs` but treat a ray starting inside differently: 3D gives no hit, 2D a hit at distance 0.
 */
#include "engine/render/Colliders.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

namespace engine::render {

namespace {
struct SlabHit {
  float tNear, tFar;
  int axis;    // of the entry face, -1 when the origin is inside
  float sign;  // of the entry face's local normal
};

// Where a ray (origin o, direction d, any length) crosses the box lo..hi on the first `dims` axes.
std::optional<SlabHit> slabs(const float* o, const float* d, const float* lo, const float* hi, int dims) {
  // The range of t inside the box starts unbounded and is narrowed by each axis; the ray misses
  // once it is empty.
  SlabHit h{-mathf::Infinity, mathf::Infinity, -1, 0};
  for (int i = 0; i < dims; ++i) {
    if (std::fabs(d[i]) < 1e-12f) {
      if (o[i] < lo[i] || o[i] > hi[i]) return std::nullopt;
      continue;
    }
    float t0 = (lo[i] - o[i]) / d[i], t1 = (hi[i] - o[i]) / d[i];
    float s = -1;
    // For a box from -1 to 1, a ray from 3 going in -1 gives t0 = 4 and t1 = 2. Swapped, it enters
    // at 2 through the high face, so the normal is +1.
    if (t0 > t1) std::swap(t0, t1), s = 1;
    // On a tie the earlier axis keeps the entry face, so a hit exactly on an edge still gets a
    // single normal.
    if (t0 > h.tNear) h.tNear = t0, h.axis = i, h.sign = s;
    h.tFar = std::min(h.tFar, t1);
    if (h.tNear > h.tFar) return std::nullopt;
  }
  // Also true when the box is wholly behind the origin; a caller that tells the two apart must
  // look at tFar.
  if (h.tNear < 0) h.axis = -1;
  return h;
}

bool inMask(const Component& c, int32_t mask) {
  const GameObject* g = c.gameObject();
  // The layer is reduced to 0..31 to keep the shift within the mask's width. A component without
  // an object matches no mask.
  return g && (mask & (1 << (g->layer() & 31))) != 0;
}

Vector3 worldNormal(const Matrix4x4& worldToLocal, Vector3 localNormal) {
  // Normals go through the inverse transpose.
  return worldToLocal.transpose().multiplyVector(localNormal).normalized();
}
}  // namespace

Bounds BoxCollider::bounds() const {
  // A negative size would swap the box's min and max, so its absolute value is used.
  const Bounds local{center, {std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)}};
  return local.transformed(transform()->localToWorldMatrix());
}

std::optional<BoxCollider::Entry> BoxCollider::raycast(const Ray& ray, float maxDistance) const {
  const Matrix4x4 toLocal = transform()->worldToLocalMatrix();
  // The local direction is deliberately not normalised, so t means the same in both spaces. For a
  // unit box scaled by 2 and a ray starting 10 away, the local origin is at 5 and the direction
  // 0.5 long: t = (5 - 0.5) / 0.5 = 9, the world distance to the face.
  const Vector3 o = toLocal.multiplyPoint3x4(ray.origin), d = toLocal.multiplyVector(ray.direction);
  const Vector3 e{std::fabs(size.x) * 0.5f, std::fabs(size.y) * 0.5f, std::fabs(size.z) * 0.5f};
  const Vector3 lo = center - e, hi = center + e;
  const float ov[3] = {o.x, o.y, o.z}, dv[3] = {d.x, d.y, d.z};
  const float lv[3] = {lo.x, lo.y, lo.z}, hv[3] = {hi.x, hi.y, hi.z};
  auto h = slabs(ov, dv, lv, hv, 3);
  // The ray's parameter is the world distance (its direction has unit length).
  if (!h || h->axis < 0 || h->tNear > maxDistance) return std::nullopt;
  Vector3 n{};
  (h->axis == 0 ? n.x : h->axis == 1 ? n.y : n.z) = h->sign;
  return Entry{h->tNear, ray.getPoint(h->tNear), worldNormal(toLocal, n)};
}

Bounds BoxCollider2D::bounds() const {
  const Bounds local{{offset.x, offset.y, 0}, {std::fabs(size.x), std::fabs(size.y), 0}};
  return local.transformed(transform()->localToWorldMatrix());
}

bool BoxCollider2D::overlapPoint(Vector2 point) const {
  const Transform* t = transform();
  // The point is placed at the object's own depth before going into local space, since a 2D query
  // carries no Z.
  const Vector3 l = t->worldToLocalMatrix().multiplyPoint3x4({point.x, point.y, t->position().z});
  return std::fabs(l.x - offset.x) <= std::fabs(size.x) * 0.5f && std::fabs(l.y - offset.y) <= std::fabs(size.y) * 0.5f;
}

std::optional<BoxCollider2D::Entry> BoxCollider2D::raycast(Vector2 origin, Vector2 direction, float maxDistance) const {
  const Transform* t = transform();
  const Matrix4x4 toLocal = t->worldToLocalMatrix();
  const Vector3 o = toLocal.multiplyPoint3x4({origin.x, origin.y, t->position().z});
  const Vector3 d = toLocal.multiplyVector({direction.x, direction.y, 0});
  const float ex = std::fabs(size.x) * 0.5f, ey = std::fabs(size.y) * 0.5f;
  const float ov[2] = {o.x, o.y}, dv[2] = {d.x, d.y};
  const float lv[2] = {offset.x - ex, offset.y - ey}, hv[2] = {offset.x + ex, offset.y + ey};
  auto h = slabs(ov, dv, lv, hv, 2);
  // Rectangles behind the origin must be dropped first, because they too have axis -1 and would
  // pass for an inside start on the next line.
  if (!h || h->tFar < 0) return std::nullopt;
  if (h->axis < 0) return Entry{0, origin, -direction};
  if (h->tNear > maxDistance) return std::nullopt;
  Vector3 n{};
  (h->axis == 0 ? n.x : n.y) = h->sign;
  const Vector3 wn = worldNormal(toLocal, n);
  return Entry{h->tNear, origin + direction * h->tNear, Vector2{wn.x, wn.y}.normalized()};
}

std::vector<RaycastHit> Physics::raycastAll(const Ray& ray, float maxDistance, int32_t layerMask) {
  std::vector<RaycastHit> hits;
  Ray r = ray;
  r.direction = ray.direction.normalized();
  // The negated comparison also rejects NaN. Normalising beforehand is what makes the returned
  // distances world units.
  if (r.direction == Vector3::zero() || !(maxDistance >= 0)) return hits;
  for (BoxCollider* box : findObjectsOfType<BoxCollider>()) {
    if (!box->isActiveAndEnabled() || !inMask(*box, layerMask)) continue;
    if (auto e = box->raycast(r, maxDistance)) hits.push_back(RaycastHit{e->point, e->normal, e->distance, box});
  }
  // A stable sort keeps hits at equal distance in the order the search found them.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
  return hits;
}

std::optional<RaycastHit> Physics::raycast(const Ray& ray, float maxDistance, int32_t layerMask) {
  auto all = raycastAll(ray, maxDistance, layerMask);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::vector<Collider2D*> Physics2D::overlapPointAll(Vector2 point, int32_t layerMask) {
  std::vector<Collider2D*> out;
  for (Collider2D* c : findObjectsOfType<Collider2D>())
    if (c->isActiveAndEnabled() && inMask(*c, layerMask) && c->overlapPoint(point)) out.push_back(c);
  return out;
}

Collider2D* Physics2D::overlapPoint(Vector2 point, int32_t layerMask) {
  auto all = overlapPointAll(point, layerMask);
  return all.empty() ? nullptr : all.front();
}

std::vector<RaycastHit2D> Physics2D::raycastAll(Vector2 origin, Vector2 direction, float distance, int32_t layerMask) {
  std::vector<RaycastHit2D> hits;
  const Vector2 dir = direction.normalized();
  if (dir == Vector2::zero() || !(distance >= 0)) return hits;
  for (BoxCollider2D* box : findObjectsOfType<BoxCollider2D>()) {
    if (!box->isActiveAndEnabled() || !inMask(*box, layerMask)) continue;
    if (auto e = box->raycast(origin, dir, distance)) {
      // A hit at 4 of 10 gives 0.4; an infinite or zero distance gives 0 instead of a meaningless
      // division.
      const float fraction = std::isfinite(distance) && distance > 0 ? e->distance / distance : 0.f;
      hits.push_back(RaycastHit2D{e->point, e->normal, e->distance, fraction, box});
    }
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const RaycastHit2D& a, const RaycastHit2D& b) { return a.distance < b.distance; });
  return hits;
}

std::optional<RaycastHit2D> Physics2D::raycast(Vector2 origin, Vector2 direction, float distance, int32_t layerMask) {
  auto all = raycastAll(origin, direction, distance, layerMask);
  if (all.empty()) return std::nullopt;
  return all.front();
}

}  // namespace engine::render
