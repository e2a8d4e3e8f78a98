#pragma once
// Resumable routines. A C++ routine is a coroutine returning `Routine`; it waits with
// `co_await Wait::nextFrame()` (or any other Wait), `co_await` on another Routine, or
// `co_await` on an AsyncOperation. Lua coroutines wait on the same runner through
// RoutineRunner::schedule.
//
// When waits end (all on the main thread): next frame, game seconds, real seconds, a condition and
// an operation are checked after Update, from the frame after the wait began; end of frame is
// resumed after LateUpdate of the current frame.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "engine/core/AsyncOperation.h"

namespace engine {

class Object;

struct Wait {
  enum class Kind { NextFrame, EndOfFrame, GameSeconds, RealSeconds, Until, Operation };
  Kind kind = Kind::NextFrame;
  double seconds = 0;
  std::function<bool()> until;
  std::shared_ptr<AsyncOperation> operation;

  static Wait nextFrame() { return {}; }
  static Wait endOfFrame() { return {Kind::EndOfFrame, 0, {}, {}}; }
  static Wait gameSeconds(double s) { return {Kind::GameSeconds, s, {}, {}}; }
  static Wait realSeconds(double s) { return {Kind::RealSeconds, s, {}, {}}; }
  static Wait untilTrue(std::function<bool()> fn) { return {Kind::Until, 0, std::move(fn), {}}; }
  static Wait operationDone(std::shared_ptr<AsyncOperation> op) { return {Kind::Operation, 0, {}, std::move(op)}; }
};

class RoutineRunner {
 public:
  // Calls `resume` once, on the main thread, when the wait is over. If the owner is destroyed (or
  // the entry cancelled) first, `resume` is never called and `dropped` runs instead. A null owner
  // means the entry lives until it resumes or is cancelled.
  static uint64_t schedule(const Object* owner, Wait wait, std::function<void()> resume,
                           std::function<void()> dropped = {});
  static void cancel(uint64_t id);
  // Drops every entry whose owner is `owner`.
  static void cancelOwner(const Object* owner);
  static size_t pendingCount();
};

class Routine {
 public:
  struct State;
  struct promise_type {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    State* state = nullptr;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    struct WaitAwaiter {
      Wait wait;
      State* state;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> h);
      void await_resume() const noexcept {}
    };
    WaitAwaiter await_transform(Wait w) { return {std::move(w), state}; }
    WaitAwaiter await_transform(std::shared_ptr<AsyncOperation> op) {
      return {Wait::operationDone(std::move(op)), state};
    }
    struct ChildAwaiter;
    ChildAwaiter await_transform(Routine child);
  };

  Routine() = default;
  Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = {}; }
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = o.handle_;
      o.handle_ = {};
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }

  // Starts a routine owned by `owner` (null: lives until it ends). Runs it to its first wait.
  // Returns 0 when it finished without waiting.
  static uint64_t start(const Object* owner, Routine routine);
  static void stop(uint64_t id);
  static void stopAll(const Object* owner);

 private:
  explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
  std::coroutine_handle<promise_type> handle_;
};

struct Routine::promise_type::ChildAwaiter {
  Routine child;
  State* state;
  bool await_ready() const noexcept { return !child.handle_ || child.handle_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
    child.handle_.promise().continuation = parent;
    child.handle_.promise().state = state;
    return child.handle_;
  }
  void await_resume() {
    if (child.handle_ && child.handle_.promise().error) std::rethrow_exception(child.handle_.promise().error);
  }
};

inline Routine::promise_type::ChildAwaiter Routine::promise_type::await_transform(Routine child) {
  return {std::move(child), state};
}

}  // namespace engine
