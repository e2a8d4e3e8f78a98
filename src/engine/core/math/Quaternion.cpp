#include "engine/core/math/Quaternion.h"

#include <cmath>

namespace engine {

namespace {

// Degrees into [0, 360); never returns 360 after rounding to float.
float wrapDegrees(double deg) {
  double r = std::fmod(deg, 360.0);
  if (r < 0) r += 360.0;
  const float f = static_cast<float>(r);
  return f >= 360.0f ? 0.0f : f;
}

}  // namespace

Quaternion Quaternion::euler(float xDeg, float yDeg, float zDeg) {
  const float hx = xDeg * mathf::Deg2Rad * 0.5f;
  const float hy = yDeg * mathf::Deg2Rad * 0.5f;
  const float hz = zDeg * mathf::Deg2Rad * 0.5f;
  const float sx = std::sin(hx), cx = std::cos(hx);
  const float sy = std::sin(hy), cy = std::cos(hy);
  const float sz = std::sin(hz), cz = std::cos(hz);
  // qy * qx * qz expanded.
  return {cy * sx * cz + sy * cx * sz, sy * cx * cz - cy * sx * sz, cy * cx * sz - sy * sx * cz,
          cy * cx * cz + sy * sx * sz};
}

Quaternion Quaternion::angleAxis(float angleDeg, Vector3 axis) {
  const float len = axis.magnitude();
  if (!(len > 0)) return identity();
  const float h = angleDeg * mathf::Deg2Rad * 0.5f;
  const float s = std::sin(h) / len;
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
}

Quaternion Quaternion::fromBasis(Vector3 a, Vector3 b, Vector3 c) {
  // Shepperd's method: take the largest of the four diagonal combinations for stability.
  const float m00 = a.x, m10 = a.y, m20 = a.z;
  const float m01 = b.x, m11 = b.y, m21 = b.z;
  const float m02 = c.x, m12 = c.y, m22 = c.z;
  const float trace = m00 + m11 + m22;
  Quaternion q;
  if (trace > 0) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.normalized();
}

Quaternion Quaternion::lookRotation(Vector3 forward, Vector3 up) {
  const Vector3 f = forward.normalized();
  if (f == Vector3::zero()) return identity();
  Vector3 r = Vector3::cross(up, f);
  const float rLen = r.magnitude();
  if (!(rLen > 1e-6f)) return fromToRotation(Vector3::forward(), f);
  r = r / rLen;
  return fromBasis(r, Vector3::cross(f, r), f);
}

Quaternion Quaternion::fromToRotation(Vector3 from, Vector3 to) {
  const Vector3 a = from.normalized();
  const Vector3 b = to.normalized();
  if (a == Vector3::zero() || b == Vector3::zero()) return identity();
  const float d = Vector3::dot(a, b);
  if (d < -0.999999f) {
    // Opposite directions: half a turn around any axis perpendicular to from.
    Vector3 axis = Vector3::cross(Vector3::right(), a);
    if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::cross(Vector3::up(), a);
    axis = axis.normalized();
    return {axis.x, axis.y, axis.z, 0};
  }
  const Vector3 c = Vector3::cross(a, b);
  return Quaternion{c.x, c.y, c.z, 1.0f + d}.normalized();
}

Vector3 Quaternion::eulerAngles() const {
  // Worked in double so that angles near the X = ±90° lock keep their precision.
  double qx = x, qy = y, qz = z, qw = w;
  const double n = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
  if (!(n > 0)) return Vector3::zero();
  qx /= n, qy /= n, qz /= n, qw /= n;
  const double r00 = 1 - 2 * (qy * qy + qz * qz), r01 = 2 * (qx * qy - qw * qz);
  const double r02 = 2 * (qx * qz + qw * qy);
  const double r10 = 2 * (qx * qy + qw * qz), r11 = 1 - 2 * (qx * qx + qz * qz);
  const double r12 = 2 * (qy * qz - qw * qx);
  const double r22 = 1 - 2 * (qx * qx + qy * qy);
  // R = Ry * Rx * Rz gives r12 = -sin x, (r02, r22) = cos x (sin y, cos y),
  // (r10, r11) = cos x (sin z, cos z).
  const double cosX = std::sqrt(r02 * r02 + r22 * r22);
  const double ex = std::atan2(-r12, cosX);
  double ey, ez;
  // Below this cos x the split between y and z is noise from float rounding of the input; folding
  // everything into y then costs at most ~1e-4 degrees of accuracy and gives stable angles.
  if (cosX > 2e-6) {
    ey = std::atan2(r02, r22);
    ez = std::atan2(r10, r11);
  } else {
    // Locked: only y - z (x = +90°) or y + z (x = -90°) is defined; put it all in y.
    ez = 0;
    ey = r12 < 0 ? std::atan2(r01, r00) : std::atan2(-r01, r00);
  }
  constexpr double kToDeg = 180.0 / 3.14159265358979323846;
  return {wrapDegrees(ex * kToDeg), wrapDegrees(ey * kToDeg), wrapDegrees(ez * kToDeg)};
}

Quaternion Quaternion::inverse() const {
  const float n = dot(*this, *this);
  if (!(n > 0)) return identity();
  return {-x / n, -y / n, -z / n, w / n};
}

Quaternion Quaternion::normalized() const {
  const float n = std::sqrt(dot(*this, *this));
  if (!(n > 1e-12f)) return identity();
  return {x / n, y / n, z / n, w / n};
}

float Quaternion::angle(Quaternion a, Quaternion b) {
  // Relative rotation's half angle from atan2: precise near 0° where acos is not.
  const Quaternion r = a.inverse() * b;
  const float v = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
  return 2.0f * std::atan2(v, std::fabs(r.w)) * mathf::Rad2Deg;
}

Quaternion Quaternion::slerpUnclamped(Quaternion a, Quaternion b, float t) {
  float c = dot(a, b);
  if (c < 0) {
    c = -c;
    b = {-b.x, -b.y, -b.z, -b.w};
  }
  float wa, wb;
  if (c > 0.9995f) {
    // Nearly the same rotation: linear blend avoids dividing by sin(θ) ≈ 0.
    wa = 1 - t;
    wb = t;
  } else {
    const float theta = std::acos(c);
    const float s = std::sin(theta);
    wa = std::sin((1 - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  return Quaternion{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w}.normalized();
}

Quaternion Quaternion::slerp(Quaternion a, Quaternion b, float t) { return slerpUnclamped(a, b, mathf::clamp01(t)); }

Quaternion Quaternion::lerpUnclamped(Quaternion a, Quaternion b, float t) {
  if (dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
  return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
      .normalized();
}

Quaternion Quaternion::lerp(Quaternion a, Quaternion b, float t) { return lerpUnclamped(a, b, mathf::clamp01(t)); }

Quaternion Quaternion::rotateTowards(Quaternion from, Quaternion to, float maxDegrees) {
  const float total = angle(from, to);
  if (total == 0) return to;
  return slerpUnclamped(from, to, std::fmin(1.0f, maxDegrees / total));
}

}  // namespace engine
