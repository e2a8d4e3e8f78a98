#pragma once
// Progress for asynchronous work: a sink that accepts fractions from 0 to 1, a divisible progress
// value whose children each own a fixed share of it (so nested work reports into one figure), and
// operations that add progress to streams: 1 on completion, or an estimate for work that reports
// none (approaching a target value, then 1 at the end).
//
// Main thread only. A sink that throws makes the report that reached it throw: from Report itself,
// or, inside the stream operations below, as an error of the resulting stream.
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "engine/rx/Rx.h"

namespace halvorn {

// Anything that accepts reports of values between 0 and 1.
class IProgress {
 public:
  virtual ~IProgress() = default;
  virtual void Report(float value) = 0;
};

using ProgressPtr = std::shared_ptr<IProgress>;

// A sink that calls `fn` with every report; absent when `fn` is empty.
ProgressPtr MakeProgress(std::function<void(float)> fn);

// A progress value that can be observed and divided. Its value starts at 0; observers receive
// the current value at once, then every change (an equal value notifies nobody). A child made by
// Divide(weight) moves this value by each of its own changes times `weight`; the child keeps its
// parent alive, and disposing the parent cuts every child's feed.
class DividableProgress : public IProgress, public std::enable_shared_from_this<DividableProgress> {
  struct Tag {
    explicit Tag() = default;
  };

 public:
  explicit DividableProgress(Tag) {}
  static std::shared_ptr<DividableProgress> Create();
  ~DividableProgress() override;
  DividableProgress(const DividableProgress&) = delete;
  DividableProgress& operator=(const DividableProgress&) = delete;

  float Value() const { return inner.value(); }
  // Sets the value; ignored once disposed.
  void Report(float value) override;
  void ReportDelta(float delta) { Report(Value() + delta); }

  // The value as a stream: current value first, then every change; completes on Dispose.
  engine::rx::Observable<float> AsObservable() const { return inner.asObservable(); }
  engine::rx::Disposable Subscribe(std::function<void(float)> onNext,
                                   std::function<void(const engine::rx::Error&)> onError = {},
                                   std::function<void()> onCompleted = {}) const;

  // A new child whose every change c moves this value by (c - previous c) × weight; a child
  // moving backwards moves this one back by the same weighted amount.
  std::shared_ptr<DividableProgress> Divide(float weight);
  // A child worth what is left of this value (1 − Value()) times `weight`.
  std::shared_ptr<DividableProgress> DivideRest(float weight) { return Divide((1.f - Value()) * weight); }

  // Drops the children's feeds and disposes the value: its observers complete and later reports
  // change nothing.
  void Dispose();
  bool IsDisposed() const { return inner.isDisposed(); }

  engine::rx::ReactiveProperty<float> inner{0.f};
  // The feeds from the children; made by the first Divide.
  std::optional<engine::rx::CompositeDisposable> cancel;

 private:
  // Listeners are called directly after each change, in the order they were added, so that an
  // exception of a parent's sink reaches the code that reported to a child.
  uint64_t addListener(std::function<void(float)> fn);
  void removeListener(uint64_t id);
  friend std::shared_ptr<DividableProgress> ToDividableProgress(const ProgressPtr& progress);

  std::map<uint64_t, std::function<void(float)>> listeners_;
  uint64_t nextListener_ = 0;
};

using DividableProgressPtr = std::shared_ptr<DividableProgress>;

// Absent stays absent, a divisible progress is returned as it is, and any other sink is wrapped
// in a new divisible progress whose every value, its initial 0 included, is reported to the sink.
DividableProgressPtr ToDividableProgress(const ProgressPtr& progress);

// `operation`, reporting 1 to `progress` when it completes (not when it fails).
template <class T>
engine::rx::Observable<T> ReportOnCompleted(engine::rx::Observable<T> operation, ProgressPtr progress) {
  if (!progress) return operation;
  return operation.doOnCompleted([progress] { progress->Report(1.f); });
}

namespace progress_detail {
// The factor by which what is left shrinks per tick, so that `countHint` ticks reach `progressHint`.
inline double EstimateStep(int countHint, float progressHint) {
  return std::pow(1.0 - double(progressHint), 1.0 / double(countHint));
}
}  // namespace progress_detail

// Estimated progress: each value of `reporter` reports 1 − rest after rest := rest × step, with
// step chosen so that `countHint` values reach `progressHint`; 1 when the operation completes.
// The reporter is followed only while the operation runs. Unchanged when `progress` or
// `reporter` is absent.
template <class T, class R>
engine::rx::Observable<T> FakeProgress(engine::rx::Observable<T> operation, ProgressPtr progress,
                                       std::optional<engine::rx::Observable<R>> reporter, int countHint,
                                       float progressHint = 0.8f) {
  namespace rx = engine::rx;
  if (!progress || !reporter) return operation;
  double step = progress_detail::EstimateStep(countHint, progressHint);
  return rx::Observable<T>([operation, progress, reporter = *reporter, step](rx::Observer<T> o) {
    struct State {
      double rest = 1.0;
      rx::Disposable ticks;
      rx::Disposable run;
    };
    auto st = std::make_shared<State>();
    st->ticks = reporter.subscribe([st, progress, step, o](const R&) {
      st->rest *= step;
      try {
        progress->Report(float(1.0 - st->rest));
      } catch (...) {
        o.onError(rx::Error::fromCurrentException());
      }
    });
    auto stopTicks = [st] {
      rx::Disposable ticks = std::exchange(st->ticks, {});
      ticks.dispose();
    };
    if (o.isStopped()) {
      stopTicks();
      return rx::Disposable{};
    }
    st->run = operation.subscribe([o](const T& v) { o.onNext(v); },
                                  [o, stopTicks](const rx::Error& e) {
                                    stopTicks();
                                    o.onError(e);
                                  },
                                  [o, stopTicks, progress] {
                                    stopTicks();
                                    try {
                                      progress->Report(1.f);
                                    } catch (...) {
                                      return o.onError(rx::Error::fromCurrentException());
                                    }
                                    o.onCompleted();
                                  });
    return rx::Disposable([st] {
      st->ticks.dispose();
      st->run.dispose();
    });
  });
}
template <class T, class R>
engine::rx::Observable<T> FakeProgress(engine::rx::Observable<T> operation, ProgressPtr progress,
                                       engine::rx::Observable<R> reporter, int countHint, float progressHint = 0.8f) {
  return FakeProgress<T, R>(std::move(operation), std::move(progress), std::optional(std::move(reporter)), countHint,
                            progressHint);
}

// FakeProgress with the frame tick as reporter: about `progressHint` after `frameHint` frames.
template <class T>
engine::rx::Observable<T> FakeProgressOnUpdate(engine::rx::Observable<T> operation, ProgressPtr progress,
                                               int frameHint = 100, float progressHint = 0.8f) {
  return FakeProgress<T, int64_t>(std::move(operation), std::move(progress), engine::rx::everyUpdate(), frameHint,
                                  progressHint);
}

// The same estimate, advanced once per value the operation itself delivers; 1 on completion.
template <class T>
engine::rx::Observable<T> FakeProgressOnNext(engine::rx::Observable<T> operation, ProgressPtr progress, int countHint,
                                             float progressHint = 0.8f) {
  namespace rx = engine::rx;
  if (!progress) return operation;
  double step = progress_detail::EstimateStep(countHint, progressHint);
  return rx::defer([operation, progress, step] {
    auto rest = std::make_shared<double>(1.0);
    return operation
        .tap([rest, progress, step](const T&) {
          *rest *= step;
          progress->Report(float(1.0 - *rest));
        })
        .doOnCompleted([progress] { progress->Report(1.f); });
  });
}

}  // namespace halvorn
