// Routines on the virtual clock: every wait kind, where in the frame each resumes, nesting,
// errors, stopping (explicitly, by the owner's end or deactivation) and the runner's own entries.
#include <gtest/gtest.h>

#include "core_support.h"
#include "engine/core/Routine.h"
#include "engine/core/Time.h"

using namespace engine;
using coretest::addProbe;
using coretest::journal;
using coretest::journalCount;
using coretest::journalIndex;
using coretest::Probe;
using Strings = std::vector<std::string>;

namespace {

// Builds journal lines such as "R.resume@3", so one string comparison checks both the event and
// its frame. The frame count is 0 until the first step, which is why work done before any frame
// shows as "@0".
std::string at(const std::string& label, const char* what) {
  return label + "." + what + "@" + std::to_string(Time::frameCount());
}

// Sets *flag when the routine's frame is destroyed (finished or stopped).
struct Guard {
  // May be null, for a caller that doesn't care when the frame goes. Otherwise the bool must
  // outlive the coroutine frame, since the destructor writes through it.
  bool* flag;
  ~Guard() {
    if (flag) *flag = true;
  }
};

// The label and wait are taken by value because the coroutine frame outlives the starting call.
// Reference parameters would dangle after the first suspension.
Routine waitOnce(std::string label, Wait wait, bool* ended = nullptr) {
  Guard g{ended};
  journal().push_back(at(label, "begin"));
  co_await std::move(wait);
  journal().push_back(at(label, "resume"));
}

// Loops without an exit, so *ended can become true only when something destroys the suspended
// frame.
Routine ticker(std::string label, bool* ended) {
  Guard g{ended};
  for (;;) {
    co_await Wait::nextFrame();
    // Written after the wait, so the number of ticks equals the number of resumes. It carries no
    // frame suffix, which lets journalCount add them all up.
    journal().push_back(label + ".tick");
  }
}

// With frames = 0 the loop body never runs, so the routine ends without suspending and stores 0.
// With frames = 2 it resumes twice and stores 20.
Routine inner(std::string label, int frames, int* result) {
  for (int i = 0; i < frames; ++i) co_await Wait::nextFrame();
  journal().push_back(at(label, "inner done"));
  *result = frames * 10;
}

Routine innerThrowing() {
  co_await Wait::nextFrame();
  throw std::runtime_error("inner failed");
}

// Started at frame 0, the first child's two waits end in frame 2. The throwing child starts there
// and fails in frame 3, and the last child begins and ends in that same frame.
Routine outer(std::string label, int* result) {
  journal().push_back(at(label, "outer begin"));
  co_await inner(label, 2, result);
  journal().push_back(at(label, "outer after inner"));
  try {
    // The child throws after its own wait, so the error has to travel through a resumed child into
    // the parent's co_await, where an ordinary catch can take it.
    co_await innerThrowing();
  } catch (const std::exception& e) {
    journal().push_back(at(label, e.what()));
  }
  co_await inner(label, 0, result);  // a child that ends without waiting
  journal().push_back(at(label, "outer end"));
}

// Only the pointer is kept across the wait, so the text must still exist when the routine resumes.
// The test passes a string literal.
Routine throwsAfterAWait(const char* message) {
  co_await Wait::nextFrame();
  throw std::runtime_error(message);
}

Routine finishesAtOnce(int* ran) {
  ++*ran;
  co_return;
}

// Takes the address of the id because the id is known only once the start call has returned, after
// this frame was created. It is therefore read after the first wait.
Routine stopsItself(uint64_t* id, bool* ended) {
  Guard g{ended};
  co_await Wait::nextFrame();
  // Stopping the running routine does not cut it off here. The next line still runs, and the stop
  // takes effect at the following co_await, which never resumes.
  Routine::stop(*id);
  journal().push_back("self.before last wait");
  co_await Wait::nextFrame();
  journal().push_back("self.after last wait");
}

// The owner dies during the routine's first run, before any wait has been registered for it, so
// the wait below is asked for on behalf of an object already gone.
Routine destroysItsOwner(GameObject* owner, bool* ended) {
  Guard g{ended};
  destroyImmediate(owner);
  co_await Wait::nextFrame();
  journal().push_back("orphan.resumed");
}

class RoutineTest : public coretest::CoreTest {
 protected:
  // A probe "A" that runs `fn` in its update of the first frame.
  Probe* inFirstUpdate(std::function<void(Probe&)> fn) {
    auto once = std::make_shared<bool>(false);
    return addProbe(GameObject::create("A"), {{"update", [fn, once](Probe& p) {
                                                 if (*once) return;
                                                 *once = true;
                                                 fn(p);
                                               }}});
  }
};

// Each wait is begun in Update of frame 1 (time 0.125 s); frames are 0.125 s long.
TEST_F(RoutineTest, EachWaitResumesInItsFrameAndPhase) {
  struct Case {
    const char* name;
    std::function<Wait()> wait;
    float timeScale;
    int frame;       // frame of the resume
    bool afterLate;  // resumed after LateUpdate (end of frame) rather than after Update
  };
  // Shared with the "until" row's condition and the probe below, so counting in the probe's update
  // is what makes the condition true.
  auto counter = std::make_shared<int>(0);
  // A pointer to a pointer, because each case installs a new operation. The row's lambda reads it
  // when the wait is made, not when the table is built.
  auto op = std::make_shared<std::shared_ptr<AsyncOperation>>();
  // A wait of 0.25 s begun at 0.125 s is due at 0.375 s, in frame 3. At half speed frames add
  // 0.0625 s, so it begins at 0.0625 s and is due at 0.3125 s, in frame 5. A frame of -1 means no
  // resume within the six steps.
  const Case cases[] = {
      {"next frame", [] { return Wait::nextFrame(); }, 1, 2, false},
      {"end of frame", [] { return Wait::endOfFrame(); }, 1, 1, true},
      {"game seconds", [] { return Wait::gameSeconds(0.25); }, 1, 3, false},
      {"game seconds, half speed", [] { return Wait::gameSeconds(0.25); }, 0.5f, 5, false},
      {"game seconds, stopped clock", [] { return Wait::gameSeconds(0.25); }, 0, -1, false},
      {"real seconds, half speed", [] { return Wait::realSeconds(0.25); }, 0.5f, 3, false},
      {"zero seconds", [] { return Wait::gameSeconds(0); }, 1, 2, false},
      {"until", [counter] { return Wait::untilTrue([counter] { return *counter >= 3; }); }, 1, 3, false},
      {"operation", [op] { return Wait::operationDone(*op); }, 1, 4, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new runtime for each case makes the frame numbers in the table count from 1 again.
    Runtime local(options());
    journal().clear();
    *counter = 0;
    *op = std::make_shared<AsyncOperation>();
    // Set before the first step, so frame 1 already advances by the scaled amount.
    Time::setTimeScale(k.timeScale);
    bool ended = false;
    addProbe(GameObject::create("A"), {{"update", [&](Probe& p) {
                                          ++*counter;
                                          // The counter equals the frame number, as update runs
                                          // once a frame. The routine starts in frame 1, and the
                                          // operation completes in frame 4, early enough for the
                                          // wait to resume later in that frame.
                                          if (*counter == 1) p.startRoutine(waitOnce("R", k.wait(), &ended));
                                          if (*counter == 4) (*op)->complete();
                                        }}});
    for (int f = 1; f <= 6; ++f) local.loop().step(kStep);
    EXPECT_EQ(journalIndex("R.begin@1"), 4);  // after A's awake, onEnable, start and update
    if (k.frame < 0) {
      // Matches by prefix, because a resume in any frame at all would be wrong here.
      EXPECT_TRUE(
          std::none_of(journal().begin(), journal().end(), [](auto& e) { return e.rfind("R.resume", 0) == 0; }));
      EXPECT_FALSE(ended);
      continue;
    }
    std::string resume = "R.resume@" + std::to_string(k.frame);
    int i = journalIndex(resume);
    // Must stop the test on a missing line: journalIndex gives -1 then, and the range built below
    // would end before the journal's beginning.
    ASSERT_GE(i, 0) << "journal has no " << resume;
    EXPECT_TRUE(ended);
    // Phase: count A's hooks of that frame that came before the resume.
    Strings beforeResume(journal().begin(), journal().begin() + i);
    int lates = 0;
    for (auto& e : beforeResume) lates += e == "A.lateUpdate";
    // A resume after Update in frame 3 has seen two LateUpdates, those of frames 1 and 2. An
    // end-of-frame resume has also seen the one of its own frame.
    EXPECT_EQ(lates, k.afterLate ? k.frame : k.frame - 1);
    // The entry just before the resume settles the phase, since the count alone could not tell a
    // resume after Update from one before it.
    EXPECT_EQ(journal()[size_t(i - 1)], k.afterLate ? "A.lateUpdate" : "A.update");
  }
}

TEST_F(RoutineTest, GameSecondsWaitForScaledTime) {
  Time::setTimeScale(0.5f);
  Probe* p = addProbe(GameObject::create("A"));
  // Begun at time 0 with frames of 0.0625 s, the wait is due at 0.125 s, in frame 2. Unscaled time
  // would have resumed it in frame 1.
  p->startRoutine(waitOnce("R", Wait::gameSeconds(0.125)));
  double startedAt = Time::timeAsDouble();
  steps(3);
  EXPECT_EQ(journalCount("R.resume@2"), 1);
  EXPECT_EQ(startedAt, 0.0);
  // Exact comparison works because these values are sums of powers of two, which a double holds
  // without rounding.
  EXPECT_EQ(Time::timeAsDouble(), 0.1875);  // three frames of 0.0625 s
}

TEST_F(RoutineTest, ARoutineStartedOutsideAFrameRunsToItsFirstWaitAtOnce) {
  Probe* p = addProbe(GameObject::create("A"));
  journal().clear();
  uint64_t id = p->startRoutine(waitOnce("R", Wait::nextFrame()));
  EXPECT_NE(id, 0u);
  EXPECT_EQ(journal(), (Strings{"R.begin@0"}));
  // A suspended routine holds one entry in the runner, and it is gone once the routine has resumed
  // and ended.
  EXPECT_EQ(RoutineRunner::pendingCount(), 1u);
  step();
  EXPECT_EQ(journalCount("R.resume@1"), 1);
  EXPECT_EQ(RoutineRunner::pendingCount(), 0u);

  int ran = 0;
  // A routine that finishes inside the start call leaves nothing to stop, so the id is 0 even
  // though it ran.
  EXPECT_EQ(p->startRoutine(finishesAtOnce(&ran)), 0u);
  EXPECT_EQ(ran, 1);
}

TEST_F(RoutineTest, NestedRoutinesRunInsideTheirParent) {
  Probe* p = addProbe(GameObject::create("A"));
  int result = 0;
  journal().clear();
  p->startRoutine(outer("N", &result));
  steps(5);
  EXPECT_EQ(journal().front(), "N.outer begin@0");
  // The probe's own hooks share the journal, so the routine's lines are picked out by their "N."
  // prefix before the order is compared.
  Strings routineLines;
  for (auto& e : journal())
    if (e.rfind("N.", 0) == 0) routineLines.push_back(e);
  EXPECT_EQ(routineLines, (Strings{"N.outer begin@0", "N.inner done@2", "N.outer after inner@2", "N.inner failed@3",
                                   "N.inner done@3", "N.outer end@3"}));
  EXPECT_EQ(result, 0);  // the last child ran with 0 frames
  // The parent caught the child's error, so it must not also be reported as uncaught.
  EXPECT_EQ(logs.count(LogType::Exception), 0);
}

TEST_F(RoutineTest, AnUncaughtErrorIsLoggedWithItsOwnerAndTheFrameGoesOn) {
  Probe* p = addProbe(GameObject::create("Owner"));
  addProbe(GameObject::create("B"));
  p->startRoutine(throwsAfterAWait("routine blew up"));
  // The condition itself throws, so the routine body never gets the error and never resumes. The
  // explicit bool return type is needed because a lambda that only throws would be deduced as
  // void.
  p->startRoutine(waitOnce("R", Wait::untilTrue([]() -> bool { throw std::runtime_error("bad condition"); })));
  steps(3);
  EXPECT_TRUE(logs.contains(LogType::Exception, "routine blew up"));
  EXPECT_TRUE(logs.contains(LogType::Exception, "Owner"));
  EXPECT_TRUE(logs.contains(LogType::Exception, "bad condition"));
  EXPECT_EQ(logs.count(LogType::Exception), 2);  // each once, then gone
  EXPECT_EQ(RoutineRunner::pendingCount(), 0u);
  EXPECT_EQ(journalCount("B.update"), 3);
  EXPECT_EQ(journalCount("R.resume@2"), 0);
}

// The ticker starts before frame 1 and ticks in frames 1 and 2. A row with 2 ticks stopped at
// once, 3 means one more frame ran first, and 5 means nothing stopped it.
TEST_F(RoutineTest, RoutinesStopWithTheirOwner) {
  struct Case {
    const char* name;
    std::function<void(Probe*)> end;
    bool keepsRunning;
    int ticks;  // after three more frames
  };
  const Case cases[] = {
      // A deferred destroy ends the object after the routines of the next frame ran.
      {"destroyed", [](Probe* p) { destroy(p->gameObject()); }, false, 3},
      {"destroyed at once", [](Probe* p) { destroyImmediate(p->gameObject()); }, false, 2},
      {"component destroyed", [](Probe* p) { destroyImmediate(p); }, false, 2},
      {"object deactivated", [](Probe* p) { p->gameObject()->setActive(false); }, false, 2},
      {"parent deactivated", [](Probe* p) { p->transform()->parent()->gameObject()->setActive(false); }, false, 2},
      {"behaviour disabled", [](Probe* p) { p->setEnabled(false); }, true, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Runtime local(options());
    journal().clear();
    GameObject* parent = GameObject::create("P");
    // A Ref tests false once its object is destroyed, which lets the check at the end skip the
    // rows that destroyed it.
    Ref<GameObject> g = GameObject::create("A");
    g->transform()->setParent(parent->transform());
    Probe* p = addProbe(g.get());
    bool ended = false;
    p->startRoutine(ticker("T", &ended));
    local.loop().step(kStep);
    local.loop().step(kStep);
    EXPECT_EQ(journalCount("T.tick"), 2);
    k.end(p);
    for (int i = 0; i < 3; ++i) local.loop().step(kStep);
    EXPECT_EQ(journalCount("T.tick"), k.ticks);
    EXPECT_EQ(ended, !k.keepsRunning);
    if (!k.keepsRunning) {
      EXPECT_EQ(RoutineRunner::pendingCount(), 0u);
    }
    // Coming back does not bring a stopped routine back.
    if (g && g->activeSelf() == false) {
      // Reactivating the object must leave the count where it was, even after a further frame.
      g->setActive(true);
      local.loop().step(kStep);
      EXPECT_EQ(journalCount("T.tick"), k.ticks);
    }
  }
}

TEST_F(RoutineTest, AnInactiveObjectCannotStartRoutines) {
  GameObject* g = GameObject::create("A");
  Probe* p = addProbe(g);
  g->setActive(false);
  bool ended = false;
  // The start is refused with id 0 and an error in the log, and no entry is left behind.
  EXPECT_EQ(p->startRoutine(ticker("T", &ended)), 0u);
  EXPECT_EQ(RoutineRunner::pendingCount(), 0u);
  EXPECT_TRUE(logs.contains(LogType::Error, "inactive"));
}

TEST_F(RoutineTest, StopRoutineStopsOneAndStopAllStopsTheRest) {
  Probe* p = addProbe(GameObject::create("A"));
  bool e1 = false, e2 = false, e3 = false;
  uint64_t t1 = p->startRoutine(ticker("T1", &e1));
  p->startRoutine(ticker("T2", &e2));
  p->startRoutine(ticker("T3", &e3));
  step();
  p->stopRoutine(t1);
  // Checked without a step in between: stopping destroys the suspended frame inside the call, not
  // at the next frame.
  EXPECT_TRUE(e1);
  p->stopRoutine(t1);  // twice is harmless
  p->stopRoutine(123456);
  step();
  p->stopAllRoutines();
  EXPECT_TRUE(e2);
  EXPECT_TRUE(e3);
  step();
  // T1 saw one frame before its stop, while T2 and T3 saw two. The third step comes after all were
  // stopped and adds nothing.
  EXPECT_EQ(journalCount("T1.tick"), 1);
  EXPECT_EQ(journalCount("T2.tick"), 2);
  EXPECT_EQ(journalCount("T3.tick"), 2);
  EXPECT_EQ(RoutineRunner::pendingCount(), 0u);
}

TEST_F(RoutineTest, ARoutineCanStopItself) {
  Probe* p = addProbe(GameObject::create("A"));
  bool ended = false;
  uint64_t id = 0;
  // The routine suspends at its first wait before this assignment happens, and reads the id in
  // frame 1, when it is set.
  id = p->startRoutine(stopsItself(&id, &ended));
  steps(3);
  EXPECT_EQ(journalCount("self.before last wait"), 1);
  EXPECT_EQ(journalCount("self.after last wait"), 0);
  EXPECT_TRUE(ended);
}

TEST_F(RoutineTest, ARoutineWhoseOwnerEndsBeforeItsFirstWaitNeverResumes) {
  GameObject* owner = GameObject::create("Owner");
  bool ended = false;
  // The owner is destroyed inside this call. The routine's frame must still be released, which the
  // ended flag shows, rather than wait for an owner that will not return.
  Routine::start(owner, destroysItsOwner(owner, &ended));
  steps(2);
  EXPECT_EQ(journalCount("orphan.resumed"), 0);
  EXPECT_TRUE(ended);
  EXPECT_EQ(RoutineRunner::pendingCount(), 0u);
}

TEST_F(RoutineTest, RoutinesWithoutAnOwnerRunToTheEnd) {
  bool ended = false;
  // A null owner is allowed and gives a usable id. Begun at time 0, the wait is due at 0.25 s, in
  // frame 2.
  EXPECT_NE(Routine::start(nullptr, waitOnce("R", Wait::gameSeconds(0.25), &ended)), 0u);
  steps(2);
  EXPECT_EQ(journalCount("R.resume@2"), 1);
  EXPECT_TRUE(ended);
}

// An entry ends in one of two ways, by its resume callback or by its drop callback. Each row
// expects the two counts to add up to 1, so neither a lost entry nor a double call passes.
TEST_F(RoutineTest, TheRunnerDropsEntriesOfEndedOwners) {
  struct Case {
    const char* name;
    Wait wait;
    bool destroyOwner, cancel;
    int resumed, dropped;
  };
  const Case cases[] = {
      {"resumes", Wait::nextFrame(), false, false, 1, 0},
      {"owner destroyed", Wait::nextFrame(), true, false, 0, 1},
      {"owner destroyed, end of frame", Wait::endOfFrame(), true, false, 0, 1},
      {"owner destroyed, seconds", Wait::gameSeconds(10), true, false, 0, 1},
      {"cancelled", Wait::nextFrame(), false, true, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Runtime local(options());
    GameObject* owner = GameObject::create("Owner");
    int resumed = 0, dropped = 0;
    uint64_t id = RoutineRunner::schedule(
        owner, k.wait, [&] { ++resumed; }, [&] { ++dropped; });
    EXPECT_NE(id, 0u);
    EXPECT_EQ(RoutineRunner::pendingCount(), 1u);
    if (k.destroyOwner) destroyImmediate(owner);
    if (k.cancel) RoutineRunner::cancel(id);
    // Three frames reach 0.375 s, far short of the 10 s row, so that entry can leave the runner
    // only by being dropped.
    for (int i = 0; i < 3; ++i) local.loop().step(kStep);
    EXPECT_EQ(resumed, k.resumed);
    EXPECT_EQ(dropped, k.dropped);
    EXPECT_EQ(RoutineRunner::pendingCount(), 0u);
  }

  // Dropping every entry of one owner leaves the others alone.
  GameObject* a = GameObject::create("A");
  GameObject* b = GameObject::create("B");
  int resumedB = 0, droppedA = 0;
  RoutineRunner::schedule(
      a, Wait::nextFrame(), [] {}, [&] { ++droppedA; });
  RoutineRunner::schedule(
      a, Wait::endOfFrame(), [] {}, [&] { ++droppedA; });
  RoutineRunner::schedule(b, Wait::nextFrame(), [&] { ++resumedB; });
  RoutineRunner::cancelOwner(a);
  // Both drops happen inside cancelOwner, before any step, whatever kind of wait the entry had.
  EXPECT_EQ(droppedA, 2);
  step();
  EXPECT_EQ(resumedB, 1);
}

// Covers the three places where foreign code is called: a resume callback, a drop callback and a
// wait condition. Two of them throw plain ints, so catching std::exception alone would not be
// enough.
TEST_F(RoutineTest, ThrowingRunnerCallbacksAreLogged) {
  GameObject* owner = GameObject::create("Owner");
  RoutineRunner::schedule(nullptr, Wait::nextFrame(), [] { throw std::runtime_error("resume failed"); });
  RoutineRunner::schedule(
      owner, Wait::nextFrame(), [] {}, [] { throw 3; });
  RoutineRunner::schedule(nullptr, Wait::untilTrue([]() -> bool { throw 4; }), [] {});
  // Ending the owner is what triggers the second entry's drop callback, and so its throw.
  destroyImmediate(owner);
  addProbe(GameObject::create("B"));
  step();
  EXPECT_TRUE(logs.contains(LogType::Exception, "resume failed"));
  EXPECT_EQ(logs.count(LogType::Exception), 3);
  EXPECT_EQ(journalCount("B.lateUpdate"), 1);
  EXPECT_EQ(RoutineRunner::pendingCount(), 0u);
}

TEST_F(RoutineTest, EndingTheRuntimeReleasesSuspendedRoutines) {
  // Declared outside the inner block so that they outlive the runtime, whose end writes to them.
  bool ended = false, unowned = false;
  int dropped = 0;
  {
    Runtime local(options());
    Probe* p = addProbe(GameObject::create("A"));
    p->startRoutine(ticker("T", &ended));
    Routine::start(nullptr, ticker("U", &unowned));
    // Not due for 100 s, so after one frame it is still waiting when the runtime ends, and must be
    // dropped rather than resumed.
    RoutineRunner::schedule(
        nullptr, Wait::gameSeconds(100), [] {}, [&] { ++dropped; });
    local.loop().step(kStep);
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(unowned);
  EXPECT_EQ(dropped, 1);
}

}  // namespace
