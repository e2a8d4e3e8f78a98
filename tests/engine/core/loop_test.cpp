// The frame loop and the clocks: fixed steps from uneven frames, the catch-up cap, time scale,
// the order of every phase in one frame, pollers and frame-start hooks, quitting.
#include <gtest/gtest.h>

#include <cmath>

#include "core_support.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"

using namespace engine;
using coretest::addProbe;
using coretest::journal;
using coretest::journalCount;
using coretest::Probe;
using Strings = std::vector<std::string>;

namespace {

class LoopTest : public coretest::CoreTest {};

Routine resumeAfterUpdate() {
  co_await Wait::nextFrame();
  journal().push_back("routine.next frame");
}
Routine resumeAtEndOfFrame() {
  co_await Wait::endOfFrame();
  journal().push_back("routine.end of frame");
}

TEST_F(LoopTest, FixedStepsAccumulateOverUnevenFrames) {
  std::vector<double> fixedTimes;
  Probe* p = addProbe(GameObject::create("A"), {{"fixedUpdate", [&](Probe&) {
                                                   // During a fixed step the ordinary clock stands in
                                                   // for the fixed one: time() and deltaTime() report
                                                   // fixed values there, and go back to the frame's
                                                   // values once the steps are done.
                                                   EXPECT_TRUE(Time::inFixedTimeStep());
                                                   EXPECT_EQ(Time::deltaTime(), float(kStep));
                                                   EXPECT_EQ(Time::time(), Time::fixedTime());
                                                   fixedTimes.push_back(Time::fixedTime());
                                                 }}});
  step(0);  // starts the probe; no time passes
  EXPECT_EQ(Time::frameCount(), 1);
  ASSERT_TRUE(p->isActiveAndEnabled());

  struct Frame {
    double dt;
    int fixedSteps;
  };
  // With a step of 0.125 the running totals are 0.0625, 0.125, 0.375, 0.5625, 0.625, 0.625 and
  // 0.75. They hold 0, 1, 3, 4, 5, 5 and 6 whole steps, and each entry expects the difference from
  // the one before. The remainder is carried over: the fourth frame leaves 0.0625 unspent, so the
  // fifth needs only 0.0625 more for a step.
  const Frame frames[] = {{0.0625, 0}, {0.0625, 1}, {0.25, 2}, {0.1875, 1}, {0.0625, 1}, {0, 0}, {0.125, 1}};
  double total = 0;
  for (size_t i = 0; i < std::size(frames); ++i) {
    SCOPED_TRACE(i);
    size_t before = fixedTimes.size();
    step(frames[i].dt);
    total += frames[i].dt;
    EXPECT_EQ(int(fixedTimes.size() - before), frames[i].fixedSteps);
    // Exact comparison works because every frame time here is a sum of powers of two, which
    // doubles add without rounding.
    EXPECT_EQ(Time::timeAsDouble(), total);
    EXPECT_EQ(Time::deltaTime(), float(frames[i].dt));
    EXPECT_EQ(Time::unscaledDeltaTime(), float(frames[i].dt));
    EXPECT_FALSE(Time::inFixedTimeStep());
    // The step(0) above was frame 1, so the frame at index 0 is number 2.
    EXPECT_EQ(Time::frameCount(), int(i) + 2);
    // Together the next two checks say that the fixed clock never runs ahead of the frame clock
    // and never trails it by a full step.
    EXPECT_LE(Time::fixedTime(), Time::time());
    EXPECT_GT(Time::fixedTime() + kStep, Time::time());
  }
  for (size_t i = 0; i < fixedTimes.size(); ++i) EXPECT_EQ(fixedTimes[i], kStep * double(i + 1));
}

TEST_F(LoopTest, TheFrameTimeIsCappedAndScaled) {
  struct Case {
    const char* name;
    double dt;
    float timeScale, maxDelta;
    float delta, unscaledDelta;  // Time readings after the frame
    int fixedSteps;
  };
  // The cap applies before the scale: 1.0 is cut to 0.25, then doubled to 0.5, which gives four
  // fixed steps. The unscaled delta is capped too but never scaled, so it still reads 0.25 there
  // and while paused. Negative and NaN frame times count as zero.
  const Case cases[] = {
      {"plain", 0.25, 1, 0.5f, 0.25f, 0.25f, 2},
      {"capped", 1.0, 1, 0.25f, 0.25f, 0.25f, 2},
      {"double speed", 0.125, 2, 0.5f, 0.25f, 0.125f, 2},
      {"capped, then doubled", 1.0, 2, 0.25f, 0.5f, 0.25f, 4},
      {"paused", 0.25, 0, 0.5f, 0, 0.25f, 0},
      {"negative", -1.0, 1, 0.5f, 0, 0, 0},
      {"not a number", std::nan(""), 1, 0.5f, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh runtime for each case starts the clocks at zero, which is why time() and
    // unscaledTime() can be compared with a single frame's delta further down.
    Runtime local(options());
    int fixedSteps = 0;
    addProbe(GameObject::create("A"), {{"fixedUpdate", [&](Probe&) { ++fixedSteps; }}});
    local.loop().step(0);
    Time::setTimeScale(k.timeScale);
    Time::setMaximumDeltaTime(k.maxDelta);
    // Taken after the zero-length first frame, so the difference at the end covers just the tested
    // frame: a full 1.0 in the capped cases, and 0 for negative or NaN input.
    double real0 = Time::realtimeSinceStartupAsDouble();
    local.loop().step(k.dt);
    EXPECT_EQ(Time::deltaTime(), k.delta);
    EXPECT_EQ(Time::unscaledDeltaTime(), k.unscaledDelta);
    EXPECT_EQ(Time::unscaledTime(), k.unscaledDelta);
    EXPECT_EQ(Time::time(), k.delta);
    EXPECT_EQ(fixedSteps, k.fixedSteps);
    // The real clock is never capped.
    EXPECT_EQ(Time::realtimeSinceStartupAsDouble() - real0, std::isfinite(k.dt) && k.dt > 0 ? k.dt : 0);
  }
}

// After a refused value each setting still reads as its usual one: scale 1, the fixture's fixed
// step, a cap of a third of a second, and -1 for the frame rate.
TEST_F(LoopTest, ClockSettingsRejectNonsense) {
  Time::setTimeScale(-1);
  EXPECT_EQ(Time::timeScale(), 1.f);
  Time::setFixedDeltaTime(0);
  EXPECT_EQ(Time::fixedDeltaTime(), float(kStep));
  Time::setMaximumDeltaTime(-2);
  EXPECT_FLOAT_EQ(Time::maximumDeltaTime(), 1.f / 3.f);
  Time::setTargetFrameRate(0);
  EXPECT_EQ(Time::targetFrameRate(), -1);
  Time::setTargetFrameRate(30);
  EXPECT_EQ(Time::targetFrameRate(), 30);
  int64_t t0 = Time::tickCount();
  // Two readings in a row may be equal, so the test asks only that the count does not go back.
  EXPECT_GE(Time::tickCount(), t0);
}

TEST_F(LoopTest, OneFrameRunsItsPhasesInOrder) {
  Probe* a = addProbe(GameObject::create("A"));
  GameObject* doomed = GameObject::create("D");
  addProbe(doomed);
  int startHook = rt.loop().addFrameStartHook([&] {
    journal().push_back("hook.frame start");
    EXPECT_TRUE(rt.loop().inFrame());
  });
  int poller = rt.loop().addPoller([] { journal().push_back("hook.poll"); });
  step();  // starts A and D
  // Both routines write to the journal only after their wait, so each entry marks the phase in
  // which the routine was resumed.
  a->startRoutine(resumeAfterUpdate());
  a->startRoutine(resumeAtEndOfFrame());
  // Destruction is deferred: D still takes part in every phase of the coming frame and gets
  // onDisable and onDestroy at its end, after the end-of-frame routines.
  destroy(doomed);
  journal().clear();
  EXPECT_FALSE(rt.loop().inFrame());
  step();
  EXPECT_EQ(journal(), (Strings{"hook.frame start", "A.fixedUpdate", "D.fixedUpdate", "A.update", "D.update",
                                "routine.next frame", "hook.poll", "A.lateUpdate", "D.lateUpdate",
                                "routine.end of frame", "D.onDisable", "D.onDestroy"}));

  // One remove() serves both kinds of hook. In the frame after it the hooks are gone, D is
  // destroyed and both routines have finished, which leaves A's three callbacks.
  rt.loop().remove(startHook);
  rt.loop().remove(poller);
  journal().clear();
  step();
  EXPECT_EQ(journal(), (Strings{"A.fixedUpdate", "A.update", "A.lateUpdate"}));
}

TEST_F(LoopTest, PollersMayThrowAddAndRemovePollers) {
  Strings seen;
  int second = 0;
  rt.loop().addPoller([] { throw std::runtime_error("poller failed"); });
  rt.loop().addPoller([&] {
    seen.push_back("first");
    // Registers the second poller once; its id is kept both as the guard and for the removal
    // later.
    if (second == 0) second = rt.loop().addPoller([&] { seen.push_back("second"); });
  });
  // Throws an int, not a std::exception, to show that the loop contains and logs that kind too.
  rt.loop().addFrameStartHook([] { throw 7; });
  step();
  EXPECT_EQ(seen, (Strings{"first"}));  // one added during the phase waits for the next frame
  step();
  EXPECT_EQ(seen, (Strings{"first", "first", "second"}));
  rt.loop().remove(second);
  step();
  EXPECT_EQ(seen, (Strings{"first", "first", "second", "first"}));
  EXPECT_TRUE(logs.contains(LogType::Exception, "poller failed"));
  EXPECT_EQ(logs.count(LogType::Exception), 6);  // each of the two throwing hooks, three frames
}

TEST_F(LoopTest, AHookRemovedDuringItsPhaseNoLongerRuns) {
  Strings seen;
  int later = 0;
  int self = 0;
  // The hook needs its own id, which is known only once addWillRenderHook has returned. So self is
  // declared beforehand and captured by reference, and so is later, which is filled in after this
  // hook has been added.
  self = rt.loop().addWillRenderHook([&] {
    seen.push_back("remover");
    rt.loop().remove(later);  // the one after it in the same phase
    rt.loop().remove(self);   // and itself, while it runs
  });
  later = rt.loop().addWillRenderHook([&] { seen.push_back("removed"); });
  rt.loop().addWillRenderHook([&] { seen.push_back("kept"); });
  step();
  EXPECT_EQ(seen, (Strings{"remover", "kept"}));
  step();
  EXPECT_EQ(seen, (Strings{"remover", "kept", "kept"}));
}

// Loading is only requested here; the scene is built inside the next step(), once the frame-start
// hooks have run.
TEST_F(LoopTest, SceneRequestsRunAfterTheFrameStartHooks) {
  SceneManager::registerScene("Next", [](Scene) { journal().push_back("scene.built"); });
  rt.loop().addFrameStartHook([] { journal().push_back("hook.frame start"); });
  SceneManager::loadSceneAsync("Next", LoadSceneMode::Additive);
  step();
  EXPECT_EQ(journal(), (Strings{"hook.frame start", "scene.built"}));
}

TEST_F(LoopTest, RunStopsAtMaxFramesOrWhenQuitIsRequested) {
  RuntimeOptions o = options();
  o.realClock = true;
  Runtime real(o);
  // run() returns the number of frames it ran in this call, while frameCount() goes on counting
  // across calls.
  EXPECT_EQ(real.loop().run({3, -1}), 3);
  EXPECT_EQ(Time::frameCount(), 3);

  addProbe(GameObject::create("Q"), {{"update", [&](Probe&) {
                                        // The second run starts at frame 4. The quit request comes
                                        // during update of frame 5, so the run stops after two
                                        // frames, far below its limit of 100, and Q hears of the
                                        // quit once.
                                        if (Time::frameCount() == 5) real.loop().requestQuit();
                                      }}});
  journal().clear();
  EXPECT_EQ(real.loop().run({100, 1000}), 2);
  EXPECT_TRUE(real.loop().quitRequested());
  EXPECT_EQ(journalCount("Q.quit"), 1);
  EXPECT_EQ(journalCount("Q.update"), 2);
  EXPECT_GT(Time::realtimeSinceStartupAsDouble(), 0.0);
}

}  // namespace
