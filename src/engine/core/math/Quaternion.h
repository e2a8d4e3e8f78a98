#pragma once
// Rotations as unit quaternions. Angles are in degrees. Euler angles follow the usual game-engine
// order: a rotation by (x, y, z) turns around Z first, then X, then Y (q = qy * qx * qz), all about
// the fixed parent axes.

#include "engine/core/math/Vector.h"

namespace engine {

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  static constexpr Quaternion identity() { return {0, 0, 0, 1}; }
  static Quaternion euler(float xDeg, float yDeg, float zDeg);
  static Quaternion euler(Vector3 deg) { return euler(deg.x, deg.y, deg.z); }
  // Rotation by angleDeg around axis (need not be unit length); identity for a zero axis.
  static Quaternion angleAxis(float angleDeg, Vector3 axis);
  // Rotation whose forward (+Z) points along forward and whose up lies in the plane of forward and
  // up. Identity for a zero forward; when up is parallel to forward, the shortest turn from +Z.
  static Quaternion lookRotation(Vector3 forward, Vector3 up = Vector3::up());
  // Shortest rotation taking direction from onto direction to; identity if either is zero.
  static Quaternion fromToRotation(Vector3 from, Vector3 to);
  // Rotation with the given image of +X, +Y and +Z (expected orthonormal and right-handed).
  static Quaternion fromBasis(Vector3 xAxis, Vector3 yAxis, Vector3 zAxis);

  // Euler angles, each in [0, 360). Near ±90° on X the Z angle is folded into Y (z becomes 0).
  Vector3 eulerAngles() const;
  // The opposite rotation (conjugate over squared norm); identity for a zero quaternion.
  Quaternion inverse() const;
  static Quaternion inverse(Quaternion q) { return q.inverse(); }
  // Unit-length copy; identity for a (near) zero quaternion.
  Quaternion normalized() const;
  static Quaternion normalize(Quaternion q) { return q.normalized(); }

  static constexpr float dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  // Angle in degrees of the rotation taking a to b, in [0, 180].
  static float angle(Quaternion a, Quaternion b);
  // Spherical interpolation along the shorter arc; t clamped to [0, 1] except in the Unclamped form.
  static Quaternion slerp(Quaternion a, Quaternion b, float t);
  static Quaternion slerpUnclamped(Quaternion a, Quaternion b, float t);
  // Normalised linear interpolation along the shorter arc; cheaper than slerp, t clamped.
  static Quaternion lerp(Quaternion a, Quaternion b, float t);
  static Quaternion lerpUnclamped(Quaternion a, Quaternion b, float t);
  // Turns from toward to by at most maxDegrees (a negative value turns away).
  static Quaternion rotateTowards(Quaternion from, Quaternion to, float maxDegrees);
};

// Applies b first, then a.
constexpr Quaternion operator*(Quaternion a, Quaternion b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Rotates v by the (unit) quaternion q.
constexpr Vector3 operator*(Quaternion q, Vector3 v) {
  const Vector3 u{q.x, q.y, q.z};
  const Vector3 t = Vector3::cross(u, v) * 2.0f;
  return v + t * q.w + Vector3::cross(u, t);
}

constexpr bool operator==(Quaternion a, Quaternion b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
constexpr bool operator!=(Quaternion a, Quaternion b) { return !(a == b); }

// Same rotation within maxDegrees (q and -q count as equal).
inline bool approxEqual(Quaternion a, Quaternion b, float maxDegrees = 1e-3f) {
  return Quaternion::angle(a, b) <= maxDegrees;
}

}  // namespace engine
