/*
 * Small independent components, each driven by its own engine hooks. Most of them record a
 * starting state in start or onEnable and derive every later frame from it, so errors do not build
 * up. DirFollow is the exception: its lateUpdate stores the position that the next update compares
 * with.
 */
#include "scene/SceneComponents.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/ui/Text.h"

namespace halvorn {

using engine::Vector3;

std::string HashText(std::string_view text) {
  uint32_t h = 2166136261u;
  // Reading bytes as unsigned keeps those above 127 from being sign-extended before the XOR. The
  // product wraps at 32 bits; "a" gives -468965076.
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return std::to_string(static_cast<int32_t>(h));
}

// The angle is scaled by 16:9 over the aspect: a design of 60 becomes 80 at 4:3. The negated test
// also catches a NaN aspect.
float KeepHorizontalFieldOfView(float design, float aspect) {
  if (!(aspect > 0)) return design;
  return design * 1.7777778f / aspect;
}

void AdjustCamera::start() {
  _camera = getComponent<engine::Camera>();
  if (!_camera) return;
  Aspect = _camera->aspect();
  fieldOfView = _camera->fieldOfView;
}

void AdjustCamera::update() {
  engine::Camera* cam = _camera.get();
  if (!cam) return;
  const int32_t w = cam->pixelWidth(), h = cam->pixelHeight();
  if (w <= 0 || h <= 0) return;
  // Computed from the angle saved in start, not the camera's current one, or the factor would
  // compound every frame.
  cam->fieldOfView = KeepHorizontalFieldOfView(fieldOfView, float(w) / float(h));
}

void DirFollow::onEnable() {
  beforeV3 = transform()->position();
  isFirstFrame = true;
}

void DirFollow::update() {
  if (isFirstFrame) {
    isFirstFrame = false;
    return;
  }
  engine::Transform* t = transform();
  t->setLocalScale(before);
  const Vector3 p = t->position();
  // Without movement the last rotation stays. A stored position of exactly zero counts as not yet
  // set.
  if (p == beforeV3 || beforeV3 == Vector3{}) return;
  const Vector3 delta = p - beforeV3;
  const Vector3 m = delta.magnitude() < 0.00001f ? Vector3{} : delta.normalized();
  // The art faces -x unless the object is mirrored.
  d = t->lossyScale().x < 0 ? Vector3{1, 0, 0} : Vector3{-1, 0, 0};
  Vector3 e = engine::Quaternion::fromToRotation(d, m).eulerAngles();
  // fmod keeps the sign of its argument, so -90 becomes 270.
  auto wrap = [](float a) {
    a = std::fmod(a, 360.f);
    return a < 0 ? a + 360.f : a;
  };
  t->setEulerAngles({wrap(e.x), wrap(e.y), wrap(e.z)});
}

void DirFollow::lateUpdate() { beforeV3 = transform()->position(); }

void SelfRotate::update() { transform()->rotate(Vector3{xRotate, yRotate, zRotate} * engine::Time::deltaTime()); }

void RunIgnoreTimeScale::start() { ps = getComponent<engine::render::ParticleSystem>(); }

void RunIgnoreTimeScale::update() {
  // The frame's real delta, not the time since start-up: simulate without restart adds its argument.
  if (auto* p = ps.get()) p->simulate(engine::Time::unscaledDeltaTime(), true, false);
}

void SceneFollowCamera::onEnable() {
  engine::Camera* main = engine::Camera::main();
  CameraTransform = main ? main->transform() : nullptr;
  if (CameraTransform) cameraStartPos = CameraTransform->position();
  sceneStartPos = transform()->position();
}

void SceneFollowCamera::lateUpdate() {
  engine::Transform* cam = CameraTransform.get();
  if (!cam) return;
  // With Speed 0.25, a camera that moved 8 units carries the layer 6.
  const float x = sceneStartPos.x + (cam->position().x - cameraStartPos.x) * (1.f - Speed);
  transform()->setPosition({x, sceneStartPos.y, sceneStartPos.z});
}

void DestroyOnLoad::awake() { engine::destroyImmediate(gameObject()); }

// A second call hashes the first hash, so the name changes again.
void ObfuscateObject::Obfuscate() { gameObject()->setName(HashText(gameObject()->name())); }

void ObfuscateText::Obfuscate() {
  if (auto* text = getComponent<engine::ui::Text>()) text->setText(HashText(text->text()));
}

}  // namespace halvorn
