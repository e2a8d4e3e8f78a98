/*
 * Converts points between world, viewport and screen space and builds the view and projection
 * matrices behind that. Pixel results rest on pixelRect(), which scales the viewport by
 * targetSize(); unless overridden, aspect() comes from it too and feeds both projecting and
 * unprojecting. Matrices are rebuilt on every call from the transform and the public fields, so a
 * changed field needs no refresh.
 */
#include "engine/core/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

namespace engine {

namespace {
// View space looks down -Z, the camera's transform down +Z: the view matrix flips z.
constexpr Matrix4x4 kFlipZ{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}};

Vector3 normalized3(Vector3 v) {
  float m = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A vector too short to normalize becomes +Z, which avoids dividing by zero.
  return m > 1e-12f ? Vector3{v.x / m, v.y / m, v.z / m} : Vector3{0, 0, 1};
}
}  // namespace

Camera::Camera() = default;
Camera::~Camera() = default;

Vector2 Camera::targetSize() const {
  if (RenderTexture* t = targetTexture_.get()) return {float(t->width()), float(t->height())};
  if (targetWidth_ > 0 && targetHeight_ > 0) return {float(targetWidth_), float(targetHeight_)};
  return {float(App::screenWidth()), float(App::screenHeight())};
}

void Camera::setTargetSize(int32_t width, int32_t height) {
  targetWidth_ = std::max(0, width);
  targetHeight_ = std::max(0, height);
}

Rect Camera::pixelRect() const {
  Vector2 t = targetSize();
  float x0 = std::clamp(rect.x, 0.f, 1.f), y0 = std::clamp(rect.y, 0.f, 1.f);
  // The edges are clamped, not the size, so a viewport hanging off the target is cut: x = -0.25
  // with width 1 on an 800 pixel target covers 0 to 600.
  float x1 = std::clamp(rect.x + rect.width, 0.f, 1.f), y1 = std::clamp(rect.y + rect.height, 0.f, 1.f);
  return Rect::minMaxRect(x0 * t.x, y0 * t.y, x1 * t.x, y1 * t.y);
}

float Camera::aspect() const {
  if (aspectOverride_ > 0) return aspectOverride_;
  Rect p = pixelRect();
  return p.height > 0 ? p.width / p.height : 1.f;
}

Matrix4x4 Camera::worldToCameraMatrix() const {
  const Transform* t = transform();
  // Unit scale keeps the transform's own scale from stretching the view.
  Matrix4x4 world = Matrix4x4::TRS(t->position(), t->rotation(), {1, 1, 1});
  return kFlipZ * world.inverse();
}

Matrix4x4 Camera::projectionMatrix() const {
  if (orthographic) {
    float h = orthographicSize, w = orthographicSize * aspect();
    return Matrix4x4::ortho(-w, w, -h, h, nearClipPlane, farClipPlane);
  }
  return Matrix4x4::perspective(fieldOfView, aspect(), nearClipPlane, farClipPlane);
}

Vector3 Camera::worldToViewportPoint(Vector3 world) const {
  Vector3 view = worldToCameraMatrix().multiplyPoint3x4(world);
  Vector3 ndc = projectionMatrix().multiplyPoint(view);
  // Maps -1..1 to 0..1. View space looks down -Z, so negating z gives a positive distance for
  // points in front.
  return {(ndc.x + 1) * 0.5f, (ndc.y + 1) * 0.5f, -view.z};
}

Vector3 Camera::viewportToScreenPoint(Vector3 v) const {
  Rect p = pixelRect();
  return {p.x + v.x * p.width, p.y + v.y * p.height, v.z};
}

Vector3 Camera::screenToViewportPoint(Vector3 s) const {
  Rect p = pixelRect();
  return {p.width != 0 ? (s.x - p.x) / p.width : 0.f, p.height != 0 ? (s.y - p.y) / p.height : 0.f, s.z};
}

Vector3 Camera::worldToScreenPoint(Vector3 world) const { return viewportToScreenPoint(worldToViewportPoint(world)); }

Ray Camera::viewportPointToRay(Vector3 v) const {
  const Transform* t = transform();
  Matrix4x4 cameraToWorld = worldToCameraMatrix().inverse();
  float nx = v.x * 2 - 1, ny = v.y * 2 - 1;
  if (orthographic) {
    float h = orthographicSize, w = orthographicSize * aspect();
    // Orthographic rays are parallel: the viewport point moves the origin across the near plane,
    // never the direction.
    Vector3 local{nx * w, ny * h, -nearClipPlane};
    return {cameraToWorld.multiplyPoint3x4(local), normalized3(t->forward())};
  }
  float tanHalf = std::tan(fieldOfView * 0.5f * 3.14159265358979f / 180.f);
  Vector3 dirView{nx * tanHalf * aspect(), ny * tanHalf, -1};
  Vector3 dir = normalized3(cameraToWorld.multiplyVector(dirView));
  // Starts the ray on the near plane, not at the camera. A slanted ray travels near / cos(angle)
  // to get there: near 0.3 and cosine 0.5 give 0.6. The lower bound keeps the divisor above zero.
  Vector3 origin =
      t->position() + dir * (nearClipPlane / std::max(1e-6f, Vector3::dot(dir, normalized3(t->forward()))));
  return {origin, dir};
}

Ray Camera::screenPointToRay(Vector3 s) const { return viewportPointToRay(screenToViewportPoint(s)); }

Vector3 Camera::viewportToWorldPoint(Vector3 v) const {
  Matrix4x4 cameraToWorld = worldToCameraMatrix().inverse();
  float nx = v.x * 2 - 1, ny = v.y * 2 - 1;
  if (orthographic) {
    float h = orthographicSize, w = orthographicSize * aspect();
    return cameraToWorld.multiplyPoint3x4({nx * w, ny * h, -v.z});
  }
  float tanHalf = std::tan(fieldOfView * 0.5f * 3.14159265358979f / 180.f);
  // The offset from the axis grows with the distance v.z: with a 90 degree field of view tanHalf
  // is 1, so the top edge (v.y = 1) at distance 10 lies 10 units up. At v.z = 0 every point falls
  // on the camera.
  return cameraToWorld.multiplyPoint3x4({nx * tanHalf * aspect() * v.z, ny * tanHalf * v.z, -v.z});
}

Vector3 Camera::screenToWorldPoint(Vector3 s) const { return viewportToWorldPoint(screenToViewportPoint(s)); }

std::vector<Camera*> Camera::allCameras() {
  std::vector<Camera*> out;
  for (Camera* c : findObjectsOfType<Camera>())
    if (c->isActiveAndEnabled()) out.push_back(c);
  return out;
}

Camera* Camera::main() {
  for (Camera* c : allCameras())
    if (c->gameObject()->compareTag("MainCamera")) return c;
  return nullptr;
}

std::optional<float> intersectPlane(const Ray& ray, Vector3 point, Vector3 normal) {
  float denom = Vector3::dot(normal, ray.direction);
  if (std::fabs(denom) < 1e-6f) return std::nullopt;  // parallel, within float error
  float t = Vector3::dot(normal, point - ray.origin) / denom;
  // Written as a negated test so that a NaN distance is rejected along with negative ones.
  if (!(t >= 0)) return std::nullopt;
  return t;
}

}  // namespace engine
