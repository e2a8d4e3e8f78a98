// The error log file: records of engine errors and exceptions, direct writes, the enable
// setting, and records from several threads at once.
#include "io/DFileLogger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/core/Runtime.h"
#include "engine/web/WebRequest.h"
#include "support/TestSupport.h"

using halvorn::DFileLogger;
namespace fs = std::filesystem;
using testsupport::readFile;

namespace {

// Sends engine log messages and direct writes to the shared error logger, then reads the file back
// and checks it line by line. An engine record takes three lines: time stamp, message, stack.
// Tests call Init to set the path and subscribe to the engine log, then Open or ReOpen, because
// nothing is written without an open writer. The logger outlives each test, so its state is put
// back afterwards.
const std::regex kStamp("[+-]\\d{1,2} \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
const std::string kBom = "\xEF\xBB\xBF";

class DFileLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::AppConfig config;
    config.dataPath = (tmp_ / "data").string();
    engine::App::configure(config);
    engine::Log::setEcho(false);
    path_ = (tmp_ / "data" / "brelm_error2").string();
  }
  void TearDown() override {
    DFileLogger::Instance().Close();
    // Changing this setting writes to Prefs, so it has to happen before Prefs is closed.
    DFileLogger::Instance().SetEnabled(true);
    engine::Prefs::close();
    engine::App::reset();
    engine::Log::setEcho(true);
  }
  // Reads the file from disk, often while the logger still has it open, so it relies on writes
  // reaching the file at once. The file must exist and start with the 3-byte mark. A last line
  // without a line break still counts as a line.
  std::vector<std::string> lines() {
    std::string text = readFile(path_);
    EXPECT_EQ(text.substr(0, 3), kBom);
    std::vector<std::string> out;
    std::istringstream in(text.substr(3));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  testsupport::TempDir dir_{"halvorn-logger"};
  fs::path tmp_ = dir_.path;
  std::string path_;
};

TEST_F(DFileLoggerTest, ErrorsAndExceptionsBecomeThreeLineRecords) {
  auto& log = DFileLogger::Instance();
  ASSERT_TRUE(log.Init(path_));
  EXPECT_EQ(log.GetLogFilePath(), path_);
  EXPECT_EQ(log.GetLogFileLength(), 0);
  engine::Log::error("before open");  // no writer yet
  ASSERT_TRUE(log.ReOpen(false));
  engine::Log::warning("a warning");
  engine::Log::info("a message");
  engine::Log::write(engine::LogType::Assert, "an assert", "", nullptr);
  engine::Log::error("an error");
  engine::Log::exception("an exception", "at frame 1");
  auto l = lines();
  // The warning, the message and the assert leave no trace. Two records of three lines make 6,
  // even though the error was logged without a stack.
  ASSERT_EQ(l.size(), 6u);
  EXPECT_TRUE(std::regex_match(l[0], kStamp)) << l[0];
  EXPECT_EQ(l[1], "an error");
  EXPECT_EQ(l[2], "");
  EXPECT_TRUE(std::regex_match(l[3], kStamp)) << l[3];
  EXPECT_EQ(l[4], "an exception");
  EXPECT_EQ(l[5], "at frame 1");

  log.WriteLine("direct");
  log.Write("no end");
  log.Write("|");
  log.WriteLine("");
  log.WriteLineWithTime("timed");
  l = lines();
  // Six earlier lines, then "direct", the line built from three calls, and a stamp with its text:
  // 6 + 1 + 1 + 2 = 10.
  ASSERT_EQ(l.size(), 10u);
  EXPECT_EQ(l[6], "direct");
  EXPECT_EQ(l[7], "no end|");
  EXPECT_TRUE(std::regex_match(l[8], kStamp));
  EXPECT_EQ(l[9], "timed");
  EXPECT_EQ(log.GetLogFileLength(), static_cast<int64_t>(fs::file_size(path_)));

  // Open appends (no second byte-order mark); ReOpen(true) empties the file.
  log.Close();
  engine::Log::error("while closed");
  log.Open();
  log.WriteLine("appended");
  // The error logged while closed is lost, so only "appended" is added to the 10 lines.
  EXPECT_EQ(lines().size(), 11u);
  // The search starts at offset 1 to pass over the mark at the very start.
  EXPECT_EQ(readFile(path_).find(kBom, 1), std::string::npos);
  ASSERT_TRUE(log.ReOpen(true));
  EXPECT_EQ(readFile(path_), kBom);
  EXPECT_TRUE(lines().empty());
}

TEST_F(DFileLoggerTest, DisabledLoggerIgnoresTheEngineButTakesDirectWrites) {
  auto& log = DFileLogger::Instance();
  ASSERT_TRUE(log.Init(path_));  // subscribed once ...
  EXPECT_TRUE(log.IsEnabled());
  log.SetEnabled(false);
  EXPECT_FALSE(log.IsEnabled());
  // The stored value is the reverse of the enabled flag: 1 means disabled.
  EXPECT_EQ(engine::Prefs::getInt("DFileLoggerDisabled"), 1);
  // Init returns whether the logger listens to the engine, so false is no failure here: opening
  // and direct writes still work.
  EXPECT_FALSE(log.Init(path_));  // ... and no longer
  log.Open();
  engine::Log::error("not written");
  log.WriteLine("written");
  EXPECT_EQ(lines(), std::vector<std::string>{"written"});
  log.SetEnabled(true);
  EXPECT_EQ(engine::Prefs::getInt("DFileLoggerDisabled"), 0);
}

TEST_F(DFileLoggerTest, FailuresNeverLoopThroughTheHandler) {
  auto& log = DFileLogger::Instance();
  // Counts every engine message, so any that the logger itself causes would show up.
  std::atomic<int> messages{0};
  int counter = engine::Log::addThreadedListener([&](const engine::LogMessage&) { ++messages; });

  // Init does not touch the file, so a folder that does not exist only shows when ReOpen runs.
  ASSERT_TRUE(log.Init((tmp_ / "missing-dir" / "log").string()));
  EXPECT_FALSE(log.ReOpen(false));  // logged once, after the lock is let go
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(messages.load(), 1);

  // On Linux this device can be opened but fails each write as if the disk were full. Where it
  // does not exist, the block is skipped.
  if (fs::exists("/dev/full")) {
    ASSERT_TRUE(log.Init("/dev/full"));
    ASSERT_TRUE(log.ReOpen(false));
    int64_t before = log.WriteErrorCount();
    messages = 0;
    engine::Log::error("disk full");
    EXPECT_EQ(messages.load(), 1);  // only the message itself
    EXPECT_GT(log.WriteErrorCount(), before);
    log.Close();
  }
  // The listener refers to a local counter, so it must be removed before the test returns.
  engine::Log::removeListener(counter);
}

TEST_F(DFileLoggerTest, RecordsFromManyThreadsNeverInterleave) {
  auto& log = DFileLogger::Instance();
  ASSERT_TRUE(log.Init(path_));
  ASSERT_TRUE(log.ReOpen(true));
  constexpr int kThreads = 8, kEach = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int k = 0; k < kEach; ++k) {
        std::string id = std::to_string(t) + "-" + std::to_string(k);
        // Odd numbers log exceptions with padding of varied length, for example k = 13 gives 6 *
        // 40 = 240 letters, so mixed-up writes would break the line pattern.
        if (k % 2)
          engine::Log::exception("message " + id + " " + std::string(k % 7 * 40, 'x'), "stack " + id);
        else
          engine::Log::error("message " + id);
      }
    });
  for (auto& th : threads) th.join();
  log.Close();

  auto l = lines();
  // 8 threads with 150 records of three lines make 3600 lines.
  ASSERT_EQ(l.size(), static_cast<size_t>(3 * kThreads * kEach));
  std::set<std::string> seen;
  std::regex msg("message (\\d+-\\d+)( x*)?");
  for (size_t i = 0; i < l.size(); i += 3) {
    ASSERT_TRUE(std::regex_match(l[i], kStamp)) << i << ": " << l[i];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l[i + 1], m, msg)) << l[i + 1];
    std::string id = m[1];
    int k = std::stoi(id.substr(id.find('-') + 1));
    // The stack carries the same id as the message, which ties the lines of a record to one call.
    EXPECT_EQ(l[i + 2], k % 2 ? "stack " + id : "");
    EXPECT_TRUE(seen.insert(id).second);
  }
  // With duplicates ruled out above, 1200 distinct ids mean that no record was lost.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
