// Script-bound components: the class contract and the hook order against the engine's, binding
// once, failures that leave a component unbound, module names and string keys that are never run
// as code, the instance setter, the host's lookup by class and LuaLocalStr.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "engine/lua/FileFinder.h"
#include "engine/lua/LuaState.h"
#include "engine/ui/Text.h"
#include "script/LuaMgr.h"
#include "script/LuaMono.h"
#include "support/TestSupport.h"

namespace {
using halvorn::LuaMgr;
using halvorn::LuaMono;
using testsupport::LogCapture;
using testsupport::TempDir;

// One log shared by both sides: HookRecorder writes to it directly, the script classes through the
// global record that SetUp registers. Tests compare it whole, so order and repeats count.
std::vector<std::string> g_events;
void record(const std::string& what) { g_events.push_back(what); }

// Records the engine's own hook calls, beside the script class on the same object.
class HookRecorder : public engine::Behaviour {
  ENGINE_OBJECT(HookRecorder, engine::Behaviour)

 public:
  HookRecorder() = default;

 protected:
  void awake() override { record("engine Awake"); }
  void onEnable() override { record("engine OnEnable"); }
  void start() override { record("engine Start"); }
  void fixedUpdate() override { record("engine FixedUpdate"); }
  void update() override { record("engine Update"); }
  void lateUpdate() override { record("engine LateUpdate"); }
  void onDisable() override { record("engine OnDisable"); }
  void onDestroy() override { record("engine OnDestroy"); }
};

// A class recording every call into it.
constexpr const char* kRecorderClass = R"lua(
local Recorder = {}
Recorder.__index = Recorder
function Recorder.new(cls, go, params)
  record('lua new ' .. go.name .. ' ' .. #params)
  return setmetatable({ go = go }, cls)
end
for _, name in ipairs({ 'Awake', 'OnEnable', 'Start', 'FixedUpdate', 'Update', 'LateUpdate', 'OnDisable', 'OnDestroy' }) do
  Recorder[name] = function(self) record('lua ' .. name) end
end
function Recorder:InitGenerate(params)
  local parts = {}
  for i, v in ipairs(params) do parts[i] = tostring(v) end
  record('lua InitGenerate ' .. table.concat(parts, ','))
end
return Recorder
)lua";

class LuaMonoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = engine::lua::FileFinder::instance().searchPaths();
    g_events.clear();
    runtime_ = std::make_unique<engine::Runtime>();
    mgr().Restart();
    mgr().lua->setIndexErrors(false);
    mgr().AddLuaSearchPath(dir_.path.string());
    engine::lua::function<&record>(mgr().lua->L(), "record");
    halvorn::RegisterLuaMonoComponents();
  }
  // Undoes SetUp: the state is closed while the runtime still exists, then the search paths, which
  // are shared by the whole process, are put back as they were. Without that the deleted folder of
  // this test would stay on the list.
  void TearDown() override {
    mgr().Close();
    runtime_.reset();
    auto& f = engine::lua::FileFinder::instance();
    f.clear();
    for (auto& p : saved_) f.addSearchPath(p);
  }
  static LuaMgr& mgr() { return LuaMgr::Instance(); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime_->loop().step(engine::Time::fixedDeltaTime());
  }
  // Gives the first result of a chunk as text. No result and nil both read "nil", and other
  // non-strings read "?", so chunks wrap booleans in tostring. A script error is thrown on to the
  // caller.
  std::string lua(const std::string& code) {
    auto r = mgr().lua->doString(code);
    return r.empty() || r[0].isNil() ? "nil" : r[0].isString() ? r[0].toString() : "?";
  }
  // A scene object from a template whose LuaMono names `script`.
  engine::GameObject* bound(const std::string& name, const std::string& script) {
    // The field comes with the node, so LuaScript is already set when the component awakes and
    // binds. A class that fails to load does not make the template fail: the object is still
    // returned, with its LuaMono unbound.
    nlohmann::json node = {{"name", name},
                           {"components", {{{"type", "LuaMono"}, {"fields", {{"LuaScript", script}}}}}}};
    auto made = engine::instantiate(node);
    EXPECT_TRUE(made) << made.message();
    return made ? *made : nullptr;
  }

  TempDir dir_;
  std::unique_ptr<engine::Runtime> runtime_;
  // A copy by value is needed: searchPaths() returns a reference to the live list, which TearDown
  // clears before it adds these back.
  std::remove_cvref_t<decltype(engine::lua::FileFinder::instance().searchPaths())> saved_;
};

TEST(LuaClassOf, TakesTheLastSegmentWithoutDotLua) {
  struct Case {
    const char* script;
    const char* cls;
  } cases[] = {{"ui/panels/Login.lua", "Login"}, {"Login", "Login"}, {"a/b.lua.lua", "b"}, {"x.luac/Pack.lua", "Pack"}};
  // "x.luac/Pack.lua" loses its folder, so the ".lua" inside that folder's name does not matter;
  // from "a/b.lua.lua" the segment b.lua.lua is left, and both endings go.
  for (auto& c : cases) EXPECT_EQ(halvorn::LuaClassOf(c.script), c.cls) << c.script;
}

TEST_F(LuaMonoTest, HooksReachTheInstanceInTheEnginesOrder) {
  // require receives the class name: the module is found on the search path by that name.
  dir_.write("Recorder.lua", kRecorderClass);
  engine::GameObject* go = engine::GameObject::create("Holder");
  // Kept inactive while it is put together: on an active object LuaMono would awake inside
  // addComponent, before LuaScript is set.
  go->setActive(false);
  go->addComponent<HookRecorder>();
  go->addComponent<LuaMono>()->LuaScript = "ui/panels/Recorder.lua";
  go->setActive(true);
  LuaMono* mono = go->getComponent<LuaMono>();
  EXPECT_TRUE(mono->inited);
  EXPECT_EQ(mono->LuaClass, "Recorder");
  // A first frame (physics steps come before the start of new components), then one long enough
  // for one physics step.
  runtime_->loop().step(engine::Time::fixedDeltaTime() * 0.5f);
  // Half a step and a whole one add up to 1.5 fixed steps, so exactly one FixedUpdate falls due,
  // in the second frame.
  runtime_->loop().step(engine::Time::fixedDeltaTime());
  go->setActive(false);
  engine::destroyImmediate(go);
  // HookRecorder was added first, so its line comes before the script's in every phase. Binding
  // happens within LuaMono's awake: new, Awake and InitGenerate run before OnEnable, with no
  // parameters, hence the 0 and the trailing blank.
  const std::vector<std::string> expected = {
      // Each component comes to life (awake, then onEnable) in the order it was added.
      "engine Awake",      "engine OnEnable",   "lua new Holder 0",   "lua Awake",        "lua InitGenerate ",
      "lua OnEnable",      "engine Start",      "lua Start",          "engine Update",    "lua Update",
      "engine LateUpdate", "lua LateUpdate",    "engine FixedUpdate", "lua FixedUpdate",  "engine Update",
      "lua Update",        "engine LateUpdate", "lua LateUpdate",     "engine OnDisable", "lua OnDisable",
      "engine OnDestroy",  "lua OnDestroy"};
  EXPECT_EQ(g_events, expected);
}

TEST_F(LuaMonoTest, MissingHooksAreSkippedAndInitBindsOnce) {
  // The instance is an empty table that reaches the class through __index, so Update must be
  // looked up with metatables honoured. Awake, Start and the other hooks exist nowhere and are
  // passed over.
  dir_.write("OnlyUpdate.lua", R"lua(
    local C = {}
    function C.new(cls, go) record('new') return setmetatable({}, { __index = cls }) end
    function C:Update() record('Update') end
    return C)lua");
  engine::GameObject* go = bound("Holder", "OnlyUpdate");
  LuaMono* mono = go->getComponent<LuaMono>();
  // The template has already bound it, so Init just reports success: its parameters go unused and
  // new is not called again.
  EXPECT_TRUE(mono->Init({1, 2}));
  frames(2);
  EXPECT_EQ(g_events, (std::vector<std::string>{"new", "Update", "Update"}));
}

TEST_F(LuaMonoTest, AClassThatFailsToLoadLeavesTheComponentUnbound) {
  dir_.write("Broken.lua", "local C = {}\nfunction C.new() error('no instance today') end\nreturn C\n");
  dir_.write("NoNew.lua", "return {}\n");
  struct Case {
    const char* script;
    const char* fragment;
  } cases[] = {{"Missing", "cannot open Missing: No such file or directory"},
               {"Broken", "no instance today"},
               {"NoNew", "has no function 'new'"}};
  for (auto& c : cases) {
    LogCapture log;
    engine::GameObject* go = bound(std::string("Holder") + c.script, c.script);
    ASSERT_NE(go, nullptr);
    LuaMono* mono = go->getComponent<LuaMono>();
    ASSERT_NE(mono, nullptr) << c.script;
    EXPECT_FALSE(mono->inited);
    EXPECT_FALSE(mono->LuaScriptIns().valid());
    ASSERT_EQ(log.count(engine::LogType::Error), 1) << c.script;
    // The message is taken by position, so the binding error has to be the first thing logged for
    // this case.
    const std::string& line = log.messages[0].message;
    EXPECT_NE(line.find(std::string("class '") + c.script + "' on 'Holder" + c.script + "'"), std::string::npos)
        << line;
    EXPECT_NE(line.find(c.fragment), std::string::npos) << line;
    if (std::string(c.script) != "NoNew") {
      EXPECT_NE(line.find("stack traceback"), std::string::npos) << line;
    }
    frames(1);  // the unbound hooks do nothing
  }
}

TEST_F(LuaMonoTest, TheModuleNameIsNeverRunAsCode) {
  LogCapture log;
  // Pasted into a quoted chunk, this name would close the string after x, set the global injected
  // and comment out the rest. As plain data it is just a module that does not exist, and the
  // message repeats it whole.
  engine::GameObject* go = bound("Holder", "x' injected = true --");
  EXPECT_FALSE(go->getComponent<LuaMono>()->inited);
  EXPECT_EQ(lua("return tostring(injected)"), "nil");
  EXPECT_TRUE(log.contains(engine::LogType::Error, "cannot open x' injected = true --: No such file"));
}

TEST_F(LuaMonoTest, ScriptsBindAddedComponentsAndReplaceInstances) {
  dir_.write("Recorder.lua", kRecorderClass);
  // The object is active, so the component awakes with no script named and stays unbound until
  // Init. The second Init changes nothing. mono is left global because the later chunks use it.
  EXPECT_EQ(lua(R"lua(
    local go = Engine.GameObject.New('Made')
    mono = go:AddComponent(typeof(LuaMono))
    local before = tostring(mono.inited)
    mono.LuaScript = 'ui/Recorder.lua'
    mono:Init({ 'a', 7 })
    mono:Init({ 'again' })
    return before .. ' ' .. tostring(mono.inited) .. ' ' .. mono.LuaClass .. ' ' .. #mono.paramObjs)lua"),
            "false true Recorder 0");
  EXPECT_EQ(g_events, (std::vector<std::string>{"lua new Made 2", "lua Awake", "lua InitGenerate a,7"}));
  g_events.clear();
  // Assigning the instance runs its Awake at once but not InitGenerate, and the old instance gets
  // no more calls.
  EXPECT_EQ(lua(R"lua(
    local other = { Awake = function(self) record('other Awake ' .. self.tag) end, tag = 'T' }
    mono.LuaScriptIns = other
    return tostring(mono.LuaScriptIns == other))lua"),
            "true");
  frames(1);
  // The new instance has no Start or Update: only its Awake ran.
  EXPECT_EQ(g_events, (std::vector<std::string>{"other Awake T"}));
  g_events.clear();
  // Reload builds a new instance from the class that LuaScript still names, replacing the assigned
  // table; the earlier parameters 'a' and 7 are not passed again.
  lua("mono:Reload()");
  EXPECT_EQ(g_events, (std::vector<std::string>{"lua new Made 0", "lua Awake", "lua InitGenerate "}));
  // Init from a script raises what went wrong.
  EXPECT_THROW(lua("local m = Engine.GameObject.New('B'):AddComponent(typeof(LuaMono)) m.LuaScript = 'Nope' m:Init()"),
               engine::lua::LuaError);
}

TEST_F(LuaMonoTest, TheHostFindsInstancesByClassName) {
  dir_.write("Recorder.lua", kRecorderClass);
  EXPECT_FALSE(mgr().GetComponentLua("Recorder").valid());
  engine::GameObject* first = bound("First", "a/Recorder.lua");
  // Another folder but the same class name. With two matches the lookup gives the instance made
  // first.
  bound("Second", "b/Recorder");
  engine::lua::LuaTable found = mgr().GetComponentLua("Recorder");
  ASSERT_TRUE(found.valid());
  EXPECT_TRUE(found == first->getComponent<LuaMono>()->LuaScriptIns());
  // Ordinal comparison.
  EXPECT_FALSE(mgr().GetComponentLua("recorder").valid());
  EXPECT_EQ(lua("local t = Singleton_LuaMgr.Instance:GetComponentLua('Recorder') return t.go.name"), "First");
}

TEST_F(LuaMonoTest, LocalStrFillsTheTextFromPlainKeysAndRemovesItself) {
  // Count is a number, and a value that is not a string leaves the text alone, just like a missing
  // key. The odd key is full of quotes and brackets, which a lookup built as source text would
  // misread.
  lua(R"lua(LocalStrEnum = { Title = 'Welcome', Count = 3, ['it\'s "q"]..x..['] = 'quoted' })lua");
  struct Case {
    const char* key;
    const char* text;
  } cases[] = {{"Title", "Welcome"},
               {"Missing", "before"},
               {"Count", "before"},
               {"it's \"q\"]..x..[", "quoted"},
               {"'] = 1 injected = true --", "before"}};
  for (auto& c : cases) {
    engine::GameObject* go = engine::GameObject::create("Label", true);
    go->setActive(false);
    go->addComponent<engine::ui::Text>()->setText("before");
    go->addComponent<halvorn::LuaLocalStr>()->EnumStr = c.key;
    go->setActive(true);
    EXPECT_EQ(go->getComponent<engine::ui::Text>()->text(), c.text) << c.key;
    // One frame gives the removal time to take effect; the component goes even when its key filled
    // nothing.
    frames(1);
    EXPECT_EQ(go->getComponent<halvorn::LuaLocalStr>(), nullptr) << c.key;
  }
  EXPECT_EQ(lua("return tostring(injected)"), "nil");
}

}  // namespace
