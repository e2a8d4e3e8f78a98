#pragma once
// A camera: what part of the world is seen and where it lands on the screen. It looks down its
// transform's +Z (forward); view space looks down -Z as OpenGL does. Orthographic cameras see
// `orthographicSize` world units from the centre to the top edge; perspective cameras a vertical
// field of view in degrees. The viewport `rect` is a fraction of the target (the screen, or a
// target size set for off-screen work), `pixelRect` the same in pixels.
//
// Screen points are pixels from the target's lower-left corner, with z the distance in world
// units in front of the camera; viewport points are the same as fractions of the viewport.
#include <optional>
#include <vector>

#include "engine/core/Assets.h"
#include "engine/core/Component.h"
#include "engine/core/math/Color.h"
#include "engine/core/math/Matrix4x4.h"
#include "engine/core/math/Rect.h"
#include "engine/core/math/Vector.h"

namespace engine {

struct Ray {
  Vector3 origin{};
  Vector3 direction{0, 0, 1};  // unit length
  Vector3 getPoint(float distance) const { return origin + direction * distance; }
};

enum class CameraClearFlags : int32_t { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

class Camera : public Behaviour {
  ENGINE_OBJECT(Camera, Behaviour)

 public:
  Camera();
  ~Camera() override;

  bool orthographic = false;
  float orthographicSize = 5.f;
  float fieldOfView = 60.f;
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.f;
  float depth = 0.f;  // cameras draw in ascending depth
  int32_t cullingMask = -1;
  CameraClearFlags clearFlags = CameraClearFlags::Skybox;
  Color backgroundColor{0.19215687f, 0.3019608f, 0.4745098f, 0.f};
  Rect rect{0, 0, 1, 1};  // viewport, fractions of the target

  // What the camera draws into instead of the screen (null: the screen).
  RenderTexture* targetTexture() const { return targetTexture_.get(); }
  void setTargetTexture(RenderTexture* texture) { targetTexture_ = texture; }
  // The size of what the camera draws into: its target texture, else a target size when one was
  // set, else the screen.
  Vector2 targetSize() const;
  // Sets an off-screen target of `width` x `height` pixels (0 x 0: back to the screen).
  void setTargetSize(int32_t width, int32_t height);
  bool hasTarget() const { return targetTexture_.alive() || (targetWidth_ > 0 && targetHeight_ > 0); }
  Rect pixelRect() const;
  int32_t pixelWidth() const { return int32_t(pixelRect().width); }
  int32_t pixelHeight() const { return int32_t(pixelRect().height); }
  // Width over height of the viewport, unless set (setAspect) until resetAspect.
  float aspect() const;
  void setAspect(float aspect) { aspectOverride_ = aspect > 0 && aspect < 1e30f ? aspect : 0.f; }
  void resetAspect() { aspectOverride_ = 0; }

  Matrix4x4 worldToCameraMatrix() const;
  Matrix4x4 projectionMatrix() const;

  Vector3 worldToScreenPoint(Vector3 world) const;
  Vector3 worldToViewportPoint(Vector3 world) const;
  Vector3 screenToWorldPoint(Vector3 screen) const;
  Vector3 viewportToWorldPoint(Vector3 viewport) const;
  Vector3 screenToViewportPoint(Vector3 screen) const;
  Vector3 viewportToScreenPoint(Vector3 viewport) const;
  Ray screenPointToRay(Vector3 screen) const;
  Ray viewportPointToRay(Vector3 viewport) const;

  // The first enabled camera tagged "MainCamera"; null when there is none.
  static Camera* main();
  // Every enabled camera on an active object, in creation order.
  static std::vector<Camera*> allCameras();

 private:
  int32_t targetWidth_ = 0;
  int32_t targetHeight_ = 0;
  Ref<RenderTexture> targetTexture_;
  float aspectOverride_ = 0;  // 0: from the viewport
};

// Where a ray meets the plane through `point` with normal `normal`: the distance along the ray,
// none when it runs parallel to the plane or the plane is behind it.
std::optional<float> intersectPlane(const Ray& ray, Vector3 point, Vector3 normal);

}  // namespace engine
