// A 200 MiB file from the loopback storage server to disk: DFileUtil::DownloadFile (a task thread
// running the engine's blocking request, progress reports to the main thread) against the curl
// program's `curl -s -o` on the same file, in the same run. The goal is at least 70% of curl.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "DevServer.h"
#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/web/WebRequest.h"
#include "io/DFileUtil.h"
#include "support/BenchSupport.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

// That is 209,715,200 bytes, a whole number of the 1 MiB blocks Fixture writes. The block count is
// an integer division, so a size that is no multiple of 1 MiB would give a shorter file and fail
// the size checks of both benchmarks.
constexpr int64_t kSize = int64_t{200} << 20;

struct Fixture {
  fs::path dir;
  std::unique_ptr<devserver::Server> server;
  std::string url;

  Fixture() {
    std::random_device rd;
    // The process id and a random number keep the folders of parallel runs apart.
    dir = fs::temp_directory_path() / ("halvorn-dlbench-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir / "served");
    std::ofstream out(dir / "served" / "big.bin", std::ios::binary);
    std::vector<char> block(1 << 20);
    // The fixed seed gives the same file in each run: one block of noise, written 200 times.
    std::mt19937 gen(7);
    for (auto& c : block) c = static_cast<char>(gen());
    for (int64_t i = 0; i < kSize / static_cast<int64_t>(block.size()); ++i) out.write(block.data(), block.size());
    // Flushes the last bytes to the file before the server can serve it.
    out.close();
    devserver::Options o;
    o.root = (dir / "served").string();
    o.secretId = "bench";
    o.secretKey = "bench";
    o.signedReads = false;
    server = std::make_unique<devserver::Server>(o);
    server->start();
    url = server->baseUrl() + "/big.bin";
  }
  ~Fixture() {
    // The server goes first, so that it is no longer serving the folder while it is deleted. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    server.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Built on the first call and shared by both benchmarks. They call it before their timed loops, so
// writing the file is not measured.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_DownloadFile(benchmark::State& state) {
  auto& f = fixture();
  engine::Log::setEcho(false);
  engine::Runtime rt;
  std::string dest = (f.dir / "ours.bin").string();
  for (auto _ : state) {
    bool done = false;
    std::optional<std::string> error;
    int64_t last = 0;
    halvorn::DFileUtil::DownloadFile(
        f.url, dest, [&](int64_t got, int64_t) { last = got; },
        [&](std::optional<std::string> e) {
          error = e;
          done = true;
        });
    // The callbacks hold references to this iteration's locals, so the loop may not leave before
    // `done` is set. The sleep leaves the processor to the transfer between steps.
    while (!done) {
      rt.loop().step(0.016);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // The last progress report must also have reached the full size; completion without an error
    // is not enough.
    if (error || last != kSize) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_CurlProgram(benchmark::State& state) {
  auto& f = fixture();
  std::string dest = (f.dir / "curl.bin").string();
  for (auto _ : state) {
    std::vector<std::string> args = {"curl", "-s", "-o", dest, f.url};
    const int rc = halvorn::bench::RunQuiet(args);
    // Negative when the program could not be started or did not exit normally, for example when a
    // signal ended it.
    if (rc < 0) {
      state.SkipWithError("curl could not be run");
      break;
    }
    // The exit code is tested first because file_size throws when the file does not exist.
    if (rc != 0 || fs::file_size(dest) != static_cast<uintmax_t>(kSize)) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

}  // namespace

// Real time is needed because the transfer runs in a child process here and on a task thread
// below, which this thread's CPU time would miss.
BENCHMARK(BM_CurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DownloadFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_MAIN();
