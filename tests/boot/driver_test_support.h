#pragma once
// Fixture of the boot driver tests: temporary data, packaged and content folders configured into
// the engine App, a runtime on the virtual clock, the main scene's objects (EngineGlobal,
// LoadManager, GameMain), an account SDK that the test answers by hand or the desktop one, and a
// capture of every log message from any thread (tests/support).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assets/LoadManager.h"
#include "base/EngineGlobal.h"
#include "boot/GameMain.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "io/DFileLogger.h"
#include "platform/AccountSdk.h"
#include "platform/DesktopAccountSdk.h"
#include "script/LuaMgr.h"
#include "support/TestSupport.h"
#include "update/UpdateManager.h"

namespace drivertest {

namespace fs = std::filesystem;
using namespace halvorn;

using testsupport::readFile;
using testsupport::writeFile;

inline const std::string kBom = "\xEF\xBB\xBF";

// An account SDK whose initialisation ends when the test says so (on the main thread; the
// handler queues the answer all the same and replays it in its next update).
class ManualAccountSdk final : public AccountSdk {
 public:
  struct Record {
    std::mutex mutex;
    std::shared_ptr<QuickSdkListener> listener;
    int reInits = 0;
    int32_t channelType = 7;  // read on the main thread only
  };
  explicit ManualAccountSdk(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  void setListener(std::shared_ptr<QuickSdkListener> listener) override {
    std::lock_guard lock(record_->mutex);
    record_->listener = std::move(listener);
  }
  void reInit() override {
    std::lock_guard lock(record_->mutex);
    ++record_->reInits;
  }
  void login() override {}
  void logout() override {}
  void switchAccount() override {}
  void exit() override {}
  int32_t channelType() const override { return record_->channelType; }
  int32_t parentChannelType() const override { return 0; }
  bool channelHasExitDialog() const override { return false; }

 private:
  std::shared_ptr<Record> record_;
};

class DriverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = tmp_ / "data";
    packaged_ = tmp_ / "packaged";
    content_ = tmp_ / "content";
    fs::create_directories(data_);
    fs::create_directories(packaged_ / "Resources");
    fs::create_directories(content_ / "Content" / "Lua");
    engine::AppConfig config;
    config.platform = engine::RuntimePlatform::LinuxPlayer;
    config.dataPath = data_.string();
    config.packagedPath = packaged_.string();
    config.deviceUniqueIdentifier = "00112233445566778899aabbccddeeff";
    engine::App::configure(config);
    EngineGlobal::platform = engine::RuntimePlatform::LinuxPlayer;
    DFileLogger::Instance().Close();
    EngineGlobal::ServerTime = 0;
    EngineGlobal::tmpRealtimeSinceStartup = 0;
    EngineGlobal::StopServerClock();
    saved_ = Saved{EngineGlobal::PublishCode1, EngineGlobal::PublishCode2,    EngineGlobal::PublishCode3,
                   EngineGlobal::PublishCode4, EngineGlobal::PublishCode5,    EngineGlobal::PublishCode6,
                   EngineGlobal::resHost,      EngineGlobal::origin_resHost,  EngineGlobal::secretId,
                   EngineGlobal::secretKey,    EngineGlobal::origin_secretId, EngineGlobal::origin_secretKey,
                   EngineGlobal::resUrl,       EngineGlobal::cfgUrl,          EngineGlobal::loginUrl};
    LuaMgr& mgr = LuaMgr::Instance();
    mgr.contentFolder = content_.string();
    mgr.registerBindings = nullptr;
  }

  void TearDown() override {
    LuaMgr::Instance().Close();
    LuaMgr::Instance().contentFolder.clear();
    DFileLogger::Instance().Close();
    GameMain::onQuit = nullptr;
    GameMain::onFocus = nullptr;
    GameMain::onPause = nullptr;
    GameMain::onLuaDestroy = nullptr;
    GameMain::bootFailed = nullptr;
    rt_.reset();
    SetAccountSdk(nullptr);
    engine::Prefs::close();
    EngineGlobal::PublishCode1 = saved_.p1;
    EngineGlobal::PublishCode2 = saved_.p2;
    EngineGlobal::PublishCode3 = saved_.p3;
    EngineGlobal::PublishCode4 = saved_.p4;
    EngineGlobal::PublishCode5 = saved_.p5;
    EngineGlobal::PublishCode6 = saved_.p6;
    EngineGlobal::resHost = saved_.resHost;
    EngineGlobal::origin_resHost = saved_.originResHost;
    EngineGlobal::secretId = saved_.secretId;
    EngineGlobal::secretKey = saved_.secretKey;
    EngineGlobal::origin_secretId = saved_.originSecretId;
    EngineGlobal::origin_secretKey = saved_.originSecretKey;
    EngineGlobal::resUrl = saved_.resUrl;
    EngineGlobal::cfgUrl = saved_.cfgUrl;
    EngineGlobal::loginUrl = saved_.loginUrl;
    EngineGlobal::LuaError = false;
    EngineGlobal::ServerTime = 0;
    EngineGlobal::tmpRealtimeSinceStartup = 0;
    EngineGlobal::StopServerClock();
    engine::App::reset();
  }

  // The SDK answers when the test calls answerSdk().
  void useManualSdk() {
    sdk_ = std::make_shared<ManualAccountSdk::Record>();
    SetAccountSdk(std::make_unique<ManualAccountSdk>(sdk_));
  }
  void useDesktopSdk(DesktopSdkSettings settings) {
    settings.accountFile = (data_ / "sdk-account.json").string();
    SetAccountSdk(std::make_unique<DesktopAccountSdk>(settings));
  }
  // Ends the pending initialisation of the manual SDK.
  void answerSdk(bool ok) {
    std::shared_ptr<QuickSdkListener> l;
    {
      std::lock_guard lock(sdk_->mutex);
      l = sdk_->listener;
    }
    ASSERT_TRUE(l);
    if (ok)
      l->onInitSuccess();
    else
      l->onInitFailed(SdkError{"refused by the test"});
  }

  // The runtime and the main scene: EngineGlobal (unless left out), LoadManager, GameMain.
  void makeScene(bool withEngineGlobal = true, float fixedDeltaTime = 0.02f) {
    rt_ = std::make_unique<engine::Runtime>(engine::RuntimeOptions{.fixedDeltaTime = fixedDeltaTime});
    if (withEngineGlobal) engine::GameObject::create("EngineGlobal")->addComponent<EngineGlobal>();
    engine::GameObject* loader = engine::GameObject::create("LoadManager");
    loader->addComponent<LoadManager>();
    driver_ = engine::GameObject::create("GameMain")->addComponent<GameMain>();
    engine::SceneManager::registerScene("ReStart", [this](engine::Scene) { ++restartLoads_; });
  }

  void writeConfig(const std::string& text) { writeFile(packaged_ / "Resources" / "Origin" / "config.txt", text); }
  void writeStarter(const std::string& lua) { writeFile(content_ / "Content" / "Lua" / "LuaStarter.lua", lua); }

  void frame() { rt_->loop().step(1.0 / 60); }
  // Frames until `done` holds (with a little real time between them for other threads), at most
  // `maxFrames`. True when it held.
  bool runUntil(const std::function<bool()>& done, int maxFrames = 3000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      frame();
      if (i > 20) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }

  // A global of the running script state (nil without one).
  engine::lua::LuaValue global(const std::string& name) {
    auto& lua = LuaMgr::Instance().lua;
    if (!lua || lua->disposed()) return {};
    return lua->getGlobal(name);
  }

  struct Saved {
    int32_t p1, p2, p3, p4, p5, p6;
    std::string resHost, originResHost, secretId, secretKey, originSecretId, originSecretKey, resUrl, cfgUrl, loginUrl;
  };

  testsupport::ThreadedLogCapture log_;
  testsupport::TempDir tmpDir_{"halvorn-driver"};
  fs::path tmp_ = tmpDir_.path, data_, packaged_, content_;
  std::unique_ptr<engine::Runtime> rt_;
  GameMain* driver_ = nullptr;
  std::shared_ptr<ManualAccountSdk::Record> sdk_;
  int restartLoads_ = 0;
  Saved saved_{};
};

}  // namespace drivertest
