#include "base/EngineGlobal.h"

#include <cmath>
#include <limits>

#include "engine/core/Time.h"

namespace halvorn {

std::string EngineGlobal::GetPlatformName() {
  switch (platform) {
    case engine::RuntimePlatform::WindowsPlayer: return "Windows";
    case engine::RuntimePlatform::Android: return "Android";
    case engine::RuntimePlatform::IPhonePlayer: return "iOS";
    default: return "unkown";
  }
}

bool EngineGlobal::BundleMode() {
  auto p = engine::App::platform();
  return p == engine::RuntimePlatform::Android || p == engine::RuntimePlatform::IPhonePlayer;
}

EngineGlobal::LuaMode EngineGlobal::luaMode() { return BundleMode() ? LuaMode::PackMode : LuaMode::ContentMode; }

int32_t EngineGlobal::GetCurrentFixedTimeInt() {
  const float start = FixedTime, step = FixedDeltaTime, now = Time;
  // A step of zero or less never passes the game time: the next step is the current one.
  if (!(step > 0) || !(now >= start)) return FixedTimeInt;
  // Smallest a >= 0 with start + a*step > now, in single precision as the clock keeps it. Start
  // from the quotient and correct it, instead of counting up from zero.
  double guess = std::floor((double(now) - double(start)) / double(step));
  if (!(guess < 2e9)) return std::numeric_limits<int32_t>::max();
  int64_t a = guess > 0 ? int64_t(guess) : 0;
  auto passes = [&](int64_t k) { return start + float(k) * step > now; };
  while (a > 0 && passes(a - 1)) --a;
  while (!passes(a)) {
    ++a;
    if (a > int64_t(2e9)) return std::numeric_limits<int32_t>::max();
  }
  int64_t result = int64_t(FixedTimeInt) + a * int64_t(FixedDeltaTimeInt);
  if (result > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (result < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(result);
}

int32_t EngineGlobal::MillisFromSeconds(float seconds) {
  float product = seconds * 1000.f;
  if (std::isnan(product) || std::isinf(product)) return std::numeric_limits<int32_t>::min();
  if (product >= 2147483648.f) return std::numeric_limits<int32_t>::max();
  if (product < -2147483648.f) return std::numeric_limits<int32_t>::min();
  return int32_t(product);  // truncates toward zero
}

float EngineGlobal::RoundToHundredths(double seconds) {
  // Round half to even at two decimals.
  // Round half to even at two decimals (the default rounding mode of nearbyint).
  return float(std::nearbyint(seconds * 100.0) / 100.0);
}

int32_t EngineGlobal::EvenMillis(float seconds) {
  int32_t ms = MillisFromSeconds(seconds);
  if (ms % 2 != 0 && ms != std::numeric_limits<int32_t>::max())
    ms += 1;
  else if (ms % 2 != 0)
    ms -= 1;  // INT32_MAX is odd; stay in range
  return ms;
}

void EngineGlobal::SetServerTime(int64_t time) {
  ServerTime = time;
  tmpRealtimeSinceStartup = MillisFromSeconds(engine::Time::realtimeSinceStartup());
  serverClockRunning_ = true;
}

void EngineGlobal::Update() {
  if (!serverClockRunning_) return;
  int32_t now = MillisFromSeconds(engine::Time::realtimeSinceStartup());
  ServerTime += int64_t(now) - int64_t(tmpRealtimeSinceStartup);
  tmpRealtimeSinceStartup = now;
}

void EngineGlobal::update() {
  HalvornBehaviour::update();
  Update();
}

bool EngineGlobal::isSimpleChinese() {
  auto l = engine::App::systemLanguage();
  return l == engine::SystemLanguage::Chinese || l == engine::SystemLanguage::ChineseSimplified;
}

bool EngineGlobal::isTraditionalChinese() {
  return engine::App::systemLanguage() == engine::SystemLanguage::ChineseTraditional;
}

bool EngineGlobal::isEnglish() { return !isSimpleChinese() && !isTraditionalChinese(); }

}  // namespace halvorn
