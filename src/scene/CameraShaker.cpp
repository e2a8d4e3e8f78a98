/*
 * Shakes an object with summed noise. CameraShaker steps its running instances by the frame time
 * in lateUpdate, adds their offsets to the rest pose and then drops the finished ones. An instance
 * moves its fade towards 1 or 0 and reads three noise tracks at one shared tick.
 */
#include "scene/CameraShaker.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace halvorn {

namespace {
uint32_t hash(int32_t i, uint32_t seed) {
  uint32_t h = uint32_t(i) * 0x9E3779B1u ^ seed * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}
// A gradient in -1 .. 1.
float gradient(int32_t i, uint32_t seed) { return float(hash(i, seed) & 0xFFFF) / 32767.5f - 1.f; }
}  // namespace

// At f = 0 both `a` and `s` are 0, hence 0 at whole numbers. With gradients 1 and -1 at f = 0.5,
// `a`, `b` and `s` are all 0.5 and the doubled result is 1. The curve `s` is flat at both ends, so
// neighbouring cells join smoothly.
float CameraShakeInstance::Noise(float x, uint32_t seed) {
  const float cell = std::floor(x);
  const int32_t i = int32_t(cell);
  const float f = x - cell;
  const float a = gradient(i, seed) * f;
  const float b = gradient(i + 1, seed) * (f - 1.f);
  const float s = f * f * f * (f * (f * 6.f - 15.f) + 10.f);
  // Two gradients of at most 1 over half a cell give at most 0.5 each way.
  return std::clamp(2.f * (a + (b - a) * s), -1.f, 1.f);
}

CameraShakeInstance::CameraShakeInstance(float magnitude, float roughness, float fadeInTime, uint32_t seed)
    : magnitude(magnitude), roughness(roughness), seed_(seed) {
  StartFadeIn(fadeInTime);
}

// Leaves a partial fade where it is, so a shake caught while fading out rises again without a
// jump.
void CameraShakeInstance::StartFadeIn(float fadeInTime) {
  fadeIn_ = fadeInTime;
  sustain_ = true;
  if (fadeInTime <= 0) fade_ = 1;
}

void CameraShakeInstance::StartFadeOut(float fadeOutTime) {
  fadeOut_ = fadeOutTime;
  sustain_ = false;
  if (fadeOutTime <= 0) fade_ = 0;
}

engine::Vector3 CameraShakeInstance::UpdateShake(float dt) {
  if (sustain_) {
    fade_ = fadeIn_ > 0 ? std::min(1.f, fade_ + dt / fadeIn_) : 1.f;
  } else {
    fade_ = fadeOut_ > 0 ? std::max(0.f, fade_ - dt / fadeOut_) : 0.f;
  }
  tick_ += dt * roughness;
  // Offsets keep the three axes apart in the noise.
  const engine::Vector3 n{Noise(tick_ + 0.5f, seed_), Noise(tick_ + 0.5f, seed_ + 101u),
                          Noise(tick_ + 0.5f, seed_ + 202u)};
  return n * (magnitude * fade_);
}

CameraShakeInstance::State CameraShakeInstance::CurrentState() const {
  if (sustain_) return fade_ < 1.f ? State::FadingIn : State::Sustained;
  return fade_ > 0.f ? State::FadingOut : State::Inactive;
}

CameraShakeInstance* CameraShaker::StartShake(float magnitude, float roughness, float fadeInTime,
                                              engine::Vector3 posInfluence, engine::Vector3 rotInfluence) {
  // A new seed per shake keeps two shakes with equal settings from moving in step.
  auto shake = std::make_unique<CameraShakeInstance>(magnitude, roughness, fadeInTime, nextSeed_++);
  shake->positionInfluence = posInfluence;
  shake->rotationInfluence = rotInfluence;
  instances_.push_back(std::move(shake));
  return instances_.back().get();
}

void CameraShaker::lateUpdate() {
  const float dt = engine::Time::deltaTime();
  engine::Vector3 pos{}, rot{};
  for (auto& s : instances_) {
    if (s->CurrentState() == CameraShakeInstance::State::Inactive) continue;
    const engine::Vector3 amount = s->UpdateShake(dt);
    pos = pos + engine::Vector3::scale(amount, s->positionInfluence);
    rot = rot + engine::Vector3::scale(amount, s->rotationInfluence);
  }
  // Erased after the loop, which must not lose elements while iterating. Pointers from StartShake
  // to these instances end here.
  std::erase_if(instances_, [](const std::unique_ptr<CameraShakeInstance>& s) {
    return s->deleteOnInactive && s->CurrentState() == CameraShakeInstance::State::Inactive;
  });
  // Set from the rest pose, not added to the current one, so offsets never build up.
  transform()->setLocalPosition(restPositionOffset + pos);
  transform()->setLocalEulerAngles(restRotationOffset + rot);
}

}  // namespace halvorn
