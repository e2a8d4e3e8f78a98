/*
 * Builds the non-template half of the stream library: error values, shared clean-up handles, the
 * main-thread work queue, and adapters that turn async operations, frame ticks and routines into
 * observables. Each adapter does its work inside the subscribe lambda and returns a Disposable
 * that the subscription runs when it ends. Posted work goes into a mutex-guarded queue, which a
 * poller on the running loop empties through drain(). The scheduler and the frame source both
 * detect a vanished loop through a weak token whose strong reference lives in their poller.
 */
#include "engine/rx/Rx.h"

#include <mutex>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

namespace engine::rx {

// ---- errors -------------------------------------------------------------------------------------

const char* kindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ArgumentMissing: return "ArgumentMissing";
    case ErrorKind::ArgumentOutOfRange: return "ArgumentOutOfRange";
    case ErrorKind::Argument: return "Argument";
    case ErrorKind::InvalidOperation: return "InvalidOperation";
    case ErrorKind::InvalidData: return "InvalidData";
    case ErrorKind::NotSupported: return "NotSupported";
    case ErrorKind::Loader: return "Loader";
    case ErrorKind::Exception: return "Exception";
  }
  // Reached only by a value cast from an integer that matches no enumerator.
  return "Unknown";
}

Error Error::argumentMissing(std::string param) {
  return {ErrorKind::ArgumentMissing, "Argument '" + param + "' is missing.", param, {}};
}
Error Error::argumentOutOfRange(std::string param, std::string message) {
  // Must run before `param` is moved below. With param "count" and no message the text becomes
  // "Argument 'count' is out of range."
  if (message.empty()) message = "Argument '" + param + "' is out of range.";
  return {ErrorKind::ArgumentOutOfRange, std::move(message), std::move(param), {}};
}
Error Error::argument(std::string message, std::string param) {
  return {ErrorKind::Argument, std::move(message), std::move(param), {}};
}
Error Error::invalidOperation(std::string message) { return {ErrorKind::InvalidOperation, std::move(message), {}, {}}; }
Error Error::invalidData(std::string message) { return {ErrorKind::InvalidData, std::move(message), {}, {}}; }
Error Error::notSupported(std::string message) { return {ErrorKind::NotSupported, std::move(message), {}, {}}; }
Error Error::loader(std::string type, std::string message) {
  return {ErrorKind::Loader, std::move(message), {}, std::move(type)};
}
Error Error::fromException(const std::exception& e) { return {ErrorKind::Exception, e.what(), {}, {}}; }
// Rethrows the exception being handled to recover its type, so call it only from inside a catch
// block; with no active exception, `throw;` terminates the program.
Error Error::fromCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    return fromException(e);
  } catch (...) {
    return {ErrorKind::Exception, "Unknown exception.", {}, {}};
  }
}

std::string Error::typeName() const { return type.empty() ? kindName(kind) : type; }
std::string Error::describe() const { return typeName() + ": " + message; }

void reportUnhandled(const Error& error) { Log::exception("Unhandled stream error: " + error.describe()); }

// ---- disposables --------------------------------------------------------------------------------

Disposable::Disposable(std::function<void()> action) : state_(std::make_shared<State>()) {
  state_->action = std::move(action);
}

void Disposable::dispose() const {
  if (!state_ || state_->disposed) return;
  // Set before the action runs, so an action that disposes its own handle again returns at the
  // check above instead of recursing.
  state_->disposed = true;
  // Released once run: the action often holds what holds this handle.
  auto action = std::move(state_->action);
  state_->action = nullptr;
  if (action) action();
}

bool Disposable::isDisposed() const { return state_ && state_->disposed; }

CompositeDisposable::CompositeDisposable() : state_(std::make_shared<State>()) {}

void CompositeDisposable::add(Disposable d) const {
  if (state_->disposed) {
    d.dispose();
    return;
  }
  // Members that are already disposed are dropped, so a long-lived group does not grow.
  std::erase_if(state_->items, [](const Disposable& x) { return x.isDisposed(); });
  state_->items.push_back(std::move(d));
}

void CompositeDisposable::dispose() const {
  // Marked first, so anything a member's clean-up adds to the group is disposed at once rather
  // than stored.
  state_->disposed = true;
  clear();
}

void CompositeDisposable::clear() const {
  // The list is detached before the loop because a clean-up may call add() or clear() on this
  // group, which would invalidate the iteration.
  auto items = std::exchange(state_->items, {});
  for (auto& d : items) d.dispose();
}

bool CompositeDisposable::isDisposed() const { return state_->disposed; }
size_t CompositeDisposable::count() const { return state_->items.size(); }
Disposable CompositeDisposable::asDisposable() const {
  return Disposable([s = *this] { s.dispose(); });
}

// ---- main-thread scheduler ----------------------------------------------------------------------

namespace {

struct Scheduler {
  std::mutex mutex;
  std::vector<std::function<void()>> queue;
  // Alive while the loop that drains the queue holds the poller.
  std::weak_ptr<int> token;
  bool everAttached = false;
};

Scheduler& scheduler() {
  static Scheduler s;
  return s;
}

void drain() {
  Scheduler& s = scheduler();
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(s.mutex);
    // Only the swap happens under the lock. The work then runs unlocked, so it may call post(),
    // and what it posts lands in the emptied queue for a later drain.
    batch.swap(s.queue);
  }
  for (auto& fn : batch) {
    // Caught per item, so one failing function does not lose the rest of the batch.
    try {
      fn();
    } catch (const std::exception& e) {
      Log::exception(std::string("Exception in main-thread work: ") + e.what());
    } catch (...) {
      Log::exception("Unknown exception in main-thread work");
    }
  }
}

}  // namespace

void MainThreadScheduler::attach() {
  Scheduler& s = scheduler();
  if (!s.token.expired()) return;
  Runtime* rt = Runtime::current();
  if (!rt) return;
  // Declared outside the locked block so the dropped functions are destroyed after the mutex is
  // released; a captured object's destructor could otherwise deadlock by posting.
  std::vector<std::function<void()>> stale;
  // Work posted before the first attach is kept, since no loop has owned it yet.
  if (s.everAttached) {
    // The loop that was to run this work has ended.
    std::lock_guard lock(s.mutex);
    stale.swap(s.queue);
  }
  auto token = std::make_shared<int>(0);
  s.token = token;
  s.everAttached = true;
  // The lambda's copy keeps the token alive after this function returns, so the token expires
  // together with the poller.
  rt->loop().addPoller([token] { drain(); });
}

void MainThreadScheduler::post(std::function<void()> fn) {
  // Comes before the lock because attach() may take the same non-recursive mutex.
  if (Log::onMainThread()) attach();
  Scheduler& s = scheduler();
  std::lock_guard lock(s.mutex);
  s.queue.push_back(std::move(fn));
}

size_t MainThreadScheduler::pendingCount() {
  Scheduler& s = scheduler();
  std::lock_guard lock(s.mutex);
  // Counts queued work only; a batch that drain() has already taken is not included.
  return s.queue.size();
}

// ---- engine sources -----------------------------------------------------------------------------

Observable<std::shared_ptr<AsyncOperation>> fromAsyncOperation(std::shared_ptr<AsyncOperation> op) {
  using Op = std::shared_ptr<AsyncOperation>;
  return Observable<Op>([op](Observer<Op> o) {
    if (!op) {
      o.onError(Error::argumentMissing("operation"));
      return Disposable{};
    }
    op->onCompleted([o, op](AsyncOperation&) {
      o.onNext(op);
      o.onCompleted();
    });
    // There is nothing to cancel: the callback stays registered with the operation, and a disposed
    // subscription ignores its events.
    return Disposable{};
  });
}

Observable<int64_t> everyUpdate() {
  return Observable<int64_t>([](Observer<int64_t> o) {
    Runtime* rt = Runtime::current();
    if (!rt) {
      o.onError(Error::invalidOperation("No engine Runtime is running."));
      return Disposable{};
    }
    auto token = std::make_shared<int>(0);
    int id = rt->loop().addPoller([o, token] { o.onNext(Time::frameCount()); });
    // Holds the token weakly, so this handle does not make a dead loop look alive; `rt` is
    // dereferenced only while the token exists.
    return Disposable([id, rt, w = std::weak_ptr<int>(token)] {
      // An expired token means the loop (and the poller with it) is gone.
      if (!w.expired()) rt->loop().remove(id);
    });
  });
}

namespace {

// State shared by the routine, its guard and the cancelling handle. Whichever sets `ended` first
// decides how the stream ends, and the others then do nothing.
struct RoutineStream {
  Observer<Unit> out;
  bool ended = false;
  uint64_t id = 0;
};

// Ends the stream when the routine's frame goes away without finishing (owner destroyed).
struct RoutineGuard {
  std::shared_ptr<RoutineStream> st;
  ~RoutineGuard() {
    if (st->ended) return;
    st->ended = true;
    auto out = std::exchange(st->out, {});
    out.onCompleted();
  }
};

Routine runAsStream(Routine inner, std::shared_ptr<RoutineStream> st) {
  RoutineGuard guard{st};
  std::optional<Error> error;
  try {
    co_await std::move(inner);
  } catch (...) {
    error = Error::fromCurrentException();
  }
  if (st->ended) co_return;
  st->ended = true;
  // Delivery happens outside the try block, and `out` is moved to a local so the shared state no
  // longer holds the observer while it is called.
  auto out = std::exchange(st->out, {});
  if (error) {
    out.onError(*error);
  } else {
    out.onNext(Unit{});
    out.onCompleted();
  }
}

}  // namespace

Observable<Unit> fromRoutine(std::function<Routine()> factory, const Object* owner) {
  return Observable<Unit>([factory, owner](Observer<Unit> o) {
    if (!factory) {
      o.onError(Error::argumentMissing("factory"));
      return Disposable{};
    }
    auto st = std::make_shared<RoutineStream>();
    st->out = o;
    // The factory runs here, once per subscription; if it throws, Observable::subscribe turns the
    // exception into a stream error.
    uint64_t id = Routine::start(owner, runAsStream(factory(), st));
    st->id = id;
    return Disposable([w = std::weak_ptr<RoutineStream>(st), id] {
      auto s = w.lock();
      if (!s || s->ended) return;
      // Set before stopping, so the guard destroyed with the routine's frame stays silent and
      // cancellation does not appear as completion.
      s->ended = true;
      s->out = {};
      if (id) Routine::stop(id);
    });
  });
}

}  // namespace engine::rx
