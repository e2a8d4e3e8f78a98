// Runs every scripts/*_test.lua in a fresh state with the engine bindings and every native
// module open. A script fails by raising an error; `require` finds the helpers beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/Runtime.h"
#include "engine/lua/FileFinder.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/lua/modules/NativeModules.h"

namespace {

namespace fs = std::filesystem;

// Lists the test scripts by name without extension, the form doFile takes. Sorting is needed
// because directory iteration has no defined order.
std::vector<std::string> scripts() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(HALVORN_LUA_TEST_SCRIPTS)) {
    std::string name = e.path().filename().string();
    // The suffix _test.lua is 9 characters long, and a file named just that is passed over.
    // Dropping the last 4 removes .lua, so json_test.lua becomes json_test.
    if (name.size() > 9 && name.substr(name.size() - 9) == "_test.lua") out.push_back(name.substr(0, name.size() - 4));
  }
  std::sort(out.begin(), out.end());
  return out;
}

class LuaScript : public ::testing::TestWithParam<std::string> {};

TEST_P(LuaScript, Passes) {
  engine::Runtime runtime;
  auto& finder = engine::lua::FileFinder::instance();
  const std::string pattern = std::string(HALVORN_LUA_TEST_SCRIPTS) + "/?.lua";
  // The finder is shared by the process, so the pattern is removed again at the end. The inner
  // block destroys the state before that.
  finder.addSearchPath(pattern);
  {
    engine::lua::LuaState state;
    engine::lua::registerEngineBindings(state);
    engine::lua::openNativeModules(state);
    state.setIndexErrors(false);
    state.setGlobal("TEST_PB_FILE", std::string(HALVORN_LUA_TEST_PB));
    try {
      state.doFile(GetParam());
    } catch (const engine::lua::LuaError& e) {
      // Records the failure without leaving the test, so the stack check and the removal of the
      // search path still run.
      ADD_FAILURE() << e.fullText();
    }
    EXPECT_EQ(state.top(), 0);
  }
  finder.removeSearchPath(pattern);
}

// The directory is read before the tests run, and each script name becomes a test name. GoogleTest
// accepts only letters, digits and underscores there, so script names must keep to those.
INSTANTIATE_TEST_SUITE_P(Scripts, LuaScript, ::testing::ValuesIn(scripts()),
                         [](const auto& info) { return info.param; });

}  // namespace
