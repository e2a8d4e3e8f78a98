// The account SDK path end to end: the desktop SDK answers on its own thread, QuickSdkHandler
// replays the answers on the main thread, SDKManager delivers platform events one per frame.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "platform/DesktopAccountSdk.h"
#include "platform/QuickSdkHandler.h"
#include "platform/SDKManager.h"
#include "platform_test_support.h"

using namespace halvorn;
using platform_test::TempData;
using testsupport::ThreadedLogCapture;

namespace {

// Drives account requests through the handler and checks which callbacks run, when and how often.
// Most tests install an SDK with their own settings, attach a handler, set its callbacks, make
// requests and then call settle, which waits for the SDK thread and steps one frame. Callbacks run
// inside that step on the main thread, so the locals they fill need no lock. The installed SDK is
// global: a new install replaces it, and the fixture clears it at the end. The last test posts
// platform events to SDKManager from several threads instead.
constexpr const char* kToken = "tok-9f8e7d6c5b4a";
// One uid is text and the other a number, and both must be found by their text form. Both tokens
// start with "tok-", so one search for that prefix covers either of them.
constexpr const char* kTwoAccounts = R"({"accounts": [
  {"uid": "1001", "userName": "alice", "token": "tok-9f8e7d6c5b4a"},
  {"uid": 1002, "userName": "bob", "token": "tok-other-secret"}]})";

// Takes the SDK out of its global place when the fixture is destroyed, also after a failed
// assertion has ended the test early.
struct SdkGuard {
  ~SdkGuard() { SetAccountSdk(nullptr); }
};

// Members are destroyed in reverse order: the runtime goes first, then the log capture, then the
// guard clears the SDK, and the temporary folder goes last.
class AccountSdkTest : public ::testing::Test {
 protected:
  // Ownership moves to SetAccountSdk, so the raw pointer is taken before the move. It refers to
  // the SDK installed last and must not be used once another has replaced it.
  DesktopAccountSdk& install(DesktopSdkSettings settings) {
    auto sdk = std::make_unique<DesktopAccountSdk>(std::move(settings));
    sdk_ = sdk.get();
    SetAccountSdk(std::move(sdk));
    return *sdk_;
  }
  // Lets the SDK thread answer everything asked so far, then runs one frame.
  void settle() {
    // The wait comes before the step so that the answers are already queued when the frame starts.
    // Stepping first could miss an answer still being made. sdk_ is null until install has run, so
    // a test has to install before it settles.
    sdk_->waitIdle();
    rt.loop().step(1.0 / 60);
  }
  // Each call makes a new "Boot" object with its own handler, so tests that loop over cases
  // destroy it at the end of the round.
  QuickSdkHandler* addHandler() { return engine::GameObject::create("Boot")->addComponent<QuickSdkHandler>(); }

  TempData data;
  SdkGuard guard;
  ThreadedLogCapture log;
  engine::Runtime rt;
  DesktopAccountSdk* sdk_ = nullptr;
};

TEST_F(AccountSdkTest, InitialisationFailureCallsBackOnceWithFalse) {
  DesktopSdkSettings s;
  s.initFails = true;
  s.initFailMessage = "no network";
  install(s);
  auto* boot = engine::GameObject::create("GameMain");
  std::vector<bool> results;
  SDKManager::SDKInit(boot, [&](bool ok) { results.push_back(ok); });
  // SDKInit attaches the handler to the object itself, so it can be looked up right after the
  // call.
  auto* handler = boot->getComponent<QuickSdkHandler>();
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(results.empty());  // never during the call

  settle();
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_FALSE(handler->sdkInitSuccess);
  EXPECT_EQ(log.count("title: onInitFailed, message: msg: no network"), 1u);

  // A later re-initialisation through the same handler does not reach the boot callback again.
  handler->reInit();
  settle();
  // A second frame gives a late extra call the chance to show up before the list is compared.
  settle();
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_FALSE(handler->sdkInitSuccess);
}

TEST_F(AccountSdkTest, InitialisationSuccessAndParentChannel) {
  DesktopSdkSettings s;
  // The parent channel is seen here only through the log: the setting 5 has to appear as the
  // message of the getparentChannel line.
  s.parentChannelType = 5;
  install(s);
  auto* boot = engine::GameObject::create("GameMain");
  std::vector<bool> results;
  SDKManager::SDKInit(boot, [&](bool ok) { results.push_back(ok); });
  settle();
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_TRUE(boot->getComponent<QuickSdkHandler>()->sdkInitSuccess);
  EXPECT_EQ(log.count("title: onInitSuccess, message: "), 1u);
  EXPECT_EQ(log.count("title: getparentChannel, message: 5"), 1u);
}

TEST_F(AccountSdkTest, StartingAgainKeepsTheOneHandler) {
  install({});
  auto* boot = engine::GameObject::create("GameMain");
  std::vector<std::string> results;
  SDKManager::SDKInit(boot, [&](bool ok) { results.push_back(ok ? "first true" : "first false"); });
  settle();
  auto* handler = boot->getComponent<QuickSdkHandler>();
  // The second start reuses the component on the object but replaces the boot callback: "second
  // true" is added, and "first true" is not repeated.
  SDKManager::SDKInit(boot, [&](bool ok) { results.push_back(ok ? "second true" : "second false"); });
  settle();
  EXPECT_EQ(boot->getComponents<QuickSdkHandler>().size(), 1u);
  EXPECT_EQ(boot->getComponent<QuickSdkHandler>(), handler);
  EXPECT_EQ(results, (std::vector<std::string>{"first true", "second true"}));
}

TEST_F(AccountSdkTest, StartingWithoutAnObjectFailsAtOnce) {
  std::vector<bool> results;
  // Without an object the callback runs during the call, so the result is compared with no frame
  // in between. No SDK is installed here either, so settle could not be used.
  SDKManager::SDKInit(nullptr, [&](bool ok) { results.push_back(ok); });
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_TRUE(log.contains("no scene object"));
}

// Requests and frames interleaved while the SDK thread answers: nothing is lost or doubled.
TEST_F(AccountSdkTest, ManyAnswersWhileFramesRun) {
  DesktopSdkSettings s;
  s.account = SdkUser{"7", "solo", "tok-solo"};
  install(s);
  auto* h = addHandler();
  int inits = 0, logins = 0, logouts = 0;
  h->OnInitSuccess = [&] { ++inits; };
  h->OnLoginSuccess = [&](const SdkUser&) { ++logins; };
  h->OnLogoutSuccess = [&] { ++logouts; };
  h->reInit();
  // Has to be a multiple of 3: logouts are asked for at i = 0, 3, ..., 297, which is 100 of them
  // and equals kRounds / 3. With 301 rounds there would be 101 logouts, but the division would
  // still give 100.
  constexpr int kRounds = 300;
  for (int i = 0; i < kRounds; ++i) {
    h->onLogin();
    if (i % 3 == 0) h->onLogout();
    rt.loop().step(1.0 / 60);
  }
  // The loop does not wait for the SDK thread, so answers to the last requests may still be on
  // their way when it ends.
  settle();
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(logins, kRounds);
  EXPECT_EQ(logouts, kRounds / 3);
  EXPECT_EQ(h->PendingSdkEvents(), 0u);
}

TEST_F(AccountSdkTest, ChannelSettingsReachTheHost) {
  struct Case {
    int32_t type;
    const char* number;
  } cases[] = {{7, "100007"}, {0, "100000"}, {123, "100123"}, {-1, "99999"}};
  for (const auto& c : cases) {
    DesktopSdkSettings s;
    s.channelType = c.type;
    s.channelHasExitDialog = c.type == 7;
    install(s);
    // The number is 100000 plus the channel type, as text: 7 gives "100007" and -1 gives "99999".
    // It is read straight from the installed SDK, with no handler or frame.
    EXPECT_EQ(SDKManager::getChannelLoginNumber(), c.number) << c.type;
    EXPECT_EQ(CurrentAccountSdk().channelHasExitDialog(), c.type == 7);
  }
}

TEST_F(AccountSdkTest, AnswersArriveOnTheMainThreadInOrder) {
  DesktopSdkSettings s;
  s.accountFile = data.write("accounts.json", kTwoAccounts);
  install(s);
  auto* h = addHandler();
  std::vector<std::string> seen;
  std::vector<std::thread::id> threads;
  // Stores the calling thread beside each event, so that order and thread can be checked
  // separately after the frame.
  auto note = [&](std::string what) {
    seen.push_back(std::move(what));
    threads.push_back(std::this_thread::get_id());
  };
  std::optional<SdkUser> loggedIn, switched;
  h->OnInitSuccess = [&] { note("init"); };
  h->OnLoginSuccess = [&](const SdkUser& u) {
    note("login " + u.uid);
    loggedIn = u;
  };
  h->OnSwitchAccountSuccess = [&](const SdkUser& u) {
    note("switch " + u.uid);
    switched = u;
  };
  h->OnLogoutSuccess = [&] { note("logout"); };
  h->OnExitSuccess = [&] { note("exit"); };

  // All asked in one frame; nothing arrives before the next one.
  h->reInit();
  h->onLogin();
  // Switching moves to the account after the current one and wraps round at the end of the file:
  // logged in as 1001, the first switch gives 1002 and the second 1001 again.
  sdk_->switchAccount();
  sdk_->switchAccount();
  h->onLogout();
  sdk_->exit();
  sdk_->waitIdle();
  EXPECT_TRUE(seen.empty());
  // Six requests, one queued event each. The SDK thread has finished by now, but no frame has run,
  // so no callback has been called.
  EXPECT_EQ(h->PendingSdkEvents(), 6u);
  rt.loop().step(1.0 / 60);

  EXPECT_EQ(seen, (std::vector<std::string>{"init", "login 1001", "switch 1002", "switch 1001", "logout", "exit"}));
  // The main thread steps the loop, so its id is the one each callback must have seen.
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  ASSERT_TRUE(loggedIn);
  EXPECT_EQ(loggedIn->userName, "alice");
  EXPECT_EQ(loggedIn->token, kToken);  // handed to the scripts for the game server
  ASSERT_TRUE(switched);
  EXPECT_EQ(switched->userName, "alice");
  // A switch is logged under the same title as a login, so 1001 is counted twice, for the login
  // and for the second switch.
  EXPECT_EQ(log.count("title: onLoginSuccess, message: uid: 1001, userName: alice"), 2u);
  EXPECT_EQ(log.count("title: onLoginSuccess, message: uid: 1002, userName: bob"), 1u);
  EXPECT_EQ(log.count("title: onLogoutSuccess, message: "), 1u);
  EXPECT_EQ(log.count("title: onExitSuccess, message: "), 1u);
  // No token in any line, from any thread.
  EXPECT_FALSE(log.contains("tok-"));
}

// The account is chosen in this order: one given in the settings, then the uid named in loginUid,
// then the first in the file. In the last case loginUid is "1002", yet 42 is logged in because the
// settings hold an account.
TEST_F(AccountSdkTest, LoginPicksTheConfiguredAccount) {
  struct Case {
    const char* name;
    bool useSetting;
    const char* loginUid;
    const char* expectUid;
  } cases[] = {
      {"first of the file", false, "", "1001"},
      {"chosen uid", false, "1002", "1002"},
      {"setting wins over the file", true, "1002", "42"},
  };
  const std::string file = data.write("accounts.json", kTwoAccounts);
  for (const auto& c : cases) {
    DesktopSdkSettings s;
    s.accountFile = file;
    s.loginUid = c.loginUid;
    if (c.useSetting) s.account = SdkUser{"42", "dev", "t"};
    install(s);
    auto* h = addHandler();
    std::string uid;
    h->OnLoginSuccess = [&](const SdkUser& u) { uid = u.uid; };
    h->reInit();
    h->onLogin();
    settle();
    EXPECT_EQ(uid, c.expectUid) << c.name;
    // The callback refers to this round's uid variable, so the handler has to go before the round
    // ends.
    engine::destroyImmediate(h->gameObject());
  }
}

TEST_F(AccountSdkTest, LoginFailuresSayWhyAndNeverShowTheToken) {
  struct Case {
    const char* name;
    const char* fileText;  // null: no file
    bool init;
    const char* loginUid;
    const char* expect;  // part of the error text
  } cases[] = {
      {"before initialisation", kTwoAccounts, false, "", "not initialised"},
      {"no file", nullptr, true, "", "cannot be read"},
      {"not JSON", R"({"accounts": [{"uid": "1", "token": "tok-broken)", true, "", "not valid JSON"},
      {"no list", R"({"uid": "1", "token": "tok-x"})", true, "", "no \"accounts\" list"},
      {"empty list", R"({"accounts": []})", true, "", "lists no account"},
      {"empty uid", R"({"accounts": [{"uid": "", "token": "tok-x"}]})", true, "", "account 0 needs"},
      {"token not text", R"({"accounts": [{"uid": "1", "token": 5}]})", true, "", "account 0 needs"},
      {"unknown uid", kTwoAccounts, true, "777", "no account with uid 777"},
  };
  for (const auto& c : cases) {
    DesktopSdkSettings s;
    // Nothing writes missing.json, so the path leads nowhere unless the case brings its own text.
    // That is how the "no file" case gets its read error.
    s.accountFile = (data.path() / "missing.json").string();
    if (c.fileText) s.accountFile = data.write("a.json", c.fileText);
    s.loginUid = c.loginUid;
    install(s);
    auto* h = addHandler();
    std::vector<std::string> errors;
    int logins = 0;
    h->OnLoginFailed = [&](const SdkError& e) { errors.push_back(e.errMsg); };
    h->OnLoginSuccess = [&](const SdkUser&) { ++logins; };
    if (c.init) h->reInit();
    h->onLogin();
    settle();
    // One login request must end in exactly one failure. ASSERT also protects the errors[0] below
    // from an empty list.
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_NE(errors[0].find(c.expect), std::string::npos) << c.name << ": " << errors[0];
    EXPECT_EQ(errors[0].find("tok-"), std::string::npos) << c.name;
    EXPECT_EQ(logins, 0) << c.name;
    EXPECT_TRUE(log.contains("title: onLoginFailed, message: msg: ")) << c.name;
    engine::destroyImmediate(h->gameObject());
  }
  // The capture spans all rounds, so this one search covers the log lines of each case above.
  EXPECT_FALSE(log.contains("tok-"));
}

TEST_F(AccountSdkTest, AccountFileReadableByOthersIsWarnedAbout) {
  DesktopSdkSettings s;
  // Read and write for the owner plus read for others (mode 604) is enough to trigger the warning,
  // which does not stop the login.
  s.accountFile = data.write(
      "open.json", kTwoAccounts,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::others_read);
  install(s);
  auto* h = addHandler();
  int logins = 0;
  h->OnLoginSuccess = [&](const SdkUser&) { ++logins; };
  h->reInit();
  h->onLogin();
  settle();
  EXPECT_EQ(logins, 1);  // still used
  EXPECT_TRUE(log.contains("can be read by other users"));
}

TEST_F(AccountSdkTest, LogoutBeforeInitialisationFails) {
  install({});
  auto* h = addHandler();
  std::vector<std::string> failed;
  int logouts = 0;
  // A refused logout has no callback of its own; it arrives through the general OnFailed, and the
  // log line names the request.
  h->OnFailed = [&](const std::string& t) { failed.push_back(t); };
  h->OnLogoutSuccess = [&] { ++logouts; };
  h->onLogout();
  settle();
  EXPECT_EQ(logouts, 0);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(log.contains("title: onFailed, message: msg: logout: the account SDK is not initialised"));
}

TEST_F(AccountSdkTest, UnsetCallbacksOnlyLog) {
  DesktopSdkSettings s;
  s.account = SdkUser{"7", "solo", "tok-solo"};
  install(s);
  auto* h = addHandler();
  h->reInit();
  h->onLogin();
  settle();
  // The handler keeps its own state and empties its queue whether or not a callback is set.
  EXPECT_TRUE(h->sdkInitSuccess);
  EXPECT_EQ(log.count("title: onLoginSuccess, message: uid: 7, userName: solo"), 1u);
  EXPECT_EQ(h->PendingSdkEvents(), 0u);
}

TEST_F(AccountSdkTest, RaisingCallbackDoesNotGetItsEventAgain) {
  DesktopSdkSettings s;
  s.account = SdkUser{"7", "solo", "tok-solo"};
  install(s);
  auto* h = addHandler();
  int inits = 0, logins = 0;
  h->OnInitSuccess = [&] {
    ++inits;
    // The event has to leave the queue before its callback runs. If it were removed afterwards,
    // the throw would skip the removal and the next frame would deliver init again.
    throw std::runtime_error("script error in init");
  };
  h->OnLoginSuccess = [&](const SdkUser&) { ++logins; };
  h->reInit();
  h->onLogin();
  settle();  // the init callback raises; the login waits for the next frame
  EXPECT_EQ(inits, 1);
  rt.loop().step(1.0 / 60);
  // The step before this one delivers the login; this one shows that neither event comes a second
  // time.
  rt.loop().step(1.0 / 60);
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(logins, 1);
}

TEST_F(AccountSdkTest, DestroyedHandlerGetsNothing) {
  DesktopSdkSettings s;
  s.account = SdkUser{"7", "solo", "tok-solo"};
  install(s);
  auto* h = addHandler();
  bool called = false;
  h->OnInitSuccess = [&] { called = true; };
  h->reInit();
  // The request has been made but no frame has delivered its answer, so the answer finds its
  // handler gone.
  engine::destroyImmediate(h->gameObject());
  settle();
  EXPECT_FALSE(called);
  // A new handler takes over the SDK.
  auto* next = addHandler();
  next->OnInitSuccess = [&] { called = true; };
  next->reInit();
  settle();
  EXPECT_TRUE(called);
}

TEST_F(AccountSdkTest, ExitFlow) {
  // The two flags pick the route of Exit. With a channel dialog the exit goes straight to the SDK,
  // even if the game has a dialog object; with only the game's dialog it waits for the player's
  // choice; with neither it goes straight through.
  struct Case {
    const char* name;
    bool channelDialog;
    bool dialogObject;
  } cases[] = {{"channel dialog", true, true}, {"own dialog", false, true}, {"no dialog at all", false, false}};
  for (const auto& c : cases) {
    DesktopSdkSettings s;
    s.channelHasExitDialog = c.channelDialog;
    install(s);
    // Has to exist before the handler's first frame, because that is when the handler looks for it
    // and hides it.
    engine::GameObject* dialog = c.dialogObject ? engine::GameObject::create("ExitDialog") : nullptr;
    auto* h = addHandler();
    int exits = 0;
    h->OnExitSuccess = [&] { ++exits; };
    rt.loop().step(1.0 / 60);  // start: the dialog is found and hidden
    if (dialog) {
      EXPECT_FALSE(dialog->activeSelf()) << c.name;
      EXPECT_EQ(h->mExitDialogCanvas.get(), dialog) << c.name;
    }
    h->Exit();
    settle();
    if (c.channelDialog || !c.dialogObject) {
      EXPECT_EQ(exits, 1) << c.name;
      if (dialog) {
        EXPECT_FALSE(dialog->activeSelf()) << c.name;
      }
    } else {
      EXPECT_EQ(exits, 0) << c.name;
      EXPECT_TRUE(dialog->activeSelf()) << c.name;
      // Cancelling hides the dialog and asks the SDK for nothing, so the settle after it must
      // leave exits at 0.
      h->OnExitDialogCancel();
      settle();
      EXPECT_FALSE(dialog->activeSelf()) << c.name;
      EXPECT_EQ(exits, 0) << c.name;
      // Shows the dialog again; the confirmation that follows hides it and sends the one exit
      // request.
      h->Exit();
      h->OnExitDialogConfirm();
      settle();
      EXPECT_FALSE(dialog->activeSelf()) << c.name;
      EXPECT_EQ(exits, 1) << c.name;
    }
    engine::destroyImmediate(h->gameObject());
    // The dialog has to go as well, or the "no dialog at all" round could still find the one from
    // the round before.
    if (dialog) engine::destroyImmediate(dialog);
  }
}

// Platform-side events posted from other threads while the main thread runs frames: every event
// arrives once, one per frame, each thread's events in the order it posted them.
TEST_F(AccountSdkTest, PlatformEventsFromOtherThreads) {
  install({});
  auto* manager = engine::GameObject::create("SDKManager")->addComponent<SDKManager>();
  manager->clear();
  std::vector<std::string> got;
  // Posting happens on other threads, but this callback runs in the frame step, so got is used by
  // the main thread alone.
  manager->loginSuccess = [&](const std::string& t) { got.push_back(t); };
  constexpr int kThreads = 4, kEach = 50;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([t, &running] {
      for (int i = 0; i < kEach; ++i) {
        // The text carries poster and position, such as "2:17", so the order can be checked for
        // each thread afterwards.
        SDKManager::LoginSuccess(std::to_string(t) + ":" + std::to_string(i));
        if (i % 8 == 0) std::this_thread::yield();
      }
      --running;
    });
  // Frames run while the posters may be starved on a loaded machine, so the bound is on the frames
  // after they finished; the posters are joined on every path.
  int framesAfter = 0;
  // Both conditions are needed: the queue can be empty for a moment while posters are still
  // working, and events can remain after they have finished.
  while (running > 0 || SDKManager::PendingEvents() > 0) {
    size_t before = got.size();
    rt.loop().step(1.0 / 60);
    // At one event a frame, at most 200 are left when the posters finish, so 210 frames are
    // enough. Leaving by break rather than by a fatal assertion keeps the joins below reachable.
    if (running == 0 && ++framesAfter > kThreads * kEach + 10) break;
    EXPECT_LE(got.size(), before + 1);
  }
  // Destroying a std::thread that has not been joined ends the program, so this comes before the
  // fatal assertion.
  for (auto& p : posters) p.join();
  ASSERT_EQ(got.size(), size_t(kThreads * kEach));
  // next[t] is the position expected from thread t. After "2:0" only "2:1" may follow for thread
  // 2, while events of other threads may fall in between.
  std::vector<int> next(kThreads, 0);
  for (const auto& text : got) {
    int t = std::stoi(text.substr(0, text.find(':')));
    int i = std::stoi(text.substr(text.find(':') + 1));
    EXPECT_EQ(i, next[t]) << text;
    next[t] = i + 1;
  }
}

}  // namespace
