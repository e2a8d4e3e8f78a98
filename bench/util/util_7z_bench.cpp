// Extraction of a 7z pack of 2,000 small files: lzma::doDecompress7zip against `7zz x`.
#include <fstream>

#include "support/BenchSupport.h"
#include "util/CompressPlugin.h"

namespace {

using namespace halvorn;

// `dir` must stay declared before `pack`, whose initializer reads its path.
struct Fixture {
  bench::TempDir dir;
  std::string pack = (dir.path() / "pack.7z").string();
  bool ok = false;
  Fixture() {
    // Script-like files of 200 B to 4 KiB in 40 folders, as a script pack holds them.
    const char* words[] = {"local ",
                           "function ",
                           "end\n",
                           "return ",
                           "self.",
                           "if ",
                           "then\n",
                           "nil",
                           "= ",
                           "UIManager",
                           "LoadUI(",
                           ")",
                           "\"Origin/DownLoad\"",
                           "  ",
                           "battle",
                           "reward"};
    // The fixed seed gives the same sizes and text on every run, so results stay comparable.
    std::mt19937 rng(7);
    auto src = dir.path() / "src";
    for (int i = 0; i < 2000; ++i) {
      // 40 and 7 share no factor, so the files spread over 280 leaf folders; file 45 lands in
      // module5/part3.
      auto folder = src / ("module" + std::to_string(i % 40)) / ("part" + std::to_string(i % 7));
      std::filesystem::create_directories(folder);
      // Sizes run from 200 to 4099, and the last word appended can overshoot that by up to 16
      // bytes.
      size_t size = 200 + rng() % 3900;
      std::string text;
      while (text.size() < size) text += words[rng() % (sizeof words / sizeof words[0])];
      std::ofstream(folder / ("file" + std::to_string(i) + ".lua"), std::ios::binary) << text;
    }
    // Run from inside `src`, so entries get relative paths, and the pack lies outside that folder
    // and cannot include itself.
    ok = bench::RunQuiet({"7zz", "a", "-t7z", "-bd", "-y", pack, "."}, src.string()) == 0;
  }
};

Fixture& Data() {
  // Built on the first call and shared, so both benchmarks extract the same pack.
  static Fixture fixture;
  return fixture;
}

void Clear(const std::filesystem::path& out) {
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
}

void BM_Extract2000Files_Ours(benchmark::State& state) {
  auto& d = Data();
  if (!d.ok) return state.SkipWithError("could not make the pack (is 7zz installed?)");
  auto out = d.dir.path() / "ours";
  for (auto _ : state) {
    // Deleting the previous output is not timed, and each pass starts without an output folder.
    state.PauseTiming();
    Clear(out);
    state.ResumeTiming();
    int rc = lzma::doDecompress7zip(d.pack, out.string(), nullptr, true, true);
    if (rc != lzma::Ok) state.SkipWithError("extraction failed");
  }
  state.counters["files"] = 2000;
}

void BM_Extract2000Files_7zz(benchmark::State& state) {
  auto& d = Data();
  if (!d.ok) return state.SkipWithError("could not make the pack (is 7zz installed?)");
  auto out = d.dir.path() / "7zz";
  for (auto _ : state) {
    state.PauseTiming();
    Clear(out);
    state.ResumeTiming();
    // The time includes starting the 7zz process, as its work happens in a child that only
    // wall-clock time covers.
    if (bench::RunQuiet({"7zz", "x", "-y", "-bd", "-o" + out.string(), d.pack}) != 0)
      state.SkipWithError("7zz x failed");
  }
  state.counters["files"] = 2000;
}

BENCHMARK(BM_Extract2000Files_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Extract2000Files_7zz)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // The last value is the least share of the reference's speed: if 7zz takes 400 ms, ours may take
  // 500 ms.
  return bench::RunWithComparisons(argc, argv, {{"BM_Extract2000Files_Ours", "BM_Extract2000Files_7zz", 0.8}});
}
