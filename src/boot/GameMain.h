#pragma once
// The boot driver: takes the process from the first frame of the main scene to the script entry
// "Main", publishes frame and fixed-step times, relays application events to the scripts, and
// restarts the game when they ask. Main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/Singletons.h"
#include "engine/core/Json.h"
#include "engine/lua/LuaError.h"

namespace halvorn {

class GameMain : public MonoSingleton<GameMain> {
  ENGINE_OBJECT(GameMain, HalvornBehaviour)

 public:
  enum class Step : int32_t {
    None = 0,
    Init = 1,
    Update = 2,
    StartGame = 3,
    StartLuaMain = 4,
    Restart = 5,
    LuaError = 10000
  };

  // The start-up configuration record "Origin/config".
  struct Config {
    int32_t channel = 0, version1 = 0, version2 = 0, version3 = 0, version4 = 0, resVer2 = 0;
    std::string resHost, resUrl, cfgUrl, loginUrl, secretId, secretKey;
  };

  GameMain() = default;

  Step currStep = Step::None;
  bool sdkInited = false;
  bool OnlineMode = false;
  std::string ReStartScene_name = "ReStart";
  static inline std::function<void()> onQuit;
  static inline std::function<void(bool)> onFocus;
  static inline std::function<void(bool)> onPause;
  static inline std::function<void(int32_t)> onLuaDestroy;
  // Told when the boot stops on a script error ("LuaStarter.lua" missing or failing, an error in
  // "Main"); the error is logged all the same. Set by the player, not seen by the scripts.
  static inline std::function<void(const engine::lua::LuaError&)> bootFailed;

  void GameStart();
  void Restart() { currStep = Step::Restart; }
  void LuaError();
  void Clear() {}
  void BuglyPrintLog(const std::string&) {}
  // Closes the file logger (also run when the driver is destroyed).
  void CloseLogger();

  // The object path of an error-log upload made at `utcSeconds`.
  static std::string ErrorLogObjectPath(const std::string& deviceId, int64_t utcSeconds);

 protected:
  void update() override;
  void fixedUpdate() override;
  // After every component's update: the once-per-frame reset of the click guard (DClick).
  void lateUpdate() override;
  void onApplicationQuit() override;
  void onApplicationFocus(bool focus) override;
  void onApplicationPause(bool pause) override;
  void onDestroy() override;

 private:
  // Returns false when the application was asked to quit (configuration that does not parse).
  bool Initialize();
  void UploadErrorLog();
  void InitStep();
  void UpdateStep();
  void StartGame();
  void StartLuaMain();
  // Set when the restart routine starts, so a second Restart in the same frame does not start
  // another; cleared by GameStart.
  bool restartPending_ = false;
};

ENGINE_JSON_FIELDS(GameMain::Config, channel, version1, version2, version3, version4, resVer2, resHost, resUrl, cfgUrl,
                   loginUrl, secretId, secretKey)

}  // namespace halvorn
