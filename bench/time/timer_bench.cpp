// 10,000 running timers advanced by one frame with nothing due. Goal: at most 50 ns per timer.
// Reference: the least a plain list of due times does per frame (subtract, compare), same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/Runtime.h"
#include "time/DTimer.h"

namespace {

using halvorn::DTimer;
constexpr int kTimers = 10000;
constexpr double kFrame = 1.0 / 64;

void perTimer(benchmark::State& state) {
  // Seconds per timer, printed with its SI prefix (for example "5.1n").
  state.counters["per_timer"] =
      benchmark::Counter(double(kTimers), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["goal_ns"] = 50;
}

// The service's advance alone, on a clock that moves one frame per iteration.
void BM_DTimerAdvance(benchmark::State& state) {
  engine::Runtime rt;
  DTimer* timers = DTimer::Instance();
  timers->setEnabled(false);  // advanced by hand below
  std::vector<DTimer::TimerPtr> keep;
  for (int i = 0; i < kTimers; ++i) {
    auto t = std::make_shared<DTimer::TimerInfo>(
        1e9, 1e9, [](int32_t, const halvorn::ValueArray&) {}, halvorn::ValueArray{});
    t->RepeatForever();
    t->RealTime = (i % 2) == 0;  // both clocks
    t->Start();
    keep.push_back(t);
  }
  for (auto _ : state) {
    state.PauseTiming();
    rt.loop().step(kFrame);
    state.ResumeTiming();
    timers->Advance();
  }
  if (timers->Count() != size_t(kTimers)) state.SkipWithError("timers ended");
  perTimer(state);
}
BENCHMARK(BM_DTimerAdvance);

// A whole frame of the loop with the service in it (the update hook calls the advance).
void BM_DTimerFrame(benchmark::State& state) {
  engine::Runtime rt;
  DTimer* timers = DTimer::Instance();
  std::vector<DTimer::TimerPtr> keep;
  for (int i = 0; i < kTimers; ++i) {
    auto t = std::make_shared<DTimer::TimerInfo>(
        1e9, 1e9, [](int32_t, const halvorn::ValueArray&) {}, halvorn::ValueArray{});
    t->RepeatForever();
    t->Start();
    keep.push_back(t);
  }
  for (auto _ : state) rt.loop().step(kFrame);
  if (timers->Count() != size_t(kTimers)) state.SkipWithError("timers ended");
  perTimer(state);
}
BENCHMARK(BM_DTimerFrame);

// Reference: a plain array of remaining times, decremented and compared once per frame.
void BM_ReferencePlainList(benchmark::State& state) {
  std::vector<double> left(kTimers, 1e9);
  size_t due = 0;
  for (auto _ : state) {
    for (double& l : left) {
      l -= kFrame;
      if (l <= 0) ++due;
    }
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(due);
  perTimer(state);
}
BENCHMARK(BM_ReferencePlainList);

}  // namespace

BENCHMARK_MAIN();
