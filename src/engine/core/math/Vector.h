/*
 * Supplies the vector arithmetic that the quaternion, matrix and rectangle code is built on. The
 * float vectors are small values passed by copy: static helpers and free operators return new
 * vectors, and only the compound assignments write to their left operand. Cheap work is constexpr,
 * while anything that needs a square root or arc tangent runs through <cmath> at run time.
 * Length-based members build on each other, from sqrMagnitude() to magnitude() to normalized() and
 * distance(), so a change to the first reaches them all. The integer vectors follow the same
 * layout, but widen before they measure lengths and use unsigned helpers in their operators.
 */
#pragma once
// Two-, three- and four-component float vectors. Plain aggregates: Vector3{1, 2, 3}.
// == and != compare exactly; approxEqual() compares with a tolerance per component.

#include <cmath>
#include <cstdint>

#include "engine/core/math/Mathf.h"

namespace engine {

// Having no constructor keeps this an aggregate, so brace lists fill the fields in declaration
// order and omitted ones fall back to 0: Vector2{3} is (3, 0). Reordering the fields would
// silently change every such list.
struct Vector2 {
  float x = 0, y = 0;

  static constexpr Vector2 zero() { return {0, 0}; }
  static constexpr Vector2 one() { return {1, 1}; }
  static constexpr Vector2 up() { return {0, 1}; }
  static constexpr Vector2 down() { return {0, -1}; }
  static constexpr Vector2 left() { return {-1, 0}; }
  static constexpr Vector2 right() { return {1, 0}; }

  // Comparing squared lengths gives the same order as comparing lengths and saves the square root;
  // moveTowards() and project() rely on this value directly.
  constexpr float sqrMagnitude() const { return x * x + y * y; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  // Vectors shorter than 1e-5 normalise to zero.
  Vector2 normalized() const;

  static constexpr float dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
  // Multiplies component by component. It is a named function because operator* is defined only
  // for a vector and a scalar.
  static constexpr Vector2 scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
  static float distance(Vector2 a, Vector2 b);
  // Extrapolates when t lies outside [0, 1]: from 0 to 10, t = 1.5 gives 15 and t = -0.5 gives -5.
  // With finite inputs t = 0 returns a exactly, while t = 1 can miss b by a rounding error because
  // b is rebuilt from a + (b - a).
  static constexpr Vector2 lerpUnclamped(Vector2 a, Vector2 b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
  }
  static constexpr Vector2 lerp(Vector2 a, Vector2 b, float t) { return lerpUnclamped(a, b, mathf::clamp01(t)); }
  // Picks each component separately, so the result may equal neither input: min of (1, 5) and (3,
  // 2) is (1, 2). A comparison with NaN is false, so if either component is NaN the one from b is
  // returned, which makes the argument order matter.
  static constexpr Vector2 min(Vector2 a, Vector2 b) { return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y}; }
  static constexpr Vector2 max(Vector2 a, Vector2 b) { return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y}; }
  // Unsigned angle between the directions, in degrees; 0 when either is zero.
  static float angle(Vector2 from, Vector2 to) {
    // The first argument is the size of the z component of the 3D cross product, |a||b| sin, and
    // the second is |a||b| cos. The common length factor cancels inside atan2, so the inputs need
    // no normalising: (1, 0) and (0, 2) give atan2(2, 0), which is 90 degrees. The fabs drops the
    // turning direction and keeps the result within [0, 180].
    return std::atan2(std::fabs(from.x * to.y - from.y * to.x), dot(from, to)) * mathf::Rad2Deg;
  }
  static Vector2 project(Vector2 v, Vector2 onNormal);
  static Vector2 moveTowards(Vector2 current, Vector2 target, float maxDistance);
};

struct Vector3 {
  float x = 0, y = 0, z = 0;

  static constexpr Vector3 zero() { return {0, 0, 0}; }
  static constexpr Vector3 one() { return {1, 1, 1}; }
  static constexpr Vector3 up() { return {0, 1, 0}; }
  static constexpr Vector3 down() { return {0, -1, 0}; }
  static constexpr Vector3 left() { return {-1, 0, 0}; }
  static constexpr Vector3 right() { return {1, 0, 0}; }
  // Forward is +Z here and in Quaternion::lookRotation(), whereas the Matrix4x4 projections look
  // down -Z, so a view transform has to account for the flip.
  static constexpr Vector3 forward() { return {0, 0, 1}; }
  static constexpr Vector3 back() { return {0, 0, -1}; }

  constexpr float sqrMagnitude() const { return x * x + y * y + z * z; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  // Vectors shorter than 1e-5 normalise to zero.
  Vector3 normalized() const;

  static constexpr float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  // The order of the arguments sets the sign: cross(right(), up()) is (0, 0, 1), which is
  // forward(), and swapping them gives back(). Quaternion::lookRotation() depends on this when it
  // takes cross(up, f) as its right axis.
  static constexpr Vector3 cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static constexpr Vector3 scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static float distance(Vector3 a, Vector3 b);
  static constexpr Vector3 lerpUnclamped(Vector3 a, Vector3 b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
  }
  static constexpr Vector3 lerp(Vector3 a, Vector3 b, float t) { return lerpUnclamped(a, b, mathf::clamp01(t)); }
  static constexpr Vector3 min(Vector3 a, Vector3 b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
  }
  static constexpr Vector3 max(Vector3 a, Vector3 b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
  }
  // Unsigned angle between the directions, in degrees; 0 when either is zero.
  static float angle(Vector3 from, Vector3 to) {
    // Uses the length of the cross product instead of an arc cosine of the dot product, which
    // loses precision near 0 and 180 degrees and would need unit inputs and clamping.
    return std::atan2(cross(from, to).magnitude(), dot(from, to)) * mathf::Rad2Deg;
  }
  static Vector3 project(Vector3 v, Vector3 onNormal);
  static Vector3 moveTowards(Vector3 current, Vector3 target, float maxDistance);
};

// All four components count equally here: w takes part in lengths, dot products and normalising,
// and is not treated as a homogeneous divisor.
struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;

  static constexpr Vector4 zero() { return {0, 0, 0, 0}; }
  static constexpr Vector4 one() { return {1, 1, 1, 1}; }

  constexpr float sqrMagnitude() const { return x * x + y * y + z * z + w * w; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  // Vectors shorter than 1e-5 normalise to zero.
  Vector4 normalized() const;

  static constexpr float dot(Vector4 a, Vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  static constexpr Vector4 scale(Vector4 a, Vector4 b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
  static float distance(Vector4 a, Vector4 b);
  static constexpr Vector4 lerpUnclamped(Vector4 a, Vector4 b, float t) {
    // The weight applies to w as well, so blending a w = 0 vector with a w = 1 vector halfway
    // yields w = 0.5.
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
  }
  static constexpr Vector4 lerp(Vector4 a, Vector4 b, float t) { return lerpUnclamped(a, b, mathf::clamp01(t)); }
  static constexpr Vector4 min(Vector4 a, Vector4 b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z, a.w < b.w ? a.w : b.w};
  }
  static constexpr Vector4 max(Vector4 a, Vector4 b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z, a.w > b.w ? a.w : b.w};
  }
  static Vector4 project(Vector4 v, Vector4 onNormal);
  static Vector4 moveTowards(Vector4 current, Vector4 target, float maxDistance);
};

// ---- Vector2 operators
constexpr Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vector2 operator-(Vector2 a) { return {-a.x, -a.y}; }
constexpr Vector2 operator+(Vector2 a) { return a; }
constexpr Vector2 operator*(Vector2 a, float s) { return {a.x * s, a.y * s}; }
constexpr Vector2 operator*(float s, Vector2 a) { return {a.x * s, a.y * s}; }
// The divisor is used as given, so a zero s yields infinities or NaN. normalized() tests the
// length before it divides for this reason.
constexpr Vector2 operator/(Vector2 a, float s) { return {a.x / s, a.y / s}; }
constexpr Vector2& operator+=(Vector2& a, Vector2 b) { return a = a + b; }
constexpr Vector2& operator-=(Vector2& a, Vector2 b) { return a = a - b; }
// The scalar is taken by value, so v *= v.x multiplies both components by the old x even though x
// is overwritten.
constexpr Vector2& operator*=(Vector2& a, float s) { return a = a * s; }
constexpr Vector2& operator/=(Vector2& a, float s) { return a = a / s; }
// Follows float rules: 0 and -0 are equal, and a vector holding NaN is not equal even to itself.
// Code that tests against zero() therefore needs an exactly zero result, which normalized()
// returns for short inputs.
constexpr bool operator==(Vector2 a, Vector2 b) { return a.x == b.x && a.y == b.y; }
constexpr bool operator!=(Vector2 a, Vector2 b) { return !(a == b); }
inline bool approxEqual(Vector2 a, Vector2 b, float eps = 1e-5f) {
  // The tolerance is absolute and inclusive. Near 1000 adjacent floats are about 6e-5 apart, so
  // the default eps accepts only identical values there and larger coordinates need a larger eps.
  // A NaN difference fails the test, which also makes two equal infinities compare as different.
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps;
}

// ---- Vector3 operators
constexpr Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vector3 operator-(Vector3 a) { return {-a.x, -a.y, -a.z}; }
constexpr Vector3 operator+(Vector3 a) { return a; }
constexpr Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vector3 operator*(float s, Vector3 a) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vector3 operator/(Vector3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
constexpr Vector3& operator+=(Vector3& a, Vector3 b) { return a = a + b; }
constexpr Vector3& operator-=(Vector3& a, Vector3 b) { return a = a - b; }
constexpr Vector3& operator*=(Vector3& a, float s) { return a = a * s; }
constexpr Vector3& operator/=(Vector3& a, float s) { return a = a / s; }
constexpr bool operator==(Vector3 a, Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
constexpr bool operator!=(Vector3 a, Vector3 b) { return !(a == b); }
inline bool approxEqual(Vector3 a, Vector3 b, float eps = 1e-5f) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

// ---- Vector4 operators
constexpr Vector4 operator+(Vector4 a, Vector4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
constexpr Vector4 operator-(Vector4 a, Vector4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
constexpr Vector4 operator-(Vector4 a) { return {-a.x, -a.y, -a.z, -a.w}; }
constexpr Vector4 operator+(Vector4 a) { return a; }
constexpr Vector4 operator*(Vector4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
constexpr Vector4 operator*(float s, Vector4 a) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
constexpr Vector4 operator/(Vector4 a, float s) { return {a.x / s, a.y / s, a.z / s, a.w / s}; }
constexpr Vector4& operator+=(Vector4& a, Vector4 b) { return a = a + b; }
constexpr Vector4& operator-=(Vector4& a, Vector4 b) { return a = a - b; }
constexpr Vector4& operator*=(Vector4& a, float s) { return a = a * s; }
constexpr Vector4& operator/=(Vector4& a, float s) { return a = a / s; }
constexpr bool operator==(Vector4 a, Vector4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
constexpr bool operator!=(Vector4 a, Vector4 b) { return !(a == b); }
inline bool approxEqual(Vector4 a, Vector4 b, float eps = 1e-5f) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps &&
         std::fabs(a.w - b.w) <= eps;
}

// ---- conversions
constexpr Vector3 toVector3(Vector2 v, float z = 0) { return {v.x, v.y, z}; }
constexpr Vector2 toVector2(Vector3 v) { return {v.x, v.y}; }
// The default w = 0 makes a direction: Matrix4x4 * Vector4 multiplies the translation column by w,
// so a point has to pass w = 1 to be moved.
constexpr Vector4 toVector4(Vector3 v, float w = 0) { return {v.x, v.y, v.z, w}; }
// Drops w without dividing by it, so a projected vector must be divided by its w beforehand.
constexpr Vector3 toVector3(Vector4 v) { return {v.x, v.y, v.z}; }

// ---- out-of-line members (kept inline: they are small and called in hot paths)
namespace vector_detail {
// Shared by the three normalized() versions and compared with the length, not the squared length.
constexpr float kNormalizeMin = 1e-5f;
}

// These definitions sit in a header, so they need inline; without it each source file including
// the header would define them again and linking would fail.
inline Vector2 Vector2::normalized() const {
  const float m = magnitude();
  // A NaN length also fails this comparison and gives zero. Quaternion::lookRotation() and
  // fromToRotation() compare the result with zero() to detect a missing direction, so the fallback
  // must stay exactly zero.
  return m > vector_detail::kNormalizeMin ? *this / m : zero();
}
inline Vector3 Vector3::normalized() const {
  const float m = magnitude();
  return m > vector_detail::kNormalizeMin ? *this / m : zero();
}
inline Vector4 Vector4::normalized() const {
  const float m = magnitude();
  return m > vector_detail::kNormalizeMin ? *this / m : zero();
}

inline float Vector2::distance(Vector2 a, Vector2 b) { return (a - b).magnitude(); }
inline float Vector3::distance(Vector3 a, Vector3 b) { return (a - b).magnitude(); }
inline float Vector4::distance(Vector4 a, Vector4 b) { return (a - b).magnitude(); }

// Projection onto the line along onNormal; zero when onNormal is zero.
inline Vector2 Vector2::project(Vector2 v, Vector2 onNormal) {
  const float sqr = onNormal.sqrMagnitude();
  // Dividing by the squared length makes up for onNormal not being unit length. For v = (3, 4) and
  // onNormal = (2, 0) the dot product is 6, the square is 4, and 1.5 * (2, 0) gives (3, 0).
  return sqr > 0 ? onNormal * (dot(v, onNormal) / sqr) : zero();
}
inline Vector3 Vector3::project(Vector3 v, Vector3 onNormal) {
  const float sqr = onNormal.sqrMagnitude();
  return sqr > 0 ? onNormal * (dot(v, onNormal) / sqr) : zero();
}
inline Vector4 Vector4::project(Vector4 v, Vector4 onNormal) {
  const float sqr = onNormal.sqrMagnitude();
  return sqr > 0 ? onNormal * (dot(v, onNormal) / sqr) : zero();
}

// Moves at most maxDistance toward target, never past it.
inline Vector2 Vector2::moveTowards(Vector2 current, Vector2 target, float maxDistance) {
  const Vector2 d = target - current;
  const float sqr = d.sqrMagnitude();
  // Returning target itself makes arrival exact, so a caller can test for it with ==. The sqr == 0
  // check comes first because the division below would otherwise be by zero. The maxDistance >= 0
  // check is needed because squaring hides the sign: -5 would otherwise count as a reach of 5.
  if (sqr == 0 || (maxDistance >= 0 && sqr <= maxDistance * maxDistance)) return target;
  // Scales the offset to length maxDistance. From (0, 0) to (3, 4) with maxDistance 2, the factor
  // is 2 / 5 = 0.4 and the result is (1.2, 1.6). A negative maxDistance makes the factor negative
  // and moves away from target.
  return current + d * (maxDistance / std::sqrt(sqr));
}
inline Vector3 Vector3::moveTowards(Vector3 current, Vector3 target, float maxDistance) {
  const Vector3 d = target - current;
  const float sqr = d.sqrMagnitude();
  if (sqr == 0 || (maxDistance >= 0 && sqr <= maxDistance * maxDistance)) return target;
  return current + d * (maxDistance / std::sqrt(sqr));
}
inline Vector4 Vector4::moveTowards(Vector4 current, Vector4 target, float maxDistance) {
  const Vector4 d = target - current;
  const float sqr = d.sqrMagnitude();
  if (sqr == 0 || (maxDistance >= 0 && sqr <= maxDistance * maxDistance)) return target;
  return current + d * (maxDistance / std::sqrt(sqr));
}

// Integer vectors: grid cells, pixel sizes. Arithmetic wraps like int32_t; conversions from float
// vectors round as mathf::roundToInt / floorToInt / ceilToInt do (halves to even, clamped to the
// int range, NaN to 0).
struct Vector2Int {
  int32_t x = 0, y = 0;

  static constexpr Vector2Int zero() { return {0, 0}; }
  static constexpr Vector2Int one() { return {1, 1}; }
  static constexpr Vector2Int up() { return {0, 1}; }
  static constexpr Vector2Int down() { return {0, -1}; }
  static constexpr Vector2Int left() { return {-1, 0}; }
  static constexpr Vector2Int right() { return {1, 0}; }

  // The cast comes before the multiplication so that the product is formed in 64 bits: 100000 *
  // 100000 is 10000000000, which does not fit in int32_t.
  constexpr int64_t sqrMagnitude() const { return int64_t(x) * x + int64_t(y) * y; }
  float magnitude() const { return float(std::sqrt(double(sqrMagnitude()))); }
  static float distance(Vector2Int a, Vector2Int b) {
    // Converts to double before subtracting, since a difference of two int32_t values can exceed
    // the type: 2000000000 - (-2000000000) is 4000000000. Every int32_t is exact in a double, so
    // the differences are exact too.
    double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
    return float(std::sqrt(dx * dx + dy * dy));
  }
  static constexpr Vector2Int min(Vector2Int a, Vector2Int b) { return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y}; }
  static constexpr Vector2Int max(Vector2Int a, Vector2Int b) { return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y}; }
  static constexpr Vector2Int scale(Vector2Int a, Vector2Int b) { return {a.x * b.x, a.y * b.y}; }
  static Vector2Int roundToInt(Vector2 v) { return {mathf::roundToInt(v.x), mathf::roundToInt(v.y)}; }
  // Use this rather than a cast to find a grid cell: -0.5 belongs to cell -1, while a cast
  // truncates toward zero and would put it in cell 0.
  static Vector2Int floorToInt(Vector2 v) { return {mathf::floorToInt(v.x), mathf::floorToInt(v.y)}; }
  static Vector2Int ceilToInt(Vector2 v) { return {mathf::ceilToInt(v.x), mathf::ceilToInt(v.y)}; }
  // A float holds every integer only up to 2^24 in magnitude, so larger coordinates may be
  // rounded: 16777217 becomes 16777216.
  constexpr Vector2 toVector2() const { return {float(x), float(y)}; }
};

struct Vector3Int {
  int32_t x = 0, y = 0, z = 0;

  static constexpr Vector3Int zero() { return {0, 0, 0}; }
  static constexpr Vector3Int one() { return {1, 1, 1}; }
  static constexpr Vector3Int up() { return {0, 1, 0}; }
  static constexpr Vector3Int down() { return {0, -1, 0}; }
  static constexpr Vector3Int left() { return {-1, 0, 0}; }
  static constexpr Vector3Int right() { return {1, 0, 0}; }
  static constexpr Vector3Int forward() { return {0, 0, 1}; }
  static constexpr Vector3Int back() { return {0, 0, -1}; }

  constexpr int64_t sqrMagnitude() const { return int64_t(x) * x + int64_t(y) * y + int64_t(z) * z; }
  float magnitude() const { return float(std::sqrt(double(sqrMagnitude()))); }
  static float distance(Vector3Int a, Vector3Int b) {
    double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return float(std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  static constexpr Vector3Int min(Vector3Int a, Vector3Int b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
  }
  static constexpr Vector3Int max(Vector3Int a, Vector3Int b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
  }
  static constexpr Vector3Int scale(Vector3Int a, Vector3Int b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static Vector3Int roundToInt(Vector3 v) {
    return {mathf::roundToInt(v.x), mathf::roundToInt(v.y), mathf::roundToInt(v.z)};
  }
  static Vector3Int floorToInt(Vector3 v) {
    return {mathf::floorToInt(v.x), mathf::floorToInt(v.y), mathf::floorToInt(v.z)};
  }
  static Vector3Int ceilToInt(Vector3 v) {
    return {mathf::ceilToInt(v.x), mathf::ceilToInt(v.y), mathf::ceilToInt(v.z)};
  }
  constexpr Vector3 toVector3() const { return {float(x), float(y), float(z)}; }
};

namespace detail {
// Signed overflow is undefined, whereas unsigned arithmetic is modulo 2^32, so the sum is formed
// unsigned and converted back. Adding 1 to 2147483647 gives -2147483648.
constexpr int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
constexpr int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
// Keeps the low 32 bits of the product: 65536 * 65536 is 2^32 and gives 0.
constexpr int32_t wrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
}  // namespace detail

constexpr Vector2Int operator+(Vector2Int a, Vector2Int b) {
  return {detail::wrapAdd(a.x, b.x), detail::wrapAdd(a.y, b.y)};
}
constexpr Vector2Int operator-(Vector2Int a, Vector2Int b) {
  return {detail::wrapSub(a.x, b.x), detail::wrapSub(a.y, b.y)};
}
// Subtracting from 0 through the helper covers the one value without a positive counterpart:
// -2147483648 negates to itself.
constexpr Vector2Int operator-(Vector2Int a) { return {detail::wrapSub(0, a.x), detail::wrapSub(0, a.y)}; }
constexpr Vector2Int operator*(Vector2Int a, int32_t s) { return {detail::wrapMul(a.x, s), detail::wrapMul(a.y, s)}; }
constexpr Vector2Int operator*(int32_t s, Vector2Int a) { return a * s; }
constexpr bool operator==(Vector2Int a, Vector2Int b) { return a.x == b.x && a.y == b.y; }
constexpr bool operator!=(Vector2Int a, Vector2Int b) { return !(a == b); }
constexpr Vector3Int operator+(Vector3Int a, Vector3Int b) {
  return {detail::wrapAdd(a.x, b.x), detail::wrapAdd(a.y, b.y), detail::wrapAdd(a.z, b.z)};
}
constexpr Vector3Int operator-(Vector3Int a, Vector3Int b) {
  return {detail::wrapSub(a.x, b.x), detail::wrapSub(a.y, b.y), detail::wrapSub(a.z, b.z)};
}
constexpr Vector3Int operator-(Vector3Int a) {
  return {detail::wrapSub(0, a.x), detail::wrapSub(0, a.y), detail::wrapSub(0, a.z)};
}
constexpr Vector3Int operator*(Vector3Int a, int32_t s) {
  return {detail::wrapMul(a.x, s), detail::wrapMul(a.y, s), detail::wrapMul(a.z, s)};
}
// Forwards to the vector-first form so that the wrapping rule is written in one place.
constexpr Vector3Int operator*(int32_t s, Vector3Int a) { return a * s; }
constexpr bool operator==(Vector3Int a, Vector3Int b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
constexpr bool operator!=(Vector3Int a, Vector3Int b) { return !(a == b); }

}  // namespace engine
