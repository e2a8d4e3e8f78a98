#pragma once
// Observable streams: the engine's asynchronous operations.
//
// An Observable<T> is deferred: nothing runs until subscribe(). A subscription then receives zero
// or more values followed by exactly one completion or one error; anything a source sends after
// that is dropped. Disposing the subscription cancels it: no further deliveries, and the source's
// clean-up (the Disposable its subscribe function returned) runs once. The clean-up also runs
// after the terminal event.
//
// Main thread only. Operators deliver on the thread that feeds them; the engine's own sources
// (frame ticks, routines, the main-thread scheduler, bundle and web operations) feed them on the
// main thread. Work finishing on another thread hands its result over with
// MainThreadScheduler::post.
//
// A subscription made without an error handler writes the error to the engine log as an
// exception. Exceptions thrown by the functions given to operators become errors of the stream.
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Routine.h"

namespace engine {
class Object;
}

namespace engine::rx {

// ---- errors -------------------------------------------------------------------------------------

enum class ErrorKind : int32_t {
  ArgumentMissing = 0,     // a required argument was absent; `param` names it
  ArgumentOutOfRange = 1,  // an argument outside its range; `param` names it
  Argument = 2,            // any other bad argument (an unknown enumeration value...)
  InvalidOperation = 3,    // the call does not fit the current state
  InvalidData = 4,         // malformed or truncated input
  NotSupported = 5,
  Loader = 6,     // the asset loader's own failures; `type` says which
  Exception = 7,  // an exception thrown by a function given to an operator
};

struct Error {
  ErrorKind kind = ErrorKind::InvalidOperation;
  std::string message;
  std::string param;  // the argument's name, for the argument kinds
  std::string type;   // a finer type name ("AssetNotFoundException"); empty: the kind's name

  static Error argumentMissing(std::string param);
  static Error argumentOutOfRange(std::string param, std::string message = {});
  static Error argument(std::string message, std::string param = {});
  static Error invalidOperation(std::string message);
  static Error invalidData(std::string message);
  static Error notSupported(std::string message);
  static Error loader(std::string type, std::string message);
  static Error fromException(const std::exception& e);
  static Error fromCurrentException();

  // The type name ("InvalidOperation", or `type` when set).
  std::string typeName() const;
  // "<type name>: <message>".
  std::string describe() const;
  bool is(ErrorKind k) const { return kind == k; }
};

const char* kindName(ErrorKind kind);

// Writes an error that reached a subscription without an error handler to the engine log.
void reportUnhandled(const Error& error);

// ---- disposables --------------------------------------------------------------------------------

// A handle to a clean-up action that runs at most once. Copies share the action.
class Disposable {
 public:
  Disposable() = default;
  explicit Disposable(std::function<void()> action);
  static Disposable empty() { return {}; }

  void dispose() const;
  // True once dispose() ran (an empty handle is never disposed).
  bool isDisposed() const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  struct State {
    std::function<void()> action;
    bool disposed = false;
  };
  std::shared_ptr<State> state_;
};

// A group of disposables disposed together. Copies share the group. Adding to a disposed group
// disposes the newcomer at once.
class CompositeDisposable {
 public:
  CompositeDisposable();
  void add(Disposable d) const;
  // Disposes every member; the group stays disposed.
  void dispose() const;
  // Disposes every member and empties the group; it stays usable.
  void clear() const;
  bool isDisposed() const;
  size_t count() const;
  Disposable asDisposable() const;

 private:
  struct State {
    std::vector<Disposable> items;
    bool disposed = false;
  };
  std::shared_ptr<State> state_;
};

// A value that carries no data and only marks an event.
struct Unit {
  friend bool operator==(Unit, Unit) { return true; }
};

// ---- main-thread scheduler ----------------------------------------------------------------------

class MainThreadScheduler {
 public:
  // Queues `fn` for the next update (the loop's poller phase): it never runs during the call that
  // posted it. Any thread may post; a post from the main thread also makes sure the scheduler is
  // registered with the running loop (attach() does that alone). Work queued while a frame drains
  // the queue runs in the following frame. Work of a loop that has ended is dropped.
  static void post(std::function<void()> fn);
  // Registers the scheduler's poller with the current loop. Main thread.
  static void attach();
  static size_t pendingCount();
};

// ---- observers and observables ------------------------------------------------------------------

template <class T>
class Observable;

namespace detail {

template <class T>
struct Callbacks {
  std::function<void(const T&)> onNext;
  std::function<void(const Error&)> onError;
  std::function<void()> onCompleted;
};

// The receiving end of one subscription: enforces one terminal event and runs the source's
// clean-up after it or on disposal.
template <class T>
class Sink {
 public:
  explicit Sink(Callbacks<T> cb) : cb_(std::move(cb)) {}

  void next(const T& v) {
    if (stopped_) return;
    ++depth_;
    if (cb_.onNext) {
      try {
        cb_.onNext(v);
      } catch (...) {
        --depth_;
        error(Error::fromCurrentException());
        return;
      }
    }
    --depth_;
    settle();
  }
  void error(const Error& e) {
    if (stopped_) return;
    stopped_ = true;
    ++depth_;
    if (cb_.onError)
      cb_.onError(e);
    else
      reportUnhandled(e);
    --depth_;
    finish();
  }
  void completed() {
    if (stopped_) return;
    stopped_ = true;
    ++depth_;
    if (cb_.onCompleted) cb_.onCompleted();
    --depth_;
    finish();
  }
  void dispose() {
    stopped_ = true;
    finish();
  }
  void setUpstream(Disposable d) {
    if (stopped_) {
      d.dispose();
      return;
    }
    upstream_ = std::move(d);
  }
  bool stopped() const { return stopped_; }

 private:
  void settle() {
    if (stopped_) finish();
  }
  // Runs the clean-up and lets go of the callbacks, which breaks reference cycles through them.
  // While a callback is running, letting go of it waits until it returns.
  void finish() {
    Disposable up = std::move(upstream_);
    upstream_ = Disposable{};
    up.dispose();
    if (depth_ == 0) cb_ = {};
  }

  Callbacks<T> cb_;
  Disposable upstream_;
  bool stopped_ = false;
  int depth_ = 0;
};

}  // namespace detail

// The handle a source sends its events to. Events after the terminal one are dropped.
template <class T>
class Observer {
 public:
  Observer() = default;
  explicit Observer(std::shared_ptr<detail::Sink<T>> sink) : sink_(std::move(sink)) {}
  void onNext(const T& v) const {
    if (sink_) sink_->next(v);
  }
  void onError(const Error& e) const {
    if (sink_) sink_->error(e);
  }
  void onCompleted() const {
    if (sink_) sink_->completed();
  }
  // True once the subscription ended (terminal event or disposal).
  bool isStopped() const { return !sink_ || sink_->stopped(); }

 private:
  std::shared_ptr<detail::Sink<T>> sink_;
};

template <class T>
Observable<T> just(T value);
template <class T>
Observable<T> empty();
template <class T>
Observable<T> throwError(Error error);
template <class T>
Observable<T> merge(std::vector<Observable<T>> sources, int maxConcurrent = std::numeric_limits<int>::max());

namespace detail {
template <class T>
struct IsObservable : std::false_type {};
template <class U>
struct IsObservable<Observable<U>> : std::true_type {
  using value_type = U;
};
template <class T>
class MergeState;
}  // namespace detail

template <class T>
class Observable {
 public:
  using value_type = T;
  using SubscribeFn = std::function<Disposable(Observer<T>)>;

  // An observable that completes at once.
  Observable() = default;
  // Deferred creation: `subscribe` runs for every subscription, sends its events to the observer
  // and returns the clean-up to run on cancellation or after the terminal event.
  explicit Observable(SubscribeFn subscribe) : fn_(std::make_shared<SubscribeFn>(std::move(subscribe))) {}

  Disposable subscribe(std::function<void(const T&)> onNext = {}, std::function<void(const Error&)> onError = {},
                       std::function<void()> onCompleted = {}) const {
    auto sink = std::make_shared<detail::Sink<T>>(
        detail::Callbacks<T>{std::move(onNext), std::move(onError), std::move(onCompleted)});
    Observer<T> in(sink);
    Disposable up;
    if (fn_) {
      try {
        up = (*fn_)(in);
      } catch (...) {
        in.onError(Error::fromCurrentException());
      }
    } else {
      in.onCompleted();
    }
    sink->setUpstream(std::move(up));
    return Disposable([sink] { sink->dispose(); });
  }
  // Feeds this stream into another observer (an operator's downstream, a subject).
  template <class O>
  Disposable subscribeWith(O o) const {
    return subscribe([o](const T& v) { o.onNext(v); }, [o](const Error& e) { o.onError(e); }, [o] { o.onCompleted(); });
  }

  // ---- operators ----

  template <class F, class U = std::invoke_result_t<F, const T&>>
  Observable<U> map(F f) const {
    return Observable<U>([src = *this, f](Observer<U> o) {
      return src.subscribe([o, f](const T& v) { o.onNext(f(v)); }, [o](const Error& e) { o.onError(e); },
                           [o] { o.onCompleted(); });
    });
  }

  template <class P>
  Observable<T> where(P pred) const {
    return Observable<T>([src = *this, pred](Observer<T> o) {
      return src.subscribe(
          [o, pred](const T& v) {
            if (pred(v)) o.onNext(v);
          },
          [o](const Error& e) { o.onError(e); }, [o] { o.onCompleted(); });
    });
  }

  // The first value, then completion; an error "Sequence contains no elements." when the source
  // completes without one.
  Observable<T> first() const {
    return Observable<T>([src = *this](Observer<T> o) {
      return src.subscribe(
          [o](const T& v) {
            o.onNext(v);
            o.onCompleted();
          },
          [o](const Error& e) { o.onError(e); },
          [o] { o.onError(Error::invalidOperation("Sequence contains no elements.")); });
    });
  }
  // The first value matching `pred`.
  template <class P>
  Observable<T> first(P pred) const {
    return where(std::move(pred)).first();
  }

  // Each value becomes a stream; their values are merged in arrival order, at most
  // `maxConcurrent` inner streams at a time. Completes when the source and every inner stream did.
  template <class F, class R = std::invoke_result_t<F, const T&>>
  Observable<typename detail::IsObservable<R>::value_type> selectMany(
      F f, int maxConcurrent = std::numeric_limits<int>::max()) const {
    using U = typename detail::IsObservable<R>::value_type;
    return Observable<U>([src = *this, f, maxConcurrent](Observer<U> o) {
      auto state = std::make_shared<detail::MergeState<U>>(o, maxConcurrent);
      Disposable outer = src.subscribe(
          [state, f](const T& v) {
            if (state->stopped()) return;
            std::optional<Observable<U>> inner;
            try {
              inner.emplace(f(v));
            } catch (...) {
              state->fail(Error::fromCurrentException());
              return;
            }
            state->add(std::move(*inner));
          },
          [state](const Error& e) { state->fail(e); }, [state] { state->outerDone(); });
      state->setOuter(outer);
      return Disposable([state] { state->cancel(); });
    });
  }

  // When this stream completes, continues with the stream made from its last value (completes
  // without a value when there was none).
  template <class F, class R = std::invoke_result_t<F, const T&>>
  Observable<typename detail::IsObservable<R>::value_type> continueWith(F f) const {
    using U = typename detail::IsObservable<R>::value_type;
    return Observable<U>([src = *this, f](Observer<U> o) {
      struct State {
        std::optional<T> last;
        Disposable inner;
        bool cancelled = false;
      };
      auto st = std::make_shared<State>();
      Disposable outer = src.subscribe([st](const T& v) { st->last = v; }, [o](const Error& e) { o.onError(e); },
                                       [o, st, f] {
                                         if (!st->last) return o.onCompleted();
                                         std::optional<Observable<U>> next;
                                         try {
                                           next.emplace(f(*st->last));
                                         } catch (...) {
                                           return o.onError(Error::fromCurrentException());
                                         }
                                         Disposable d = next->subscribeWith(o);
                                         if (st->cancelled)
                                           d.dispose();
                                         else
                                           st->inner = d;
                                       });
      return Disposable([st, outer] {
        st->cancelled = true;
        outer.dispose();
        st->inner.dispose();
        st->inner = {};
      });
    });
  }
  template <class U>
  Observable<U> continueWith(Observable<U> next) const {
    return continueWith([next](const T&) { return next; });
  }

  // This stream's values, then those of `next` once this one completed.
  Observable<T> concat(Observable<T> next) const { return merge<T>({*this, std::move(next)}, 1); }

  // On an error, continues with the stream `handler` makes from it.
  template <class F>
  Observable<T> catchError(F handler) const {
    return Observable<T>([src = *this, handler](Observer<T> o) {
      struct State {
        Disposable inner;
        bool cancelled = false;
      };
      auto st = std::make_shared<State>();
      Disposable outer = src.subscribe([o](const T& v) { o.onNext(v); },
                                       [o, st, handler](const Error& e) {
                                         std::optional<Observable<T>> next;
                                         try {
                                           next.emplace(handler(e));
                                         } catch (...) {
                                           return o.onError(Error::fromCurrentException());
                                         }
                                         Disposable d = next->subscribeWith(o);
                                         if (st->cancelled)
                                           d.dispose();
                                         else
                                           st->inner = d;
                                       },
                                       [o] { o.onCompleted(); });
      return Disposable([st, outer] {
        st->cancelled = true;
        outer.dispose();
        st->inner.dispose();
        st->inner = {};
      });
    });
  }

  // Runs `action` once when the subscription ends: after the terminal event reached the
  // subscriber, or on cancellation.
  Observable<T> finally(std::function<void()> action) const {
    return Observable<T>([src = *this, action](Observer<T> o) {
      auto once = std::make_shared<Disposable>(action);
      Disposable d = src.subscribe([o](const T& v) { o.onNext(v); },
                                   [o, once](const Error& e) {
                                     o.onError(e);
                                     once->dispose();
                                   },
                                   [o, once] {
                                     o.onCompleted();
                                     once->dispose();
                                   });
      return Disposable([d, once] {
        d.dispose();
        once->dispose();
      });
    });
  }

  // Side effects, run before the event is passed on.
  Observable<T> tap(std::function<void(const T&)> onNext, std::function<void(const Error&)> onError = {},
                    std::function<void()> onCompleted = {}) const {
    return Observable<T>([src = *this, onNext, onError, onCompleted](Observer<T> o) {
      return src.subscribe(
          [o, onNext](const T& v) {
            if (onNext) onNext(v);
            o.onNext(v);
          },
          [o, onError](const Error& e) {
            if (onError) {
              try {
                onError(e);
              } catch (...) {
                return o.onError(Error::fromCurrentException());
              }
            }
            o.onError(e);
          },
          [o, onCompleted] {
            if (onCompleted) {
              try {
                onCompleted();
              } catch (...) {
                return o.onError(Error::fromCurrentException());
              }
            }
            o.onCompleted();
          });
    });
  }
  Observable<T> doOnCompleted(std::function<void()> fn) const { return tap({}, {}, std::move(fn)); }
  Observable<T> doOnError(std::function<void(const Error&)> fn) const { return tap({}, std::move(fn), {}); }

  // Every event is delivered at the next update of the main-thread scheduler, never during the
  // call that produced it; the order is kept.
  Observable<T> observeOnMainThread() const {
    return Observable<T>([src = *this](Observer<T> o) {
      return src.subscribe([o](const T& v) { MainThreadScheduler::post([o, v] { o.onNext(v); }); },
                           [o](const Error& e) { MainThreadScheduler::post([o, e] { o.onError(e); }); },
                           [o] { MainThreadScheduler::post([o] { o.onCompleted(); }); });
    });
  }

  // Drops the values; a unit value marks completion.
  Observable<Unit> asUnit() const {
    return map([](const T&) { return Unit{}; });
  }

 private:
  std::shared_ptr<const SubscribeFn> fn_;
};

// ---- sources ------------------------------------------------------------------------------------

template <class T, class F>
Observable<T> create(F subscribe) {
  return Observable<T>(std::function<Disposable(Observer<T>)>(std::move(subscribe)));
}

// Makes the stream when subscribed (so a factory's side effects wait for the subscription).
template <class F, class R = std::invoke_result_t<F>>
R defer(F factory) {
  using U = typename detail::IsObservable<R>::value_type;
  return Observable<U>([factory](Observer<U> o) { return factory().subscribeWith(o); });
}

template <class T>
Observable<T> just(T value) {
  return Observable<T>([value](Observer<T> o) {
    o.onNext(value);
    o.onCompleted();
    return Disposable{};
  });
}
inline Observable<Unit> justUnit() { return just(Unit{}); }

template <class T>
Observable<T> empty() {
  return Observable<T>([](Observer<T> o) {
    o.onCompleted();
    return Disposable{};
  });
}

template <class T>
Observable<T> never() {
  return Observable<T>([](Observer<T>) { return Disposable{}; });
}

template <class T>
Observable<T> throwError(Error error) {
  return Observable<T>([error](Observer<T> o) {
    o.onError(error);
    return Disposable{};
  });
}

// Values of every source in arrival order, at most `maxConcurrent` subscribed at a time, started
// in list order; the next one starts as soon as a running one completes.
template <class T>
Observable<T> merge(std::vector<Observable<T>> sources, int maxConcurrent) {
  return Observable<T>([sources = std::move(sources), maxConcurrent](Observer<T> o) {
    auto state = std::make_shared<detail::MergeState<T>>(o, maxConcurrent);
    for (const auto& s : sources) state->add(s);
    state->outerDone();
    return Disposable([state] { state->cancel(); });
  });
}

// One source after another.
template <class T>
Observable<T> concat(std::vector<Observable<T>> sources) {
  return merge(std::move(sources), 1);
}

// Delivers the operation once it is done (at once when it already is), then completes.
Observable<std::shared_ptr<AsyncOperation>> fromAsyncOperation(std::shared_ptr<AsyncOperation> op);

// The frame count of every frame from the next one on (delivered in the loop's poller phase).
// Fails with an invalid-operation error when no engine Runtime is running.
Observable<int64_t> everyUpdate();

// Runs the routine made by `factory` when subscribed; delivers one unit value and completes when
// it ends. An exception in the routine becomes the stream's error; a routine stopped because its
// owner was destroyed completes without a value. Disposing stops the routine.
Observable<Unit> fromRoutine(std::function<Routine()> factory, const Object* owner = nullptr);

// ---- subjects -----------------------------------------------------------------------------------

// Remembers the last value it receives; when completed, delivers that value and completion to
// every waiting subscriber, and at once to every later one. An error is delivered to every waiting
// subscriber and at once to every later one. Copies share the subject.
template <class T>
class AsyncSubject {
 public:
  AsyncSubject() : s_(std::make_shared<State>()) {}

  void onNext(const T& v) const {
    if (s_->done || s_->disposed) return;
    s_->last = v;
  }
  void onError(const Error& e) const {
    auto s = s_;  // a subscriber may drop the subject while receiving
    if (s->done || s->disposed) return;
    s->done = true;
    s->error = e;
    auto waiting = std::exchange(s->observers, {});
    for (auto& [id, o] : waiting) o.onError(e);
  }
  void onCompleted() const {
    auto s = s_;
    if (s->done || s->disposed) return;
    s->done = true;
    auto waiting = std::exchange(s->observers, {});
    for (auto& [id, o] : waiting) {
      if (s->last) o.onNext(*s->last);
      o.onCompleted();
    }
  }
  // Lets go of every waiting subscriber (they receive nothing more); later subscriptions fail
  // with an invalid-operation error.
  void dispose() const {
    s_->disposed = true;
    s_->observers.clear();
  }

  bool isCompleted() const { return s_->done; }
  bool hasObservers() const { return !s_->observers.empty(); }
  const std::optional<T>& value() const { return s_->last; }

  Observable<T> asObservable() const {
    return Observable<T>([w = std::weak_ptr<State>(s_)](Observer<T> o) {
      auto s = w.lock();
      if (!s || s->disposed) {
        o.onError(Error::invalidOperation("The subject is disposed."));
        return Disposable{};
      }
      if (s->done) {
        if (s->error) {
          o.onError(*s->error);
        } else {
          if (s->last) o.onNext(*s->last);
          o.onCompleted();
        }
        return Disposable{};
      }
      uint64_t id = s->nextId++;
      s->observers.emplace(id, o);
      return Disposable([w, id] {
        if (auto s = w.lock()) s->observers.erase(id);
      });
    });
  }

 private:
  struct State {
    std::optional<T> last;
    std::optional<Error> error;
    bool done = false;
    bool disposed = false;
    uint64_t nextId = 0;
    std::map<uint64_t, Observer<T>> observers;
  };
  std::shared_ptr<State> s_;
};

// An observable value. A subscriber receives the current value at once, then every change;
// setting a value equal to the current one notifies nobody. Disposing completes every subscriber
// (and every later one at once). Destroying the property disposes it.
template <class T>
class ReactiveProperty {
 public:
  explicit ReactiveProperty(T initial = T{}) : s_(std::make_shared<State>()) { s_->value = std::move(initial); }
  ~ReactiveProperty() {
    if (s_) dispose();
  }
  ReactiveProperty(const ReactiveProperty&) = delete;
  ReactiveProperty& operator=(const ReactiveProperty&) = delete;
  ReactiveProperty(ReactiveProperty&&) noexcept = default;

  const T& value() const { return s_->value; }
  void setValue(T v) {
    if (s_->disposed || v == s_->value) return;
    s_->value = std::move(v);
    notify();
  }
  // Notifies even when the value is unchanged.
  void setValueAndForceNotify(T v) {
    if (s_->disposed) return;
    s_->value = std::move(v);
    notify();
  }
  void dispose() {
    auto s = s_;  // a subscriber may destroy the property while receiving
    if (s->disposed) return;
    s->disposed = true;
    auto observers = std::exchange(s->observers, {});
    for (auto& [id, o] : observers) o.onCompleted();
  }
  bool isDisposed() const { return s_->disposed; }
  size_t observerCount() const { return s_->observers.size(); }

  Observable<T> asObservable() const {
    return Observable<T>([w = std::weak_ptr<State>(s_)](Observer<T> o) {
      auto s = w.lock();
      if (!s || s->disposed) {
        o.onCompleted();
        return Disposable{};
      }
      uint64_t id = s->nextId++;
      s->observers.emplace(id, o);
      T current = s->value;  // a copy: the subscriber may change the value while receiving it
      o.onNext(current);
      return Disposable([w, id] {
        if (auto s = w.lock()) s->observers.erase(id);
      });
    });
  }

 private:
  struct State {
    T value{};
    bool disposed = false;
    uint64_t nextId = 0;
    std::map<uint64_t, Observer<T>> observers;
  };
  void notify() {
    // Subscribers may subscribe, unsubscribe, set the value or destroy the property while being
    // notified; each one present at the start receives this value unless it left before its turn.
    auto s = s_;
    auto snapshot = s->observers;
    T v = s->value;
    for (auto& [id, o] : snapshot)
      if (s->observers.count(id)) o.onNext(v);
  }
  std::shared_ptr<State> s_;
};

// ---- merge state --------------------------------------------------------------------------------

namespace detail {

template <class T>
class MergeState : public std::enable_shared_from_this<MergeState<T>> {
 public:
  MergeState(Observer<T> out, int maxConcurrent) : out_(std::move(out)), cap_(maxConcurrent < 1 ? 1 : maxConcurrent) {}

  bool stopped() const { return stopped_; }
  void add(Observable<T> source) {
    if (stopped_) return;
    pending_.push_back(std::move(source));
    drain();
  }
  void outerDone() {
    outerDone_ = true;
    checkDone();
  }
  void setOuter(Disposable d) {
    if (stopped_)
      d.dispose();
    else
      outer_ = std::move(d);
  }
  void fail(const Error& e) {
    if (stopped_) return;
    cancel();
    out_.onError(e);
  }
  void cancel() {
    if (stopped_) return;
    stopped_ = true;
    pending_.clear();
    auto inners = std::move(inners_);
    inners_.clear();
    for (auto& [id, d] : inners) d.dispose();
    Disposable outer = std::move(outer_);
    outer_ = {};
    outer.dispose();
  }

 private:
  void drain() {
    if (draining_) return;
    draining_ = true;
    while (!stopped_ && active_ < cap_ && !pending_.empty()) {
      Observable<T> next = std::move(pending_.front());
      pending_.erase(pending_.begin());
      ++active_;
      uint64_t id = nextId_++;
      auto self = this->shared_from_this();
      Disposable d = next.subscribe([self](const T& v) { self->out_.onNext(v); },
                                    [self](const Error& e) { self->fail(e); }, [self, id] { self->innerDone(id); });
      if (!stopped_ && !finished_.erase(id)) inners_.emplace(id, d);
    }
    draining_ = false;
    checkDone();
  }
  void innerDone(uint64_t id) {
    if (stopped_) return;
    --active_;
    if (!inners_.erase(id)) finished_.insert({id, true});
    drain();
  }
  void checkDone() {
    if (stopped_ || draining_ || !outerDone_ || active_ > 0 || !pending_.empty()) return;
    cancel();
    out_.onCompleted();
  }

  Observer<T> out_;
  int cap_;
  int active_ = 0;
  bool outerDone_ = false;
  bool stopped_ = false;
  bool draining_ = false;
  uint64_t nextId_ = 0;
  std::vector<Observable<T>> pending_;
  std::map<uint64_t, Disposable> inners_;
  std::map<uint64_t, bool> finished_;  // inners that completed before their subscribe returned
  Disposable outer_;
};

}  // namespace detail

}  // namespace engine::rx
