// FirstOrEmpty over the engine's streams: the first match then completion, completion alone,
// errors passed on, and cancellation of the source after the match.
#include "util/RxExtensions.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "support/TestSupport.h"

namespace rx = engine::rx;
using halvorn::RxExtensions::FirstOrEmpty;

namespace {

// A source the test feeds by hand; counts its subscriptions and clean-ups.
struct ManualSource {
  // Both fields are shared with the lambdas made in observable(), so the test can push values and
  // read the count after the stream has been wrapped by an operator. A later subscription
  // overwrites the stored observer, so the source feeds one subscriber at a time.
  std::shared_ptr<rx::Observer<int>> observer = std::make_shared<rx::Observer<int>>();
  std::shared_ptr<int> cleanups = std::make_shared<int>(0);

  rx::Observable<int> observable() const {
    return rx::create<int>([observer = observer, cleanups = cleanups](rx::Observer<int> o) {
      *observer = o;
      return rx::Disposable([cleanups] { ++*cleanups; });
    });
  }
};

struct Recorder {
  std::vector<std::string> events;
  // The callbacks hold a raw pointer to this recorder, so it must stay in place and outlive the
  // subscription. Errors become "E:" plus the message and completion becomes "C", which lets one
  // vector comparison check contents and order together.
  rx::Disposable on(const rx::Observable<int>& o) {
    return o.subscribe([this](const int& v) { events.push_back(std::to_string(v)); },
                       [this](const rx::Error& e) { events.push_back("E:" + e.message); },
                       [this] { events.push_back("C"); });
  }
};

class RxExtensionsTest : public ::testing::Test {
 protected:
  // Declared before the runtime, so the capture exists for the runtime's whole life, including its
  // destruction.
  testsupport::LogCapture logs;
  engine::Runtime rt;
};

TEST_F(RxExtensionsTest, DeliversTheFirstMatchThenCompletesAndCancelsTheSource) {
  ManualSource src;
  Recorder rec;
  int asked = 0;
  auto d = rec.on(FirstOrEmpty(src.observable(), [&](const int& v) {
    ++asked;
    return v % 2 == 0;
  }));
  src.observer->onNext(1);
  src.observer->onNext(3);
  EXPECT_TRUE(rec.events.empty());
  src.observer->onNext(4);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"4", "C"}));
  // The subscription d is still held here, so this clean-up came from the match and not from a
  // dispose by the test.
  EXPECT_EQ(*src.cleanups, 1);
  src.observer->onNext(6);  // after the match: dropped, predicate not asked
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(rec.events.size(), 2u);
}

TEST_F(RxExtensionsTest, CompletesWithoutAValueWhenTheSourceEndsFirst) {
  ManualSource src;
  Recorder rec;
  rec.on(FirstOrEmpty(src.observable(), [](const int& v) { return v > 10; }));
  src.observer->onNext(1);
  src.observer->onCompleted();
  EXPECT_EQ(rec.events, (std::vector<std::string>{"C"}));

  Recorder empty;
  empty.on(FirstOrEmpty(rx::empty<int>()));
  EXPECT_EQ(empty.events, (std::vector<std::string>{"C"}));
}

// This source emits everything inside subscribe, before it has returned a Disposable to cancel.
// The loop still sends 3, 4 and 5, so FirstOrEmpty itself has to drop them without asking the
// predicate.
TEST_F(RxExtensionsTest, ASynchronousSourceGivesOnlyTheFirstMatch) {
  auto counting = rx::create<int>([](rx::Observer<int> o) {
    for (int i = 1; i <= 5; ++i) o.onNext(i);
    o.onCompleted();
    return rx::Disposable{};
  });
  Recorder rec;
  std::vector<int> asked;
  rec.on(FirstOrEmpty(counting, [&](const int& v) {
    asked.push_back(v);
    return v >= 2;
  }));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"2", "C"}));
  EXPECT_EQ(asked, (std::vector<int>{1, 2}));
}

TEST_F(RxExtensionsTest, ErrorsOfTheSourceAndOfThePredicatePassOn) {
  Recorder fromSource;
  fromSource.on(FirstOrEmpty(rx::throwError<int>(rx::Error::invalidData("bad")), [](const int&) { return true; }));
  EXPECT_EQ(fromSource.events, (std::vector<std::string>{"E:bad"}));

  // A throwing predicate must not escape through onNext: the exception's text arrives as an error,
  // and the source is released just as after a match.
  ManualSource src;
  Recorder fromPredicate;
  fromPredicate.on(FirstOrEmpty(src.observable(), [](const int&) -> bool { throw std::runtime_error("pred"); }));
  src.observer->onNext(1);
  ASSERT_EQ(fromPredicate.events.size(), 1u);
  EXPECT_EQ(fromPredicate.events[0], "E:pred");
  EXPECT_EQ(*src.cleanups, 1);
}

TEST_F(RxExtensionsTest, CancellingBeforeAMatchRunsTheSourceCleanUp) {
  ManualSource src;
  Recorder rec;
  auto d = rec.on(FirstOrEmpty(src.observable()));
  d.dispose();
  EXPECT_EQ(*src.cleanups, 1);
  src.observer->onNext(1);
  EXPECT_TRUE(rec.events.empty());
}

}  // namespace
