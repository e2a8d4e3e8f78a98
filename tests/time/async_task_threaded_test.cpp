// The async task service: hooks on the main thread in the documented order, group limits, errors,
// and threads that are always joined. Runs under ThreadSanitizer (label "threaded").
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "support/TestSupport.h"
#include "time/AsyncTaskManager.h"

using namespace halvorn;
using namespace std::chrono_literals;

namespace {

// A one-shot gate the work waits on, so tests decide when a thread may end.
class Gate {
 public:
  // The flag is set while the mutex is held, so a waiter can't test it, find it false and then
  // sleep past the notification.
  void open() {
    std::lock_guard<std::mutex> g(m_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    // The predicate makes the order of the two calls irrelevant: a wait that comes after open
    // returns at once, and a spurious wakeup goes back to sleep.
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

using testsupport::LogCapture;

// Each thread of the process has one entry in /proc/self/task, so counting the entries counts the
// threads. This ties the helper to Linux.
size_t threadCount() {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)e;
    ++n;
  }
  return n;
}

// The thread count right after joins can lag by a moment while the kernel reaps the task entry.
bool threadCountReturnsTo(size_t baseline) {
  auto until = std::chrono::steady_clock::now() + 2s;
  // Compares with greater-than, not inequality: fewer threads than at the baseline also passes.
  while (threadCount() > baseline) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Gives -1 for an empty array, so hooks can record a run without arguments. A first value of
// another type, such as the {false} delivered after a failed Do, makes any_cast throw.
int firstInt(const ValueArray& v) { return v.empty() ? -1 : std::any_cast<int>(v[0]); }

class AsyncTasks : public ::testing::Test {
 protected:
  // Declared first so that the runtime exists before Instance() is called for the next member, and
  // outlives the members below it.
  engine::Runtime rt;
  AsyncTaskManager* mgr = AsyncTaskManager::Instance();
  // It has no lock, so only hooks may append to it; a Do function runs on a worker thread and must
  // leave it alone.
  std::vector<std::string> events;  // main-thread record of hook calls

  void step() { rt.loop().step(0.125); }

  // Waits (in real time, without advancing frames) until every running task's thread has ended.
  void waitAllEnded() {
    // The deadline turns a hung worker into a test failure. ASSERT_LT returns from this helper
    // only, so the calling test carries on after the failure.
    auto until = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      bool all = true;
      for (auto& w : mgr->RunningList) all = all && w->ended.load();
      if (all) return;
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "a task's thread did not end";
      std::this_thread::sleep_for(100us);
    }
  }

  // A task that isn't in RunningList counts as ended, and that includes one still in WaitList.
  // Call it for a task that has already started.
  void waitEnded(const std::shared_ptr<AsyncTask>& t) {
    auto until = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      bool ended = true;
      for (auto& w : mgr->RunningList)
        if (w->Task == t) ended = w->ended.load();
      if (ended) return;
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "a task's thread did not end";
      std::this_thread::sleep_for(100us);
    }
  }

  // Steps frames until nothing runs or waits (at most `frames`).
  void drain(int frames = 1000) {
    // Waiting before each step means one frame can retire everything that is running and start
    // tasks from the wait list. Running out of frames is not reported here, so callers check the
    // lists or their own counters.
    for (int i = 0; i < frames && (!mgr->RunningList.empty() || !mgr->WaitList.empty()); ++i) {
      waitAllEnded();
      step();
    }
  }

  // Builds a task whose hooks each append one tagged line, such as "pre:a", "go:a:1" or
  // "post:a:42@1", where the number after @ is the frame. Tests replace single hooks before
  // calling Execute.
  std::shared_ptr<AsyncTask> recordingTask(const std::string& name, int32_t group = 0) {
    auto t = std::make_shared<AsyncTask>(group);
    t->Pre = [this, name] {
      events.push_back("pre:" + name);
      return true;
    };
    // Echoes its input, so Execute({2}) on task b ends in "post:b:2".
    t->Do = [](const ValueArray& in, AsyncTaskManager::Progress&) { return in; };
    t->Go = [this, name](const ValueArray& r) { events.push_back("go:" + name + ":" + std::to_string(firstInt(r))); };
    t->Update = [this, name] { events.push_back("update:" + name); };
    t->Post = [this, name](const ValueArray& r) {
      events.push_back("post:" + name + ":" + std::to_string(firstInt(r)) + "@" +
                       std::to_string(engine::Time::frameCount()));
    };
    return t;
  }
};

TEST_F(AsyncTasks, IdsCountUpAndGroupsDefaultToZero) {
  // Declaration order fixes the order of construction, and with it which task gets the lower id.
  // Neither task is executed, so stack objects will do.
  AsyncTask a, b(5);
  EXPECT_EQ(b.Id(), a.Id() + 1);
  EXPECT_GE(a.Id(), 1);
  EXPECT_EQ(a.Group(), 0);
  EXPECT_EQ(b.Group(), 5);
}

TEST_F(AsyncTasks, PostComesInALaterFrameNeverInsideExecute) {
  auto t = recordingTask("a");
  std::atomic<bool> preSeenByWork{false};
  // A plain bool is enough because starting a thread orders earlier writes before the work's
  // reads. If Pre ran after the start, ThreadSanitizer could report a race here.
  bool preCalled = false;
  t->Pre = [&] {
    preCalled = true;
    return false;  // the result is not used
  };
  t->Do = [&](const ValueArray& in, AsyncTaskManager::Progress& p) {
    preSeenByWork = preCalled;  // Pre happens before the thread starts
    EXPECT_EQ(p.Task().Id(), t->Id());
    return ValueArray{firstInt(in) * 2};
  };
  int startFrame = engine::Time::frameCount();
  t->Execute({21});
  EXPECT_TRUE(preCalled);
  EXPECT_TRUE(events.empty());  // not inside Execute
  EXPECT_TRUE(t->IsBusy());
  waitAllEnded();
  step();
  // 21 doubled is 42, delivered one frame after Execute. There is no "pre:a" because Pre was
  // replaced, and no "go" line because nothing was published.
  ASSERT_EQ(events, (std::vector<std::string>{"update:a", "post:a:42@" + std::to_string(startFrame + 1)}));
  EXPECT_TRUE(preSeenByWork);
  EXPECT_FALSE(t->IsBusy());
  EXPECT_TRUE(mgr->RunningList.empty());
  EXPECT_EQ(mgr->ThreadingCount(), 0u);
  EXPECT_EQ(mgr->ThreadGroup[0], 0);
}

TEST_F(AsyncTasks, ReportsOfAFrameReachGoInOrderBeforeUpdateAndAllBeforePost) {
  // The first gate tells the test that three reports are queued; the second keeps the thread
  // alive, so no Post can mix into the frames checked before it opens.
  Gate published, finish;
  auto t = recordingTask("t");
  t->Do = [&](const ValueArray&, AsyncTaskManager::Progress& p) {
    for (int i = 1; i <= 3; ++i) p.PublishProgress({i});
    published.open();
    finish.wait();
    p.PublishProgress({4});
    return ValueArray{99};
  };
  t->Execute();
  EXPECT_EQ(events, (std::vector<std::string>{"pre:t"}));
  events.clear();
  published.wait();
  step();
  EXPECT_EQ(events, (std::vector<std::string>{"go:t:1", "go:t:2", "go:t:3", "update:t"}));
  events.clear();
  step();  // nothing new: Update only
  EXPECT_EQ(events, (std::vector<std::string>{"update:t"}));
  events.clear();
  finish.open();
  waitAllEnded();
  step();
  // Report 4 and the end of the thread are found in the same frame, and the report still comes
  // first.
  EXPECT_EQ(events, (std::vector<std::string>{"go:t:4", "update:t",
                                              "post:t:99@" + std::to_string(engine::Time::frameCount())}));
}

TEST_F(AsyncTasks, GroupLimitOfOneRunsTheSecondTaskAfterTheFirst) {
  // At most one task of group 7 may run at a time. Group 8 is given no limit here.
  mgr->GroupSetting[7] = 1;
  Gate firstMayEnd;
  auto a = recordingTask("a", 7);
  a->Do = [&](const ValueArray&, AsyncTaskManager::Progress&) {
    firstMayEnd.wait();
    return ValueArray{1};
  };
  auto b = recordingTask("b", 7);
  auto c = recordingTask("c", 8);
  a->Execute();
  b->Execute({2});
  c->Execute({3});
  EXPECT_EQ(events, (std::vector<std::string>{"pre:a", "pre:c"}));  // b waits, c's group is free
  EXPECT_EQ(mgr->WaitList.size(), 1u);
  // TaskQueue counts b, which had to wait, while ThreadGroup counts only a, which is running.
  EXPECT_EQ(mgr->TaskQueue[7], 1);
  EXPECT_EQ(mgr->ThreadGroup[7], 1);
  events.clear();

  // waitAllEnded would run into its deadline here, because a's thread is blocked on the gate.
  waitEnded(c);  // a is held
  firstMayEnd.open();
  waitAllEnded();
  step();
  // a's Post, then b starts in the same advance (the wait list is walked after the running list).
  int f = engine::Time::frameCount();
  // c's thread ended before a's, yet a is reported first: the running list is walked in starting
  // order.
  EXPECT_EQ(events, (std::vector<std::string>{"update:a", "post:a:1@" + std::to_string(f), "update:c",
                                              "post:c:3@" + std::to_string(f), "pre:b"}));
  events.clear();
  // Still 1, but for another task: a gave its place back and b took it within the same advance.
  EXPECT_EQ(mgr->ThreadGroup[7], 1);
  waitAllEnded();
  step();
  EXPECT_EQ(events, (std::vector<std::string>{"update:b", "post:b:2@" + std::to_string(f + 1)}));
  EXPECT_EQ(mgr->ThreadGroup[7], 0);
  EXPECT_EQ(mgr->TaskQueue[7], 1);  // a statistic: it stays
}

TEST_F(AsyncTasks, FailingHooksAreLoggedAndTheTaskIsRetired) {
  // Each case spoils one hook of an otherwise working task, then names the text expected in the
  // error log and the result that Post should get.
  struct Case {
    const char* name;
    std::function<void(AsyncTask&)> setup;
    const char* logged;
    ValueArray expectResult;  // empty: Post is not expected to run
  };
  // A failed Do still leads to Post, with {false} as the result. A throwing Pre doesn't stop the
  // work, so there the input {7} comes back.
  std::vector<Case> cases = {
      {"no Post", [](AsyncTask& t) { t.Post = nullptr; }, "[Post]: no completion handler", {}},
      {"Post throws",
       [](AsyncTask& t) { t.Post = [](const ValueArray&) { throw std::runtime_error("post-bang"); }; },
       "[Post]: post-bang",
       {}},
      {"Do throws",
       [](AsyncTask& t) {
         t.Do = [](const ValueArray&, AsyncTaskManager::Progress&) -> ValueArray { throw std::runtime_error("boom"); };
       },
       "[Do]: boom",
       {false}},
      {"Do throws a non-exception",
       [](AsyncTask& t) { t.Do = [](const ValueArray&, AsyncTaskManager::Progress&) -> ValueArray { throw 42; }; },
       "[Do]: unknown error",
       {false}},
      {"Do is not set", [](AsyncTask& t) { t.Do = nullptr; }, "[Do]: the task has no work", {false}},
      {"Pre throws",
       [](AsyncTask& t) { t.Pre = []() -> bool { throw std::runtime_error("pre-bang"); }; },
       "[Pre]: pre-bang",
       {7}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so the counts below start from zero.
    LogCapture log;
    auto t = std::make_shared<AsyncTask>(3);
    t->Do = [](const ValueArray& in, AsyncTaskManager::Progress&) { return in; };
    int posts = 0;
    ValueArray got;
    t->Post = [&](const ValueArray& r) {
      ++posts;
      got = r;
    };
    // Applied after the working hooks are in place, so a case can replace or clear one of them.
    c.setup(*t);
    t->Execute({7});
    drain();
    EXPECT_EQ(log.count(engine::LogType::Error, c.logged), 1);
    EXPECT_EQ(log.count(engine::LogType::Error, "AsyncTask" + std::to_string(t->Id())), 1);
    if (!c.expectResult.empty()) {
      EXPECT_EQ(posts, 1);  // the completion hook still runs
      ASSERT_EQ(got.size(), 1u);
      // The type is tested first because any_cast to the wrong type would throw instead of failing
      // the comparison.
      if (c.expectResult[0].type() == typeid(bool)) {
        EXPECT_EQ(std::any_cast<bool>(got[0]), false);
      } else {
        EXPECT_EQ(std::any_cast<int>(got[0]), 7);
      }
    }
    EXPECT_TRUE(mgr->RunningList.empty());
    EXPECT_EQ(mgr->ThreadGroup[3], 0);
    EXPECT_EQ(mgr->ThreadingCount(), 0u);
    EXPECT_FALSE(t->IsBusy());
  }
}

TEST_F(AsyncTasks, AnErrorInGoPropagatesAndNoReportIsDeliveredTwice) {
  Gate published;
  auto t = recordingTask("t");
  std::vector<int> received;
  t->Go = [&](const ValueArray& r) {
    received.push_back(firstInt(r));
    // The size check limits the throw to one delivery. If report 2 came again, it would show up as
    // an extra entry in the list instead of a second exception.
    if (firstInt(r) == 2 && received.size() == 2) throw std::runtime_error("go failed");
  };
  t->Do = [&](const ValueArray&, AsyncTaskManager::Progress& p) {
    for (int i = 1; i <= 4; ++i) p.PublishProgress({i});
    return ValueArray{0};
  };
  int posts = 0;
  t->Post = [&](const ValueArray&) { ++posts; };
  t->Execute();
  waitAllEnded();
  // Advance is called directly so that the exception reaches the test. Reports 1 and 2 are
  // consumed by this call; the next one resumes at 3.
  EXPECT_THROW(mgr->Advance(), std::runtime_error);
  EXPECT_EQ(received, (std::vector<int>{1, 2}));
  EXPECT_EQ(posts, 0);  // the advance stopped at the error
  mgr->Advance();
  EXPECT_EQ(received, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(posts, 1);
  mgr->Advance();
  EXPECT_EQ(posts, 1);
}

TEST_F(AsyncTasks, AnErrorInUpdatePropagatesAndPostStillComesOnce) {
  auto t = recordingTask("t");
  int updates = 0, posts = 0;
  t->Update = [&] {
    if (++updates == 1) throw std::runtime_error("update failed");
  };
  t->Post = [&](const ValueArray&) { ++posts; };
  t->Execute();
  waitAllEnded();
  EXPECT_THROW(mgr->Advance(), std::runtime_error);
  EXPECT_EQ(posts, 0);
  // The retry calls Update again before Post, which is why updates ends at 2.
  mgr->Advance();
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(updates, 2);
}

TEST_F(AsyncTasks, ATaskRunsOnceAtATimeAndMayRunAgainAfterItsPost) {
  LogCapture log;
  auto t = recordingTask("t");
  int posts = 0;
  t->Post = [&](const ValueArray&) {
    // Execute refuses a busy task, so this works only if the task is retired before its Post runs.
    // The count check keeps it from restarting forever.
    if (++posts == 1) t->Execute({2});  // again, from its own completion hook
  };
  t->Execute({1});
  t->Execute({1});  // refused: already running
  EXPECT_EQ(log.count(engine::LogType::Error, "already queued or running"), 1);
  EXPECT_EQ(mgr->RunningList.size(), 1u);
  drain();
  EXPECT_EQ(posts, 2);
  EXPECT_TRUE(mgr->RunningList.empty());
  EXPECT_EQ(mgr->ThreadGroup[0], 0);
}

TEST_F(AsyncTasks, ATaskStartedByAPostGetsItsOwnPostInALaterFrame) {
  // Created before first, whose Post captures it by reference.
  auto second = recordingTask("second");
  auto first = recordingTask("first");
  first->Post = [&](const ValueArray&) {
    events.push_back("post:first@" + std::to_string(engine::Time::frameCount()));
    second->Execute({5});
  };
  first->Execute();
  events.clear();
  waitAllEnded();
  step();
  int f = engine::Time::frameCount();
  // Even if second's thread ended already, this advance does not look at it.
  std::this_thread::sleep_for(2ms);
  // Pre of the second task runs inside Execute, so it is recorded in the frame of the first task's
  // Post.
  EXPECT_EQ(events, (std::vector<std::string>{"update:first", "post:first@" + std::to_string(f), "pre:second"}));
  events.clear();
  waitAllEnded();
  step();
  EXPECT_EQ(events, (std::vector<std::string>{"update:second", "post:second:5@" + std::to_string(f + 1)}));
}

TEST_F(AsyncTasks, ATaskNotOwnedBySharedPtrIsRefused) {
  LogCapture log;
  AsyncTask t;
  t.Execute();
  EXPECT_EQ(log.count(engine::LogType::Error, "not owned by a shared_ptr"), 1);
  EXPECT_TRUE(mgr->RunningList.empty());
}

TEST_F(AsyncTasks, ManyTasksDeliverEveryReportOnceInOrder) {
  constexpr int kTasks = 40, kReports = 200;
  // Sized up front with one slot per task. Only the hooks write to it, on the main thread, so no
  // lock is needed.
  std::vector<std::vector<int>> got(kTasks);
  std::vector<int> posted(kTasks, 0);
  for (int k = 0; k < kTasks; ++k) {
    auto t = std::make_shared<AsyncTask>(k % 3);
    t->Do = [](const ValueArray& in, AsyncTaskManager::Progress& p) {
      for (int i = 0; i < kReports; ++i) {
        p.PublishProgress({i});
        if (i % 50 == 0) std::this_thread::yield();
      }
      return in;
    };
    // k is captured by value because the hook runs after the loop variable has moved on.
    t->Go = [&, k](const ValueArray& r) {
      EXPECT_EQ(posted[k], 0) << "report after Post";
      got[k].push_back(firstInt(r));
    };
    t->Post = [&, k](const ValueArray& r) {
      EXPECT_EQ(firstInt(r), k);
      ++posted[k];
    };
    // The local pointer goes away after each pass; from here the manager keeps the task alive.
    t->Execute({k});
  }
  // Frames run while the workers publish.
  for (int i = 0; i < 10000 && !mgr->RunningList.empty(); ++i) {
    step();
    std::this_thread::yield();
  }
  drain();
  for (int k = 0; k < kTasks; ++k) {
    // A fatal check, because the loop below indexes up to kReports.
    ASSERT_EQ(got[k].size(), size_t(kReports)) << "task " << k;
    for (int i = 0; i < kReports; ++i) ASSERT_EQ(got[k][i], i);
    EXPECT_EQ(posted[k], 1);
  }
}

TEST(AsyncTaskThreads, TwoHundredTasksLeaveNoThreadBehind) {
  engine::Runtime rt;
  AsyncTaskManager* mgr = AsyncTaskManager::Instance();
  // Taken once the runtime and the manager exist, so threads they may own are not mistaken for
  // leftovers.
  const size_t baseline = threadCount();
  int posts = 0;
  // Atomic because workers increment it, unlike posts, which only the main thread touches.
  std::atomic<int> ran{0};
  for (int i = 0; i < 200; ++i) {
    auto t = std::make_shared<AsyncTask>(i % 4);
    t->Do = [&](const ValueArray&, AsyncTaskManager::Progress&) {
      ran.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      return ValueArray{true};
    };
    t->Post = [&](const ValueArray&) { ++posts; };
    t->Execute();
  }
  // The frame limit ends the loop even if some Post never comes; the checks below then fail.
  for (int f = 0; f < 20000 && posts < 200; ++f) {
    rt.loop().step(0.125);
    std::this_thread::sleep_for(100us);
  }
  EXPECT_EQ(posts, 200);
  EXPECT_EQ(ran.load(), 200);
  EXPECT_TRUE(mgr->RunningList.empty());
  EXPECT_TRUE(threadCountReturnsTo(baseline)) << threadCount() << " threads, " << baseline << " before";
}

TEST(AsyncTaskThreads, ShutdownJoinsRunningThreadsWithoutCallingTheirHooks) {
  const size_t baseline = threadCount();
  // Declared outside the block because workers still write to it while the runtime is being torn
  // down.
  std::atomic<int> finished{0};
  int posts = 0;
  {
    engine::Runtime rt;
    AsyncTaskManager* mgr = AsyncTaskManager::Instance();
    // With two places for six tasks, two run and four wait when the block ends.
    mgr->GroupSetting[1] = 2;
    for (int i = 0; i < 6; ++i) {
      auto t = std::make_shared<AsyncTask>(1);
      t->Do = [&](const ValueArray&, AsyncTaskManager::Progress& p) {
        // Long enough that the work is normally still going when teardown begins.
        std::this_thread::sleep_for(30ms);
        p.PublishProgress({1});  // the manager is being torn down meanwhile
        finished.fetch_add(1);
        return ValueArray{};
      };
      t->Post = [&](const ValueArray&) { ++posts; };
      t->Execute();
    }
    EXPECT_EQ(mgr->RunningList.size(), 2u);
    EXPECT_EQ(mgr->WaitList.size(), 4u);
  }                               // the runtime ends: the manager is destroyed and joins its two running threads
  EXPECT_EQ(finished.load(), 2);  // joined, not abandoned; waiting tasks never started
  EXPECT_EQ(posts, 0);
  EXPECT_TRUE(threadCountReturnsTo(baseline));
}

TEST(AsyncTaskThreads, DestroyingTheManagerObjectJoinsToo) {
  engine::Runtime rt;
  AsyncTaskManager* mgr = AsyncTaskManager::Instance();
  std::atomic<bool> done{false};
  auto t = std::make_shared<AsyncTask>();
  t->Do = [&](const ValueArray&, AsyncTaskManager::Progress&) {
    std::this_thread::sleep_for(20ms);
    done = true;
    return ValueArray{};
  };
  t->Execute();
  // Returns only after the thread has been joined, so done can be checked on the next line without
  // waiting.
  engine::destroyImmediate(mgr->gameObject());
  EXPECT_TRUE(done.load());
  EXPECT_FALSE(t->IsBusy());
  // A new manager is made on demand and works.
  AsyncTaskManager* again = AsyncTaskManager::Instance();
  ASSERT_NE(again, nullptr);
  int posts = 0;
  t->Post = [&](const ValueArray&) { ++posts; };
  // The same task object runs again under the new manager, which needs its busy state to have been
  // cleared by the old one's destruction.
  t->Execute();
  for (int i = 0; i < 2000 && posts == 0; ++i) {
    std::this_thread::sleep_for(1ms);
    rt.loop().step(0.125);
  }
  EXPECT_EQ(posts, 1);
}

}  // namespace
