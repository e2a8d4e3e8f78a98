#pragma once
// Process-wide record of frame and fixed-step times, run modes, packaged version numbers, update
// hosts, the signing credential pair, the server clock and the language tests. Filled by the boot
// driver, read by installer, updater, loader, timers and scripts. Main thread only.
#include <cstdint>
#include <string>

#include "base/Singletons.h"
#include "engine/core/App.h"

namespace halvorn {

class EngineGlobal : public MonoSingleton<EngineGlobal> {
  ENGINE_OBJECT(EngineGlobal, HalvornBehaviour)

 public:
  // How scripts are stored.
  enum class LuaMode : int32_t { ContentMode = 0, ResourceMode = 1, PackMode = 3 };

  EngineGlobal() = default;

  static inline float TimeDelta = 0;            // last frame, seconds
  static inline float FixedTime = 0;            // fixed-step clock, seconds, rounded to 0.01
  static inline int32_t FixedTimeInt = 0;       // FixedTime in ms, always even
  static inline float FixedDeltaTime = 0;       // step length, seconds, rounded to 0.01
  static inline int32_t FixedDeltaTimeInt = 0;  // step length in ms, always even
  static inline float Time = 0;                 // game time since start, seconds
  static inline bool OnlineMode = false;
  static inline int32_t MaxActionPoint = 0;
  bool Obfuscation = false;
  static inline int64_t ServerTime = 0;  // server clock, ms
  // Real-time reading (ms since start) at the last clock advance. Whether the clock runs is kept
  // apart (ServerClockRunning): a clock set in the first millisecond reads 0 and still runs.
  static inline int32_t tmpRealtimeSinceStartup = 0;
  static inline bool LuaError = false;
  static inline engine::RuntimePlatform platform = engine::RuntimePlatform::Android;
  static inline int32_t PublishCode1 = 0, PublishCode2 = 0, PublishCode3 = 0, PublishCode4 = 0;
  static inline int32_t PublishCode5 = 0;  // account SDK channel login number
  static inline int32_t PublishCode6 = 0;  // packaged resource version
  static inline std::string resHost, origin_resHost;
  static inline std::string resUrl, cfgUrl, loginUrl;
  static inline std::string secretId, secretKey, origin_secretId, origin_secretKey;
  static inline int32_t FrameRate = 60;
  static inline int32_t extraVersion = 1;

  // "Windows", "Android", "iOS" from the `platform` field, "unkown" for anything else.
  static std::string GetPlatformName();
  // True on Android and iOS (the running platform).
  static bool BundleMode();
  static LuaMode luaMode();
  // Fixed-step time in ms of the next physics step after the current game time.
  static int32_t GetCurrentFixedTimeInt();
  bool LoadConfig() { return true; }
  // Sets the server clock and starts it.
  static void SetServerTime(int64_t time);
  // True from the first SetServerTime until StopServerClock.
  static bool ServerClockRunning() { return serverClockRunning_; }
  // Stops the clock (ServerTime and the reading stay as they are) until the next SetServerTime.
  static void StopServerClock() { serverClockRunning_ = false; }
  // The server-clock advance: the per-frame hook, also called on focus changes and by scripts.
  void Update();
  static bool isSimpleChinese();
  static bool isTraditionalChinese();
  static bool isEnglish();

  // Seconds × 1000 truncated toward zero; NaN and infinities give INT32_MIN and finite values
  // outside the 32-bit range saturate, so no conversion is undefined.
  static int32_t MillisFromSeconds(float seconds);
  // Rounds to 2 decimals (ties to even) and gives the even millisecond count that goes with it.
  static float RoundToHundredths(double seconds);
  static int32_t EvenMillis(float seconds);

 protected:
  void update() override;

 private:
  static inline bool serverClockRunning_ = false;
};

}  // namespace halvorn
