#pragma once
// The camera-shake library behind DCameraShake: shake instances made of smooth noise, summed on the
// object each frame after every update.
//
// A CameraShakeInstance has a magnitude (noise amplitude), a roughness (noise speed: how many
// noise cells per second), a fade-in and a fade-out. A sustained instance fades in over its fade-in
// time and then holds; StartFadeOut lets it fade out over the time given (at once for 0) and it is
// inactive once its fade reaches 0. Its offset each frame is the noise value (each axis its own,
// in -1 .. 1) × magnitude × fade, times the position influence for the position and the rotation
// influence for the rotation (degrees).
//
// CameraShaker (one per object) holds the instances; its lateUpdate sets the object's local
// position to restPositionOffset + the sum of position offsets and its local rotation to
// restRotationOffset + the sum of rotation offsets, and drops inactive instances that asked to be
// deleted once inactive. Main thread only.
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/math/Vector.h"

namespace halvorn {

class CameraShakeInstance {
 public:
  enum class State { FadingIn, FadingOut, Sustained, Inactive };

  // A sustained shake (fade-in 0: at full strength at once).
  CameraShakeInstance(float magnitude, float roughness, float fadeInTime, uint32_t seed);

  float magnitude;
  float roughness;
  engine::Vector3 positionInfluence{0.15f, 0.15f, 0.15f};
  engine::Vector3 rotationInfluence{1, 1, 1};
  bool deleteOnInactive = true;

  void StartFadeOut(float fadeOutTime);
  void StartFadeIn(float fadeInTime);
  // Advances by `dt` seconds; the noise vector scaled by magnitude and fade.
  engine::Vector3 UpdateShake(float dt);
  State CurrentState() const;
  float NormalizedFadeTime() const { return fade_; }

  // Smooth gradient noise of one variable, in -1 .. 1, 0 at whole numbers.
  static float Noise(float x, uint32_t seed);

 private:
  float fadeIn_ = 0;
  float fadeOut_ = 0;
  float fade_ = 0;
  bool sustain_ = true;
  float tick_ = 0;
  uint32_t seed_;
};

class CameraShaker : public engine::Behaviour {
  ENGINE_OBJECT(CameraShaker, engine::Behaviour)

 public:
  CameraShaker() = default;

  // Starts a sustained shake; the instance stays owned by the shaker.
  CameraShakeInstance* StartShake(float magnitude, float roughness, float fadeInTime, engine::Vector3 posInfluence,
                                  engine::Vector3 rotInfluence);
  const std::vector<std::unique_ptr<CameraShakeInstance>>& ShakeInstances() const { return instances_; }

  engine::Vector3 restPositionOffset{};
  engine::Vector3 restRotationOffset{};

 protected:
  void lateUpdate() override;

 private:
  std::vector<std::unique_ptr<CameraShakeInstance>> instances_;
  uint32_t nextSeed_ = 1;
};

}  // namespace halvorn
