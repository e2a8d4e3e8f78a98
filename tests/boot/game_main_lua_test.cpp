// Where StartLuaMain finds "LuaStarter.lua" on each kind of platform, and what else the driver
// publishes and applies: frame times, process-wide settings at start, the logger on destruction.
#include <optional>

#include "boot/DriverBindings.h"
#include "driver_test_support.h"
#include "engine/core/Time.h"

namespace {
using namespace drivertest;
using Step = GameMain::Step;

// The fixture leaves the SDK and the scene to the tests, since some of them build both anew for
// every case in a loop and tear them down again at its end.
class LuaStartTest : public DriverFixture {};

TEST_F(LuaStartTest, TheStarterIsFoundWhereTheRunModePutsTheScripts) {
  struct Case {
    const char* name;
    engine::RuntimePlatform platform;
    // Folder (under the temporary root) and file name the starter is written to.
    const char* folder;
    const char* file;
  } cases[] = {
      // Content mode, a desktop player: "Content/Lua" under the content folder.
      {"linux player", engine::RuntimePlatform::LinuxPlayer, "content/Content/Lua", "LuaStarter.lua"},
      // Content mode in the editor: "Content/Lua" under the content folder, as on desktop players.
      {"editor", engine::RuntimePlatform::LinuxEditor, "content/Content/Lua", "LuaStarter.lua"},
      // Pack mode (a device): the installed script folder, with lower-case file names.
      {"android", engine::RuntimePlatform::Android, "installed/lua", "luastarter.lua"},
  };
  // LuaPath is static and not among the values the fixture saves, so the test puts it back itself.
  // Otherwise later tests in the process would look for scripts under this test's temporary
  // folder.
  std::string savedLuaPath = UpdateManager::LuaPath;
  UpdateManager::LuaPath = (tmp_ / "installed" / "lua").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The starters of all cases go first, so a driver that looks in another case's folder finds
    // nothing instead of passing on a leftover. The player and editor cases share one path, and
    // the case name written into the script shows whose file ran.
    for (const auto& other : cases) fs::remove(tmp_ / other.folder / other.file);
    writeFile(tmp_ / c.folder / c.file,
              std::string("foundIn = '") + c.name + "'\nfunction Main(...) mainRan = true end\n");
    engine::App::setPlatform(c.platform);
    useManualSdk();
    makeScene();
    // Straight to the last step, with the SDK done: the earlier stages are another test's.
    driver_->sdkInited = true;
    driver_->currStep = Step::StartLuaMain;
    frame();
    EXPECT_EQ(driver_->currStep, Step::None);
    // The chunk itself sets foundIn and Main sets mainRan, so the two checks tell a starter that
    // was not loaded from one whose Main was not called.
    EXPECT_EQ(global("foundIn").toString(), c.name) << log_.dump();
    EXPECT_TRUE(global("mainRan").truthy());
    // Same order as in TearDown: the script state, then the runtime with its objects, then the
    // SDK. The next case then builds its scene with nothing left of this one.
    LuaMgr::Instance().Close();
    rt_.reset();
    SetAccountSdk(nullptr);
  }
  UpdateManager::LuaPath = savedLuaPath;
}

// The starter can fail in four ways: it is missing, does not compile, raises in Main, or raises
// while its top level runs. In each case the driver has to end in Step::None with one logged
// exception and one call of bootFailed.
TEST_F(LuaStartTest, AStarterThatFailsIsReportedOnceAndNotRetried) {
  struct Case {
    const char* name;
    std::optional<std::string> starter;
    const char* reported;
    // A frame of the script stack the logged traceback shows; null when the error has none.
    const char* frame;
  } cases[] = {
      {"no starter", std::nullopt, "cannot open LuaStarter.lua", nullptr},
      {"starter with a syntax error", std::string("function Main( end\n"), "LuaStarter.lua", nullptr},
      {"Main raises",
       std::string("local function fail() error('the game cannot start') end\nfunction Main(...) fail() end\n"),
       "the game cannot start", "in function 'fail'"},
      {"the starter raises", std::string("local function top() error('no start') end\ntop()\n"), "no start",
       "in function 'top'"},
  };
  std::vector<std::string> stops;
  // The hook holds a reference to the local `stops`, so it must be cleared before the function
  // returns. The last line does that, and TearDown does it after an early return from a failed
  // ASSERT.
  GameMain::bootFailed = [&stops](const engine::lua::LuaError& e) { stops.push_back(e.message()); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(content_ / "Content" / "Lua" / "LuaStarter.lua");
    if (c.starter) writeStarter(*c.starter);
    useManualSdk();
    makeScene();
    // The capture keeps the messages of all cases, so only the difference counts. It is read after
    // the scene is built, which leaves building out of the comparison.
    size_t before = log_.countType(engine::LogType::Exception);
    stops.clear();
    driver_->sdkInited = true;
    driver_->currStep = Step::StartLuaMain;
    frame();
    EXPECT_EQ(driver_->currStep, Step::None);
    for (int i = 0; i < 10; ++i) frame();
    // A step that was tried again would log once more in each of the ten extra frames, so exactly
    // one new exception shows that the driver gave up after the first.
    EXPECT_EQ(log_.countType(engine::LogType::Exception), before + 1) << log_.dump();
    EXPECT_TRUE(log_.contains(c.reported, int(engine::LogType::Exception))) << log_.dump();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_NE(stops[0].find(c.reported), std::string::npos) << stops[0];
    if (c.frame) {
      // The hook guard logs the script's traceback with the message.
      std::string trace;
      // The last match wins. The texts of the two cases with a traceback do not contain each
      // other, so an earlier case's message cannot be picked up here.
      for (auto& m : log_.messages())
        if (m.type == engine::LogType::Exception && m.message.find(c.reported) != std::string::npos)
          trace = m.stackTrace;
      EXPECT_NE(trace.find("stack traceback:"), std::string::npos) << trace;
      EXPECT_NE(trace.find(c.frame), std::string::npos) << trace;
    }
    EXPECT_EQ(driver_->currStep, Step::None);
    LuaMgr::Instance().Close();
    rt_.reset();
    SetAccountSdk(nullptr);
  }
  GameMain::bootFailed = nullptr;
}

TEST_F(LuaStartTest, EachStartGetsAFreshLuaState) {
  writeStarter(
      "starts = (starts or 0) + 1\n"
      "function Main(...) end\n");
  useManualSdk();
  makeScene();
  driver_->sdkInited = true;
  // Nothing closes the script state between the rounds, so the driver has to replace it. In a kept
  // state `starts` would go from 1 to 2 in the second round; in a new one it is nil again and (nil
  // or 0) + 1 gives 1.
  for (int round = 0; round < 2; ++round) {
    driver_->currStep = Step::StartLuaMain;
    frame();
    // A new state runs the starter from scratch: nothing of the last one is left.
    EXPECT_EQ(global("starts").toNumber(), 1) << "round " << round;
  }
}

TEST_F(LuaStartTest, FrameTimesArePublishedEveryFrame) {
  useManualSdk();
  makeScene();
  double total = 0;
  // A long frame (0.2) and one of no length (0.0) are included to show that the delta is published
  // as it is, without clamping. The running total goes 0.05, 0.06, 0.26, 0.26; the tolerance is
  // for rounding in the sum.
  for (double dt : {0.05, 0.01, 0.2, 0.0}) {
    rt_->loop().step(dt);
    total += dt;
    EXPECT_EQ(EngineGlobal::TimeDelta, float(dt));
    EXPECT_EQ(EngineGlobal::Time, engine::Time::time());
    EXPECT_NEAR(EngineGlobal::Time, total, 1e-5);
  }
}

TEST_F(LuaStartTest, GameStartAppliesTheProcessWideSettings) {
  useManualSdk();
  makeScene();
  // FrameRate is another static the fixture does not restore.
  int32_t savedRate = EngineGlobal::FrameRate;
  for (bool online : {true, false}) {
    SCOPED_TRACE(online);
    // Everything checked below first gets a value GameStart must change: the target rate is -1
    // against 30 or 60, the global OnlineMode is the inverse of the driver's, and LuaError is set.
    // A setting that GameStart skipped would therefore show.
    EngineGlobal::FrameRate = online ? 30 : 60;
    engine::App::setSleepTimeout(engine::SleepTimeout::SystemSetting);
    engine::Time::setTargetFrameRate(-1);
    driver_->OnlineMode = online;
    EngineGlobal::OnlineMode = !online;
    EngineGlobal::LuaError = true;
    driver_->GameStart();
    EXPECT_EQ(EngineGlobal::OnlineMode, online);
    EXPECT_FALSE(EngineGlobal::LuaError);
    EXPECT_EQ(engine::Time::targetFrameRate(), EngineGlobal::FrameRate);
    EXPECT_EQ(engine::App::sleepTimeout(), engine::SleepTimeout::NeverSleep);
    // In the second round the object is already in this scene, so GameStart has to cope with being
    // called again on a driver that was moved before.
    EXPECT_EQ(driver_->gameObject()->scene(), engine::SceneManager::dontDestroyOnLoadScene());
  }
  EngineGlobal::FrameRate = savedRate;
}

TEST_F(LuaStartTest, DestroyingTheDriverClosesTheErrorLog) {
  useManualSdk();
  makeScene();
  // The error log is opened only when this preference is the integer 1. Without it the log would
  // be closed from the start and the last check would hold for the wrong reason, which the ASSERT
  // rules out.
  engine::Prefs::setInt("__IsAgreeUserProtocol__", 1);
  driver_->GameStart();
  ASSERT_TRUE(DFileLogger::Instance().IsOpen());
  engine::destroy(driver_->gameObject());
  frame();
  EXPECT_FALSE(DFileLogger::Instance().IsOpen());
}

}  // namespace

// ---- the driver as the scripts see it ------------------------------------------------------

namespace {
using namespace drivertest;
using Step = GameMain::Step;

// The driver's bindings bring the bases they derive from; a second call adds nothing.
void registerBootAndDriver(engine::lua::LuaState& s) {
  RegisterDriverBindings(s);
  RegisterDriverBindings(s);
}

// The script leaves its findings in globals because the tests read them with global(). A
// callback's variable stays nil until the callback runs. Fail and AskRestart do nothing during
// boot; the tests call them through callScript once Main has run.
const char* kBoundStarter =
    "function Main(driver, data)\n"
    "  mainCalls = (mainCalls or 0) + 1\n"
    "  driverIsInstance = rawequal(driver, MonoSingleton_GameMain.Instance)\n"
    "  driverIsBehaviour = driver.OnAwake ~= nil and driver.enabled == true\n"
    "  serverData = data\n"
    "  GameMain.onFocus = function(f) focusSeen = f end\n"
    "  GameMain.onPause = function(p) pauseSeen = p end\n"
    "  GameMain.onQuit = function() quitSeen = true end\n"
    "end\n"
    "function Fail() MonoSingleton_GameMain.Instance:LuaError() end\n"
    "function AskRestart()\n"
    "  local g = MonoSingleton_GameMain.Instance\n"
    "  g:Restart()\n"
    "  g:Restart()\n"
    "end\n";

// Unlike the tests above, these take no short cut through currStep: the driver goes from GameStart
// through the SDK's answer to Main, and a test body starts only after Main has run.
class BoundDriverTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    // Must follow the base SetUp, which sets this hook to null, and precede the start of the
    // scripts, whose Main already uses the bound classes.
    LuaMgr::Instance().registerBindings = &registerBootAndDriver;
    writeStarter(kBoundStarter);
    useManualSdk();
    makeScene();
    // Has to be in place before Main is called, since Main receives this text as its second
    // argument.
    UpdateManager::Instance()->ServerData = "{\"servers\":[1,2]}";
    driver_->GameStart();
    frame();
    // answerSdk asserts that a listener is registered, so the driver must have got that far by
    // now.
    answerSdk(true);
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs against a driver
    // that did not boot.
    ASSERT_TRUE(runUntil([&] { return global("mainCalls").toNumber() > 0; }, 30)) << log_.dump();
  }
  void callScript(const char* name) { LuaMgr::Instance().lua->call(name); }
};

TEST_F(BoundDriverTest, MainGetsTheDriverAndTheServerData) {
  EXPECT_EQ(global("mainCalls").toNumber(), 1);
  EXPECT_TRUE(global("driverIsInstance").toBoolean());
  EXPECT_TRUE(global("driverIsBehaviour").toBoolean());
  EXPECT_EQ(global("serverData").toString(), "{\"servers\":[1,2]}");
  EXPECT_EQ(log_.countType(engine::LogType::Exception), 0u) << log_.dump();
}

TEST_F(BoundDriverTest, ApplicationEventsReachTheScriptsCallbacks) {
  rt_->loop().sendApplicationFocus(false);
  rt_->loop().sendApplicationPause(true);
  // The type is checked first because a callback that never ran leaves nil, which must not pass
  // for a received `false`.
  EXPECT_TRUE(global("focusSeen").isBoolean());
  EXPECT_FALSE(global("focusSeen").toBoolean());
  EXPECT_TRUE(global("pauseSeen").toBoolean());
  EXPECT_TRUE(global("quitSeen").isNil());
  rt_->loop().sendApplicationFocus(true);
  rt_->loop().sendApplicationQuit();
  EXPECT_TRUE(global("focusSeen").toBoolean());
  EXPECT_TRUE(global("quitSeen").toBoolean());
}

TEST_F(BoundDriverTest, AScriptReportedErrorParksTheDriver) {
  callScript("Fail");
  EXPECT_TRUE(EngineGlobal::LuaError);
  // The call changes the step at once, inside the script; the next frame handles it and parks the
  // driver in Step::None. The five frames after that show that Main is not started again.
  EXPECT_EQ(driver_->currStep, Step::LuaError);
  frame();
  EXPECT_EQ(driver_->currStep, Step::None);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(driver_->currStep, Step::None);
  EXPECT_EQ(global("mainCalls").toNumber(), 1);
}

TEST_F(BoundDriverTest, AScriptAskingTwiceForARestartRestartsOnce) {
  // Both requests come within one script call, before a frame can act on the first. The fixture
  // counts loads of the "ReStart" scene, so a second request that was queued would raise the count
  // to 2 during the ten frames.
  callScript("AskRestart");
  EXPECT_EQ(driver_->currStep, Step::Restart);
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(restartLoads_, 1);
  EXPECT_EQ(driver_->currStep, Step::None);
}

}  // namespace
