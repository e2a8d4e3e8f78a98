// 1,000 tasks with empty work, all started in one frame, frames paced at 60 per second: how many
// frames from Execute to Post (goal: at most 3 for each task). Reference: creating and joining
// 1,000 bare threads, the floor of any thread-per-task design, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "time/AsyncTaskManager.h"

namespace {

using halvorn::AsyncTask;
using halvorn::AsyncTaskManager;
using halvorn::ValueArray;
constexpr int kTasks = 1000;

void BM_TaskRoundTrip(benchmark::State& state) {
  engine::Runtime rt;
  // Called before the timed loop, so that any setup done on first use stays out of the
  // measurement.
  AsyncTaskManager::Instance();
  using clock = std::chrono::steady_clock;
  const auto frame = std::chrono::microseconds(16667);
  int maxFrames = 0;
  double sumFrames = 0;
  int64_t tasks = 0;
  std::vector<int> done(kTasks);
  for (auto _ : state) {
    // Read before any Execute, so each task's latency counts from the frame in which the whole
    // batch started.
    const int start = engine::Time::frameCount();
    int posted = 0;
    std::vector<std::shared_ptr<AsyncTask>> batch;
    batch.reserve(kTasks);
    for (int i = 0; i < kTasks; ++i) {
      auto t = std::make_shared<AsyncTask>();
      t->Do = [](const ValueArray&, AsyncTaskManager::Progress&) { return ValueArray{}; };
      // The callback refers to locals of this iteration, which the wait below keeps alive until
      // the count is full. `posted` is a plain int, so this relies on Post running on the thread
      // that steps the loop.
      t->Post = [&, i](const ValueArray&) {
        done[i] = engine::Time::frameCount();
        ++posted;
      };
      t->Execute();
      batch.push_back(std::move(t));
    }
    auto next = clock::now();
    while (posted < kTasks) {
      // Deadlines advance from the previous deadline, not from the time of waking, so a late frame
      // shortens the next sleep and the pace does not drift.
      next += frame;
      std::this_thread::sleep_until(next);
      rt.loop().step(1.0 / 60);
    }
    // A batch started at frame 10 with a Post at frame 12 adds 2.
    for (int f : done) {
      maxFrames = std::max(maxFrames, f - start);
      sumFrames += f - start;
    }
    tasks += kTasks;
  }
  state.counters["frames_max"] = maxFrames;
  state.counters["frames_mean"] = tasks ? sumFrames / double(tasks) : 0;
  state.counters["goal_frames"] = 3;
  state.counters["tasks"] = double(tasks);
}
// Most of an iteration is sleep, which uses no CPU time, hence the wall clock.
BENCHMARK(BM_TaskRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_ReferenceThreadCreateJoin(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::thread> threads;
    threads.reserve(kTasks);
    for (int i = 0; i < kTasks; ++i) threads.emplace_back([] {});
    for (auto& t : threads) t.join();
  }
  // Inverting the rate gives seconds per thread: 20 ms for one iteration prints as 20 us.
  state.counters["per_thread"] =
      benchmark::Counter(double(kTasks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferenceThreadCreateJoin)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
