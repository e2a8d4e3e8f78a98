// What the engine logs when a callback throws: where it happened, the message, the trace a traced
// error carries; and that the unwinding of a requested quit is not logged at all.
#include "engine/core/Failure.h"
#include "core_support.h"
#include "engine/core/App.h"
#include "engine/core/Routine.h"

namespace {
using namespace coretest;
using engine::LogType;
using engine::TracedError;

class FailureTest : public CoreTest {
 protected:
  ~FailureTest() override { engine::App::clearQuit(); }
  // The exception messages logged so far, with their traces.
  std::vector<std::pair<std::string, std::string>> exceptions() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& m : logs.messages)
      if (m.type == LogType::Exception) out.emplace_back(m.message, m.stackTrace);
    return out;
  }
};

engine::Routine failingRoutine() {
  co_await engine::Wait::nextFrame();
  throw TracedError("routine failure", "stack traceback:\n\tin the routine");
}

TEST_F(FailureTest, AThrowingCallbackIsLoggedWithWhereAndTheTraceItCarries) {
  addProbe(engine::GameObject::create("Hooked"),
           {{"update", [](Probe&) { throw TracedError("hook failure", "stack traceback:\n\tin the hook"); }}});
  engine::Routine::start(nullptr, failingRoutine());
  rt.loop().addPoller([] { throw std::runtime_error("poller failure"); });
  step();
  step();
  auto logged = exceptions();
  auto has = [&](const std::string& message, const std::string& trace) {
    for (auto& [m, t] : logged)
      if (m == message && t == trace) return true;
    return false;
  };
  EXPECT_TRUE(has("Exception in a component hook of Hooked: hook failure", "stack traceback:\n\tin the hook"));
  EXPECT_TRUE(has("Exception in a routine of (no owner): routine failure", "stack traceback:\n\tin the routine"));
  EXPECT_TRUE(has("Exception in a frame poller: poller failure", ""));
}

TEST_F(FailureTest, TheUnwindingOfARequestedQuitIsNotLogged) {
  struct Case {
    const char* message;
    bool quit;
    bool logged;
  };
  const Case cases[] = {
      {"os.exit", false, true},                                       // no quit asked for: a plain error
      {"os.exit", true, false},                                       // the unwinding itself
      {"os.exit\nstack traceback:\n\tin a bound call", true, false},  // through a bound call
      {"os.exit failed", true, true},                                 // another error, after the quit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    engine::App::clearQuit();
    if (c.quit) engine::App::quit(0);
    logs.messages.clear();
    std::string text = c.message;
    addProbe(engine::GameObject::create("Exit"), {{"update", [text](Probe& p) {
                                                     engine::destroy(p.gameObject());
                                                     throw TracedError(text, "stack traceback:");
                                                   }}});
    step();
    EXPECT_EQ(logs.count(LogType::Exception), c.logged ? 1 : 0);
  }
}

}  // namespace
