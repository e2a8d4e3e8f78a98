/*
 * Shakes one object at a time, and separately starts a timed camera shake. SetShake prepares the
 * motion, LateUpdate feeds frame time to Shake, and finish puts things back when time runs out,
 * the target dies or another shake takes over. A plain shake moves an inserted parent, shakeNode,
 * and leaves the target's own local position alone; a random one moves the target itself along the
 * points in randomList. currentTime counts down from shakeTime in both modes.
 */
#include "scene/ShakeManager.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/core/Time.h"
#include "engine/core/math/Mathf.h"
#include "scene/CameraShaker.h"

namespace halvorn {

using engine::Vector3;

// t is the time left, so u falls from 1 to 0. The quarter-turn phase makes the wave zero at both
// ends for a whole count. With amp 2, count 3 and u = 0.5, fix gives 2 and amplitudeSlow 1;
// timeSlow squares u, so its swings lengthen towards the end.
float ShakeManager::WaveOffset(ShakeType type, float amp, int32_t count, float t, float T) {
  if (!(T > 0)) return 0;
  const float u = t / T;
  const float pi = engine::mathf::PI;
  switch (type) {
    case ShakeType::fix: return amp * std::cos(pi * float(count) * u + pi / 2);
    case ShakeType::timeSlow: return amp * std::cos(pi * float(count) * u * u + pi / 2);
    case ShakeType::amplitudeSlow: return u * amp * std::cos(pi * float(count) * u + pi / 2);
    default: engine::Log::error("没有这个类型的晃动"); return 0;
  }
}

// The angle is in degrees and its sign is ignored. Zero returns early without using up a random
// number.
float ShakeManager::drawAngle(float angle) {
  const float a = std::fabs(angle);
  if (a == 0) return 0;
  return std::uniform_real_distribution<float>(-a, a)(rng_);
}

void ShakeManager::SetShake(engine::Transform* target, float angle, float amp, int32_t count, float time, Vector3 dir,
                            int32_t type, bool random) {
  if (!canShake || !target) return;
  // The running shake ends first when the new one moves another object (or another mode), so the
  // old object does not stay displaced or inside an intermediate object.
  if (onShake && (shakeTS.get() != target || isRandom != random)) finish(true);

  shakeTime = currentTime = time;
  amplitude = amp;
  shakeCount = count;
  mShakeType = static_cast<ShakeType>(type);
  isRandom = random;
  onShake = true;
  shakeTS = target;

  Vector3 d = dir.magnitude() > 1e-5f ? dir.normalized() : Vector3{};
  if (!random) {
    const float r = drawAngle(angle) * engine::mathf::Deg2Rad;
    // Turns the direction by r in the xy plane and keeps z. A direction of almost no length became
    // zero above, which gives no movement.
    shakeDir = {d.x * std::cos(r) + d.y * std::sin(r), d.y * std::cos(r) - d.x * std::sin(r), d.z};
    if (shakeNode && target->parent() != shakeNode->transform()) {
      // Left over from a shake that was cleared: its object goes back out before a new one is made.
      engine::Transform* old = shakeNode->transform();
      while (old->childCount() > 0) old->getChild(0)->setParent(old->parent(), false);
      engine::destroyImmediate(shakeNode.get());
      shakeNode.reset();
    }
    if (!shakeNode) {
      engine::GameObject* node = engine::GameObject::create("shakeNode");
      node->transform()->setParent(target->parent(), false);
      node->transform()->setLocalPosition({});
      // The node sits at local zero under the old parent, and the target keeps its local values
      // when it moves beneath it.
      target->setParent(node->transform(), false);
      shakeNode = node;
    } else {
      shakeNode->transform()->setLocalPosition({});
    }
    return;
  }
  randomList.clear();
  randomList.push_back(target->localPosition());
  for (int32_t k = 0; k < count; ++k) {
    // seed_ carries on from shake to shake; the integer division adds 0, 33, 66 for the first
    // three swings.
    seed_ += uint32_t(100 * k / 3);
    rng_.seed(seed_);
    const float r = drawAngle(angle) * engine::mathf::Deg2Rad;
    const float s = k % 2 == 0 ? 1.f : -1.f;
    // Swings alternate in sign and shrink evenly: amp 6 with count 3 gives 6, 4, 2.
    const float m = amp * float(count - k) / float(count);
    randomList.push_back(
        Vector3{s * d.x * std::cos(r) + s * d.y * std::sin(r), s * d.y * std::cos(r) - s * d.x * std::sin(r), s * d.z} *
        m);
  }
  // The path ends at local zero, which is also where finish(false) puts the target.
  randomList.push_back({});
}

void ShakeManager::Shake(float elapsed) {
  if (!onShake) return;
  engine::Transform* target = shakeTS.get();
  if (!target) {
    finish(false);
    return;
  }
  currentTime -= elapsed;
  if (currentTime <= 0) {
    currentTime = 0;
    finish(false);
    return;
  }
  // Time is still left here, so with a non-negative elapsed T is positive and the divisions below
  // hold.
  const float T = shakeTime;
  if (!isRandom) {
    if (shakeNode)
      shakeNode->transform()->setLocalPosition(shakeDir *
                                               WaveOffset(mShakeType, amplitude, shakeCount, currentTime, T));
    return;
  }
  const size_t n = randomList.size();
  if (n < 2) return;
  const float p = (T - currentTime) / T;
  const size_t last = n - 1;
  // Finds the segment, then the share of it covered. With count 3 there are 4 segments; at 0.6 s
  // of 2 s, p is 0.3, i is 1, c is 0.5 and w is 0.2.
  const size_t i = std::min(last, size_t(std::max(0.f, std::floor(p * float(last)))));
  if (i >= last) {
    target->setLocalPosition(randomList[last]);
    return;
  }
  const float c = T / float(last);
  const float w = std::clamp((T - currentTime - c * float(i)) / c, 0.f, 1.f);
  target->setLocalPosition(randomList[i] + (randomList[i + 1] - randomList[i]) * w);
}

void ShakeManager::finish(bool restoreStart) {
  engine::Transform* target = shakeTS.get();
  onShake = false;
  currentTime = 0;
  if (isRandom) {
    if (target) target->setLocalPosition(restoreStart && !randomList.empty() ? randomList.front() : Vector3{});
  } else if (engine::GameObject* node = shakeNode.get()) {
    node->transform()->setLocalPosition({});
    // The target has to leave the node before the node is destroyed, or it would go with it. A
    // target that was given another parent meanwhile is left there.
    if (target && target->parent() == node->transform()) target->setParent(node->transform()->parent(), false);
    engine::destroyImmediate(node);
  }
  shakeNode.reset();
}

// Restores neither position nor parent. A leftover shakeNode is dealt with by a later plain
// SetShake, which does nothing until canShake is set again.
void ShakeManager::clear() {
  onShake = false;
  canShake = false;
  shakeTS.reset();
}

void ShakeManager::Update() {
  if (onShake && !shakeTS) finish(false);
}

void ShakeManager::LateUpdate() {
  if (onShake) Shake(engine::Time::deltaTime());
}

void ShakeManager::onDestroy() {
  if (onShake) finish(false);
}

namespace {
engine::Routine holdThenFade(engine::Ref<CameraShaker> shaker, CameraShakeInstance* shake, float hold, float fadeOut) {
  co_await engine::Wait::gameSeconds(hold);
  if (!shaker) co_return;
  // The shake may have been removed during the wait, so the raw pointer is only compared with the
  // shaker's current list and not followed.
  for (auto& s : shaker->ShakeInstances())
    if (s.get() == shake) s->StartFadeOut(fadeOut);
}
}  // namespace

void DCameraShake::start() {
  CameraShaker* shaker = gameObject()->getOrAddComponent<CameraShaker>();
  shaker->restPositionOffset = transform()->localPosition();
  shaker->restRotationOffset = transform()->localEulerAngles();
  CameraShakeInstance* shake = shaker->StartShake(magn, rough, fadeIn, posInfluence, rotInfluence);
  shake->deleteOnInactive = true;
  // The hold counts from the start of the shake, so the fade-in falls within it.
  startRoutine(holdThenFade(shaker, shake, time, fadeOut));
}

}  // namespace halvorn
