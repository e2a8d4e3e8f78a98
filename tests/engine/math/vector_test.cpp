/*
 * Checks float vectors of two, three and four components, their conversions, and the integer
 * vectors. Small whole-number inputs allow exact comparison, and vecNear takes over where a square
 * root or division rounds. Zero-length input recurs throughout, with a defined result expected
 * instead of NaN. The integer test sits outside the namespace and so imports the names it needs.
 */
#include <gtest/gtest.h>

#include "engine/core/math/Vector.h"
#include "test_helpers.h"

namespace engine {
namespace {

TEST(Vector, ArithmeticAndComparison) {
  const Vector3 a{1, 2, 3}, b{4, -5, 6};
  EXPECT_EQ(a + b, (Vector3{5, -3, 9}));
  EXPECT_EQ(a - b, (Vector3{-3, 7, -3}));
  EXPECT_EQ(-a, (Vector3{-1, -2, -3}));
  EXPECT_EQ(a * 2.0f, (Vector3{2, 4, 6}));
  EXPECT_EQ(2.0f * a, a * 2.0f);
  EXPECT_EQ(a / 2.0f, (Vector3{0.5f, 1, 1.5f}));
  EXPECT_EQ(Vector3::scale(a, b), (Vector3{4, -10, 18}));
  EXPECT_NE(a, (Vector3{1, 2, 3.0001f}));
  // 3.000001f is a different float from 3, so this passes only through the tolerance, while the
  // operator tested above compares strictly.
  EXPECT_TRUE(approxEqual(a, Vector3{1, 2, 3.000001f}));
  Vector3 c = a;
  c += b;
  c -= a;
  c *= 3;
  c /= 3;
  // Adding b, removing a, then multiplying and dividing by 3 must return to b. Values this small
  // stay exact in float, so strict equality holds.
  EXPECT_EQ(c, b);

  const Vector2 p{1, 2}, q{3, 4};
  EXPECT_EQ(p + q, (Vector2{4, 6}));
  EXPECT_EQ(3.0f * p - q, (Vector2{0, 2}));
  EXPECT_FLOAT_EQ(Vector2::dot(p, q), 11);
  const Vector4 r{1, 2, 3, 4};
  EXPECT_EQ(r * 2.0f - r, r);
  EXPECT_FLOAT_EQ(Vector4::dot(r, Vector4::one()), 10);
}

TEST(Vector, LengthsAndNormalisation) {
  EXPECT_FLOAT_EQ((Vector2{3, 4}).magnitude(), 5);
  EXPECT_FLOAT_EQ((Vector3{2, 3, 6}).sqrMagnitude(), 49);
  EXPECT_FLOAT_EQ((Vector4{1, 1, 1, 1}).magnitude(), 2);
  EXPECT_TRUE(vecNear((Vector3{0, 3, 4}).normalized(), Vector3{0, 0.6f, 0.8f}));
  EXPECT_FLOAT_EQ((Vector3{1e6f, -1e6f, 0}).normalized().magnitude(), 1);
  // Zero (and vanishingly short) vectors stay zero rather than turning into NaN.
  EXPECT_EQ(Vector2::zero().normalized(), Vector2::zero());
  EXPECT_EQ(Vector3::zero().normalized(), Vector3::zero());
  EXPECT_EQ(Vector4::zero().normalized(), Vector4::zero());
  // This length is above zero but under the cut-off, so the result is zero and not a unit vector
  // built from noise.
  EXPECT_EQ((Vector3{1e-7f, 0, 0}).normalized(), Vector3::zero());
  EXPECT_FLOAT_EQ(Vector3::distance({1, 1, 1}, {1, 4, 5}), 5);
  EXPECT_FLOAT_EQ(Vector2::distance({0, 0}, {-3, 4}), 5);
}

TEST(Vector, CrossAndConstants) {
  // These three products pin the cyclic order right, up, forward; a swapped sign in cross() would
  // flip them.
  EXPECT_EQ(Vector3::cross(Vector3::right(), Vector3::up()), Vector3::forward());
  EXPECT_EQ(Vector3::cross(Vector3::up(), Vector3::forward()), Vector3::right());
  EXPECT_EQ(Vector3::cross(Vector3::forward(), Vector3::right()), Vector3::up());
  EXPECT_EQ(Vector3::left(), -Vector3::right());
  EXPECT_EQ(Vector3::down(), -Vector3::up());
  EXPECT_EQ(Vector3::back(), -Vector3::forward());
  EXPECT_EQ(Vector2::left(), -Vector2::right());
  EXPECT_EQ(Vector2::down(), -Vector2::up());
  EXPECT_EQ(Vector3::one(), (Vector3{1, 1, 1}));
}

TEST(Vector, Angles) {
  struct Case {
    Vector3 a, b;
    float degrees;
  };
  // A slope of 1e-3 is 0.0572958°. Its cosine is only about 5e-7 below 1, where a float has few
  // digits left, so a plain arccosine would miss the tolerance.
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, 90},  {{1, 0, 0}, {-1, 0, 0}, 180},           {{1, 0, 0}, {5, 0, 0}, 0},
      {{1, 0, 0}, {1, 1, 0}, 45},  {{1, 0, 0}, {1, 1e-3f, 0}, 0.0572958f},  // small angles keep precision
      {{0, 0, 0}, {1, 0, 0}, 0},                                            // a zero vector has no direction
      {{1, 2, 3}, {-2, 1, 0}, 90},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Vector3::angle(c.a, c.b), c.degrees, 1e-4f) << c.a << c.b;
    // Dropping z from both inputs must give the same angle in two dimensions as in three with z =
    // 0.
    EXPECT_NEAR(Vector2::angle(toVector2(c.a), toVector2(c.b)),
                Vector3::angle(toVector3(toVector2(c.a)), toVector3(toVector2(c.b))), 1e-4f);
  }
}

TEST(Vector, InterpolationAndMovement) {
  const Vector3 a{0, 0, 0}, b{10, -10, 4};
  EXPECT_EQ(Vector3::lerp(a, b, 0.5f), (Vector3{5, -5, 2}));
  EXPECT_EQ(Vector3::lerp(a, b, 2), b);
  EXPECT_EQ(Vector3::lerp(a, b, -1), a);
  // Unclamped t = 2 runs as far again past b, whereas the clamped call above stops at b.
  EXPECT_EQ(Vector3::lerpUnclamped(a, b, 2), (Vector3{20, -20, 8}));
  EXPECT_EQ(Vector2::lerp({0, 0}, {2, 4}, 0.25f), (Vector2{0.5f, 1}));
  EXPECT_EQ(Vector3::min({1, 5, -2}, {3, 0, -1}), (Vector3{1, 0, -2}));
  EXPECT_EQ(Vector3::max({1, 5, -2}, {3, 0, -1}), (Vector3{3, 5, -1}));

  // The target is 5 away, so a step of 2.5 goes halfway, to (1.5, 2, 0). Steps of 5 or more must
  // land exactly on the target, and a start already there must not divide by the zero distance.
  EXPECT_TRUE(vecNear(Vector3::moveTowards({0, 0, 0}, {3, 4, 0}, 2.5f), {1.5f, 2, 0}));
  EXPECT_EQ(Vector3::moveTowards({0, 0, 0}, {3, 4, 0}, 5), (Vector3{3, 4, 0}));
  EXPECT_EQ(Vector3::moveTowards({0, 0, 0}, {3, 4, 0}, 50), (Vector3{3, 4, 0}));
  EXPECT_EQ(Vector3::moveTowards({1, 1, 1}, {1, 1, 1}, 1), (Vector3{1, 1, 1}));
  EXPECT_EQ(Vector2::moveTowards({0, 0}, {0, 10}, 4), (Vector2{0, 4}));

  EXPECT_TRUE(vecNear(Vector3::project({3, 4, 5}, {0, 2, 0}), {0, 4, 0}));
  // The dot product is 3 + 4 = 7 and the squared length of the axis is 2, so the axis is scaled by
  // 3.5.
  EXPECT_TRUE(vecNear(Vector3::project({3, 4, 5}, {1, 1, 0}), {3.5f, 3.5f, 0}));
  EXPECT_EQ(Vector3::project({3, 4, 5}, Vector3::zero()), Vector3::zero());
}

TEST(Vector, Conversions) {
  EXPECT_EQ(toVector3(Vector2{1, 2}), (Vector3{1, 2, 0}));
  EXPECT_EQ(toVector3(Vector2{1, 2}, 7), (Vector3{1, 2, 7}));
  EXPECT_EQ(toVector2(Vector3{1, 2, 3}), (Vector2{1, 2}));
  EXPECT_EQ(toVector4(Vector3{1, 2, 3}, 1), (Vector4{1, 2, 3, 1}));
  EXPECT_EQ(toVector3(Vector4{1, 2, 3, 4}), (Vector3{1, 2, 3}));
}

}  // namespace
}  // namespace engine

TEST(Vector, IntegerVectorsWrapAndConvertWithoutUndefinedBehaviour) {
  using engine::Vector2, engine::Vector2Int, engine::Vector3Int;
  EXPECT_EQ((Vector2Int{1, 2} + Vector2Int{3, -5}), (Vector2Int{4, -3}));
  EXPECT_EQ((Vector3Int{1, 2, 3} * 2), (Vector3Int{2, 4, 6}));
  // Plain signed overflow is undefined in C++, so the operators must wrap explicitly: one past
  // INT32_MAX becomes INT32_MIN. Negating INT32_MIN has no positive counterpart and wraps back to
  // itself.
  EXPECT_EQ((Vector2Int{INT32_MAX, 0} + Vector2Int{1, 0}).x, INT32_MIN);
  EXPECT_EQ((-Vector2Int{INT32_MIN, 1}).x, INT32_MIN);
  EXPECT_EQ((Vector2Int{3, 4}).magnitude(), 5.f);
  // The sum is 2^63 - 2^33 + 2, which just fits in a signed 64-bit integer. Multiplying in 32 bits
  // would overflow long before that.
  EXPECT_EQ((Vector2Int{INT32_MAX, INT32_MAX}).sqrMagnitude(), 2 * int64_t(INT32_MAX) * INT32_MAX);
  EXPECT_EQ(Vector3Int::distance({0, 0, 0}, {2, 3, 6}), 7.f);
  // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. NaN becomes 0 and
  // out-of-range values saturate, separately for each component.
  struct Case {
    Vector2 in;
    Vector2Int round, floor, ceil;
  } cases[] = {
      {{2.5f, -2.5f}, {2, -2}, {2, -3}, {3, -2}},
      {{3.5f, 0.49f}, {4, 0}, {3, 0}, {4, 1}},
      {{NAN, INFINITY}, {0, INT32_MAX}, {0, INT32_MAX}, {0, INT32_MAX}},
      {{-1e20f, 1e20f}, {INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Vector2Int::roundToInt(c.in), c.round) << c.in.x;
    EXPECT_EQ(Vector2Int::floorToInt(c.in), c.floor) << c.in.x;
    EXPECT_EQ(Vector2Int::ceilToInt(c.in), c.ceil) << c.in.x;
  }
  // Rounding to even takes both 1.5 and 2.5 to 2, and -0.5 to 0.
  EXPECT_EQ(Vector3Int::roundToInt({1.5f, 2.5f, -0.5f}), (Vector3Int{2, 2, 0}));
}
