// One frame of the engine loop over 10,000 enabled behaviours whose update is empty, against the
// floor for that work: a plain loop of 10,000 virtual calls on heap objects, measured in the same
// run. The goal is a frame within 2x of the plain loop; the ratio is printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace {

constexpr int kCount = 10000;

class EmptyUpdate : public engine::Behaviour {
  ENGINE_OBJECT(EmptyUpdate, engine::Behaviour)

 protected:
  void update() override {}
};

void BM_EngineFrame(benchmark::State& state) {
  engine::Runtime rt;
  for (int i = 0; i < kCount; ++i) engine::GameObject::create("B")->addComponent<EmptyUpdate>();
  rt.loop().step(0);  // runs every start once, outside the measurement
  for (auto _ : state) rt.loop().step(1.0 / 60.0);
  state.counters["behaviours"] = kCount;
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// Reference: the same number of objects, each its own heap allocation of about a behaviour's size,
// updated through a virtual call. The types have external linkage, two overriders exist and the
// empty body is not inlined, so the compiler cannot turn the call into nothing (with a single
// known overrider GCC inlines the empty body behind a type check and no call is left to measure).
struct Updatable {
  virtual ~Updatable() = default;
  virtual void update() = 0;
};
struct EmptyUpdatable : Updatable {
  char payload[96];  // close to a behaviour's size, so the memory walked is comparable
  __attribute__((noinline)) void update() override { asm volatile(""); }
};
struct OtherUpdatable : Updatable {
  int calls = 0;
  __attribute__((noinline)) void update() override { ++calls; }
};

namespace {

void BM_ReferenceVirtualLoop(benchmark::State& state) {
  std::vector<std::unique_ptr<Updatable>> objects;
  objects.reserve(kCount);
  for (int i = 0; i < kCount - 1; ++i) objects.push_back(std::make_unique<EmptyUpdatable>());
  objects.push_back(std::make_unique<OtherUpdatable>());
  for (auto _ : state) {
    for (auto& o : objects) {
      Updatable* p = o.get();
      benchmark::DoNotOptimize(p);  // keep the call a real virtual call
      p->update();
    }
    benchmark::ClobberMemory();
  }
  state.counters["behaviours"] = kCount;
}
BENCHMARK(BM_ReferenceVirtualLoop)->Unit(benchmark::kMicrosecond);

// Console output as usual, plus the time per iteration of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  std::map<std::string, double> perIteration;
};

}  // namespace

int main(int argc, char** argv) {
  engine::Log::setEcho(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto frame = reporter.perIteration.find("BM_EngineFrame");
  auto plain = reporter.perIteration.find("BM_ReferenceVirtualLoop");
  if (frame != reporter.perIteration.end() && plain != reporter.perIteration.end() && plain->second > 0)
    std::printf(
        "frame over %d behaviours: %.1f us; plain loop of %d virtual calls: %.1f us; ratio %.2fx (goal <= 2x)\n",
        kCount, frame->second, kCount, plain->second, frame->second / plain->second);
  benchmark::Shutdown();
  return 0;
}
