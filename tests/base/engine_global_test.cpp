/*
 * Checks EngineGlobal's time arithmetic, server clock, and platform and language answers directly
 * from the host. Nearly all the state involved is static, so SetUp puts the app, the clock and the
 * platform field back to a known start, while each test sets the frame times it needs. The clock
 * tests also need a Runtime and a component in the scene: SetServerTime stores a time and stamps
 * the real time, and from then on each loop step lets the component add the milliseconds that
 * passed since the last stamp.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/EngineGlobal.h"
#include "engine/core/App.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

using engine::RuntimePlatform;
using engine::SystemLanguage;
using halvorn::EngineGlobal;

namespace {

// The same instant and step are given twice, in seconds and in milliseconds. The seconds decide
// how many steps are needed to pass time, and the result is built from the integers, so a row must
// keep the two in agreement.
struct FixedCase {
  float fixedTime, fixedDelta;
  int32_t fixedTimeInt, fixedDeltaInt;
  float time;
  int32_t expected;
};

class EngineGlobalTest : public ::testing::Test {
 protected:
  // Zeroing the two clock fields does not stop a clock left running by an earlier test, because a
  // stamp of 0 is a valid reading; StopServerClock is needed as well.
  void SetUp() override {
    engine::App::reset();
    EngineGlobal::ServerTime = 0;
    EngineGlobal::tmpRealtimeSinceStartup = 0;
    EngineGlobal::StopServerClock();
    EngineGlobal::platform = RuntimePlatform::Android;
  }
  void TearDown() override { engine::App::reset(); }
};

TEST_F(EngineGlobalTest, NextFixedStepTime) {
  // The step must lie strictly after the time. At exactly 1.00 the current step does not count,
  // giving 1020; at 0.99 it is still ahead, giving 1000; at 1.05 three steps are needed, giving
  // 1060.
  const FixedCase cases[] = {
      {1.00f, 0.02f, 1000, 20, 1.00f, 1020},
      {1.00f, 0.02f, 1000, 20, 0.99f, 1000},
      {1.00f, 0.02f, 1000, 20, 1.05f, 1060},
      {0.f, 0.02f, 0, 20, 0.f, 20},
      {0.f, 0.02f, 0, 20, 100.001f, 100020},  // far ahead: no counting from zero needed
      {2.f, 0.f, 2000, 0, 5.f, 2000},         // step 0 would never pass: current step
      {2.f, -0.02f, 2000, -20, 5.f, 2000},
      {0.f, 0.02f, 0, 20, 1e30f, std::numeric_limits<int32_t>::max()},  // clamped, not UB
  };
  for (const auto& c : cases) {
    EngineGlobal::FixedTime = c.fixedTime;
    EngineGlobal::FixedDeltaTime = c.fixedDelta;
    EngineGlobal::FixedTimeInt = c.fixedTimeInt;
    EngineGlobal::FixedDeltaTimeInt = c.fixedDeltaInt;
    EngineGlobal::Time = c.time;
    EXPECT_EQ(EngineGlobal::GetCurrentFixedTimeInt(), c.expected) << "time " << c.time;
  }
}

TEST_F(EngineGlobalTest, NextFixedStepMatchesCountingUp) {
  // The direct computation agrees with the literal "count a up from 0" rule.
  EngineGlobal::FixedDeltaTime = 0.02f;
  EngineGlobal::FixedDeltaTimeInt = 20;
  // The start time cycles through seven offsets from 0.50 to 0.56 while Time climbs from 0.37 to
  // about 6.86. Early rounds therefore need no step at all and late ones more than 300.
  for (int i = 0; i < 500; ++i) {
    EngineGlobal::FixedTime = 0.5f + 0.01f * float(i % 7);
    EngineGlobal::FixedTimeInt = 500 + 10 * (i % 7);
    EngineGlobal::Time = 0.37f + 0.013f * float(i);
    // The count uses the same float expression and strict comparison as the rule, so rounding near
    // a step boundary is part of what must agree.
    int a = 0;
    while (!(EngineGlobal::FixedTime + float(a) * EngineGlobal::FixedDeltaTime > EngineGlobal::Time)) ++a;
    EXPECT_EQ(EngineGlobal::GetCurrentFixedTimeInt(), EngineGlobal::FixedTimeInt + a * 20) << i;
  }
}

TEST_F(EngineGlobalTest, MillisecondConversionsNeverOverflow) {
  // Fractions are cut toward zero, not rounded down: -0.0019 s is -1.9 ms and gives -1.
  EXPECT_EQ(EngineGlobal::MillisFromSeconds(1.5f), 1500);
  EXPECT_EQ(EngineGlobal::MillisFromSeconds(-0.0019f), -1);
  // Infinity and NaN both give the smallest int32, even positive infinity, whereas finite values
  // out of range clamp to the limit on their own side.
  EXPECT_EQ(EngineGlobal::MillisFromSeconds(INFINITY), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(EngineGlobal::MillisFromSeconds(NAN), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(EngineGlobal::MillisFromSeconds(1e20f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(EngineGlobal::MillisFromSeconds(-1e20f), std::numeric_limits<int32_t>::min());
  // Even millisecond steps: 0.019 s truncates to 19 and becomes 20.
  EXPECT_EQ(EngineGlobal::EvenMillis(0.019f), 20);
  EXPECT_EQ(EngineGlobal::EvenMillis(0.02f), 20);
  // 33.3 ms truncates to 33, which is odd, so it moves up to 34.
  EXPECT_EQ(EngineGlobal::EvenMillis(0.0333f), 34);
  EXPECT_FLOAT_EQ(EngineGlobal::RoundToHundredths(0.0166666), 0.02f);
  EXPECT_FLOAT_EQ(EngineGlobal::RoundToHundredths(0.125), 0.12f);  // tie to even
  // 0.125 and 0.375 are exact in binary, so they are true ties at 12.5 and 37.5 hundredths; the
  // even neighbours are 12 and 38.
  EXPECT_FLOAT_EQ(EngineGlobal::RoundToHundredths(0.375), 0.38f);
}

TEST_F(EngineGlobalTest, ServerClockAdvancesByRealTime) {
  engine::Runtime rt;
  auto* g = engine::GameObject::create("Globals")->addComponent<EngineGlobal>();
  // Before SetServerTime the advance does nothing.
  rt.loop().step(0.25);
  // 250 ms have passed, but SetUp left the clock stopped, so nothing is added.
  g->Update();
  EXPECT_EQ(EngineGlobal::ServerTime, 0);

  EngineGlobal::SetServerTime(1'000'000'000'000LL);
  EXPECT_EQ(EngineGlobal::tmpRealtimeSinceStartup, 250);
  // The per-frame hook advances it by real time, whatever the game time scale is.
  engine::Time::setTimeScale(0.f);
  // Six steps of 0.25 s make the 1500 ms expected below, although game time stands still.
  for (int i = 0; i < 6; ++i) rt.loop().step(0.25);
  EXPECT_EQ(EngineGlobal::ServerTime, 1'000'000'000'000LL + 1500);
  // The loop's last advance already moved the stamp to the current real time, so no elapsed time
  // is left to add.
  g->Update();  // a second advance in the same frame adds nothing
  EXPECT_EQ(EngineGlobal::ServerTime, 1'000'000'000'000LL + 1500);
}

// A clock set before the first millisecond of real time passed reads 0 and runs all the same;
// only StopServerClock stops it.
TEST_F(EngineGlobalTest, ServerClockSetInTheFirstMillisecondRuns) {
  engine::Runtime rt;
  auto* g = engine::GameObject::create("Globals")->addComponent<EngineGlobal>();
  // No step has run yet, so the stamp is 0; whether the clock runs has to be known separately from
  // that value.
  EngineGlobal::SetServerTime(5000);
  EXPECT_EQ(EngineGlobal::tmpRealtimeSinceStartup, 0);
  EXPECT_TRUE(EngineGlobal::ServerClockRunning());
  for (int i = 0; i < 4; ++i) rt.loop().step(0.25);
  EXPECT_EQ(EngineGlobal::ServerTime, 6000);

  // Stopping keeps the time reached, 5000 + 4 * 250 = 6000, and neither the loop nor a direct
  // Update moves it again.
  EngineGlobal::StopServerClock();
  for (int i = 0; i < 4; ++i) rt.loop().step(0.25);
  g->Update();
  EXPECT_EQ(EngineGlobal::ServerTime, 6000);
}

TEST_F(EngineGlobalTest, PlatformNamesAndModes) {
  struct Case {
    RuntimePlatform p;
    const char* name;
  } names[] = {{RuntimePlatform::WindowsPlayer, "Windows"},
               {RuntimePlatform::Android, "Android"},
               {RuntimePlatform::IPhonePlayer, "iOS"},
               {RuntimePlatform::LinuxPlayer, "unkown"},
               {RuntimePlatform::WindowsEditor, "unkown"}};
  for (auto& c : names) {
    EngineGlobal::platform = c.p;
    EXPECT_EQ(EngineGlobal::GetPlatformName(), c.name);
  }
  // The modes follow the running platform, not the field.
  EngineGlobal::platform = RuntimePlatform::Android;
  struct Mode {
    RuntimePlatform running;
    bool bundle;
    EngineGlobal::LuaMode lua;
  } modes[] = {{RuntimePlatform::Android, true, EngineGlobal::LuaMode::PackMode},
               {RuntimePlatform::IPhonePlayer, true, EngineGlobal::LuaMode::PackMode},
               {RuntimePlatform::LinuxPlayer, false, EngineGlobal::LuaMode::ContentMode},
               {RuntimePlatform::WindowsEditor, false, EngineGlobal::LuaMode::ContentMode},
               {RuntimePlatform::WindowsPlayer, false, EngineGlobal::LuaMode::ContentMode}};
  for (auto& m : modes) {
    engine::App::setPlatform(m.running);
    EXPECT_EQ(EngineGlobal::BundleMode(), m.bundle);
    EXPECT_EQ(EngineGlobal::luaMode(), m.lua);
  }
}

// Exactly one answer is true for each language. Plain Chinese counts as simplified, and whatever
// is not Chinese counts as English, including Japanese and Unknown.
TEST_F(EngineGlobalTest, LanguageTests) {
  struct Case {
    SystemLanguage lang;
    bool simple, traditional, english;
  } cases[] = {
      {SystemLanguage::Chinese, true, false, false},
      {SystemLanguage::ChineseSimplified, true, false, false},
      {SystemLanguage::ChineseTraditional, false, true, false},
      {SystemLanguage::English, false, false, true},
      {SystemLanguage::Japanese, false, false, true},
      {SystemLanguage::Unknown, false, false, true},
  };
  for (auto& c : cases) {
    engine::App::setSystemLanguage(c.lang);
    EXPECT_EQ(EngineGlobal::isSimpleChinese(), c.simple);
    EXPECT_EQ(EngineGlobal::isTraditionalChinese(), c.traditional);
    EXPECT_EQ(EngineGlobal::isEnglish(), c.english);
  }
}

}  // namespace
