#pragma once
// Easing functions: how a tween's value moves from its start (0) to its end (1) over normalised
// time. Pure functions of (ease, t), with the overshoot of the Back eases and the amplitude and
// period of the Elastic eases as parameters. The numeric values of Ease are what scripts pass.
#include <cstdint>

namespace engine {
class AnimationCurve;
}

namespace engine::tween {

enum class Ease : int32_t {
  Unset = 0,  // the tween's default (OutQuad)
  Linear,
  InSine,
  OutSine,
  InOutSine,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InQuart,
  OutQuart,
  InOutQuart,
  InQuint,
  OutQuint,
  InOutQuint,
  InExpo,
  OutExpo,
  InOutExpo,
  InCirc,
  OutCirc,
  InOutCirc,
  InElastic,
  OutElastic,
  InOutElastic,
  InBack,
  OutBack,
  InOutBack,
  InBounce,
  OutBounce,
  InOutBounce,
  Custom = 100,  // an animation curve (set through SetEase(curve))
};

inline constexpr Ease kDefaultEase = Ease::OutQuad;
// The overshoot of the Back eases (10 % past the end for OutBack) and the default amplitude of
// the Elastic eases.
inline constexpr float kDefaultOvershoot = 1.70158f;

// The eased fraction at t in [0, 1] (t outside is clamped). t = 0 gives exactly 0 and t = 1
// exactly 1 for every ease. `period` 0 means the usual period of the Elastic eases (0.3, and 0.45
// for InOutElastic); an amplitude below 1 is taken as 1. Unset and Custom ease as Linear here.
float ease(Ease ease, float t, float overshootOrAmplitude = kDefaultOvershoot, float period = 0.f);

// A curve as an ease: the curve's value at t scaled to its time range (the first key's time at
// t = 0, the last key's at t = 1). An empty curve eases linearly.
float ease(const AnimationCurve& curve, float t);

// The script name of an ease ("OutQuad"), or "" for values outside the set.
const char* easeName(Ease ease);

}  // namespace engine::tween
