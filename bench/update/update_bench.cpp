// A content update through the player against the update server on loopback, beside a shell doing
// the same work in the same run, and the player's peak resident memory during a large update.
//
//   BM_PlayerUpdate5000   `halvorn run --platform android` over an installed v1 until the update
//                         to v2 (5,000 new files of 1-20 KiB) says "Update Finish" (fetch, MD5
//                         check, copy, version recorded, second pass)
//   BM_ShellUpdate5000    the reference: one curl fetching the same 5,000 files over one kept-alive
//                         connection, md5sum -c of them, cp into an install folder
//   BM_PlayerPeakMemory   the same player over a 200 MiB update (100 files of 2 MiB); the child's
//                         VmHWM is read until it finishes
// Goals: the player at most 1.5 times the shell's time; peak resident memory at most 64 MiB.
//
// The player runs unthrottled (--fps 100000): the pipeline takes a step per frame, so at the game's
// 60 frames a second the frame rate, not the transfer, would be measured.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ContentTool.h"
#include "DevServer.h"
#include "support/BenchSupport.h"
#include "support/PlayerProcess.h"
#include "util/MD5Hash.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kId = "bench-id";
constexpr const char* kKey = "bench-key";

void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

pid_t spawnPlayer(const fs::path& packaged, const fs::path& data, const fs::path& out) {
  return halvorn::bench::SpawnLogged({HALVORN_EXE, "run", "--headless", "--agreed", "--platform", "android",
                                      "--packaged", packaged.string(), "--data", data.string(), "--fps", "100000"},
                                     out);
}

void stop(pid_t pid) { halvorn::bench::KillChild(pid); }
using halvorn::bench::LogWatch;
using halvorn::bench::PeakResident;

// A published update: v1 packaged and installed once (the update stopped on its error box with
// the server away; that data folder is kept), v2 in an update tree on the update server.
struct Published {
  halvorn::bench::TempDir dir;
  std::unique_ptr<devserver::Server> server;
  int port = 0;
  fs::path packaged, installed, versionFolder;
  std::vector<std::string> files;  // v2's new files: object paths under the tree, by kind
  bool ok = false;

  // `count` new files of `minSize`..`maxSize` bytes (half scripts, half bundles) in v2.
  Published(int count, size_t minSize, size_t maxSize) {
    const fs::path tree = dir.path() / "tree";
    fs::create_directories(tree);
    if (!serve(tree)) return;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    auto base = [&](const fs::path& c) {
      writeFile(c / "Lua" / "LuaStarter.lua", "function Main() print('Main ran') end\n");
      writeFile(c / "Bundles" / "base" / "start.ab", std::string(4096, 'b'));
      writeFile(c / "config.json", "{\"channel\":1,\"resHost\":\"" + host +
                                       "\",\"resUrl\":\"/res/{0}/{1}/version.txt\",\"cfgUrl\":\"/cfg/{0}/{1}/"
                                       "hosts.txt\",\"loginUrl\":\"/login/channel.txt\",\"secretId\":\"" +
                                       kId + "\",\"secretKey\":\"" + kKey + "\",\"pingHosts\":\"localhost\"}");
    };
    const fs::path c1 = dir.path() / "content1", c2 = dir.path() / "content2";
    base(c1);
    base(c2);
    std::mt19937 rng(5);
    for (int i = 0; i < count; ++i) {
      const size_t size = minSize + rng() % (maxSize - minSize + 1);
      auto bytes = halvorn::bench::RandomBytes(size, static_cast<uint32_t>(i));
      std::string body(bytes.begin(), bytes.end());
      if (i % 2 == 0)
        writeFile(c2 / "Lua" / ("m" + std::to_string(i % 50)) / ("s" + std::to_string(i) + ".lua"), body);
      else
        writeFile(c2 / "Bundles" / ("g" + std::to_string(i % 50)) / ("b" + std::to_string(i) + ".ab"), body);
    }
    content::PackageOptions po;
    po.content = c1;
    po.out = packaged = dir.path() / "packaged";
    po.version = "1.0.3.12.2";
    po.dateTime = "2026-12-26 02-00-00 0000";
    if (!content::makePackage(po)) return;
    content::UpdateOptions uo;
    uo.content = c2;
    uo.tree = tree;
    uo.base = packaged;
    uo.version = "1.0.3.13.2";
    uo.resHost = host;
    uo.secretId = kId;
    uo.secretKey = kKey;
    uo.dateTime = "2026-12-26 03-00-00 0000";
    auto made = content::makeUpdate(uo);
    if (!made) return;
    versionFolder = tree / "update" / "1" / "Android" / made->versionFolder;
    for (const char* kind : {"Script", "Bundle"})
      for (auto& e : fs::recursive_directory_iterator(versionFolder / kind))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), tree).generic_string());

    // v1 installed without a server: the first start installs, then the update stops on its box.
    server.reset();
    installed = dir.path() / "installed";
    const fs::path out = dir.path() / "install.txt";
    pid_t pid = spawnPlayer(packaged, installed, out);
    LogWatch log(out);
    const auto t0 = Clock::now();
    bool boxed = false;
    while (!(boxed = log.saw("Error Get")) && Clock::now() - t0 < std::chrono::seconds(120))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop(pid);
    ok = boxed && serve(tree);
  }

  bool serve(const fs::path& tree) {
    devserver::Options o;
    o.root = tree.string();
    o.secretId = kId;
    o.secretKey = kKey;
    // Open reads, so that the shell's curl fetches the same files; the player signs anyway.
    o.signedReads = false;
    o.port = port;
    server = std::make_unique<devserver::Server>(o);
    if (!server->start()) return false;
    port = server->port();
    return true;
  }

  // One update from the installed v1: the seconds until "Update Finish", and the child's peak
  // resident memory; a negative time when it did not finish in `limit`.
  std::pair<double, int64_t> update(std::chrono::seconds limit) {
    const fs::path data = dir.path() / "data";
    std::error_code ec;
    fs::remove_all(data, ec);
    fs::copy(installed, data, fs::copy_options::recursive, ec);
    const fs::path out = dir.path() / "update.txt";
    const auto t0 = Clock::now();
    pid_t pid = spawnPlayer(packaged, data, out);
    LogWatch log(out);
    int64_t peak = 0;
    bool done = false;
    while (!(done = log.saw("Update Finish")) && Clock::now() - t0 < limit) {
      peak = std::max(peak, PeakResident(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    peak = std::max(peak, PeakResident(pid));
    stop(pid);
    return {done ? seconds : -1, peak};
  }
};

Published& small() {
  static Published p(5000, 1024, 20 * 1024);
  return p;
}

void BM_PlayerUpdate5000(benchmark::State& state) {
  auto& p = small();
  if (!p.ok) {
    state.SkipWithError("publishing or installing v1 failed");
    return;
  }
  for (auto _ : state) {
    auto [seconds, peak] = p.update(std::chrono::seconds(600));
    if (seconds < 0) {
      state.SkipWithError("the update did not finish");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  }
}

void BM_ShellUpdate5000(benchmark::State& state) {
  auto& p = small();
  if (!p.ok) {
    state.SkipWithError("publishing failed");
    return;
  }
  // The same files and checks: one curl (one connection for every URL), md5sum -c, cp.
  const fs::path work = p.dir.path() / "shell";
  const fs::path tree = p.dir.path() / "tree";
  fs::create_directories(work);
  {
    std::ofstream cfg(work / "curl.cfg");
    std::ofstream sums(work / "sums.txt");
    const std::string base = "http://127.0.0.1:" + std::to_string(p.port) + "/";
    for (size_t i = 0; i < p.files.size(); ++i) {
      cfg << "url = \"" << base << p.files[i] << "\"\noutput = \"dl/" << i << "\"\n";
      sums << halvorn::MD5Hash::Get(slurp(tree / p.files[i])) << "  dl/" << i << "\n";
    }
  }
  const std::string script =
      "rm -rf dl installed && mkdir -p dl installed && curl -sf -K curl.cfg"
      " && md5sum -c --quiet sums.txt && cp -r dl/. installed/";
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const int rc = halvorn::bench::RunQuiet({"bash", "-c", script}, work.string());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (rc != 0) {
      state.SkipWithError("the shell baseline failed (are curl, md5sum and cp installed?)");
      break;
    }
  }
}

int64_t g_peak = 0;

void BM_PlayerPeakMemory(benchmark::State& state) {
  static Published p(100, 2 << 20, 2 << 20);
  if (!p.ok) {
    state.SkipWithError("publishing or installing v1 failed");
    return;
  }
  for (auto _ : state) {
    auto [seconds, peak] = p.update(std::chrono::seconds(600));
    if (seconds < 0) {
      state.SkipWithError("the update did not finish");
      break;
    }
    state.SetIterationTime(seconds);
    g_peak = std::max(g_peak, peak);
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  }
}

}  // namespace

BENCHMARK(BM_ShellUpdate5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PlayerUpdate5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PlayerPeakMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
  const int rc =
      halvorn::bench::RunWithComparisons(argc, argv, {{"BM_PlayerUpdate5000", "BM_ShellUpdate5000", 1.0 / 1.5}});
  if (g_peak > 0)
    std::printf("peak resident memory of the player during a 200 MiB update: %.1f MiB (goal <= 64 MiB): %s\n",
                static_cast<double>(g_peak) / (1 << 20), g_peak <= (int64_t{64} << 20) ? "met" : "NOT MET");
  return rc;
}
