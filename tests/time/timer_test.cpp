// The timer service on the virtual clock. Most steps and intervals are binary fractions (0.125,
// 0.25) so every comparison of due times is exact; the 60 Hz case checks that steps which are not
// exact never cost a frame.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/EngineGlobal.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "time/DTimer.h"

using namespace halvorn;
using TimerInfo = DTimer::TimerInfo;
using TimerPtr = DTimer::TimerPtr;

namespace {

struct Fired {
  std::string name;
  int32_t repeat;
  double at;  // real-time clock when the callback ran
  bool operator==(const Fired&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Fired& f) { return os << f.name << "#" << f.repeat << "@" << f.at; }

class Timers : public ::testing::Test {
 protected:
  engine::Runtime rt;
  DTimer* timers = DTimer::Instance();
  std::vector<Fired> fired;

  void SetUp() override { EngineGlobal::LuaError = false; }
  void TearDown() override { EngineGlobal::LuaError = false; }

  void step(double dt) { rt.loop().step(dt); }
  double now() const { return engine::Time::realtimeSinceStartupAsDouble(); }

  DTimer::CompleteCallback recorder(const std::string& name) {
    return [this, name](int32_t repeat, const ValueArray&) { fired.push_back({name, repeat, now()}); };
  }

  // A timer due after `left`, then every `interval`, ending after `max` completions (-1: never).
  TimerPtr make(const std::string& name, double left, double interval, int32_t max = -1, bool comb = false) {
    auto t = std::make_shared<TimerInfo>(left, interval, recorder(name), ValueArray{});
    t->MaxRepeatNum = max;
    t->CombMode = comb;
    return t;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& f : fired) out.push_back(f.name + std::to_string(f.repeat));
    return out;
  }
};

using Names = std::vector<std::string>;

TEST_F(Timers, AOneShotFiresOnceInTheFirstFrameAtOrAfterItsDelayThenIsGone) {
  auto t = std::make_shared<TimerInfo>(0.5, recorder("a"), ValueArray{std::string("p")});
  t->Start();
  EXPECT_TRUE(timers->IsRegistered(*t));
  for (int i = 0; i < 3; ++i) step(0.125);
  EXPECT_TRUE(fired.empty());
  step(0.125);
  EXPECT_EQ(fired, (std::vector<Fired>{{"a", 1, 0.5}}));
  EXPECT_EQ(timers->Count(), 0u);
  EXPECT_FALSE(timers->IsRegistered(*t));
  EXPECT_TRUE(t->IsStoped);
  EXPECT_FALSE(t->OnComp);  // reset
  step(1.0);
  EXPECT_EQ(fired.size(), 1u);
}

// Due times that a 60 Hz clock reaches exactly in decimal but not in binary: each completion falls
// in the frame that reaches its due time, on the game clock and on the real-time clock.
TEST_F(Timers, ExactBoundariesOfASixtyHertzClockFireInTheirFrame) {
  struct Case {
    const char* name;
    double left, interval;
    int32_t max;
    bool realTime, comb;
    std::vector<int> frames;  // frame numbers (from 1) of the reports
  } cases[] = {
      {"one-shot 0.5 s", 0.5, 0.5, 1, false, false, {30}},
      {"one-shot 0.5 s, real time", 0.5, 0.5, 1, true, false, {30}},
      {"every 0.1 s", 0.1, 0.1, 5, false, false, {6, 12, 18, 24, 30}},
      {"every 0.05 s, real time", 0.05, 0.05, 4, true, false, {3, 6, 9, 12}},
      {"1/60 s each frame", 1.0 / 60, 1.0 / 60, 5, false, false, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> frames;
    int frame = 0;
    auto t = std::make_shared<TimerInfo>(
        c.left, c.interval, [&](int32_t, const ValueArray&) { frames.push_back(frame); }, ValueArray{});
    t->MaxRepeatNum = c.max;
    t->RealTime = c.realTime;
    t->CombMode = c.comb;
    t->Start();
    for (frame = 1; frame <= 40; ++frame) step(1.0 / 60);
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(timers->Count(), 0u);
  }
}

// A long frame that ends exactly on a due time counts that completion too (0.1 - 0.3 is a hair
// above -0.2 in binary).
TEST_F(Timers, ACatchUpEndingOnADueTimeCountsIt) {
  make("a", 0.1, 0.1)->Start();
  make("c", 0.1, 0.1, -1, true)->Start();
  step(0.3);
  EXPECT_EQ(names(), (Names{"a1", "c3", "a2", "a3"}));
  step(0.1);
  EXPECT_EQ(names(), (Names{"a1", "c3", "a2", "a3", "a4", "c4"}));
}

TEST_F(Timers, TheCallbackGetsTheRepeatNumberAndTheParam) {
  ValueArray seen;
  auto t = std::make_shared<TimerInfo>(0.25, ValueArray{7, std::string("x")});
  t->OnComplete([&](int32_t repeat, const ValueArray& p) {
     EXPECT_EQ(repeat, 1);
     seen = p;
   }).Start();
  step(0.25);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(std::any_cast<int>(seen[0]), 7);
  EXPECT_EQ(std::any_cast<std::string>(seen[1]), "x");
}

TEST_F(Timers, CatchUpAfterALongFrame) {
  struct Case {
    const char* name;
    bool comb;
    int32_t max;
    double gap;
    Names expect;
    double leftAfter;  // -1: the timer has ended
  };
  const Case cases[] = {
      // 0.25 s repeating: a 0.875 s frame holds completions at 0.25, 0.5 and 0.75.
      {"one by one", false, -1, 0.875, {"t1", "t2", "t3"}, 0.125},
      {"combined", true, -1, 0.875, {"t3"}, 0.125},
      // Ten intervals late with a limit of 5: only the completions up to 5, then it ends.
      {"limit one by one", false, 5, 2.5, {"t1", "t2", "t3", "t4", "t5"}, -1},
      {"limit combined", true, 5, 2.5, {"t5"}, -1},
      // Exactly on a due time: that completion is included and the next is a full interval away.
      {"on the dot", false, -1, 0.5, {"t1", "t2"}, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fired.clear();
    timers->Clear();
    auto t = make("t", 0.25, 0.25, c.max, c.comb);
    t->Start();
    step(c.gap);
    EXPECT_EQ(names(), c.expect);
    for (auto& f : fired) EXPECT_EQ(f.at, now());  // all in that one frame
    if (c.leftAfter < 0) {
      EXPECT_FALSE(timers->IsRegistered(*t));
    } else {
      EXPECT_TRUE(timers->IsRegistered(*t));
      EXPECT_EQ(t->Left, c.leftAfter);
    }
  }
}

TEST_F(Timers, ARepeatingTimerKeepsItsPhaseAndCountsOn) {
  auto t = make("t", 0.25, 0.25);
  t->Start();
  step(0.875);  // 1, 2, 3; next due at 1.0
  step(0.125);  // 1.0: 4
  step(0.125);
  step(0.125);  // 1.25: 5
  EXPECT_EQ(names(), (Names{"t1", "t2", "t3", "t4", "t5"}));
  EXPECT_EQ(fired[3].at, 1.0);
  EXPECT_EQ(fired[4].at, 1.25);
  auto c = make("c", 0.25, 0.25, -1, true);
  fired.clear();
  t->Stop();
  c->Start();
  step(0.875);
  step(0.125);
  EXPECT_EQ(names(), (Names{"c3", "c4"}));
}

TEST_F(Timers, CompletionsOfAFrameComeInTheOrderTheyFellDueThenByStartOrder) {
  // One 1.0 s frame. Lateness: a 0.5, 0; b 0.75, 0.5, 0.25, 0; c 0.625, 0.25.
  make("a", 0.5, 0.5)->Start();
  make("b", 0.25, 0.25)->Start();
  make("c", 0.375, 0.375)->Start();
  step(1.0);
  EXPECT_EQ(names(), (Names{"b1", "c1", "a1", "b2", "b3", "c2", "a2", "b4"}));
}

TEST_F(Timers, SpeedScalesElapsedTime) {
  struct Case {
    float speed;
    double firesAt;
  };
  for (Case c : {Case{2.f, 0.5}, Case{0.5f, 2.0}, Case{1.f, 1.0}}) {
    SCOPED_TRACE(c.speed);
    fired.clear();
    timers->Clear();
    double start = now();
    auto t = make("t", 1.0, 1.0, 1);
    t->SetSpeed(c.speed).Start();
    for (int i = 0; i < 24 && fired.empty(); ++i) step(0.125);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].at - start, c.firesAt);
  }
}

TEST_F(Timers, PauseAndResumeShiftTheDueTime) {
  auto t = make("t", 1.0, 1.0, 1);
  t->Start();
  step(0.25);
  t->SetPause(true);
  EXPECT_EQ(t->PauseTime, 0.25);
  t->SetPause(true);  // no change: the pause keeps its start
  EXPECT_EQ(t->PauseTime, 0.25);
  step(1.0);  // 1.25: paused, nothing
  EXPECT_TRUE(fired.empty());
  t->SetPause(false);  // 0.75 s still to go: due at 2.0
  EXPECT_EQ(t->LastTime, 0.25 + 1.0);
  step(0.625);  // 1.875
  EXPECT_TRUE(fired.empty());
  step(0.125);  // 2.0
  EXPECT_EQ(fired, (std::vector<Fired>{{"t", 1, 2.0}}));
}

TEST_F(Timers, ATimerStartedWhilePausedCountsItsPauseFromTheStart) {
  auto t = make("t", 1.0, 1.0, 1);
  step(0.25);
  t->SetPause(true);  // before it is started
  step(0.25);
  t->Start();  // at 0.5
  step(0.5);
  t->SetPause(false);  // at 1.0: the full second is still to go
  step(0.875);
  EXPECT_TRUE(fired.empty());
  step(0.125);
  EXPECT_EQ(fired, (std::vector<Fired>{{"t", 1, 2.0}}));
}

TEST_F(Timers, GameClockTimersStandStillWhileTheTimeScaleIsZero) {
  auto game = make("game", 0.25, 0.25);
  game->RealTime = false;
  auto real = make("real", 0.25, 0.25);
  game->Start();
  real->Start();
  engine::Time::setTimeScale(0);
  for (int i = 0; i < 4; ++i) step(0.125);
  EXPECT_EQ(names(), (Names{"real1", "real2"}));
  engine::Time::setTimeScale(1);
  fired.clear();
  step(0.125);
  step(0.125);
  EXPECT_EQ(names(), (Names{"game1", "real3"}));
}

TEST_F(Timers, StoppingATimerInAnotherTimersCallbackSuppressesItsPendingRecords) {
  // In one 1.0 s frame: b1 (0.75 late), a1 (0.625), b2 (0.5), b3 and a2 (0.25), b4 (0).
  TimerPtr b = make("b", 0.25, 0.25);
  auto a = std::make_shared<TimerInfo>(0.375, 0.375, nullptr, ValueArray{});
  a->RepeatForever().OnComplete([&](int32_t r, const ValueArray&) {
    fired.push_back({"a", r, now()});
    b->Stop();
  });
  b->Start();
  a->Start();
  step(1.0);
  EXPECT_EQ(names(), (Names{"b1", "a1", "a2"}));
  EXPECT_TRUE(b->IsStoped);
  EXPECT_FALSE(timers->IsRegistered(*b));
  EXPECT_TRUE(timers->IsRegistered(*a));
}

TEST_F(Timers, ACallbackThatStopsItsOwnTimerEndsItsCatchUp) {
  TimerPtr t = make("t", 0.25, 0.25);
  t->OnComplete([&](int32_t r, const ValueArray&) {
    fired.push_back({"t", r, now()});
    t->Stop();  // the callback being run is a copy, so this is safe
  });
  t->Start();
  step(1.0);
  EXPECT_EQ(names(), (Names{"t1"}));
  EXPECT_EQ(timers->Count(), 0u);
}

TEST_F(Timers, NothingFiresWhileTheScriptErrorFlagIsSetAndTheCatchUpComesAfter) {
  auto t = make("t", 0.25, 0.25);
  t->Start();
  step(0.25);
  EXPECT_EQ(names(), (Names{"t1"}));
  EngineGlobal::LuaError = true;
  for (int i = 0; i < 4; ++i) step(0.25);  // 0.5 .. 1.25: nothing, LastTime stays
  EXPECT_EQ(names(), (Names{"t1"}));
  EXPECT_EQ(t->LastTime, 0.25);
  EngineGlobal::LuaError = false;
  step(0.25);  // 1.5: completions due at 0.5, 0.75, 1.0, 1.25, 1.5
  EXPECT_EQ(names(), (Names{"t1", "t2", "t3", "t4", "t5", "t6"}));
  for (size_t i = 1; i < fired.size(); ++i) EXPECT_EQ(fired[i].at, 1.5);
  EXPECT_EQ(t->Left, 0.25);
}

TEST_F(Timers, ACallbackThatSetsTheScriptErrorFlagStopsTheRestOfTheFrame) {
  auto first = std::make_shared<TimerInfo>(0.25, 0.25, nullptr, ValueArray{});
  first->RepeatForever().OnComplete([&](int32_t r, const ValueArray&) {
    fired.push_back({"first", r, now()});
    if (r == 1) EngineGlobal::LuaError = true;
  });
  auto second = make("second", 0.25, 0.25);
  first->Start();
  second->Start();
  step(0.5);  // first1, second1, first2, second2 fell due; only first1 runs
  EXPECT_EQ(names(), (Names{"first1"}));
  step(0.25);
  EXPECT_EQ(names(), (Names{"first1"}));
  EngineGlobal::LuaError = false;
  step(0.25);  // 1.0: both due again (their counts went on in the stopped frame)
  EXPECT_EQ(names(), (Names{"first1", "first3", "second3", "first4", "second4"}));
}

TEST_F(Timers, CallbacksMayStartStopAndClearTimersDuringTheFrame) {
  TimerPtr late, victim = make("victim", 0.5, 0.5);
  TimerPtr starter = std::make_shared<TimerInfo>(0.25, 0.25, nullptr, ValueArray{});
  starter->MaxRepeatNum = 1;
  starter->OnComplete([&](int32_t r, const ValueArray&) {
    fired.push_back({"starter", r, now()});
    late = make("late", 0.125, 0.125, 1);
    late->Start();      // started during the delivery: first looked at in the next frame
    victim->ReStart();  // running: starts its count again from a full interval
  });
  victim->Start();
  starter->Start();
  step(0.25);
  EXPECT_EQ(names(), (Names{"starter1"}));
  EXPECT_TRUE(timers->IsRegistered(*late));
  EXPECT_EQ(victim->Left, 0.5);  // restarted at 0.25: due at 0.75, not 0.5
  step(0.125);                   // 0.375: late fires
  EXPECT_EQ(names(), (Names{"starter1", "late1"}));
  step(0.25);  // 0.625: the old due time of victim has passed without a completion
  EXPECT_EQ(fired.size(), 2u);
  step(0.125);  // 0.75
  EXPECT_EQ(names(), (Names{"starter1", "late1", "victim1"}));

  // A callback that clears everything suppresses every pending record, its own timer's too.
  fired.clear();
  auto x = make("x", 0.25, 0.25);
  auto y = make("y", 0.25, 0.25);
  TimerPtr fresh;
  auto clearer = std::make_shared<TimerInfo>(0.25, 0.25, nullptr, ValueArray{});
  clearer->MaxRepeatNum = -1;
  clearer->OnComplete([&](int32_t r, const ValueArray&) {
    fired.push_back({"clearer", r, now()});
    timers->Clear();
    fresh = make("fresh", 0.25, 0.25, 1);
    fresh->Start();
  });
  clearer->Start();  // started first among the three: reported first on a tie
  x->Start();
  y->Start();
  timers->RemoveTimer(victim);
  step(0.5);  // records: clearer1 x1 y1 clearer2 x2 y2, in lateness order
  EXPECT_EQ(names(), (Names{"clearer1"}));
  EXPECT_EQ(timers->Count(), 1u);
  EXPECT_EQ(fresh->index, 0);  // Clear starts the numbering again
  EXPECT_TRUE(x->IsStoped);
  step(0.25);
  EXPECT_EQ(names(), (Names{"clearer1", "fresh1"}));
}

TEST_F(Timers, AFinishedTimerIsRemovedEvenIfItsCallbackStartedItAgain) {
  TimerPtr t = make("t", 0.25, 0.25, 1);
  t->OnComplete([&](int32_t r, const ValueArray&) {
    fired.push_back({"t", r, now()});
    t->ReStart();
  });
  t->Start();
  step(0.25);
  EXPECT_EQ(names(), (Names{"t1"}));
  EXPECT_FALSE(timers->IsRegistered(*t));
  EXPECT_TRUE(t->IsStoped);
  // Ended timers were reset and may be configured and started again.
  t->OnComplete(recorder("again")).ReStart();
  step(0.25);
  EXPECT_EQ(names(), (Names{"t1", "again1"}));
}

TEST_F(Timers, APredicateEndsTheTimerWithoutACallback) {
  bool done = false;
  auto t = make("t", 0.25, 0.25);
  t->WhenFinish([&] { return done; }).Start();
  step(0.25);
  done = true;
  step(0.25);
  EXPECT_EQ(names(), (Names{"t1"}));
  EXPECT_FALSE(timers->IsRegistered(*t));
  EXPECT_FALSE(t->_whenFinish);
  // A predicate that stops timers anyway (it must not) does no harm.
  auto other = make("other", 0.25, 0.25);
  auto rude = make("rude", 0.25, 0.25);
  rude->WhenFinish([&] {
    other->Stop();
    rude->Stop();
    return false;
  });
  rude->Start();
  other->Start();
  step(0.25);
  EXPECT_EQ(timers->Count(), 0u);
  EXPECT_EQ(names(), (Names{"t1"}));
}

TEST_F(Timers, DoOnCompCallsARunningTimersCallbackWithRepeatZero) {
  auto t = make("t", 1.0, 1.0, 3);
  timers->DoOnComp(t);  // not registered: nothing
  EXPECT_TRUE(fired.empty());
  t->Start();
  step(0.25);
  timers->DoOnComp(t);
  EXPECT_EQ(names(), (Names{"t0"}));
  EXPECT_EQ(t->RepeatNum, 0);
  EXPECT_EQ(t->Left, 0.75);
}

TEST_F(Timers, ZeroAndNegativeIntervalsFireAtMostOncePerFrame) {
  struct Case {
    double left, interval;
    int32_t max;
    bool comb;
    int firesInThreeFrames;
  };
  const Case cases[] = {
      {0, 0, 1, false, 1},   // zero delay one-shot: once, in the next frame
      {0, 0, -1, false, 3},  // repeating with zero interval: once per frame
      {0, 0, -1, true, 3},  {0.25, -1, -1, false, 3}, {0.25, -1, 2, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " " << c.interval << " " << c.max);
    fired.clear();
    timers->Clear();
    auto t = make("t", c.left, c.interval, c.max, c.comb);
    t->Start();
    for (int i = 0; i < 3; ++i) step(1.0);
    EXPECT_EQ(int(fired.size()), c.firesInThreeFrames);
    for (size_t i = 0; i < fired.size(); ++i) EXPECT_EQ(fired[i].repeat, int(i + 1));
  }
}

TEST_F(Timers, ATimerAtOrPastItsLimitEndsWithoutAReport) {
  struct Case {
    int32_t repeatNum, max;
    bool comb;
  };
  for (Case c : {Case{0, 0, true}, Case{0, 0, false}, Case{3, 2, true}, Case{3, 2, false}, Case{2, 2, true}}) {
    SCOPED_TRACE(testing::Message() << c.repeatNum << "/" << c.max << (c.comb ? " comb" : ""));
    fired.clear();
    auto t = make("t", 0.25, 0.25, c.max, c.comb);
    t->Start();
    t->RepeatNum = c.repeatNum;  // scripts may write it
    step(0.5);
    EXPECT_TRUE(fired.empty());
    EXPECT_FALSE(timers->IsRegistered(*t));
    EXPECT_EQ(t->RepeatNum, c.repeatNum);
  }
}

TEST_F(Timers, HugeCatchUpCountsAreClampedAndKeepThePhase) {
  // 1/1024 s repeating, then a 1024 s frame: 1,048,576 completions.
  const double dt = 1.0 / 1024;
  auto comb = make("comb", dt, dt, -1, true);
  auto each = make("each", dt, dt, -1, false);
  int eachCount = 0;
  int32_t lastEach = 0;
  each->OnComplete([&](int32_t r, const ValueArray&) {
    ++eachCount;
    lastEach = r;
  });
  comb->Start();
  each->Start();
  step(1024);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].repeat, 1048576);
  EXPECT_EQ(eachCount, DTimer::MaxReportsPerTimer);  // reported one by one up to the cap
  EXPECT_EQ(lastEach, DTimer::MaxReportsPerTimer);
  EXPECT_EQ(each->RepeatNum, 1048576);  // but every completion is counted
  EXPECT_EQ(comb->Left, dt);
  EXPECT_EQ(each->Left, dt);

  // Beyond the 32-bit range the count saturates instead of overflowing.
  comb->Stop();
  each->Stop();
  fired.clear();
  auto tiny = make("tiny", 0x1p-20, 0x1p-20, -1, true);
  tiny->Start();
  step(0x1p12);  // 2^32 completions
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].repeat, INT32_MAX);
}

TEST_F(Timers, AnErrorInACallbackEndsTheFrameWithoutDeliveringAnythingTwice) {
  // Two records for "bad" (0.75 and 0.25 late) around one of "good" (0.5 late).
  auto bad = make("bad", 0.25, 0.5);
  int badCalls = 0;
  bad->OnComplete([&](int32_t r, const ValueArray&) {
    ++badCalls;
    fired.push_back({"bad", r, now()});
    throw std::runtime_error("script error");
  });
  auto good = make("good", 0.5, 1.0, 1);
  bad->Start();
  good->Start();
  engine::Log::setEcho(false);
  step(1.0);  // the engine logs the error that left the update hook
  engine::Log::setEcho(true);
  EXPECT_EQ(names(), (Names{"bad1"}));
  EXPECT_TRUE(timers->sortList.empty());
  EXPECT_TRUE(timers->deleteList.empty());
  // good's one completion was counted and it ended; its dropped record is not delivered later.
  EXPECT_FALSE(timers->IsRegistered(*good));
  EXPECT_EQ(bad->RepeatNum, 2);
  step(0.125);
  EXPECT_EQ(names(), (Names{"bad1"}));
  EXPECT_EQ(badCalls, 1);
  step(0.125);  // 1.25: bad's next completion, on its kept phase
  EXPECT_EQ(badCalls, 2);
}

TEST_F(Timers, TheAdvanceLetsCallbackErrorsThrough) {
  auto bad = make("bad", 0.25, 0.25, 1);
  bad->OnComplete([](int32_t, const ValueArray&) { throw std::runtime_error("boom"); });
  bad->Start();
  timers->setEnabled(false);  // drive the advance by hand
  step(0.25);
  EXPECT_THROW(timers->Advance(), std::runtime_error);
  EXPECT_FALSE(timers->IsRegistered(*bad));
  EXPECT_NO_THROW(timers->Advance());
}

TEST_F(Timers, ConstructorsSetTheirFieldsOverTheDefaults) {
  auto cb = recorder("c");
  struct Case {
    const char* name;
    TimerInfo timer;
    double left, interval;
    int32_t max;
    bool hasCallback;
    size_t params;
  };
  Case cases[] = {
      {"defaults", TimerInfo(), 0, 0, 1, false, 0},
      {"left interval cb param", TimerInfo(0.5, 0.25, cb, ValueArray{1}), 0.5, 0.25, 1, true, 1},
      {"left cb param", TimerInfo(0.5, cb, ValueArray{1, 2}), 0.5, 0.5, 1, true, 2},
      {"left flag cb param", TimerInfo(0.5, false, cb, ValueArray{}), 0.5, 0.5, -1, true, 0},
      {"left param", TimerInfo(0.75, ValueArray{3}), 0.75, 0.75, 1, false, 1},
      {"left repeatNum param", TimerInfo(0.75, 4, ValueArray{}), 0.75, 0.75, 4, false, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TimerInfo& t = c.timer;
    EXPECT_EQ(t.Left, c.left);
    EXPECT_EQ(t.Interval, c.interval);
    EXPECT_EQ(t.MaxRepeatNum, c.max);
    EXPECT_EQ(bool(t.OnComp), c.hasCallback);
    EXPECT_EQ(t.Param.size(), c.params);
    EXPECT_EQ(t.RepeatNum, 0);
    EXPECT_TRUE(t.RealTime);
    EXPECT_FALSE(t.CombMode);
    EXPECT_FALSE(t.IsStoped);
    EXPECT_EQ(t.Speed, 1.f);
    EXPECT_FALSE(t.Pause);
    EXPECT_EQ(t.index, 0);
  }
  TimerInfo t(0.5, 0.25, cb, ValueArray{1});
  t.EventName = "e";
  t.CombMode = true;
  t.clear();
  EXPECT_EQ(t.Left, 0);
  EXPECT_EQ(t.MaxRepeatNum, 1);
  EXPECT_TRUE(t.EventName.empty());
  EXPECT_FALSE(t.CombMode);
  EXPECT_FALSE(t.OnComp);
}

TEST_F(Timers, StartNeedsASharedTimerAndStartingTwiceKeepsTheFirstRegistration) {
  TimerInfo loose(0.25, ValueArray{});
  engine::Log::setEcho(false);
  loose.Start();
  engine::Log::setEcho(true);
  EXPECT_FALSE(timers->IsRegistered(loose));
  auto a = make("a", 0.25, 0.25);
  auto b = make("b", 0.25, 0.25);
  a->Start();
  b->Start();
  step(0.125);
  a->Start();  // already registered: nothing, not even a new LastTime or index
  EXPECT_EQ(a->index, 0);
  EXPECT_EQ(a->LastTime, 0.125);
  EXPECT_EQ(b->index, 1);
  EXPECT_EQ(timers->Count(), 2u);
  timers->Clear();
  EXPECT_EQ(timers->timerIndex, 0);
  EXPECT_TRUE(a->IsStoped);
}

TEST(TimerService, IsOneSelfCreatedObjectAndReleasesItsTimersWhenDestroyed) {
  auto t = std::make_shared<TimerInfo>(0.25, ValueArray{});
  {
    engine::Runtime rt;
    DTimer* a = DTimer::Instance();
    EXPECT_EQ(a, DTimer::Instance());
    EXPECT_EQ(a->gameObject()->name(), "DTimer");
    t->Start();
    EXPECT_TRUE(a->IsRegistered(*t));
  }
  EXPECT_TRUE(t->IsStoped);  // reset when the service went away
  engine::Runtime rt2;
  t->ReStart();
  EXPECT_TRUE(DTimer::Instance()->IsRegistered(*t));
}

}  // namespace
