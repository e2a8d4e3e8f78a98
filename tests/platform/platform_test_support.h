#pragma once
// Shared fixtures of the platform tests: a temporary data folder (tests/support) configured as the
// engine App's data folder.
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
#include "support/TestSupport.h"

namespace platform_test {

namespace fs = std::filesystem;

// A temporary folder (the shared fixture) configured as the engine App's data folder.
class TempData {
 public:
  TempData() : dir_("halvorn-platform"), path_(dir_.path) {
    engine::AppConfig config;
    config.dataPath = path_.string();
    config.deviceUniqueIdentifier = "0123456789abcdef0123456789abcdef";
    engine::App::configure(config);
  }
  ~TempData() { engine::App::reset(); }
  const fs::path& path() const { return path_; }
  std::string write(const std::string& name, const std::string& text,
                    fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) const {
    fs::path p = path_ / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(p, perms);
    return p.string();
  }

 private:
  testsupport::TempDir dir_;
  fs::path path_;
};

}  // namespace platform_test
