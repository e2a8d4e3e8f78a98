// The script file finder and the loaders that read through the state's script reader.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "engine/lua/FileFinder.h"
#include "engine/lua/LuaState.h"
#include "support/TestSupport.h"

namespace {
using testsupport::TempDir;

namespace fs = std::filesystem;
using engine::lua::FileFinder;
using engine::lua::LuaError;
using engine::lua::LuaState;

// Leaves the process-wide finder as it found it.
struct FinderGuard {
  // Both fields are read by their initialisers before the constructor body clears the finder; the
  // copy must be taken first or there would be nothing to restore.
  std::vector<std::string> saved = FileFinder::instance().searchPaths();
  bool lower = FileFinder::instance().lowerCaseNames();
  FinderGuard() { FileFinder::instance().clear(); }
  ~FinderGuard() {
    auto& f = FileFinder::instance();
    f.clear();
    // Paths go back in their saved order, because lookup takes the first pattern that matches.
    for (auto& p : saved) f.addSearchPath(p);
    f.setLowerCaseNames(lower);
  }
};

TEST(FileFinder, FindsThroughPatternsInOrder) {
  FinderGuard guard;
  TempDir dir;
  const std::string root = dir.path.string();
  dir.write("a/ui/login.lua", "x");
  dir.write("b/ui/login", "y");
  dir.write("b/proto/game.pb", "z");
  dir.write("a/luastarter.lua", "s");
  auto& f = FileFinder::instance();
  // The result tells whether the list changed: a repeated pattern and one without the ?
  // placeholder are both refused, which leaves two.
  EXPECT_TRUE(f.addSearchPath(root + "/a/?.lua"));
  EXPECT_TRUE(f.addSearchPath(root + "/b/?"));
  EXPECT_FALSE(f.addSearchPath(root + "/a/?.lua"));  // already listed
  EXPECT_FALSE(f.addSearchPath(root + "/no-placeholder"));
  EXPECT_EQ(f.searchPaths().size(), 2u);

  struct Case {
    std::string name;
    bool lower;
    std::optional<std::string> expected;
  };
  // Both roots hold a match for ui/login, and the pattern added first wins. For proto/game.pb the
  // first pattern gives a/proto/game.pb.lua, which was not written, so the search moves on to b/?.
  // An empty name yields an empty string rather than nullopt, and a rooted name comes back with
  // .lua whether or not such a file exists.
  const Case cases[] = {
      {"ui/login", false, root + "/a/ui/login.lua"},
      {"ui/login.lua", false, root + "/a/ui/login.lua"},  // a trailing .lua is dropped first
      {"proto/game.pb", false, root + "/b/proto/game.pb"},
      {"LuaStarter.lua", true, root + "/a/luastarter.lua"},
      {"LuaStarter.lua", false, std::nullopt},
      {"missing", false, std::nullopt},
      {"", false, std::string()},
      {"/abs/file", false, std::string("/abs/file.lua")},  // rooted: no lookup
      {"C:\\abs\\file.lua", false, std::string("C:\\abs\\file.lua")},
  };
  for (const auto& c : cases) {
    // The switch belongs to the shared finder and stays set, so each case sets it anew.
    f.setLowerCaseNames(c.lower);
    EXPECT_EQ(f.find(c.name), c.expected) << c.name;
  }
  f.setLowerCaseNames(false);
  // One entry per pattern in search order, each with its own leading newline and tab so that the
  // text can be appended straight to an error message.
  EXPECT_EQ(f.placesTried("x/y"), "\n\tno file '" + root + "/a/x/y.lua'\n\tno file '" + root + "/b/x/y'");
  EXPECT_TRUE(f.removeSearchPath(root + "/b/?"));
  EXPECT_FALSE(f.removeSearchPath(root + "/b/?"));
}

TEST(Loaders, RequireDofileAndLoadfileReadThroughTheReader) {
  FinderGuard guard;
  // Keys are the names the reader is asked for, with slashes rather than dots. util keeps its
  // counter in a global, so its result tells how many times the file has been run in this state.
  std::map<std::string, std::string> files = {
      {"ui/login", "return { source = debug.getinfo(1, 'S').source, name = ... }"},
      {"util", "counter = (counter or 0) + 1 return counter"},
      {"broken", "return +"},
  };
  std::vector<std::string> asked;
  LuaState s;
  // The lambda holds files and asked by reference; both are declared before s and so outlive it.
  // Returning nullopt means the file was not found.
  s.setReader([&](const std::string& name) -> std::optional<std::vector<uint8_t>> {
    asked.push_back(name);
    auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return std::vector<uint8_t>(it->second.begin(), it->second.end());
  });
  // The dots of the module name become slashes for the reader and the chunk name, but the module
  // itself receives the name as written, 'ui.login', through its varargs.
  auto r = s.doString("local m = require('ui.login') return m.source, m.name, require('ui.login') == m");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].toString(), "@ui/login");
  EXPECT_EQ(r[1].toString(), "ui.login");
  EXPECT_TRUE(r[2].toBoolean());  // loaded once
  // Unlike require, dofile runs the file each time: the two calls here make 2, the loaded chunk
  // makes 3 and the host's doFile makes 4.
  EXPECT_EQ(s.doString("dofile('util') return dofile('util')")[0].toNumber(), 2);
  EXPECT_EQ(s.doString("local f = loadfile('util') return f()")[0].toNumber(), 3);
  EXPECT_EQ(s.doFile("util")[0].toNumber(), 4);

  // The custom reader ignores this path, yet the error text lists the finder's patterns, so one
  // known entry makes the whole message predictable.
  FileFinder::instance().addSearchPath("/nowhere/?.lua");
  const std::string cannot = "cannot open gone: No such file or directory\n\tno file '/nowhere/gone.lua'";
  // loadfile reports a missing file by returning nil and the message, whereas doFile and require
  // below raise it.
  auto lf = s.doString("return loadfile('gone')");
  ASSERT_EQ(lf.size(), 2u);
  EXPECT_TRUE(lf[0].isNil());
  EXPECT_EQ(lf[1].toString(), cannot);
  try {
    s.doFile("gone");
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_EQ(e.message(), cannot);
  }
  try {
    s.doString("require('gone')");
    FAIL();
  } catch (const LuaError& e) {
    // Only a part is compared, since require puts text of its own around the loader's message.
    EXPECT_NE(e.message().find(cannot), std::string::npos) << e.message();
  }
  try {
    s.doString("require('broken')");
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("error loading module 'broken' from file 'broken'"), std::string::npos) << e.message();
  }
  EXPECT_NE(std::find(asked.begin(), asked.end(), "ui/login"), asked.end());
  // The failed loads above must also leave the Lua stack balanced.
  EXPECT_EQ(s.top(), 0);
}

TEST(Loaders, DefaultReaderUsesTheFinderAndSearchPathsMustBeRooted) {
  FinderGuard guard;
  TempDir dir;
  dir.write("scripts/hello.lua", "return 'hello from a file'");
  LuaState s;
  // No reader is set on this state, so require goes through the finder. A directory is turned into
  // a pattern by adding ?.lua, and the trailing slash is not doubled.
  s.addSearchPath(dir.path.string() + "/scripts/");
  EXPECT_EQ(FileFinder::instance().searchPaths().back(), dir.path.string() + "/scripts/?.lua");
  EXPECT_EQ(s.doString("return require('hello')")[0].toString(), "hello from a file");
  try {
    s.addSearchPath("relative/dir");
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_EQ(e.message(), "relative/dir is not a full path");
  }
  // A drive letter counts as rooted, and backslashes are stored as forward slashes. The directory
  // need not exist.
  s.addSearchPath("C:\\Game\\Lua");
  EXPECT_EQ(FileFinder::instance().searchPaths().back(), "C:/Game/Lua/?.lua");
}

}  // namespace
