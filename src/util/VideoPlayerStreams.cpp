/*
 * Adapts a player's handler lists to rx streams through one generic adapter, which takes a weak
 * handle to the list and a function that reduces the event's arguments to a single value. Events
 * that carry a number or a message supply their own function; the others go through a second
 * adapter that keeps just the player pointer. The player reference is used only while a stream is
 * being built, not by the subscriptions made later.
 */
#include "util/VideoPlayerStreams.h"

namespace halvorn::VideoPlayerStreams {
namespace {

namespace rx = engine::rx;

// One handler on `event` per subscription; `pick` turns the event's arguments into the value.
template <class T, class Pick, class... Args>
rx::Observable<T> fromEvent(const EventHandlers<Args...>& event, Pick pick) {
  // Capturing the weak handle rather than the event keeps the stream from referring to a member of
  // a destroyed player. Subscribing after that gets token 0, which matches no entry because real
  // tokens start at 1.
  return rx::Observable<T>([handle = event.weak(), pick](rx::Observer<T> o) {
    const auto token = handle.add([o, pick](Args... args) { o.onNext(pick(args...)); });
    return rx::Disposable([handle, token] { handle.remove(token); });
  });
}

template <class... Args>
rx::Observable<VideoPlayer*> playerOf(const EventHandlers<VideoPlayer*, Args...>& event) {
  return fromEvent<VideoPlayer*>(event, [](VideoPlayer* player, const Args&...) { return player; });
}

}  // namespace

rx::Observable<double> ObserveClockResyncOccurred(VideoPlayer& player) {
  return fromEvent<double>(player.clockResyncOccurred, [](VideoPlayer*, double seconds) { return seconds; });
}

rx::Observable<std::string> ObserveErrorReceived(VideoPlayer& player) {
  // The lambda's deduced return type is a std::string by value, so observers receive a copy and
  // not a reference into the raiser's message.
  return fromEvent<std::string>(player.errorReceived, [](VideoPlayer*, const std::string& message) { return message; });
}

rx::Observable<int64_t> ObserveFrameReady(VideoPlayer& player) {
  return fromEvent<int64_t>(player.frameReady, [](VideoPlayer*, int64_t frame) { return frame; });
}

rx::Observable<VideoPlayer*> ObserveFrameDropped(VideoPlayer& player) { return playerOf(player.frameDropped); }
rx::Observable<VideoPlayer*> ObserveLoopPointReached(VideoPlayer& player) { return playerOf(player.loopPointReached); }
rx::Observable<VideoPlayer*> ObservePrepareCompleted(VideoPlayer& player) { return playerOf(player.prepareCompleted); }
rx::Observable<VideoPlayer*> ObserveSeekCompleted(VideoPlayer& player) { return playerOf(player.seekCompleted); }
rx::Observable<VideoPlayer*> ObserveStarted(VideoPlayer& player) { return playerOf(player.started); }

}  // namespace halvorn::VideoPlayerStreams
