// The boot driver's step machine on a desktop player: installer and update stages that find
// nothing to do, the account SDK reporting early, late or with a failure, the Lua host started
// with "LuaStarter.lua" and "Main", restarts, script-reported errors and the application hooks.
#include <optional>

#include "assets/AssetLoader.h"
#include "boot/InitGame.h"
#include "driver_test_support.h"
#include "update/UpdateGame.h"

namespace {
using namespace drivertest;
using Step = GameMain::Step;

// Counts the calls of "Main" and keeps its second argument; the first (the driver) is not
// touched: these states have only the engine's bindings (the driver as scripts see it is
// BoundDriverTest's).
const char* kCountingStarter =
    "mainCalls = 0\n"
    "function Main(...)\n"
    "  mainCalls = mainCalls + 1\n"
    "  mainArgs = select('#', ...)\n"
    "  local _, data = ...\n"
    "  serverData = data\n"
    "end\n";

class StepsTest : public DriverFixture {
 protected:
  int mainCalls() { return int(global("mainCalls").toNumber(0)); }

  // Frames, with the step read after each, until `done` holds or `max` frames ran.
  std::vector<Step> stepsUntil(const std::function<bool()>& done, int max = 50) {
    std::vector<Step> steps;
    for (int i = 0; i < max && !done(); ++i) {
      frame();
      steps.push_back(driver_->currStep);
    }
    return steps;
  }

  // Boots with the manual SDK answered as soon as it was asked; returns the steps frame by frame.
  std::vector<Step> bootWithPromptSdk(const std::string& serverData = "") {
    useManualSdk();
    makeScene();
    UpdateManager::Instance()->ServerData = serverData;
    driver_->GameStart();
    EXPECT_EQ(driver_->currStep, Step::Init);
    frame();  // InitStep: the SDK is asked
    std::vector<Step> steps{driver_->currStep};
    EXPECT_EQ(sdk_->reInits, 1);
    answerSdk(true);
    auto rest = stepsUntil([&] { return mainCalls() > 0; });
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
  }
};

TEST_F(StepsTest, OnADesktopPlayerNoManifestLoadsAndStartLuaMainFollowsStartGameInTheNextFrame) {
  writeStarter(kCountingStarter);
  AssetLoader::UseResourceOnly = true;
  std::vector<Step> steps = bootWithPromptSdk("{\"zone\":3,\"name\":\"north\"}");
  ASSERT_EQ(mainCalls(), 1) << log_.dump();

  // The step after each frame: Init is handled in the first frame, then idle frames until the
  // stages' callbacks, and StartGame hands over to StartLuaMain at once.
  EXPECT_EQ(steps.front(), Step::None);
  auto it = std::find(steps.begin(), steps.end(), Step::StartGame);
  ASSERT_NE(it, steps.end());
  size_t at = size_t(it - steps.begin());
  ASSERT_EQ(at + 3, steps.size()) << "StartGame, StartLuaMain, then None with Main called";
  EXPECT_EQ(steps[at + 1], Step::StartLuaMain);
  EXPECT_EQ(steps[at + 2], Step::None);
  // Update is set and handled within one frame (the installer's start runs before the driver's
  // update), so it is never seen between frames.
  EXPECT_EQ(std::find(steps.begin(), steps.end(), Step::Update), steps.end());

  EXPECT_TRUE(log_.contains("Skip InitGame"));
  EXPECT_TRUE(log_.contains("Skip UpdateGame"));
  EXPECT_FALSE(log_.contains("Start!!!"));
  EXPECT_FALSE(log_.contains("Manifest loadOver"));
  EXPECT_FALSE(AssetLoader::UseResourceOnly);
  EXPECT_TRUE(LoadManager::Instance()->assetBundleMap.empty());
  // The stages' components are gone once they have finished.
  EXPECT_EQ(driver_->gameObject()->getComponent<InitGame>(), nullptr);
  EXPECT_EQ(driver_->gameObject()->getComponent<UpdateGame>(), nullptr);

  // "Main" got two arguments, the second the server data.
  EXPECT_EQ(global("mainArgs").toNumber(), 2);
  EXPECT_EQ(global("serverData").toString(), "{\"zone\":3,\"name\":\"north\"}");

  // Nothing of the boot runs again.
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(mainCalls(), 1);
  EXPECT_EQ(driver_->currStep, Step::None);
  EXPECT_EQ(sdk_->reInits, 1);
  EXPECT_EQ(log_.countType(engine::LogType::Exception), 0u) << log_.dump();
}

TEST_F(StepsTest, StartLuaMainIsRetriedEachFrameUntilTheSdkReportsAndRunsOnce) {
  writeStarter(kCountingStarter);
  useManualSdk();
  makeScene();
  UpdateManager::Instance()->ServerData = "";
  driver_->GameStart();
  auto steps = stepsUntil([&] { return driver_->currStep == Step::StartLuaMain; });
  ASSERT_EQ(driver_->currStep, Step::StartLuaMain) << log_.dump();
  EXPECT_EQ(sdk_->reInits, 1);

  // Waiting: the step stays, and no Lua state is made while the SDK has not reported.
  for (int i = 0; i < 15; ++i) {
    frame();
    ASSERT_EQ(driver_->currStep, Step::StartLuaMain) << "frame " << i;
    EXPECT_FALSE(driver_->sdkInited);
    EXPECT_FALSE(LuaMgr::Instance().lua);
  }

  answerSdk(true);
  // The handler replays the answer in its next update; StartLuaMain runs in the first frame in
  // which the driver sees it, and only then.
  int reportedAt = -1, mainAt = -1;
  for (int i = 0; i < 10; ++i) {
    frame();
    if (driver_->sdkInited && reportedAt < 0) reportedAt = i;
    if (mainCalls() > 0 && mainAt < 0) mainAt = i;
    if (mainAt < 0) {
      EXPECT_EQ(driver_->currStep, Step::StartLuaMain) << "frame " << i;
    }
  }
  ASSERT_GE(reportedAt, 0);
  ASSERT_GE(mainAt, 0);
  EXPECT_GE(mainAt, reportedAt);
  EXPECT_LE(mainAt, reportedAt + 1);
  EXPECT_EQ(mainCalls(), 1);
  EXPECT_EQ(driver_->currStep, Step::None);
  EXPECT_EQ(log_.count("SDKInit Success"), 1u);
  // An empty server data text still reaches "Main" as a string.
  EXPECT_TRUE(global("serverData").isString());
  EXPECT_EQ(global("serverData").toString(), "");
}

TEST_F(StepsTest, DesktopSdkSuccessOrFailureBootsTheSameWay) {
  struct Case {
    bool fails;
    const char* logged;
  } cases[] = {{false, "SDKInit Success"}, {true, "SDKInit Fail"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    writeStarter(kCountingStarter);
    DesktopSdkSettings settings;
    settings.initFails = c.fails;
    useDesktopSdk(settings);
    makeScene();
    UpdateManager::Instance()->ServerData = "data";
    driver_->GameStart();
    ASSERT_TRUE(runUntil([&] { return mainCalls() > 0; })) << log_.dump();
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(mainCalls(), 1);
    EXPECT_TRUE(driver_->sdkInited);
    EXPECT_EQ(log_.count(c.logged), 1u);
    EXPECT_EQ(global("serverData").toString(), "data");
    LuaMgr::Instance().Close();
    rt_.reset();
    SetAccountSdk(nullptr);
  }
}

TEST_F(StepsTest, AStateWithoutMainBootsWithoutAnExceptionAndCallsNothing) {
  writeStarter("starterRan = true\n");
  bootWithPromptSdk();
  ASSERT_TRUE(runUntil([&] { return global("starterRan").truthy(); }, 50)) << log_.dump();
  EXPECT_EQ(driver_->currStep, Step::None);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(log_.countType(engine::LogType::Exception), 0u) << log_.dump();
  EXPECT_EQ(log_.countType(engine::LogType::Error), 0u) << log_.dump();
  EXPECT_TRUE(log_.contains("Lua function Main not exists"));
  EXPECT_EQ(driver_->currStep, Step::None);
}

// Calls Restart on the driver from its own update, once: it is made after the driver, so it runs
// after the driver's update in the same frame.
class LateRestarter : public engine::Behaviour {
  ENGINE_OBJECT(LateRestarter, engine::Behaviour)

 public:
  LateRestarter() = default;
  int calls = 0;

 protected:
  void update() override {
    if (calls++ == 0)
      if (GameMain* g = GameMain::Instance()) g->Restart();
  }
};

TEST_F(StepsTest, RestartTwiceInOneFrameStartsTheRestartRoutineOnce) {
  useManualSdk();
  makeScene();
  struct Case {
    const char* name;
    bool lateCall;
  } cases[] = {{"both before the driver's update", false}, {"one before, one after the driver's update", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int before = restartLoads_;
    // Each round boots again on the same driver, as the restart scene does with the driver that
    // survived the scene load.
    driver_->GameStart();
    driver_->Restart();
    if (!c.lateCall) driver_->Restart();
    LateRestarter* late = nullptr;
    if (c.lateCall) late = engine::GameObject::create("Late")->addComponent<LateRestarter>();
    frame();
    EXPECT_EQ(restartLoads_, before) << "the routine waits a frame before loading the scene";
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(restartLoads_, before + 1);
    EXPECT_EQ(driver_->currStep, Step::None);
    EXPECT_TRUE(engine::SceneManager::getSceneByName("ReStart").isLoaded());
    if (late) engine::destroy(late->gameObject());
    engine::SceneManager::unloadSceneAsync("ReStart");
    frame();
  }
  EXPECT_EQ(restartLoads_, 2) << "a new boot may restart again";
}

TEST_F(StepsTest, LuaErrorParksTheStepMachineUntilTheNextStart) {
  useManualSdk();
  makeScene();
  driver_->GameStart();
  ASSERT_EQ(driver_->currStep, Step::Init);
  driver_->LuaError();
  EXPECT_TRUE(EngineGlobal::LuaError);
  EXPECT_EQ(driver_->currStep, Step::LuaError);
  frame();
  EXPECT_EQ(driver_->currStep, Step::None);
  for (int i = 0; i < 10; ++i) {
    frame();
    EXPECT_EQ(driver_->currStep, Step::None);
  }
  // The pending Init never ran: no SDK request, no installer.
  EXPECT_EQ(sdk_->reInits, 0);
  EXPECT_EQ(driver_->gameObject()->getComponent<InitGame>(), nullptr);
  EXPECT_TRUE(EngineGlobal::LuaError);
  // The next start clears it.
  driver_->GameStart();
  EXPECT_FALSE(EngineGlobal::LuaError);
  EXPECT_EQ(driver_->currStep, Step::Init);
}

TEST_F(StepsTest, ApplicationHooksReachTheScriptCallbacksWithOrWithoutEngineGlobal) {
  for (bool withEngineGlobal : {true, false}) {
    SCOPED_TRACE(withEngineGlobal ? "with EngineGlobal" : "without EngineGlobal");
    useManualSdk();
    makeScene(withEngineGlobal);
    EXPECT_EQ(EngineGlobal::Instance() != nullptr, withEngineGlobal);
    // No callbacks set: the hooks do nothing.
    rt_->loop().sendApplicationFocus(false);
    rt_->loop().sendApplicationPause(true);
    std::vector<std::string> got;
    GameMain::onFocus = [&](bool f) { got.push_back(f ? "focus" : "blur"); };
    GameMain::onPause = [&](bool p) { got.push_back(p ? "pause" : "resume"); };
    GameMain::onQuit = [&] { got.push_back("quit"); };
    GameMain::onLuaDestroy = [&](int32_t) { got.push_back("luaDestroy"); };
    frame();
    rt_->loop().sendApplicationFocus(false);
    rt_->loop().sendApplicationFocus(true);
    rt_->loop().sendApplicationPause(true);
    rt_->loop().sendApplicationPause(false);
    rt_->loop().sendApplicationQuit();
    EXPECT_EQ(got, (std::vector<std::string>{"blur", "focus", "pause", "resume", "quit"}));
    EXPECT_EQ(log_.countType(engine::LogType::Exception), 0u) << log_.dump();
    GameMain::onFocus = nullptr;
    GameMain::onPause = nullptr;
    GameMain::onQuit = nullptr;
    GameMain::onLuaDestroy = nullptr;
    rt_.reset();
    SetAccountSdk(nullptr);
  }
}

TEST_F(StepsTest, FocusAdvancesTheServerClockThroughEngineGlobal) {
  useManualSdk();
  makeScene(true);
  // The per-frame advance is the component's own; switch it off to see the focus hook's.
  auto* global = EngineGlobal::Instance();
  ASSERT_NE(global, nullptr);
  for (int i = 0; i < 6; ++i) frame();
  EngineGlobal::SetServerTime(1000000);
  global->setEnabled(false);
  for (int i = 0; i < 30; ++i) frame();  // half a second
  EXPECT_EQ(EngineGlobal::ServerTime, 1000000);
  bool heard = false;
  GameMain::onFocus = [&](bool) { heard = true; };
  rt_->loop().sendApplicationFocus(true);
  EXPECT_TRUE(heard);
  EXPECT_NEAR(double(EngineGlobal::ServerTime), 1000500.0, 2.0);
}

}  // namespace
