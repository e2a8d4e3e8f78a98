// MD5 of a 64 MiB file: MD5Hash::GetFileHash against `openssl dgst -md5` on the same file.
#include <fstream>
#include <memory>

#include "support/BenchSupport.h"
#include "util/MD5Hash.h"

namespace {

using namespace halvorn;

// Writes the input file once, in the constructor. The member order matters: the initializer of
// file reads dir.path(), and members are initialized in declaration order.
struct Fixture {
  bench::TempDir dir;
  std::string file = (dir.path() / "data.bin").string();
  static constexpr size_t kSize = 64u << 20;
  Fixture() {
    auto bytes = bench::RandomBytes(kSize, 42);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // either benchmark reads the file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), kSize);
  }
};

// Built on the first call. Both benchmarks call this before their loop, so writing the file is not
// timed.
Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void BM_MD5File_Ours(benchmark::State& state) {
  const auto& file = Data().file;
  for (auto _ : state) {
    auto digest = MD5Hash::GetFileHash(file);
    if (!digest) state.SkipWithError(digest.message().c_str());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Fixture::kSize));
}

void BM_MD5File_OpensslDgst(benchmark::State& state) {
  const auto& file = Data().file;
  for (auto _ : state) {
    if (bench::RunQuiet({"openssl", "dgst", "-md5", file}) != 0) state.SkipWithError("openssl dgst failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Fixture::kSize));
}

BENCHMARK(BM_MD5File_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Real time is needed for a fair comparison, because the work happens in a child process whose CPU
// time is not this process's own.
BENCHMARK(BM_MD5File_OpensslDgst)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithComparisons(argc, argv, {{"BM_MD5File_Ours", "BM_MD5File_OpensslDgst", 0.8}});
}
