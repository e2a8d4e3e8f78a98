#pragma once
// Small helpers shared by the widgets: screen points on rectangles, per-axis access, damping.
#include <cmath>

#include "engine/core/Camera.h"
#include "engine/core/Component.h"
#include "engine/core/RectTransform.h"
#include "engine/core/math/Vector.h"
#include "engine/ui/Canvas.h"

namespace engine::ui::detail {

inline float axisOf(Vector2 v, int axis) { return axis == 0 ? v.x : v.y; }
inline void setAxis(Vector2& v, int axis, float value) { (axis == 0 ? v.x : v.y) = value; }

// The camera through which the canvas holding `c` sees events (null for overlays).
inline Camera* eventCameraOf(const Component* c) {
  if (!c) return nullptr;
  Canvas* canvas = c->getComponentInParent<Canvas>();
  return canvas ? canvas->eventCamera() : nullptr;
}

// Screen point -> the plane of `rect`, in its local space; false when the ray misses it.
inline bool screenPointToLocalPointInRectangle(const RectTransform* rect, Vector2 screen, const Camera* cam,
                                               Vector2& local) {
  if (!rect) return false;
  Ray ray;
  if (cam) {
    ray = cam->screenPointToRay({screen.x, screen.y, 0});
  } else {
    ray.origin = {screen.x, screen.y, -1e6f};
    ray.direction = {0, 0, 1};
  }
  Vector3 normal = rect->rotation() * Vector3{0, 0, -1};
  auto d = intersectPlane(ray, rect->position(), normal);
  if (!d) d = intersectPlane(ray, rect->position(), normal * -1.f);
  if (!d) return false;
  Vector3 p = rect->inverseTransformPoint(ray.getPoint(*d));
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  local = {p.x, p.y};
  return true;
}

inline bool rectangleContainsScreenPoint(const RectTransform* rect, Vector2 screen, const Camera* cam) {
  Vector2 local;
  if (!screenPointToLocalPointInRectangle(rect, screen, cam, local)) return false;
  Rect r = rect->rect();
  return local.x >= r.xMin() && local.x <= r.xMax() && local.y >= r.yMin() && local.y <= r.yMax();
}

// Critically damped spring towards `target` reaching it in about `smoothTime` seconds (the
// usual closed-form approximation); `velocity` carries over between calls.
inline float smoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  if (!(smoothTime >= 0.0001f)) smoothTime = 0.0001f;  // NaN too
  float omega = 2.f / smoothTime;
  float x = omega * dt;
  float e = 1.f / (1.f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * e;
  float out = target + (change + temp) * e;
  // Never overshoot the target.
  if ((target - current > 0) == (out > target)) {
    out = target;
    velocity = dt > 0 ? (out - target) / dt : 0;
  }
  return out;
}

}  // namespace engine::ui::detail
