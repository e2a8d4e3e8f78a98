// Kills the player at random moments of a first-run installation and checks that the next starts
// end with exactly the package's content and version.
//
//   install_kill_harness [--kills N] [--seed S] [--keep]
//
// Two packages of a few hundred scripts and bundles are made with the content tool: A (1.0.3.12.2)
// and B (1.0.4.1.2, with files changed, added and removed). Each round installs the other package
// over the tree the previous round left: `halvorn run --platform android` is started and killed
// with SIGKILL at a random time (seeded) spread over the time an uninterrupted install takes at
// the game's frame rate; then the player is started again (at a high frame rate, to be quick)
// until one start skips the install, which it does only once a whole install recorded its version.
// The installed tree (the MD5 of every file under D/Script and D/Bundle), the installed lists and
// the recorded version must then be the package's exactly, and an update's download list left
// before the round must be gone. Exit status 0 when every round passed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ContentTool.h"
#include "engine/core/App.h"
#include "engine/core/Prefs.h"
#include "util/MD5Hash.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Hashes = std::map<std::string, std::string>;  // relative path -> MD5

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

Hashes hashTree(const fs::path& root) {
  Hashes out;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    out[fs::relative(it->path(), root).generic_string()] = halvorn::MD5Hash::Get(slurp(it->path()));
  }
  return out;
}

// A content folder: `scripts` Lua files of 1 to 8 KiB and `bundles` files of 8 to 64 KiB. Files
// whose number is a multiple of `variant + 2` differ between variants; variant 1 lacks every
// seventh file and has a few of its own.
void makeContent(const fs::path& dir, int variant, int scripts, int bundles) {
  std::mt19937 rng(1234);
  auto text = [&](size_t size, int salt) {
    std::string s;
    while (s.size() < size) s += "local v" + std::to_string(rng() % 1000 + salt) + " = " + std::to_string(rng()) + "\n";
    return s;
  };
  writeFile(dir / "Lua" / "LuaStarter.lua", "function Main(driver, data) print('main ran') end\n");
  for (int i = 0; i < scripts; ++i) {
    std::string body = text(1024 + rng() % 7168, i % (variant + 2) == 0 ? variant * 7 : 0);
    if (variant == 1 && i % 7 == 0) continue;
    writeFile(dir / "Lua" / ("module" + std::to_string(i % 12)) / ("script" + std::to_string(i) + ".lua"), body);
  }
  for (int i = 0; i < bundles; ++i) {
    std::string body = text(8192 + rng() % 57344, i % (variant + 2) == 0 ? variant * 11 : 0);
    if (variant == 1 && i % 7 == 0) continue;
    writeFile(dir / "Bundles" / ("group" + std::to_string(i % 9)) / ("asset" + std::to_string(i) + ".ab"), body);
  }
  if (variant == 1)
    for (int i = 0; i < 10; ++i) writeFile(dir / "Lua" / "added" / ("new" + std::to_string(i) + ".lua"), text(2048, 3));
}

struct Package {
  std::string name, version;
  fs::path folder;
  Hashes scripts, bundles;  // what the packs hold
  std::string scriptList, bundleList;
};

// The packs' content as an independent extractor sees it.
std::optional<Hashes> unpackWith7zz(const std::vector<fs::path>& packs, const fs::path& out) {
  fs::remove_all(out);
  for (const fs::path& p : packs) {
    std::string cmd = "7zz x -y -bd -o'" + out.string() + "' '" + p.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
  }
  return hashTree(out);
}

struct Run {
  pid_t pid = -1;
  fs::path err;
};

Run startPlayer(const std::string& exe, const fs::path& packaged, const fs::path& data, const fs::path& err,
                long frames, int fps) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Emptied here, before the child exists, so no read of it can see an earlier run's lines.
  std::ofstream(err, std::ios::trunc).close();
  Run r;
  r.err = err;
  r.pid = ::fork();
  if (r.pid == 0) {
    FILE* e = std::freopen(err.c_str(), "a", stderr);
    FILE* o = std::freopen("/dev/null", "w", stdout);
    (void)e;
    (void)o;
    std::string f = std::to_string(frames), rate = std::to_string(fps);
    ::execl(exe.c_str(), exe.c_str(), "run", "--headless", "--agreed", "--platform", "android", "--packaged",
            packaged.c_str(), "--data", data.c_str(), "--fps", rate.c_str(), "--frames", f.c_str(), (char*)nullptr);
    ::_exit(127);
  }
  return r;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

std::string recordedVersion(const fs::path& data) {
  engine::AppConfig config;
  config.dataPath = data.string();
  engine::App::configure(config);
  std::string v = engine::Prefs::getString("__ResCode__", "");
  engine::Prefs::close();
  return v;
}

// Differences between the installed tree and the package; empty when they match exactly.
std::vector<std::string> compare(const Package& p, const fs::path& data) {
  std::vector<std::string> out;
  const fs::path d = data / "D";
  auto diff = [&](const char* what, const Hashes& want, const Hashes& got) {
    for (auto& [name, hash] : want) {
      auto it = got.find(name);
      if (it == got.end())
        out.push_back(std::string(what) + ": missing " + name);
      else if (it->second != hash)
        out.push_back(std::string(what) + ": wrong content of " + name);
    }
    for (auto& [name, hash] : got)
      if (!want.count(name)) out.push_back(std::string(what) + ": extra file " + name);
  };
  diff("Script", p.scripts, hashTree(d / "Script"));
  diff("Bundle", p.bundles, hashTree(d / "Bundle"));
  if (slurp(d / "Check_Script.txt") != p.scriptList) out.push_back("Check_Script.txt is not the package's");
  if (slurp(d / "Check_Bundle.txt") != p.bundleList) out.push_back("Check_Bundle.txt is not the package's");
  for (const char* name : {"downedlist", "downedBaklist", "tmpdownedlist"})
    if (fs::exists(d / name)) out.push_back(std::string("the download list ") + name + " is still there");
  std::string v = recordedVersion(data);
  if (v != p.version) out.push_back("recorded version '" + v + "', the package's is " + p.version);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int kills = 100;
  uint32_t seed = 22;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--kills" && i + 1 < argc)
      kills = std::atoi(argv[++i]);
    else if (a == "--seed" && i + 1 < argc)
      seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--keep")
      keep = true;
    else {
      std::fprintf(stderr, "usage: install_kill_harness [--kills N] [--seed S] [--keep]\n");
      return 2;
    }
  }
  const std::string exe = HALVORN_EXE;
  const fs::path work = fs::temp_directory_path() / ("halvorn-kill-" + std::to_string(::getpid()));
  fs::create_directories(work);
  std::printf("install kill harness: %d kills, seed %u, in %s\n", kills, seed, work.c_str());

  std::vector<Package> packages;
  for (int variant = 0; variant < 2; ++variant) {
    Package p;
    p.name = variant == 0 ? "A" : "B";
    p.version = variant == 0 ? "1.0.3.12.2" : "1.0.4.1.2";
    const fs::path content = work / ("content" + p.name);
    makeContent(content, variant, 300, 200);
    writeFile(content / "config.json", "{\"channel\":1}");
    content::PackageOptions o;
    o.content = content;
    o.out = work / ("packaged" + p.name);
    o.version = p.version;
    o.bundlePackBytes = 3 << 20;  // a few bundle packs
    o.dateTime = "2026-12-26 02-00-00 0000";
    engine::Result<content::PackageSummary> made = content::makePackage(o);
    if (!made) {
      std::fprintf(stderr, "making package %s failed: %s\n", p.name.c_str(), made.message().c_str());
      return 1;
    }
    p.folder = o.out;
    std::vector<fs::path> bundlePacks(made->packs.begin() + 1, made->packs.end());
    auto scripts = unpackWith7zz({made->packs.front()}, work / ("ref" + p.name) / "Script");
    auto bundles = unpackWith7zz(bundlePacks, work / ("ref" + p.name) / "Bundle");
    if (!scripts || !bundles) {
      std::fprintf(stderr, "7zz x of package %s failed (is 7zz installed?)\n", p.name.c_str());
      return 1;
    }
    p.scripts = *scripts;
    p.bundles = *bundles;
    p.scriptList = slurp(p.folder / "Check_Script_Android.txt");
    p.bundleList = slurp(p.folder / "Check_Bundle_Android.txt");
    std::printf("package %s: %zu scripts, %zu bundles in %zu packs\n", p.name.c_str(), p.scripts.size(),
                p.bundles.size(), made->packs.size());
    packages.push_back(std::move(p));
  }

  const fs::path data = work / "data";
  const fs::path err = work / "stderr.txt";
  // Drives the player until package `p` is installed: starts it until one start skips the
  // install (which it does only once the version is recorded). A start that finished installing
  // is stopped a little after it said so; whether that was too early shows in the next start.
  // False (with the reason printed) when no start skips.
  auto complete = [&](const Package& p) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      Run r = startPlayer(exe, p.folder, data, err, 1000000, 1000);
      const auto t0 = Clock::now();
      bool skipped = false;
      std::optional<Clock::time_point> finishedAt;
      int status = 0;
      for (;;) {
        pid_t w = ::waitpid(r.pid, &status, WNOHANG);
        std::string log = slurp(err);
        if (log.find("Skip InitGame") != std::string::npos) skipped = true;
        if (!finishedAt && log.find("InitGame Finish") != std::string::npos) finishedAt = Clock::now();
        if (w == r.pid) break;
        if (skipped || (finishedAt && Clock::now() - *finishedAt > std::chrono::milliseconds(300)) ||
            Clock::now() - t0 > std::chrono::seconds(120)) {
          ::kill(r.pid, SIGKILL);
          waitFor(r.pid);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (skipped) return true;
    }
    std::fprintf(stderr, "package %s: no start of the player skipped the install; last stderr:\n%s\n", p.name.c_str(),
                 slurp(err).c_str());
    return false;
  };

  // How long an uninterrupted install takes, start of the process included.
  if (!complete(packages[0])) return 1;
  if (auto d = compare(packages[0], data); !d.empty()) {
    for (auto& line : d) std::fprintf(stderr, "uninterrupted install of A: %s\n", line.c_str());
    return 1;
  }
  double installSeconds = 0;
  {
    Run r = startPlayer(exe, packages[1].folder, data, err, 100000, 60);
    const auto t0 = Clock::now();
    while (slurp(err).find("InitGame Finish") == std::string::npos && Clock::now() - t0 < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    installSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    ::kill(r.pid, SIGKILL);
    waitFor(r.pid);
    if (!complete(packages[1])) return 1;
  }
  std::printf("an uninterrupted install takes %.2f s from the start of the process\n", installSeconds);

  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> when(0.0, installSeconds * 1.1);
  int passed = 0, failed = 0;
  std::map<std::string, int> phases;
  for (int k = 0; k < kills; ++k) {
    const Package& target = packages[size_t(k % 2)];
    const double at = when(rng);
    // Now and then an update was interrupted before: its download list must not survive.
    if (k % 3 == 0) writeFile(data / "D" / "downedlist", "an interrupted update's list\n");
    Run r = startPlayer(exe, target.folder, data, err, 100000, 60);
    std::this_thread::sleep_for(std::chrono::duration<double>(at));
    ::kill(r.pid, SIGKILL);
    int status = waitFor(r.pid);
    const std::string killedLog = slurp(err);
    // The step the installer was at: the last of its log lines.
    std::string phase = "before the installer";
    {
      std::istringstream lines(killedLog);
      for (std::string line; std::getline(lines, line);) {
        for (const char* mark :
             {"InitGame Start", "Start Copy File", "Start Decompress File", "Start Delete File", "InitGame Finish"}) {
          size_t at = line.find(mark);
          if (at == std::string::npos) continue;
          phase = line.substr(at);
          if (phase.rfind("Start ", 0) == 0) phase = phase.substr(0, phase.rfind(' '));  // the step, not the pack
          if (line.find("Check_") != std::string::npos) phase = "Start Copy File (lists)";
        }
      }
    }
    ++phases[phase];
    std::vector<std::string> problems;
    if (!WIFSIGNALED(status)) problems.push_back("the player ended before the kill");
    if (!complete(target)) problems.push_back("the install did not complete after the kill");
    for (auto& line : compare(target, data)) problems.push_back(line);
    if (problems.empty()) {
      ++passed;
      std::printf("kill %d at %.3f s (%s) over package %s: ok\n", k + 1, at, phase.c_str(), target.name.c_str());
    } else {
      ++failed;
      std::printf("kill %d at %.3f s (%s) over package %s: FAILED\n", k + 1, at, phase.c_str(), target.name.c_str());
      for (size_t i = 0; i < problems.size() && i < 20; ++i) std::printf("  %s\n", problems[i].c_str());
    }
    std::fflush(stdout);
  }
  for (auto& [phase, n] : phases) std::printf("killed %s: %d\n", phase.c_str(), n);
  std::printf("%d passed, %d failed\n", passed, failed);
  if (!keep) fs::remove_all(work);
  return failed == 0 ? 0 : 1;
}
