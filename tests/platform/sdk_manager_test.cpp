// SDKManager's event queue on the main thread: one event per frame, in order, by type.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "platform/SDKManager.h"
#include "platform_test_support.h"

using namespace halvorn;

namespace {

// Posts events through SDKManager's static functions, steps the frame loop by hand and checks what
// the subscribers have collected after each step. Posting just queues; a frame takes one event off
// the front whether or not somebody listens, so the tests count frames as well as texts. Every
// fixture test starts with a new manager that is cleared at once, so no queued event or subscriber
// is carried over. The number formatter at the end needs neither manager nor loop.
class SdkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = engine::GameObject::create("SDKManager")->addComponent<SDKManager>();
    manager->clear();
  }
  void frame() { rt.loop().step(1.0 / 60); }

  testsupport::ThreadedLogCapture log;
  engine::Runtime rt;
  SDKManager* manager = nullptr;
  std::vector<std::string> got;
};

TEST_F(SdkManagerTest, IsTheSingleton) { EXPECT_EQ(SDKManager::Instance(), manager); }

TEST_F(SdkManagerTest, ThreeLoginEventsInOneFrameArriveInThreeFrames) {
  manager->loginSuccess = [&](const std::string& t) { got.push_back(t); };
  SDKManager::LoginSuccess("a");
  SDKManager::LoginSuccess("b");
  SDKManager::LoginSuccess("c");
  EXPECT_TRUE(got.empty());  // never during the post
  frame();
  EXPECT_EQ(got, std::vector<std::string>{"a"});
  frame();
  // The extra parentheses keep the comma inside the braces from being read as a separator between
  // macro arguments.
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
  frame();
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
  // A fourth frame with an empty queue must change nothing; a last event left in the queue would
  // show up here as a second "c".
  frame();
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(SDKManager::PendingEvents(), 0u);
}

TEST_F(SdkManagerTest, EachTypeReachesItsSubscriber) {
  manager->loginSuccess = [&](const std::string& t) { got.push_back("login " + t); };
  manager->fastLoginSuccess = [&](const std::string& t) { got.push_back("fast " + t); };
  manager->registerSuccess = [&](const std::string& t) { got.push_back("register " + t); };
  manager->quickRegisterSuccess = [&](const std::string& t) { got.push_back("quick " + t); };
  manager->swtichAccount = [&] { got.push_back("switch"); };
  // The posting functions share one signature, so a table of pointers can queue them in order.
  // FastLoginSuccess has a subscriber above but a null expectation: its event takes a frame and
  // calls nobody. SwitchUserAccount is posted with a text that its subscriber, which has no
  // parameter, does not see.
  struct Case {
    void (*post)(std::string);
    const char* text;
    const char* expect;  // null: removed undelivered
  } cases[] = {
      {&SDKManager::LoginSuccess, "u1", "login u1"},       {&SDKManager::FastLoginSuccess, "u2", nullptr},
      {&SDKManager::RegisterSuccess, "u3", "register u3"}, {&SDKManager::QuickRegisterSuccess, "u4", "quick u4"},
      {&SDKManager::SwitchUserAccount, "u5", "switch"},
  };
  for (const auto& c : cases) c.post(c.text);
  // Each event, delivered or not, takes its own frame.
  for (const auto& c : cases) {
    // Emptied in each round, so the comparison covers just what this frame delivered.
    got.clear();
    frame();
    if (c.expect)
      EXPECT_EQ(got, std::vector<std::string>{c.expect}) << c.text;
    else
      EXPECT_TRUE(got.empty()) << c.text;
  }
  EXPECT_EQ(SDKManager::PendingEvents(), 0u);
}

TEST_F(SdkManagerTest, EventWithoutSubscriberIsDropped) {
  manager->registerSuccess = [&](const std::string& t) { got.push_back(t); };
  SDKManager::LoginSuccess("nobody listens");
  SDKManager::RegisterSuccess("r");
  frame();
  EXPECT_TRUE(got.empty());
  // The unheard login used up the first frame by itself, which leaves the registration for the
  // second.
  EXPECT_EQ(SDKManager::PendingEvents(), 1u);
  frame();
  EXPECT_EQ(got, std::vector<std::string>{"r"});
}

TEST_F(SdkManagerTest, RaisingSubscriberDoesNotGetTheSameEventAgain) {
  int calls = 0;
  manager->loginSuccess = [&](const std::string& t) {
    ++calls;
    // Stored before the throw, so a second delivery of the failing event would be visible in got.
    got.push_back(t);
    if (t == "bad") throw std::runtime_error("script error");
  };
  SDKManager::LoginSuccess("bad");
  SDKManager::LoginSuccess("good");
  // Three frames for two events: had the failed one stayed in the queue, the extra frame would
  // deliver something again and calls would reach 3.
  frame();
  frame();
  frame();
  EXPECT_EQ(got, (std::vector<std::string>{"bad", "good"}));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(log.contains("script error"));  // the error still reaches the log
}

TEST_F(SdkManagerTest, SubscriberMayClearWhileRunning) {
  manager->loginSuccess = [&](const std::string& t) {
    got.push_back(t);
    // Clearing from inside the callback drops the queued "two" and also the subscriber that is
    // still running. It is the last statement of the lambda, so no capture is used after it.
    manager->clear();
  };
  SDKManager::LoginSuccess("one");
  SDKManager::LoginSuccess("two");
  frame();
  frame();
  EXPECT_EQ(got, std::vector<std::string>{"one"});
  EXPECT_EQ(SDKManager::PendingEvents(), 0u);
}

TEST_F(SdkManagerTest, NameAndHardwareInfoDependOnTheQueue) {
  EXPECT_EQ(SDKManager::getChannelLoginName(), "hv_sdk_lan");
  EXPECT_EQ(SDKManager::getHardwareSystemInfo(), "3");
  SDKManager::LoginSuccess("x");
  // While an event is waiting both queries return an empty string; the login name comes back once
  // a frame has removed the event.
  EXPECT_EQ(SDKManager::getChannelLoginName(), "");
  EXPECT_EQ(SDKManager::getHardwareSystemInfo(), "");
  frame();
  EXPECT_EQ(SDKManager::getChannelLoginName(), "hv_sdk_lan");
  EXPECT_EQ(SDKManager::getUserInfo(), "");
  EXPECT_EQ(SDKManager::getAppid(), "");
}

TEST_F(SdkManagerTest, ClearAndDestructionEmptyTheQueueAndDropSubscribers) {
  manager->loginSuccess = [&](const std::string& t) { got.push_back(t); };
  manager->swtichAccount = [&] { got.push_back("switch"); };
  SDKManager::LoginSuccess("x");
  manager->clear();
  EXPECT_EQ(SDKManager::PendingEvents(), 0u);
  EXPECT_FALSE(manager->loginSuccess);
  EXPECT_FALSE(manager->swtichAccount);

  SDKManager::LoginSuccess("y");
  engine::destroyImmediate(manager->gameObject());
  // The count is read through a static function after the manager has gone, so destruction itself
  // has to empty the queue.
  EXPECT_EQ(SDKManager::PendingEvents(), 0u);
  EXPECT_TRUE(got.empty());
}

TEST(ChannelLoginNumber, IsTypePlusOneHundredThousand) {
  struct Case {
    int32_t type;
    const char* text;
  } cases[] = {{7, "100007"}, {0, "100000"}, {900000, "1000000"}, {-100000, "0"}, {2147483647, "2147583647"}};
  // The sum must be made in a type wider than the argument: 2147483647 + 100000 = 2147583647 no
  // longer fits in int32_t. At the other end -100000 gives a plain "0", without padding.
  for (const auto& c : cases) EXPECT_EQ(ChannelLoginNumber(c.type), c.text) << c.type;
}

}  // namespace
