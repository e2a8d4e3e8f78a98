/*
 * Box arithmetic on the two corners: operations derive min and max from center and size, work on
 * those, and store a result through setMinMax where the box changes. Touching surfaces count as
 * contained or intersecting.
 */
#include "engine/render/Bounds.h"

#include <algorithm>
#include <cmath>

namespace engine {

// A default Bounds is a point at the origin, so growing one keeps the origin inside; `around`
// starts from the first point instead.
void Bounds::encapsulate(Vector3 point) { setMinMax(Vector3::min(min(), point), Vector3::max(max(), point)); }

void Bounds::encapsulate(const Bounds& other) {
  setMinMax(Vector3::min(min(), other.min()), Vector3::max(max(), other.max()));
}

bool Bounds::contains(Vector3 p) const {
  const Vector3 lo = min(), hi = max();
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

bool Bounds::intersects(const Bounds& o) const {
  const Vector3 a0 = min(), a1 = max(), b0 = o.min(), b1 = o.max();
  return a0.x <= b1.x && a1.x >= b0.x && a0.y <= b1.y && a1.y >= b0.y && a0.z <= b1.z && a1.z >= b0.z;
}

std::optional<float> Bounds::intersectRay(const Ray& ray) const {
  const Vector3 lo = min(), hi = max();
  const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  const float l[3] = {lo.x, lo.y, lo.z};
  const float h[3] = {hi.x, hi.y, hi.z};
  float tNear = -mathf::Infinity, tFar = mathf::Infinity;
  for (int i = 0; i < 3; ++i) {
    // A parallel ray would divide by zero, so it is only tested for lying between the two faces.
    if (d[i] == 0) {
      if (o[i] < l[i] || o[i] > h[i]) return std::nullopt;
      continue;
    }
    float t0 = (l[i] - o[i]) / d[i], t1 = (h[i] - o[i]) / d[i];
    if (t0 > t1) std::swap(t0, t1);
    tNear = std::max(tNear, t0);
    tFar = std::min(tFar, t1);
    if (tNear > tFar) return std::nullopt;
  }
  // The whole box lies behind the origin.
  if (tFar < 0) return std::nullopt;
  return std::max(tNear, 0.f);
}

Vector3 Bounds::closestPoint(Vector3 p) const { return Vector3::max(min(), Vector3::min(max(), p)); }

Bounds Bounds::transformed(const Matrix4x4& m) const {
  const Vector3 lo = min(), hi = max();
  Vector3 corners[8];
  // The bits of i choose the corner: i = 5 takes hi.x, lo.y, hi.z.
  for (int i = 0; i < 8; ++i)
    corners[i] = m.multiplyPoint3x4({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
  return around(std::begin(corners), std::end(corners));
}

}  // namespace engine
