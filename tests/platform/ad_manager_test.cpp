// DAdManager: ids, and reports delivered at the next frame.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/Runtime.h"
#include "platform/DAdManager.h"
#include "platform_test_support.h"

using namespace halvorn;
using AdState = DAdManager::AdState;

namespace {

// Checks that DAdManager numbers its ad requests, loads no ad, and holds reports in a queue until
// a frame runs. A test takes the manager from Instance, queues a state together with a callback
// through AddCallback and steps one frame, which logs the reports and calls each callback in the
// form that fits its state. The id counter is static and would carry over from one test to the
// next, so SetUp puts it back to 0.
class AdManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { DAdManager::s_adId = 0; }
  void frame() { rt.loop().step(1.0 / 60); }
  testsupport::ThreadedLogCapture log;
  engine::Runtime rt;
};

TEST_F(AdManagerTest, SelfCreatingSingleton) {
  DAdManager* ads = DAdManager::Instance();
  ASSERT_NE(ads, nullptr);
  EXPECT_EQ(DAdManager::Instance(), ads);
  EXPECT_TRUE(ads->CacheRewardAd);
}

TEST_F(AdManagerTest, IdsCountFromOneAndNothingLoads) {
  DAdManager* ads = DAdManager::Instance();
  int called = 0;
  EXPECT_EQ(ads->LoadRewardAd("unit-a", DAdManager::AdCallback([&](int32_t) { ++called; })), 1);
  EXPECT_EQ(ads->LoadRewardAd("unit-b", DAdManager::AdCallback([&](int32_t) { ++called; })), 2);
  // The counter holds the last id given out, so it goes from 0 to 2 over two requests.
  EXPECT_EQ(DAdManager::s_adId, 2);
  EXPECT_FALSE(ads->IsRewardAdLoaded(1));
  EXPECT_FALSE(ads->IsRewardAdLoaded(2));
  EXPECT_FALSE(ads->IsAnyRewardAdLoaded());
  ads->ShowRewardAd(1);
  ads->ShowAnyRewardAd(DAdManager::AdCallback([&](int32_t) { ++called; }));
  ads->Init(DAdManager::AdInitCallback([&](bool) { ++called; }));
  ads->MoPubInit("unit-a");
  ads->RemoveAd(1);
  // An id that was never given out is accepted too.
  ads->RemoveAd(99);
  // Callbacks are delivered by frames, so without this step a wrongly queued one would go
  // unnoticed.
  frame();
  EXPECT_EQ(called, 0);
  EXPECT_TRUE(ads->loadingRewardDic.empty());
}

TEST_F(AdManagerTest, QueuedReportsArriveAtTheNextFrame) {
  DAdManager* ads = DAdManager::Instance();
  std::vector<std::string> got;
  struct Case {
    AdState state;
    const char* line;
  } cases[] = {
      {AdState::Loading, "adInfo Loading 0"},
      {AdState::Loaded, "adInfo Loaded 1"},
      {AdState::FailedToLoad, "adInfo FailedToLoad 2"},
      {AdState::Opening, "adInfo Opening 3"},
      {AdState::FailedToShow, "adInfo FailedToShow 4"},
      {AdState::EarnedReward, "adInfo EarnedReward 5"},
      {AdState::Closed, "adInfo Closed 6"},
      {AdState::Canceled, "adInfo Canceled 7"},
      {AdState(42), "adInfo 42 42"},
  };
  // A number callback gets the value of the state itself, so Closed passes 6. The log line shows
  // name and number; a value without a name shows its number in both places, as in "42 42".
  for (const auto& c : cases)
    ads->AddCallback(c.state, DAdManager::AdCallback([&](int32_t n) { got.push_back(std::to_string(n)); }));
  ads->AddCallback(AdState::Inited, DAdManager::AdInitCallback([&](bool ok) { got.push_back(ok ? "true" : "false"); }));
  EXPECT_TRUE(got.empty());
  frame();
  EXPECT_EQ(got, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "42", "true"}));
  for (const auto& c : cases) EXPECT_EQ(log.count(c.line), 1u) << c.line;
  EXPECT_EQ(log.count("adInfo Inited 20"), 1u);
  EXPECT_TRUE(ads->toCallbackQueue.empty());
}

TEST_F(AdManagerTest, ScriptFunctionTakesTheFormOfItsState) {
  DAdManager* ads = DAdManager::Instance();
  std::vector<DAdManager::AdCallbackValue> got;
  // One script function serves both forms through a variant: Inited hands it the bool true, Closed
  // the number 6.
  auto script = DAdManager::AdScriptCallback([&](DAdManager::AdCallbackValue v) { got.push_back(v); });
  ads->AddCallback(AdState::Inited, script);
  ads->AddCallback(AdState::Closed, script);
  frame();
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<bool>(got[0]));
  EXPECT_TRUE(std::get<bool>(got[0]));
  ASSERT_TRUE(std::holds_alternative<int32_t>(got[1]));
  EXPECT_EQ(std::get<int32_t>(got[1]), 6);
}

TEST_F(AdManagerTest, ReportsWithoutTheirCallbackAreDropped) {
  DAdManager* ads = DAdManager::Instance();
  int calls = 0;
  // Inited with a number callback and Closed with an init callback have nothing to call.
  ads->AddCallback(AdState::Inited, DAdManager::AdCallback([&](int32_t) { ++calls; }));
  ads->AddCallback(AdState::Closed, DAdManager::AdInitCallback([&](bool) { ++calls; }));
  ads->AddCallback(AdState::Loaded, DAdManager::AdCallback());
  ads->AddCallback(AdState::Inited, DAdManager::AdScriptCallback());
  frame();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(ads->toCallbackQueue.empty());
  // Reports are logged even if there is nothing to call: both Inited reports count, the one with a
  // number callback and the one with an empty script callback.
  EXPECT_EQ(log.count("adInfo Inited 20"), 2u);
}

TEST_F(AdManagerTest, ReportQueuedByACallbackWaitsForTheNextFrame) {
  DAdManager* ads = DAdManager::Instance();
  int calls = 0;
  // Declared before it is assigned because the lambda captures the variable by reference in order
  // to queue itself again.
  DAdManager::AdCallback again;
  again = [&](int32_t) {
    ++calls;
    ads->AddCallback(AdState::Closed, again);  // would never end if drained in the same frame
  };
  ads->AddCallback(AdState::Closed, again);
  frame();
  EXPECT_EQ(calls, 1);
  frame();
  EXPECT_EQ(calls, 2);
  // Each frame takes one report out and its callback puts one in, so one is left waiting.
  EXPECT_EQ(ads->toCallbackQueue.size(), 1u);
}

TEST_F(AdManagerTest, RaisingCallbackLeavesTheRestForLater) {
  DAdManager* ads = DAdManager::Instance();
  std::vector<int> got;
  ads->AddCallback(AdState::Loaded, DAdManager::AdCallback([&](int32_t n) {
                     got.push_back(n);
                     throw std::runtime_error("script error");
                   }));
  ads->AddCallback(AdState::Closed, DAdManager::AdCallback([&](int32_t n) { got.push_back(n); }));
  frame();
  // The first frame ends at the throwing callback, whose report is already off the queue; the
  // second goes on with Closed. A report that stayed queued would give 1 twice.
  frame();
  EXPECT_EQ(got, (std::vector<int>{1, 6}));
  EXPECT_TRUE(ads->toCallbackQueue.empty());
}

}  // namespace
