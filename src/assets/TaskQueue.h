#pragma once
// A queue of weighted asynchronous tasks. Running it starts the tasks in queue order with a cap
// on how many run at once and combines their progress into one value: each task owns the share
// weight ÷ (sum of all weights) of the overall progress (equal shares when the weights sum to 0
// or less), and the overall value is exactly 1 when the run completes.
//
// A task is a function that takes a progress sink (absent when the run has none) and returns a
// stream of unit values; the task is done when that stream completes. A task function that throws
// or a stream that fails ends that task with an error: the run then ends with it, or, with an
// error handler, the handler receives it and the other tasks go on.
//
// Main thread only. The queue keeps its entries until Clear(): running it removes nothing, and
// every run calls the task functions anew.
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "assets/Progress.h"
#include "engine/core/Routine.h"
#include "engine/rx/Rx.h"

namespace halvorn {

using TaskFunc = std::function<engine::rx::Observable<engine::rx::Unit>(ProgressPtr)>;

struct TaskWeightPair {
  TaskFunc Task;
  std::optional<float> Weight;

  float GetWeightOrDefault() const { return Weight.value_or(1.f); }
};

namespace task_detail {
template <class F>
struct IsStdFunction : std::false_type {};
template <class S>
struct IsStdFunction<std::function<S>> : std::true_type {};

// An empty std::function or a null pointer; a lambda is always present.
template <class F>
bool IsAbsent(const F& f) {
  if constexpr (std::is_pointer_v<F> || std::is_member_pointer_v<F> || IsStdFunction<F>::value)
    return f == nullptr;
  else
    return false;
}
}  // namespace task_detail

class TaskQueue {
 public:
  TaskQueue();
  TaskQueue(TaskQueue&& other);
  TaskQueue& operator=(TaskQueue&& other);
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Every task of every entry: entries in queue order, each entry's tasks in its own order. A
  // nested queue is read afresh on every call.
  std::vector<TaskWeightPair> All() const;
  // The number of entries; a nested queue counts as one.
  int Count() const;
  void Clear();

  void Add(TaskFunc taskFunc, std::optional<float> weight = std::nullopt);
  void Add(TaskWeightPair pair);

  // A task that runs `operation` (the same one on every run) and reports 1 when it completes.
  // Its values, of whatever type, only mark progress of the stream; the task delivers units.
  template <class T>
  void AddObservable(engine::rx::Observable<T> operation, std::optional<float> weight = std::nullopt) {
    engine::rx::Observable<engine::rx::Unit> units = operation.asUnit();
    Add([units](ProgressPtr progress) { return ReportOnCompleted(units, std::move(progress)); }, weight);
  }
  template <class T>
  void AddObservable(std::optional<engine::rx::Observable<T>> operation, std::optional<float> weight = std::nullopt) {
    if (operation) AddObservable(std::move(*operation), weight);
  }

  // A task that runs a frame routine on the main thread: the routine made by calling `routine`
  // with the given arguments (copied now) followed by the task's progress sink, which it may
  // report to. Reports 1 when the routine finishes. An absent routine is ignored. A coroutine
  // lambda may use its captures: the copy that made the routine lives until the routine ends.
  template <class F>
  requires std::is_invocable_r_v<engine::Routine, const F&, ProgressPtr>
  void AddCoroutine(F routine, std::optional<float> weight = std::nullopt) { addRoutine(std::move(routine), weight); }
  template <class F, class A1>
  requires std::is_invocable_r_v<engine::Routine, const F&, const A1&, ProgressPtr>
  void AddCoroutine(F routine, A1 a1, std::optional<float> weight = std::nullopt) {
    addRoutine(std::move(routine), weight, std::move(a1));
  }
  template <class F, class A1, class A2>
  requires std::is_invocable_r_v<engine::Routine, const F&, const A1&, const A2&, ProgressPtr>
  void AddCoroutine(F routine, A1 a1, A2 a2, std::optional<float> weight = std::nullopt) {
    addRoutine(std::move(routine), weight, std::move(a1), std::move(a2));
  }
  template <class F, class A1, class A2, class A3>
  requires std::is_invocable_r_v<engine::Routine, const F&, const A1&, const A2&, const A3&, ProgressPtr>
  void AddCoroutine(F routine, A1 a1, A2 a2, A3 a3, std::optional<float> weight = std::nullopt) {
    addRoutine(std::move(routine), weight, std::move(a1), std::move(a2), std::move(a3));
  }
  template <class F, class A1, class A2, class A3, class A4>
  requires std::is_invocable_r_v<engine::Routine, const F&, const A1&, const A2&, const A3&, const A4&, ProgressPtr>
  void AddCoroutine(F routine, A1 a1, A2 a2, A3 a3, A4 a4, std::optional<float> weight = std::nullopt) {
    addRoutine(std::move(routine), weight, std::move(a1), std::move(a2), std::move(a3), std::move(a4));
  }

  // Appends `other` as one entry standing for its tasks as they are when this queue is read, so
  // tasks added to `other` later are included. With a weight, each of those tasks weighs (its own
  // weight, or 1) × weight; without one, their weights stay. `other` may be destroyed meanwhile:
  // the entry keeps its tasks. Ignored when absent.
  void AddTaskQueue(const TaskQueue& other, std::optional<float> weight = std::nullopt);
  void AddTaskQueue(const TaskQueue* other, std::optional<float> weight = std::nullopt) {
    if (other) AddTaskQueue(*other, weight);
  }

  // Deferred: when started, calls every task function in queue order (with a child of the
  // divisible form of `progress`, or with none), then starts their streams in queue order, at most
  // `maxConcurrent` at a time. With `catchIgnore`, a task's error goes to it and the task counts as
  // completed; without, the first error ends the run (running tasks are cancelled, waiting ones
  // never start). When all are done, reports 1 to the progress and delivers one unit value.
  engine::rx::Observable<engine::rx::Unit> ToObservable(ProgressPtr progress = nullptr,
                                                        std::function<void(const engine::rx::Error&)> catchIgnore = {},
                                                        int maxConcurrent = 8) const;

 private:
  // An entry appends its tasks to the list it is given.
  using Entry = std::function<void(std::vector<TaskWeightPair>&)>;
  struct State {
    std::vector<Entry> entries;
  };

  template <class F, class... A>
  void addRoutine(F routine, std::optional<float> weight, A... args) {
    if (task_detail::IsAbsent(routine)) return;
    Add(
        [routine = std::move(routine), args...](ProgressPtr progress) {
          // The routine's frame may refer to the closure and the arguments: both live until the
          // run of the task ends.
          auto call = std::make_shared<std::function<engine::Routine()>>(
              [routine, args..., progress] { return routine(args..., progress); });
          auto made = engine::rx::fromRoutine([call] { return (*call)(); }).finally([call] {});
          return ReportOnCompleted(std::move(made), std::move(progress));
        },
        weight);
  }

  static void collect(const State& state, std::vector<TaskWeightPair>& out);

  std::shared_ptr<State> state_;
};

}  // namespace halvorn
