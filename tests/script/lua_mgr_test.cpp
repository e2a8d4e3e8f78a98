// The Lua host: reading scripts in every run mode, search paths, the script bundle keys, calls,
// restarts and the start with native modules.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "engine/bundles/BundleBuilder.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Runtime.h"
#include "engine/lua/FileFinder.h"
#include "engine/lua/LuaLooper.h"
#include "script/LuaMgr.h"
#include "script/ScriptBindings.h"
#include "support/TestSupport.h"
#include "util/DcmDLL.h"

namespace {
using testsupport::LogCapture;
using testsupport::TempDir;

namespace fs = std::filesystem;
using engine::lua::FileFinder;
using engine::lua::LuaError;
using halvorn::EngineGlobal;
using halvorn::LuaMgr;
using Mode = EngineGlobal::LuaMode;

std::string text(const std::optional<std::vector<uint8_t>>& b) {
  return b ? std::string(b->begin(), b->end()) : "(null)";
}

// Counts the native decipher calls.
struct CountingCipher {
  static inline int decrypts = 0;
  static unsigned char* Decrypt(const unsigned char* s, int32_t* n, const unsigned char* k, int32_t ks) {
    ++decrypts;
    return halvorn::DcmDLL::LinkedLibrary().Decrypt_d(s, n, k, ks);
  }
  static inline const halvorn::DcmLibrary table = {halvorn::DcmDLL::LinkedLibrary().Encrypt_d, &Decrypt,
                                                   halvorn::DcmDLL::LinkedLibrary().Free_d};
};

class LuaMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FileFinder::instance().searchPaths();
    FileFinder::instance().clear();
    engine::App::reset();
    mgr.luaModeSource = [this] { return mode; };
  }
  void TearDown() override {
    auto& f = FileFinder::instance();
    f.clear();
    for (auto& p : saved_) f.addSearchPath(p);
    f.setLowerCaseNames(false);
    engine::App::reset();
  }
  // The two patterns the boot driver registers for the installed script folder.
  void installScripts(const TempDir& dir) {
    mgr.AddLuaSearchPath(dir.path.string());
    mgr.AddFileSearchPath(dir.path.string());
  }

  Mode mode = Mode::ContentMode;
  LuaMgr mgr;
  std::vector<std::string> saved_;
};

TEST_F(LuaMgrTest, PackModeFindsLowerCaseInstalledScripts) {
  TempDir dir;
  dir.write("luastarter.lua", "-- starter");
  dir.write("ui/login.lua", "-- login");
  dir.write("proto/game.pb", "PB");
  dir.write("c", "last segment without extension");
  installScripts(dir);
  mode = Mode::PackMode;
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"LuaStarter.lua", "-- starter"},
      {"ui/login", "-- login"},
      {"UI/Login", "-- login"},
      {"proto/game.pb", "PB"},
      {"a/b/c", "last segment without extension"},  // a/b/c.lua, a/b/c, c.lua, then c
      {"nothing/here", "(null)"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(mgr.ReadFile(c.name)), c.expected) << c.name;
  EXPECT_TRUE(mgr.IsFileExist("ui/login"));
  EXPECT_TRUE(mgr.IsFileExist("x/y/luastarter"));  // through its last segment
  EXPECT_FALSE(mgr.IsFileExist("/rooted/but/absent"));
  mode = Mode::ContentMode;
  EXPECT_EQ(text(mgr.ReadFile("LuaStarter.lua")), "(null)");  // names are taken as given
}

TEST_F(LuaMgrTest, TheFullPathBeatsTheLastSegment) {
  TempDir dir;
  dir.write("a/b/c", "full path, second pattern");
  dir.write("c.lua", "last segment, first pattern");
  installScripts(dir);
  EXPECT_EQ(text(mgr.ReadFile("a/b/c")), "full path, second pattern");
}

TEST_F(LuaMgrTest, ScriptsAreDecipheredAndEmptyFilesAreNot) {
  TempDir dir;
  std::string source = "return 'secret script'";
  auto sealed = halvorn::DcmDLL::encryptFile(std::vector<uint8_t>(source.begin(), source.end()));
  ASSERT_TRUE(sealed);
  dir.writeBytes("sealed.lua", *sealed);
  dir.write("empty.lua", "");
  dir.write("plain.lua", "return 'plain'");
  installScripts(dir);
  const halvorn::DcmLibrary* previous = halvorn::DcmDLL::UseLibrary(&CountingCipher::table);
  CountingCipher::decrypts = 0;
  EXPECT_EQ(text(mgr.ReadFile("sealed")), source);
  EXPECT_EQ(CountingCipher::decrypts, 1);
  auto empty = mgr.ReadFile("empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(CountingCipher::decrypts, 1);  // not handed to the cipher
  // Scripts loaded by the state come through the same reader.
  mgr.Restart();
  EXPECT_EQ(mgr.lua->doString("return require('sealed') .. ' ' .. dofile('plain')")[0].toString(),
            "secret script plain");
  // A file that does not decipher is a missing script, with the reason logged.
  LogCapture log;
  auto broken = *sealed;
  broken.back() ^= 0x55;
  dir.writeBytes("broken.lua", broken);
  EXPECT_FALSE(mgr.ReadFile("broken"));
  EXPECT_EQ(log.count("cannot decipher broken"), 1);
  halvorn::DcmDLL::UseLibrary(previous);
}

TEST_F(LuaMgrTest, ResourceModeReadsPackagedTextResources) {
  TempDir dir;
  engine::AppConfig config;
  config.packagedPath = dir.path.string();
  config.dataPath = (dir.path / "data").string();
  engine::App::configure(config);
  dir.write("Resources/Lua/startup.lua.bytes", "-- from resources");
  dir.write("Resources/Lua/proto/game.pb.bytes", "PB");
  mode = Mode::ResourceMode;
  EXPECT_EQ(text(mgr.ReadFile("Startup")), "(null)");
  EXPECT_EQ(text(mgr.ReadFile("deep/path/startup")), "-- from resources");  // last segment + ".lua"
  EXPECT_EQ(text(mgr.ReadFile("proto/game.pb")), "PB");                     // "pb" names keep their path
  // A missing resource is a missing script (the loader then says "cannot open ...").
  EXPECT_EQ(text(mgr.ReadFile("absent")), "(null)");
  engine::Resources::clearCache();
}

TEST_F(LuaMgrTest, SearchPaths) {
  mgr.AddFileSearchPath("C:\\Game\\Data");
  mgr.AddFileSearchPath("C:\\Game\\Data");
  mgr.AddFileSearchPath("/srv/files/");
  mgr.AddLuaSearchPath("/srv/lua");
  auto& patterns = FileFinder::instance().searchPaths();
  ASSERT_EQ(patterns.size(), 3u);
  EXPECT_EQ(patterns[0], "C:/Game/Data/?");
  EXPECT_EQ(patterns[1], "/srv/files/?");
  EXPECT_EQ(patterns[2], "/srv/lua/?.lua");
  // Non-rooted folders: ignored on a mobile player, resolved on desktop players (Linux too).
  engine::App::setPlatform(engine::RuntimePlatform::Android);
  mgr.AddLuaSearchPath("relative");
  mgr.AddFileSearchPath("relative");
  EXPECT_EQ(patterns.size(), 3u);
  TempDir dir;
  engine::AppConfig config;
  config.platform = engine::RuntimePlatform::LinuxPlayer;
  config.packagedPath = dir.path.string();
  engine::App::configure(config);
  mgr.AddLuaSearchPath("Lua");
  mgr.AddFileSearchPath("Data");
  ASSERT_EQ(patterns.size(), 5u);
  EXPECT_EQ(patterns[3], engine::App::streamingAssetsPath() + "/Lua/?.lua");
  EXPECT_EQ(patterns[4], engine::App::streamingAssetsPath() + "/Data/?");
  // The player may point relative folders at a content folder of its own.
  mgr.contentFolder = (dir.path / "content").string();
  mgr.AddLuaSearchPath("Content/Lua");
  ASSERT_EQ(patterns.size(), 6u);
  EXPECT_EQ(patterns[5], (dir.path / "content").string() + "/Content/Lua/?.lua");
  // The editor resolves them as the desktop players do (the content folder, not the data folder).
  engine::App::setPlatform(engine::RuntimePlatform::LinuxEditor);
  mgr.AddLuaSearchPath("Editor/Lua");
  mgr.AddFileSearchPath("Editor/Data");
  ASSERT_EQ(patterns.size(), 8u);
  EXPECT_EQ(patterns[6], (dir.path / "content").string() + "/Editor/Lua/?.lua");
  EXPECT_EQ(patterns[7], (dir.path / "content").string() + "/Editor/Data/?");
  mgr.contentFolder.clear();
  // The list outlives state restarts.
  mgr.Restart();
  mgr.Restart();
  EXPECT_EQ(patterns.size(), 8u);
}

TEST_F(LuaMgrTest, ScriptBundleKeys) {
  struct Case {
    const char* name;
    const char* key;
  };
  const Case cases[] = {{"ui/login", "login.lua.bytes"},
                        {"config.json", "config.json.bytes"},
                        {"Startup", "startup.lua.bytes"},
                        {"a.b.c", "a.b.c"},
                        {"UI/Main.Panel", "main.panel.lua.bytes"}};
  for (const auto& c : cases) EXPECT_EQ(LuaMgr::FindFileKey(c.name), c.key) << c.name;
  mgr.luaAssets["login.lua.bytes"] = {'o', 'k'};
  EXPECT_EQ(text(mgr.FindFile("ui/login")), "ok");
  EXPECT_FALSE(mgr.FindFile("ui/logout"));
  mgr.Restart();
  // The singleton's instance is reachable from both tables.
  EXPECT_TRUE(mgr.lua->doString("return Singleton_LuaMgr.Instance == LuaMgr.Instance")[0].toBoolean());
  // Through the script binding the missing key is an error (the process-wide instance is used).
  EXPECT_THROW(mgr.lua->doString("Singleton_LuaMgr.Instance:FindFile('x/missing')"), LuaError);
}

TEST_F(LuaMgrTest, CallFunction) {
  LogCapture log;
  EXPECT_FALSE(mgr.CallFunction("Main", {}));  // no state yet: one line, nothing else
  EXPECT_EQ(log.count("LuaMgr.CallFunction: there is no Lua state"), 1);
  mgr.Restart();
  mgr.lua->doString("calls = 0 function Add(a, b) calls = calls + 1 return a + b, 'sum' end");
  EXPECT_FALSE(mgr.CallFunction("Main", {}));
  EXPECT_EQ(log.count("Lua function Main not exists"), 1);
  auto r = mgr.CallFunction("Add", {2.0, 3.0});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].toNumber(), 5);
  EXPECT_EQ((*r)[1].toString(), "sum");
  EXPECT_FALSE(LuaMgr::CallFunction(nullptr, "Add", {}));
  mgr.lua->doString("function Fails() error('script failure') end");
  EXPECT_THROW(mgr.CallFunction("Fails", {}), LuaError);
  EXPECT_EQ(mgr.lua->getGlobal("calls").toNumber(), 1);
}

TEST_F(LuaMgrTest, CallsWithoutAStateLogOneLineEach) {
  LogCapture log;
  mgr.LuaStart();
  mgr.LaterStart(nullptr);
  mgr.LuaGC();
  mgr.OpenZbsDebugger("10.0.0.1");
  EXPECT_FALSE(mgr.GetComponentLua("UILogin"));
  EXPECT_EQ(log.count("there is no Lua state"), 5);
  mgr.Close();  // nothing to close: fine
  mgr.Restart();
  mgr.Close();
  EXPECT_EQ(mgr.lua, nullptr);
  mgr.LuaGC();
  EXPECT_EQ(log.count("LuaMgr.LuaGC: there is no Lua state"), 2);
}

TEST_F(LuaMgrTest, DebuggerAddressIsAValueNotCode) {
  mgr.Restart();
  mgr.OpenZbsDebugger("127.0.0.1'; Injected = true; x = '");
  EXPECT_EQ(mgr.lua->getGlobal("DebugServerIp").toString(), "127.0.0.1'; Injected = true; x = '");
  EXPECT_TRUE(mgr.lua->getGlobal("Injected").isNil());
  EXPECT_EQ(mgr.GetComponentLua("NoSuchClass"), engine::lua::LuaTable());
}

TEST_F(LuaMgrTest, LaterStartOpensModulesAndAttachesTheLooper) {
  engine::Runtime runtime;
  mgr.Restart();
  auto* go = engine::GameObject::create("LuaRoot");
  mgr.lua->doString("frames = 0 function Update() frames = frames + 1 end");
  mgr.LaterStart(go);
  EXPECT_TRUE(mgr.lua->started());
  EXPECT_EQ(mgr.lua->top(), 0);
  EXPECT_FALSE(mgr.lua->indexErrors());
  EXPECT_EQ(mgr.lua->doString("return type(package.loaded['cjson.safe'])")[0].toString(), "table");
  EXPECT_EQ(mgr.lua->doString("return type(require('mime.core'))")[0].toString(), "table");
  EXPECT_EQ(mgr.lua->doString("return Engine.GameObject.Find('LuaRoot').nothing == nil")[0].toBoolean(), true);
  runtime.loop().step(0.1);
  runtime.loop().step(0.1);
  EXPECT_EQ(mgr.lua->getGlobal("frames").toNumber(), 2);
  auto* looper = go->getComponent<engine::lua::LuaLooper>();
  ASSERT_NE(looper, nullptr);
  // Calling it again keeps the one looper and points it at the new state.
  mgr.Restart();
  mgr.lua->doString("function Update() restarted = true end");
  mgr.LaterStart(go);
  EXPECT_EQ(go->getComponents<engine::lua::LuaLooper>().size(), 1u);
  runtime.loop().step(0.1);
  EXPECT_TRUE(mgr.lua->getGlobal("restarted").toBoolean());
}

// Scripts start their state themselves (a starter script does): the call leaves the script's
// stack alone and what follows in the same chunk still runs.
TEST(LuaMgrScripts, AScriptStartsItsOwnState) {
  engine::Runtime runtime;
  LuaMgr& host = LuaMgr::Instance();
  host.Restart();
  engine::GameObject::create("LuaRoot");
  auto after = host.lua->doString(
      "Singleton_LuaMgr.Instance:LaterStart(Engine.GameObject.Find('LuaRoot')) "
      "return type(package.loaded['cjson.safe']), 'after'");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].toString(), "table");
  EXPECT_EQ(after[1].toString(), "after");
  EXPECT_TRUE(host.lua->started());
  host.Close();
}

// A host object that keeps a script callback.
struct Keeper {
  std::function<void()> callback;
};
Keeper g_keeper;

TEST_F(LuaMgrTest, RestartDisposesTheStateAndOldCallbacksGoInert) {
  LogCapture log;
  engine::Runtime runtime;
  mgr.luaAssets["kept.lua.bytes"] = {'x'};
  mgr.registerBindings = [](engine::lua::LuaState& s) {
    s.beginClass<Keeper>("Keeper").field<&Keeper::callback>("callback").endClass();
    s.setGlobal("keeper", &g_keeper);
  };
  mgr.Restart();
  mgr.lua->doString(
      "hits = 0 keeper.callback = function() hits = hits + 1 end coroutine.start(function() coroutine.wait(10) end)");
  g_keeper.callback();
  auto first = mgr.lua;
  EXPECT_EQ(first->getGlobal("hits").toNumber(), 1);
  mgr.Restart();
  EXPECT_TRUE(first->disposed());
  EXPECT_NE(mgr.lua, first);
  g_keeper.callback();  // does nothing, says so once
  g_keeper.callback();
  EXPECT_EQ(log.count("called after its Lua state was closed"), 1);
  EXPECT_EQ(mgr.luaAssets.size(), 1u);                 // kept
  for (int i = 0; i < 3; ++i) runtime.loop().step(5);  // the old coroutine's wait is gone
  g_keeper.callback = nullptr;
}

TEST_F(LuaMgrTest, RestartFromInsideAScriptWaitsForTheScriptToReturn) {
  engine::Runtime runtime;
  mgr.Restart();
  auto* go = engine::GameObject::create("LuaRoot");
  mgr.LaterStart(go);
  mgr.lua->doString(
      "function Update() local m = Singleton_LuaMgr.Instance m:Restart() "
      "m.lua:DoString(\"marker = 'set by the old script after the restart'\") end");
  // The process-wide instance is what the binding reaches: use it for this test.
  ASSERT_NE(&LuaMgr::Instance(), &mgr);
  auto& global = LuaMgr::Instance();
  global.luaModeSource = [] { return Mode::ContentMode; };
  global.lua = mgr.lua;
  auto old = global.lua;
  runtime.loop().step(0.1);  // Update asks for a restart while it runs, then goes on
  ASSERT_NE(global.lua, old);
  EXPECT_EQ(global.lua->getGlobal("marker").toString(), "set by the old script after the restart");
  EXPECT_TRUE(old->disposed());  // at the end of that frame
  runtime.loop().step(0.1);
  global.Close();
  mgr.lua.reset();
}

}  // namespace

namespace {

// The packaged script bundle: every script lands in luaAssets under its file name, and FindFile
// finds it by the names scripts use.
TEST(LuaMgrScripts, ScriptBundleFillsTheAssetsByFileName) {
  TempDir dir;
  fs::path input = dir.path / "in", packaged = dir.path / "packaged";
  fs::create_directories(input / "Lua" / "ui");
  fs::create_directories(packaged);
  std::ofstream(input / "Lua" / "ui" / "login.lua.bytes", std::ios::binary) << "return 'login'";
  std::ofstream(input / "Lua" / "main.lua.bytes", std::ios::binary) << "return 'main'";
  engine::BundleBuildOptions options;
  options.input = input;
  options.output = dir.path / "out";
  auto built = engine::buildBundles({{"luabundle", {"Lua"}, {}}}, options);
  ASSERT_TRUE(built.ok()) << built.message();
  fs::copy_file(built->bundles.at(0).path, packaged / "luabundle.bundle");

  engine::AppConfig config;
  config.packagedPath = packaged.string();
  config.dataPath = (dir.path / "data").string();
  engine::App::configure(config);
  engine::Runtime runtime;
  LuaMgr host;
  bool done = false;
  auto run = [&]() -> engine::Routine {
    co_await host.LoadLuaAssetBundle();
    done = true;
  };
  engine::Routine::start(nullptr, run());
  for (int i = 0; i < 5 && !done; ++i) runtime.loop().step(0.125);
  ASSERT_TRUE(done);
  auto text = [](const std::optional<LuaMgr::Bytes>& b) { return b ? std::string(b->begin(), b->end()) : "(none)"; };
  EXPECT_EQ(text(host.FindFile("ui/login")), "return 'login'");
  EXPECT_EQ(text(host.FindFile("main")), "return 'main'");
  EXPECT_EQ(host.luaAssets.size(), 2u);
  engine::App::reset();
}

}  // namespace

namespace {

TEST(ScriptBindings, RegistrationBringsTheEngineBindingsAndRunsOnce) {
  engine::lua::LuaState s;
  halvorn::RegisterScriptBindings(s);
  halvorn::RegisterScriptBindings(s);
  auto r = s.doString(
      "return Singleton_LuaMgr.Instance ~= nil, Engine.GameObject ~= nil, "
      "type(LuaMgr.LaterStart)");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(r[0].toBoolean());
  EXPECT_TRUE(r[1].toBoolean());
  EXPECT_EQ(r[2].toString(), "function");
}

}  // namespace
