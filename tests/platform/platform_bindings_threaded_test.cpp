// The platform bridge called from Lua: the desktop SDK answers on its own thread and the script
// callbacks of QuickSdkHandler run on the main thread in a later frame; DAdManager reports reach
// script functions in the next frame; NativeInfo and the SDK records as the scripts see them.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "platform/DAdManager.h"
#include "platform/DesktopAccountSdk.h"
#include "platform/NativeInfo.h"
#include "platform/PlatformBindings.h"
#include "platform/QuickSdkHandler.h"
#include "platform_test_support.h"

using namespace halvorn;
using platform_test::TempData;
using testsupport::ThreadedLogCapture;

namespace {

// Runs Lua chunks against the platform bindings and checks the outcome from both sides, in script
// tables and in the C++ objects. In the callback tests a script makes a request, the test shows
// that nothing has arrived yet, and one stepped frame then replays the answers. SDK answers first
// have to be waited for, because they come from another thread; ad reports need just the frame.
// The fixture records the test thread's id before any script runs, so a callback can report from
// inside Lua which thread it is on.
std::thread::id g_mainThread;
bool onMainThread() { return std::this_thread::get_id() == g_mainThread; }

struct SdkGuard {
  ~SdkGuard() { SetAccountSdk(nullptr); }
};

class PlatformBindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_mainThread = std::this_thread::get_id();
    engine::lua::registerEngineBindings(lua);
    RegisterPlatformBindings(lua);
    engine::lua::function<&onMainThread>(lua.L(), "onMainThread");
  }
  // The first test disposes of the state in its own body, so this call can be the second one on
  // the same state.
  void TearDown() override { lua.dispose(); }
  // Ownership goes to SetAccountSdk(). The raw pointer is taken before the move, which empties the
  // unique_ptr, and settle() dereferences it, so a test must install an SDK before it settles.
  DesktopAccountSdk& install(DesktopSdkSettings settings) {
    auto sdk = std::make_unique<DesktopAccountSdk>(std::move(settings));
    sdk_ = sdk.get();
    SetAccountSdk(std::move(sdk));
    return *sdk_;
  }
  // Lets the SDK thread answer everything asked so far, then runs one frame.
  void settle() {
    // Waiting comes first: a frame stepped before the SDK thread has answered would have nothing
    // to replay, and the checks would depend on timing.
    sdk_->waitIdle();
    rt.loop().step(1.0 / 60);
  }
  std::vector<engine::lua::LuaValue> run(const std::string& text) { return lua.doString(text, "test"); }
  // The expression must yield at least one value, because the first element of the result is read
  // without a size check.
  bool truthy(const std::string& expr) { return run("return " + expr)[0].truthy(); }
  std::string text(const std::string& expr) { return run("return " + expr)[0].toString(); }

  TempData data;
  // Members are destroyed in reverse order, so the SDK is uninstalled after the Lua state, the
  // runtime and the log have gone.
  SdkGuard guard;
  ThreadedLogCapture log;
  engine::Runtime rt;
  engine::lua::LuaState lua;
  DesktopAccountSdk* sdk_ = nullptr;
};

TEST_F(PlatformBindingsTest, SdkAnswersReachScriptCallbacksOnTheMainThread) {
  DesktopSdkSettings s;
  s.account = SdkUser{"1001", "alice", "tok-secret"};
  install(s);
  auto* handler = engine::GameObject::create("Boot")->addComponent<QuickSdkHandler>();
  lua.setGlobal("handler", handler);
  // record() copies the argument's fields into a plain table while the callback runs, so the later
  // checks read stored values and not the SDK record. Each entry also keeps its frame number;
  // asked is taken right after the request, and a larger number in the entry proves that the
  // answer came in a later frame.
  run(R"(
    events = {}
    -- kind: nil (no argument), "user" (QuickSdk.SdkUser) or "error" (QuickSdk.SdkError)
    function record(name, kind)
      return function(arg)
        local e = {name = name, main = onMainThread(), frame = Engine.Time.frameCount}
        if kind == "user" then e.uid, e.userName, e.token = arg.uid, arg.userName, arg.token end
        if kind == "error" then e.errMsg = arg.errMsg end
        events[#events + 1] = e
      end
    end
    handler.OnInitSuccess = record("init")
    handler.OnLoginSuccess = record("login", "user")
    handler.OnLogoutSuccess = record("logout")
    handler.OnFailed = function(text) events[#events + 1] = {name = "failed", text = text} end
    handler:reInit()
    asked = Engine.Time.frameCount
  )");
  EXPECT_TRUE(truthy("#events == 0"));  // answered on the SDK thread, replayed in a frame
  settle();
  EXPECT_TRUE(truthy("#events == 1 and events[1].name == 'init' and events[1].main and events[1].frame > asked"));
  EXPECT_TRUE(handler->sdkInitSuccess);
  EXPECT_TRUE(truthy("handler.sdkInitSuccess"));

  run("handler:onLogin()");
  settle();
  EXPECT_TRUE(truthy("events[2].name == 'login' and events[2].main"));
  EXPECT_EQ(text("events[2].uid"), "1001");
  EXPECT_EQ(text("events[2].userName"), "alice");
  EXPECT_EQ(text("events[2].token"), "tok-secret");
  // The script receives the token, yet no line logged so far may contain it; a line that does is
  // printed with the failure.
  for (auto& line : log.texts()) EXPECT_EQ(line.find("tok-secret"), std::string::npos) << line;

  run("handler:onLogout()");
  settle();
  EXPECT_TRUE(truthy("events[3].name == 'logout' and #events == 3"));

  // Scripts may call the listener operations themselves, with immediate effect; a script sets a
  // callback and C++ sees it, clears it and the event is skipped.
  run(R"(
    handler:onLoginFailed(QuickSdk.SdkError.New("boom"))
    handler.OnLoginFailed = record("loginFailed", "error")
    handler:onLoginFailed(QuickSdk.SdkError.New("boom"))
    handler:onSwitchAccountSuccess(QuickSdk.SdkUser.New("7", "bob", "t"))
    handler:onSucceed("fine")
    handler:onFailed("bad")
  )");
  // Five listener calls add two entries to the three already there. The first onLoginFailed comes
  // before its callback is set, and the account switch and onSucceed have no callback, so those
  // three leave no trace.
  EXPECT_TRUE(truthy("#events == 5 and events[4].name == 'loginFailed' and events[4].errMsg == 'boom'"));
  EXPECT_TRUE(truthy("events[5].name == 'failed' and events[5].text == 'bad'"));
  EXPECT_TRUE(static_cast<bool>(handler->OnLoginFailed));
  run("handler.OnLoginFailed = nil handler.sdkInitSuccess = false");
  // Assigning nil in Lua has to leave the C++ callback empty, not holding a wrapper around nil.
  EXPECT_FALSE(static_cast<bool>(handler->OnLoginFailed));
  EXPECT_FALSE(handler->sdkInitSuccess);
  EXPECT_TRUE(truthy("handler.messageBox == nil"));

  // Once the state is gone, the SDK's answers find inert callbacks.
  run("handler:onLogout()");
  // The state goes after the request but before the frame that replays the answer, so the handler
  // is left with a callback whose Lua function no longer exists.
  lua.dispose();
  settle();
  EXPECT_TRUE(log.contains("onLogoutSuccess"));
}

TEST_F(PlatformBindingsTest, AdReportsReachScriptFunctionsInTheNextFrame) {
  // Starting the counter at 0 makes the two loads return 1 and 2 whatever ran earlier in the
  // process. The load with a nil callback still uses up an id.
  DAdManager::s_adId = 0;
  run(R"(
    ad = MonoNewSingleton_DAdManager.Instance
    ids = {ad:LoadRewardAd("unit", function() end), ad:LoadRewardAd("unit", nil)}
    loaded = ad:IsRewardAdLoaded(1) or ad:IsAnyRewardAdLoaded()
    got = {}
    ad:AddCallback(DAdManager.AdState.Inited, function(v) got.inited = v; got.main = onMainThread() end)
    ad:AddCallback(DAdManager.AdState.Closed, function(v) got.closed = v end)
    ad:AddCallback(DAdManager.AdState.IntToEnum(5), function(v) got.earned = v end)
    ad:AddCallback(DAdManager.AdState.Loaded, nil)
    ad.CacheRewardAd = false
    ad:Init(function() end) ad:MoPubInit("unit") ad:ShowRewardAd(1) ad:ShowAnyRewardAd(nil) ad:RemoveAd(1)
    immediate = next(got)
  )");
  // next() gives nil for an empty table, so this shows that no callback ran inside the calls
  // themselves.
  EXPECT_TRUE(truthy("immediate == nil"));
  EXPECT_TRUE(truthy("ids[1] == 1 and ids[2] == 2 and not loaded"));
  DAdManager* ad = MonoNewSingleton<DAdManager>::Instance();
  EXPECT_FALSE(ad->CacheRewardAd);
  EXPECT_TRUE(truthy("MonoSingleton_DAdManager.Instance == ad"));
  rt.loop().step(1.0 / 60);
  // The Inited callback receives the boolean true, the other two receive numbers: 6 for Closed and
  // 5 for the state built with IntToEnum(5).
  EXPECT_TRUE(truthy("got.inited == true and got.main and got.closed == 6 and got.earned == 5"));
  EXPECT_TRUE(log.contains("adInfo Closed 6"));
  // One step drains the whole queue, so reports queued together also arrive together.
  EXPECT_TRUE(ad->toCallbackQueue.empty());
  EXPECT_TRUE(truthy("DAdManager.AdState.Inited == 20 and DAdManager.AdState.IntToEnum(7) == 7"));
  // The singleton base's own Init keeps the manager's object through scene loads.
  run("MonoSingleton_DAdManager.Init(ad)");
}

TEST_F(PlatformBindingsTest, NativeInfoAndShareUtilAsScriptsSeeThem) {
  // The bound call and the direct call must agree, so the id stays the same from one call to the
  // next.
  EXPECT_EQ(text("NativeInfo.GetNewDeviceID()"), NativeInfo::GetNewDeviceID());
  EXPECT_EQ(text("NativeInfo.GetNewDeviceID()").size(), 32u);
  EXPECT_EQ(text("NativeInfo.GetDeviceID()"), NativeInfo::GetDeviceID());
  EXPECT_EQ(text("NativeInfo.GetDeviceDetail()"), NativeInfo::GetDeviceDetail());
  EXPECT_EQ(text("NativeInfo.GetOperateSystemVer()"), NativeInfo::GetOperateSystemVer());
  EXPECT_EQ(text("NativeInfo.GetDeviceModel()"), NativeInfo::GetDeviceModel());
  EXPECT_EQ(text("NativeInfo.GetBundleIdentifier()"), NativeInfo::GetBundleIdentifier());
  run("NativeInfo.Vibrate(30, 2) NativeInfo.SetClipText('copied')");
  EXPECT_TRUE(truthy("type(DShareUtil) == 'table'"));
  // A wrong argument is the script's error.
  EXPECT_TRUE(truthy("not pcall(NativeInfo.Vibrate, 'long', 2)"));
}

}  // namespace
