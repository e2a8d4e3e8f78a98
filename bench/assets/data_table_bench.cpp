// Loading a 100,000-row table file into typed records (DataCollection: read the file, convert
// every cell, build the index) against Python's csv module reading the same file into dicts
// (csv.DictReader into a list, timed inside the child process so interpreter start-up does not
// count). Both in the same run; the goal is at most a third of Python's time.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "assets/DataTables.h"
#include "engine/core/Log.h"

extern char** environ;

namespace bench {

enum class Rank { Bronze, Silver, Gold };
HALVORN_TABLE_ENUM(Rank, "Halvorn.Rank", Bronze, Silver, Gold)

struct Item {
  int32_t id = 0;
  std::string name;
  float price = 0;
  bool stackable = false;
  std::vector<int32_t> effects;
  Rank rank = Rank::Bronze;
  std::string description;
};
ENGINE_JSON_FIELDS(Item, id, name, price, stackable, effects, rank, description)

}  // namespace bench

namespace {

namespace fs = std::filesystem;
constexpr int kRows = 100000;

const fs::path& tableFile() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("halvorn-table-bench-" + std::to_string(::getpid()) + ".csv");
    std::ofstream out(p, std::ios::binary);
    out << "id,name,price,stackable,effects,rank,description\n"
           "int,string,float,bool,int[],Rank,string\n";
    std::mt19937 rng(1);
    const char* ranks[] = {"Bronze", "Silver", "Gold"};
    for (int i = 1; i <= kRows; ++i) {
      out << i << ",item_" << i << ',' << (rng() % 100000) / 100.0 << ',' << ((rng() & 1) ? "true" : "false") << ','
          << rng() % 50 << '|' << rng() % 50 << '|' << rng() % 50 << ',' << ranks[rng() % 3] << ','
          << "\"A plain item, number " << i << ", sold \"\"as is\"\"\"\n";
    }
    return p;
  }();
  return path;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void BM_DataCollectionLoad(benchmark::State& state) {
  engine::Log::setEcho(false);
  const fs::path& file = tableFile();
  for (auto _ : state) {
    halvorn::DataCollection<int32_t, bench::Item> items;
    std::string bytes = readAll(file);
    if (!items.Load(bytes).ok() || items.size() != kRows || items.GetByKey(kRows) == nullptr ||
        items.GetByKey(kRows)->description.find("\"as is\"") == std::string::npos) {
      state.SkipWithError("the table did not load completely");
      return;
    }
    benchmark::DoNotOptimize(items.elements.data());
  }
  engine::Log::setEcho(true);
}

// Runs python3 on the file; the seconds it reports for csv.DictReader into a list, or -1.
double pythonSeconds(const fs::path& file) {
  const std::string script =
      "import csv, sys, time\n"
      "t = time.perf_counter()\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    rows = list(csv.DictReader(f))\n"
      "d = time.perf_counter() - t\n"
      "assert len(rows) == 100001\n"
      "print(d)\n";
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<std::string> args = {"python3", "-c", script, file.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atof(out.c_str());
}

// The reference: each iteration's time is what Python measured for itself.
void BM_ReferencePythonCsvDictReader(benchmark::State& state) {
  const fs::path& file = tableFile();
  for (auto _ : state) {
    double seconds = pythonSeconds(file);
    if (seconds < 0) {
      state.SkipWithError("python3 did not run");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

}  // namespace

BENCHMARK(BM_DataCollectionLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_ReferencePythonCsvDictReader)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove(tableFile(), ec);
  return 0;
}
