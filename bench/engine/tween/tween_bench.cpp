// One frame of 10,000 running float tweens (every ease of the set in turn, looping so they never
// end) against the floor for that work: a plain loop that evaluates the same eases on 10,000
// floats and writes them, measured in the same run. The goal is a frame within 2x of the plain
// loop; the program also counts heap allocations per frame and per tween update (the goal for the
// update is none). By default it runs ten repetitions of each in random order and compares the
// medians.
// The counting operator new below pairs malloc with free; GCC 12 misreads the inlined pairs.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/tween/Ease.h"
#include "engine/tween/Tween.h"
#include "support/BenchSupport.h"

namespace {
std::atomic<long> gAllocations{0};
std::atomic<bool> gCounting{false};
}  // namespace

void* operator new(std::size_t n) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using engine::tween::Ease;

constexpr int kCount = 10000;
constexpr int kEases = static_cast<int>(Ease::InOutBounce);  // Linear .. InOutBounce
constexpr double kFrame = 1.0 / 60.0;

Ease easeOf(int i) { return static_cast<Ease>(1 + i % kEases); }
float durationOf(int i) { return 0.5f + static_cast<float>(i % 7) * 0.25f; }

void BM_TweenFrame(benchmark::State& state) {
  engine::Runtime rt;
  std::vector<float> values(kCount, 0.f);
  for (int i = 0; i < kCount; ++i) {
    float* v = &values[i];
    engine::tween::to<float>([v] { return *v; }, [v](float x) { *v = x; }, 1.f, durationOf(i))
        ->setEase(easeOf(i))
        .setLoops(-1);
  }
  rt.loop().step(0);  // starts the runner and every tween outside the measurement
  rt.loop().step(kFrame);
  gAllocations = 0;
  long frames = 0;
  gCounting = true;
  for (auto _ : state) {
    rt.loop().step(kFrame);
    ++frames;
  }
  gCounting = false;
  const long frameAllocations = gAllocations.exchange(0);
  // The tween update alone (the frame loop itself allocates a little of its own).
  gCounting = true;
  for (int i = 0; i < 100; ++i)
    engine::tween::TweenManager::current()->update(static_cast<float>(kFrame), static_cast<float>(kFrame));
  gCounting = false;
  benchmark::DoNotOptimize(values.data());
  state.counters["tweens"] = kCount;
  state.counters["allocs/frame"] = frames ? static_cast<double>(frameAllocations) / frames : 0;
  state.counters["allocs/update"] = static_cast<double>(gAllocations.load()) / 100;
}
BENCHMARK(BM_TweenFrame)->Unit(benchmark::kMicrosecond);

// Reference: the same eases on the same number of floats, with each float's own time moving on
// and wrapping like a loop.
void BM_ReferenceEaseLoop(benchmark::State& state) {
  std::vector<float> values(kCount, 0.f), elapsed(kCount, 0.f), durations(kCount);
  std::vector<Ease> eases(kCount);
  for (int i = 0; i < kCount; ++i) {
    durations[i] = durationOf(i);
    eases[i] = easeOf(i);
  }
  const float dt = static_cast<float>(kFrame);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      float t = elapsed[i] + dt;
      if (t >= durations[i]) t -= durations[i];
      elapsed[i] = t;
      float e = engine::tween::ease(eases[i], t / durations[i]);
      values[i] = 0.f * (1.f - e) + 1.f * e;
    }
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.counters["floats"] = kCount;
}
BENCHMARK(BM_ReferenceEaseLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  engine::Log::setEcho(false);
  // Repetitions of the two cases in random order, compared by their medians: a single run of each
  // swings with what the machine does meanwhile. Flags given on the command line come later and
  // win.
  std::vector<char*> args{argv[0]};
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char repetitions[] = "--benchmark_repetitions=10";
  char minTime[] = "--benchmark_min_time=0.1";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  for (char* flag : {interleave, repetitions, minTime, aggregates}) args.push_back(flag);
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  // Our speed at least half the plain loop's: a frame within 2x.
  return halvorn::bench::RunWithComparisons(count, args.data(), {{"BM_TweenFrame", "BM_ReferenceEaseLoop", 0.5}});
}
