/*
 * Answers clock queries from the TimeState of the current World. Nothing here advances time: the
 * setters only store settings. World access goes through ts(), so without a current World the
 * getters return fixed fallbacks and the setters do nothing. tickCount() alone bypasses the World
 * and reads the steady clock directly.
 */
#include "engine/core/Time.h"

#include <chrono>

#include "engine/core/World_private.h"

namespace engine {
namespace {
detail::TimeState* ts() { return detail::World::current ? &detail::World::current->time : nullptr; }
double realNow(const detail::TimeState& t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t.start).count();
}
}  // namespace

float Time::deltaTime() {
  auto* t = ts();
  if (!t) return 0;
  // With the default settings a fixed step reads 0.02 here, however long the frame took.
  return t->inFixedStep ? t->fixedDeltaTime : t->deltaTime;
}
float Time::unscaledDeltaTime() { return ts() ? ts()->unscaledDeltaTime : 0; }
float Time::time() {
  auto* t = ts();
  if (!t) return 0;
  return float(t->inFixedStep ? t->fixedTime : t->time);
}
double Time::timeAsDouble() {
  auto* t = ts();
  if (!t) return 0;
  return t->inFixedStep ? t->fixedTime : t->time;
}
float Time::unscaledTime() { return ts() ? float(ts()->unscaledTime) : 0; }
float Time::realtimeSinceStartup() { return float(realtimeSinceStartupAsDouble()); }
double Time::realtimeSinceStartupAsDouble() {
  auto* t = ts();
  if (!t) return 0;
  return t->realClock ? realNow(*t) : t->realtime;
}
float Time::fixedDeltaTime() { return ts() ? ts()->fixedDeltaTime : 0.02f; }
void Time::setFixedDeltaTime(float s) {
  // Zero, negative and NaN lengths all fail `s > 0` and leave the old step in place.
  if (auto* t = ts(); t && s > 0) t->fixedDeltaTime = s;
}
float Time::fixedTime() { return ts() ? float(ts()->fixedTime) : 0; }
// The fallback repeats TimeState's initial value, so change both together.
float Time::maximumDeltaTime() { return ts() ? ts()->maximumDeltaTime : 1.f / 3.f; }
void Time::setMaximumDeltaTime(float s) {
  if (auto* t = ts(); t && s > 0) t->maximumDeltaTime = s;
}
int32_t Time::frameCount() { return ts() ? ts()->frameCount : 0; }
float Time::timeScale() { return ts() ? ts()->timeScale : 1.f; }
void Time::setTimeScale(float scale) {
  if (auto* t = ts(); t && scale >= 0) t->timeScale = scale;
}
int32_t Time::targetFrameRate() { return ts() ? ts()->targetFrameRate : -1; }
void Time::setTargetFrameRate(int32_t fps) {
  // Zero and negatives are stored as -1, so readers meet one "unlimited" value.
  if (auto* t = ts()) t->targetFrameRate = fps <= 0 ? -1 : fps;
}
bool Time::inFixedTimeStep() { return ts() && ts()->inFixedStep; }
int64_t Time::tickCount() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace engine
