// The update bookkeeping as scripts see it: version codes with their out parameters as extra
// results, the instance fields and static paths both ways, and file lists as tables through the
// download list, the list reader and the diff.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/BaseBindings.h"
#include "engine/core/App.h"
#include "engine/core/Prefs.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "update/UpdateBindings.h"
#include "update/UpdateManager.h"

namespace {

namespace fs = std::filesystem;
using engine::lua::LuaError;
using engine::lua::LuaState;
using halvorn::UpdateManager;

// Gives each test a new Lua state with the bindings registered on a runtime with its own data
// folder. `UpdateManager`, the app settings and the preferences are process-wide, so they are
// reset here and not just rebuilt.
struct UpdateBindings : ::testing::Test {
  fs::path dir;
  std::unique_ptr<engine::Runtime> runtime;
  std::unique_ptr<LuaState> state;

  void SetUp() override {
    dir = fs::temp_directory_path() / ("halvorn-update-lua-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    engine::App::reset();
    engine::AppConfig cfg;
    cfg.dataPath = dir.string();
    engine::App::configure(cfg);
    // Preferences left open by an earlier test would still belong to that test's folder, so they
    // are closed once the new data path is set. `RootPath` is static too and is cleared for the
    // same reason.
    engine::Prefs::close();
    runtime = std::make_unique<engine::Runtime>();
    UpdateManager::RootPath.clear();
    state = std::make_unique<LuaState>();
    engine::lua::registerEngineBindings(*state);
    halvorn::RegisterBaseBindings(*state);
    halvorn::RegisterUpdateBindings(*state);
  }
  void TearDown() override {
    // The Lua state goes before the runtime because scripts may still hold engine objects. The
    // folder is removed last, after the preferences are closed.
    state.reset();
    runtime.reset();
    engine::Prefs::close();
    engine::App::reset();
    fs::remove_all(dir);
  }
  // Only the first result is returned, so the code passed in has to return at least one value.
  std::string text(const std::string& code) { return state->doString(code)[0].toString(); }
  static UpdateManager* um() { return UpdateManager::Instance(); }
};

TEST_F(UpdateBindings, VersionCodesComeBackAsExtraResults) {
  struct Case {
    const char* arg;
    const char* expected;  // ok and the five codes
  };
  // Four numbers are accepted and the fifth becomes 0, while six give zeros throughout. In 1.x.3.4
  // the 1 read before the bad part is kept, so the codes mean nothing unless the first result is
  // true.
  const Case cases[] = {
      {"'1.0.3.12.2'", "true 1 0 3 12 2"}, {"'1.2.3.4'", "true 1 2 3 4 0"}, {"'1.2.3.4.5.6'", "false 0 0 0 0 0"},
      {"'1.x.3.4'", "false 1 0 0 0 0"},    {"nil", "false 0 0 0 0 0"},      {"''", "false 0 0 0 0 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(std::string("local ok, a, b, c, d, e = UpdateManager.ParseVerCode(") + c.arg +
                   ") return table.concat({tostring(ok), a, b, c, d, e}, ' ')"),
              c.expected)
        << c.arg;
  }
  EXPECT_EQ(text("return UpdateManager.MakeVerCode(1, 0, 3, 12, 2)"), "1.0.3.12.2");
}

TEST_F(UpdateBindings, FieldsAndPathsReadAndWriteBothWays) {
  // `um` is a Lua global and stays available to the later snippets in the same state.
  state->doString("um = MonoNewSingleton_UpdateManager.Instance um:InitVersion()");
  UpdateManager* m = UpdateManager::Instance();
  EXPECT_EQ(text("return um.gameObject.name"), "UpdateManager");
  EXPECT_EQ(text("return UpdateManager.RootPath"), UpdateManager::RootPath);
  EXPECT_EQ(text("return UpdateManager.LuaPath .. '|' .. UpdateManager.BundlePath .. '|' .. UpdateManager.LogDirPath"),
            UpdateManager::LuaPath + "|" + UpdateManager::BundlePath + "|" + UpdateManager::LogDirPath);
  // The sum of -2 tells codes that were never stored from stored zeros.
  EXPECT_EQ(text("return tostring(um.Code1 + um.Code6)"), "-2");  // nothing stored yet

  state->doString("um:SetResVersion('2.1.0.7.3') um:SetScripVersion('2.1.0.8.0') um:SetExtraVersion(4)");
  // The fourth number of the version lands in `Code4` but the fifth in `Code6`; `Code5` is a
  // separate field that is set by hand below.
  EXPECT_EQ(m->Code4, 7);
  EXPECT_EQ(m->Code6, 3);
  EXPECT_EQ(m->ScriptCode4, 8);
  EXPECT_EQ(m->extraCode, 4);
  EXPECT_EQ(engine::Prefs::getString(UpdateManager::ResCodeKey, ""), "2.1.0.7.3");
  EXPECT_EQ(text("return um.ResVersionCode .. ' ' .. um.ScriptVersionCode .. ' ' .. um.extraCode"),
            "2.1.0.7.3 2.1.0.8.0 4");
  // The ScriptCode parts are not exported.
  EXPECT_EQ(text("return tostring(pcall(function() return um.ScriptCode4 end))"), "false");

  state->doString(R"(
    um:SetServerData('servers') um:SetVersionData('version')
    um.Notify, um.ServerList, um.GameNotify = 'n', 's', 'g'
    um.WriteLog, um.UploadLog = false, true
    um.Code5 = 9
    UpdateManager.CurrentFilePath = 'current' UpdateManager.ErrorCount = 3
  )");
  EXPECT_EQ(m->ServerData, "servers");
  EXPECT_EQ(m->VersionData, "version");
  EXPECT_EQ(m->Notify + m->ServerList + m->GameNotify, "nsg");
  EXPECT_FALSE(m->WriteLog);
  EXPECT_TRUE(m->UploadLog);
  EXPECT_EQ(m->Code5, 9);
  EXPECT_EQ(UpdateManager::CurrentFilePath, "current");
  EXPECT_EQ(UpdateManager::ErrorCount, 3);
  // A change made in C++ is visible to the script at once, and through another of the registered
  // class names, so they all lead to the same instance.
  m->GameNotify = "host";
  EXPECT_EQ(text("return MonoSingleton_UpdateManager.Instance.GameNotify"), "host");
}

TEST_F(UpdateBindings, FileListsAreTables) {
  // The hashes are 32 characters long like a real MD5 in hex; only their being equal or different
  // matters here.
  const std::string hashA(32, 'a'), hashB(32, 'b'), hashC(32, 'c');
  state->setGlobal("hashA", hashA);
  state->setGlobal("hashB", hashB);
  state->setGlobal("hashC", hashC);
  // The second entry leaves out `delete`, which is allowed and matters again in the diff below.
  state->doString(R"(
    um = UpdateManager.Instance
    um:InitVersion()
    src = { DateTime = '2026-01-01 00-00-00 0000', UpdateList = {
      { version = 'v1', name = 'a.lua', hash = hashA, size = 10, delete = false },
      { version = 'v1', name = 'b/b.bundle', hash = hashB, size = 20 } } }
    saved = um:SaveDownedList(src)
  )");
  EXPECT_EQ(text("return tostring(saved)"), "true");
  // The list saved from Lua is read back in C++ first, so an error in writing the table shows
  // apart from one in reading it.
  auto back = um()->loadDownedList();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->UpdateList.size(), 2u);
  EXPECT_EQ(back->UpdateList[1].name, "b/b.bundle");
  EXPECT_EQ(back->UpdateList[1].size, 20);
  // Lua counts from 1, so this is the first entry, and `delete_` is called `delete` in the table.
  EXPECT_EQ(text("local l = um:loadDownedList() local u = l.UpdateList[1] "
                 "return table.concat({l.DateTime, #l.UpdateList, u.version, u.name, u.hash == hashA and 'h' or '?', "
                 "u.size, tostring(u.delete)}, ' ')"),
            "2026-01-01 00-00-00 0000 2 v1 a.lua h 10 false");

  // The diff of {a, b} and {b with another hash, c}: a (delete), b, c; a is marked in src too.
  state->doString(R"(
    new = { DateTime = 'x', UpdateList = {
      { version = 'v2', name = 'b/b.bundle', hash = hashC, size = 20 },
      { version = 'v2', name = 'c.pb', hash = hashC, size = 5 } } }
    diff = UpdateManager.GetShouldUpdateFileList(src, new)
  )");
  // The diff writes its mark into the caller's own table: the first entry turns true, while the
  // second keeps its missing `delete` as nil and is not filled with false.
  EXPECT_EQ(text("local t = {} for i, u in ipairs(diff.UpdateList) do t[i] = u.name .. (u.delete and '-' or '+') end "
                 "return table.concat(t, ' ') .. ' ' .. tostring(src.UpdateList[1].delete) .. "
                 "tostring(src.UpdateList[2].delete)"),
            "a.lua- b/b.bundle+ c.pb+ truenil");
  // Without an old list every entry of the new one has to be fetched.
  EXPECT_EQ(text("return tostring(#UpdateManager.GetShouldUpdateFileList(nil, new).UpdateList)"), "2");

  // Lists on disk: the reader and the file form of the diff.
  std::ofstream(dir / "new.txt") << halvorn::UpdateFileList{"x", {{"v2", "c.pb", hashC, 5, false}}}.ToString();
  // This file is never created. The reader gives nil for it, and the diff treats it as an empty
  // list, so c.pb is the one result.
  state->setGlobal("oldPath", (dir / "missing.txt").string());
  state->setGlobal("newPath", (dir / "new.txt").string());
  EXPECT_EQ(text("return tostring(UpdateManager.ReadUpdateList(oldPath))"), "nil");
  EXPECT_EQ(text("return UpdateManager.ReadUpdateList(newPath).UpdateList[1].name"), "c.pb");
  EXPECT_EQ(text("local d = UpdateManager.GetShouldUpdateFileList(oldPath, newPath) "
                 "return #d.UpdateList .. d.UpdateList[1].name"),
            "1c.pb");

  EXPECT_TRUE(um()->deleteDownedList());
  EXPECT_EQ(text("return tostring(um:loadDownedList())"), "nil");

  // A malformed table is an error at the call, naming the bad entry.
  try {
    // The message gives the full path to the bad value with the index as Lua counts it.
    state->doString("um:SaveDownedList({ UpdateList = { { name = 'a', size = 'big' } } })");
    ADD_FAILURE() << "no error";
  } catch (const LuaError& e) {
    EXPECT_NE(std::string(e.what()).find("list.UpdateList[1].size: number expected"), std::string::npos) << e.what();
  }
  // Arguments that are neither tables nor paths are refused.
  EXPECT_THROW(state->doString("UpdateManager.GetShouldUpdateFileList(1, 2)"), LuaError);
  // No call, including those that raised errors, may leave values on the Lua stack.
  EXPECT_EQ(state->top(), 0);
}

}  // namespace
