// The CPU time of a start with installed content and nothing to update, from the start of the
// process to the script entry "Main", against `halvorn exec` of an empty script in the same run.
//
//   BM_BootToMain   `halvorn run --platform android` over a data folder already at the update
//                   server's version: the restart scene, the start-up configuration, the boot
//                   steps (no install), the update stage (connectivity check, channel, host and
//                   version records: nothing to update), the Lua host and "Main", which prints
//                   the process's CPU time so far (os.clock, every thread) and quits
//   BM_ExecEmpty    the reference: `halvorn exec` of an empty script, the whole process (user +
//                   system time from wait4, every thread)
// Goal: the boot at most 1.5 times the reference's CPU time. The update stage's waits (the
// echo's poll, the pause before the game's scripts start) are wall time spent in idle frames;
// only the CPU they take counts. The counter whole_ms is the boot's whole process, quitting
// included.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "ContentTool.h"
#include "DevServer.h"
#include "engine/bundles/BundleBuilder.h"
#include "support/BenchSupport.h"
#include "support/PlayerProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kId = "boot-bench-id";
constexpr const char* kKey = "boot-bench-key";

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A game of 400 scripts and 120 bundles (a manifest and an asset list, as the loading facade
// reads them); `edition` changes one script, so that edition 2 is an update of edition 1.
bool writeGame(const fs::path& dir, int edition, const std::string& host) {
  std::mt19937 rng(77);
  auto filler = [&](size_t bytes) {
    std::string s = "local M = {}\n";
    for (int n = 0; s.size() < bytes; ++n)
      s += "function M.f" + std::to_string(n) + "(a) return a + " + std::to_string(rng() % 997) + " end\n";
    return s + "return M\n";
  };
  put(dir / "Lua" / "LuaStarter.lua",
      "function Main() print(string.format('cpu at Main %.6f', os.clock())) io.stdout:flush() "
      "Engine.Application.Quit() end\n");
  for (int i = 0; i < 400; ++i)
    put(dir / "Lua" / ("game" + std::to_string(i % 16)) / ("part" + std::to_string(i) + ".lua"),
        filler(512 + rng() % 6000) + (i == 0 ? "-- edition " + std::to_string(edition) + "\n" : ""));
  const fs::path assets = dir.parent_path() / (dir.filename().string() + "-assets");
  for (int i = 0; i < 120; ++i)
    put(assets / ("pack" + std::to_string(i % 12)) / ("item" + std::to_string(i)) / "data.txt",
        filler(4096 + rng() % 30000));
  auto plan = engine::planBundles(assets);
  engine::BundleBuildOptions options;
  options.input = assets;
  options.output = dir / "Bundles";
  if (!plan || !engine::buildBundles(*plan, options)) return false;
  put(dir / "config.json", std::string("{\"channel\":1,\"resHost\":\"") + host +
                               "\",\"resUrl\":\"/res/{0}/{1}/version.txt\",\"cfgUrl\":\"/cfg/{0}/{1}/hosts.txt\","
                               "\"loginUrl\":\"/login/channel.txt\",\"secretId\":\"" +
                               kId + "\",\"secretKey\":\"" + kKey + "\",\"pingHosts\":\"localhost\"}");
  return true;
}

// Edition 1 packaged, edition 2 on the update server, and a data folder that one start has
// installed and updated to edition 2.
struct Installed {
  halvorn::bench::TempDir dir;
  std::unique_ptr<devserver::Server> server;
  fs::path packaged = dir.path() / "packaged", data = dir.path() / "data";
  std::string problem;

  Installed() {
    devserver::Options o;
    o.root = (dir.path() / "tree").string();
    o.secretId = kId;
    o.secretKey = kKey;
    fs::create_directories(o.root);
    server = std::make_unique<devserver::Server>(o);
    if (!server->start()) {
      problem = "the update server did not start";
      return;
    }
    const std::string host = "127.0.0.1:" + std::to_string(server->port());
    if (!writeGame(dir.path() / "game1", 1, host) || !writeGame(dir.path() / "game2", 2, host)) {
      problem = "building the bundles failed";
      return;
    }
    content::PackageOptions po;
    po.content = dir.path() / "game1";
    po.out = packaged;
    po.version = "1.0.3.12.2";
    po.dateTime = "2026-12-26 02-00-00 0000";
    content::UpdateOptions uo;
    uo.content = dir.path() / "game2";
    uo.tree = o.root;
    uo.base = packaged;
    uo.version = "1.0.3.13.2";
    uo.resHost = host;
    uo.secretId = kId;
    uo.secretKey = kKey;
    uo.dateTime = "2026-12-26 03-00-00 0000";
    if (!content::makePackage(po) || !content::makeUpdate(uo)) {
      problem = "the content tool failed";
      return;
    }
    const fs::path out = dir.path() / "first.txt";
    if (start(out) < 0 || slurp(out).find("Update Finish") == std::string::npos ||
        slurp(out).find("Need Down File") == std::string::npos)
      problem = "the first start did not install and update: " + slurp(out).substr(0, 2000);
  }

  // One start to "Main"; its CPU seconds (negative when it failed).
  double start(const fs::path& out) {
    pid_t pid = halvorn::bench::SpawnLogged({HALVORN_EXE, "run", "--headless", "--agreed", "--platform", "android",
                                             "--packaged", packaged.string(), "--data", data.string()},
                                            out);
    return pid < 0 ? -1 : halvorn::bench::WaitCpuSeconds(pid);
  }
};

Installed& installed() {
  static Installed game;
  return game;
}

void BM_BootToMain(benchmark::State& state) {
  Installed& game = installed();
  if (!game.problem.empty()) {
    state.SkipWithError(game.problem.c_str());
    return;
  }
  const fs::path out = game.dir.path() / "boot.txt";
  for (auto _ : state) {
    const double whole = game.start(out);
    const std::string log = slurp(out);
    const size_t at = log.find("cpu at Main ");
    const double cpu = at == std::string::npos ? -1 : std::atof(log.c_str() + at + 12);
    if (whole < 0 || cpu <= 0 || log.find("Update Finish") == std::string::npos) {
      state.SkipWithError(("the start did not reach Main: " + log.substr(0, 2000)).c_str());
      break;
    }
    if (log.find("Need Down File") != std::string::npos || log.find("InitGame Start") == std::string::npos) {
      state.SkipWithError("the start was not one with installed content and nothing to update");
      break;
    }
    state.SetIterationTime(cpu);
    state.counters["whole_ms"] = whole * 1e3;
  }
}

void BM_ExecEmpty(benchmark::State& state) {
  halvorn::bench::TempDir dir;
  put(dir.path() / "empty.lua", "");
  for (auto _ : state) {
    pid_t pid = halvorn::bench::SpawnLogged({HALVORN_EXE, "exec", (dir.path() / "empty.lua").string()},
                                            dir.path() / "exec.txt");
    const double cpu = pid < 0 ? -1 : halvorn::bench::WaitCpuSeconds(pid);
    if (cpu < 0) {
      state.SkipWithError("halvorn exec failed");
      break;
    }
    state.SetIterationTime(cpu);
  }
}

}  // namespace

BENCHMARK(BM_ExecEmpty)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10)->Repetitions(3);
BENCHMARK(BM_BootToMain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(3);

int main(int argc, char** argv) {
  return halvorn::bench::RunWithComparisons(argc, argv, {{"BM_BootToMain", "BM_ExecEmpty", 1.0 / 1.5}});
}
