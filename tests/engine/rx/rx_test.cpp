/*
 * Checks streams by the exact sequence of events a subscriber receives, written as text and
 * compared with an expected list. Values come either from ready-made streams or from hand-driven
 * sources that also count subscriptions and clean-ups, so cancellation and concurrency limits can
 * be observed from outside. Streams tied to the main thread or to frames need a live Runtime, and
 * their events arrive when its loop is stepped, not during the subscribing call. Several tests
 * therefore check that nothing has arrived, step the loop, and then check the events.
 */
#include "engine/rx/Rx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "support/TestSupport.h"

namespace rx = engine::rx;
using rx::Disposable;
using rx::Error;
using rx::ErrorKind;
using rx::Observable;
using rx::Observer;

namespace {

// What one subscription received, as text: values, then "C" or "E:<type>:<message>".
struct Recorder {
  // Shared, because the handlers keep a copy of the pointer: a stream that still holds them can go
  // on writing after the Recorder itself is gone.
  std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();

  // Subscribes and hands back the subscription. Many tests drop that Disposable and still expect
  // later events, so letting go of it must not cancel; only dispose() does.
  template <class T>
  Disposable on(const Observable<T>& o) const {
    // Copies the pointer so that the handlers capture the list and not `this`.
    auto ev = events;
    return o.subscribe(
        [ev](const T& v) {
          // Unit carries no value to print, and std::to_string takes numbers only, so both Unit
          // and strings need a branch of their own, chosen at compile time.
          if constexpr (std::is_same_v<T, rx::Unit>)
            ev->push_back("unit");
          else if constexpr (std::is_same_v<T, std::string>)
            ev->push_back(v);
          else
            ev->push_back(std::to_string(v));
        },
        [ev](const Error& e) { ev->push_back("E:" + e.typeName() + ":" + e.message); }, [ev] { ev->push_back("C"); });
  }
  const std::vector<std::string>& operator*() const { return *events; }
  const std::vector<std::string>* operator->() const { return events.get(); }
};

using Events = std::vector<std::string>;

using testsupport::LogCapture;

// A source driven by hand: its observers, how often it was subscribed and cleaned up.
template <class T>
struct Manual {
  // Held through a shared pointer by the Manual, its observables and their clean-up handlers, so
  // all of them see the same counters.
  struct State {
    std::vector<Observer<T>> observers;
    int subscribed = 0;
    int cleanedUp = 0;
  };
  std::shared_ptr<State> s = std::make_shared<State>();
  Observable<T> observable() const {
    // `s = s` copies the pointer into the closure; the observable then works on even if the Manual
    // it came from has gone.
    return rx::create<T>([s = s](Observer<T> o) {
      s->subscribed++;
      s->observers.push_back(o);
      return Disposable([s] { s->cleanedUp++; });
    });
  }
  // Needs at least one subscription, since back() of an empty vector is undefined. A further
  // subscription may move the vector's storage and leave an earlier returned reference dangling.
  const Observer<T>& last() const { return s->observers.back(); }
};

TEST(RxTest, StreamsAreDeferredUntilSubscribed) {
  int made = 0;
  // The factory runs once per subscription and not when the stream is built, so the two recorders
  // receive different numbers, 1 and 2.
  auto o = rx::defer([&] {
    ++made;
    return rx::just(made);
  });
  EXPECT_EQ(made, 0);
  Recorder a, b;
  a.on(o);
  b.on(o);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(*a, (Events{"1", "C"}));
  EXPECT_EQ(*b, (Events{"2", "C"}));
}

TEST(RxTest, OperatorsKeepOrder) {
  // Shared by many of the cases below and subscribed afresh in each, so it has to replay from 1
  // each time.
  auto numbers = rx::concat<int>({rx::just(1), rx::just(2), rx::just(3), rx::just(4), rx::just(5)});
  struct Case {
    const char* name;
    Observable<int> stream;
    Events expected;
  };
  const Case cases[] = {
      {"concat", numbers, {"1", "2", "3", "4", "5", "C"}},
      {"map", numbers.map([](int v) { return v * 10; }), {"10", "20", "30", "40", "50", "C"}},
      {"where", numbers.where([](int v) { return v % 2 == 1; }), {"1", "3", "5", "C"}},
      {"first", numbers.first(), {"1", "C"}},
      {"first of", numbers.first([](int v) { return v > 3; }), {"4", "C"}},
      {"first of none", rx::empty<int>().first(), {"E:InvalidOperation:Sequence contains no elements.", "C"}},
      {"select-many",
       numbers.selectMany([](int v) {
         // Both inner streams finish while being subscribed, so each pair stays together: 1, -1,
         // then 2, -2.
         return rx::concat<int>({rx::just(v), rx::just(-v)});
       }),
       {"1", "-1", "2", "-2", "3", "-3", "4", "-4", "5", "-5", "C"}},
      {"continue-with last", numbers.continueWith([](int last) { return rx::just(last * 100); }), {"500", "C"}},
      {"continue-with none", rx::empty<int>().continueWith([](int) { return rx::just(1); }), {"C"}},
      {"catch",
       numbers.concat(rx::throwError<int>(Error::invalidData("bad"))).catchError([](const Error& e) {
         // The kind is passed on as a number because the replacement stream must have the same
         // element type as the one that failed.
         return rx::just(static_cast<int>(e.kind));
       }),
       {"1", "2", "3", "4", "5", std::to_string(int(ErrorKind::InvalidData)), "C"}},
      {"throw", rx::throwError<int>(Error::notSupported("no")), {"E:NotSupported:no"}},
      {"exception in map",
       numbers.map([](int v) {
         // An exception thrown by a user function becomes the stream's error: 1 and 2 have already
         // gone out, 4 and 5 no longer do.
         if (v == 3) throw std::runtime_error("three");
         return v;
       }),
       {"1", "2", "E:Exception:three"}},
      {"merge", rx::merge<int>({numbers, rx::just(6)}), {"1", "2", "3", "4", "5", "6", "C"}},
      {"default", Observable<int>(), {"C"}},
  };
  for (const auto& c : cases) {
    Recorder r;
    r.on(c.stream);
    // "first of none" records its error and nothing after it.
    Events expected = c.expected;
    if (std::string(c.name) == "first of none") expected.pop_back();
    EXPECT_EQ(*r, expected) << c.name;
  }
}

TEST(RxTest, OneTerminalEventThenCleanUp) {
  Manual<int> src;
  Recorder r;
  r.on(src.observable());
  // The source keeps its observer after the stream has ended, which lets the test push late events
  // through it and see them ignored.
  const Observer<int>& o = src.last();
  o.onNext(1);
  EXPECT_EQ(src.s->cleanedUp, 0);
  o.onCompleted();
  EXPECT_EQ(src.s->cleanedUp, 1);  // clean-up follows the terminal event
  o.onNext(2);
  o.onError(Error::invalidOperation("late"));
  o.onCompleted();
  EXPECT_EQ(*r, (Events{"1", "C"}));
  EXPECT_EQ(src.s->cleanedUp, 1);
  EXPECT_TRUE(o.isStopped());

  // The same rule when an error comes first: neither a later completion nor a second error gets
  // through, and the first message is the one kept.
  Manual<int> src2;
  Recorder r2;
  r2.on(src2.observable());
  src2.last().onError(Error::invalidData("x"));
  src2.last().onCompleted();
  src2.last().onError(Error::invalidData("y"));
  EXPECT_EQ(*r2, (Events{"E:InvalidData:x"}));
  EXPECT_EQ(src2.s->cleanedUp, 1);
}

TEST(RxTest, CancellationRunsCleanUpOnceAndStopsDeliveries) {
  Manual<int> src;
  int finallyRuns = 0;
  Recorder r;
  // The 1 pushed below arrives as "2" through map. Disposing has to pass through both operators to
  // reach the source's clean-up, and the second dispose() must do nothing.
  Disposable d = r.on(src.observable().map([](int v) { return v + 1; }).finally([&] { ++finallyRuns; }));
  src.last().onNext(1);
  d.dispose();
  d.dispose();
  EXPECT_TRUE(d.isDisposed());
  // The source does not know it was cancelled and keeps pushing; the chain has to swallow these
  // events.
  src.last().onNext(2);
  src.last().onCompleted();
  EXPECT_EQ(*r, (Events{"2"}));
  EXPECT_EQ(src.s->cleanedUp, 1);
  EXPECT_EQ(finallyRuns, 1);

  // Cancelling a merge cancels every running inner stream and starts no waiting one.
  std::vector<Manual<int>> inners(5);
  std::vector<Observable<int>> sources;
  for (auto& m : inners) sources.push_back(m.observable());
  Recorder rm;
  // At most three run at once, so sources 0 to 2 are subscribed and 3 and 4 wait. Disposing must
  // not let the freed places start them.
  Disposable dm = rm.on(rx::merge(sources, 3));
  dm.dispose();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(inners[i].s->subscribed, i < 3 ? 1 : 0) << i;
    EXPECT_EQ(inners[i].s->cleanedUp, i < 3 ? 1 : 0) << i;
  }
  EXPECT_TRUE(rm->empty());

  // Cancelling during continue-with and catch reaches the stream they continued with.
  Manual<int> first, second;
  Recorder rc;
  // The follow-up stream is picked once the first completes, from its last value, so the test
  // sends a value and then the completion before it looks at `second`.
  Disposable dc = rc.on(first.observable().continueWith([&](int) { return second.observable(); }));
  first.last().onNext(1);
  first.last().onCompleted();
  ASSERT_EQ(second.s->subscribed, 1);
  dc.dispose();
  EXPECT_EQ(second.s->cleanedUp, 1);

  Manual<int> failing, fallback;
  // No handlers are given. The error does not go unhandled, as catchError takes it and switches to
  // the fallback.
  Disposable dk = failing.observable().catchError([&](const Error&) { return fallback.observable(); }).subscribe();
  failing.last().onError(Error::invalidData("x"));
  ASSERT_EQ(fallback.s->subscribed, 1);
  dk.dispose();
  EXPECT_EQ(fallback.s->cleanedUp, 1);
}

TEST(RxTest, FinallyRunsAfterTheTerminalEventReachedTheSubscriber) {
  std::vector<std::string> order;
  // The empty braces stand for the error handler, which this stream does not need. The order shows
  // that clean-up code can rely on the subscriber having finished with the stream.
  rx::just(1)
      .finally([&] { order.push_back("finally"); })
      .subscribe([&](int) { order.push_back("value"); }, {}, [&] { order.push_back("completed"); });
  EXPECT_EQ(order, (Events{"value", "completed", "finally"}));
}

TEST(RxTest, TapSeesEventsBeforeTheSubscriber) {
  std::vector<std::string> order;
  // Value and completion are each seen by the tap first, so the two kinds of entry alternate
  // between tap and subscriber.
  rx::just(7)
      .tap([&](int v) { order.push_back("tap " + std::to_string(v)); })
      .doOnCompleted([&] { order.push_back("tap completed"); })
      .subscribe([&](int v) { order.push_back("got " + std::to_string(v)); }, {},
                 [&] { order.push_back("completed"); });
  rx::throwError<int>(Error::invalidOperation("x"))
      .doOnError([&](const Error& e) { order.push_back("tap " + e.message); })
      .subscribe({}, [&](const Error& e) { order.push_back("error " + e.message); });
  EXPECT_EQ(order, (Events{"tap 7", "got 7", "tap completed", "completed", "tap x", "error x"}));
}

TEST(RxTest, MergeWithACapOfEightNeverRunsNine) {
  constexpr int kSources = 20;
  std::vector<Manual<int>> inners(kSources);
  int running = 0, maxRunning = 0;
  std::vector<int> startOrder;
  std::vector<Observable<int>> sources;
  for (int i = 0; i < kSources; ++i) {
    // defer counts a source when merge subscribes to it, not when the list is built. The count
    // drops in doOnCompleted, before merge hears of the completion and starts the next source;
    // dropped any later, it would reach 9 without the cap being broken.
    sources.push_back(rx::defer([&, i] {
                        ++running;
                        maxRunning = std::max(maxRunning, running);
                        startOrder.push_back(i);
                        return inners[i].observable();
                      }).doOnCompleted([&] { --running; }));
  }
  Recorder r;
  r.on(rx::merge(sources, 8));
  EXPECT_EQ(running, 8);
  // Finish them out of order; a waiting one starts as soon as a running one completes.
  for (int step = 0; step < kSources; ++step) {
    int pick = -1;
    // Takes the running source with the highest index: 7 first, which starts 8, then 8, and so on
    // up to 19, and then 6 down to 0. That makes 20 steps, one per source.
    for (int i = kSources - 1; i >= 0; --i)
      if (inners[i].s->subscribed && inners[i].s->cleanedUp == 0) {
        pick = i;
        break;
      }
    ASSERT_GE(pick, 0);
    inners[pick].last().onNext(pick);
    inners[pick].last().onCompleted();
    EXPECT_LE(running, 8);
  }
  EXPECT_EQ(maxRunning, 8);
  std::vector<int> expectedOrder(kSources);
  for (int i = 0; i < kSources; ++i) expectedOrder[i] = i;
  // Sources start in list order even though they finished in a very different one.
  EXPECT_EQ(startOrder, expectedOrder);
  // One value from each of the 20 sources and a single completion at the end, not one per source.
  ASSERT_EQ(r->size(), size_t(kSources + 1));
  EXPECT_EQ(r->back(), "C");

  // Sources that complete at once while being started do not break the cap or the order.
  std::vector<Observable<int>> instant;
  for (int i = 0; i < 30; ++i) instant.push_back(rx::just(i));
  Recorder ri;
  // Here a place becomes free again while merge is still starting sources. 30 values and the
  // completion make 31 events, with the last value at index 29.
  ri.on(rx::merge(instant, 8));
  ASSERT_EQ(ri->size(), 31u);
  EXPECT_EQ((*ri)[29], "29");

  // An error of one inner stream cancels the others.
  std::vector<Manual<int>> more(4);
  std::vector<Observable<int>> moreSources;
  for (auto& m : more) moreSources.push_back(m.observable());
  Recorder re;
  re.on(rx::merge(moreSources, 2));
  // With a cap of 2, sources 0 and 1 are running. The failure of 1 has to cancel 0 and must not
  // start 2 in the place that became free.
  more[1].last().onError(Error::invalidData("broken"));
  EXPECT_EQ(*re, (Events{"E:InvalidData:broken"}));
  EXPECT_EQ(more[0].s->cleanedUp, 1);
  EXPECT_EQ(more[2].s->subscribed, 0);
}

TEST(RxTest, ReactivePropertyRules) {
  auto prop = std::make_unique<rx::ReactiveProperty<int>>(5);
  Recorder a;
  Disposable da = a.on(prop->asObservable());
  EXPECT_EQ(*a, (Events{"5"}));  // the current value first
  prop->setValue(5);             // equal: nobody is notified
  prop->setValue(6);
  prop->setValue(6);
  Recorder b;
  b.on(prop->asObservable());
  // Notifies although the value is still 6. That explains the repeated entries: `a` holds 5, 6 and
  // the forced 6, while `b` holds the 6 it got on subscribing, the forced 6 and then 7.
  prop->setValueAndForceNotify(6);
  da.dispose();
  prop->setValue(7);
  EXPECT_EQ(*a, (Events{"5", "6", "6"}));
  EXPECT_EQ(*b, (Events{"6", "6", "7"}));
  EXPECT_EQ(prop->value(), 7);

  auto observable = prop->asObservable();
  prop->dispose();  // completes every subscriber
  EXPECT_EQ(*b, (Events{"6", "6", "7", "C"}));
  // Ignored after disposal: the value stays 7.
  prop->setValue(8);
  EXPECT_EQ(prop->value(), 7);
  Recorder c;
  c.on(observable);  // after disposal: completion at once
  EXPECT_EQ(*c, (Events{"C"}));

  // Destroying the property completes its subscribers; a stream outliving it completes at once.
  rx::ReactiveProperty<std::string> name("a");
  auto held = std::make_unique<rx::ReactiveProperty<std::string>>("x");
  Recorder d;
  d.on(held->asObservable());
  // Taken before the property is destroyed and subscribed to afterwards, so the stream cannot
  // depend on the property object being alive.
  auto orphan = held->asObservable();
  held.reset();
  EXPECT_EQ(*d, (Events{"x", "C"}));
  Recorder e;
  e.on(orphan);
  EXPECT_EQ(*e, (Events{"C"}));

  // A subscriber that leaves while another is being notified receives nothing more.
  rx::ReactiveProperty<int> p(0);
  // Declared before the first subscription because that handler refers to it. The handler already
  // runs once during subscribe, with 0, when there is nothing to dispose yet.
  Disposable second;
  std::vector<int> firstGot, secondGot;
  p.asObservable().subscribe([&](int v) {
    firstGot.push_back(v);
    if (v == 1) second.dispose();
  });
  second = p.asObservable().subscribe([&](int v) { secondGot.push_back(v); });
  // The first subscriber is notified first and disposes the second in the middle of the round, so
  // the 1 must not reach the second even though it was subscribed when the round began.
  p.setValue(1);
  EXPECT_EQ(firstGot, (std::vector<int>{0, 1}));
  EXPECT_EQ(secondGot, (std::vector<int>{0}));
}

TEST(RxTest, AsyncSubjectReplaysItsSingleResult) {
  rx::AsyncSubject<int> subject;
  Recorder early;
  early.on(subject.asObservable());
  subject.onNext(1);
  subject.onNext(2);
  EXPECT_TRUE(early->empty());  // nothing before completion
  // Completion releases the last value, 2; the 1 before it is lost and the 3 after it is ignored.
  // A subscriber arriving later gets the same pair of events.
  subject.onCompleted();
  subject.onNext(3);
  Recorder late;
  late.on(subject.asObservable());
  EXPECT_EQ(*early, (Events{"2", "C"}));
  EXPECT_EQ(*late, (Events{"2", "C"}));

  rx::AsyncSubject<int> failing;
  Recorder waiting;
  waiting.on(failing.asObservable());
  // The subject acts as the observer of another stream. It stores the error and gives it to
  // waiting and later subscribers alike.
  rx::throwError<int>(Error::loader("HttpException", "HTTP404")).subscribeWith(failing);
  Recorder after;
  after.on(failing.asObservable());
  EXPECT_EQ(*waiting, (Events{"E:HttpException:HTTP404"}));
  EXPECT_EQ(*after, (Events{"E:HttpException:HTTP404"}));

  rx::AsyncSubject<int> disposed;
  Recorder cut;
  cut.on(disposed.asObservable());
  // Disposal is silent for those already subscribed, who get neither a value nor a completion.
  // Anyone subscribing afterwards gets an error at once.
  disposed.dispose();
  disposed.onNext(1);
  disposed.onCompleted();
  EXPECT_TRUE(cut->empty());
  Recorder refused;
  refused.on(disposed.asObservable());
  EXPECT_EQ(*refused, (Events{"E:InvalidOperation:The subject is disposed."}));
}

TEST(RxTest, ErrorWithoutHandlerIsLogged) {
  LogCapture log;
  rx::throwError<int>(Error::argumentMissing("bundleName")).subscribe([](int) {});
  rx::just(1).map([](int) -> int { throw std::runtime_error("boom"); }).subscribe();
  // The one stream of the three with an error handler, even an empty one, so it adds nothing to
  // the log and two messages remain.
  rx::throwError<int>(Error::invalidOperation("handled")).subscribe({}, [](const Error&) {});
  ASSERT_EQ(log.messages.size(), 2u);
  EXPECT_EQ(log.messages[0].type, engine::LogType::Exception);
  EXPECT_EQ(log.messages[0].message, "Unhandled stream error: ArgumentMissing: Argument 'bundleName' is missing.");
  EXPECT_EQ(log.messages[1].message, "Unhandled stream error: Exception: boom");
}

TEST(RxTest, ErrorKinds) {
  struct Case {
    Error error;
    ErrorKind kind;
    std::string typeName;
    std::string param;
  };
  // `param` is filled for a missing or out-of-range argument and stays empty for the rest. A
  // loader error takes its type name from its first argument and not from its kind.
  const Case cases[] = {
      {Error::argumentMissing("manifest"), ErrorKind::ArgumentMissing, "ArgumentMissing", "manifest"},
      {Error::argumentOutOfRange("index"), ErrorKind::ArgumentOutOfRange, "ArgumentOutOfRange", "index"},
      {Error::argument("Unknown LoadMethod. Other"), ErrorKind::Argument, "Argument", ""},
      {Error::invalidOperation("x"), ErrorKind::InvalidOperation, "InvalidOperation", ""},
      {Error::invalidData("x"), ErrorKind::InvalidData, "InvalidData", ""},
      {Error::notSupported("x"), ErrorKind::NotSupported, "NotSupported", ""},
      {Error::loader("AssetNotFoundException", "Asset not found. a"), ErrorKind::Loader, "AssetNotFoundException", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind, c.kind);
    EXPECT_EQ(c.error.typeName(), c.typeName);
    EXPECT_EQ(c.error.param, c.param);
    EXPECT_EQ(c.error.describe(), c.typeName + ": " + c.error.message);
  }
}

TEST(RxTest, CompositeDisposable) {
  rx::CompositeDisposable group;
  int runs = 0;
  group.add(Disposable([&] { ++runs; }));
  group.add(Disposable([&] { ++runs; }));
  EXPECT_EQ(group.count(), 2u);
  // Clearing disposes and forgets the members but leaves the group usable, so the one added next
  // waits for its turn.
  group.clear();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(group.isDisposed());
  group.add(Disposable([&] { ++runs; }));
  // Disposing through the handle ends the group for good: runs goes from 2 to 3, and whatever is
  // added later is disposed on arrival and not kept.
  group.asDisposable().dispose();
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(group.isDisposed());
  group.add(Disposable([&] { ++runs; }));  // disposed at once
  EXPECT_EQ(runs, 4);
  EXPECT_EQ(group.count(), 0u);
}

class RxLoopTest : public ::testing::Test {
 protected:
  // A new Runtime for each test, so frame numbers start again and expectations may name them
  // outright.
  engine::Runtime rt;
};

TEST_F(RxLoopTest, MainThreadSchedulerNeverDeliversDuringTheCall) {
  Recorder r;
  // The error is queued behind the value and does not overtake it; one step delivers both.
  r.on(rx::just(1).concat(rx::throwError<int>(Error::invalidData("late"))).observeOnMainThread());
  EXPECT_TRUE(r->empty());
  rt.loop().step(0.02);
  EXPECT_EQ(*r, (Events{"1", "E:InvalidData:late"}));

  // Work posted while the queue drains waits for the next frame.
  std::vector<int> ran;
  rx::MainThreadScheduler::post([&] {
    ran.push_back(1);
    // Were this run in the same drain, a task that posts itself again would keep the frame from
    // ending.
    rx::MainThreadScheduler::post([&] { ran.push_back(2); });
  });
  EXPECT_TRUE(ran.empty());
  rt.loop().step(0.02);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  rt.loop().step(0.02);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));

  // Cancelled before the next update: nothing arrives.
  Recorder c;
  Disposable d = c.on(rx::just(5).observeOnMainThread());
  d.dispose();
  rt.loop().step(0.02);
  EXPECT_TRUE(c->empty());
}

TEST(RxSchedulerTest, WorkOfAnEndedLoopIsDropped) {
  int ran = 0;
  {
    // Destroyed with its task still queued. The two tasks add 1 and 10, so a leftover from the
    // first loop would show as 11.
    engine::Runtime first;
    rx::MainThreadScheduler::post([&] { ++ran; });
  }
  engine::Runtime second;
  rx::MainThreadScheduler::post([&] { ran += 10; });
  second.loop().step(0.02);
  EXPECT_EQ(ran, 10);
  EXPECT_EQ(rx::MainThreadScheduler::pendingCount(), 0u);
}

TEST_F(RxLoopTest, EveryUpdateTicksFromTheNextFrame) {
  std::vector<int64_t> frames;
  // The value is the frame number. Subscribing delivers nothing, and the third step comes after
  // dispose(), which leaves 1 and 2.
  Disposable d = rx::everyUpdate().subscribe([&](int64_t f) { frames.push_back(f); });
  EXPECT_TRUE(frames.empty());
  rt.loop().step(0.02);
  rt.loop().step(0.02);
  d.dispose();
  rt.loop().step(0.02);
  EXPECT_EQ(frames, (std::vector<int64_t>{1, 2}));

  Recorder r;
  // Three frames have passed, so the steps below are 4, 5 and 6: where drops 4, first takes 5 and
  // completes, and 6 finds no subscriber.
  r.on(rx::everyUpdate().where([](int64_t f) { return f >= 5; }).first());
  for (int i = 0; i < 3; ++i) rt.loop().step(0.02);
  EXPECT_EQ(*r, (Events{"5", "C"}));
}

// Counts the frames it was resumed in. The counter is reached by pointer, so it has to outlive the
// routine.
engine::Routine waitFrames(int frames, int* counter) {
  for (int i = 0; i < frames; ++i) {
    co_await engine::Wait::nextFrame();
    ++*counter;
  }
}

engine::Routine failAfterAFrame() {
  // Waiting first makes the exception arise inside a loop step, after the subscribing call has
  // returned.
  co_await engine::Wait::nextFrame();
  throw std::runtime_error("routine failed");
}

TEST_F(RxLoopTest, RoutineAsStream) {
  int counter = 0;
  Recorder r;
  // Takes a function that makes the routine. The single unit comes when the routine has run to its
  // end, not once per frame.
  r.on(rx::fromRoutine([&] { return waitFrames(3, &counter); }));
  EXPECT_TRUE(r->empty());
  for (int i = 0; i < 4; ++i) rt.loop().step(0.02);
  EXPECT_EQ(counter, 3);
  EXPECT_EQ(*r, (Events{"unit", "C"}));

  Recorder failing;
  failing.on(rx::fromRoutine([] { return failAfterAFrame(); }));
  rt.loop().step(0.02);
  rt.loop().step(0.02);
  EXPECT_EQ(*failing, (Events{"E:Exception:routine failed"}));

  // Disposing stops the routine.
  int stopped = 0;
  Recorder cancelled;
  Disposable d = cancelled.on(rx::fromRoutine([&] { return waitFrames(10, &stopped); }));
  rt.loop().step(0.02);
  rt.loop().step(0.02);
  d.dispose();
  // Without the cancellation these five steps would take the counter past 2. The bound leaves open
  // whether the first step already counts.
  for (int i = 0; i < 5; ++i) rt.loop().step(0.02);
  EXPECT_LE(stopped, 2);
  EXPECT_TRUE(cancelled->empty());

  // A routine whose owner is destroyed ends the stream without a value.
  auto* owner = engine::GameObject::create("owner");
  int ownerCounter = 0;
  Recorder owned;
  // Given an owner, the routine ends with it. The subscriber sees a bare completion and can tell
  // it from a normal finish by the missing unit.
  owned.on(rx::fromRoutine([&] { return waitFrames(10, &ownerCounter); }, owner));
  rt.loop().step(0.02);
  engine::destroyImmediate(owner);
  rt.loop().step(0.02);
  EXPECT_EQ(*owned, (Events{"C"}));
}

TEST(RxTest, FromAsyncOperation) {
  auto op = std::make_shared<engine::AsyncOperation>();
  int delivered = 0;
  Recorder r;
  rx::fromAsyncOperation(op).subscribe([&](const std::shared_ptr<engine::AsyncOperation>& got) {
    EXPECT_EQ(got, op);
    ++delivered;
  });
  // asUnit drops the operation pointer, which the Recorder could not turn into text.
  r.on(rx::fromAsyncOperation(op).asUnit());
  EXPECT_EQ(delivered, 0);
  // Delivers to both subscribers inside this call; no loop is needed.
  op->complete();
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(*r, (Events{"unit", "C"}));
  Recorder done;
  done.on(rx::fromAsyncOperation(op).asUnit());  // already done: at once
  EXPECT_EQ(*done, (Events{"unit", "C"}));
}

}  // namespace
