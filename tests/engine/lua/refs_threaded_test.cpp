// Script references released on other threads (a worker dropping the last copy of a callback).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/lua/LuaState.h"

namespace {

using engine::lua::LuaFunction;
using engine::lua::LuaState;

TEST(RefsThreaded, LastCopiesDroppedOnWorkersAreFreedOnTheStatesThread) {
  LuaState s;
  s.doString("function f() return 1 end");
  for (int round = 0; round < 20; ++round) {
    std::vector<LuaFunction> refs;
    for (int i = 0; i < 50; ++i) refs.push_back(s.getFunction("f"));
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
      std::vector<LuaFunction> mine(refs.begin() + w * 12, refs.begin() + w * 12 + 12);
      workers.emplace_back([batch = std::move(mine)]() mutable { batch.clear(); });
    }
    refs.clear();  // the rest go on this thread while the workers drop theirs
    for (auto& t : workers) t.join();
    EXPECT_EQ(s.getFunction("f").call<int>(), 1);  // flushes what the workers left
  }
  s.collectGarbage();
  // Nothing leaked into the registry: it holds no more than a handful of live entries.
  auto n = s.doString("local n = 0 for _ in pairs(debug.getregistry()) do n = n + 1 end return n");
  EXPECT_LT(n[0].toNumber(), 200);
}

}  // namespace
