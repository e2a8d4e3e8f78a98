#pragma once
// Shared fixtures of the platform tests: a temporary data folder for the engine App, and a
// capture of every log message from any thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/Log.h"

namespace platform_test {

namespace fs = std::filesystem;

class TempData {
 public:
  TempData() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("halvorn-platform-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
    engine::AppConfig config;
    config.dataPath = path_.string();
    config.deviceUniqueIdentifier = "0123456789abcdef0123456789abcdef";
    engine::App::configure(config);
  }
  ~TempData() {
    engine::App::reset();
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string write(const std::string& name, const std::string& text,
                    fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) const {
    fs::path p = path_ / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(p, perms);
    return p.string();
  }

 private:
  fs::path path_;
};

// Every message, whichever thread logged it.
class LogCapture {
 public:
  LogCapture() {
    engine::Log::setEcho(false);
    id_ = engine::Log::addThreadedListener([this](const engine::LogMessage& m) {
      std::lock_guard lock(mutex_);
      messages_.push_back(m);
    });
  }
  ~LogCapture() {
    engine::Log::removeListener(id_);
    engine::Log::setEcho(true);
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& m : messages_) out.push_back(m.message);
    return out;
  }
  bool contains(const std::string& needle) const {
    for (auto& t : texts())
      if (t.find(needle) != std::string::npos) return true;
    return false;
  }
  size_t count(const std::string& exact) const {
    size_t n = 0;
    for (auto& t : texts()) n += t == exact;
    return n;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<engine::LogMessage> messages_;
  int id_ = 0;
};

}  // namespace platform_test
