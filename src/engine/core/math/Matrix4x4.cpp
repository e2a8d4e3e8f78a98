/*
 * Builds transform and projection matrices, inverts them and splits them back into scale and
 * rotation. Inversion widens the floats to double, takes the 3x3 route for affine matrices and the
 * 4x4 route otherwise, and in both cases switches to a pseudo-inverse when the columns are nearly
 * dependent. That fallback runs through a Jacobi eigenvalue solver. lossyScale and rotation read
 * the same three basis columns and share one convention for mirrored matrices, so their sign
 * choices have to change together.
 */
#include "engine/core/math/Matrix4x4.h"

#include <cmath>

namespace engine {

namespace {

// Column-major N x N matrices in double, for the exact and pseudo-inverse paths.
template <int N>
struct DMat {
  // Zero-filled on purpose: jacobiEigen sets only the diagonal of v, and pseudoInverse adds into a
  // fresh matrix.
  double a[N * N] = {};
  double& operator()(int row, int col) { return a[col * N + row]; }
  double operator()(int row, int col) const { return a[col * N + row]; }
};

template <int N>
DMat<N> multiply(const DMat<N>& x, const DMat<N>& y) {
  DMat<N> r;
  for (int c = 0; c < N; ++c)
    for (int row = 0; row < N; ++row) {
      double s = 0;
      for (int k = 0; k < N; ++k) s += x(row, k) * y(k, c);
      r(row, c) = s;
    }
  return r;
}

template <int N>
DMat<N> transposed(const DMat<N>& x) {
  DMat<N> r;
  for (int c = 0; c < N; ++c)
    for (int row = 0; row < N; ++row) r(row, c) = x(c, row);
  return r;
}

// Eigen-decomposition of a symmetric matrix by cyclic Jacobi rotations: on return s is diagonal
// (the eigenvalues) and v holds the eigenvectors as columns. The sweep count is bounded so that
// non-finite input cannot loop forever.
template <int N>
void jacobiEigen(DMat<N>& s, DMat<N>& v) {
  v = DMat<N>();
  for (int i = 0; i < N; ++i) v(i, i) = 1;
  for (int sweep = 0; sweep < 64; ++sweep) {
    double off = 0, diag = 0;
    for (int c = 0; c < N; ++c)
      for (int row = 0; row < N; ++row) (row == c ? diag : off) += s(row, c) * s(row, c);
    // Both sums are of squares, so the ratio 1e-30 means off-diagonal entries about 1e-15 the size
    // of the diagonal, near the limit of double. The negated test also stops on a NaN sum and on
    // an all-zero matrix.
    if (!(off > 1e-30 * diag)) return;
    for (int p = 0; p < N - 1; ++p)
      for (int q = p + 1; q < N; ++q) {
        const double apq = s(p, q);
        // An entry that is already zero needs no rotation, and theta would divide by it.
        if (apq == 0) continue;
        const double theta = (s(q, q) - s(p, p)) / (2 * apq);
        // This is the smaller root of t^2 + 2 * theta * t - 1 = 0, which keeps the rotation within
        // 45 degrees. For [[2, 1], [1, 2]] theta is 0 and t is 1, and the rotation leaves 1 and 3
        // on the diagonal. Zero must count as positive here, or t would be 0 and nothing would
        // turn.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), sn = t * c;
        for (int k = 0; k < N; ++k) {  // s = s * J, v = v * J
          const double kp = s(k, p), kq = s(k, q);
          s(k, p) = c * kp - sn * kq;
          s(k, q) = sn * kp + c * kq;
          const double vp = v(k, p), vq = v(k, q);
          v(k, p) = c * vp - sn * vq;
          v(k, q) = sn * vp + c * vq;
        }
        // Runs after the column loop has finished, since it works on the already updated s.
        // Together the two loops form J^T * s * J, which keeps s symmetric and clears s(p, q).
        for (int k = 0; k < N; ++k) {  // s = J^T * s
          const double pk = s(p, k), qk = s(q, k);
          s(p, k) = c * pk - sn * qk;
          s(q, k) = sn * pk + c * qk;
        }
      }
  }
}

// Moore-Penrose pseudo-inverse A+ = (A^T A)+ A^T, with singular values under 1e-6 of the largest
// treated as zero.
template <int N>
DMat<N> pseudoInverse(const DMat<N>& a) {
  const DMat<N> at = transposed(a);
  // The eigenvalues of A^T A are the squared singular values of A, which is why the cutoff below
  // is squared as well.
  DMat<N> s = multiply(at, a);
  DMat<N> v;
  jacobiEigen(s, v);
  double maxLambda = 0;
  for (int i = 0; i < N; ++i) maxLambda = std::fmax(maxLambda, s(i, i));
  DMat<N> inv;  // V * diag(1 / lambda) * V^T over the kept eigenvalues
  // A zero matrix has no direction to invert, so its pseudo-inverse is the zero matrix. fmax
  // passes over NaN eigenvalues, so a matrix that yields nothing else ends here too.
  if (!(maxLambda > 0)) return inv;
  const double cutoff = 1e-12 * maxLambda;  // (1e-6 sigma_max)^2
  for (int i = 0; i < N; ++i) {
    const double lambda = s(i, i);
    // Dropped directions add nothing to the sum, and this also avoids dividing by zero. For
    // diag(2, 0, 0) only lambda = 4 is kept, inv(0, 0) becomes 1/4, and the final product with A^T
    // gives 2/4 = 0.5.
    if (!(lambda > cutoff)) continue;
    for (int c = 0; c < N; ++c)
      for (int row = 0; row < N; ++row) inv(row, c) += v(row, i) * v(c, i) / lambda;
  }
  return multiply(inv, at);
}

// A matrix counts as singular when its determinant is tiny next to the product of its column
// lengths, i.e. when its columns are (nearly) linearly dependent or one of them is zero.
template <int N>
bool nearlySingular(const DMat<N>& a, double det) {
  double prod = 1;
  for (int c = 0; c < N; ++c) {
    double sq = 0;
    for (int row = 0; row < N; ++row) sq += a(row, c) * a(row, c);
    prod *= std::sqrt(sq);
  }
  // The determinant never exceeds the product of column lengths, so the ratio ignores overall
  // size: a uniform scale of 0.001 has both near 1e-9 and counts as regular. The strict, negated
  // comparison makes a zero column (0 > 0) and NaN count as singular.
  return !(std::fabs(det) > 1e-6 * prod);
}

double det3(const DMat<3>& a) {
  return a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) - a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
         a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
}

DMat<3> upper3(const Matrix4x4& m) {
  DMat<3> a;
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) a(row, c) = m(row, c);
  return a;
}

DMat<4> toDouble(const Matrix4x4& m) {
  DMat<4> a;
  // Copying by flat index works because DMat uses the same column-major order as Matrix4x4.
  for (int i = 0; i < 16; ++i) a.a[i] = m.m[i];
  return a;
}

Matrix4x4 toFloat(const DMat<4>& a) {
  Matrix4x4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = static_cast<float>(a.a[i]);
  return r;
}

// Cofactors of a 4x4 matrix (adjugate transposed into place); returns the determinant.
double adjugate4(const double* m, double* inv) {
  // inv must not overlap m, because m is still being read while inv is written. The entries are
  // not yet divided by the determinant; inverse() does that after its singularity test.
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];
  // First column of m times first row of the adjugate, which equals the determinant.
  return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

Vector3 anyPerpendicular(Vector3 v) {
  Vector3 p = Vector3::cross(v, Vector3::right());
  // A v nearly parallel to right() gives a cross product close to zero, so up() is tried instead.
  // The limit applies to the squared length, and the result is not normalized.
  if (p.sqrMagnitude() < 1e-8f) p = Vector3::cross(v, Vector3::up());
  return p;
}

}  // namespace

Matrix4x4 Matrix4x4::TRS(Vector3 t, Quaternion q, Vector3 s) {
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  // Each group of four is a column: a rotated axis times its scale, then the translation. q must
  // have unit length for the axes to be pure rotation. A quarter turn about z has zz = wz = 0.5,
  // so the first column is (0, s.x, 0).
  return {{(1 - 2 * (yy + zz)) * s.x, 2 * (xy + wz) * s.x, 2 * (xz - wy) * s.x, 0, 2 * (xy - wz) * s.y,
           (1 - 2 * (xx + zz)) * s.y, 2 * (yz + wx) * s.y, 0, 2 * (xz + wy) * s.z, 2 * (yz - wx) * s.z,
           (1 - 2 * (xx + yy)) * s.z, 0, t.x, t.y, t.z, 1}};
}

Matrix4x4 Matrix4x4::rotate(Quaternion r) { return TRS(Vector3::zero(), r, Vector3::one()); }

Matrix4x4 Matrix4x4::ortho(float l, float r, float b, float t, float n, float f) {
  // An empty extent would divide by zero below, so it gives identity.
  if (r == l || t == b || f == n) return identity();
  Matrix4x4 p;
  p(0, 0) = 2 / (r - l);
  p(1, 1) = 2 / (t - b);
  // Together with p(2, 3) this maps z = -n to -1 and z = -f to 1. With n = 1 and f = 3 the terms
  // are -1 and -2, so z = -3 gives 3 - 2 = 1.
  p(2, 2) = -2 / (f - n);
  p(0, 3) = -(r + l) / (r - l);
  p(1, 3) = -(t + b) / (t - b);
  p(2, 3) = -(f + n) / (f - n);
  p(3, 3) = 1;
  return p;
}

Matrix4x4 Matrix4x4::perspective(float fovYDeg, float aspect, float n, float f) {
  const float tanHalf = std::tan(fovYDeg * mathf::Deg2Rad * 0.5f);
  if (aspect == 0 || n == f || tanHalf == 0 || !std::isfinite(tanHalf)) return identity();
  const float cot = 1 / tanHalf;
  Matrix4x4 p;
  p(0, 0) = cot / aspect;
  p(1, 1) = cot;
  p(2, 2) = (f + n) / (n - f);
  p(2, 3) = 2 * f * n / (n - f);
  // Makes w equal to -z, so the division in multiplyPoint shrinks distant points. With n = 1 and f
  // = 3 the depth terms are -2 and -3: z = -3 gives 3, and 3 / 3 = 1.
  p(3, 2) = -1;
  return p;
}

Vector3 Matrix4x4::multiplyPoint(Vector3 p) const {
  const Vector3 r = multiplyPoint3x4(p);
  const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  // With w at zero there is no finite point to divide out, so the undivided result is returned.
  return w != 0 ? r / w : r;
}

float Matrix4x4::determinant() const {
  const DMat<4> a = toDouble(*this);
  double inv[16];
  return static_cast<float>(adjugate4(a.a, inv));
}

Matrix4x4 Matrix4x4::inverse() const {
  if (isAffine()) {
    // [A | t]^-1 = [A^-1 | -A^-1 t]; with A+ in place of A^-1 when A is singular.
    const DMat<3> a = upper3(*this);
    const double det = det3(a);
    DMat<3> ai;
    if (nearlySingular(a, det)) {
      // Keeps the axes that survive: a scale of (2, 3, 0) inverts to (1/2, 1/3, 0).
      ai = pseudoInverse(a);
    } else {
      ai(0, 0) = (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) / det;
      ai(0, 1) = (a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2)) / det;
      ai(0, 2) = (a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1)) / det;
      ai(1, 0) = (a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2)) / det;
      ai(1, 1) = (a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0)) / det;
      ai(1, 2) = (a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2)) / det;
      ai(2, 0) = (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0)) / det;
      ai(2, 1) = (a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1)) / det;
      ai(2, 2) = (a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)) / det;
    }
    Matrix4x4 r;
    const double t[3] = {m[12], m[13], m[14]};
    for (int row = 0; row < 3; ++row) {
      double moved = 0;
      for (int c = 0; c < 3; ++c) {
        r(row, c) = static_cast<float>(ai(row, c));
        // Uses the double entries and not the rounded floats in r, so rounding happens once, at
        // the end. With scale 2 and x translation 4, moved is 2 and the stored translation is -2.
        moved += ai(row, c) * t[c];
      }
      r(row, 3) = static_cast<float>(-moved);
    }
    r(3, 3) = 1;
    return r;
  }
  const DMat<4> a = toDouble(*this);
  DMat<4> inv;
  const double det = adjugate4(a.a, inv.a);
  // Has to come before the division by det, which may be zero here.
  if (nearlySingular(a, det)) return toFloat(pseudoInverse(a));
  for (double& v : inv.a) v /= det;
  return toFloat(inv);
}

Vector3 Matrix4x4::lossyScale() const {
  const Vector3 c0{m[0], m[1], m[2]}, c1{m[4], m[5], m[6]}, c2{m[8], m[9], m[10]};
  // Column lengths cannot show a sign, so a mirrored matrix is reported as a negative x whichever
  // axis was flipped: (2, -3, 4) reads back as (-2, 3, 4).
  const float mirror = Vector3::dot(Vector3::cross(c0, c1), c2) < 0 ? -1.0f : 1.0f;
  return {c0.magnitude() * mirror, c1.magnitude(), c2.magnitude()};
}

Quaternion Matrix4x4::rotation() const {
  Vector3 a{m[0], m[1], m[2]}, b{m[4], m[5], m[6]}, c{m[8], m[9], m[10]};
  // Flips the same axis that lossyScale makes negative, since a mirrored basis is not a rotation.
  if (Vector3::dot(Vector3::cross(a, b), c) < 0) a = -a;
  // Compared with squared lengths, so an axis shorter than about 1e-6 counts as collapsed.
  constexpr float kTiny = 1e-12f;
  const bool aZero = a.sqrMagnitude() < kTiny, bZero = b.sqrMagnitude() < kTiny, cZero = c.sqrMagnitude() < kTiny;
  // Rebuild collapsed axes so that a, b, c stay right-handed.
  if (aZero + bZero + cZero >= 2) {
    if (!aZero) {
      // c is left alone because the result takes its third axis from x and y. For the same reason
      // a collapsed c on its own needs no branch.
      b = anyPerpendicular(a);
    } else if (!bZero) {
      a = anyPerpendicular(b);
    } else if (!cZero) {
      a = anyPerpendicular(c);
      // This order makes cross(a, b) point along c, so the one surviving axis keeps its direction.
      b = Vector3::cross(c, a);
    } else {
      return Quaternion::identity();
    }
  } else if (aZero) {
    a = Vector3::cross(b, c);
  } else if (bZero) {
    b = Vector3::cross(c, a);
  }
  // Gram-Schmidt on a and b; c follows from them.
  const Vector3 x = a.normalized();
  // Removes the part of b along x, so under shear x keeps its direction and y gives way: b = (1,
  // 1, 0) with x = (1, 0, 0) leaves (0, 1, 0).
  Vector3 y = b - x * Vector3::dot(x, b);
  // If b was parallel to a nothing remains to normalize, so another perpendicular takes its place.
  if (y.sqrMagnitude() < kTiny) y = anyPerpendicular(x);
  y = y.normalized();
  return Quaternion::fromBasis(x, y, Vector3::cross(x, y));
}

// The tolerance is absolute and applies to each entry. Because the test is negated, NaN makes
// matrices unequal, as do matching infinities, whose difference is NaN.
bool approxEqual(const Matrix4x4& a, const Matrix4x4& b, float eps) {
  for (int i = 0; i < 16; ++i)
    if (!(std::fabs(a.m[i] - b.m[i]) <= eps)) return false;
  return true;
}

}  // namespace engine
