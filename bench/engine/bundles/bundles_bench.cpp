// Loading 1,000 small assets (10 KiB each, 10 MiB in all) from one bundle, against reading the
// same bytes from 1,000 plain files. Both read from the page cache after the first round.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/bundles/Bundle.h"
#include "engine/bundles/BundleBuilder.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

// Times two ways of getting the same pseudo-random bytes into memory: opening one bundle and
// loading its assets by name, or opening and reading plain files one by one. Both benchmarks share
// one fixture, which writes the files, builds the bundle from them and keeps the paths and names
// that the timed loops walk.
constexpr int kAssets = 1000;
// That is 10,502 bytes each and 10,502,000 in all, just over the 10,485,760 of 10 MiB.
constexpr size_t kAssetSize = 10 * 1024 + 262;  // 1,000 of them make 10 MiB

struct Fixture {
  fs::path root;
  fs::path bundle;
  std::vector<fs::path> files;
  std::vector<std::string> names;

  Fixture() {
    // The process id keeps runs going on at the same time out of each other's directory.
    root = fs::temp_directory_path() / ("halvorn-bundle-bench-" + std::to_string(getpid()));
    // The fixed seed gives the same file contents on every run.
    std::mt19937 rng(42);
    for (int i = 0; i < kAssets; ++i) {
      char rel[64];
      std::snprintf(rel, sizeof rel, "in/Assets/Data/item%04d.bytes", i);
      fs::path p = root / rel;
      fs::create_directories(p.parent_path());
      std::string bytes(kAssetSize, '\0');
      for (char& c : bytes) c = char(rng());
      // The temporary stream is flushed and closed at the end of this statement, so the file is
      // complete before the bundle build reads it.
      std::ofstream(p, std::ios::binary) << bytes;
      files.push_back(p);
    }
    BundleBuildOptions o;
    o.input = root / "in";
    o.output = root / "out";
    auto r = buildBundles({{"data", {"Assets/Data"}, {}}}, o);
    if (!r.ok()) {
      std::fprintf(stderr, "bundle build failed: %s\n", r.message().c_str());
      std::abort();
    }
    bundle = r->bundles[0].path;
    auto b = AssetBundle::openFile(bundle);
    names = (*b)->getAllAssetNames();
    (*b)->unload(true);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Fixture& fixture() {
  // Built by whichever benchmark asks first, before its timed loop, and destroyed at normal exit,
  // which deletes the directory.
  static Fixture f;
  return f;
}

void BM_BundleLoad1000Assets(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Opening and unloading sit inside the loop, so their cost counts too.
    auto opened = AssetBundle::openFile(f.bundle);
    size_t bytes = 0;
    for (const auto& name : f.names) {
      auto* a = (*opened)->loadAsset<TextAsset>(name);
      bytes += a->bytes().size();
    }
    benchmark::DoNotOptimize(bytes);
    (*opened)->unload(true);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kAssets * int64_t(kAssetSize));
}

// The reference: the same bytes from one plain file each.
void BM_PlainFileReads1000(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& p : f.files) {
      int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      ::fstat(fd, &st);
      std::string data(size_t(st.st_size), '\0');
      size_t done = 0;
      // read may return fewer bytes than asked for, so it continues from done until the buffer is
      // full.
      while (done < data.size()) {
        ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += size_t(n);
      }
      ::close(fd);
      bytes += data.size();
      benchmark::DoNotOptimize(data.data());
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kAssets * int64_t(kAssetSize));
}

BENCHMARK(BM_BundleLoad1000Assets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFileReads1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
