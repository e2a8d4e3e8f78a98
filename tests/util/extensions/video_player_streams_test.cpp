// Streams over a video player's events: attached on subscription, one value per raise, never
// completing, detached on cancellation, and harmless once the player is gone.
#include "util/VideoPlayerStreams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "support/TestSupport.h"

namespace rx = engine::rx;
namespace vps = halvorn::VideoPlayerStreams;
using halvorn::VideoPlayer;

namespace {

// Keeps its results behind shared pointers that the callbacks copy, so a subscription may outlive
// the recorder. Errors and completion both raise ends, so zero there means the stream has not
// finished in either way.
template <class T>
struct Recorder {
  std::shared_ptr<std::vector<T>> values = std::make_shared<std::vector<T>>();
  std::shared_ptr<int> ends = std::make_shared<int>(0);
  rx::Disposable on(const rx::Observable<T>& o) const {
    return o.subscribe([v = values](const T& x) { v->push_back(x); }, [e = ends](const rx::Error&) { ++*e; },
                       [e = ends] { ++*e; });
  }
};

class VideoPlayerStreamsTest : public ::testing::Test {
 protected:
  testsupport::LogCapture logs;
  engine::Runtime rt;
  // Last member, so it is destroyed first, while the runtime still exists.
  VideoPlayer player;
};

TEST_F(VideoPlayerStreamsTest, ValueStreamsDeliverTheEventArguments) {
  Recorder<double> clock;
  Recorder<std::string> errors;
  Recorder<int64_t> frames;
  auto streamOfClock = vps::ObserveClockResyncOccurred(player);
  EXPECT_EQ(player.clockResyncOccurred.count(), 0u);  // deferred: nothing attached yet
  clock.on(streamOfClock);
  errors.on(vps::ObserveErrorReceived(player));
  frames.on(vps::ObserveFrameReady(player));
  EXPECT_EQ(player.clockResyncOccurred.count(), 1u);

  player.clockResyncOccurred.raise(&player, 12.5);
  player.clockResyncOccurred.raise(&player, 0.25);
  player.errorReceived.raise(&player, "decoder failed");
  // Bit 40 does not fit in 32 bits, so a stream that narrowed the frame number would fail the
  // comparison below.
  player.frameReady.raise(&player, int64_t(1) << 40);
  EXPECT_EQ(*clock.values, (std::vector<double>{12.5, 0.25}));
  EXPECT_EQ(*errors.values, (std::vector<std::string>{"decoder failed"}));
  EXPECT_EQ(*frames.values, (std::vector<int64_t>{int64_t(1) << 40}));
  EXPECT_EQ(*clock.ends + *errors.ends + *frames.ends, 0);  // never completes by itself
}

TEST_F(VideoPlayerStreamsTest, PlayerStreamsEachFollowTheirOwnEvent) {
  using Observe = rx::Observable<VideoPlayer*> (*)(VideoPlayer&);
  struct Case {
    const char* name;
    Observe observe;
    // A reference, because the raise must act on the player's own event, the one the stream
    // attached to.
    halvorn::EventHandlers<VideoPlayer*>& event;
  };
  const std::vector<Case> cases = {
      {"FrameDropped", &vps::ObserveFrameDropped, player.frameDropped},
      {"LoopPointReached", &vps::ObserveLoopPointReached, player.loopPointReached},
      {"PrepareCompleted", &vps::ObservePrepareCompleted, player.prepareCompleted},
      {"SeekCompleted", &vps::ObserveSeekCompleted, player.seekCompleted},
      {"Started", &vps::ObserveStarted, player.started},
  };
  std::vector<Recorder<VideoPlayer*>> recorders(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) recorders[i].on(cases[i].observe(player));
  // The five streams are attached before the first raise. After round i, recorders 0 to i hold one
  // value and later ones none: once SeekCompleted (i = 3) is raised, Started is still empty. A
  // stream wired to another's event would break this pattern.
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    cases[i].event.raise(&player);
    for (size_t j = 0; j < cases.size(); ++j) EXPECT_EQ(recorders[j].values->size(), j <= i ? 1u : 0u) << cases[j].name;
    EXPECT_EQ(recorders[i].values->front(), &player);
  }
}

TEST_F(VideoPlayerStreamsTest, EachSubscriptionAttachesItsOwnHandlerAndCancelDetachesIt) {
  Recorder<VideoPlayer*> a, b;
  // One stream object, two subscriptions: the first raise reaches both recorders and the second
  // only b, hence one value for a and two for b.
  auto stream = vps::ObserveStarted(player);
  auto da = a.on(stream);
  auto db = b.on(stream);
  EXPECT_EQ(player.started.count(), 2u);
  player.started.raise(&player);
  da.dispose();
  EXPECT_EQ(player.started.count(), 1u);
  player.started.raise(&player);
  EXPECT_EQ(a.values->size(), 1u);
  EXPECT_EQ(b.values->size(), 2u);
  db.dispose();
  EXPECT_EQ(player.started.count(), 0u);
}

TEST_F(VideoPlayerStreamsTest, CancellingInsideADeliverySkipsTheRemovedHandler) {
  Recorder<int64_t> second;
  // Declared before the first handler, which captures it by reference, and assigned before the
  // raise that uses it. The first handler was attached earlier and so runs first, removing the
  // second while the raise is still under way.
  rx::Disposable secondSub;
  auto first = vps::ObserveFrameReady(player).subscribe([&](const int64_t&) { secondSub.dispose(); });
  secondSub = second.on(vps::ObserveFrameReady(player));
  player.frameReady.raise(&player, 1);
  EXPECT_TRUE(second.values->empty());
  EXPECT_EQ(player.frameReady.count(), 1u);
  first.dispose();
}

TEST(VideoPlayerStreamsLifetimeTest, SubscriptionsOutliveThePlayer) {
  testsupport::LogCapture logs;
  engine::Runtime rt;
  Recorder<double> rec;
  rx::Observable<double> late;
  rx::Disposable sub;
  {
    auto player = std::make_unique<VideoPlayer>();
    sub = rec.on(vps::ObserveClockResyncOccurred(*player));
    // Built while the player lives but subscribed to only after its destruction, which tests the
    // subscribing side as well as the detaching side.
    late = vps::ObserveClockResyncOccurred(*player);
    player->clockResyncOccurred.raise(player.get(), 1.0);
  }
  sub.dispose();          // the player is gone: detaching does nothing
  auto d = rec.on(late);  // subscribing to a gone player attaches nothing
  d.dispose();
  EXPECT_EQ(*rec.values, (std::vector<double>{1.0}));
  EXPECT_EQ(*rec.ends, 0);
}

TEST(VideoPlayerStreamsLifetimeTest, AHandlerMayDestroyThePlayerDuringARaise) {
  testsupport::LogCapture logs;
  engine::Runtime rt;
  auto player = std::make_unique<VideoPlayer>();
  Recorder<VideoPlayer*> after;
  // Unlike a handler cancelled in mid-raise, the second handler here is not detached by anyone, so
  // it still gets its call although the player is destroyed by then.
  auto first = vps::ObserveStarted(*player).subscribe([&](VideoPlayer* const&) { player.reset(); });
  auto second = after.on(vps::ObserveStarted(*player));
  player->started.raise(player.get());
  EXPECT_EQ(player, nullptr);
  EXPECT_EQ(after.values->size(), 1u);  // handlers present when the raise began still run
  first.dispose();
  second.dispose();
}

}  // namespace
