#pragma once
// An axis-aligned box in world space: what a renderer covers, what a collider's box spans. Plain
// value; `extents` is half the size.
#include <optional>

#include "engine/core/Camera.h"
#include "engine/core/math/Matrix4x4.h"
#include "engine/core/math/Vector.h"

namespace engine {

struct Bounds {
  Vector3 center{};
  Vector3 size{};

  Vector3 extents() const { return size * 0.5f; }
  Vector3 min() const { return center - extents(); }
  Vector3 max() const { return center + extents(); }
  void setMinMax(Vector3 lo, Vector3 hi) {
    center = (lo + hi) * 0.5f;
    size = hi - lo;
  }
  // Grows the box to take in the point (or the other box).
  void encapsulate(Vector3 point);
  void encapsulate(const Bounds& other);
  // Grows every side by half of `amount`.
  void expand(float amount) { size += Vector3{amount, amount, amount}; }
  // Inside or on the surface.
  bool contains(Vector3 point) const;
  bool intersects(const Bounds& other) const;
  // The distance along the ray to where it enters the box (0 when it starts inside); none when
  // it misses.
  std::optional<float> intersectRay(const Ray& ray) const;
  // The nearest point of the box.
  Vector3 closestPoint(Vector3 point) const;

  // The smallest box holding the points; an empty box at the origin without points.
  template <class It>
  static Bounds around(It first, It last) {
    Bounds b;
    if (first == last) return b;
    Vector3 lo = *first, hi = *first;
    for (; first != last; ++first) lo = Vector3::min(lo, *first), hi = Vector3::max(hi, *first);
    b.setMinMax(lo, hi);
    return b;
  }
  // The world box around this box placed by `matrix` (its eight corners transformed).
  Bounds transformed(const Matrix4x4& matrix) const;
};

inline bool operator==(const Bounds& a, const Bounds& b) { return a.center == b.center && a.size == b.size; }

}  // namespace engine
