/*
 * Turns a list of weighted tasks into one stream with one progress figure. Each entry is a closure
 * that appends its tasks to a list, so collect reads a plain task and a nested queue the same way.
 * The entries sit in a State shared with nesting queues and with the streams from ToObservable,
 * which read it only when they run, so they see later additions and still work after the queue
 * object is gone.
 */
#include "assets/TaskQueue.h"

namespace halvorn {

namespace rx = engine::rx;
using rx::Unit;

TaskQueue::TaskQueue() : state_(std::make_shared<State>()) {}

// A moved-from queue is empty and stays usable; queues that nested it keep its tasks.
TaskQueue::TaskQueue(TaskQueue&& other) : state_(std::exchange(other.state_, std::make_shared<State>())) {}

TaskQueue& TaskQueue::operator=(TaskQueue&& other) {
  if (this != &other) state_ = std::exchange(other.state_, std::make_shared<State>());
  return *this;
}

void TaskQueue::collect(const State& state, std::vector<TaskWeightPair>& out) {
  for (const Entry& entry : state.entries) entry(out);
}

std::vector<TaskWeightPair> TaskQueue::All() const {
  std::vector<TaskWeightPair> out;
  collect(*state_, out);
  return out;
}

int TaskQueue::Count() const { return int(state_->entries.size()); }

// Empties the shared State, so queues that nested this one and streams not yet started lose these
// tasks too.
void TaskQueue::Clear() { state_->entries.clear(); }

void TaskQueue::Add(TaskFunc taskFunc, std::optional<float> weight) {
  Add(TaskWeightPair{std::move(taskFunc), weight});
}

void TaskQueue::Add(TaskWeightPair pair) {
  state_->entries.push_back([pair = std::move(pair)](std::vector<TaskWeightPair>& out) { out.push_back(pair); });
}

void TaskQueue::AddTaskQueue(const TaskQueue& other, std::optional<float> weight) {
  state_->entries.push_back([nested = other.state_, weight](std::vector<TaskWeightPair>& out) {
    // Marks where the nested tasks begin, so that the weight leaves earlier ones in the list
    // alone. With weight 0.5, nested weights of 2 and none become 1 and 0.5.
    size_t first = out.size();
    collect(*nested, out);
    if (!weight) return;
    for (size_t i = first; i < out.size(); ++i) out[i].Weight = out[i].GetWeightOrDefault() * *weight;
  });
}

namespace {

// A task function that throws ends its own task with that error instead of the whole run.
rx::Observable<Unit> StartTask(const TaskFunc& task, ProgressPtr progress) {
  try {
    return task(std::move(progress));
  } catch (...) {
    return rx::throwError<Unit>(rx::Error::fromCurrentException());
  }
}

}  // namespace

rx::Observable<Unit> TaskQueue::ToObservable(ProgressPtr progress, std::function<void(const rx::Error&)> catchIgnore,
                                             int maxConcurrent) const {
  return rx::Observable<Unit>([state = state_, progress, catchIgnore, maxConcurrent](rx::Observer<Unit> o) {
    DividableProgressPtr divisible = ToDividableProgress(progress);
    std::vector<TaskWeightPair> pairs;
    collect(*state, pairs);

    std::vector<rx::Observable<Unit>> runs;
    runs.reserve(pairs.size());
    if (divisible) {
      // Weights 1 and 3 total 4 and give shares of 0.25 and 0.75.
      float total = 0.f;
      for (const auto& pair : pairs) total += pair.GetWeightOrDefault();
      // Weights that sum to nothing cannot be shared out: every task then gets the same share.
      bool equalShares = !(total > 0.f);
      float equalShare = pairs.empty() ? 0.f : 1.f / float(pairs.size());
      for (const auto& pair : pairs) {
        float share = equalShares ? equalShare : pair.GetWeightOrDefault() / total;
        runs.push_back(StartTask(pair.Task, divisible->Divide(share)));
      }
    } else {
      for (const auto& pair : pairs) runs.push_back(StartTask(pair.Task, nullptr));
    }
    if (catchIgnore) {
      // Wrapped one by one before the merge, so that an error ends only its own task; caught after
      // the merge, it would already have ended the run.
      for (auto& run : runs)
        run = run.catchError([catchIgnore](const rx::Error& e) {
          catchIgnore(e);
          return rx::empty<Unit>();
        });
    }
    return rx::merge(std::move(runs), maxConcurrent)
        .subscribe(
            {}, [o](const rx::Error& e) { o.onError(e); },
            [o, divisible] {
              // Makes up what rounding of the shares, or tasks that stopped short of 1, left open.
              // A sink that throws here ends the run with an error, and no unit is delivered.
              if (divisible) {
                try {
                  divisible->Report(1.f);
                } catch (...) {
                  return o.onError(rx::Error::fromCurrentException());
                }
              }
              o.onNext(Unit{});
              o.onCompleted();
            });
  });
}

}  // namespace halvorn
