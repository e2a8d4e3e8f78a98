// The log on the main thread: levels, context objects, listener removal, listeners that log, and
// the indexed-text formatter.
#include <gtest/gtest.h>

#include "core_support.h"

using namespace engine;

namespace {

class LogTest : public coretest::CoreTest {};

// Each call becomes one captured message, in call order, so index i below pairs with the i-th
// call. The size check is an ASSERT because the loop would otherwise index past the end.
TEST_F(LogTest, MessagesReachListenersWithTheirLevelAndContext) {
  GameObject* g = GameObject::create("Ctx");
  Log::info("hello");
  Log::warning("careful", g);
  Log::error("broken");
  Log::exception("thrown", "at somewhere:1", g);
  ASSERT_EQ(logs.messages.size(), 4u);
  const LogType types[] = {LogType::Log, LogType::Warning, LogType::Error, LogType::Exception};
  const char* texts[] = {"hello", "careful", "broken", "thrown"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(logs.messages[i].type, types[i]);
    EXPECT_EQ(logs.messages[i].message, texts[i]);
  }
  EXPECT_EQ(logs.messages[1].contextId, g->instanceId());
  // A message logged without a context object carries id 0.
  EXPECT_EQ(logs.messages[0].contextId, 0);
  EXPECT_EQ(logs.messages[3].stackTrace, "at somewhere:1");
  EXPECT_STREQ(Log::levelName(LogType::Warning), "warning");
}

TEST_F(LogTest, AListenerThatLogsDoesNotHearItselfButOthersDo) {
  std::vector<std::string> a, b;
  int ia = Log::addListener([&](const LogMessage& m) {
    a.push_back(m.message);
    if (m.message == "outer") Log::warning("nested");
  });
  int ib = Log::addListener([&](const LogMessage& m) { b.push_back(m.message); });
  Log::info("outer");
  // The warning is logged from inside A's own call, so A is skipped for it, which also stops it
  // from calling itself without end.
  EXPECT_EQ(a, (std::vector<std::string>{"outer"}));
  // Delivery is synchronous: B hears the nested message while A is still handling "outer".
  EXPECT_EQ(b, (std::vector<std::string>{"nested", "outer"}));
  EXPECT_TRUE(logs.contains(LogType::Warning, "nested"));

  Log::removeListener(ia);
  Log::info("after");
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(b.back(), "after");
  Log::removeListener(ib);
}

TEST_F(LogTest, AThrowingListenerDoesNotStopTheOthers) {
  // The exception must stay inside Log::info; if it escaped, the test would end there and the
  // thrower would stay registered.
  int id = Log::addListener([](const LogMessage&) { throw std::runtime_error("listener"); });
  Log::info("one");
  Log::removeListener(id);
  EXPECT_TRUE(logs.contains(LogType::Log, "one"));
}

TEST_F(LogTest, IndexedTextsAreReplaced) {
  struct Case {
    const char* pattern;
    const char* expected;
  };
  // With the arguments "a" and "b", only indexes 0 and 1 have a text. "{2}" and "{10}" point past
  // the list and stay as written, as do a non-numeric index and a lone brace.
  const Case cases[] = {{"{0} and {1}", "a and b"}, {"{1}{0}{1}", "bab"}, {"{2} stays", "{2} stays"},
                        {"{x} {", "{x} {"},         {"{10}", "{10}"},     {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(formatIndexed(c.pattern, {"a", "b"}), c.expected) << c.pattern;
}

}  // namespace
