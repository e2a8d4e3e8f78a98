// Messages logged on other threads: threaded listeners hear them at once on the logging thread,
// main-thread listeners when the frame loop pumps the queue, in order, on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core_support.h"

using namespace engine;

namespace {

class LoopThreadedTest : public coretest::CoreTest {};

TEST_F(LoopThreadedTest, MessagesFromOtherThreadsAreDeliveredByTheFrame) {
  const std::thread::id mainId = std::this_thread::get_id();
  std::vector<std::string> onMain;
  // This flag and onMain need no lock because the listener that writes them is expected on the
  // main thread only. The threaded listener below runs on the workers, so its counter is guarded
  // by a mutex and its flag is atomic.
  bool allOnMain = true;
  int mainListener = Log::addListener([&](const LogMessage& m) {
    // Filters by prefix so that messages from elsewhere do not disturb the exact counts.
    if (m.message.rfind("worker", 0) != 0) return;
    allOnMain = allOnMain && std::this_thread::get_id() == mainId;
    onMain.push_back(m.message);
  });
  std::mutex mutex;
  int threadedSeen = 0;
  std::atomic<bool> threadedOffMain{true};
  int threadedListener = Log::addThreadedListener([&](const LogMessage& m) {
    if (m.message.rfind("worker", 0) != 0) return;
    if (std::this_thread::get_id() == mainId) threadedOffMain = false;
    std::lock_guard lock(mutex);
    ++threadedSeen;
  });

  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([t] {
      EXPECT_FALSE(Log::onMainThread());
      for (int i = 0; i < kEach; ++i) Log::warning("worker " + std::to_string(t) + " " + std::to_string(i));
    });
  // Joining first means that all 200 messages are logged before the checks, so onMain being empty
  // cannot be a matter of timing.
  for (auto& w : workers) w.join();

  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(threadedSeen, kThreads * kEach);
  }
  EXPECT_TRUE(threadedOffMain);
  EXPECT_TRUE(onMain.empty());  // queued until the frame
  step();
  EXPECT_EQ(int(onMain.size()), kThreads * kEach);
  EXPECT_TRUE(allOnMain);
  // Each thread's messages keep their order.
  for (int t = 0; t < kThreads; ++t) {
    // next moves on only with a matching message, so a lost, repeated or swapped one fails the
    // comparison. Messages of different threads may interleave freely.
    int next = 0;
    for (auto& m : onMain)
      if (m.rfind("worker " + std::to_string(t) + " ", 0) == 0) {
        EXPECT_EQ(m, "worker " + std::to_string(t) + " " + std::to_string(next));
        ++next;
      }
    EXPECT_EQ(next, kEach);
  }
  step();
  EXPECT_EQ(int(onMain.size()), kThreads * kEach);  // delivered once
  Log::removeListener(mainListener);
  Log::removeListener(threadedListener);
}

TEST_F(LoopThreadedTest, LoggingWhileTheMainThreadRunsFramesIsSafe) {
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  int received = 0;
  int id = Log::addListener([&](const LogMessage& m) {
    if (m.message == "tick") ++received;
  });
  std::thread worker([&] {
    while (!stop) {
      Log::info("tick");
      // Counted after the message is logged, so sent never runs ahead of the messages actually
      // logged.
      ++sent;
      std::this_thread::yield();
    }
  });
  while (sent < 200) step();
  // The order matters: stop, join, then one more frame. Once the worker has ended, sent is final,
  // and the last step() delivers whatever was still queued, so both totals must agree.
  stop = true;
  worker.join();
  step();
  EXPECT_EQ(received, sent.load());
  Log::removeListener(id);
}

}  // namespace
