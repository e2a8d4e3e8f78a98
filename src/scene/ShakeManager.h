#pragma once
// Screen shake. ShakeManager shakes one scene object (a camera or a scene root) for a set time,
// either along one direction with a waveform, moving an intermediate object "shakeNode" that it
// slips between the object and its parent, or through a chain of random offsets of the object's
// own local position that alternate sides and shrink. Scripts start shakes with SetShake; the
// running shake advances once per frame after every update (lateUpdate → Shake(deltaTime)).
//
// One shake runs at a time. Starting one on another object first ends the running one (its
// object goes back to where it was); a destroyed object ends its shake. Main thread only.
//
// DCameraShake runs one sustained shake of the camera-shake library (CameraShaker.h) on its
// object when it starts, holds it `time` seconds and then fades it out.
#include <cstdint>
#include <random>
#include <vector>

#include "base/Singletons.h"
#include "engine/core/Transform.h"
#include "engine/core/math/Vector.h"

namespace halvorn {

class ShakeManager : public MonoNewSingleton<ShakeManager> {
  ENGINE_OBJECT(ShakeManager, HalvornBehaviour)

 public:
  enum class ShakeType : int32_t { none = 0, timeSlow = 1, fix = 2, amplitudeSlow = 3 };

  ShakeManager() = default;

  // Starts a shake of `target` (ignored while CanShake is false): `shakeTime` seconds, `shakeCount`
  // half swings of `amplitude`, along `dir` turned by a random angle in [-angle, angle] degrees
  // about z; with isRandom through a chain of random offsets instead. `type` is a ShakeType.
  void SetShake(engine::Transform* target, float angle, float amplitude, int32_t shakeCount, float shakeTime,
                engine::Vector3 dir, int32_t type, bool isRandom);
  // Advances the running shake by `elapsed` seconds.
  void Shake(float elapsed);
  // Stops accepting shakes and forgets the current one; nothing is moved back.
  void clear();
  void SetCanShake(bool can) { canShake = can; }
  bool isShaking() const { return onShake; }

  // The waveform's offset for the time left `t` of a shake of length `T` (zero for an unknown type,
  // which also logs an error, and for T <= 0).
  static float WaveOffset(ShakeType type, float amplitude, int32_t count, float t, float T);

  // The per-frame hook: ends a shake whose object was destroyed.
  void Update();
  // The after-update hook: Shake(the frame's game delta).
  void LateUpdate();

  float amplitude = 0;
  int32_t shakeCount = 0;
  float shakeTime = 0;
  float currentTime = 0;
  engine::Ref<engine::Transform> shakeTS;
  engine::Vector3 shakeDir{};
  bool onShake = false;
  bool canShake = false;
  std::vector<engine::Vector3> randomList;
  bool isRandom = false;
  engine::Ref<engine::GameObject> shakeNode;
  ShakeType mShakeType = ShakeType::none;

 protected:
  void update() override { Update(); }
  void lateUpdate() override { LateUpdate(); }
  void onDestroy() override;

 private:
  // Ends the running shake now: the object gets its resting placement back.
  void finish(bool restoreStart);
  float drawAngle(float angle);
  std::mt19937 rng_{0x5eed};
  uint32_t seed_ = 0x5eed;
};

class DCameraShake : public HalvornBehaviour {
  ENGINE_OBJECT(DCameraShake, HalvornBehaviour)

 public:
  DCameraShake() = default;
  float magn = 1;
  float rough = 1;
  float fadeIn = 0.1f;
  float fadeOut = 2;
  float time = 0;
  engine::Vector3 posInfluence{0.15f, 0.15f, 0.15f};
  engine::Vector3 rotInfluence{1, 1, 1};

 protected:
  void start() override;
};

}  // namespace halvorn
