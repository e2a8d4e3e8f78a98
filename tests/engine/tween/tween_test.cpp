// Tweens: eases against their closed forms, values at chosen times through the frame loop,
// delays, loops, sequences, kills, destroyed targets, time scale and callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/tween/Ease.h"
#include "engine/tween/Tween.h"
#include "support/TestSupport.h"

using namespace engine;
using namespace engine::tween;

namespace {

// ---- eases ----

constexpr double kPi = 3.14159265358979323846;
// Used twice: as the overshoot of the Back eases and as the amplitude of the elastic waves.
constexpr double kS = 1.70158;

// Four parabolas of equal steepness (7.5625 = 2.75^2) that meet at 1, with low points 0, 0.75,
// 0.9375 and 0.984375. At t = 0.5 the second applies: 7.5625 * 0.04545^2 + 0.75 = 0.765625. The in
// and in-out bounces are mirrored from this one.
double outBounce(double t) {
  if (t < 1 / 2.75) return 7.5625 * t * t;
  if (t < 2 / 2.75) return 7.5625 * (t - 1.5 / 2.75) * (t - 1.5 / 2.75) + 0.75;
  if (t < 2.5 / 2.75) return 7.5625 * (t - 2.25 / 2.75) * (t - 2.25 / 2.75) + 0.9375;
  return 7.5625 * (t - 2.625 / 2.75) * (t - 2.625 / 2.75) + 0.984375;
}
// Elastic waves with amplitude a and period p; the shift puts the wave through the end value.
double shiftOf(double a, double p) { return p / (2 * kPi) * std::asin(1 / a); }
// The wave grows from 2^-10 to full size as u goes from -1 to 0. At t = 1 the shift makes the sine
// -1/a, so the result is exactly 1; at t = 0 a small remainder is left.
double inElastic(double t, double p = 0.3) {
  double u = t - 1;
  return -(kS * std::pow(2, 10 * u) * std::sin((u - shiftOf(kS, p)) * 2 * kPi / p));
}
// The wave dies down around 1. The shift is subtracted here just as in inElastic, so this is not
// the mirror image of that curve and cannot be written as 1 - inElastic(1 - t).
double outElastic(double t, double p = 0.3) {
  return kS * std::pow(2, -10 * t) * std::sin((t - shiftOf(kS, p)) * 2 * kPi / p) + 1;
}

// A plain function pointer, so the lambdas in the table cannot capture anything; constants come
// from namespace scope.
struct EaseCase {
  Ease ease;
  double (*closed)(double);
};

// This table also drives StartAndEndExactForEveryEase, so a row added here is tested both directly
// and through a running tween. The in-out forms are the in and out curves at half size, joined at
// t = 0.5.
const EaseCase kEases[] = {
    {Ease::Linear, [](double t) { return t; }},
    {Ease::InSine, [](double t) { return 1 - std::cos(t * kPi / 2); }},
    {Ease::OutSine, [](double t) { return std::sin(t * kPi / 2); }},
    {Ease::InOutSine, [](double t) { return (1 - std::cos(kPi * t)) / 2; }},
    {Ease::InQuad, [](double t) { return t * t; }},
    {Ease::OutQuad, [](double t) { return 1 - (1 - t) * (1 - t); }},
    {Ease::InOutQuad, [](double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(2 - 2 * t, 2) / 2; }},
    {Ease::InCubic, [](double t) { return t * t * t; }},
    {Ease::OutCubic, [](double t) { return 1 - std::pow(1 - t, 3); }},
    {Ease::InOutCubic, [](double t) { return t < 0.5 ? 4 * t * t * t : 1 - std::pow(2 - 2 * t, 3) / 2; }},
    {Ease::InQuart, [](double t) { return std::pow(t, 4); }},
    {Ease::OutQuart, [](double t) { return 1 - std::pow(1 - t, 4); }},
    {Ease::InOutQuart, [](double t) { return t < 0.5 ? 8 * std::pow(t, 4) : 1 - std::pow(2 - 2 * t, 4) / 2; }},
    {Ease::InQuint, [](double t) { return std::pow(t, 5); }},
    {Ease::OutQuint, [](double t) { return 1 - std::pow(1 - t, 5); }},
    {Ease::InOutQuint, [](double t) { return t < 0.5 ? 16 * std::pow(t, 5) : 1 - std::pow(2 - 2 * t, 5) / 2; }},
    {Ease::InExpo, [](double t) { return std::pow(2, 10 * t - 10); }},
    {Ease::OutExpo, [](double t) { return 1 - std::pow(2, -10 * t); }},
    {Ease::InOutExpo,
     [](double t) { return t < 0.5 ? std::pow(2, 20 * t - 10) / 2 : (2 - std::pow(2, -20 * t + 10)) / 2; }},
    {Ease::InCirc, [](double t) { return 1 - std::sqrt(1 - t * t); }},
    {Ease::OutCirc, [](double t) { return std::sqrt(1 - (t - 1) * (t - 1)); }},
    {Ease::InOutCirc,
     [](double t) {
       // Both roots stay real: 4t^2 is below 1 in the first half, and (2 - 2t)^2 is at most 1 in
       // the second. At t = 0.5 the second form gives (0 + 1) / 2 = 0.5.
       return t < 0.5 ? (1 - std::sqrt(1 - 4 * t * t)) / 2 : (std::sqrt(1 - std::pow(2 - 2 * t, 2)) + 1) / 2;
     }},
    {Ease::InElastic, [](double t) { return inElastic(t); }},
    {Ease::OutElastic, [](double t) { return outElastic(t); }},
    {Ease::InOutElastic,
     [](double t) {
       // Each half is the in / out wave over half the time, with the longer period 0.45.
       return t < 0.5 ? inElastic(2 * t, 0.45) / 2 : (outElastic(2 * t - 1, 0.45) + 1) / 2;
     }},
    {Ease::InBack, [](double t) { return (kS + 1) * t * t * t - kS * t * t; }},
    {Ease::OutBack, [](double t) { return 1 + (kS + 1) * std::pow(t - 1, 3) + kS * std::pow(t - 1, 2); }},
    {Ease::InOutBack,
     [](double t) {
       // The in-out form widens the overshoot to about 2.595, since each half has half the height.
       // At t = 0.25 the curve dips to 0.25 * (3.595 * 0.5 - 2.595) / 2, about -0.0997.
       double c = kS * 1.525;
       return t < 0.5 ? (std::pow(2 * t, 2) * ((c + 1) * 2 * t - c)) / 2
                      : (std::pow(2 * t - 2, 2) * ((c + 1) * (2 * t - 2) + c) + 2) / 2;
     }},
    {Ease::InBounce, [](double t) { return 1 - outBounce(1 - t); }},
    {Ease::OutBounce, [](double t) { return outBounce(t); }},
    {Ease::InOutBounce,
     [](double t) { return t < 0.5 ? (1 - outBounce(1 - 2 * t)) / 2 : (1 + outBounce(2 * t - 1)) / 2; }},
};

TEST(Eases, MatchTheirClosedForms) {
  for (const EaseCase& c : kEases) {
    SCOPED_TRACE(easeName(c.ease));
    // The times lie on both sides of the joints, with 0.5 itself included. The engine gets t
    // rounded to float while the closed form keeps the double, so the tolerance has to cover that
    // difference as well.
    for (double t : {0.05, 0.1, 0.25, 0.3, 0.45, 0.5, 0.55, 0.7, 0.75, 0.9, 0.97})
      EXPECT_NEAR(ease(c.ease, static_cast<float>(t)), c.closed(t), 2e-5) << "t = " << t;
    // Both ends are exact, and time outside [0, 1] is clamped.
    EXPECT_EQ(ease(c.ease, 0.f), 0.f);
    // The formulas alone do not give this: OutExpo would stop at 1 - 2^-10. The ends need exact
    // values, so that a tween finishes on its end value.
    EXPECT_EQ(ease(c.ease, 1.f), 1.f);
    EXPECT_EQ(ease(c.ease, -0.5f), 0.f);
    EXPECT_EQ(ease(c.ease, 1.5f), 1.f);
    // A NaN fails ordinary comparisons and could slip past a clamp built from them; it has to
    // count as the start.
    EXPECT_EQ(ease(c.ease, NAN), 0.f);
  }
}

// Numbers worked out apart from the formulas above, so an error shared by the engine and the table
// would still show. For example, OutBounce at 0.8 lies on the third parabola: 7.5625 * 0.01818^2 +
// 0.9375 = 0.94.
TEST(Eases, HandWorkedValues) {
  struct Case {
    Ease ease;
    float t, expected;
  } cases[] = {
      {Ease::InQuad, 0.5f, 0.25f},      {Ease::OutQuad, 0.25f, 0.4375f},    {Ease::InOutQuad, 0.25f, 0.125f},
      {Ease::InCubic, 0.5f, 0.125f},    {Ease::InOutCubic, 0.75f, 0.9375f}, {Ease::InQuart, 0.5f, 0.0625f},
      {Ease::OutQuint, 0.5f, 0.96875f}, {Ease::InExpo, 0.5f, 0.03125f},     {Ease::OutExpo, 0.1f, 0.5f},
      {Ease::InOutSine, 0.5f, 0.5f},    {Ease::OutBounce, 0.5f, 0.765625f}, {Ease::InBounce, 0.5f, 0.234375f},
      {Ease::OutBounce, 0.8f, 0.94f},   {Ease::InBack, 0.5f, -0.0876975f},  {Ease::OutBack, 0.5f, 1.0876975f},
      {Ease::InOutBack, 0.5f, 0.5f},    {Ease::InOutElastic, 0.5f, 0.5f},   {Ease::InCirc, 0.6f, 0.2f},
  };
  for (const auto& c : cases) EXPECT_NEAR(ease(c.ease, c.t), c.expected, 1e-5) << easeName(c.ease) << " at " << c.t;
}

// The third argument is the overshoot for Back and the amplitude for Elastic; the fourth is the
// period of the elastic wave.
TEST(Eases, ParametersChangeBackAndElastic) {
  // No overshoot: InBack is t^3.
  EXPECT_NEAR(ease(Ease::InBack, 0.5f, 0.f), 0.125f, 1e-6);
  // Amplitude below 1 is taken as 1 (shift p / 4): OutElastic(0.25) = 2^-2.5 sin((0.25 - 0.1) 2pi / 0.6) + 1.
  EXPECT_NEAR(ease(Ease::OutElastic, 0.25f, 0.5f, 0.6f),
              std::pow(2.0, -2.5) * std::sin((0.25 - 0.15) * 2 * kPi / 0.6) + 1, 1e-5);
}

TEST(Eases, CurvesScaleToTheirTimeRange) {
  // The curve spans two seconds, so an ease time of 0.5 has to be read at curve time 1, where the
  // line is at 0.5. Read without scaling it would give 0.25.
  AnimationCurve line = AnimationCurve::linear(0.f, 0.f, 2.f, 1.f);
  EXPECT_NEAR(ease(line, 0.5f), 0.5f, 1e-6);
  EXPECT_NEAR(ease(line, 0.25f), 0.25f, 1e-6);
  // Zero tangents at both ends: the smooth step 3t^2 - 2t^3.
  AnimationCurve smooth = AnimationCurve::easeInOut(0.f, 0.f, 1.f, 1.f);
  // 0.1875 - 0.03125 = 0.15625, clearly below the 0.25 of a straight line.
  EXPECT_NEAR(ease(smooth, 0.25f), 3 * 0.0625 - 2 * 0.015625, 1e-5);
  // A curve without keys acts as a linear ease instead of holding the value at 0.
  EXPECT_NEAR(ease(AnimationCurve(), 0.3f), 0.3f, 1e-6);
}

// ---- tweens through the frame loop ----

struct Tweens : ::testing::Test {
  Runtime rt;
  // Every frame is a quarter second, exact in binary.
  void frames(int n) {
    for (int i = 0; i < n; ++i) rt.loop().step(0.25);
  }
  // Fetched anew on each call and dereferenced without a check, so it needs a Runtime with a
  // current manager, which the fixture's member provides.
  TweenManager& manager() { return *TweenManager::current(); }
};

// Stands in for an object's property. Tweens hold a reference to it, so a box must stay at its
// address for as long as its tween runs.
struct Box {
  float value = 0.f;
};

// Linear is set so that expected values can be read straight off the time; tests that need another
// ease override it. The tween runs even if the caller drops the returned pointer, as many tests
// here do.
std::shared_ptr<ValueTweener<float>> floatTween(Box& box, float to, float duration) {
  auto t = tween::to<float>([&box] { return box.value; }, [&box](float v) { box.value = v; }, to, duration);
  t->setEase(Ease::Linear);
  return t;
}

TEST_F(Tweens, ValuesAtChosenTimesAndExactEnds) {
  Box box{2.f};
  bool completed = false;
  auto t = floatTween(box, 10.f, 1.f);
  t->onComplete([&] { completed = true; });
  EXPECT_EQ(box.value, 2.f);  // nothing moves before the first frame
  // A quarter of the way from 2 to 10: 2 + 8 * 0.25 = 4.
  frames(1);
  EXPECT_FLOAT_EQ(box.value, 4.f);
  frames(2);
  EXPECT_FLOAT_EQ(box.value, 8.f);
  EXPECT_TRUE(t->isPlaying());
  frames(1);
  // The end is compared exactly, without float tolerance: the last frame must give the end value
  // itself.
  EXPECT_EQ(box.value, 10.f);
  EXPECT_TRUE(completed);
  // The test's own pointer keeps the object alive, so its state can still be asked after the
  // automatic kill.
  EXPECT_FALSE(t->isActive());  // auto-killed
  frames(1);
  EXPECT_EQ(manager().totalActiveTweens(), 0);
}

TEST_F(Tweens, StartAndEndExactForEveryEase) {
  // The vector gets its full size up front because the tweens keep references to its elements;
  // growing it later would leave them dangling.
  std::vector<Box> boxes(std::size(kEases));
  for (size_t i = 0; i < boxes.size(); ++i) {
    // Neither 0.3 nor 0.7 is exact in float, so start plus difference may miss the end by a
    // rounding step. That makes the exact check at the end meaningful.
    boxes[i].value = 0.3f;
    floatTween(boxes[i], 0.7f, 1.f)->setEase(kEases[i].ease);
  }
  frames(2);
  for (size_t i = 0; i < boxes.size(); ++i)
    EXPECT_NEAR(boxes[i].value, 0.3f + 0.4f * kEases[i].closed(0.5), 2e-5) << easeName(kEases[i].ease);
  frames(2);
  for (auto& b : boxes) EXPECT_EQ(b.value, 0.7f);
}

TEST_F(Tweens, DelayHoldsTheStartAndOnStart) {
  Box box{0.f};
  int starts = 0;
  auto t = floatTween(box, 1.f, 1.f);
  t->setDelay(0.5f).onStart([&] { ++starts; });
  frames(1);
  EXPECT_EQ(box.value, 0.f);
  EXPECT_EQ(starts, 0);
  // Time spent waiting is counted apart from the tween's own time, which is checked further down.
  EXPECT_FLOAT_EQ(t->elapsedDelay(), 0.25f);
  box.value = 0.5f;  // the start value is read when the delay is over
  // Three frames in total: 0.5 s of delay and 0.25 s of movement. Starting from 0.5, that gives
  // 0.5 + 0.5 * 0.25 = 0.625; a start value read at creation would give 0.25.
  frames(2);
  EXPECT_EQ(starts, 1);
  EXPECT_FLOAT_EQ(box.value, 0.5f + 0.5f * 0.25f);
  EXPECT_FLOAT_EQ(t->elapsed(), 0.25f);
}

// At 1.25 s the types part ways: Restart is at 0.25 again, Yoyo is coming back at 0.75, and
// Incremental has gone on to 1.25. Three loops leave Yoyo at the far end, as the count is odd.
TEST_F(Tweens, LoopsOfEachType) {
  struct Case {
    LoopType type;
    // Values after 2, 5, 6, 9 and 11 frames (0.5 s .. 2.75 s) and at the end of three loops.
    float at[5];
    float end;
  } cases[] = {
      {LoopType::Restart, {0.5f, 0.25f, 0.5f, 0.25f, 0.75f}, 1.f},
      {LoopType::Yoyo, {0.5f, 0.75f, 0.5f, 0.25f, 0.75f}, 1.f},
      {LoopType::Incremental, {0.5f, 1.25f, 1.5f, 2.25f, 2.75f}, 3.f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    Box box{0.f};
    int steps = 0;
    auto t = floatTween(box, 1.f, 1.f);
    t->setLoops(3, c.type).onStepComplete([&] { ++steps; });
    int frame = 0;
    // Absolute frame numbers; the loop below runs just the difference to the previous one.
    const int at[] = {2, 5, 6, 9, 11};
    for (int i = 0; i < 5; ++i) {
      frames(at[i] - frame);
      frame = at[i];
      EXPECT_FLOAT_EQ(box.value, c.at[i]) << "frame " << frame;
    }
    // At 2.75 s two loops are done and the third is under way. The twelfth frame ends it and
    // brings the third step.
    EXPECT_EQ(t->completedLoops(), 2);
    frames(1);
    EXPECT_EQ(box.value, c.end);
    EXPECT_EQ(steps, 3);
    EXPECT_FALSE(t->isActive());
  }
}

TEST_F(Tweens, YoyoEvenLoopsEndAtTheStart) {
  Box box{0.f};
  floatTween(box, 1.f, 1.f)->setLoops(2, LoopType::Yoyo).setEase(Ease::InQuad);
  frames(5);  // 0.25 s into the way back: the mirror of 0.75 s
  // The way back replays the same curve in reverse: 0.75^2 = 0.5625. Easing the return afresh
  // would give 1 - 0.25^2 = 0.9375 instead.
  EXPECT_FLOAT_EQ(box.value, 0.5625f);
  frames(3);
  EXPECT_EQ(box.value, 0.f);
}

TEST_F(Tweens, InfiniteLoopsKeepGoing) {
  Box box{0.f};
  int steps = 0;
  auto t = floatTween(box, 4.f, 1.f);
  t->setLoops(-1).onStepComplete([&] { ++steps; });
  // 41 frames are 10.25 s: ten full loops and a quarter of the eleventh, 4 * 0.25 = 1.
  frames(41);
  EXPECT_EQ(steps, 10);
  EXPECT_FLOAT_EQ(box.value, 1.f);
  EXPECT_TRUE(t->isPlaying());
  t->complete();  // the end of the current loop
  EXPECT_EQ(box.value, 4.f);
  EXPECT_FALSE(t->isActive());
}

// Settings changed on a tween in the middle of a loop count from the very next frame.
TEST_F(Tweens, ChangesBetweenFramesTakeEffectOnTheNextFrame) {
  // The changes land at 1.5 s. With the new end value, a loop adds 2 instead of 1, so the next
  // frame gives 2 + 2 * 0.75 = 3.5. With InQuad it gives 1 + 0.75^2 = 1.5625, and snapping rounds
  // 1.75 to 2.
  struct Case {
    const char* name;
    void (*change)(ValueTweener<float>&);
    float next;  // the value one frame later, 0.75 s into the second loop
  } cases[] = {
      {"nothing", [](ValueTweener<float>&) {}, 1.75f},
      {"yoyo loops", [](ValueTweener<float>& t) { t.setLoops(-1, LoopType::Yoyo); }, 0.25f},
      {"restart loops", [](ValueTweener<float>& t) { t.setLoops(-1, LoopType::Restart); }, 0.75f},
      {"end value", [](ValueTweener<float>& t) { t.changeEndValue(2.f); }, 3.5f},
      {"ease", [](ValueTweener<float>& t) { t.setEase(Ease::InQuad); }, 1.5625f},
      {"snapping", [](ValueTweener<float>& t) { t.setSnapping(true); }, 2.f},
      {"time scale", [](ValueTweener<float>& t) { t.setTimeScale(0.f); }, 1.5f},
      {"paused", [](ValueTweener<float>& t) { t.pause(); }, 1.5f},
      {"goto", [](ValueTweener<float>& t) { t.gotoTime(0.25f, true); }, 0.5f},
      {"restart", [](ValueTweener<float>& t) { t.restart(); }, 0.25f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Box box{0.f};
    auto t = floatTween(box, 1.f, 1.f);
    t->setLoops(-1, LoopType::Incremental);
    frames(6);
    // An assertion that stops the test: the expected values below make no sense from another
    // starting point.
    ASSERT_FLOAT_EQ(box.value, 1.5f);  // halfway through the second loop
    c.change(*t);
    frames(1);
    EXPECT_FLOAT_EQ(box.value, c.next);
    // The tween loops forever and refers to a box that ends with this pass of the loop, so it must
    // be stopped here.
    t->kill();
  }
}

// A setter or onUpdate that ends its own tween in an ordinary frame ends it for good.
TEST_F(Tweens, TweenEndedByItsOwnStepStaysEnded) {
  for (bool fromUpdate : {false, true}) {
    SCOPED_TRACE(fromUpdate ? "onUpdate" : "setter");
    Box box{0.f};
    int sets = 0;
    // Declared before it is assigned, because the setter refers to the very tween it is passed to.
    std::shared_ptr<ValueTweener<float>> t;
    t = tween::to<float>([&box] { return box.value; },
                         [&, fromUpdate](float v) {
                           box.value = v;
                           if (++sets == 3 && !fromUpdate) t->kill();
                         },
                         1.f, 4.f);
    t->setEase(Ease::Linear).setLoops(-1);
    if (fromUpdate)
      t->onUpdate([&] {
        // By the time onUpdate runs, the setter has already been called in the same frame, so both
        // variants stop after the third value.
        if (sets == 3) t->kill();
      });
    // Three frames up to the kill and three more to show that nothing moves again. The value stays
    // at 3 * 0.25 / 4 = 0.1875.
    frames(6);
    EXPECT_EQ(sets, 3);
    EXPECT_FLOAT_EQ(box.value, 0.1875f);
    EXPECT_FALSE(t->isActive());
    EXPECT_EQ(manager().totalActiveTweens(), 0);
    t.reset();
  }
}

TEST_F(Tweens, RelativeAndFrom) {
  Box a{3.f}, b{3.f}, c{3.f};
  floatTween(a, 2.f, 1.f)->setRelative();
  floatTween(b, 7.f, 1.f)->from();  // from 7 to the value at the start (3)
  floatTween(c, 5.f, 1.f)->from(1.f);
  EXPECT_EQ(c.value, 1.f);  // an explicit start is set at once
  // Half way, a runs from 3 to 3 + 2, b backwards from 7 to 3, and c from 1 to 5, which gives 4, 5
  // and 3.
  frames(2);
  EXPECT_FLOAT_EQ(a.value, 4.f);
  EXPECT_FLOAT_EQ(b.value, 5.f);
  EXPECT_FLOAT_EQ(c.value, 3.f);
  frames(2);
  EXPECT_EQ(a.value, 5.f);
  EXPECT_EQ(b.value, 3.f);
  EXPECT_EQ(c.value, 5.f);
}

TEST_F(Tweens, ZeroDurationCompletesInItsFirstFrame) {
  Box box{0.f};
  bool done = false;
  floatTween(box, 0.35f, 0.f)->onComplete([&] { done = true; });
  // With no duration there is no fraction of time to work out. The tween still waits for a frame
  // and then lands exactly on its end.
  frames(1);
  EXPECT_EQ(box.value, 0.35f);
  EXPECT_TRUE(done);
}

TEST_F(Tweens, CallbacksInOrder) {
  Box box{0.f};
  std::vector<std::string> log;
  auto t = floatTween(box, 1.f, 0.5f);
  t->setLoops(2)
      .onStart([&] { log.push_back("start"); })
      .onUpdate([&] { log.push_back("update"); })
      .onStepComplete([&] { log.push_back("step"); })
      .onComplete([&] { log.push_back("complete"); })
      .onKill([&] { log.push_back("kill"); });
  // One update per frame. Frame 1 logs start and update, frame 2 step and then update, frame 3
  // update, and frame 4 update, step, complete and kill. The loop end comes before the update when
  // another loop follows, and after it at the very end.
  frames(4);
  // Frame 2 crosses into the second loop; frame 4 ends it.
  EXPECT_EQ(log, (std::vector<std::string>{"start", "update", "step", "update", "update", "update", "step", "complete",
                                           "kill"}));
}

TEST_F(Tweens, ThrowingCallbackIsLoggedAndTheTweenGoesOn) {
  testsupport::LogCapture logs;
  Box box{0.f};
  auto t = floatTween(box, 1.f, 1.f);
  t->onUpdate([] { throw std::runtime_error("boom"); });
  frames(2);
  EXPECT_FLOAT_EQ(box.value, 0.5f);
  // Logged once per frame, so the callback stays in place after its first failure.
  EXPECT_EQ(logs.count(LogType::Exception, "boom"), 2);
}

// A throwing setter is treated more strictly than a throwing callback: the tween is stopped
// without completing, so the error is logged once and not in both frames.
TEST_F(Tweens, FailingSetterStopsOnlyItsTween) {
  testsupport::LogCapture logs;
  Box good{0.f};
  bool completed = false;
  auto bad = tween::to<float>([] { return 0.f; }, [](float) { throw std::runtime_error("setter broke"); }, 1.f, 1.f);
  bad->onComplete([&] { completed = true; });
  floatTween(good, 1.f, 1.f);
  frames(2);
  EXPECT_FALSE(bad->isActive());
  EXPECT_FALSE(completed);
  EXPECT_FLOAT_EQ(good.value, 0.5f);
  EXPECT_EQ(logs.count(LogType::Exception, "setter broke"), 1);
}

TEST_F(Tweens, AutoKillOffKeepsTheTween) {
  Box box{0.f};
  int completes = 0;
  auto t = floatTween(box, 1.f, 0.5f);
  t->setAutoKill(false).onComplete([&] { ++completes; });
  // Two frames reach the end; the third shows that a finished tween which is kept alive does not
  // complete again.
  frames(3);
  EXPECT_EQ(box.value, 1.f);
  EXPECT_TRUE(t->isActive());
  EXPECT_TRUE(t->isComplete());
  EXPECT_FALSE(t->isPlaying());
  EXPECT_EQ(manager().totalActiveTweens(), 1);
  EXPECT_EQ(manager().totalPlayingTweens(), 0);
  // Restarting puts the start value back at once, before the next frame, and sets the tween
  // playing again, which leads to a second completion.
  t->restart();
  EXPECT_EQ(box.value, 0.f);
  frames(1);
  EXPECT_FLOAT_EQ(box.value, 0.5f);
  frames(1);
  EXPECT_EQ(completes, 2);
  // Jumping to a time without asking to play sets the value, 0.125 / 0.5 = 0.25, and leaves the
  // tween stopped.
  t->gotoTime(0.125f);
  EXPECT_FLOAT_EQ(box.value, 0.25f);
  EXPECT_FALSE(t->isPlaying());
}

TEST_F(Tweens, PausePlayRewindGoto) {
  Box box{0.f};
  auto t = floatTween(box, 1.f, 1.f);
  frames(1);
  t->pause();
  // Paused frames add no time, so the next frame after play() goes on from 0.25.
  frames(2);
  EXPECT_FLOAT_EQ(box.value, 0.25f);
  EXPECT_FALSE(t->isPlaying());
  EXPECT_EQ(manager().totalPlayingTweens(), 0);
  t->play();
  frames(1);
  EXPECT_FLOAT_EQ(box.value, 0.5f);
  // The second argument keeps the tween playing after the jump. Rewinding, by contrast, goes back
  // to the start and pauses.
  t->gotoTime(0.75f, true);
  EXPECT_FLOAT_EQ(box.value, 0.75f);
  t->rewind();
  EXPECT_EQ(box.value, 0.f);
  EXPECT_FALSE(t->isPlaying());
  // Starts the rewound tween again from 0.
  manager().playAll();
  frames(1);
  EXPECT_FLOAT_EQ(box.value, 0.25f);
  manager().pauseAll();
  EXPECT_EQ(manager().totalPlayingTweens(), 0);
}

TEST_F(Tweens, UnscaledUpdatesIgnoreTheTimeScale) {
  Box scaled{0.f}, independent{0.f};
  floatTween(scaled, 1.f, 1.f);
  floatTween(independent, 1.f, 1.f)->setUpdate(true);
  // The time scale is global, so it is put back to 1 at the end of the test.
  Time::setTimeScale(0.f);
  frames(2);
  EXPECT_EQ(scaled.value, 0.f);
  EXPECT_FLOAT_EQ(independent.value, 0.5f);
  Time::setTimeScale(0.5f);
  // Two frames at half speed count as 0.25 s for the scaled tween and as a full 0.5 s for the
  // other one.
  frames(2);
  EXPECT_FLOAT_EQ(scaled.value, 0.25f);
  EXPECT_EQ(independent.value, 1.f);
  Time::setTimeScale(1.f);
}

// The first argument of these tweens is their target, which kill and isTweening look for. The
// settings return references, hence the arrow once and dots after it.
TEST_F(Tweens, KillByTargetWithAndWithoutCompleting) {
  GameObject* a = GameObject::create("a");
  GameObject* b = GameObject::create("b");
  Box boxA{0.f}, boxB{0.f};
  std::vector<std::string> log;
  tween::to<float>(
      a, [&] { return boxA.value; }, [&](float v) { boxA.value = v; }, 1.f, 1.f)
      ->onComplete([&] { log.push_back("a complete"); })
      .onKill([&] { log.push_back("a kill"); })
      .setEase(Ease::Linear);
  tween::to<float>(
      b, [&] { return boxB.value; }, [&](float v) { boxB.value = v; }, 1.f, 1.f)
      ->onComplete([&] { log.push_back("b complete"); })
      .onKill([&] { log.push_back("b kill"); })
      .setEase(Ease::Linear);
  frames(1);
  EXPECT_TRUE(manager().isTweening(a));
  EXPECT_EQ(manager().kill(a), 1);
  EXPECT_EQ(manager().kill(b, true), 1);
  EXPECT_FLOAT_EQ(boxA.value, 0.25f);  // stays where it was
  EXPECT_EQ(boxB.value, 1.f);          // jumps to the end
  // A plain kill reports just the kill; a completing one reports the completion first. Both run
  // inside the call, without waiting for a frame.
  EXPECT_EQ(log, (std::vector<std::string>{"a kill", "b complete", "b kill"}));
  EXPECT_FALSE(manager().isTweening(a));
  EXPECT_EQ(manager().kill(a), 0);
  // One more frame shows that a killed tween writes no further values.
  frames(1);
  EXPECT_FLOAT_EQ(boxA.value, 0.25f);
}

TEST_F(Tweens, KillByIdAndKillAll) {
  Box x{0.f}, y{0.f}, z{0.f};
  floatTween(x, 1.f, 1.f)->setId("panel");
  floatTween(y, 1.f, 1.f)->setId("panel");
  floatTween(z, 1.f, 1.f);
  // An id need not be unique: a kill stops every tween that carries it and returns how many there
  // were.
  EXPECT_EQ(manager().killById("panel"), 2);
  EXPECT_EQ(manager().totalPlayingTweens(), 1);
  // One tween is left, so one is counted, and it jumps to its end value before it goes.
  EXPECT_EQ(manager().killAll(true), 1);
  EXPECT_EQ(z.value, 1.f);
  EXPECT_EQ(manager().totalActiveTweens(), 0);
}

TEST_F(Tweens, DestroyedTargetStopsQuietly) {
  testsupport::LogCapture logs;
  GameObject* g = GameObject::create("mover");
  Transform* tr = g->transform();
  bool completed = false, killed = false;
  // The functions hold a bare pointer to the transform, which dangles once the object is
  // destroyed. Passing the object as target lets the tween stop before it calls them again.
  auto t = tween::to<Vector3>(
      g, [tr] { return tr->localPosition(); }, [tr](Vector3 v) { tr->setLocalPosition(v); }, Vector3{4, 0, 0}, 1.f);
  t->onComplete([&] { completed = true; }).onKill([&] { killed = true; });
  frames(1);
  destroy(g);
  frames(1);  // destroyed at the end of this frame
  frames(4);
  EXPECT_FALSE(t->isActive());
  EXPECT_FALSE(completed);
  // Unlike an explicit kill, losing the target runs neither onKill nor onComplete.
  EXPECT_FALSE(killed);
  EXPECT_EQ(logs.count(LogType::Error) + logs.count(LogType::Exception) + logs.count(LogType::Warning), 0);
  t->complete();  // controls on a stopped tween do nothing
  t->restart();
  EXPECT_FALSE(completed);
}

TEST_F(Tweens, RootObjectSurvivesSceneLoads) {
  SceneManager::registerScene("Other", [](Scene) { GameObject::create("other"); });
  Box box{0.f};
  floatTween(box, 1.f, 1.f);
  GameObject* root = manager().root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name(), kRootObjectName);
  EXPECT_EQ(GameObject::find(kRootObjectName), root);
  // A scene load clears away ordinary objects. The root must be the same object afterwards, and
  // the two frames must count in full for a tween that was already running.
  SceneManager::loadScene("Other");
  frames(2);
  EXPECT_EQ(GameObject::find(kRootObjectName), root);
  EXPECT_FLOAT_EQ(box.value, 0.5f);
}

// ---- sequences ----

TEST_F(Tweens, SequenceAppendJoinInsertIntervalCallback) {
  Box a{0.f}, b{0.f}, c{0.f}, d{0.f};
  std::vector<std::string> log;
  float now = 0.f;
  // The name is captured by value, since it is a parameter that is gone when the callback runs;
  // the log and the clock are captured by reference.
  auto note = [&](const char* what) {
    return [&, what] { log.push_back(std::string(what) + "@" + std::to_string(now)); };
  };
  auto s = sequence();
  s->append(floatTween(a, 1.f, 1.f))          // 0 .. 1
      .append(floatTween(b, 1.f, 1.f))        // 1 .. 2
      .join(floatTween(c, 2.f, 0.5f))         // 1 .. 1.5
      .insert(0.5f, floatTween(d, 1.f, 2.f))  // 0.5 .. 2.5
      .appendInterval(1.f)                    // .. 3.5
      .appendCallback(note("end"))
      .insertCallback(0.75f, note("three quarters"))
      .prependCallback(note("begin"));
  s->onComplete(note("complete"));
  // append goes to the end of everything added so far. The inserted tween reaches 2.5 s, further
  // than b, so the interval runs from 2.5 to 3.5.
  EXPECT_FLOAT_EQ(s->duration(), 3.5f);
  EXPECT_EQ(manager().totalActiveTweens(), 1);  // the children belong to the sequence
  auto step = [&](int n) {
    for (int i = 0; i < n; ++i) {
      // The clock moves before the frame runs, so callbacks note the time at which their frame
      // ends.
      now += 0.25f;
      frames(1);
    }
  };
  step(2);  // 0.5
  EXPECT_FLOAT_EQ(a.value, 0.5f);
  EXPECT_EQ(b.value, 0.f);
  EXPECT_EQ(d.value, 0.f);
  step(2);  // 1.0
  EXPECT_EQ(a.value, 1.f);
  // d started at 0.5 s and lasts 2 s, so at 1 s it is a quarter done.
  EXPECT_FLOAT_EQ(d.value, 0.25f);
  step(1);  // 1.25
  EXPECT_FLOAT_EQ(b.value, 0.25f);
  EXPECT_FLOAT_EQ(c.value, 1.f);
  step(3);  // 2.0
  EXPECT_EQ(b.value, 1.f);
  EXPECT_EQ(c.value, 2.f);
  EXPECT_FLOAT_EQ(d.value, 0.75f);
  step(2);  // 2.5
  EXPECT_EQ(d.value, 1.f);
  step(4);  // 3.5
  // The callback at time 0 fires in the first frame, which ends at 0.25. The last callback of the
  // time line comes before the sequence's own onComplete.
  EXPECT_EQ(log, (std::vector<std::string>{"begin@0.250000", "three quarters@0.750000", "end@3.500000",
                                           "complete@3.500000"}));
  EXPECT_FALSE(s->isActive());
}

TEST_F(Tweens, SequencedTweensOfOneValueChain) {
  Box alpha{1.f};
  auto s = sequence();
  // The leading interval is added last but moves both tweens back by half a second.
  s->append(floatTween(alpha, 0.f, 1.f)).append(floatTween(alpha, 0.5f, 1.f)).prependInterval(0.5f);
  frames(2);  // still in the leading interval
  EXPECT_EQ(alpha.value, 1.f);
  frames(2);  // 0.5 s into the fade out
  EXPECT_FLOAT_EQ(alpha.value, 0.5f);
  frames(4);  // 0.5 s into the second: from 0 (where the first ended) towards 0.5
  // The second tween reads its start when its turn comes. Read when it was added, the start would
  // have been 1 and the value here 0.75.
  EXPECT_FLOAT_EQ(alpha.value, 0.25f);
}

TEST_F(Tweens, SequenceLoopsAndNesting) {
  Box a{0.f}, b{0.f};
  int calls = 0;
  auto inner = sequence();
  inner->append(floatTween(b, 1.f, 0.5f)).appendCallback([&] { ++calls; });
  auto s = sequence();
  s->append(floatTween(a, 1.f, 0.5f)).append(inner).setLoops(2, LoopType::Restart);
  frames(1);
  EXPECT_FLOAT_EQ(a.value, 0.5f);
  frames(2);  // 0.75 s: the nested sequence half way
  EXPECT_EQ(a.value, 1.f);
  EXPECT_FLOAT_EQ(b.value, 0.5f);
  frames(2);  // 0.25 s into the second loop: everything started again
  // At the start of a new loop the later children are put back too: b is 0 again although its own
  // turn comes half a second later.
  EXPECT_FLOAT_EQ(a.value, 0.5f);
  EXPECT_EQ(b.value, 0.f);
  EXPECT_EQ(calls, 1);
  // Two seconds in total, so the nested callback has run once in each of the two loops.
  frames(3);
  EXPECT_EQ(b.value, 1.f);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(s->isActive());

  Box y{0.f};
  auto yo = sequence();
  yo->append(floatTween(y, 1.f, 1.f)).setLoops(2, LoopType::Yoyo);
  frames(5);  // 0.25 s on the way back
  EXPECT_FLOAT_EQ(y.value, 0.75f);
  frames(3);
  EXPECT_EQ(y.value, 0.f);
}

TEST_F(Tweens, SequenceEaseBendsItsTimeLine) {
  // Two linear tweens one after the other (0..1 s, 1..2 s) in a sequence eased InQuad: at time T
  // the children are where they are at 2 * (T / 2)^2.
  Box a{0.f}, b{0.f};
  std::vector<float> calledAt;
  float now = 0.f;
  auto s = sequence();
  s->append(floatTween(a, 1.f, 1.f)).append(floatTween(b, 1.f, 1.f)).insertCallback(1.f, [&] {
    calledAt.push_back(now);
  });
  // The ease bends the time of the whole sequence; the children keep their own linear ease on top
  // of it.
  s->setEase(Ease::InQuad);
  struct Step {
    float time, a, b;
  } steps[] = {
      {0.5f, 0.125f, 0.f},     // 2 * 0.0625
      {1.f, 0.5f, 0.f},        // 2 * 0.25
      {1.25f, 0.78125f, 0.f},  // 2 * 0.390625: the callback at 1 s of the time line not yet
      {1.5f, 1.f, 0.125f},     // 2 * 0.5625 = 1.125
      {2.f, 1.f, 1.f},
  };
  for (const Step& st : steps) {
    // Quarter seconds add up exactly in float, so the loop stops at the listed time without a
    // tolerance.
    while (now < st.time) {
      now += 0.25f;
      frames(1);
    }
    EXPECT_FLOAT_EQ(a.value, st.a) << st.time;
    EXPECT_FLOAT_EQ(b.value, st.b) << st.time;
  }
  // The time line reached 1 s at sqrt(0.5) * 2 = 1.41 s: in the frame that ended at 1.5 s.
  EXPECT_EQ(calledAt, (std::vector<float>{1.5f}));

  Box c{0.f};
  auto out = sequence();
  out->append(floatTween(c, 1.f, 1.f)).setEase(Ease::OutQuad);
  frames(1);  // 1 - 0.75^2
  EXPECT_FLOAT_EQ(c.value, 0.4375f);
}

TEST_F(Tweens, IncrementalSequenceLoopsAddEachChildsChange) {
  Box a{0.f}, b{10.f}, r{1.f};
  auto byThree = floatTween(r, 3.f, 0.5f);
  byThree->setRelative();
  auto s = sequence();
  s->append(floatTween(a, 2.f, 1.f))     // 0 .. 1 s: 0 -> 2
      .append(floatTween(b, 5.f, 0.5f))  // 1 .. 1.5 s: 10 -> 5
      .join(byThree);                    // 1 .. 1.5 s: by +3
  // Auto-kill is off so that the finished sequence can be restarted below.
  s->setLoops(3, LoopType::Incremental).setAutoKill(false);
  // Frame counts run from the previous row. At each new pass a child starts where its last one
  // ended and adds the same change again, so b goes 10, 5, 0, -5 and r goes 1, 4, 7, 10.
  struct Step {
    int frames;
    float a, b, r;
  } steps[] = {
      {4, 2.f, 10.f, 1.f},   // 1 s: a done, b and r about to start
      {2, 2.f, 5.f, 4.f},    // 1.5 s: the first pass done
      {1, 2.5f, 5.f, 4.f},   // 1.75 s: a from 2 towards 4; b, r at their new starts
      {4, 4.f, 2.5f, 5.5f},  // 2.75 s: b from 5 towards 0, r from 4 towards 7
      {7, 6.f, -5.f, 10.f},  // 4.5 s: three passes
  };
  for (const Step& st : steps) {
    frames(st.frames);
    EXPECT_FLOAT_EQ(a.value, st.a);
    EXPECT_FLOAT_EQ(b.value, st.b);
    EXPECT_FLOAT_EQ(r.value, st.r);
  }
  EXPECT_TRUE(s->isComplete());
  s->restart();  // back to the values of the first pass
  EXPECT_EQ(a.value, 0.f);
  EXPECT_EQ(b.value, 10.f);
  EXPECT_EQ(r.value, 1.f);
  // 1.75 s again, as in the third row above. The same 2.5 shows that the offsets of the first run
  // were dropped.
  frames(7);
  EXPECT_FLOAT_EQ(a.value, 2.5f);
}

TEST_F(Tweens, SequenceCallbacksFireOnEveryPassBothWays) {
  std::vector<std::string> log;
  float now = 0.f;
  auto note = [&](const char* what) {
    return [&, what] { log.push_back(std::string(what) + "@" + std::to_string(now)); };
  };
  Box x{0.f};
  auto s = sequence();
  s->append(floatTween(x, 1.f, 1.f))
      .insertCallback(0.5f, note("mid"))
      .appendCallback(note("end"))
      .prependCallback(note("begin"));
  s->setLoops(2, LoopType::Yoyo);
  for (int i = 0; i < 8; ++i) {
    now += 0.25f;
    frames(1);
  }
  // The callback at the turning point fires once, not once per direction, while the middle one
  // fires on both passes. The one at time 0 fires again when the way back arrives there.
  EXPECT_EQ(log, (std::vector<std::string>{"begin@0.250000", "mid@0.500000", "end@1.000000", "mid@1.500000",
                                           "begin@2.000000"}));
  EXPECT_EQ(x.value, 0.f);

  // A nested sequence's callbacks too: once forwards, once on the way back.
  int nested = 0;
  Box w{0.f};
  auto inner = sequence();
  inner->append(floatTween(w, 1.f, 1.f)).insertCallback(0.5f, [&] { ++nested; });
  auto outer = sequence();
  outer->append(inner).setLoops(2, LoopType::Yoyo);
  frames(3);
  EXPECT_EQ(nested, 1);
  frames(3);  // 1.5 s: back at 0.5
  EXPECT_EQ(nested, 2);
  frames(2);
  EXPECT_EQ(nested, 2);
  EXPECT_EQ(w.value, 0.f);

  // Goto forwards and backwards passes the callbacks it crosses, latest first going back.
  std::vector<std::string> seen;
  Box y{0.f};
  auto g = sequence();
  g->append(floatTween(y, 1.f, 1.5f)).insertCallback(0.5f, [&] { seen.push_back("a"); }).insertCallback(1.f, [&] {
    seen.push_back("b");
  });
  g->setAutoKill(false);
  // A jump runs the callbacks it passes inside the call itself, without a frame.
  g->gotoTime(1.25f);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  g->gotoTime(0.25f);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "b", "a"}));
  EXPECT_FLOAT_EQ(y.value, 0.25f / 1.5f);
  // Going to the time it is already at crosses nothing, so no callback repeats.
  g->gotoTime(0.25f);
  EXPECT_EQ(seen.size(), 4u);

  // Back over the start of a loop: down that loop, then down the end of the one before.
  int passes = 0;
  Box z{0.f};
  auto r = sequence();
  r->append(floatTween(z, 1.f, 1.f)).insertCallback(0.5f, [&] { ++passes; });
  r->setLoops(2, LoopType::Restart).setAutoKill(false);
  // 1.75 s passes the callback once in each of the two loops. Going back to 0.25 s passes both
  // again, which makes four.
  r->gotoTime(1.75f);
  EXPECT_EQ(passes, 2);
  EXPECT_FLOAT_EQ(z.value, 0.75f);
  r->gotoTime(0.25f);
  EXPECT_EQ(passes, 4);
  EXPECT_FLOAT_EQ(z.value, 0.25f);
}

// The lost child keeps its second on the time line: after eight frames, two seconds, b has just
// ended, as it would have done with the target alive.
TEST_F(Tweens, SequenceSkipsAChildWhoseTargetIsGone) {
  testsupport::LogCapture logs;
  GameObject* g = GameObject::create("gone");
  Box a{0.f}, b{0.f};
  auto s = sequence();
  s->append(tween::to<float>(
                g, [&] { return a.value; }, [&](float v) { a.value = v; }, 1.f, 1.f))
      .append(floatTween(b, 1.f, 1.f));
  frames(1);
  destroyImmediate(g);
  frames(7);
  EXPECT_EQ(b.value, 1.f);
  EXPECT_FALSE(s->isActive());
  EXPECT_EQ(logs.count(LogType::Error) + logs.count(LogType::Exception), 0);
}

TEST_F(Tweens, ChildrenOutlivingTheirSequenceEndWithIt) {
  Box box{0.f};
  auto child = floatTween(box, 1.f, 1.f);
  // Built directly instead of through sequence(), so the test's own pointers decide how long the
  // sequences live.
  auto inner = std::make_shared<Sequence>();
  {
    auto outer = std::make_shared<Sequence>();
    // The inner sequence joins its parent before it has any content. Adding the child afterwards
    // therefore has to reach up through the link to the outer one.
    outer->append(inner);
    inner->append(child);
  }
  // The outer sequence ended with its block while the inner one is still held here, so the link to
  // the parent has to be cleared.
  EXPECT_EQ(inner->sequence(), nullptr);
  EXPECT_FALSE(inner->isActive());
  Box other{0.f};
  inner->append(floatTween(other, 1.f, 1.f));  // walks the (former) parents: none are left
  // The inner sequence cannot take new children from a parent that is gone.
  auto another = std::make_shared<Sequence>();
  another->append(inner);
  EXPECT_EQ(another->childCount(), 0u);
  EXPECT_TRUE(child->isActive());  // still held by the inner sequence
  // The child counts as active but has nothing to drive it: its sequence is stopped, and a child
  // does not run by itself.
  frames(2);
  EXPECT_EQ(box.value, 0.f);
}

TEST_F(Tweens, DelayedCall) {
  int calls = 0;
  // The call comes in the frame that reaches the delay, here the second, and does not repeat. The
  // returned value need not be kept.
  delayedCall(0.5f, [&] { ++calls; });
  frames(1);
  EXPECT_EQ(calls, 0);
  frames(1);
  EXPECT_EQ(calls, 1);
  frames(2);
  EXPECT_EQ(calls, 1);
}

// ---- typing text ----

TEST(TypedText, PrefixesKeepTagsWhole) {
  // The count is in visible characters: tags are free, and a character of several bytes counts as
  // one. Tags still open at the cut are closed from the inside out, and a count beyond the end
  // gives the whole text.
  struct Case {
    const char* text;
    int count;
    const char* expected;
  } cases[] = {
      {"hello", 0, ""},
      {"hello", 3, "hel"},
      {"hello", 9, "hello"},
      {"<b>bold</b> end", 2, "<b>bo</b>"},
      {"<b>bold</b> end", 4, "<b>bold</b>"},
      {"<b>bold</b> end", 5, "<b>bold</b> "},
      {"<color=#ff0000>r<size=20>ed</size></color>!", 2, "<color=#ff0000>r<size=20>e</size></color>"},
      {"a<i></i>b", 1, "a"},
      {"1 < 2 <x>", 9, "1 < 2 <x>"},  // not tags: plain characters
      {"\xE4\xBD\xA0\xE5\xA5\xBD!", 1, "\xE4\xBD\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(typedPrefix(c.text, c.count, true), c.expected) << c.text << " " << c.count;
  EXPECT_EQ(visibleLength("<b>bold</b> end", true), 8);
  // The same text has eight visible characters, but fifteen when the seven characters of the two
  // tags count as well.
  EXPECT_EQ(visibleLength("<b>bold</b> end", false), 15);
  EXPECT_EQ(typedPrefix("<b>bold</b>", 2, false), "<b");
}

// The suffix is the other half of typedPrefix: cut at 2, the bold text gives "<b>bo</b>" and
// "<b>ld</b> end", so together they show each visible character once.
TEST(TypedText, SuffixesReopenTheTagsOpenAtTheCut) {
  struct Case {
    const char* text;
    int from;
    const char* expected;
  } cases[] = {
      {"hello", 0, "hello"},
      {"hello", 2, "llo"},
      {"hello", 9, ""},
      {"<b>bold</b> end", 2, "<b>ld</b> end"},
      {"<b>bold</b> end", 4, " end"},  // closed right at the cut: the empty pair is left out
      {"<color=#ff0000>r<size=20>ed</size></color>!", 2, "<color=#ff0000><size=20>d</size></color>!"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD!", 1, "\xE5\xA5\xBD!"},
  };
  for (const auto& c : cases) EXPECT_EQ(typedSuffix(c.text, c.from, true), c.expected) << c.text << " " << c.from;
  EXPECT_EQ(typedSuffix("<b>bold</b>", 2, false), ">bold</b>");
}

// After n typed characters the old text follows from its own character n on, so "a" is followed by
// "ld text!". Once typing is finished the rest of the old text is dropped, even if it was longer.
TEST_F(Tweens, TypingOverALongerTextKeepsItsTail) {
  struct Case {
    const char* old;
    const char* text;
    std::vector<std::string> expected;  // after each quarter second of a 0.75 s tween
  } cases[] = {
      {"old text!", "abc", {"ald text!", "abd text!", "abc"}},
      {"<b>bold old</b> tail",
       "<i>new</i>",
       {"<i>n</i><b>old old</b> tail", "<i>ne</i><b>ld old</b> tail", "<i>new</i>"}},
      {"ab", "xyz", {"x", "xy", "xyz"}},  // a shorter old text is simply replaced
  };
  for (const auto& c : cases) {
    std::string shown = c.old;
    // The last argument reads the text that was there before; the tail is taken from it. The three
    // new characters over 0.75 s make one per frame.
    auto t = std::make_shared<TextTweener>([&](const std::string& v) { shown = v; }, c.text, 0.75f, true,
                                           [&] { return shown; });
    // A tween built directly is not known to the manager and would not move; it has to be added by
    // hand.
    manager().add(t);
    for (const std::string& want : c.expected) {
      frames(1);
      EXPECT_EQ(shown, want) << c.old;
    }
  }
}

TEST_F(Tweens, TypingTweenRevealsCharacters) {
  std::string shown = "old";
  std::vector<std::string> seen;
  // Built without a function that reads the old text, so "old" vanishes with the first character
  // instead of trailing behind.
  auto t = std::make_shared<TextTweener>(
      [&](const std::string& s) {
        shown = s;
        seen.push_back(s);
      },
      "<b>abcd</b>", 1.f, true);
  manager().add(t);
  frames(1);
  EXPECT_EQ(shown, "<b>a</b>");
  frames(2);
  EXPECT_EQ(shown, "<b>abc</b>");
  frames(1);
  EXPECT_EQ(shown, "<b>abcd</b>");
  // One write per frame and none when the tween is created or added.
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
