#pragma once
// Observable streams over a video player's events.
//
// The engine has no video player of its own yet; VideoPlayer here is the event surface a player
// back end derives from and raises, on the main thread: the clock was resynchronised (new clock
// time in seconds), an error was received (its message), a frame was dropped, a frame is ready
// (its index), the loop point was reached, preparation or a seek completed, playback started.
//
// Each Observe* function returns a deferred stream: a consumer's subscription attaches one handler
// to that event, every raise delivers one value, the stream never completes by itself, and
// cancelling detaches the handler. A subscription may outlive the player: the handler lists are
// shared with the subscriptions, so cancelling after the player is gone is harmless.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/rx/Rx.h"

namespace halvorn {

// A list of handlers for one event. Raising calls the handlers present when it began, in the
// order they were added, skipping any removed meanwhile. Main thread only.
template <class... Args>
class EventHandlers {
  struct State;

 public:
  using Handler = std::function<void(Args...)>;
  using Token = uint64_t;

  EventHandlers() : state_(std::make_shared<State>()) {}
  EventHandlers(const EventHandlers&) = delete;
  EventHandlers& operator=(const EventHandlers&) = delete;

  Token add(Handler handler) { return addTo(*state_, std::move(handler)); }
  void remove(Token token) { removeFrom(*state_, token); }
  size_t count() const { return state_->entries.size(); }

  // A handler may destroy the list's owner: the raise holds the list until it returns.
  void raise(Args... args) const {
    const std::shared_ptr<State> state = state_;
    const auto snapshot = state->entries;
    for (const auto& entry : snapshot) {
      if (!contains(*state, entry.token)) continue;
      (*entry.handler)(args...);
    }
  }

  // A handle to the list that does not keep it alive: once the list is gone, add() attaches
  // nothing (and returns 0) and remove() does nothing.
  class WeakHandle {
   public:
    Token add(Handler handler) const {
      auto state = state_.lock();
      return state ? addTo(*state, std::move(handler)) : 0;
    }
    void remove(Token token) const {
      if (auto state = state_.lock()) removeFrom(*state, token);
    }

   private:
    friend class EventHandlers;
    explicit WeakHandle(std::weak_ptr<State> state) : state_(std::move(state)) {}
    std::weak_ptr<State> state_;
  };
  WeakHandle weak() const { return WeakHandle(state_); }

 private:
  struct Entry {
    Token token;
    std::shared_ptr<Handler> handler;
  };
  struct State {
    std::vector<Entry> entries;
    Token lastToken = 0;
  };
  static bool contains(const State& s, Token token) {
    for (const auto& e : s.entries)
      if (e.token == token) return true;
    return false;
  }
  static Token addTo(State& s, Handler handler) {
    const Token token = ++s.lastToken;
    s.entries.push_back({token, std::make_shared<Handler>(std::move(handler))});
    return token;
  }
  static void removeFrom(State& s, Token token) {
    std::erase_if(s.entries, [token](const Entry& e) { return e.token == token; });
  }

  std::shared_ptr<State> state_;
};

class VideoPlayer {
 public:
  VideoPlayer() = default;
  virtual ~VideoPlayer() = default;
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

  EventHandlers<VideoPlayer*, double> clockResyncOccurred;
  EventHandlers<VideoPlayer*, const std::string&> errorReceived;
  EventHandlers<VideoPlayer*> frameDropped;
  EventHandlers<VideoPlayer*, int64_t> frameReady;
  EventHandlers<VideoPlayer*> loopPointReached;
  EventHandlers<VideoPlayer*> prepareCompleted;
  EventHandlers<VideoPlayer*> seekCompleted;
  EventHandlers<VideoPlayer*> started;
};

namespace VideoPlayerStreams {

// The new clock time, in seconds.
engine::rx::Observable<double> ObserveClockResyncOccurred(VideoPlayer& player);
// The error message.
engine::rx::Observable<std::string> ObserveErrorReceived(VideoPlayer& player);
// The frame index.
engine::rx::Observable<int64_t> ObserveFrameReady(VideoPlayer& player);
// These deliver the player.
engine::rx::Observable<VideoPlayer*> ObserveFrameDropped(VideoPlayer& player);
engine::rx::Observable<VideoPlayer*> ObserveLoopPointReached(VideoPlayer& player);
engine::rx::Observable<VideoPlayer*> ObservePrepareCompleted(VideoPlayer& player);
engine::rx::Observable<VideoPlayer*> ObserveSeekCompleted(VideoPlayer& player);
engine::rx::Observable<VideoPlayer*> ObserveStarted(VideoPlayer& player);

}  // namespace VideoPlayerStreams
}  // namespace halvorn
