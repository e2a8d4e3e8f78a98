// Work handed to the main thread from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/rx/Rx.h"

namespace rx = engine::rx;

namespace {

TEST(RxThreadedTest, PostsFromOtherThreadsRunOnTheMainThreadInOrder) {
  engine::Runtime rt;
  // Called on the main thread before any of the workers exists.
  rx::MainThreadScheduler::attach();
  constexpr int kThreads = 4, kPosts = 500;
  std::vector<std::vector<int>> got(kThreads);  // touched on the main thread only
  std::atomic<int> offMain{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i)
        rx::MainThreadScheduler::post([&, t, i] {
          if (!engine::Log::onMainThread()) ++offMain;
          got[t].push_back(i);
        });
    });
  // After the joins all posts have been made and none has run, so the queue holds exactly 4 * 500
  // = 2000 entries.
  for (auto& th : threads) th.join();
  EXPECT_EQ(rx::MainThreadScheduler::pendingCount(), size_t(kThreads * kPosts));
  rt.loop().step(0.02);
  EXPECT_EQ(offMain, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(got[t].size(), size_t(kPosts));
    // Order is promised within one thread's posts. How the threads interleave is left open, hence
    // one list per thread.
    for (int i = 0; i < kPosts; ++i) EXPECT_EQ(got[t][i], i);
  }
}

// A stream whose source finishes on a worker thread hands its result over with the scheduler.
TEST(RxThreadedTest, WorkerResultDeliveredAtTheNextUpdate) {
  engine::Runtime rt;
  // Kept outside the stream so the test can join it; destroying a thread that is still joinable
  // ends the program.
  std::thread worker;
  auto op = rx::create<int>([&](rx::Observer<int> o) {
    rx::MainThreadScheduler::attach();
    worker = std::thread([o] {
      int result = 6 * 7;  // the blocking work
      // The worker does not touch the observer itself. It posts a copy, so the subscriber's
      // handlers run on the main thread.
      rx::MainThreadScheduler::post([o, result] {
        o.onNext(result);
        o.onCompleted();
      });
    });
    return rx::Disposable{};
  });
  std::vector<int> values;
  bool completed = false;
  op.subscribe([&](int v) { values.push_back(v); }, {}, [&] { completed = true; });
  worker.join();
  // The worker has finished, yet its result waits for the loop to step.
  EXPECT_TRUE(values.empty());
  rt.loop().step(0.02);
  EXPECT_EQ(values, std::vector<int>{42});
  EXPECT_TRUE(completed);
}

}  // namespace
