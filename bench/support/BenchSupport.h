#pragma once
// Shared by the util benchmarks: temporary fixtures, quiet child processes, and a reporter that
// ends the run with "ours against reference" lines.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace halvorn::bench {

// A folder under the system's temporary folder, removed at exit (kept, and its path printed, when
// HALVORN_BENCH_KEEP is set, to look at or profile a fixture).
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvorn-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    if (const char* keep = std::getenv("HALVORN_BENCH_KEEP"); keep && *keep) {
      std::fprintf(stderr, "kept %s\n", path_.c_str());
      return;
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs a program without a shell, its output discarded; returns its exit code (-1 on failure).
inline int RunQuiet(const std::vector<std::string>& argv, const std::string& cwd = {}) {
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& s : copy) args.push_back(s.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t v = rng();
    for (int k = 0; k < 8; ++k) out[i + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
  }
  return out;
}

// Console output as usual, then for each (ours, reference) pair the speed ratio, computed from
// the real time per iteration of the two runs, and for each throughput goal whether it was met.
class CompareReporter : public benchmark::ConsoleReporter {
 public:
  struct Pair {
    std::string ours, reference;
    double goal;  // the lowest acceptable ratio; 0 when the pair is for information only
  };
  struct Throughput {
    std::string name;
    double bytesPerIteration;
    double goalBytesPerSecond;
  };
  explicit CompareReporter(std::vector<Pair> pairs, std::vector<Throughput> goals = {})
      : pairs_(std::move(pairs)), goals_(std::move(goals)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      const double perIteration = r.real_accumulated_time / static_cast<double>(r.iterations);
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Iteration)
        repetitions_[name].push_back(perIteration);
      else if (r.aggregate_name == "median")
        medians_[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& p : pairs_) {
      const double a = seconds(p.ours), b = seconds(p.reference);
      if (!(a > 0) || !(b > 0)) {
        std::printf("%s vs %s: not measured\n", p.ours.c_str(), p.reference.c_str());
        continue;
      }
      const double ratio = b / a;
      std::printf("%s: %s, %s: %s -> our speed is %.2f of the reference", p.ours.c_str(), duration(a).c_str(),
                  p.reference.c_str(), duration(b).c_str(), ratio);
      if (p.goal > 0) std::printf(" (goal >= %.2f): %s", p.goal, ratio >= p.goal ? "met" : "NOT MET");
      std::printf("\n");
    }
    for (const auto& g : goals_) {
      const double a = seconds(g.name);
      if (!(a > 0)) {
        std::printf("%s: not measured\n", g.name.c_str());
        continue;
      }
      const double rate = g.bytesPerIteration / a;
      std::printf("%s: %.2f GB/s (goal >= %.2f GB/s): %s\n", g.name.c_str(), rate / 1e9, g.goalBytesPerSecond / 1e9,
                  rate >= g.goalBytesPerSecond ? "met" : "NOT MET");
    }
  }

 private:
  // Seconds per iteration of a benchmark: the median of its repetitions (from the reported median
  // when only aggregates are reported); 0 when it did not run.
  double seconds(const std::string& name) const {
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    auto it = repetitions_.find(name);
    if (it == repetitions_.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  // A time in the unit that shows it best.
  static std::string duration(double seconds) {
    char buf[32];
    if (seconds >= 1e-1)
      std::snprintf(buf, sizeof buf, "%.2f s", seconds);
    else if (seconds >= 1e-4)
      std::snprintf(buf, sizeof buf, "%.1f ms", seconds * 1e3);
    else if (seconds >= 1e-6)
      std::snprintf(buf, sizeof buf, "%.1f us", seconds * 1e6);
    else
      std::snprintf(buf, sizeof buf, "%.1f ns", seconds * 1e9);
    return buf;
  }
  std::vector<Pair> pairs_;
  std::vector<Throughput> goals_;
  std::map<std::string, std::vector<double>> repetitions_;
  std::map<std::string, double> medians_;
};

inline int RunWithComparisons(int argc, char** argv, std::vector<CompareReporter::Pair> pairs,
                              std::vector<CompareReporter::Throughput> goals = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CompareReporter reporter(std::move(pairs), std::move(goals));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace halvorn::bench
