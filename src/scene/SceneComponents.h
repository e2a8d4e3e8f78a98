#pragma once
// Small single-purpose components that scenes and templates carry: a perspective camera that keeps
// its horizontal view on any screen aspect (AdjustCamera), an object turning to face where it moves
// (DirFollow), a spinner (SelfRotate), a particle system on the real-time clock
// (RunIgnoreTimeScale), a background layer following the camera horizontally for parallax
// (SceneFollowCamera), an object that removes itself once loaded (DestroyOnLoad), two authoring
// aids replacing a name or a text by a hash (ObfuscateObject, ObfuscateText) and a list of named
// visibility switches (ShowOrHide). All run in the engine's hooks on the main thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/Component.h"
#include "engine/core/math/Vector.h"
#include "engine/render/ParticleSystem.h"

namespace halvorn {

// The 32-bit hash the authoring aids write (FNV-1a over the UTF-8 bytes), as a signed decimal.
std::string HashText(std::string_view text);
// The vertical field of view that keeps a 16:9 design's horizontal view at `aspect` (width / height);
// the design value for an aspect that is not positive.
float KeepHorizontalFieldOfView(float designFieldOfView, float aspect);

class AdjustCamera : public engine::Behaviour {
  ENGINE_OBJECT(AdjustCamera, engine::Behaviour)

 public:
  AdjustCamera() = default;
  engine::Ref<engine::Camera> _camera;
  float Aspect = 0;
  float fieldOfView = 60;
  float Width = 0;
  float Height = 0;

 protected:
  void start() override;
  void update() override;
};

class DirFollow : public engine::Behaviour {
  ENGINE_OBJECT(DirFollow, engine::Behaviour)

 public:
  DirFollow() = default;
  engine::Vector3 before{1, 1, 1};
  engine::Vector3 beforeV3{};
  engine::Vector3 d{};
  bool isFirstFrame = true;

 protected:
  void onEnable() override;
  void update() override;
  void lateUpdate() override;
};

class SelfRotate : public engine::Behaviour {
  ENGINE_OBJECT(SelfRotate, engine::Behaviour)

 public:
  SelfRotate() = default;
  float xRotate = 0;
  float yRotate = 0;
  float zRotate = 0;

 protected:
  void update() override;
};

// Advances its particle system by the frame's real (unscaled) delta, so it plays on while the game
// clock is slowed or stopped.
class RunIgnoreTimeScale : public engine::Behaviour {
  ENGINE_OBJECT(RunIgnoreTimeScale, engine::Behaviour)

 public:
  RunIgnoreTimeScale() = default;
  engine::Ref<engine::render::ParticleSystem> ps;

 protected:
  void start() override;
  void update() override;
};

class SceneFollowCamera : public engine::Behaviour {
  ENGINE_OBJECT(SceneFollowCamera, engine::Behaviour)

 public:
  SceneFollowCamera() = default;
  // 0: the layer moves with the camera; 1: it stays in place.
  float Speed = 0;
  int32_t Layer = 0;
  engine::Ref<engine::Transform> CameraTransform;
  engine::Vector3 cameraStartPos{};
  engine::Vector3 sceneStartPos{};

 protected:
  void onEnable() override;
  void lateUpdate() override;
};

class DestroyOnLoad : public engine::Behaviour {
  ENGINE_OBJECT(DestroyOnLoad, engine::Behaviour)

 public:
  DestroyOnLoad() = default;

 protected:
  void awake() override;
};

class ObfuscateObject : public engine::Behaviour {
  ENGINE_OBJECT(ObfuscateObject, engine::Behaviour)

 public:
  ObfuscateObject() = default;
  void Obfuscate();
};

class ObfuscateText : public engine::Behaviour {
  ENGINE_OBJECT(ObfuscateText, engine::Behaviour)

 public:
  ObfuscateText() = default;
  void Obfuscate();
};

struct ShowHideProperty {
  std::string Name;
  bool show = false;
};

class ShowOrHide : public engine::Behaviour {
  ENGINE_OBJECT(ShowOrHide, engine::Behaviour)

 public:
  ShowOrHide() = default;
  std::vector<ShowHideProperty> showHideProps;
};

}  // namespace halvorn
