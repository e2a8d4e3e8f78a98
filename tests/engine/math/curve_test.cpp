#include <gtest/gtest.h>

#include <limits>

#include "engine/core/math/AnimationCurve.h"

namespace engine {
namespace {

struct Sample {
  float time, value;
};

void expectSamples(const AnimationCurve& curve, std::initializer_list<Sample> samples, const char* what) {
  for (const Sample& s : samples) EXPECT_NEAR(curve.evaluate(s.time), s.value, 1e-5f) << what << " at " << s.time;
}

TEST(AnimationCurve, PresetsAtKeysMidpointsAndOutside) {
  expectSamples(AnimationCurve::linear(0, 0, 2, 4), {{-1, 0}, {0, 0}, {0.5f, 1}, {1, 2}, {1.5f, 3}, {2, 4}, {3, 4}},
                "linear");
  expectSamples(AnimationCurve::linear(1, 10, 3, 6), {{0, 10}, {2, 8}, {2.5f, 7}, {9, 6}}, "falling linear");
  // Flat tangents make the ease the smoothstep polynomial.
  expectSamples(AnimationCurve::easeInOut(0, 0, 1, 1),
                {{-5, 0}, {0, 0}, {0.25f, 0.15625f}, {0.5f, 0.5f}, {0.75f, 0.84375f}, {1, 1}, {2, 1}}, "easeInOut");
  expectSamples(AnimationCurve::easeInOut(2, 10, 4, 20), {{3, 15}, {2.5f, 11.5625f}}, "scaled ease");
  expectSamples(AnimationCurve::constant(0, 1, 7), {{-1, 7}, {0.3f, 7}, {5, 7}}, "constant");
  expectSamples(AnimationCurve(), {{-1, 0}, {0, 0}, {1, 0}}, "empty");
  expectSamples(AnimationCurve({Keyframe{2, 5, 1, 1}}), {{0, 5}, {2, 5}, {9, 5}}, "single key");
  expectSamples(AnimationCurve::linear(1, 3, 1, 9), {{0, 3}, {1, 3}, {2, 3}}, "zero-length linear");
}

TEST(AnimationCurve, HermiteUsesTangents) {
  AnimationCurve c;
  c.addKey(Keyframe{0, 0, 0, 2});
  c.addKey(Keyframe{1, 1, 0, 0});
  c.addKey(Keyframe{3, 0, 0, 0});
  // Segment [0, 1]: h10(0.5) * 2 + h01(0.5) * 1 = 0.125 * 2 + 0.5.
  // Segment [1, 3]: flat tangents, so the midpoint is the mean.
  expectSamples(c, {{0, 0}, {0.5f, 0.75f}, {1, 1}, {2, 0.5f}, {3, 0}, {4, 0}}, "three keys");
  // The slope leaving the first key is its out tangent.
  const float h = 1e-3f;
  EXPECT_NEAR((c.evaluate(h) - c.evaluate(0)) / h, 2, 1e-2f);

  // Tangents are per unit of time: the same shape over a longer segment scales them by its length.
  AnimationCurve wide({Keyframe{0, 0, 0, 1}, Keyframe{4, 4, 1, 0}});
  expectSamples(wide, {{1, 1}, {2, 2}, {3, 3}}, "linear by tangents");

  // An infinite tangent makes a step that holds the left value.
  AnimationCurve step({Keyframe{0, 1, 0, std::numeric_limits<float>::infinity()}, Keyframe{1, 5, 0, 0}});
  expectSamples(step, {{0, 1}, {0.5f, 1}, {0.999f, 1}, {1, 5}}, "step");
  EXPECT_EQ(c.evaluate(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(AnimationCurve, KeysStayInTimeOrder) {
  AnimationCurve c;
  EXPECT_EQ(c.addKey(2, 20), 0);
  EXPECT_EQ(c.addKey(0, 0), 0);
  EXPECT_EQ(c.addKey(1, 10), 1);
  EXPECT_EQ(c.addKey(3, 30), 3);
  EXPECT_EQ(c.addKey(1, 99), -1);  // a key already sits at t = 1
  ASSERT_EQ(c.length(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c.keys()[i].time, static_cast<float>(i));
    EXPECT_EQ(c.keys()[i].value, 10.0f * i);
  }
  c.removeKey(1);
  c.removeKey(7);
  EXPECT_EQ(c.length(), 3);
  EXPECT_EQ(c.evaluate(1), 10);  // flat keys 0 → 20 over [0, 2]: the mean at the midpoint
  EXPECT_NEAR(c.evaluate(0.5f), 3.125f, 1e-5f);

  const AnimationCurve sorted({Keyframe{3, 3}, Keyframe{1, 1}, Keyframe{2, 2}, Keyframe{1, 7}});
  ASSERT_EQ(sorted.length(), 3);
  EXPECT_EQ(sorted.keys()[0].value, 1);  // the first of two keys at one time wins
  EXPECT_EQ(sorted.keys()[2].time, 3);
}

}  // namespace
}  // namespace engine
