/*
 * Gives the maths tests readable failures: stream operators print vectors, quaternions and
 * matrices, and the comparison helpers return a GoogleTest result that carries both values and the
 * tolerance or angle. The operators live in namespace engine so that argument-dependent lookup
 * finds them from GoogleTest's own code.
 */
#pragma once
// Shared comparisons for the maths tests.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "engine/core/math/Matrix4x4.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector.h"

namespace engine {

inline std::ostream& operator<<(std::ostream& os, Vector2 v) { return os << "(" << v.x << ", " << v.y << ")"; }
inline std::ostream& operator<<(std::ostream& os, Vector3 v) {
  return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline std::ostream& operator<<(std::ostream& os, Quaternion q) {
  return os << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Matrix4x4& m) {
  os << "[";
  for (int row = 0; row < 4; ++row) {
    for (int c = 0; c < 4; ++c) os << m(row, c) << (c < 3 ? " " : "");
    os << (row < 3 ? "; " : "]");
  }
  return os;
}

inline ::testing::AssertionResult vecNear(Vector3 a, Vector3 b, float eps = 1e-5f) {
  if (approxEqual(a, b, eps)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " vs " << b << " (eps " << eps << ")";
}

// Compares by angle in degrees, so q and -q count as equal. A NaN angle fails, because NaN <=
// maxDeg is false.
inline ::testing::AssertionResult sameRotation(Quaternion a, Quaternion b, float maxDeg = 2e-3f) {
  const float angle = Quaternion::angle(a, b);
  if (angle <= maxDeg) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " vs " << b << " differ by " << angle << " deg";
}

inline ::testing::AssertionResult matNear(const Matrix4x4& a, const Matrix4x4& b, float eps = 1e-5f) {
  if (approxEqual(a, b, eps)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " vs " << b << " (eps " << eps << ")";
}

inline bool allFinite(const Matrix4x4& m) {
  // Needed beside matNear where no expected matrix is known, only that division by zero must not
  // leave infinities or NaN.
  for (float v : m.m)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace engine
