/*
 * Checks how a queue of weighted tasks runs as one stream: which tasks start and when, how each
 * moves the shared progress, and how errors and cancellation end the run. Subscribing to
 * ToObservable calls the queued functions, giving each its own progress sink if there is one, and
 * then starts their streams up to the cap. Tasks supplies streams that a test finishes by name and
 * logs each step, while Outcome logs what the whole run delivers. The coroutine cases create a
 * Runtime, since their routines advance with its frames.
 */
#include "assets/TaskQueue.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"

namespace rx = engine::rx;
using halvorn::DividableProgress;
using halvorn::ProgressPtr;
using halvorn::TaskQueue;
using halvorn::TaskWeightPair;
using rx::Unit;

namespace {

// Tasks finished by hand. Each task records when its function was called, when its stream was
// started and cleaned up, and keeps its observer so the test can complete or fail it.
struct Tasks {
  // Shared by the task functions, their streams and the clean-ups, which can run after the Tasks
  // object is copied or gone. running holds just the tasks that have started and not yet been
  // cleaned up.
  struct State {
    std::vector<std::string> events;
    std::map<std::string, rx::Observer<Unit>> running;
    std::map<std::string, ProgressPtr> sinks;
  };
  std::shared_ptr<State> s = std::make_shared<State>();

  halvorn::TaskFunc task(const std::string& name) const {
    return [s = s, name](ProgressPtr progress) {
      s->events.push_back("call " + name);
      // The sink is stored at the call, before the stream starts, so a test can look at it for
      // tasks still waiting for a place.
      s->sinks[name] = progress;
      return rx::create<Unit>([s, name](rx::Observer<Unit> o) {
        s->events.push_back("start " + name);
        s->running[name] = o;
        return rx::Disposable([s, name] {
          s->events.push_back("end " + name);
          s->running.erase(name);
        });
      });
    };
  }
  void complete(const std::string& name) const {
    // Copied out because the clean-up erases the map entry. A name that is not running makes at()
    // throw, so a test cannot complete a task that never started.
    auto o = s->running.at(name);
    // Logged before the completion is passed on, so that a task started by this completion appears
    // after it.
    s->events.push_back("done " + name);
    o.onNext(Unit{});
    o.onCompleted();
  }
  void fail(const std::string& name, const std::string& message) const {
    auto o = s->running.at(name);  // a copy: the clean-up removes the entry
    o.onError(rx::Error::invalidOperation(message));
  }
  std::vector<std::string>& events() const { return s->events; }
};

// The outcome of one run: "unit", "C" or "E:<message>".
struct Outcome {
  std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
  rx::Disposable on(const rx::Observable<Unit>& o) const {
    auto ev = events;
    return o.subscribe([ev](const Unit&) { ev->push_back("unit"); },
                       [ev](const rx::Error& e) { ev->push_back("E:" + e.message); }, [ev] { ev->push_back("C"); });
  }
  const std::vector<std::string>& operator*() const { return *events; }
  const std::vector<std::string>* operator->() const { return events.get(); }
};
using Events = std::vector<std::string>;

// Lists weights in the order All() returns them, with -1 for an entry that has none.
std::vector<float> Weights(const TaskQueue& q) {
  std::vector<float> out;
  for (const TaskWeightPair& p : q.All()) out.push_back(p.Weight ? *p.Weight : -1.f);
  return out;
}

TEST(TaskQueueTest, EachTaskOwnsItsWeightedShareAndTheRunEndsAtExactlyOne) {
  Tasks t;
  TaskQueue q;
  q.Add(t.task("a"), 1.f);
  q.Add(t.task("b"));  // absent: weighs 1
  q.Add(t.task("c"), 2.f);
  auto progress = DividableProgress::Create();
  Outcome out;
  out.on(q.ToObservable(progress));
  t.complete("c");
  t.s->sinks.at("c")->Report(1.f);
  // The weights add up to 1 + 1 + 2 = 4, so c owns 2/4 of the progress.
  EXPECT_FLOAT_EQ(progress->Value(), 0.5f);
  t.s->sinks.at("a")->Report(0.5f);
  // a owns 1/4, and half of that adds 0.125 to c's 0.5.
  EXPECT_FLOAT_EQ(progress->Value(), 0.625f);
  EXPECT_TRUE(out->empty());
  t.complete("a");  // never reported its end: the final value still is 1
  t.complete("b");
  EXPECT_EQ(*out, (Events{"unit", "C"}));
  EXPECT_EQ(progress->Value(), 1.f);
}

TEST(TaskQueueTest, AnEmptyQueueDeliversAtOnceAndReportsOne) {
  TaskQueue q;
  std::vector<float> reported;
  Outcome out;
  out.on(q.ToObservable(halvorn::MakeProgress([&](float v) { reported.push_back(v); })));
  EXPECT_EQ(*out, (Events{"unit", "C"}));
  // The 0 is the initial value a plain sink receives when it is wrapped; the 1 is the end of the
  // run.
  EXPECT_EQ(reported, (std::vector<float>{0.f, 1.f}));
  Outcome bare;
  bare.on(q.ToObservable());
  EXPECT_EQ(*bare, (Events{"unit", "C"}));
}

TEST(TaskQueueTest, TheCapLimitsHowManyRunAndEveryFunctionIsCalledFirst) {
  struct Case {
    int maxConcurrent;
    Events afterStart;
  };
  const Case cases[] = {
      {1, {"call a", "call b", "call c", "start a"}},
      {2, {"call a", "call b", "call c", "start a", "start b"}},
      {0, {"call a", "call b", "call c", "start a"}},  // below 1 runs one at a time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxConcurrent);
    Tasks t;
    TaskQueue q;
    for (const char* name : {"a", "b", "c"}) q.Add(t.task(name));
    Outcome out;
    out.on(q.ToObservable(nullptr, {}, c.maxConcurrent));
    // The cap holds back only the starts. All three functions have been called before the first
    // stream begins.
    EXPECT_EQ(t.events(), c.afterStart);
    EXPECT_EQ(t.s->sinks.at("a"), nullptr);  // no progress given: no sink handed out
    while (!t.s->running.empty()) t.complete(t.s->running.begin()->first);
    // The loop above ends because each completion removes its own entry and lets a waiting task
    // in, until none is left.
    EXPECT_EQ(*out, (Events{"unit", "C"}));
  }
  // With a cap of 1, strictly one after another in queue order.
  Tasks t;
  TaskQueue q;
  for (const char* name : {"a", "b", "c"}) q.Add(t.task(name));
  // The returned handle is dropped, yet the run goes on, as the completions below show.
  q.ToObservable(nullptr, {}, 1).subscribe();
  t.complete("a");
  t.complete("b");
  t.complete("c");
  Events order;  // clean-ups left out: a task's clean-up runs after its completion was passed on
  for (const auto& e : t.events())
    if (e.rfind("end ", 0) != 0) order.push_back(e);
  EXPECT_EQ(order,
            (Events{"call a", "call b", "call c", "start a", "done a", "start b", "done b", "start c", "done c"}));
}

TEST(TaskQueueTest, NestedQueuesAreOneEntryReadLiveWithTheirWeightsScaled) {
  Tasks t;
  TaskQueue inner;
  inner.Add(t.task("x"), 3.f);
  inner.Add(t.task("y"));
  TaskQueue q;
  q.AddTaskQueue(inner, 2.f);
  q.AddTaskQueue(inner);
  // Under the factor 2, the inner weights 3 and absent become 6 and 2, because absent counts as 1.
  // Without a factor they pass unchanged, so the absent one stays absent.
  EXPECT_EQ(Weights(q), (std::vector<float>{6.f, 2.f, 3.f, -1.f}));
  inner.Add(t.task("z"), 0.5f);  // added later: read when the outer queue is read
  // z weighs 0.5 x 2 = 1 in the first nesting and 0.5 in the second.
  EXPECT_EQ(Weights(q), (std::vector<float>{6.f, 2.f, 1.f, 3.f, -1.f, 0.5f}));
  EXPECT_EQ(Weights(inner), (std::vector<float>{3.f, -1.f, 0.5f}));  // the nested queue is untouched
  EXPECT_EQ(q.Count(), 2);
  q.AddTaskQueue(nullptr, 2.f);
  EXPECT_EQ(q.Count(), 2);
}

TEST(TaskQueueTest, CountCountsANestedQueueOnce) {
  Tasks t;
  TaskQueue five;
  for (int i = 0; i < 5; ++i) five.Add(t.task("n" + std::to_string(i)));
  TaskQueue q;
  q.Add(t.task("a"));
  q.AddTaskQueue(five);
  q.Add(TaskWeightPair{t.task("b"), 4.f});
  EXPECT_EQ(q.Count(), 3);
  // All() flattens the nesting: a, the five inner tasks and b make 7, while Count() sees 3
  // entries.
  EXPECT_EQ(q.All().size(), 7u);
  q.Clear();
  EXPECT_EQ(q.Count(), 0);
  // Clearing the outer queue drops its link to five and leaves five's own tasks in place.
  EXPECT_EQ(five.Count(), 5);
}

TEST(TaskQueueTest, ANestedQueueOutlivesItsOwnerAndAMovedQueueKeepsItsTasks) {
  Tasks t;
  TaskQueue q;
  {
    TaskQueue inner;
    inner.Add(t.task("a"));
    // inner goes out of scope right after this, so q has to keep the tasks alive by itself.
    q.AddTaskQueue(inner);
  }
  TaskQueue moved = std::move(q);
  EXPECT_EQ(moved.All().size(), 1u);
  EXPECT_EQ(q.Count(), 0);  // NOLINT(bugprone-use-after-move): a moved-from queue is empty and usable
  q.Add(t.task("b"));
  EXPECT_EQ(q.Count(), 1);
}

TEST(TaskQueueTest, WithCatchIgnoreAFailingTaskCountsAsCompleted) {
  Tasks t;
  TaskQueue q;
  for (const char* name : {"a", "b", "c", "d"}) q.Add(t.task(name));
  auto progress = DividableProgress::Create();
  std::vector<std::string> caught;
  Outcome out;
  // With a cap of 2, a and b start at once while c and d wait.
  out.on(q.ToObservable(
      progress, [&](const rx::Error& e) { caught.push_back(e.message); }, 2));
  t.fail("a", "a broke");
  EXPECT_EQ(caught, (Events{"a broke"}));
  EXPECT_TRUE(t.s->running.count("c"));  // the failed task's place went to the next one
  t.complete("b");
  t.complete("c");
  t.complete("d");
  EXPECT_EQ(*out, (Events{"unit", "C"}));
  // None of the tasks reported anything, and one failed, yet the run still finishes at exactly 1.
  EXPECT_EQ(progress->Value(), 1.f);
}

TEST(TaskQueueTest, WithoutCatchIgnoreTheFirstErrorEndsTheRun) {
  Tasks t;
  TaskQueue q;
  for (const char* name : {"a", "b", "c"}) q.Add(t.task(name));
  auto progress = DividableProgress::Create();
  Outcome out;
  out.on(q.ToObservable(progress, {}, 2));
  t.fail("b", "b broke");
  EXPECT_EQ(*out, (Events{"E:b broke"}));
  // The failure of b also cancels a, which was still running. fail() logs no "done" line, so the
  // log closes with the two clean-ups.
  EXPECT_EQ(t.events(), (Events{"call a", "call b", "call c", "start a", "start b", "end a", "end b"}));
  EXPECT_TRUE(t.s->running.empty());  // c never started
  EXPECT_LT(progress->Value(), 1.f);
}

TEST(TaskQueueTest, WeightsSummingToNothingGiveEqualShares) {
  // The sums are 0, 0 and -3, the absent weight counting as 1. A sum of zero or less cannot be
  // divided into shares, so each of the four tasks gets 1/4.
  const std::vector<std::vector<std::optional<float>>> cases = {
      {0.f, 0.f, 0.f, 0.f},
      {-1.f, 1.f, 0.f, 0.f},
      {-3.f, 1.f, std::nullopt, -2.f},
  };
  for (const auto& weights : cases) {
    Tasks t;
    TaskQueue q;
    for (size_t i = 0; i < weights.size(); ++i) q.Add(t.task("t" + std::to_string(i)), weights[i]);
    auto progress = DividableProgress::Create();
    Outcome out;
    out.on(q.ToObservable(progress));
    t.s->sinks.at("t0")->Report(1.f);
    EXPECT_FLOAT_EQ(progress->Value(), 0.25f);
    t.s->sinks.at("t3")->Report(0.5f);
    // t0 has brought 0.25, and half of t3's quarter adds 0.125. t3's own weight of 0 or -2 plays
    // no part.
    EXPECT_FLOAT_EQ(progress->Value(), 0.375f);
    for (int i = 0; i < 4; ++i) t.complete("t" + std::to_string(i));
    EXPECT_EQ(*out, (Events{"unit", "C"}));
    EXPECT_EQ(progress->Value(), 1.f);
  }
}

TEST(TaskQueueTest, ATaskThatThrowsEndsWithAnErrorAndTheQueueGoesOn) {
  Tasks t;
  TaskQueue q;
  q.Add(t.task("a"));
  // Throws when the queue calls the function, before there is a stream to start.
  q.Add([](ProgressPtr) -> rx::Observable<Unit> { throw std::runtime_error("task function threw"); });
  q.Add(halvorn::TaskFunc{});  // an empty function fails the same way when called
  // The call succeeds here, and the throw comes later, when the returned stream is subscribed to.
  q.Add([](ProgressPtr) {
    return rx::create<Unit>([](rx::Observer<Unit>) -> rx::Disposable { throw std::runtime_error("start threw"); });
  });
  q.Add(t.task("b"));

  std::vector<std::string> caught;
  Outcome out;
  out.on(q.ToObservable(DividableProgress::Create(), [&](const rx::Error& e) { caught.push_back(e.message); }));
  // All three failures arrive during the subscription itself, while a and b are still running.
  ASSERT_EQ(caught.size(), 3u);
  EXPECT_EQ(caught[0], "task function threw");
  EXPECT_EQ(caught[2], "start threw");
  // b starts although three tasks before it failed.
  EXPECT_EQ(t.events(), (Events{"call a", "call b", "start a", "start b"}));
  t.complete("a");
  t.complete("b");
  EXPECT_EQ(*out, (Events{"unit", "C"}));

  // Without a handler the throw is the run's error, not an exception out of the subscription.
  Tasks t2;
  TaskQueue q2;
  q2.Add(t2.task("a"));
  q2.Add([](ProgressPtr) -> rx::Observable<Unit> { throw std::runtime_error("task function threw"); });
  Outcome failed;
  EXPECT_NO_THROW(failed.on(q2.ToObservable(nullptr, {}, 1)));
  // complete() would throw if a had been cleaned up, so this also shows that the failed function's
  // error waited for its turn behind a.
  t2.complete("a");
  EXPECT_EQ(*failed, (Events{"E:task function threw"}));
}

TEST(TaskQueueTest, EveryRunCallsTheTaskFunctionsAnew) {
  int calls = 0;
  TaskQueue q;
  // calls is captured by reference and counts the calls of the function, not the subscriptions to
  // its stream.
  q.Add([&](ProgressPtr) {
    ++calls;
    return rx::justUnit();
  });
  Outcome a, b;
  auto run = q.ToObservable();
  EXPECT_EQ(calls, 0);  // deferred
  a.on(run);
  b.on(run);
  // One observable subscribed to twice makes two separate runs, and the queue keeps its entry
  // after both.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(*b, (Events{"unit", "C"}));
  EXPECT_EQ(q.Count(), 1);
}

TEST(TaskQueueTest, TasksAddedBeforeTheRunStartsAreRun) {
  Tasks t;
  TaskQueue q;
  // The observable is made while the queue is still empty; the tasks are read on subscription.
  auto run = q.ToObservable();
  q.Add(t.task("late"));
  Outcome out;
  out.on(run);
  EXPECT_EQ(t.events(), (Events{"call late", "start late"}));
  t.complete("late");
  EXPECT_EQ(*out, (Events{"unit", "C"}));
}

TEST(TaskQueueTest, CancellingTheRunCancelsRunningTasks) {
  Tasks t;
  TaskQueue q;
  q.Add(t.task("a"));
  q.Add(t.task("b"));
  Outcome out;
  rx::Disposable d = out.on(q.ToObservable(nullptr, {}, 1));
  d.dispose();
  // b's function was called, but under the cap of 1 its stream never started, so it has no
  // clean-up.
  EXPECT_EQ(t.events(), (Events{"call a", "call b", "start a", "end a"}));
  // A cancelled run delivers neither a value nor an end.
  EXPECT_TRUE(out->empty());
}

TEST(TaskQueueTest, ObservableTasksReportOneOnCompletionAndRunTheSameOperationEachTime) {
  int subscriptions = 0;
  // defer runs this lambda on each subscription, so the counter shows how often the operation
  // really ran.
  auto operation = rx::defer([&] {
    ++subscriptions;
    return rx::just(std::string("value"));
  });
  TaskQueue q;
  q.AddObservable(operation, 3.f);
  q.AddObservable(std::optional<rx::Observable<int>>{});  // absent: ignored
  ASSERT_EQ(q.Count(), 1);
  EXPECT_EQ(q.All()[0].GetWeightOrDefault(), 3.f);

  std::vector<float> reported;
  auto child = halvorn::MakeProgress([&](float v) { reported.push_back(v); });
  std::vector<std::string> got;
  // Runs the queued task directly, outside a queue run, to see what it sends to its sink.
  q.All()[0].Task(child).subscribe([&](const Unit&) { got.push_back("unit"); }, {}, [&] { got.push_back("C"); });
  EXPECT_EQ(got, (Events{"unit", "C"}));  // one unit per value of the operation
  EXPECT_EQ(reported, (std::vector<float>{1.f}));

  Outcome out;
  out.on(q.ToObservable(DividableProgress::Create()));
  EXPECT_EQ(*out, (Events{"unit", "C"}));
  // One subscription came from the direct run above and one from the queue run.
  EXPECT_EQ(subscriptions, 2);
}

// Reports a quarter per frame; checks that its arguments arrived.
engine::Routine Quarters(std::string name, int frames, std::vector<std::string>* log, ProgressPtr progress) {
  // Logged before the first wait, so it shows when the routine was started rather than when a
  // frame resumed it.
  log->push_back(name + " begins");
  for (int i = 1; i <= frames; ++i) {
    co_await engine::Wait::nextFrame();
    // Stops at 0.75 on its own, so a jump to 1 has to come from the task's completion. With 2
    // frames the values are 0.375 and 0.75.
    if (progress) progress->Report(float(i) / float(frames) * 0.75f);
  }
  log->push_back(name + " ends");
}

TEST(TaskQueueTest, CoroutineTasksRunAsFrameRoutinesWithTheirArguments) {
  engine::Runtime rt;
  std::vector<std::string> log;
  TaskQueue q;
  // The middle arguments go to the routine and the last one is the weight. The routine's progress
  // parameter is filled in by the queue.
  q.AddCoroutine(Quarters, std::string("first"), 2, &log, 1.f);
  q.AddCoroutine(Quarters, std::string("second"), 4, &log);  // no weight: 1
  // A capturing coroutine lambda: the queue is cleared before it ends.
  auto suffix = std::make_shared<std::string>(" (lambda)");
  q.AddCoroutine(
      [suffix, &log](ProgressPtr) -> engine::Routine {
        co_await engine::Wait::nextFrame();
        log.push_back("third" + *suffix);
      },
      2.f);
  q.AddCoroutine(std::function<engine::Routine(ProgressPtr)>{});  // absent: ignored
  ASSERT_EQ(q.Count(), 3);

  auto progress = DividableProgress::Create();
  Outcome out;
  // The cap of 2 leaves the lambda waiting until first ends.
  out.on(q.ToObservable(progress, {}, 2));
  // From here on the run depends on what it took at the start: the queue is empty, and the test's
  // own suffix pointer is released before the lambda has begun.
  q.Clear();
  suffix.reset();
  EXPECT_EQ(log, (Events{"first begins", "second begins"}));
  rt.loop().step(0.02);
  // first at 0.375 of a quarter share, second at 0.1875 of a quarter share
  EXPECT_FLOAT_EQ(progress->Value(), 0.375f * 0.25f + 0.1875f * 0.25f);
  rt.loop().step(0.02);  // first ends and reports 1; the lambda starts
  // The weights 1, 1 and 2 give shares of 1/4, 1/4 and 1/2. first is complete, second stands at
  // 2/4 x 0.75 = 0.375 of its quarter, and the lambda has reported nothing.
  EXPECT_FLOAT_EQ(progress->Value(), 0.25f + 0.375f * 0.25f);
  for (int i = 0; i < 3 && out->empty(); ++i) rt.loop().step(0.02);
  EXPECT_EQ(*out, (Events{"unit", "C"}));
  EXPECT_EQ(log, (Events{"first begins", "second begins", "first ends", "third (lambda)", "second ends"}));
  EXPECT_EQ(progress->Value(), 1.f);
}

TEST(TaskQueueTest, ACoroutineThatThrowsFailsItsTaskOnly) {
  engine::Runtime rt;
  TaskQueue q;
  // The lambda's frames parameter takes the 1 given after it; no weight is passed.
  q.AddCoroutine(
      [](int frames, ProgressPtr) -> engine::Routine {
        for (int i = 0; i < frames; ++i) co_await engine::Wait::nextFrame();
        throw std::runtime_error("routine threw");
      },
      1);
  bool otherRan = false;
  q.AddCoroutine(
      [](bool* ran, ProgressPtr) -> engine::Routine {
        co_await engine::Wait::nextFrame();
        co_await engine::Wait::nextFrame();
        *ran = true;
      },
      &otherRan);
  std::vector<std::string> caught;
  Outcome out;
  out.on(q.ToObservable(nullptr, [&](const rx::Error& e) { caught.push_back(e.message); }));
  // The first routine throws on frame 1 and the other ends on frame 2, so four frames cover both.
  for (int i = 0; i < 4; ++i) rt.loop().step(0.02);
  EXPECT_EQ(caught, (Events{"routine threw"}));
  EXPECT_TRUE(otherRan);
  EXPECT_EQ(*out, (Events{"unit", "C"}));
}

}  // namespace
