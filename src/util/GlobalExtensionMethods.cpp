/*
 * Small helpers that change some components of vectors, colors and transforms, and that convert
 * between UI elements and screen rectangles. The partial setters read the current value, let
 * Overwrite replace the components that were given, and write the whole value back through the
 * full setter, which returns its target so that calls can be chained. SetScreenRect goes from the
 * screen to the element by casting a ray through two opposite corners of the rectangle onto the
 * element's plane. It changes the element only when both rays hit.
 */
#include "util/GlobalExtensionMethods.h"

#include <cmath>

#include <stdexcept>

namespace halvorn::GlobalExtensionMethods {

// std::rethrow_exception requires a non-null pointer, so the empty case gets an exception of its
// own.
void Throw(const std::exception_ptr& exception) {
  if (!exception) throw std::invalid_argument("Throw: no exception to raise");
  std::rethrow_exception(exception);
}

// An absent component keeps its old value, while a given zero is a real value: (3, 5) with no x
// and y = 0 becomes (3, 0). The overloads below follow the same rule.
engine::Vector2 Overwrite(engine::Vector2 v, std::optional<float> x, std::optional<float> y) {
  return {x.value_or(v.x), y.value_or(v.y)};
}

engine::Vector3 Overwrite(engine::Vector3 v, std::optional<float> x, std::optional<float> y, std::optional<float> z) {
  return {x.value_or(v.x), y.value_or(v.y), z.value_or(v.z)};
}

engine::Vector4 Overwrite(engine::Vector4 v, std::optional<float> x, std::optional<float> y, std::optional<float> z,
                          std::optional<float> w) {
  return {x.value_or(v.x), y.value_or(v.y), z.value_or(v.z), w.value_or(v.w)};
}

engine::Vector2Int Overwrite(engine::Vector2Int v, std::optional<int32_t> x, std::optional<int32_t> y) {
  return {x.value_or(v.x), y.value_or(v.y)};
}
engine::Vector3Int Overwrite(engine::Vector3Int v, std::optional<int32_t> x, std::optional<int32_t> y,
                             std::optional<int32_t> z) {
  return {x.value_or(v.x), y.value_or(v.y), z.value_or(v.z)};
}
engine::Color Overwrite(engine::Color c, std::optional<float> r, std::optional<float> g, std::optional<float> b,
                        std::optional<float> a) {
  return {r.value_or(c.r), g.value_or(c.g), b.value_or(c.b), a.value_or(c.a)};
}

engine::render::SpriteRenderer& SetColor(engine::render::SpriteRenderer& renderer, const engine::Color& color) {
  renderer.color = color;
  return renderer;
}

// Leaving out `a` keeps the current alpha, so a sprite can be tinted without disturbing a fade.
engine::render::SpriteRenderer& SetColor(engine::render::SpriteRenderer& renderer, std::optional<float> r,
                                         std::optional<float> g, std::optional<float> b, std::optional<float> a) {
  renderer.color = Overwrite(renderer.color, r, g, b, a);
  return renderer;
}

engine::Transform& SetPosition(engine::Transform& t, const engine::Vector3& position) {
  t.setPosition(position);
  return t;
}

// Reads and writes the world position, so the components left out keep their world values, not
// their local ones. Passing a Vector3 on selects the overload above.
engine::Transform& SetPosition(engine::Transform& t, std::optional<float> x, std::optional<float> y,
                               std::optional<float> z) {
  return SetPosition(t, Overwrite(t.position(), x, y, z));
}

engine::Transform& SetLocalPosition(engine::Transform& t, const engine::Vector3& position) {
  t.setLocalPosition(position);
  return t;
}

// The counterpart in the parent's space: both the read and the write use the local position.
engine::Transform& SetLocalPosition(engine::Transform& t, std::optional<float> x, std::optional<float> y,
                                    std::optional<float> z) {
  return SetLocalPosition(t, Overwrite(t.localPosition(), x, y, z));
}

engine::Transform& SetRotation(engine::Transform& t, const engine::Quaternion& rotation) {
  t.setRotation(rotation);
  return t;
}

engine::Transform& SetLocalRotation(engine::Transform& t, const engine::Quaternion& rotation) {
  t.setLocalRotation(rotation);
  return t;
}

engine::Transform& SetEulerAngles(engine::Transform& t, const engine::Vector3& angles) {
  t.setEulerAngles(angles);
  return t;
}

// The given angles replace the current ones and are not added to them. The angles left out are
// whatever eulerAngles() reports at this moment.
engine::Transform& SetEulerAngles(engine::Transform& t, std::optional<float> x, std::optional<float> y,
                                  std::optional<float> z) {
  return SetEulerAngles(t, Overwrite(t.eulerAngles(), x, y, z));
}

engine::Transform& SetLocalEulerAngles(engine::Transform& t, const engine::Vector3& angles) {
  t.setLocalEulerAngles(angles);
  return t;
}

engine::Transform& SetLocalEulerAngles(engine::Transform& t, std::optional<float> x, std::optional<float> y,
                                       std::optional<float> z) {
  return SetLocalEulerAngles(t, Overwrite(t.localEulerAngles(), x, y, z));
}

engine::Transform& SetLocalScale(engine::Transform& t, const engine::Vector3& scale) {
  t.setLocalScale(scale);
  return t;
}

// Leave a component out to keep that axis; passing 0 flattens it.
engine::Transform& SetLocalScale(engine::Transform& t, std::optional<float> x, std::optional<float> y,
                                 std::optional<float> z) {
  return SetLocalScale(t, Overwrite(t.localScale(), x, y, z));
}

// Takes the world corners as they are, with no camera projection, so the result is in screen units
// only where the canvas's world units are screen units. Two opposite corners are enough for an
// element that is not rotated: (10, 20) and (110, 70) give position (10, 20) and size (100, 50).
engine::Rect GetScreenRect(const engine::RectTransform& rectTransform) {
  // Corners come bottom-left, top-left, top-right, bottom-right.
  const auto corners = rectTransform.getWorldCorners();
  const engine::Vector3 lowerLeft = corners[0];
  const engine::Vector3 upperRight = corners[2];
  return engine::Rect::fromPositionSize({lowerLeft.x, lowerLeft.y},
                                        {upperRight.x - lowerLeft.x, upperRight.y - lowerLeft.y});
}

// The result can be null, which callers must check, as SetScreenRect does.
engine::ui::Canvas* GetCanvas(const engine::RectTransform& rectTransform) {
  return rectTransform.getComponentInParent<engine::ui::Canvas>();
}

namespace {
// Where a screen point meets the element's plane, in world space.
std::optional<engine::Vector3> screenPointOnPlane(const engine::RectTransform& rt, engine::Vector2 screen,
                                                  const engine::Camera* camera) {
  engine::Ray ray;
  if (camera) {
    ray = camera->screenPointToRay({screen.x, screen.y, 0});
  } else {
    // Without a camera, screen x and y are taken directly as world x and y. The ray starts far
    // back on the z axis and looks along +z, so that elements at ordinary depths lie in front of
    // it.
    ray.origin = {screen.x, screen.y, -1e6f};
    ray.direction = {0, 0, 1};
  }
  // The element's local -z axis turned into world space. For an unrotated element this is (0, 0,
  // -1), facing the ray used without a camera.
  const engine::Vector3 normal = rt.rotation() * engine::Vector3{0, 0, -1};
  auto d = engine::intersectPlane(ray, rt.position(), normal);
  // The same plane with its normal reversed, so that an element turned away from the ray still
  // gets a second try.
  if (!d) d = engine::intersectPlane(ray, rt.position(), normal * -1.f);
  if (!d) return std::nullopt;
  engine::Vector3 p = ray.getPoint(*d);
  // A ray almost parallel to the plane can meet it so far away that the coordinates overflow; such
  // a point must not reach the transform.
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
  return p;
}
}  // namespace

// Moves and resizes the element to cover `rect`. Both corners are worked out before the first
// setter runs, so a false result leaves the element as it was.
bool SetScreenRect(engine::RectTransform& rectTransform, const engine::Rect& rect, const engine::Camera* cameraHint) {
  auto lowerLeft = screenPointOnPlane(rectTransform, {rect.xMin(), rect.yMin()}, cameraHint);
  auto upperRight = screenPointOnPlane(rectTransform, {rect.xMax(), rect.yMax()}, cameraHint);
  if (!lowerLeft || !upperRight) return false;
  // With both anchors on one point the size delta serves as the full size, and with the pivot at
  // the lower left the position is that corner. Hits at (100, 50) and (300, 150) give a size of
  // (200, 100) placed at (100, 50).
  rectTransform.setAnchorMin({0, 0});
  rectTransform.setAnchorMax({0, 0});
  rectTransform.setPivot({0, 0});
  rectTransform.setSizeDelta({upperRight->x - lowerLeft->x, upperRight->y - lowerLeft->y});
  // Set last, once the anchors, pivot and size that the position depends on are final.
  rectTransform.setPosition(*lowerLeft);
  return true;
}

// Takes the camera from the root canvas, as the nearest canvas may be nested. With no canvas, or
// no camera on it, the pointer stays null and screen coordinates are used as world coordinates.
bool SetScreenRect(engine::RectTransform& rectTransform, const engine::Rect& rect) {
  const engine::Camera* camera = nullptr;
  if (engine::ui::Canvas* canvas = GetCanvas(rectTransform)) camera = canvas->rootCanvas()->worldCamera();
  return SetScreenRect(rectTransform, rect, camera);
}

}  // namespace halvorn::GlobalExtensionMethods
