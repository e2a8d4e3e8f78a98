/*
 * Checks quaternion construction, composition, conversion to and from Euler angles, and
 * interpolation. One shared set of Euler angles feeds several tests, so an angle set added there
 * is tried against composition, round trips, matrices and inverses together. Since q and -q
 * describe the same rotation, results are mostly compared by the angle between them and not by
 * component. Exact equality is kept for degenerate input, such as a zero axis or zero quaternion,
 * where identity is the required answer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/math/Matrix4x4.h"
#include "engine/core/math/Quaternion.h"
#include "test_helpers.h"

namespace engine {
namespace {

// Angle sets spanning ordinary, negative, beyond-one-turn and gimbal-lock (x = ±90°) cases.
const Vector3 kEulerCases[] = {
    {0, 0, 0},    {10, 20, 30},  {-10, -20, -30}, {45, 180, 270},   {89.9f, 45, 10},          {90, 30, 0},
    {90, 30, 20}, {-90, 45, 0},  {-90, 120, -60}, {270, 15, 75},    {-89.99f, 120, -60},      {89.999f, -170, 170},
    {120, 0, 0},  {180, 90, 45}, {0, 360, 720},   {30, -400, 1000}, {0.001f, 0.002f, 0.003f},
};

TEST(Quaternion, EulerIsZThenXThenY) {
  for (const Vector3& e : kEulerCases) {
    // In a product the rightmost factor acts first, so this turns about z, then x, then y.
    // Reordering the factors would test a different convention.
    const Quaternion composed = Quaternion::angleAxis(e.y, Vector3::up()) *
                                Quaternion::angleAxis(e.x, Vector3::right()) *
                                Quaternion::angleAxis(e.z, Vector3::forward());
    EXPECT_TRUE(sameRotation(Quaternion::euler(e), composed)) << e;
  }
  // Concrete images of the axes pin the direction of each turn.
  EXPECT_TRUE(vecNear(Quaternion::euler(0, 90, 0) * Vector3::forward(), Vector3::right()));
  // A positive quarter turn about x carries +Y to +Z. With a wrong sign it would reach -Z, which a
  // check of lengths or angles alone would miss.
  EXPECT_TRUE(vecNear(Quaternion::euler(90, 0, 0) * Vector3::up(), Vector3::forward()));
  EXPECT_TRUE(vecNear(Quaternion::euler(0, 0, 90) * Vector3::right(), Vector3::up()));
  // X is applied before Y: forward tips down to -Y, and the Y turn then leaves it alone.
  EXPECT_TRUE(vecNear(Quaternion::euler(90, 90, 0) * Vector3::forward(), Vector3::down()));
  // Z is applied before X: right turns up to +Y, then X takes +Y to +Z.
  EXPECT_TRUE(vecNear(Quaternion::euler(90, 0, 90) * Vector3::right(), Vector3::forward()));
}

TEST(Quaternion, EulerAnglesRoundTrip) {
  for (const Vector3& e : kEulerCases) {
    const Quaternion q = Quaternion::euler(e);
    const Vector3 back = q.eulerAngles();
    for (float a : {back.x, back.y, back.z}) {
      EXPECT_GE(a, 0.0f) << e;
      // The upper bound is strict for a reason: adding 360 to a tiny negative angle rounds to
      // exactly 360.0f in float, and that must not leak out as a result.
      EXPECT_LT(a, 360.0f) << e;
    }
    // Rotations are compared, not angles, because several angle sets describe one rotation: (120,
    // 0, 0) reads back as (60, 180, 180).
    EXPECT_TRUE(sameRotation(Quaternion::euler(back), q)) << e << " -> " << back;
  }
  // Away from the lock the angles themselves come back, wrapped into [0, 360).
  struct Case {
    Vector3 in, out;
  };
  const Case exact[] = {
      {{10, 20, 30}, {10, 20, 30}},       {{-10, -20, -30}, {350, 340, 330}},
      {{0, 360, 720}, {0, 0, 0}},         {{45, 180, 270}, {45, 180, 270}},
      {{89.9f, 45, 10}, {89.9f, 45, 10}}, {{120, 0, 0}, {60, 180, 180}},  // x beyond 90 folds over
  };
  for (const Case& c : exact) {
    const Vector3 got = Quaternion::euler(c.in).eulerAngles();
    for (int i = 0; i < 3; ++i) {
      const float g = i == 0 ? got.x : i == 1 ? got.y : got.z;
      const float w = i == 0 ? c.out.x : i == 1 ? c.out.y : c.out.z;
      // deltaAngle measures around the circle, so 359.999 counts as close to 0 rather than nearly
      // a full turn away.
      EXPECT_NEAR(std::fabs(mathf::deltaAngle(g, w)), 0.0f, 0.01f) << c.in << " -> " << got;
    }
  }
  // Exactly at the lock, z folds into y.
  const Vector3 locked = Quaternion::euler(90, 30, 20).eulerAngles();
  // At x = 90 the y and z turns act about the same line, and only their difference matters: 30 -
  // 20 = 10 goes to y and z becomes 0.
  EXPECT_NEAR(locked.x, 90, 1e-3f);
  EXPECT_NEAR(locked.y, 10, 1e-2f);
  EXPECT_NEAR(locked.z, 0, 1e-2f);
}

TEST(Quaternion, EulerAnglesRoundTripSweep) {
  // A deterministic scatter of angles over the whole range, including near-lock values of x.
  uint32_t state = 12345;
  // A linear congruential step that relies on unsigned wraparound. Dropping the low 8 bits leaves
  // 24, which a float holds exactly, so dividing by 2^24 gives a value in [0, 1) that never rounds
  // up to 1.
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 2000; ++i) {
    // Braced initialisers run left to right, so x, y and z take their draws in a fixed order and
    // each run sees the same angles, from -360 up to 360.
    Vector3 e{next() * 720 - 360, next() * 720 - 360, next() * 720 - 360};
    // Every fourth set is moved to within about 0.005° of the lock, alternating between +90 and
    // -90. This takes an extra draw, so changing the condition also changes the angles that
    // follow.
    if (i % 4 == 0) e.x = (i % 8 == 0 ? 90.0f : -90.0f) + (next() - 0.5f) * 0.01f;
    const Quaternion q = Quaternion::euler(e);
    // The tolerance is wider than the default because extracting angles this near the lock loses
    // precision. ASSERT ends the sweep at the first bad set.
    ASSERT_TRUE(sameRotation(Quaternion::euler(q.eulerAngles()), q, 5e-3f)) << e;
  }
}

TEST(Quaternion, RotationMatchesMatrix) {
  const Vector3 vectors[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, -2, 3.5f}, {-0.3f, 7, 0.01f}};
  for (const Vector3& e : kEulerCases) {
    const Quaternion q = Quaternion::euler(e);
    const Matrix4x4 r = Matrix4x4::rotate(q);
    const Matrix4x4 trs = Matrix4x4::TRS({1, 2, 3}, q, {2, 2, 2});
    for (const Vector3& v : vectors) {
      EXPECT_TRUE(vecNear(q * v, r.multiplyVector(v), 1e-5f)) << e << v;
      // TRS scales before it rotates and translates, so doubling v, turning it and then adding the
      // offset must give the same point.
      EXPECT_TRUE(vecNear(Vector3{1, 2, 3} + q * (v * 2.0f), trs.multiplyPoint3x4(v), 1e-4f)) << e << v;
      EXPECT_NEAR((q * v).magnitude(), v.magnitude(), 1e-5f);
    }
  }
}

TEST(Quaternion, AngleAxisAndComposition) {
  EXPECT_TRUE(vecNear(Quaternion::angleAxis(90, Vector3::up()) * Vector3::forward(), Vector3::right()));
  // An axis of length 5 must give the same turn as a unit axis, so the axis length may not affect
  // the result.
  EXPECT_TRUE(sameRotation(Quaternion::angleAxis(90, {0, 5, 0}), Quaternion::angleAxis(90, Vector3::up())));
  EXPECT_EQ(Quaternion::angleAxis(90, Vector3::zero()), Quaternion::identity());
  EXPECT_EQ(Quaternion(), Quaternion::identity());
  // b applies first in a * b.
  const Quaternion a = Quaternion::euler(0, 90, 0), b = Quaternion::euler(90, 0, 0);
  EXPECT_TRUE(vecNear((a * b) * Vector3::up(), a * (b * Vector3::up())));
  // b takes up to forward, then a takes forward to right. The reverse order would leave up where b
  // alone puts it.
  EXPECT_TRUE(vecNear((a * b) * Vector3::up(), Vector3::right()));
}

TEST(Quaternion, InverseNormalizeAndAngle) {
  for (const Vector3& e : kEulerCases) {
    const Quaternion q = Quaternion::euler(e);
    EXPECT_TRUE(sameRotation(q * q.inverse(), Quaternion::identity())) << e;
    EXPECT_TRUE(sameRotation(Quaternion::inverse(q) * q, Quaternion::identity())) << e;
  }
  // A quarter turn about z with length sqrt(8) instead of 1, so inverse() and normalized() are
  // tried on non-unit input.
  const Quaternion scaled{0, 0, 2, 2};
  EXPECT_TRUE(sameRotation(scaled * scaled.inverse(), Quaternion::identity()));
  EXPECT_NEAR(std::sqrt(Quaternion::dot(scaled.normalized(), scaled.normalized())), 1, 1e-6f);
  // A zero quaternion has no length to divide by. Identity is required both here and from
  // inverse(), which keeps NaN out of later products.
  EXPECT_EQ((Quaternion{0, 0, 0, 0}).normalized(), Quaternion::identity());
  EXPECT_EQ((Quaternion{0, 0, 0, 0}).inverse(), Quaternion::identity());

  struct Case {
    Quaternion a, b;
    float degrees;
  };
  const Quaternion q = Quaternion::euler(10, 20, 30);
  // The 0.01° row guards precision: the cosine of half that angle differs from 1 by about 4e-9,
  // which a float cannot represent, so an arccosine of a float dot product would return 0. The
  // 270° row must report the shorter way, 90°.
  const Case cases[] = {
      {Quaternion::identity(), Quaternion::euler(0, 90, 0), 90},
      {Quaternion::identity(), Quaternion::euler(0, 180, 0), 180},
      {Quaternion::identity(), Quaternion::euler(0, 270, 0), 90},  // shorter way round
      {Quaternion::identity(), Quaternion::euler(0, 0.01f, 0), 0.01f},
      {q, Quaternion{-q.x, -q.y, -q.z, -q.w}, 0},  // q and -q are the same rotation
      {q, q * Quaternion::euler(25, 0, 0), 25},
  };
  for (const Case& c : cases) EXPECT_NEAR(Quaternion::angle(c.a, c.b), c.degrees, 2e-4f) << c.a << c.b;
}

TEST(Quaternion, LookRotation) {
  struct Case {
    Vector3 forward, up;
  };
  // Several rows use an up that is not perpendicular to forward, so lookRotation has to straighten
  // it rather than use it directly.
  const Case cases[] = {
      {{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},     {{0, 0, -1}, {0, 1, 0}},
      {{1, 2, 3}, {0, 1, 0}}, {{-4, 0.5f, 1}, {0, 0, 1}}, {{0, -1, 1}, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    const Quaternion q = Quaternion::lookRotation(c.forward, c.up);
    EXPECT_TRUE(vecNear(q * Vector3::forward(), c.forward.normalized())) << c.forward;
    const Vector3 up = q * Vector3::up();
    // The new up is perpendicular to forward and leans toward the requested up.
    EXPECT_NEAR(Vector3::dot(up, c.forward.normalized()), 0, 1e-5f) << c.forward;
    EXPECT_GT(Vector3::dot(up, c.up), 0) << c.forward;
    // The triple product is zero only when the new up, the requested up and forward lie in one
    // plane, meaning no stray roll was added.
    EXPECT_NEAR(Vector3::dot(Vector3::cross(up, c.up), c.forward), 0, 1e-4f) << c.forward;
  }
  EXPECT_TRUE(sameRotation(Quaternion::lookRotation(Vector3::forward()), Quaternion::identity()));
  EXPECT_TRUE(sameRotation(Quaternion::lookRotation(Vector3::right()), Quaternion::euler(0, 90, 0)));
  EXPECT_TRUE(sameRotation(Quaternion::lookRotation(Vector3::back()), Quaternion::euler(0, 180, 0)));
  EXPECT_EQ(Quaternion::lookRotation(Vector3::zero()), Quaternion::identity());
  // Forward parallel to up: still faces forward, no NaN.
  const Quaternion straightUp = Quaternion::lookRotation(Vector3::up(), Vector3::up());
  // Up gives no hint about roll in this case, so only the facing direction is checked and the roll
  // is left open.
  EXPECT_TRUE(vecNear(straightUp * Vector3::forward(), Vector3::up()));
}

TEST(Quaternion, FromToRotation) {
  struct Case {
    Vector3 from, to;
  };
  // The opposite pairs are the hard rows: their cross product is zero, so it supplies no axis, and
  // any perpendicular axis is a valid answer. That is why only the end direction and the angle are
  // checked.
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}},  {{1, 2, 3}, {-3, 0.5f, 2}}, {{0, 0, 1}, {0, 0, 1}},
      {{0, 0, 1}, {0, 0, -5}}, {{1, 0, 0}, {-1, 0, 0}},    {{1, 1, 0}, {-2, -2, 0}},
  };
  for (const Case& c : cases) {
    const Quaternion q = Quaternion::fromToRotation(c.from, c.to);
    EXPECT_TRUE(vecNear(q * c.from.normalized(), c.to.normalized())) << c.from << c.to;
    // The shortest turn: its angle is the angle between the directions.
    EXPECT_NEAR(Quaternion::angle(Quaternion::identity(), q), Vector3::angle(c.from, c.to), 1e-3f);
  }
  EXPECT_EQ(Quaternion::fromToRotation(Vector3::zero(), Vector3::up()), Quaternion::identity());
}

TEST(Quaternion, SlerpAndLerp) {
  const Quaternion a = Quaternion::euler(0, 0, 0), b = Quaternion::euler(0, 90, 0);
  // The same rotation as b with its signs flipped. Interpolating toward it without correcting the
  // sign would take the long way round, and the halfway point would be 135° the other way instead
  // of 45°.
  const Quaternion negB{-b.x, -b.y, -b.z, -b.w};
  EXPECT_TRUE(sameRotation(Quaternion::slerp(a, b, 0), a));
  EXPECT_TRUE(sameRotation(Quaternion::slerp(a, b, 1), b));
  EXPECT_TRUE(sameRotation(Quaternion::slerp(a, b, 0.5f), Quaternion::euler(0, 45, 0)));
  EXPECT_TRUE(sameRotation(Quaternion::slerp(a, negB, 0.5f), Quaternion::euler(0, 45, 0)));
  EXPECT_TRUE(sameRotation(Quaternion::slerp(a, b, 3), b));
  EXPECT_TRUE(sameRotation(Quaternion::slerp(a, b, -1), a));
  // Without clamping, t = 2 continues at the same rate past b: twice 90° is 180°. The clamped
  // calls above stop at the ends.
  EXPECT_TRUE(sameRotation(Quaternion::slerpUnclamped(a, b, 2), Quaternion::euler(0, 180, 0)));
  EXPECT_TRUE(sameRotation(Quaternion::lerp(a, b, 0.5f), Quaternion::euler(0, 45, 0)));
  EXPECT_TRUE(sameRotation(Quaternion::lerp(a, negB, 1), b));

  // Slerp moves at constant angular speed along the arc.
  const Quaternion c = Quaternion::euler(10, 20, 30), d = Quaternion::euler(-40, 150, 5);
  const float total = Quaternion::angle(c, d);
  for (float t : {0.1f, 0.25f, 0.5f, 0.8f}) {
    const Quaternion s = Quaternion::slerp(c, d, t);
    // Both distances are needed. The first alone would accept a rotation off the path, but two
    // parts that add up to the total put s on the shortest arc.
    EXPECT_NEAR(Quaternion::angle(c, s), total * t, 1e-2f) << t;
    EXPECT_NEAR(Quaternion::angle(s, d), total * (1 - t), 1e-2f) << t;
  }
  // Nearly identical ends take the linear path without dividing by ~0.
  const Quaternion e = Quaternion::euler(0, 1e-4f, 0);
  const Quaternion mid = Quaternion::slerp(a, e, 0.5f);
  EXPECT_TRUE(std::isfinite(mid.x) && std::isfinite(mid.w));
  EXPECT_TRUE(sameRotation(mid, a, 1e-3f));
}

TEST(Quaternion, RotateTowards) {
  const Quaternion from = Quaternion::identity(), to = Quaternion::euler(0, 90, 0);
  EXPECT_TRUE(sameRotation(Quaternion::rotateTowards(from, to, 30), Quaternion::euler(0, 30, 0)));
  // The step of 120° exceeds the 90° left, so the result must stop at the target. The next check
  // starts with no angle left, where dividing the step by the angle would fail.
  EXPECT_TRUE(sameRotation(Quaternion::rotateTowards(from, to, 120), to));
  EXPECT_TRUE(sameRotation(Quaternion::rotateTowards(to, to, 5), to));
  // The extra 0.0001° shifts the components by only about 6e-7, which the default tolerance must
  // absorb.
  EXPECT_TRUE(approxEqual(Quaternion::euler(0, 90, 0), Quaternion::euler(0, 90.0001f, 0)));
}

}  // namespace
}  // namespace engine
