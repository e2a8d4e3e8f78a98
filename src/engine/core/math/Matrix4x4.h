#pragma once
// 4x4 float matrix, column-major: m[col * 4 + row]. Points are column vectors (M * p), so in A * B
// the matrix B applies first.

#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector.h"

namespace engine {

struct Matrix4x4 {
  float m[16] = {};

  constexpr float operator()(int row, int col) const { return m[col * 4 + row]; }
  constexpr float& operator()(int row, int col) { return m[col * 4 + row]; }

  static constexpr Matrix4x4 identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }
  static constexpr Matrix4x4 zero() { return {}; }
  // Translation * rotation * scale: scales first, then rotates, then moves.
  static Matrix4x4 TRS(Vector3 t, Quaternion r, Vector3 s);
  static constexpr Matrix4x4 translate(Vector3 t) { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t.x, t.y, t.z, 1}}; }
  static Matrix4x4 rotate(Quaternion r);
  static constexpr Matrix4x4 scale(Vector3 s) { return {{s.x, 0, 0, 0, 0, s.y, 0, 0, 0, 0, s.z, 0, 0, 0, 0, 1}}; }
  // Camera projections mapping the view volume to the cube [-1, 1]^3, looking down -Z (OpenGL
  // convention). Degenerate volumes (zero width, height or depth) give the identity.
  static Matrix4x4 ortho(float left, float right, float bottom, float top, float zNear, float zFar);
  static Matrix4x4 perspective(float fovYDeg, float aspect, float zNear, float zFar);

  constexpr Vector4 getColumn(int i) const { return {m[i * 4], m[i * 4 + 1], m[i * 4 + 2], m[i * 4 + 3]}; }
  constexpr Vector4 getRow(int i) const { return {m[i], m[4 + i], m[8 + i], m[12 + i]}; }
  constexpr void setColumn(int i, Vector4 v) {
    m[i * 4] = v.x, m[i * 4 + 1] = v.y, m[i * 4 + 2] = v.z, m[i * 4 + 3] = v.w;
  }
  constexpr void setRow(int i, Vector4 v) { m[i] = v.x, m[4 + i] = v.y, m[8 + i] = v.z, m[12 + i] = v.w; }

  // Full projective transform of a point, divided by the resulting w (left undivided if w is 0).
  Vector3 multiplyPoint(Vector3 p) const;
  // Affine transform of a point (the bottom row is taken as 0 0 0 1).
  constexpr Vector3 multiplyPoint3x4(Vector3 p) const {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
  }
  // Direction transform: the upper 3x3 only, no translation.
  constexpr Vector3 multiplyVector(Vector3 v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
  }

  float determinant() const;
  // Inverse. A singular matrix (for instance a TRS with a zero scale axis) gets its Moore-Penrose
  // pseudo-inverse instead: for an affine matrix [A | t] that is [A+ | -A+ t], so the collapsed
  // axis maps back to 0 rather than to infinities or NaN. Singular values below 1e-6 of the
  // largest count as zero.
  Matrix4x4 inverse() const;
  static Matrix4x4 inverse(const Matrix4x4& a) { return a.inverse(); }
  constexpr Matrix4x4 transpose() const {
    Matrix4x4 r;
    for (int c = 0; c < 4; ++c)
      for (int row = 0; row < 4; ++row) r.m[row * 4 + c] = m[c * 4 + row];
    return r;
  }
  static constexpr Matrix4x4 transpose(const Matrix4x4& a) { return a.transpose(); }

  // Lengths of the three axis columns; x turns negative when the 3x3 part mirrors.
  Vector3 lossyScale() const;
  // The rotation of the 3x3 part with scale (and a mirror, folded into x as in lossyScale) taken
  // out; a collapsed axis is rebuilt from the other two.
  Quaternion rotation() const;
  // True when the bottom row is exactly 0 0 0 1.
  constexpr bool isAffine() const { return m[3] == 0 && m[7] == 0 && m[11] == 0 && m[15] == 1; }
};

constexpr Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
  Matrix4x4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row)
      r.m[c * 4 + row] = a.m[row] * b.m[c * 4] + a.m[4 + row] * b.m[c * 4 + 1] + a.m[8 + row] * b.m[c * 4 + 2] +
                         a.m[12 + row] * b.m[c * 4 + 3];
  return r;
}

constexpr Vector4 operator*(const Matrix4x4& a, Vector4 v) {
  return {a.m[0] * v.x + a.m[4] * v.y + a.m[8] * v.z + a.m[12] * v.w,
          a.m[1] * v.x + a.m[5] * v.y + a.m[9] * v.z + a.m[13] * v.w,
          a.m[2] * v.x + a.m[6] * v.y + a.m[10] * v.z + a.m[14] * v.w,
          a.m[3] * v.x + a.m[7] * v.y + a.m[11] * v.z + a.m[15] * v.w};
}

constexpr bool operator==(const Matrix4x4& a, const Matrix4x4& b) {
  for (int i = 0; i < 16; ++i)
    if (a.m[i] != b.m[i]) return false;
  return true;
}
constexpr bool operator!=(const Matrix4x4& a, const Matrix4x4& b) { return !(a == b); }

bool approxEqual(const Matrix4x4& a, const Matrix4x4& b, float eps = 1e-5f);

}  // namespace engine
