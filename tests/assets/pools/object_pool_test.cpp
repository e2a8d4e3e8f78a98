// The general pool of plain objects and the shared list pools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/pools/ObjectPool.h"
#include "support/TestSupport.h"

namespace {

using halvorn::ListPool;
using halvorn::ObjectPool;

struct Bullet {
  int fired = 0;
  std::string tag;
};

TEST(ObjectPoolTest, GetTakesTheLastReleasedFirstAndCountsWhatItMade) {
  std::vector<std::string> hooks;
  ObjectPool<Bullet> pool([&](Bullet& b) { hooks.push_back("get " + b.tag); },
                          [&](Bullet& b) { hooks.push_back("release " + b.tag); });
  auto a = pool.Get();
  auto b = pool.Get();
  a->tag = "a";
  b->tag = "b";
  EXPECT_EQ(pool.countAll(), 2);
  EXPECT_EQ(pool.countActive(), 2);
  pool.Release(a);
  pool.Release(b);
  EXPECT_EQ(pool.countInactive(), 2);
  EXPECT_EQ(pool.countActive(), 0);
  // Idle objects come back in reverse order of release, so b precedes a. Both calls are served
  // from the idle ones, which is why countAll stays at 2.
  EXPECT_EQ(pool.Get(), b);
  EXPECT_EQ(pool.Get(), a);
  EXPECT_EQ(pool.countAll(), 2);
  // The first two entries have no tag because the get hook runs inside Get, before the test sets
  // one. The later entries carry tags since the pool hands objects back with their fields intact.
  EXPECT_EQ(hooks, (std::vector<std::string>{"get ", "get ", "release a", "release b", "get b", "get a"}));
  // Both objects are out at this point, so an idle count of 0 shows that null is not stored.
  pool.Release(nullptr);
  EXPECT_EQ(pool.countInactive(), 0);
}

TEST(ObjectPoolTest, ReleasingTheSameObjectTwiceInARowIsLoggedAndKept) {
  testsupport::LogCapture log;
  ObjectPool<Bullet> pool;
  auto a = pool.Get();
  pool.Release(a);
  pool.Release(a);
  EXPECT_EQ(
      log.count(engine::LogType::Error, "Internal error. Trying to destroy object that is already released to pool."),
      1);
  // The second release is logged but still stored: one object made, two idle entries, and the next
  // two Gets both return a.
  EXPECT_EQ(pool.countInactive(), 2);
  EXPECT_EQ(pool.Get(), a);
  EXPECT_EQ(pool.Get(), a);
  EXPECT_EQ(pool.countAll(), 1);
}

// The raw pointer is taken before the release, so the match shows that the same list came back
// with its three elements gone.
TEST(ListPoolTest, ReleasedListsComeBackEmpty) {
  auto list = ListPool<int>::Get();
  list->assign({1, 2, 3});
  auto* raw = list.get();
  ListPool<int>::Release(list);
  auto again = ListPool<int>::Get();
  EXPECT_EQ(again.get(), raw);
  EXPECT_TRUE(again->empty());
  ListPool<int>::Release(again);
}

}  // namespace
