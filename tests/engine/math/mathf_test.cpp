/*
 * Table-driven checks of the scalar maths helpers: saturating float-to-int conversion,
 * interpolation, wrapping, angles and tolerant comparison. Each table pairs inputs or ready-made
 * results with expected values, and a loop compares them and prints the failing input or label.
 * The integer cases use exact equality because saturation and rounding have one right answer,
 * while the float helpers get a small tolerance.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "engine/core/math/Mathf.h"

namespace engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Mathf, ClampToIntSaturatesAndMapsNaNToZero) {
  struct Case {
    double in;
    int out;
  };
  // A double holds each int exactly, so rows can sit a fraction either side of the limits:
  // 2147483646.9 truncates to 2147483646, while 2147483648.0 is one past INT_MAX and saturates.
  // Fractions drop toward zero, so -1.9 gives -1, not -2.
  const Case cases[] = {
      {kNaN, 0},
      {kInf, INT_MAX},
      {-kInf, INT_MIN},
      {1e20, INT_MAX},
      {-1e20, INT_MIN},
      {2147483647.0, INT_MAX},
      {2147483648.0, INT_MAX},
      {2147483646.9, 2147483646},
      {-2147483648.0, INT_MIN},
      {-2147483649.0, INT_MIN},
      {-2147483647.5, -2147483647},
      {1.9, 1},
      {-1.9, -1},
      {0.0, 0},
      {-0.0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(mathf::clampToInt(c.in), c.out) << c.in;
  // Breaks the build, not just the test run, if clampToInt stops being usable in a constant
  // expression.
  static_assert(mathf::clampToInt(3.7) == 3);
}

TEST(Mathf, RoundFloorCeilToIntStayInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    int round, floor, ceil;
  };
  // Floats just below 2^31 are 128 apart, so INT_MAX has no exact float. The row with 2147483520
  // must convert unchanged, and the next float up, 2^31, must already saturate.
  const Case cases[] = {
      {0.0f, 0, 0, 0},
      {2.5f, 2, 2, 3},  // halves go to the even neighbour
      {3.5f, 4, 3, 4},
      {-2.5f, -2, -3, -2},
      {-1.2f, -1, -2, -1},
      {1.7f, 2, 1, 2},
      {2147483520.0f, 2147483520, 2147483520, 2147483520},  // largest float below 2^31
      {2147483648.0f, INT_MAX, INT_MAX, INT_MAX},
      {-2147483648.0f, INT_MIN, INT_MIN, INT_MIN},
      {1e20f, INT_MAX, INT_MAX, INT_MAX},
      {-1e20f, INT_MIN, INT_MIN, INT_MIN},
      {inf, INT_MAX, INT_MAX, INT_MAX},
      {-inf, INT_MIN, INT_MIN, INT_MIN},
      {nan, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mathf::roundToInt(c.in), c.round) << c.in;
    EXPECT_EQ(mathf::floorToInt(c.in), c.floor) << c.in;
    EXPECT_EQ(mathf::ceilToInt(c.in), c.ceil) << c.in;
  }
}

TEST(Mathf, ScalarHelpers) {
  struct Case {
    const char* what;
    float got, want;
  };
  // The calls run while the table is built, so the loop only compares stored results. Worked rows:
  // pingPong(5, 2) has period 4, and 5 wraps to 1; smoothStep at 0.25 is 10 * 0.0625 * (3 - 0.5) =
  // 1.5625; deltaAngle(0, 725) drops two turns to leave 5. Half a turn either way must come out as
  // +180, never -180.
  const Case cases[] = {
      {"clamp low", mathf::clamp(-1, 0, 2), 0},
      {"clamp high", mathf::clamp(5, 0, 2), 2},
      {"clamp01", mathf::clamp01(1.5f), 1},
      {"lerp clamps", mathf::lerp(2, 4, 1.5f), 4},
      {"lerp mid", mathf::lerp(2, 4, 0.25f), 2.5f},
      {"lerpUnclamped", mathf::lerpUnclamped(2, 4, 1.5f), 5},
      {"inverseLerp", mathf::inverseLerp(2, 4, 3), 0.5f},
      {"inverseLerp reversed", mathf::inverseLerp(4, 2, 3.5f), 0.25f},
      {"inverseLerp clamps", mathf::inverseLerp(2, 4, 10), 1},
      {"inverseLerp equal ends", mathf::inverseLerp(2, 2, 3), 0},
      {"moveTowards step", mathf::moveTowards(0, 10, 3), 3},
      {"moveTowards arrives", mathf::moveTowards(0, 1, 3), 1},
      {"moveTowards down", mathf::moveTowards(5, 0, 2), 3},
      {"repeat", mathf::repeat(7, 3), 1},
      {"repeat negative", mathf::repeat(-1, 3), 2},
      {"repeat zero length", mathf::repeat(5, 0), 0},
      {"pingPong up", mathf::pingPong(1.5f, 2), 1.5f},
      {"pingPong down", mathf::pingPong(2.5f, 2), 1.5f},
      {"pingPong wrap", mathf::pingPong(5, 2), 1},
      {"smoothStep mid", mathf::smoothStep(0, 10, 0.5f), 5},
      {"smoothStep quarter", mathf::smoothStep(0, 10, 0.25f), 1.5625f},
      {"smoothStep clamps", mathf::smoothStep(0, 10, 2), 10},
      {"deltaAngle back", mathf::deltaAngle(10, 350), -20},
      {"deltaAngle forward", mathf::deltaAngle(350, 10), 20},
      {"deltaAngle half", mathf::deltaAngle(0, 180), 180},
      {"deltaAngle minus half", mathf::deltaAngle(0, -180), 180},
      {"deltaAngle many turns", mathf::deltaAngle(0, 725), 5},
      {"sign zero", mathf::sign(0), 1},
      {"sign negative", mathf::sign(-0.5f), -1},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-5f) << c.what;
}

TEST(Mathf, Approximately) {
  EXPECT_TRUE(mathf::approximately(1.0f, 1.0f + 1e-7f));
  // Floats near 1e6 are 0.0625 apart, so 0.5 is eight steps away. It passes only if the tolerance
  // grows with the operands, yet near zero a gap of 1e-6 must still count as different.
  EXPECT_TRUE(mathf::approximately(1e6f, 1e6f + 0.5f));
  EXPECT_TRUE(mathf::approximately(0.0f, 0.0f));
  EXPECT_FALSE(mathf::approximately(1.0f, 1.001f));
  EXPECT_FALSE(mathf::approximately(0.0f, 1e-6f));
  EXPECT_NEAR(mathf::PI * mathf::Rad2Deg, 180.0f, 1e-4f);
  EXPECT_NEAR(90.0f * mathf::Deg2Rad, mathf::PI / 2, 1e-6f);
}

}  // namespace
}  // namespace engine
