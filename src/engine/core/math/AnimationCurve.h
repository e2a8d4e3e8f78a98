#pragma once
// A curve of keyframes evaluated by cubic Hermite interpolation between neighbouring keys.
// Tangents are slopes (value per unit of time). Outside the key range the curve holds the first
// or last value.

#include <vector>

namespace engine {

struct Keyframe {
  float time = 0, value = 0, inTangent = 0, outTangent = 0;
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  // Keys are sorted by time; of keys sharing a time only the first is kept.
  explicit AnimationCurve(std::vector<Keyframe> keys);

  // Straight line from (t0, v0) to (t1, v1).
  static AnimationCurve linear(float t0, float v0, float t1, float v1);
  // S-shaped ease with flat tangents at both ends.
  static AnimationCurve easeInOut(float t0, float v0, float t1, float v1);
  static AnimationCurve constant(float t0, float t1, float v);

  // Inserts in time order and returns the key's index, or -1 (and changes nothing) when a key
  // already sits at that time.
  int addKey(Keyframe key);
  int addKey(float time, float value) { return addKey(Keyframe{time, value, 0, 0}); }
  void removeKey(int index);
  void clear() { keys_.clear(); }

  const std::vector<Keyframe>& keys() const { return keys_; }
  int length() const { return static_cast<int>(keys_.size()); }

  // 0 for an empty curve. An infinite tangent on either side of a segment makes it a step that
  // holds the left key's value.
  float evaluate(float time) const;

 private:
  std::vector<Keyframe> keys_;
};

}  // namespace engine
