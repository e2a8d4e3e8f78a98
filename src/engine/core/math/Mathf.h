#pragma once
// Scalar helpers shared by the transform tree, UI layout and scripts. Angles are in degrees unless
// a name says otherwise.

#include <climits>
#include <cmath>
#include <limits>

namespace engine::mathf {

constexpr float PI = 3.14159265358979323846f;
constexpr float Deg2Rad = PI / 180.0f;
constexpr float Rad2Deg = 180.0f / PI;
// The smallest positive float (a denormal): a test against it is a test for "not exactly zero".
// For tolerant comparisons use approximately().
constexpr float Epsilon = std::numeric_limits<float>::denorm_min();
constexpr float Infinity = std::numeric_limits<float>::infinity();

constexpr float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
constexpr int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
constexpr float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

constexpr float lerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
constexpr float lerp(float a, float b, float t) { return a + (b - a) * clamp01(t); }

// Where v lies between a and b, as a fraction in [0, 1]; 0 when a == b.
constexpr float inverseLerp(float a, float b, float v) { return a != b ? clamp01((v - a) / (b - a)) : 0.0f; }

inline bool approximately(float a, float b) {
  const float scale = std::fmax(std::fabs(a), std::fabs(b));
  return std::fabs(b - a) < std::fmax(1e-6f * scale, Epsilon * 8.0f);
}

// 1 for zero and positive values, -1 for negative ones.
constexpr float sign(float f) { return f >= 0.0f ? 1.0f : -1.0f; }

inline float moveTowards(float current, float target, float maxDelta) {
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + sign(target - current) * maxDelta;
}

// Wraps t into [0, length]. A length of zero (or a non-finite t) gives 0 instead of NaN.
inline float repeat(float t, float length) {
  if (length == 0.0f || !std::isfinite(t)) return 0.0f;
  return clamp(t - std::floor(t / length) * length, 0.0f, length);
}

// Goes 0 → length → 0 as t grows by 2 × length.
inline float pingPong(float t, float length) {
  t = repeat(t, length * 2.0f);
  return length - std::fabs(t - length);
}

// Eases between from and to with zero slope at both ends; t is clamped to [0, 1].
constexpr float smoothStep(float from, float to, float t) {
  t = clamp01(t);
  t = -2.0f * t * t * t + 3.0f * t * t;
  return to * t + from * (1.0f - t);
}

// Shortest signed difference target - current, in (-180, 180].
inline float deltaAngle(float current, float target) {
  float delta = repeat(target - current, 360.0f);
  if (delta > 180.0f) delta -= 360.0f;
  return delta;
}

inline float lerpAngle(float a, float b, float t) { return a + deltaAngle(a, b) * clamp01(t); }

// The one float → int conversion of the engine. Truncates toward zero; NaN gives 0, values at or
// beyond the int range (infinities included) give INT_MAX / INT_MIN. Never undefined behaviour.
constexpr int clampToInt(double v) {
  if (v != v) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

// Rounds to the nearest integer, halves to the even neighbour (2.5 → 2, 3.5 → 4), then clamps as
// clampToInt does.
inline int roundToInt(float f) { return clampToInt(std::nearbyint(static_cast<double>(f))); }
inline int floorToInt(float f) { return clampToInt(std::floor(static_cast<double>(f))); }
inline int ceilToInt(float f) { return clampToInt(std::ceil(static_cast<double>(f))); }

}  // namespace engine::mathf
