#pragma once
// Shared by the benchmarks that run the player as a child process: starting it with its output in
// a file, watching that file for a line, its peak memory and its CPU time.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace halvorn::bench {

// Starts `argv` (argv[0] is the program) with stdout and stderr in `out`; -1 on failure.
inline pid_t SpawnLogged(const std::vector<std::string>& argv, const std::filesystem::path& out) {
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (auto& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, raw[0], &files, nullptr, raw.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// Kills the child and reaps it.
inline void KillChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Waits for the child to end; its user + system CPU seconds, or a negative value when it did not
// exit with status 0.
inline double WaitCpuSeconds(pid_t pid) {
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// VmHWM of a live process in bytes (0 when it cannot be read).
inline int64_t PeakResident(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

// Reads a growing log from where it was left; true once `mark` has appeared.
class LogWatch {
 public:
  explicit LogWatch(std::filesystem::path file) : file_(std::move(file)) {}
  bool saw(const std::string& mark) {
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset_ += more.size();
    tail_ += more;
    if (tail_.find(mark) != std::string::npos) return true;
    if (tail_.size() > 4096) tail_.erase(0, tail_.size() - 256);
    return false;
  }

 private:
  std::filesystem::path file_;
  size_t offset_ = 0;
  std::string tail_;
};

}  // namespace halvorn::bench
