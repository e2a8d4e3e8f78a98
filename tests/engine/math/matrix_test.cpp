/*
 * Checks 4x4 matrices through identities rather than stored element tables: a matrix times its
 * inverse, TRS against its three factors, and decomposition followed by recomposition. Singular
 * inputs are held to the pseudo-inverse identities, since no true inverse exists for them.
 * Rotations come from Quaternion::euler, so a fault there can also surface here. Comparisons go
 * through matNear and vecNear where rounding is expected, and through exact equality where the
 * values are small whole numbers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/math/Matrix4x4.h"
#include "test_helpers.h"

namespace engine {
namespace {

// Translation, Euler angles in degrees and per-axis scale for one TRS matrix.
struct TrsCase {
  Vector3 t;
  Vector3 euler;
  Vector3 s;
};

// No scale component may be zero here, because the tests using this table need a true inverse. The
// rows include mirrored axes, very uneven scales, and a distant translation paired with a scale of
// 0.001.
const TrsCase kInvertible[] = {
    {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},         {{1, 2, 3}, {10, 20, 30}, {1, 1, 1}},
    {{-5, 0.5f, 100}, {90, 45, 0}, {2, 3, 4}}, {{0, 0, 0}, {-30, 170, 80}, {-1, 1, 1}},
    {{3, -3, 3}, {0, 0, 45}, {0.01f, 50, -2}}, {{1000, 2000, -3000}, {12, 34, 56}, {1, 1, 0.001f}},
};

TEST(Matrix4x4, TrsTimesInverseIsIdentity) {
  for (const TrsCase& c : kInvertible) {
    const Matrix4x4 m = Matrix4x4::TRS(c.t, Quaternion::euler(c.euler), c.s);
    const Matrix4x4 inv = m.inverse();
    // Float translations carry about 7 significant digits.
    const float eps = 1e-4f * std::fmax(1.0f, c.t.magnitude());
    // For the translation (1000, 2000, -3000) the length is about 3742, which gives a tolerance
    // near 0.37. Both product orders are checked against it.
    EXPECT_TRUE(matNear(m * inv, Matrix4x4::identity(), eps)) << c.euler;
    EXPECT_TRUE(matNear(inv * m, Matrix4x4::identity(), eps)) << c.euler;
    const Vector3 p{0.25f, -7, 3};
    EXPECT_TRUE(vecNear(inv.multiplyPoint3x4(m.multiplyPoint3x4(p)), p, 1e-3f)) << c.euler;
  }
  // A projective (non-affine) matrix goes through the general path.
  const Matrix4x4 proj = Matrix4x4::perspective(60, 1.5f, 0.3f, 1000);
  // The entries of this projection span very different sizes, so the product is compared with a
  // looser tolerance than the default.
  EXPECT_TRUE(matNear(proj * proj.inverse(), Matrix4x4::identity(), 1e-4f));
  EXPECT_TRUE(matNear(Matrix4x4::inverse(Matrix4x4::identity()), Matrix4x4::identity()));
}

TEST(Matrix4x4, TrsComposesTranslateRotateScale) {
  for (const TrsCase& c : kInvertible) {
    const Quaternion r = Quaternion::euler(c.euler);
    const Matrix4x4 composed = Matrix4x4::translate(c.t) * Matrix4x4::rotate(r) * Matrix4x4::scale(c.s);
    EXPECT_TRUE(matNear(Matrix4x4::TRS(c.t, r, c.s), composed, 1e-4f)) << c.euler;
    const Vector3 p{1, -2, 0.5f};
    EXPECT_TRUE(vecNear(Matrix4x4::TRS(c.t, r, c.s).multiplyPoint(p), c.t + r * Vector3::scale(c.s, p), 1e-3f));
    // A vector has no position, so the translation must drop out and only scale, then rotation,
    // remain.
    EXPECT_TRUE(vecNear(Matrix4x4::TRS(c.t, r, c.s).multiplyVector(p), r * Vector3::scale(c.s, p), 1e-4f));
  }
  // In a * b, b applies first.
  const Matrix4x4 ts = Matrix4x4::translate({10, 0, 0}) * Matrix4x4::scale({2, 2, 2});
  // Scale first, then translate: 1 * 2 + 10 = 12 on x. The swapped product below gives (1 + 10) *
  // 2 = 22.
  EXPECT_EQ(ts.multiplyPoint3x4({1, 1, 1}), (Vector3{12, 2, 2}));
  const Matrix4x4 st = Matrix4x4::scale({2, 2, 2}) * Matrix4x4::translate({10, 0, 0});
  EXPECT_EQ(st.multiplyPoint3x4({1, 1, 1}), (Vector3{22, 2, 2}));
}

TEST(Matrix4x4, SingularInverseHasNoNaN) {
  // Each row has at least one zero scale, which flattens space along that axis; the last row
  // collapses everything to a single point.
  const TrsCase cases[] = {
      {{1, 2, 3}, {0, 0, 0}, {2, 3, 0}},
      {{-4, 5, 0.5f}, {30, 60, 90}, {1, 1, 0}},
      {{0, 0, 7}, {10, 20, 30}, {0, 2, 0}},
      {{1, 1, 1}, {45, 45, 45}, {0, 0, 0}},
  };
  for (const TrsCase& c : cases) {
    const Matrix4x4 m = Matrix4x4::TRS(c.t, Quaternion::euler(c.euler), c.s);
    const Matrix4x4 inv = m.inverse();
    // Stops the test here on NaN or infinity, since the comparisons below would only add noise.
    ASSERT_TRUE(allFinite(inv)) << inv;
    // Pseudo-inverse identities: M M+ M = M and M+ M M+ = M+.
    EXPECT_TRUE(matNear(m * inv * m, m, 1e-4f)) << c.s;
    EXPECT_TRUE(matNear(inv * m * inv, inv, 1e-4f)) << c.s;
    // A point in the parent maps back to local space with the collapsed axes at 0.
    const Vector3 local{1.5f, -2, 4};
    const Vector3 back = inv.multiplyPoint3x4(m.multiplyPoint3x4(local));
    // With scale (2, 3, 0), the local point (1.5, -2, 4) comes back as (1.5, -2, 0): what was
    // flattened on z cannot be recovered.
    const Vector3 expected{c.s.x != 0 ? local.x : 0, c.s.y != 0 ? local.y : 0, c.s.z != 0 ? local.z : 0};
    EXPECT_TRUE(vecNear(back, expected, 1e-4f)) << c.s;
  }
  // Singular non-affine matrices (here: all zero, and a projection with a zero row) stay finite.
  EXPECT_EQ(Matrix4x4::zero().inverse(), Matrix4x4::zero());
  Matrix4x4 flat = Matrix4x4::perspective(60, 1, 1, 10);
  // Clearing row 2 throws away the depth output, so the matrix becomes singular while its bottom
  // row still makes it projective.
  flat.setRow(2, Vector4::zero());
  const Matrix4x4 flatInv = flat.inverse();
  EXPECT_TRUE(allFinite(flatInv));
  EXPECT_TRUE(matNear(flat * flatInv * flat, flat, 1e-4f));
}

TEST(Matrix4x4, Projections) {
  const Matrix4x4 p = Matrix4x4::perspective(90, 2, 1, 100);
  struct Case {
    Vector3 in, out;
  };
  // The view looks down -z, with near and far mapped to -1 and 1. At 90° the half height equals
  // the distance and the half width is twice that, so (-20, 10, -10) lands on the left and top
  // edges. Its depth is 101/99 - 200/(99 * 10) = 0.8181818.
  const Case persp[] = {
      {{0, 0, -1}, {0, 0, -1}},   // near plane
      {{0, 0, -100}, {0, 0, 1}},  // far plane
      {{2, 1, -1}, {1, 1, -1}},   // corner of the near plane (aspect 2, 90° vertical)
      {{-20, 10, -10}, {-1, 1, 0.8181818f}},
  };
  for (const Case& c : persp) EXPECT_TRUE(vecNear(p.multiplyPoint(c.in), c.out, 1e-4f)) << c.in;

  const Matrix4x4 o = Matrix4x4::ortho(0, 800, 0, 600, -1, 1);
  // The z axis flips here as well: z = -1 maps to 1, and z = 1 maps to -1.
  const Case orth[] = {
      {{0, 0, 0}, {-1, -1, 0}},
      {{800, 600, 0}, {1, 1, 0}},
      {{400, 300, -1}, {0, 0, 1}},
      {{400, 300, 1}, {0, 0, -1}},
  };
  for (const Case& c : orth) EXPECT_TRUE(vecNear(o.multiplyPoint(c.in), c.out, 1e-5f)) << c.in;
  // Equal left and right edges would mean dividing by a zero width, and a zero aspect does the
  // same below. Both must return identity instead.
  EXPECT_EQ(Matrix4x4::ortho(0, 0, 0, 1, 0, 1), Matrix4x4::identity());
  EXPECT_EQ(Matrix4x4::perspective(60, 0, 1, 10), Matrix4x4::identity());
}

TEST(Matrix4x4, RowsColumnsTranspose) {
  Matrix4x4 m;
  // Storage is column by column, so element (row, column) sits at row + 4 * column: (1, 2) is
  // index 9.
  for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i);
  EXPECT_EQ(m(1, 2), 9);  // column 2, row 1
  EXPECT_EQ(m.getColumn(3), (Vector4{12, 13, 14, 15}));
  EXPECT_EQ(m.getRow(1), (Vector4{1, 5, 9, 13}));
  const Matrix4x4 t = m.transpose();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.getRow(i), m.getColumn(i));
  EXPECT_EQ(Matrix4x4::transpose(t), m);
  Matrix4x4 s = Matrix4x4::identity();
  s.setColumn(3, {1, 2, 3, 1});
  EXPECT_EQ(s, Matrix4x4::translate({1, 2, 3}));
  EXPECT_FLOAT_EQ(Matrix4x4::scale({2, 3, 4}).determinant(), 24);
  // Rotation contributes 1 and translation nothing, so the determinant is the product of the
  // scales: 1 * -1 * 2 = -2.
  EXPECT_FLOAT_EQ(Matrix4x4::TRS({5, 5, 5}, Quaternion::euler(10, 20, 30), {1, -1, 2}).determinant(), -2);
  EXPECT_EQ(Matrix4x4::identity() * (Vector4{1, 2, 3, 4}), (Vector4{1, 2, 3, 4}));
}

TEST(Matrix4x4, DecomposeScaleAndRotation) {
  const TrsCase cases[] = {
      {{1, 2, 3}, {10, 20, 30}, {1, 1, 1}}, {{0, 0, 0}, {-30, 170, 80}, {2, 3, 4}},
      {{0, 0, 0}, {45, 10, 0}, {-2, 1, 1}}, {{0, 0, 0}, {5, 80, 15}, {1, 1, 0}},
      {{0, 0, 0}, {60, 0, 30}, {0, 2, 3}},  {{0, 0, 0}, {20, 40, 60}, {3, 0, 0}},
  };
  for (const TrsCase& c : cases) {
    const Quaternion r = Quaternion::euler(c.euler);
    const Matrix4x4 m = Matrix4x4::TRS(c.t, r, c.s);
    const Vector3 scale = m.lossyScale();
    const Quaternion rot = m.rotation();
    // A mirrored matrix does not reveal which axis was flipped, since a flip on another axis
    // differs only by a half turn. The row with scale (-2, 1, 1) therefore relies on lossyScale
    // putting the minus sign on x.
    EXPECT_TRUE(vecNear(scale, c.s, 1e-5f)) << c.euler;
    EXPECT_TRUE(matNear(Matrix4x4::TRS(c.t, rot, scale), m, 1e-5f)) << c.euler;
    // The original rotation is only demanded where enough axes survive. With scale (1, 1, 0) two
    // axes remain and fix the third, but with (3, 0, 0) a turn about the remaining axis leaves no
    // trace. The rebuilt matrix above must match in either case.
    if (c.s.x > 0 && (c.s.y != 0 || c.s.z != 0)) {
      EXPECT_TRUE(sameRotation(rot, r)) << c.euler;
    }
  }
  EXPECT_EQ(Matrix4x4::zero().rotation(), Quaternion::identity());
}

}  // namespace
}  // namespace engine
