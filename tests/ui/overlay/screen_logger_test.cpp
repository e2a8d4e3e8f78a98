// The on-screen log overlay: capacity, expiry, severity colours, the GUI scale, messages from
// other threads, and the texts it draws.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Text.h"
#include "ui/overlay/GuiEvent.h"
#include "ui/overlay/ScreenLogger.h"

namespace {

using engine::LogType;
using halvorn::ScreenLogger;

// Each test gets a fresh Runtime holding one ScreenLogger on a 1920 x 1080 screen. Messages enter
// through engine::Log, or straight through OnLogReceived, and the tests step the loop by hand
// before reading the records back from list, dict, VisibleLogs and DrawnTexts.
class ScreenLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setEcho(false);
    engine::App::setScreenSize(1920, 1080);
    logger_ = engine::GameObject::create("Logger")->addComponent<ScreenLogger>();
  }
  // The runtime goes first, while echo is still off; the GUI scale and the echo flag are global
  // and outlive it, so they are put back for later tests.
  void TearDown() override {
    rt_.reset();
    halvorn::Gui::setScale(1.f);
    engine::Log::setEcho(true);
  }
  // Time advances only by dt per step, so expiry is exact and needs no waiting: 300 default frames
  // are 5 s.
  void frames(int n = 1, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i) rt_->loop().step(dt);
  }
  std::vector<std::string> visible() {
    std::vector<std::string> out;
    for (auto* l : logger_->VisibleLogs()) out.push_back(l->Message);
    return out;
  }

  // Built by the member initializer, so it exists before SetUp creates the logger's GameObject.
  std::unique_ptr<engine::Runtime> rt_ = std::make_unique<engine::Runtime>();
  ScreenLogger* logger_ = nullptr;
};

TEST_F(ScreenLoggerTest, The201stMessageRemovesTheFirstAndIdsKeepCounting) {
  for (int i = 1; i <= 201; ++i) engine::Log::info("m" + std::to_string(i));
  ASSERT_EQ(logger_->list.size(), 200u);
  EXPECT_EQ(logger_->list.front().Message, "<2> m2");
  EXPECT_EQ(logger_->list.back().Message, "<201> m201");
  EXPECT_EQ(logger_->dict.count(1), 0u);
  EXPECT_EQ(logger_->dict.size(), 200u);
  EXPECT_EQ(logger_->logIdCount, 201);
  // Clear empties the list but not logIdCount, which stays at 201, so the next record is number
  // 202.
  logger_->Clear();
  engine::Log::warning("after");
  EXPECT_EQ(logger_->list.front().Message, "<202> after");
}

TEST_F(ScreenLoggerTest, AMessageDisappearsTenSecondsAfterItArrivedWhileNewerOnesStay) {
  engine::Log::info("first");
  frames(300);  // 5 s
  engine::Log::info("second");
  frames(1);
  EXPECT_EQ(visible(), (std::vector<std::string>{"<1> first", "<2> second"}));
  // 300 + 1 + 302 = 603 frames put the first record at 10.05 s, while the second is only 303
  // frames, or 5.05 s, old.
  frames(302);  // 10.05 s after the first
  EXPECT_EQ(visible(), (std::vector<std::string>{"<2> second"}));
  EXPECT_EQ(logger_->list.size(), 2u);  // hidden, not removed
  ASSERT_EQ(logger_->DrawnTexts().size(), 1u);
  EXPECT_EQ(logger_->DrawnTexts()[0]->text(), "<2> second");
  frames(300);
  EXPECT_TRUE(visible().empty());
  EXPECT_TRUE(logger_->DrawnTexts().empty());
  // Expiry 0 keeps a record until it is pushed out.
  logger_->LogExpire = 0;
  engine::Log::info("kept");
  frames(2000);
  // After 2000 frames, about 33 s, the new record still shows, and the two that had already
  // expired do not come back.
  EXPECT_EQ(visible(), (std::vector<std::string>{"<3> kept"}));
}

TEST_F(ScreenLoggerTest, RecordsAreDrawnInTheColourOfTheirSeverity) {
  const struct {
    LogType type;
    engine::Color colour;
  } cases[] = {{LogType::Error, {1, 0, 0, 1}},     {LogType::Assert, {1, 0, 0, 1}},
               {LogType::Exception, {1, 0, 0, 1}}, {LogType::Warning, {1, 0.92156863f, 0.015686275f, 1}},
               {LogType::Log, {1, 1, 1, 1}},       {LogType(9), {1, 1, 1, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.type));
    EXPECT_EQ(ScreenLogger::LogTypeColor(c.type), c.colour);
    logger_->OnLogReceived("x", "", c.type);
  }
  EXPECT_FALSE(logger_->list.front().StackTrace.has_value());
  engine::Log::exception("boom", "at frame 3");
  EXPECT_EQ(logger_->list.back().StackTrace, "at frame 3");
  frames();
  auto drawn = logger_->DrawnTexts();
  ASSERT_EQ(drawn.size(), 7u);
  // Seven records are drawn, but the exception logged last has no entry in cases, so the loop
  // stops at six.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(drawn[i]->color(), cases[i].colour);
  // Each record is one box below the previous.
  EXPECT_GT(drawn[0]->transform()->position().y, drawn[1]->transform()->position().y);
}

TEST_F(ScreenLoggerTest, TheGuiScaleIsTheSumOfTheTwoRatios) {
  const struct {
    int w, h;
    float s;
  } cases[] = {{1920, 1080, 2.f}, {1080, 1920, 2.f}, {1280, 720, 4.f / 3}, {3840, 1080, 3.f}};
  // The longer side is measured against 1920 and the shorter against 1080: 1080 x 1920 gives 1 + 1
  // = 2, and 3840 x 1080 gives 2 + 1 = 3.
  for (const auto& c : cases) {
    engine::App::setScreenSize(c.w, c.h);
    EXPECT_FLOAT_EQ(ScreenLogger::ScaleGUI(), c.s) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(halvorn::Gui::scale(), c.s);
  }
}

TEST_F(ScreenLoggerTest, AWorkerThreadsMessageIsShownAtTheNextFrame) {
  std::thread worker([] { engine::Log::warning("from a worker"); });
  worker.join();
  // The join proves the message was already logged, so an empty list means delivery waits for the
  // frame.
  EXPECT_TRUE(logger_->list.empty());
  frames();
  ASSERT_EQ(logger_->list.size(), 1u);
  EXPECT_EQ(logger_->list.front().Message, "<1> from a worker");
  EXPECT_EQ(logger_->list.front().Type, LogType::Warning);
}

TEST_F(ScreenLoggerTest, ADestroyedLoggerStopsListening) {
  engine::destroy(logger_->gameObject());
  // Gives the destruction a frame to complete; logger_ must not be used after it, hence the check
  // through Instance().
  frames();
  engine::Log::info("nobody listens");  // must not reach the destroyed component
  frames();
  EXPECT_EQ(ScreenLogger::Instance(), nullptr);
}

}  // namespace
