/*
 * Turns normalised time into an eased fraction, either by a formula picked in one switch or by
 * sampling an animation curve. Out-of-range and NaN times are settled before the switch, so the
 * formulas and their bounce, elastic and power helpers need only hold strictly between 0 and 1.
 * Nothing is kept between calls. Results can leave the 0 to 1 range, as with the Back and Elastic
 * eases.
 */
#include "engine/tween/Ease.h"

#include <cmath>

#include "engine/core/math/AnimationCurve.h"

namespace engine::tween {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfPi = kPi * 0.5f;
constexpr float kTwoPi = kPi * 2.f;

// Four parabolas of equal steepness, each shifted to its own lowest point and raised to that arc's
// floor. For t = 0.5 the second branch applies: 0.5 - 1.5 / 2.75 is about -0.04545, giving
// 0.015625 + 0.75 = 0.765625.
float outBounce(float t) {
  constexpr float n = 7.5625f;
  constexpr float d = 2.75f;
  if (t < 1.f / d) return n * t * t;
  if (t < 2.f / d) {
    t -= 1.5f / d;
    return n * t * t + 0.75f;
  }
  if (t < 2.5f / d) {
    t -= 2.25f / d;
    return n * t * t + 0.9375f;
  }
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}

// The phase shift that makes an elastic wave of amplitude a pass through the end value.
float elasticShift(float& a, float p) {
  // asin needs an argument of at most 1, so a smaller amplitude is raised in the caller's variable
  // too, which then scales the wave. p / 4 equals the general formula at a = 1.
  if (a < 1.f) {
    a = 1.f;
    return p / 4.f;
  }
  return p / kTwoPi * std::asin(1.f / a);
}

// Both halves meet at 0.5. With n = 3, t = 0.25 gives 4 * 0.015625 = 0.0625 and t = 0.75 gives 1 -
// 0.125 * 0.5 = 0.9375.
float powInOut(float t, int n) {
  if (t < 0.5f) return std::pow(2.f, static_cast<float>(n - 1)) * std::pow(t, static_cast<float>(n));
  return 1.f - std::pow(-2.f * t + 2.f, static_cast<float>(n)) * 0.5f;
}

}  // namespace

float ease(Ease e, float t, float s, float period) {
  // The ends are returned outright because some formulas only come near them: InExpo at 0 would
  // give 2^-10, not 0.
  if (!(t > 0.f)) return 0.f;  // also NaN
  if (t >= 1.f) return 1.f;
  switch (e) {
    case Ease::Unset:
    case Ease::Custom:
    case Ease::Linear: return t;
    case Ease::InSine: return 1.f - std::cos(t * kHalfPi);
    case Ease::OutSine: return std::sin(t * kHalfPi);
    case Ease::InOutSine: return -0.5f * (std::cos(kPi * t) - 1.f);
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return -t * (t - 2.f);
    case Ease::InOutQuad: return powInOut(t, 2);
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: {
      float u = t - 1.f;
      return u * u * u + 1.f;
    }
    case Ease::InOutCubic: return powInOut(t, 3);
    case Ease::InQuart: return t * t * t * t;
    case Ease::OutQuart: {
      float u = t - 1.f;
      return 1.f - u * u * u * u;
    }
    case Ease::InOutQuart: return powInOut(t, 4);
    case Ease::InQuint: return t * t * t * t * t;
    case Ease::OutQuint: {
      float u = t - 1.f;
      return u * u * u * u * u + 1.f;
    }
    case Ease::InOutQuint: return powInOut(t, 5);
    case Ease::InExpo: return std::pow(2.f, 10.f * (t - 1.f));
    case Ease::OutExpo: return 1.f - std::pow(2.f, -10.f * t);
    case Ease::InOutExpo:
      if (t < 0.5f) return 0.5f * std::pow(2.f, 10.f * (2.f * t - 1.f));
      return 0.5f * (2.f - std::pow(2.f, -10.f * (2.f * t - 1.f)));
    case Ease::InCirc: return 1.f - std::sqrt(1.f - t * t);
    case Ease::OutCirc: {
      float u = t - 1.f;
      return std::sqrt(1.f - u * u);
    }
    case Ease::InOutCirc: {
      float u = 2.f * t;
      if (u < 1.f) return -0.5f * (std::sqrt(1.f - u * u) - 1.f);
      u -= 2.f;
      return 0.5f * (std::sqrt(1.f - u * u) + 1.f);
    }
    case Ease::InElastic: {
      float p = period > 0.f ? period : 0.3f;
      float a = s;
      float shift = elasticShift(a, p);
      float u = t - 1.f;
      return -(a * std::pow(2.f, 10.f * u) * std::sin((u - shift) * kTwoPi / p));
    }
    case Ease::OutElastic: {
      float p = period > 0.f ? period : 0.3f;
      float a = s;
      float shift = elasticShift(a, p);
      return a * std::pow(2.f, -10.f * t) * std::sin((t - shift) * kTwoPi / p) + 1.f;
    }
    case Ease::InOutElastic: {
      float p = period > 0.f ? period : 0.45f;
      float a = s;
      float shift = elasticShift(a, p);
      // u runs from -1 to 1; at u = 0 both branches give 0.5, so the halves join.
      float u = 2.f * t - 1.f;
      if (u < 0.f) return -0.5f * (a * std::pow(2.f, 10.f * u) * std::sin((u - shift) * kTwoPi / p));
      return a * std::pow(2.f, -10.f * u) * std::sin((u - shift) * kTwoPi / p) * 0.5f + 1.f;
    }
    case Ease::InBack: return t * t * ((s + 1.f) * t - s);
    case Ease::OutBack: {
      float u = t - 1.f;
      return u * u * ((s + 1.f) * u + s) + 1.f;
    }
    case Ease::InOutBack: {
      // Each half is scaled by 0.5, which would halve the overshoot; the larger k keeps it near 10
      // % for the default s.
      float k = s * 1.525f;
      float u = 2.f * t;
      if (u < 1.f) return 0.5f * (u * u * ((k + 1.f) * u - k));
      u -= 2.f;
      return 0.5f * (u * u * ((k + 1.f) * u + k) + 2.f);
    }
    case Ease::InBounce: return 1.f - outBounce(1.f - t);
    case Ease::OutBounce: return outBounce(t);
    case Ease::InOutBounce:
      if (t < 0.5f) return (1.f - outBounce(1.f - 2.f * t)) * 0.5f;
      return outBounce(2.f * t - 1.f) * 0.5f + 0.5f;
  }
  // Reached only by values that match no enumerator, such as an integer cast to Ease; they ease
  // linearly.
  return t;
}

float ease(const AnimationCurve& curve, float t) {
  const auto& keys = curve.keys();
  if (keys.empty()) return ease(Ease::Linear, t);
  float t0 = keys.front().time;
  float t1 = keys.back().time;
  // The negated test also sends NaN to the first key. With keys from time 2 to 4, t = 0.25 samples
  // the curve at 2.5.
  if (!(t > 0.f)) t = 0.f;
  if (t > 1.f) t = 1.f;
  return curve.evaluate(t0 + (t1 - t0) * t);
}

const char* easeName(Ease e) {
  // Indexed by the enum's value, so the order must match Ease exactly. Custom is 100, beyond the
  // table, and is handled before the range check.
  static const char* const names[] = {
      "Unset",      "Linear",       "InSine",     "OutSine",   "InOutSine", "InQuad",     "OutQuad",   "InOutQuad",
      "InCubic",    "OutCubic",     "InOutCubic", "InQuart",   "OutQuart",  "InOutQuart", "InQuint",   "OutQuint",
      "InOutQuint", "InExpo",       "OutExpo",    "InOutExpo", "InCirc",    "OutCirc",    "InOutCirc", "InElastic",
      "OutElastic", "InOutElastic", "InBack",     "OutBack",   "InOutBack", "InBounce",   "OutBounce", "InOutBounce"};
  int i = static_cast<int>(e);
  if (e == Ease::Custom) return "Custom";
  if (i < 0 || i >= static_cast<int>(sizeof(names) / sizeof(names[0]))) return "";
  return names[i];
}

}  // namespace engine::tween
