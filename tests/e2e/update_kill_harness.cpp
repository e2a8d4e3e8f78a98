// Kills the player at random moments of a content update and checks that it never starts the
// scripts on a mix of versions, and that the next start with the server there ends with exactly
// the new version.
//
//   update_kill_harness [--kills N] [--seed S] [--fps N] [--keep]
//
// --fps sets the frame rate of the killed runs (60, the game's, unless told). At a high rate the
// update spends little time waiting for frames, so more of the kills land inside its file work.
// HALVORN_PLAYER in the environment names the player to run instead of this build's.
//
// The content tool makes v1 (a package, 1.0.3.12.2) and v2 (an update tree against it,
// 1.0.3.13.2) of a few hundred scripts and bundles, some changed, some added, some marked
// deleted. The update server of tools/devserver serves the tree on 127.0.0.1. v1 is installed
// once (`halvorn run --platform android --packaged DIR --data DATA --agreed` with the server
// away, so the update stops on its error box) and that data folder is kept. Each round starts
// from a copy of it: the player starts with the server there and is killed with SIGKILL at a
// random time (seeded) spread over the time an uninterrupted update takes at the game's frame
// rate; then
//   - with the server gone, a start must end on the error box and never reach the script entry
//     (its output "Main ran" never shows);
//   - with the server back, a start must reach v2's script entry ("Main ran 2"), every unit of
//     v2's lists must be installed with its MD5, the installed lists must be v2's, and the
//     resource and script codes must be 1.0.3.13.2.
// Prints the count of clean rounds; exit status 0 when every round was clean.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ContentTool.h"
#include "DevServer.h"
#include "engine/bundles/BundleBuilder.h"
#include "engine/core/App.h"
#include "engine/core/Prefs.h"
#include "update/UpdateFiles.h"
#include "util/MD5Hash.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kSecretId = "kill-id";
constexpr const char* kSecretKey = "kill-key";
constexpr const char* kV1 = "1.0.3.12.2";
constexpr const char* kV2 = "1.0.3.13.2";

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

// A content folder of `scripts` Lua files (1-8 KiB) and `bundles` bundle files (8-64 KiB). v2
// changes every third file, drops every seventh and adds a few; its entry prints its version.
void makeContent(const fs::path& dir, int variant, int scripts, int bundles, const std::string& host) {
  std::mt19937 rng(4321);
  auto text = [&](size_t size, int salt) {
    std::string s;
    while (s.size() < size) s += "local v" + std::to_string(rng() % 1000 + salt) + " = " + std::to_string(rng()) + "\n";
    return s;
  };
  writeFile(dir / "Lua" / "LuaStarter.lua", "function Main(driver, data) print('Main ran " +
                                                std::to_string(variant + 1) + "') io.stdout:flush() end\n");
  for (int i = 0; i < scripts; ++i) {
    std::string body = text(1024 + rng() % 7168, variant == 1 && i % 3 == 0 ? 7 : 0);
    if (variant == 1 && i % 7 == 0) continue;
    writeFile(dir / "Lua" / ("module" + std::to_string(i % 12)) / ("script" + std::to_string(i) + ".lua"), body);
  }
  // Bundles as the loading facade reads them: one per folder of text assets, with the manifest
  // bundle and the asset list, built by the engine's bundle builder.
  const fs::path assets = dir.parent_path() / (dir.filename().string() + "-assets");
  for (int i = 0; i < bundles; ++i) {
    std::string body = text(8192 + rng() % 57344, variant == 1 && i % 3 == 0 ? 11 : 0);
    if (variant == 1 && i % 7 == 0) continue;
    writeFile(assets / ("group" + std::to_string(i % 9)) / ("asset" + std::to_string(i)) / "data.txt", body);
  }
  auto plan = engine::planBundles(assets);
  engine::BundleBuildOptions options;
  options.input = assets;
  options.output = dir / "Bundles";
  if (!plan || !engine::buildBundles(*plan, options)) {
    std::fprintf(stderr, "building the bundles of %s failed\n", dir.c_str());
    std::exit(1);
  }
  if (variant == 1)
    for (int i = 0; i < 10; ++i) writeFile(dir / "Lua" / "added" / ("new" + std::to_string(i) + ".lua"), text(2048, 3));
  writeFile(dir / "config.json", std::string("{\"channel\":1,\"resHost\":\"") + host +
                                     "\",\"resUrl\":\"/res/{0}/{1}/version.txt\",\"cfgUrl\":\"/cfg/{0}/{1}/hosts.txt\","
                                     "\"loginUrl\":\"/login/channel.txt\",\"secretId\":\"" +
                                     kSecretId + "\",\"secretKey\":\"" + kSecretKey +
                                     "\",\"pingHosts\":\"localhost,127.0.0.1\"}");
}

// The update server on one port, there or gone.
class ServerSwitch {
 public:
  explicit ServerSwitch(fs::path tree) : tree_(std::move(tree)) {}
  bool up() {
    if (server_) return true;
    devserver::Options o;
    o.root = tree_.string();
    o.secretId = kSecretId;
    o.secretKey = kSecretKey;
    o.port = port_;
    server_ = std::make_unique<devserver::Server>(o);
    if (!server_->start()) {
      server_.reset();
      return false;
    }
    port_ = server_->port();
    return true;
  }
  void down() { server_.reset(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  fs::path tree_;
  int port_ = 0;
  std::unique_ptr<devserver::Server> server_;
};

struct Run {
  pid_t pid = -1;
};

// The player on the data folder, its stdout and stderr into `out`.
Run startPlayer(const std::string& exe, const fs::path& packaged, const fs::path& data, const fs::path& out, int fps) {
  std::vector<std::string> args = {exe,          "run",         "--headless", "--agreed",
                                   "--platform", "android",     "--packaged", packaged.string(),
                                   "--data",     data.string(), "--fps",      std::to_string(fps)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  Run r;
  if (posix_spawn(&r.pid, exe.c_str(), &files, nullptr, argv.data(), environ) != 0) r.pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return r;
}

int stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

// The error box of the update: its log line "Error <step>" names a step ending in "Error".
bool errorBoxShown(const std::string& log) {
  for (size_t at = log.find("Error "); at != std::string::npos; at = log.find("Error ", at + 1)) {
    size_t end = log.find_first_of(" \r\n", at + 6);
    std::string step = log.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
    if (step.size() > 5 && step.ends_with("Error")) return true;
  }
  return false;
}

enum class Outcome { MainRan, ErrorBox, Exited, TimedOut };

// Runs the player until its log shows the script entry or the error box (then kills it), it
// exits, or `limit` passes. `log` receives what it wrote.
Outcome runUntilSettled(const std::string& exe, const fs::path& packaged, const fs::path& data, const fs::path& out,
                        std::chrono::seconds limit, std::string& log) {
  Run r = startPlayer(exe, packaged, data, out, 1000);
  const auto t0 = Clock::now();
  for (;;) {
    int status = 0;
    const pid_t w = ::waitpid(r.pid, &status, WNOHANG);
    log = slurp(out);
    if (log.find("Main ran") != std::string::npos) {
      if (w != r.pid) stop(r.pid);
      return Outcome::MainRan;
    }
    if (errorBoxShown(log)) {
      if (w != r.pid) stop(r.pid);
      return Outcome::ErrorBox;
    }
    if (w == r.pid) return Outcome::Exited;
    if (Clock::now() - t0 > limit) {
      stop(r.pid);
      log = slurp(out);
      return Outcome::TimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct Expected {
  std::map<std::string, std::string> scripts, bundles;  // name -> MD5 of what v2's lists name
  std::string scriptList, bundleList;                   // the lists as installed
};

std::optional<Expected> expectedOf(const fs::path& tree, const std::string& versionFolder, const fs::path& scratch) {
  Expected e;
  const fs::path v = tree / "update" / "1" / "Android" / versionFolder;
  for (const char* pack : {"UpdateFile_Script.7z", "UpdateFile_Res.7z"}) {
    std::string cmd = "7zz x -y -bd -o'" + scratch.string() + "' '" + (v / pack).string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
  }
  e.scriptList = slurp(scratch / "Check_Script.txt");
  e.bundleList = slurp(scratch / "Check_Bundle.txt");
  for (auto [text, into] : {std::pair{&e.scriptList, &e.scripts}, std::pair{&e.bundleList, &e.bundles}}) {
    auto list = halvorn::UpdateFileList::Create(*text);
    if (!list) return std::nullopt;
    for (const auto& u : list->UpdateList)
      if (!u.delete_) (*into)[u.name] = u.hash;
  }
  return e;
}

std::pair<std::string, std::string> recordedCodes(const fs::path& data) {
  engine::AppConfig config;
  config.dataPath = data.string();
  engine::App::configure(config);
  std::pair<std::string, std::string> codes = {engine::Prefs::getString("__ResCode__", ""),
                                               engine::Prefs::getString("__ScriptCode__", "")};
  engine::Prefs::close();
  return codes;
}

// Differences between the installed tree and v2; empty when every listed file is in place.
std::vector<std::string> compare(const Expected& e, const fs::path& data) {
  std::vector<std::string> out;
  const fs::path d = data / "D";
  auto check = [&](const char* folder, const std::map<std::string, std::string>& want) {
    for (const auto& [name, hash] : want) {
      const fs::path p = d / folder / name;
      if (!fs::exists(p))
        out.push_back(std::string(folder) + ": missing " + name);
      else if (halvorn::MD5Hash::Get(slurp(p)) != hash)
        out.push_back(std::string(folder) + ": wrong content of " + name);
    }
  };
  check("Script", e.scripts);
  check("Bundle", e.bundles);
  if (slurp(d / "Check_Script.txt") != e.scriptList) out.push_back("Check_Script.txt is not v2's");
  if (slurp(d / "Check_Bundle.txt") != e.bundleList) out.push_back("Check_Bundle.txt is not v2's");
  auto [res, script] = recordedCodes(data);
  if (res != kV2 || script != kV2) out.push_back("recorded codes '" + res + "' / '" + script + "', v2's is " + kV2);
  return out;
}

void copyTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::copy(from, to, fs::copy_options::recursive, ec);
}

std::string lastLines(const std::string& log, size_t n) {
  size_t at = log.size();
  for (size_t i = 0; i < n && at > 0; ++i) at = log.rfind('\n', at - 1);
  return at == std::string::npos ? log : log.substr(at);
}

}  // namespace

int main(int argc, char** argv) {
  int kills = 200;
  uint32_t seed = 23;
  bool keep = false;
  int fps = 60;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--kills" && i + 1 < argc)
      kills = std::atoi(argv[++i]);
    else if (a == "--seed" && i + 1 < argc)
      seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--fps" && i + 1 < argc)
      fps = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep")
      keep = true;
    else {
      std::fprintf(stderr, "usage: update_kill_harness [--kills N] [--seed S] [--fps N] [--keep]\n");
      return 2;
    }
  }
  // The player under test; HALVORN_PLAYER names another build of it (a long run can then go on
  // while the tree is rebuilt).
  const char* player = std::getenv("HALVORN_PLAYER");
  const std::string exe = player && *player ? player : HALVORN_EXE;
  const fs::path work = fs::temp_directory_path() / ("halvorn-update-kill-" + std::to_string(::getpid()));
  fs::create_directories(work);
  std::printf("update kill harness: %d kills, seed %u, %d frames a second, in %s\n", kills, seed, fps, work.c_str());

  const fs::path tree = work / "tree";
  fs::create_directories(tree);
  ServerSwitch server(tree);
  if (!server.up()) {
    std::fprintf(stderr, "the update server did not start\n");
    return 1;
  }
  makeContent(work / "content1", 0, 300, 100, server.host());
  makeContent(work / "content2", 1, 300, 100, server.host());
  content::PackageOptions po;
  po.content = work / "content1";
  po.out = work / "packaged";
  po.version = kV1;
  po.bundlePackBytes = 2 << 20;
  po.dateTime = "2026-12-26 02-00-00 0000";
  auto packaged = content::makePackage(po);
  if (!packaged) {
    std::fprintf(stderr, "making v1 failed: %s\n", packaged.message().c_str());
    return 1;
  }
  content::UpdateOptions uo;
  uo.content = work / "content2";
  uo.tree = tree;
  uo.base = po.out;
  uo.version = kV2;
  uo.resHost = server.host();
  uo.secretId = kSecretId;
  uo.secretKey = kSecretKey;
  uo.dateTime = "2026-12-26 03-00-00 0000";
  auto update = content::makeUpdate(uo);
  if (!update) {
    std::fprintf(stderr, "making v2 failed: %s\n", update.message().c_str());
    return 1;
  }
  auto expected = expectedOf(tree, update->versionFolder, work / "lists");
  if (!expected) {
    std::fprintf(stderr, "v2's lists could not be read (is 7zz installed?)\n");
    return 1;
  }
  std::printf("v2: %lld scripts and %lld bundles changed, %lld unchanged, %lld + %lld marked deleted\n",
              static_cast<long long>(update->changedScripts), static_cast<long long>(update->changedBundles),
              static_cast<long long>(update->unchanged), static_cast<long long>(update->deletedScripts),
              static_cast<long long>(update->deletedBundles));

  const fs::path out = work / "player.txt";
  const fs::path installed = work / "installed-v1";
  const fs::path data = work / "data";
  std::string log;
  // v1 installed, the update stopped on its error box for want of a server.
  server.down();
  if (runUntilSettled(exe, po.out, installed, out, std::chrono::seconds(120), log) != Outcome::ErrorBox) {
    std::fprintf(stderr, "installing v1 without a server did not end on the error box:\n%s\n",
                 lastLines(log, 30).c_str());
    return 1;
  }
  // How long an uninterrupted update takes at the frame rate of the killed runs (the game's 60 unless
  // told), start of the process included.
  copyTree(installed, data);
  if (!server.up()) return 1;
  double updateSeconds = 0;
  {
    Run r = startPlayer(exe, po.out, data, out, fps);
    const auto t0 = Clock::now();
    while (slurp(out).find("Main ran") == std::string::npos && Clock::now() - t0 < std::chrono::seconds(300))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    updateSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    stop(r.pid);
    log = slurp(out);
    if (log.find("Main ran 2") == std::string::npos) {
      std::fprintf(stderr, "an uninterrupted update did not reach v2's entry:\n%s\n", lastLines(log, 30).c_str());
      return 1;
    }
    if (auto d = compare(*expected, data); !d.empty()) {
      for (auto& line : d) std::fprintf(stderr, "uninterrupted update: %s\n", line.c_str());
      return 1;
    }
  }
  std::printf("an uninterrupted update takes %.2f s from the start of the process\n", updateSeconds);

  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> when(0.0, updateSeconds);
  int clean = 0;
  for (int k = 0; k < kills; ++k) {
    copyTree(installed, data);
    if (!server.up()) return 1;
    const double at = when(rng);
    Run r = startPlayer(exe, po.out, data, out, fps);
    std::this_thread::sleep_for(std::chrono::duration<double>(at));
    stop(r.pid);
    const std::string killed = slurp(out);
    // The step the update was at: the last of its log lines.
    std::string phase = "before the update";
    for (const char* mark : {"UpdateGame Start", "DownFileList", "Start Down", "Start Check", "Copy ", "Delete",
                             "ReadyFinish", "Update Finish", "Main ran"})
      if (killed.find(mark) != std::string::npos) phase = mark;

    std::vector<std::string> problems;
    server.down();
    Outcome away = runUntilSettled(exe, po.out, data, out, std::chrono::seconds(60), log);
    if (away == Outcome::MainRan) problems.push_back("with the server gone the scripts started");
    if (away != Outcome::ErrorBox && away != Outcome::MainRan)
      problems.push_back("with the server gone no error box showed: " + lastLines(log, 5));
    if (!server.up()) return 1;
    Outcome back = runUntilSettled(exe, po.out, data, out, std::chrono::seconds(180), log);
    if (back != Outcome::MainRan)
      problems.push_back("with the server back the scripts did not start: " + lastLines(log, 5));
    else if (log.find("Main ran 2") == std::string::npos)
      problems.push_back("with the server back v1's scripts started");
    for (auto& line : compare(*expected, data)) problems.push_back(line);
    if (problems.empty()) {
      ++clean;
      std::printf("kill %d at %.3f s (%s): ok\n", k + 1, at, phase.c_str());
    } else {
      std::printf("kill %d at %.3f s (%s): FAILED\n", k + 1, at, phase.c_str());
      for (size_t i = 0; i < problems.size() && i < 20; ++i) std::printf("  %s\n", problems[i].c_str());
    }
    std::fflush(stdout);
  }
  std::printf("%d of %d kills clean\n", clean, kills);
  if (!keep) fs::remove_all(work);
  return clean == kills ? 0 : 1;
}
