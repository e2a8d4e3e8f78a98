// The base module as scripts see it: EngineGlobal's fields both ways, its read-only run modes,
// statics and the server-clock advance, the run-mode enum, the host base classes and the
// singleton bases.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/BaseBindings.h"
#include "base/CoroutineManager.h"
#include "base/EngineGlobal.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/bindings/EngineBindings.h"

namespace {

using engine::RuntimePlatform;
using engine::lua::LuaError;
using engine::lua::LuaState;
using halvorn::EngineGlobal;

// A host component that is not exported itself: scripts see it as a HalvornBehaviour.
class Probe : public halvorn::HalvornBehaviour {
  ENGINE_OBJECT(Probe, halvorn::HalvornBehaviour)
 public:
  Probe() = default;
  // The test compares this log as a whole, so a missing, extra or reordered hook call fails it.
  std::vector<std::string> calls;
  void OnAwake() override { calls.push_back("awake"); }
  void Init() override { calls.push_back("init"); }
  // The delta is logged in whole milliseconds, cut by the int cast: 0.5 becomes "update500".
  void OnUpdate(float dt) override { calls.push_back("update" + std::to_string(int(dt * 1000))); }
  void OnFixedUpdate() override { calls.push_back("fixed"); }
};

// Members are built in order and destroyed in reverse, so the Lua state is created after the
// runtime and goes away while the runtime still exists.
struct BaseBindings : ::testing::Test {
  engine::Runtime runtime;
  LuaState state;
  // EngineGlobal's fields are static and outlive a test, so whatever an earlier test wrote to them
  // is still there. Only the two clock values are zeroed here; a test that depends on another
  // field must set it first.
  BaseBindings() {
    engine::App::reset();
    EngineGlobal::ServerTime = 0;
    EngineGlobal::tmpRealtimeSinceStartup = 0;
    engine::lua::registerEngineBindings(state);
    halvorn::RegisterBaseBindings(state);
  }
  // Platform and language are set on App by some tests; resetting here keeps them from leaking
  // into the next one.
  ~BaseBindings() override { engine::App::reset(); }
  // Takes the chunk's first result without a size check, so the code passed in must return at
  // least one value.
  std::string text(const std::string& code) { return state.doString(code)[0].toString(); }
  // The odd fallback stands in for a result that is not a number. No test expects -12345, so a
  // wrong type shows up as a mismatch instead of passing as 0.
  double number(const std::string& code) { return state.doString(code)[0].toNumber(-12345); }
};

// Each row makes a round trip on one static field: the script writes and the host reads, then the
// host writes a different value and the script reads. The second value differs from the first in
// each row, so a stale or one-way binding cannot pass.
TEST_F(BaseBindings, EveryEngineGlobalFieldReadsAndWritesBothWays) {
  using G = EngineGlobal;
  struct Case {
    const char* name;
    // This is Lua source pasted after an equals sign, so string values carry their own quotes, as
    // in 'a.example'.
    const char* scriptValue;            // what the script writes
    // Reading as text lets one table hold floats, integers, booleans, strings and an enum.
    std::function<std::string()> host;  // the host's field, as text
    std::function<void()> setHost;      // the host writes another value...
    // This is compared with Lua's tostring, not with "%f" text, so it is written in short form:
    // 0.25, not 0.250000.
    const char* seen;                   // ...that the script reads as this text
  };
  // Numbers as the script formats them with "%f".
  auto num = [](double v) {
    // The longest number here, 1700000000123.000000, takes 20 characters, well inside the buffer.
    char b[64];
    std::snprintf(b, sizeof b, "%f", v);
    return std::string(b);
  };
  // ServerTime's value needs more than 32 bits but is far below 2^53, so passing through a double
  // loses nothing. The platform row shows that an enum crosses as its plain number: the host
  // stores Android and the script reads 11.
  const Case cases[] = {
      {"TimeDelta", "0.5", [&] { return num(G::TimeDelta); }, [] { G::TimeDelta = 0.25f; }, "0.25"},
      {"FixedTime", "1.5", [&] { return num(G::FixedTime); }, [] { G::FixedTime = 2.5f; }, "2.5"},
      {"FixedTimeInt", "1500", [&] { return num(G::FixedTimeInt); }, [] { G::FixedTimeInt = 2500; }, "2500"},
      {"FixedDeltaTime", "0.5", [&] { return num(G::FixedDeltaTime); }, [] { G::FixedDeltaTime = 0.25f; }, "0.25"},
      {"FixedDeltaTimeInt", "20", [&] { return num(G::FixedDeltaTimeInt); }, [] { G::FixedDeltaTimeInt = 40; }, "40"},
      {"Time", "7", [&] { return num(G::Time); }, [] { G::Time = 8; }, "8"},
      {"OnlineMode", "true", [] { return std::string(G::OnlineMode ? "true" : "false"); },
       [] { G::OnlineMode = false; }, "false"},
      {"MaxActionPoint", "120", [&] { return num(G::MaxActionPoint); }, [] { G::MaxActionPoint = 5; }, "5"},
      {"ServerTime", "1700000000123", [&] { return num(double(G::ServerTime)); }, [] { G::ServerTime = 42; }, "42"},
      {"tmpRealtimeSinceStartup", "9", [&] { return num(G::tmpRealtimeSinceStartup); },
       [] { G::tmpRealtimeSinceStartup = 0; }, "0"},
      {"LuaError", "true", [] { return std::string(G::LuaError ? "true" : "false"); }, [] { G::LuaError = false; },
       "false"},
      {"platform", "2", [&] { return num(double(G::platform)); }, [] { G::platform = RuntimePlatform::Android; }, "11"},
      {"PublishCode1", "1", [&] { return num(G::PublishCode1); }, [] { G::PublishCode1 = 11; }, "11"},
      {"PublishCode2", "2", [&] { return num(G::PublishCode2); }, [] { G::PublishCode2 = 12; }, "12"},
      {"PublishCode3", "3", [&] { return num(G::PublishCode3); }, [] { G::PublishCode3 = 13; }, "13"},
      {"PublishCode4", "4", [&] { return num(G::PublishCode4); }, [] { G::PublishCode4 = 14; }, "14"},
      {"PublishCode5", "5", [&] { return num(G::PublishCode5); }, [] { G::PublishCode5 = 15; }, "15"},
      {"PublishCode6", "6", [&] { return num(G::PublishCode6); }, [] { G::PublishCode6 = 16; }, "16"},
      {"resHost", "'a.example'", [] { return G::resHost; }, [] { G::resHost = std::string("b"); }, "b"},
      {"origin_resHost", "'o.example'", [] { return G::origin_resHost; }, [] { G::origin_resHost = std::string("c"); },
       "c"},
      {"resUrl", "'/v/{0}/{1}'", [] { return G::resUrl; }, [] { G::resUrl = std::string("d"); }, "d"},
      {"cfgUrl", "'/c/{0}/{1}'", [] { return G::cfgUrl; }, [] { G::cfgUrl = std::string("e"); }, "e"},
      {"loginUrl", "'/l'", [] { return G::loginUrl; }, [] { G::loginUrl = std::string("f"); }, "f"},
      {"secretId", "'id'", [] { return G::secretId; }, [] { G::secretId = std::string("g"); }, "g"},
      {"secretKey", "'key'", [] { return G::secretKey; }, [] { G::secretKey = std::string("h"); }, "h"},
      {"origin_secretId", "'oid'", [] { return G::origin_secretId; }, [] { G::origin_secretId = std::string("i"); },
       "i"},
      {"origin_secretKey", "'okey'", [] { return G::origin_secretKey; }, [] { G::origin_secretKey = std::string("j"); },
       "j"},
      {"FrameRate", "30", [&] { return num(G::FrameRate); }, [] { G::FrameRate = 60; }, "60"},
      {"extraVersion", "3", [&] { return num(G::extraVersion); }, [] { G::extraVersion = 1; }, "1"},
  };
  for (const auto& c : cases) {
    const std::string field = std::string("EngineGlobal.") + c.name;
    // For the first row this runs "EngineGlobal.TimeDelta = 0.5".
    state.doString(field + " = " + c.scriptValue);
    // Lua evaluates the same literal to build the expected text. A number goes through "%f", so
    // 0.5 gives "0.500000" just as num does on the host; strings and booleans go through tostring,
    // which drops the quotes of 'a.example'.
    std::string expected = state
                               .doString(std::string("local v = ") + c.scriptValue +
                                         " return type(v) == 'number' and string.format('%f', v) or tostring(v)")[0]
                               .toString();
    EXPECT_EQ(c.host(), expected) << c.name;
    c.setHost();
    EXPECT_EQ(text("return tostring(" + field + ")"), c.seen) << c.name;
  }

  // The one instance field, on the scene's EngineGlobal component.
  auto* global = engine::GameObject::create("Global")->addComponent<EngineGlobal>();
  // Instance only finds a component already in the scene, so the component has to be added before
  // this runs.
  state.doString("MonoSingleton_EngineGlobal.Instance.Obfuscation = true");
  EXPECT_TRUE(global->Obfuscation);
  global->Obfuscation = false;
  // The write went through MonoSingleton_EngineGlobal and this read goes through EngineGlobal;
  // both names must reach the same component.
  EXPECT_EQ(text("return tostring(EngineGlobal.Instance.Obfuscation)"), "false");
}

// The modes are worked out from App's current platform on each read, so changing the platform
// between two reads must change the answer without registering anything again.
TEST_F(BaseBindings, RunModesAreReadOnlyAndFollowTheRunningPlatform) {
  struct Case {
    RuntimePlatform running;
    bool bundle;
    EngineGlobal::LuaMode mode;
  };
  const Case cases[] = {{RuntimePlatform::Android, true, EngineGlobal::LuaMode::PackMode},
                        {RuntimePlatform::IPhonePlayer, true, EngineGlobal::LuaMode::PackMode},
                        {RuntimePlatform::LinuxPlayer, false, EngineGlobal::LuaMode::ContentMode},
                        {RuntimePlatform::WindowsEditor, false, EngineGlobal::LuaMode::ContentMode}};
  // The order of the rows matters: the last one leaves WindowsEditor running, and the engine_mode
  // check at the end of the test needs its ContentMode.
  for (const auto& c : cases) {
    engine::App::setPlatform(c.running);
    EXPECT_EQ(text("return tostring(EngineGlobal.BundleMode)"), c.bundle ? "true" : "false");
    EXPECT_EQ(number("return EngineGlobal.luaMode"), double(c.mode));
  }
  // Writing a read-only member must raise an error that reaches the host as LuaError, not be
  // silently dropped.
  EXPECT_THROW(state.doString("EngineGlobal.BundleMode = false"), LuaError);
  EXPECT_THROW(state.doString("EngineGlobal.luaMode = 1"), LuaError);

  // Each enum value gets its own decimal digit, so one number checks all three: 0 + 10 * 1 + 100 *
  // 3 = 310, meaning ContentMode 0, ResourceMode 1 and PackMode 3.
  EXPECT_EQ(number("local M = EngineGlobal.LuaMode return M.ContentMode + 10 * M.ResourceMode + 100 * M.PackMode"),
            310);
  EXPECT_EQ(number("return EngineGlobal.LuaMode.IntToEnum(3)"), 3);
  // The mode is first stored in a script global, then compared with the enum constant, so a mode
  // kept by a script must still compare equal.
  EXPECT_EQ(
      number("engine_mode = EngineGlobal.luaMode return engine_mode == EngineGlobal.LuaMode.ContentMode and 1 or 0"),
      1);
}

TEST_F(BaseBindings, StaticsAndTheServerClockAdvance) {
  struct Name {
    RuntimePlatform platform;
    const char* name;
  };
  for (auto [platform, name] :
       {Name{RuntimePlatform::WindowsPlayer, "Windows"}, Name{RuntimePlatform::Android, "Android"},
        Name{RuntimePlatform::IPhonePlayer, "iOS"}, Name{RuntimePlatform::LinuxPlayer, "unkown"}}) {
    // GetPlatformName reads the EngineGlobal.platform field, not App's running platform, so
    // writing the field from the script is enough to change the name.
    state.doString("EngineGlobal.platform = " + std::to_string(int(platform)));
    EXPECT_EQ(text("return EngineGlobal.GetPlatformName()"), name);
  }

  state.doString(
      "EngineGlobal.FixedTime, EngineGlobal.FixedDeltaTime = 1, 0.02 "
      "EngineGlobal.FixedTimeInt, EngineGlobal.FixedDeltaTimeInt = 1000, 20 EngineGlobal.Time = 1.05");
  // The result is the first fixed step strictly after Time. From 1 in steps of 0.02, two steps
  // give 1.04, which is not past 1.05, and three give 1.06, hence 1000 + 3 * 20 = 1060.
  EXPECT_EQ(number("return EngineGlobal.GetCurrentFixedTimeInt()"), 1060);

  engine::App::setSystemLanguage(engine::SystemLanguage::ChineseTraditional);
  // The three answers are joined in call order, so the expected text reads as simplified false,
  // traditional true, English false.
  EXPECT_EQ(text("return tostring(EngineGlobal.isSimpleChinese()) .. tostring(EngineGlobal.isTraditionalChinese()) "
                 ".. tostring(EngineGlobal.isEnglish())"),
            "falsetruefalse");

  // No component in the scene: the MonoSingleton base finds nothing and creates nothing.
  EXPECT_EQ(number("return MonoSingleton_EngineGlobal.Instance == nil and 1 or 0"), 1);
  auto* global = engine::GameObject::create("Global")->addComponent<EngineGlobal>();
  runtime.loop().step(0.25);  // a real-time reading of 0 would mean "clock not running"
  // Setting the time also stamps the current real time, 250 ms. Disabling the component then stops
  // its per-frame advance, leaving the later explicit call as the only thing that moves the clock.
  // g is a global, so the following chunks can still use it.
  state.doString("g = MonoSingleton_EngineGlobal.Instance EngineGlobal.SetServerTime(1000) g.enabled = false");
  EXPECT_EQ(number("return g:LoadConfig() and 1 or 0"), 1);
  runtime.loop().step(1.5);  // the disabled component's own hook does not run
  EXPECT_EQ(EngineGlobal::ServerTime, 1000);
  // Called as a plain method, Update works on a disabled component too. It adds all real time
  // since the stamp: 1000 + 1500 = 2500.
  state.doString("g:Update()");
  EXPECT_EQ(EngineGlobal::ServerTime, 2500);
  EXPECT_EQ(number("return (g == EngineGlobal.Instance and typeof(g).Name == 'EngineGlobal') and 1 or 0"), 1);
  (void)global;
}

TEST_F(BaseBindings, BaseClassesAndTheCoroutineManager) {
  auto* probe = engine::GameObject::create("P")->addComponent<Probe>();
  state.setGlobal("probe", probe);
  // The script calls the methods bound for the base class, and virtual dispatch carries them to
  // Probe's overrides. The log then holds exactly these four calls, so adding the component must
  // not have logged any itself.
  state.doString("probe:OnAwake() probe:Init() probe:OnUpdate(0.5) probe:OnFixedUpdate()");
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"awake", "init", "update500", "fixed"}));
  // A component whose own class is not exported reads as its nearest exported base.
  EXPECT_NE(text("return tostring(probe)").find("(HalvornBehaviour)"), std::string::npos);

  // Each New makes a separate object with its own identity: equal to itself, unequal to the next
  // one.
  EXPECT_EQ(number("local a, b = HalvornObject.New(), HalvornObject.New() "
                   "return (a ~= b and a == a and type(a) == 'userdata') and 1 or 0"),
            1);
  EXPECT_THROW(state.doString("HalvornObject.New():Nope()"), LuaError);

  // The script asks first, with no manager in the scene, so this call creates it; the host's call
  // on the next line must then find that same object.
  state.doString("cm = MonoNewSingleton_CoroutineManager.Instance");
  state.setGlobal("hostCm", halvorn::CoroutineManager::Instance());
  // The manager reaches the script by three routes, and Lua equality must treat them as one
  // object.
  EXPECT_EQ(number("return (cm ~= nil and cm == hostCm and CoroutineManager.Instance == cm) and 1 or 0"), 1);
  EXPECT_EQ(text("return cm.gameObject.name"), "CoroutineManager");
}

}  // namespace
