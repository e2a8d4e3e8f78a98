// Mixing 32 playing sources: the mixer's cost beside a plain loop that sums the same float samples
// (the floor for any mixer). Both report mixed_seconds_per_cpu_second (real-time factor): the goal
// is at least 20 for the mixer, that is at most 5% of one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/audio/Mixer.h"

namespace {

using engine::audio::kOutputRate;
using engine::audio::Mixer;

constexpr int kSources = 32;
constexpr int64_t kBlock = 1024;

// Each source gets its own buffer of one second of interleaved stereo. Samples run from 0 to
// 199/4000, about 0.05, so 32 of them at gain 0.5 sum to at most 0.8 and the clamp in the plain
// loop never alters a value.
std::vector<std::shared_ptr<const std::vector<float>>> clips() {
  std::vector<std::shared_ptr<const std::vector<float>>> out;
  for (int k = 0; k < kSources; ++k) {
    auto s = std::make_shared<std::vector<float>>(size_t(kOutputRate) * 2);
    for (size_t i = 0; i < s->size(); ++i) (*s)[i] = float((i * 7 + size_t(k)) % 200) / 4000.f;
    out.push_back(std::move(s));
  }
  return out;
}

void BM_Mixer32Sources(benchmark::State& state) {
  Mixer mixer;
  auto data = clips();
  for (int k = 0; k < kSources; ++k) {
    engine::audio::VoiceClip c;
    c.samples = data[size_t(k)];
    c.channels = 2;
    c.frequency = kOutputRate;
    c.frames = kOutputRate;
    engine::audio::VoiceParams p;
    // Clips last one second, so without looping the voices would run out while the benchmark keeps
    // iterating.
    p.loop = true;
    p.gainLeft = p.gainRight = 0.5f;
    mixer.start(c, p, 0, 0, nullptr, 0);
  }
  std::vector<float> out(size_t(kBlock) * 2);
  for (auto _ : state) {
    mixer.mix(out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  // Iterations times 1024 frames over the output rate gives seconds of audio; kIsRate divides that
  // by CPU time, so 20 means 5% of a core.
  state.counters["mixed_seconds_per_cpu_second"] =
      benchmark::Counter(double(state.iterations()) * double(kBlock) / kOutputRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mixer32Sources);

void BM_PlainSumOf32Sources(benchmark::State& state) {
  auto data = clips();
  std::vector<float> out(size_t(kBlock) * 2);
  size_t pos = 0;
  for (auto _ : state) {
    // The loop below accumulates, so the previous block must be cleared first.
    std::fill(out.begin(), out.end(), 0.f);
    for (const auto& c : data) {
      const float* src = c->data() + pos * 2;
      for (int64_t i = 0; i < kBlock * 2; ++i) out[size_t(i)] += src[i] * 0.5f;
    }
    for (float& v : out) v = std::clamp(v, -1.f, 1.f);
    // Counted in frames, and wrapped below kOutputRate - kBlock so that a whole block from pos
    // stays inside the clip.
    pos = (pos + size_t(kBlock)) % size_t(kOutputRate - kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["mixed_seconds_per_cpu_second"] =
      benchmark::Counter(double(state.iterations()) * double(kBlock) / kOutputRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainSumOf32Sources);

}  // namespace

BENCHMARK_MAIN();
