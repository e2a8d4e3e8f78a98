#pragma once
// Small fixtures shared by the test suites: a temporary folder removed at the end of the test, whole
// file reads and writes, captures of the engine log's messages (main thread, or every thread), and
// helpers for tests with loopback servers (a free port, counts of open descriptors and threads).
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"

namespace testsupport {

struct TempDir {
  std::filesystem::path path;
  explicit TempDir(const std::string& prefix = "halvorn-test") {
    static std::atomic<int> n{0};
    path = std::filesystem::temp_directory_path() /
           (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `text` to `rel` under the folder (making its folders) and returns the full path.
  std::string write(const std::string& rel, const std::string& text) const {
    std::filesystem::path p = path / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::string writeBytes(const std::string& rel, const std::vector<uint8_t>& bytes) const {
    return write(rel, std::string(bytes.begin(), bytes.end()));
  }
};

// Collects the messages logged on the main thread while alive (main-thread listener), with the
// stderr echo off.
class LogCapture {
 public:
  LogCapture() {
    engine::Log::setEcho(false);
    id_ = engine::Log::addListener([this](const engine::LogMessage& m) { messages.push_back(m); });
  }
  ~LogCapture() {
    engine::Log::removeListener(id_);
    engine::Log::setEcho(true);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The texts of the messages, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (auto& m : messages) out.push_back(m.message);
    return out;
  }
  // How many messages contain `text`.
  int count(const std::string& text) const {
    int n = 0;
    for (auto& m : messages) n += m.message.find(text) != std::string::npos;
    return n;
  }
  // How many messages are of the type.
  int count(engine::LogType type) const {
    int n = 0;
    for (auto& m : messages) n += m.type == type;
    return n;
  }
  // How many messages of the type contain `fragment`.
  int count(engine::LogType type, const std::string& fragment) const {
    int n = 0;
    for (auto& m : messages) n += m.type == type && m.message.find(fragment) != std::string::npos;
    return n;
  }
  // Whether a message of the type contains `fragment`.
  bool contains(engine::LogType type, const std::string& fragment) const {
    for (auto& m : messages)
      if (m.type == type && m.message.find(fragment) != std::string::npos) return true;
    return false;
  }

  std::vector<engine::LogMessage> messages;

 private:
  int id_ = 0;
};

// `dir / "name"`: a path inside the temporary folder.
inline std::filesystem::path operator/(const TempDir& dir, const std::string& name) { return dir.path / name; }

// The whole file (empty when it cannot be read), and a whole file written with its folders.
inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Every message logged while alive, from any thread (threaded listener), with the stderr echo off.
class ThreadedLogCapture {
 public:
  ThreadedLogCapture() {
    engine::Log::setEcho(false);
    id_ = engine::Log::addThreadedListener([this](const engine::LogMessage& m) {
      std::lock_guard lock(mutex_);
      messages_.push_back(m);
    });
  }
  ~ThreadedLogCapture() {
    engine::Log::removeListener(id_);
    engine::Log::setEcho(true);
  }
  ThreadedLogCapture(const ThreadedLogCapture&) = delete;
  ThreadedLogCapture& operator=(const ThreadedLogCapture&) = delete;

  std::vector<engine::LogMessage> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (auto& m : messages()) out.push_back(m.message);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }
  // Whether a message of the type (any type when negative) contains `needle`.
  bool contains(const std::string& needle, int type = -1) const {
    for (auto& m : messages())
      if ((type < 0 || int(m.type) == type) && m.message.find(needle) != std::string::npos) return true;
    return false;
  }
  // How many messages are exactly `exact`.
  size_t count(const std::string& exact) const {
    size_t n = 0;
    for (auto& m : messages()) n += m.message == exact;
    return n;
  }
  size_t countType(engine::LogType type) const {
    size_t n = 0;
    for (auto& m : messages()) n += m.type == type;
    return n;
  }
  // One line per message: level and text.
  std::string dump() const {
    std::string out;
    for (auto& m : messages()) out += std::string(engine::Log::levelName(m.type)) + " " + m.message + "\n";
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<engine::LogMessage> messages_;
  int id_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
inline uint16_t unusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Entries of a folder of /proc (the handle opened to count is one of them in every count).
inline size_t countEntries(const char* dir) {
  DIR* d = ::opendir(dir);
  if (d == nullptr) return 0;
  size_t n = 0;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}
inline size_t countOpenFds() { return countEntries("/proc/self/fd"); }
inline size_t countThreads() { return countEntries("/proc/self/task"); }

}  // namespace testsupport
