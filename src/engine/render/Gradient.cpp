/*
 * Evaluates a gradient by sampling colour keys and alpha keys separately and joining the results.
 * Sampling walks the keys in order, so it depends on setKeys having clamped and sorted them first.
 */
#include "engine/render/Gradient.h"

#include <algorithm>

namespace engine {

namespace {
template <class K, class V>
V sample(const std::vector<K>& keys, float t, GradientMode mode, V K::*value, V fallback) {
  if (keys.empty()) return fallback;
  if (t <= keys.front().time) return keys.front().*value;
  for (size_t i = 1; i < keys.size(); ++i) {
    const K& b = keys[i];
    // Stops at the first key at or after t. Keys at 0 and 1 with t = 0.25 blend by f = 0.25, while
    // Fixed returns the key at 1.
    if (t > b.time) continue;
    if (mode == GradientMode::Fixed) return b.*value;
    const K& a = keys[i - 1];
    const float span = b.time - a.time;
    const float f = span > 0 ? (t - a.time) / span : 1.f;
    if constexpr (std::is_same_v<V, Color>)
      return Color::lerpUnclamped(a.*value, b.*value, f);
    else
      return mathf::lerpUnclamped(a.*value, b.*value, f);
  }
  return keys.back().*value;
}

template <class K>
void tidy(std::vector<K>& keys) {
  // Cut before sorting, so the caller's order decides which keys go, not their times.
  if (keys.size() > Gradient::kMaxKeys) keys.resize(Gradient::kMaxKeys);
  for (auto& k : keys) k.time = mathf::clamp01(k.time);
  // Stable, so two keys at one time keep their order and form a sharp step.
  std::stable_sort(keys.begin(), keys.end(), [](const K& a, const K& b) { return a.time < b.time; });
}
}  // namespace

Gradient Gradient::between(Color start, Color end) {
  Gradient g;
  g.setKeys({{start, 0}, {end, 1}}, {{start.a, 0}, {end.a, 1}});
  return g;
}

void Gradient::setKeys(std::vector<GradientColorKey> colors, std::vector<GradientAlphaKey> alphas) {
  tidy(colors);
  tidy(alphas);
  colors_ = std::move(colors);
  alphas_ = std::move(alphas);
}

Color Gradient::evaluate(float time) const {
  Color c = sample(colors_, time, mode, &GradientColorKey::color, Color::white());
  // Replaces the alpha that came with the colour keys.
  c.a = sample(alphas_, time, mode, &GradientAlphaKey::alpha, 1.f);
  return c;
}

}  // namespace engine
