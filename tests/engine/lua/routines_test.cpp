// Lua coroutines on the engine's routine runner, and the per-frame looper.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/AsyncOperation.h"
#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/lua/LuaLooper.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/bindings/EngineBindings.h"

namespace {

using engine::lua::LuaError;
using engine::lua::LuaState;

struct Routines : ::testing::Test {
  engine::Runtime runtime;
  // Shared because LuaLooper is handed the same pointer and keeps it; the looper test still reads
  // the state through it after disposal.
  std::shared_ptr<LuaState> state = std::make_shared<LuaState>();
  std::vector<std::string> errors;

  Routines() {
    engine::lua::registerEngineBindings(*state);
    // Errors raised while a frame runs have no caller to catch them, so they are collected here.
    // Message and traceback are joined so that a test can search both.
    state->setErrorReporter([this](const LuaError& e) { errors.push_back(e.message() + "\n" + e.traceback()); });
    // Each note is stored as text@frame, so the log shows both the order of events and the frame
    // in which they happened.
    state->doString("log = {} function note(s) log[#log + 1] = s .. '@' .. Engine.Time.frameCount end");
  }
  // The default of 0.25 is exact in binary, so four frames add up to exactly one second.
  void frames(int n, double dt = 0.25) {
    for (int i = 0; i < n; ++i) runtime.loop().step(dt);
  }
  std::string log() {
    auto r = state->doString("return table.concat(log, ' ')");
    return r[0].toString();
  }
};

TEST_F(Routines, WaitsForFramesAndTime) {
  struct Case {
    const char* body;
    int frames;
    const char* expected;
  };
  // A coroutine runs up to its first wait inside start, hence a@0. With frames of 0.25, wait(1)
  // ends in frame 4 and waitReal(0.5) in frame 2. endOfFrame resumes later in the same frame,
  // which gives a@1 b@1.
  const Case cases[] = {
      {"note('a') coroutine.step() note('b')", 2, "a@0 b@1"},
      {"note('a') coroutine.step(3) note('b')", 4, "a@0 b@3"},
      {"note('a') coroutine.yield() note('b') coroutine.yield() note('c')", 3, "a@0 b@1 c@2"},
      {"note('a') coroutine.wait(1) note('b')", 6, "a@0 b@4"},
      {"note('a') coroutine.waitReal(0.5) note('b')", 4, "a@0 b@2"},
      {"coroutine.step() note('a') coroutine.endOfFrame() note('b')", 3, "a@1 b@1"},
      {"note('a') coroutine.waitUntil(function() return Engine.Time.frameCount >= 3 end) note('b')", 5, "a@0 b@3"},
  };
  for (const auto& c : cases) {
    engine::Runtime fresh;  // a world of its own for each case: frame counts start again
    state->doString("log = {} coroutine.start(function() " + std::string(c.body) + " end)");
    for (int i = 0; i < c.frames; ++i) fresh.loop().step(0.25);
    EXPECT_EQ(log(), c.expected) << c.body;
    for (int i = 0; i < 2; ++i) fresh.loop().step(0.25);  // nothing further happens
    EXPECT_EQ(log(), c.expected) << c.body;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(Routines, GameTimeFollowsTheTimeScale) {
  // At half speed a frame of 0.25 adds 0.125 of game time, so wait(1) needs 8 frames: still
  // waiting after 6, done within the next 4.
  engine::Time::setTimeScale(0.5f);
  state->doString("coroutine.start(function() note('a') coroutine.wait(1) note('b') end)");
  frames(6);
  EXPECT_EQ(log(), "a@0");
  frames(4);
  EXPECT_EQ(log(), "a@0 b@8");
}

TEST_F(Routines, WaitsForAnOperation) {
  auto op = std::make_shared<engine::AsyncOperation>();
  state->setGlobal("op", op);
  state->doString(
      "coroutine.start(function(o) note('a') coroutine.waitFor(o) note('done ' .. tostring(o.isDone)) end, op)");
  frames(3);
  EXPECT_EQ(log(), "a@0");
  // Completing the operation does not resume the coroutine by itself; that happens in the next
  // frame, the fourth.
  op->complete();
  frames(1);
  EXPECT_EQ(log(), "a@0 done true@4");
}

TEST_F(Routines, StartPassesArgumentsAndStopEndsTheCoroutine) {
  state->doString(
      "co = coroutine.start(function(x, y) note(x .. y) while true do coroutine.step() note('tick') end end, 'p', "
      "'q')");
  frames(2);
  // Stopping takes the coroutine off the schedule but does not finish it, so no tick follows the
  // second and Lua still calls it suspended.
  state->doString("coroutine.stop(co)");
  frames(3);
  EXPECT_EQ(log(), "pq@0 tick@1 tick@2");
  EXPECT_EQ(state->doString("return coroutine.status(co)")[0].toString(), "suspended");
}

TEST_F(Routines, ErrorsAreReportedWithTheCoroutinesTraceback) {
  // The step before boom makes the error happen inside a frame. Raised before the first wait, it
  // would occur during start instead.
  state->doString("function boom() error('bad wait') end coroutine.start(function() coroutine.step() boom() end)");
  frames(2);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("bad wait"), std::string::npos);
  EXPECT_NE(errors[0].find("in function 'boom'"), std::string::npos) << errors[0];
  // An error in the wait condition ends the coroutine as well: it is reported once and the note
  // after the wait is not reached.
  state->doString(
      "coroutine.start(function() coroutine.waitUntil(function() error('bad condition') end) note('never') end)");
  frames(2);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[1].find("bad condition"), std::string::npos);
  EXPECT_EQ(log(), "");
  // Outside a coroutine there is nothing to suspend, so the wait raises to the caller instead of
  // going to the reporter.
  EXPECT_THROW(state->doString("coroutine.wait(1)"), LuaError);
}

TEST_F(Routines, WaitsEndWithTheirOwnerAndWithTheState) {
  engine::GameObject* owner = engine::GameObject::create("owner");
  // Waits started from here on are tied to this transform. Destroying the owner before the two
  // frames have passed drops the wait without an error.
  state->setRoutineOwner(owner->transform());
  state->doString("coroutine.start(function() coroutine.step(2) note('owned') end)");
  engine::destroyImmediate(owner);
  frames(3);
  EXPECT_EQ(log(), "");
  // The old owner is destroyed, so it has to be cleared before new coroutines are started.
  state->setRoutineOwner(nullptr);
  // The count covers the whole runner, so the test compares against this starting value rather
  // than zero.
  size_t before = engine::RoutineRunner::pendingCount();
  state->doString("for i = 1, 5 do coroutine.start(function() coroutine.wait(100) end) end");
  EXPECT_EQ(engine::RoutineRunner::pendingCount(), before + 5);
  // Disposal must remove all five waits of 100 seconds at once; the frames that follow then find
  // nothing to resume and report nothing.
  state->dispose();
  EXPECT_EQ(engine::RoutineRunner::pendingCount(), before);
  frames(2);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Routines, LooperRelaysFrameHooks) {
  // FixedUpdate counts before it raises, so failing calls are included in fixeds. It raises only
  // between the second and third Update, which lets the checks below show that a third Update
  // still came after the failure.
  state->doString(R"(
    updates, lates, fixeds, lastDt = 0, 0, 0, 0
    function Update(dt, unscaled) updates = updates + 1 lastDt = dt end
    function LateUpdate() lates = lates + 1 end
    function FixedUpdate(step) fixeds = fixeds + 1 if updates == 2 then error('fixed failed') end end
  )");
  engine::GameObject* go = engine::GameObject::create("looper");
  auto* looper = go->getOrAddComponent<engine::lua::LuaLooper>();
  looper->setState(state);
  frames(1);
  EXPECT_EQ(state->getGlobal("updates").toNumber(), 0);  // not started yet
  state->start();
  frames(3, 0.1);
  EXPECT_EQ(state->getGlobal("updates").toNumber(), 3);
  EXPECT_EQ(state->getGlobal("lates").toNumber(), 3);
  EXPECT_NEAR(state->getGlobal("lastDt").toNumber(), 0.1, 1e-6);
  EXPECT_GE(state->getGlobal("fixeds").toNumber(), 10);
  EXPECT_FALSE(errors.empty());  // reported, and the frames went on
  EXPECT_NE(errors[0].find("fixed failed"), std::string::npos);
  // The looper keeps its pointer to the disposed state, and later frames must pass without calling
  // into it.
  state->dispose();
  frames(2);  // inert
  EXPECT_EQ(looper->state()->disposed(), true);
}

}  // namespace
