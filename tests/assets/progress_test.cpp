/*
 * Checks how progress travels from the code that reports it to the sink that shows it. Values go
 * up through dividable progress, where a child's change moves its parent by the child's share, or
 * come from an estimate that rises with ticks while an operation runs. Recorded keeps what reached
 * a sink, and Manual stands in for an operation or a tick source that the test drives by hand.
 * Most estimate cases therefore need no clock; the one that follows the frame loop creates a
 * Runtime first.
 */
#include "assets/Progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"

namespace rx = engine::rx;
using halvorn::DividableProgress;
using halvorn::MakeProgress;
using halvorn::ProgressPtr;
using halvorn::ToDividableProgress;

namespace {

// Every value a sink received.
struct Recorded {
  // Shared, so that a sink keeps the vector alive and copies of Recorded see the same values.
  std::shared_ptr<std::vector<float>> values = std::make_shared<std::vector<float>>();
  ProgressPtr sink() const {
    return MakeProgress([v = values](float x) { v->push_back(x); });
  }
  // An empty record gives -1, which no report in these tests produces.
  float last() const { return values->empty() ? -1.f : values->back(); }
};

// A stream completed or failed by hand; counts its subscriptions and clean-ups.
template <class T>
struct Manual {
  // Held through a shared pointer, because the observable and its clean-up can outlive the Manual
  // that made them.
  struct State {
    std::vector<rx::Observer<T>> observers;
    int subscribed = 0;
    int cleanedUp = 0;
  };
  std::shared_ptr<State> s = std::make_shared<State>();
  rx::Observable<T> observable() const {
    return rx::create<T>([s = s](rx::Observer<T> o) {
      s->subscribed++;
      s->observers.push_back(o);
      return rx::Disposable([s] { s->cleanedUp++; });
    });
  }
  // Needs at least one subscription, since back() on an empty vector is undefined.
  const rx::Observer<T>& last() const { return s->observers.back(); }
};

TEST(DividableProgressTest, ObserversGetTheCurrentValueThenChangesUntilDisposed) {
  auto p = DividableProgress::Create();
  p->Report(0.25f);
  std::vector<float> seen;
  bool completed = false;
  // Subscribing delivers 0.25 at once, which is why seen begins with a value reported earlier.
  p->Subscribe([&](float v) { seen.push_back(v); }, {}, [&] { completed = true; });
  p->Report(0.25f);  // unchanged: nobody is told
  p->ReportDelta(0.5f);
  EXPECT_EQ(seen, (std::vector<float>{0.25f, 0.75f}));
  p->Dispose();
  EXPECT_TRUE(completed);
  EXPECT_TRUE(p->IsDisposed());
  // Reports after Dispose are dropped, so the value stays at 0.75.
  p->Report(0.1f);
  EXPECT_FLOAT_EQ(p->Value(), 0.75f);
}

TEST(DividableProgressTest, ChildrenMoveTheParentByTheirWeightedChanges) {
  auto parent = DividableProgress::Create();
  auto a = parent->Divide(0.25f);
  auto b = parent->Divide(0.75f);
  a->Report(1.f);
  EXPECT_FLOAT_EQ(parent->Value(), 0.25f);
  b->Report(0.5f);
  // Half of b's 0.75 share adds 0.375 to the 0.25 that a brought.
  EXPECT_FLOAT_EQ(parent->Value(), 0.625f);
  b->Report(0.2f);  // backwards: the parent goes back by the weighted amount
  // b moves by -0.3, and -0.3 x 0.75 = -0.225 takes the parent from 0.625 to 0.4.
  EXPECT_FLOAT_EQ(parent->Value(), 0.4f);
  auto grandChild = b->Divide(0.5f);  // nested: half of b, which is three quarters of the parent
  grandChild->Report(1.f);
  // The grandchild adds 0.5 to b's own 0.2. The parent receives that change times 0.75, so it ends
  // at 0.25 + 0.525 = 0.775.
  EXPECT_FLOAT_EQ(b->Value(), 0.7f);
  EXPECT_FLOAT_EQ(parent->Value(), 0.25f + 0.7f * 0.75f);
}

TEST(DividableProgressTest, DivideRestSharesWhatIsLeft) {
  auto parent = DividableProgress::Create();
  parent->Report(0.25f);
  // With 0.25 already reported, a full share of the rest is worth 0.75, so half of it adds 0.375.
  auto rest = parent->DivideRest(1.f);
  rest->Report(0.5f);
  EXPECT_FLOAT_EQ(parent->Value(), 0.25f + 0.375f);
  rest->Report(1.f);
  EXPECT_FLOAT_EQ(parent->Value(), 1.f);
}

TEST(DividableProgressTest, ADisposedParentNoLongerMovesWithItsChildren) {
  auto parent = DividableProgress::Create();
  auto child = parent->Divide(1.f);
  child->Report(0.5f);
  parent->Dispose();
  child->Report(1.f);
  EXPECT_FLOAT_EQ(parent->Value(), 0.5f);
  EXPECT_FLOAT_EQ(child->Value(), 1.f);
  // A child made after the parent was disposed is cut off from the start.
  auto late = parent->Divide(1.f);
  late->Report(1.f);
  EXPECT_FLOAT_EQ(parent->Value(), 0.5f);
}

TEST(DividableProgressTest, AChildKeepsItsParentAlive) {
  Recorded rec;
  // The wrapper made here is a temporary. After this statement the child has to hold it, or the
  // report below would never reach the sink.
  auto child = ToDividableProgress(rec.sink())->Divide(0.5f);
  child->Report(1.f);
  EXPECT_FLOAT_EQ(rec.last(), 0.5f);
}

TEST(ToDividableProgressTest, KeepsAbsenceAndDivisibleProgressAndWrapsOtherSinks) {
  EXPECT_EQ(ToDividableProgress(nullptr), nullptr);
  auto p = DividableProgress::Create();
  EXPECT_EQ(ToDividableProgress(p), p);

  Recorded rec;
  auto wrapped = ToDividableProgress(rec.sink());
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(*rec.values, (std::vector<float>{0.f}));  // the initial value too
  wrapped->Report(0.5f);
  wrapped->Report(0.5f);
  // wrapped stands at 0.5 and the child's full run adds 0.5 x 1, giving 1. The repeated 0.5 before
  // it leaves no entry because nothing changed.
  wrapped->Divide(0.5f)->Report(1.f);
  EXPECT_EQ(*rec.values, (std::vector<float>{0.f, 0.5f, 1.f}));
}

TEST(ToDividableProgressTest, ASinkThatThrowsFailsTheReportThatReachedIt) {
  auto wrapped = ToDividableProgress(MakeProgress([](float v) {
    if (v > 0.4f) throw std::runtime_error("sink refused");
  }));
  auto child = wrapped->Divide(1.f);
  child->Report(0.3f);
  // The share is 1, so the child's 0.5 arrives at the sink as 0.5, above its 0.4 limit. The
  // exception then comes back through both levels to the caller.
  EXPECT_THROW(child->Report(0.5f), std::runtime_error);
}

TEST(ReportOnCompletedTest, ReportsOneOnCompletionOnly) {
  Recorded rec;
  bool done = false;
  halvorn::ReportOnCompleted(rx::just(7), rec.sink()).subscribe({}, {}, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(*rec.values, (std::vector<float>{1.f}));

  Recorded failed;
  std::string error;
  halvorn::ReportOnCompleted(rx::throwError<int>(rx::Error::invalidData("bad")), failed.sink())
      .subscribe({}, [&](const rx::Error& e) { error = e.message; });
  EXPECT_EQ(error, "bad");
  EXPECT_TRUE(failed.values->empty());

  int values = 0;
  // Without a sink the operation's value still passes through.
  halvorn::ReportOnCompleted(rx::just(1), nullptr).subscribe([&](int) { ++values; });
  EXPECT_EQ(values, 1);
}

TEST(FakeProgressTest, ApproachesTheHintWithEachTickAndJumpsToOneAtTheEnd) {
  Recorded rec;
  Manual<int> op, ticks;
  // With a hint of 4 ticks and 0.8, the estimate after n ticks is 1 - 0.2^(n/4): about 0.331 after
  // the first and 0.8 after the fourth.
  auto faked = halvorn::FakeProgress(op.observable(), rec.sink(), ticks.observable(), 4, 0.8f);
  bool done = false;
  faked.subscribe({}, {}, [&] { done = true; });
  ASSERT_EQ(ticks.s->subscribed, 1);
  ASSERT_EQ(op.s->subscribed, 1);
  for (int i = 0; i < 4; ++i) ticks.last().onNext(i);
  ASSERT_EQ(rec.values->size(), 4u);
  EXPECT_NEAR(rec.values->at(0), 1.0 - std::pow(0.2, 0.25), 1e-6);
  EXPECT_NEAR(rec.last(), 0.8f, 1e-5);
  // 24 ticks in total give 1 - 0.2^6, about 0.99994. The estimate closes in on 1, and exactly 1 is
  // left for completion.
  for (int i = 0; i < 20; ++i) ticks.last().onNext(i);
  EXPECT_LT(rec.last(), 1.f);
  EXPECT_GT(rec.last(), 0.99f);
  op.last().onNext(1);
  op.last().onCompleted();
  EXPECT_TRUE(done);
  EXPECT_EQ(rec.last(), 1.f);
  EXPECT_EQ(ticks.s->cleanedUp, 1);  // the reporter is no longer followed
}

TEST(FakeProgressTest, AFailingOperationDropsTheReporterAndReportsNoOne) {
  Recorded rec;
  Manual<int> op, ticks;
  std::string error;
  halvorn::FakeProgress(op.observable(), rec.sink(), ticks.observable(), 10).subscribe({}, [&](const rx::Error& e) {
    error = e.message;
  });
  ticks.last().onNext(0);
  op.last().onError(rx::Error::invalidOperation("broken"));
  EXPECT_EQ(error, "broken");
  EXPECT_EQ(ticks.s->cleanedUp, 1);
  // The single entry is the estimate from the one tick; the failure adds nothing.
  ASSERT_EQ(rec.values->size(), 1u);
  EXPECT_LT(rec.last(), 1.f);
}

TEST(FakeProgressTest, WithoutProgressOrReporterTheOperationIsUnchanged) {
  Manual<int> op, ticks;
  Recorded rec;
  halvorn::FakeProgress(op.observable(), nullptr, ticks.observable(), 10).subscribe();
  // The template arguments are spelled out because std::nullopt gives the compiler no tick type to
  // deduce.
  halvorn::FakeProgress<int, int>(op.observable(), rec.sink(), std::nullopt, 10).subscribe();
  EXPECT_EQ(ticks.s->subscribed, 0);
  EXPECT_EQ(op.s->subscribed, 2);
  // Both runs share one Manual, so its observers are completed by index; last() would reach only
  // the second.
  op.s->observers[0].onCompleted();
  op.s->observers[1].onCompleted();
  EXPECT_TRUE(rec.values->empty());
}

TEST(FakeProgressTest, OnUpdateReachesTheHintAfterTheFrameHintOnTheLoop) {
  // The ticks come from this runtime's loop, so it has to exist before the subscription.
  engine::Runtime rt;
  Recorded rec;
  Manual<rx::Unit> op;
  bool done = false;
  halvorn::FakeProgressOnUpdate(op.observable(), rec.sink()).subscribe({}, {}, [&] { done = true; });
  // One estimate arrives per frame. After 100 frames, without hints passed, the value is 0.8.
  for (int i = 0; i < 100; ++i) rt.loop().step(0.02);
  ASSERT_EQ(rec.values->size(), 100u);
  EXPECT_NEAR(rec.last(), 0.8f, 1e-4);
  op.last().onCompleted();
  EXPECT_TRUE(done);
  EXPECT_EQ(rec.last(), 1.f);
  rt.loop().step(0.02);
  EXPECT_EQ(rec.values->size(), 101u);  // no more ticks once it ended
}

TEST(FakeProgressTest, OnNextAdvancesPerValueOfTheOperation) {
  Recorded rec;
  Manual<std::string> op;
  std::vector<std::string> got;
  halvorn::FakeProgressOnNext(op.observable(), rec.sink(), 2, 0.5f).subscribe([&](const std::string& s) {
    got.push_back(s);
  });
  op.last().onNext("a");
  op.last().onNext("b");
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(rec.values->size(), 2u);
  // With a hint of 2 values and 0.5, the first value gives 1 - sqrt(0.5), about 0.293, and the
  // second gives 0.5.
  EXPECT_NEAR(rec.last(), 0.5f, 1e-6);
  op.last().onCompleted();
  EXPECT_EQ(rec.last(), 1.f);

  // Each run starts its own estimate from nothing.
  Recorded second;
  auto faked = halvorn::FakeProgressOnNext(rx::just(1), second.sink(), 2, 0.5f);
  faked.subscribe();
  faked.subscribe();
  // If the two runs shared a count, the second would open with 0.5 instead of repeating the first
  // run's 0.293.
  EXPECT_EQ(*second.values, (std::vector<float>{second.values->at(0), 1.f, second.values->at(0), 1.f}));
  EXPECT_NEAR(second.values->at(0), 1.0 - std::sqrt(0.5), 1e-6);
}

}  // namespace
