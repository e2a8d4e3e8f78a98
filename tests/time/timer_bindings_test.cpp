// The timer service as scripts use it: timers made and started from Lua fire on the right frames
// of the virtual clock, their callbacks get the script's own values, one callback can stop
// another timer, and errors reach the script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/BaseBindings.h"
#include "base/EngineGlobal.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "support/TestSupport.h"
#include "time/DTimer.h"
#include "time/TimeBindings.h"

namespace {

using engine::lua::LuaError;
using engine::lua::LuaState;
using halvorn::DTimer;

struct TimerBindings : ::testing::Test {
  engine::Runtime runtime;
  LuaState state;
  testsupport::LogCapture log;

  TimerBindings() {
    halvorn::EngineGlobal::LuaError = false;
    engine::lua::registerEngineBindings(state);
    halvorn::RegisterBaseBindings(state);
    halvorn::RegisterTimeBindings(state);
    // Every callback notes the frame it ran in.
    state.doString(
        "fired = {} function note(name) return function(n, p) "
        "fired[#fired + 1] = name .. n .. '@' .. Engine.Time.frameCount end end");
  }
  ~TimerBindings() override { DTimer::Instance()->Clear(); }
  void frames(int n, double dt = 0.125) {
    for (int i = 0; i < n; ++i) runtime.loop().step(dt);
  }
  std::string fired() { return state.doString("return table.concat(fired, ' ')")[0].toString(); }
  double number(const std::string& code) { return state.doString(code)[0].toNumber(-12345); }
};

TEST_F(TimerBindings, ALuaTimerFiresOnTheFramesItFallsDueIn) {
  // 0.25 s after the start, then every 0.25 s, three times; frames are 0.125 s apart, so the
  // completions fall due in frames 2, 4 and 6 of the virtual clock.
  state.doString("t = DTimer.TimerInfo.New(0.25, 0.25, note('a'), nil) t.MaxRepeatNum = 3 t:Start()");
  ASSERT_EQ(DTimer::Instance()->Count(), 1u);
  frames(1);
  EXPECT_EQ(fired(), "");
  frames(7);
  EXPECT_EQ(fired(), "a1@2 a2@4 a3@6");
  EXPECT_EQ(DTimer::Instance()->Count(), 0u);
  EXPECT_EQ(number("return t.IsStoped and t.OnComp == nil and 1 or 0"), 1);

  // CombMode folds a late frame's completions into one report; the script sets it as a field.
  state.doString(
      "fired = {} u = DTimer.TimerInfo.New(0.125, true, note('c'), {}) u.CombMode = true "
      "MonoSingleton_DTimer.Instance:StartTimer(u)");
  frames(1, 0.5);
  EXPECT_EQ(fired(), "c4@9");
  EXPECT_TRUE(DTimer::Instance()->_timerList.at(0)->CombMode);
  EXPECT_EQ(DTimer::Instance()->_timerList.at(0)->MaxRepeatNum, -1);
}

TEST_F(TimerBindings, ALuaCallbackCanStopAnotherTimer) {
  // Both fall due in frame 2; the first started is reported first and stops the second.
  state.doString(R"(
    second = DTimer.TimerInfo.New(0.25, note('b'), nil)
    first = DTimer.TimerInfo.New(0.25, function(n, p) note('a')(n, p) p[1]:Stop() end, {second})
    first:Start() second:Start()
  )");
  frames(4);
  EXPECT_EQ(fired(), "a1@2");
  EXPECT_EQ(number("return second.IsStoped and 1 or 0"), 1);
  EXPECT_EQ(DTimer::Instance()->Count(), 0u);

  // RemoveTimer through the service, from a callback that falls due before the repeating timer's
  // third completion in the same frame, suppresses that completion.
  state.doString(R"(
    fired = {}
    local svc = MonoNewSingleton_DTimer.Instance
    rep = DTimer.TimerInfo.New(0.125, true, note('r'), nil)
    stopper = DTimer.TimerInfo.New(0.3125, function() svc:RemoveTimer(rep) end, nil)
    rep:Start() stopper:Start()
  )");
  frames(5);
  EXPECT_EQ(fired(), "r1@5 r2@6");
}

TEST_F(TimerBindings, TheSixConstructorFormsAndTheFluentOperations) {
  struct Case {
    const char* make;
    double left, interval, maxRepeat;
    bool callback;
    const char* param;  // Param[1], "nil" when there is none
  };
  const Case cases[] = {
      {"New()", 0, 0, 1, false, "nil"},
      {"New(2, 3, function() end, {'x'})", 2, 3, 1, true, "x"},
      {"New(2, function() end, {'y'})", 2, 2, 1, true, "y"},
      {"New(2, false, function() end, {'z'})", 2, 2, -1, true, "z"},
      {"New(2, {'w'})", 2, 2, 1, false, "w"},
      {"New(2, 7, {'v'})", 2, 2, 7, false, "v"},
  };
  for (const auto& c : cases) {
    state.doString(std::string("t = DTimer.TimerInfo.") + c.make);
    EXPECT_EQ(number("return t.Left"), c.left) << c.make;
    EXPECT_EQ(number("return t.Interval"), c.interval) << c.make;
    EXPECT_EQ(number("return t.MaxRepeatNum"), c.maxRepeat) << c.make;
    EXPECT_EQ(number("return t.OnComp ~= nil and 1 or 0"), c.callback ? 1 : 0) << c.make;
    EXPECT_EQ(state.doString("return tostring(t.Param and t.Param[1])")[0].toString(), c.param) << c.make;
  }

  // Fluent calls give the same record back; fields written by the script are the host's fields.
  state.doString(R"(
    t = DTimer.TimerInfo.New(1, {'p'})
    same = t:OnComplete(note('f')):SetParams({'q', 5}):RepeatForever():SetSpeed(2) == t
    t.EventName = 'tick' t.RealTime = false
    t:Start()
  )");
  EXPECT_EQ(number("return same and 1 or 0"), 1);
  ASSERT_EQ(DTimer::Instance()->Count(), 1u);
  const auto& host = *DTimer::Instance()->_timerList.at(0);
  EXPECT_EQ(host.EventName, "tick");
  EXPECT_FALSE(host.RealTime);
  EXPECT_EQ(host.Speed, 2.f);
  EXPECT_EQ(host.MaxRepeatNum, -1);
  EXPECT_EQ(host.Param.size(), 2u);
  EXPECT_EQ(number("return t.index"), host.index);
  frames(4);  // speed 2 on the game clock: 1 s passes in 0.5 s
  EXPECT_EQ(fired(), "f1@4");

  // Pause, predicate, ReStart and DoOnComp.
  state.doString("fired = {} t:SetPause(true)");
  frames(8);
  EXPECT_EQ(fired(), "");
  state.doString("t:SetPause(false) done = false t:WhenFinish(function() return done end)");
  frames(4);
  EXPECT_EQ(fired(), "f2@16");
  state.doString("MonoSingleton_DTimer.Instance:DoOnComp(t) done = true");
  frames(1);
  EXPECT_EQ(fired(), "f2@16 f0@16");
  EXPECT_EQ(DTimer::Instance()->Count(), 0u);
  EXPECT_EQ(number("return t._whenFinish == nil and 1 or 0"), 1);
  state.doString("t:OnComplete(note('g')) t.Speed = 1 t:ReStart()");
  frames(8);
  EXPECT_EQ(fired(), "f2@16 f0@16 g1@25");
  state.doString("t:clear()");
  EXPECT_EQ(number("return t.MaxRepeatNum + (t.Param == nil and 10 or 0)"), 11);
}

TEST_F(TimerBindings, CallbacksReceiveTheScriptsOwnValues) {
  state.doString(R"(
    key = {} got = nil
    t = DTimer.TimerInfo.New(0.125, function(n, p) got = p end, {key, 'two', 3, true})
    t:Start()
  )");
  frames(1);
  EXPECT_EQ(number("return (got[1] == key and got[2] == 'two' and got[3] == 3 and got[4] == true) and 1 or 0"), 1);
  EXPECT_EQ(number("return #t.Param"), 4);
}

TEST_F(TimerBindings, ErrorsReachTheScript) {
  state.doString(
      "t = DTimer.TimerInfo.New(5, function() error('boom') end, nil) t:Start() "
      "ok, msg = pcall(DTimer.Instance.DoOnComp, DTimer.Instance, t)");
  EXPECT_EQ(number("return ok and 1 or 0"), 0);
  EXPECT_NE(state.doString("return msg")[0].toString().find("boom"), std::string::npos);

  EXPECT_THROW(state.doString("DTimer.TimerInfo.New(1, 'x', {})"), LuaError);
  EXPECT_THROW(state.doString("DTimer.TimerInfo.New(1, 2, 3, 4, 5)"), LuaError);
  EXPECT_THROW(state.doString("t.Param = 5"), LuaError);

  // An error in a callback run by the frame loop is logged and leaves the advance; nothing else
  // fired twice.
  state.doString(
      "fired = {} bad = DTimer.TimerInfo.New(0.125, function() error('late boom') end, nil) "
      "good = DTimer.TimerInfo.New(0.25, note('g'), nil) bad:Start() good:Start()");
  frames(2);
  EXPECT_EQ(fired(), "g1@2");
  bool seen = false;
  for (const auto& line : log.lines()) seen = seen || line.find("late boom") != std::string::npos;
  EXPECT_TRUE(seen);
}

}  // namespace

namespace {

// The time module registers what it builds on (the engine, the host bases) itself, and a second
// registration of any of them changes nothing, so no caller keeps an order.
TEST(TimerBindingsRegistration, RegistersItsBasesInAnyOrder) {
  engine::Runtime runtime;
  LuaState fresh;
  halvorn::RegisterTimeBindings(fresh);
  halvorn::RegisterBaseBindings(fresh);
  halvorn::RegisterTimeBindings(fresh);
  auto r = fresh.doString(
      "local t = DTimer.TimerInfo.New(0.25, function() hits = (hits or 0) + 1 end, nil) t:Start() "
      "return type(HalvornBehaviour), type(Engine.Behaviour), type(MonoNewSingleton_DTimer)");
  ASSERT_EQ(r.size(), 3u);
  for (auto& v : r) EXPECT_EQ(v.toString(), "table");
  for (int i = 0; i < 4; ++i) runtime.loop().step(0.125);
  EXPECT_EQ(fresh.doString("return tostring(hits)")[0].toString(), "1");
  DTimer::Instance()->Clear();
}

}  // namespace
