#include "time/AsyncTaskManager.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace halvorn {

namespace {

std::atomic<int32_t> g_nextTaskId{1};

std::string describeCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void logTaskError(int32_t id, const char* hook, const std::string& what) {
  engine::Log::error(engine::formatIndexed("AsyncTask{0}[{1}]: {2}", {std::to_string(id), hook, what}));
}

}  // namespace

// ---- AsyncTask -------------------------------------------------------------------------------

AsyncTask::AsyncTask(int32_t group) : id_(g_nextTaskId.fetch_add(1)), group_(group) {}

void AsyncTask::Execute(ValueArray input) {
  std::shared_ptr<AsyncTask> self = weak_from_this().lock();
  if (!self) {
    logTaskError(id_, "Execute", "the task is not owned by a shared_ptr");
    return;
  }
  AsyncTaskManager* manager = AsyncTaskManager::Instance();
  if (!manager) {
    logTaskError(id_, "Execute", "no task manager (no engine runtime)");
    return;
  }
  manager->QueueTask(self, std::move(input));
}

// ---- Progress --------------------------------------------------------------------------------

void AsyncTaskManager::Progress::PublishProgress(ValueArray report) { manager_.AddProgress(task_, std::move(report)); }

// ---- AsyncTaskManager ------------------------------------------------------------------------

AsyncTaskManager::~AsyncTaskManager() { JoinAll(); }

void AsyncTaskManager::onEnable() {
  if (pollerId_ == 0 && engine::Runtime::current())
    pollerId_ = engine::Runtime::current()->loop().addPoller([this] { Advance(); });
}

void AsyncTaskManager::onDisable() {
  if (pollerId_ != 0 && engine::Runtime::current()) engine::Runtime::current()->loop().remove(pollerId_);
  pollerId_ = 0;
}

void AsyncTaskManager::onDestroy() {
  onDisable();
  JoinAll();
}

// Waits for every running thread. Their Post hooks are not called: the manager is going away and
// the game objects they would touch may be gone too. Waiting tasks were never started.
void AsyncTaskManager::JoinAll() {
  for (auto& w : RunningList)
    if (w->Thread.joinable()) w->Thread.join();
  {
    std::lock_guard<std::mutex> guard(dicLock_);
    ThreadingDic.clear();
  }
  for (auto& w : RunningList) w->Task->busy_ = false;
  for (auto& w : WaitList) w->Task->busy_ = false;
  RunningList.clear();
  WaitList.clear();
  ThreadGroup.clear();
}

bool AsyncTaskManager::CanExecute(const AsyncTask& task) {
  int32_t& running = ThreadGroup[task.Group()];  // a new group is recorded with 0
  auto it = GroupSetting.find(task.Group());
  int32_t limit = it == GroupSetting.end() ? INT32_MAX : it->second;
  return running < limit;
}

void AsyncTaskManager::QueueTask(const std::shared_ptr<AsyncTask>& task, ValueArray input) {
  if (!task) return;
  if (task->busy_) {
    // A second record under the same id would misroute progress and retire the wrong entry.
    logTaskError(task->Id(), "Execute", "the task is already queued or running");
    return;
  }
  task->busy_ = true;
  auto work = std::make_unique<ThreadWork>();
  work->Task = task;
  work->group = task->Group();
  work->RunningArgs = std::move(input);
  if (CanExecute(*task)) {
    ExecuteTask(std::move(work));
  } else {
    TaskQueue[work->group] += 1;
    WaitList.push_back(std::move(work));
  }
}

void AsyncTaskManager::ExecuteTask(std::unique_ptr<ThreadWork> work) {
  ThreadWork* w = work.get();
  AsyncTask& task = *w->Task;
  // The thread reads its own copy of Do, so the caller may reassign the task's fields meanwhile.
  w->work = task.Do;
  ThreadGroup[w->group] += 1;
  RunningList.push_back(std::move(work));
  {
    std::lock_guard<std::mutex> guard(dicLock_);
    ThreadingDic[task.Id()] = w;
  }
  if (task.Pre) {
    // The thread must start even if Pre fails, or the task would never be retired.
    try {
      task.Pre();
    } catch (...) {
      logTaskError(task.Id(), "Pre", describeCurrentException());
    }
  }
  try {
    w->Thread = std::thread(&AsyncTaskManager::RunWork, this, w);
  } catch (const std::system_error& e) {
    // No thread could be made: the task ends at once with a failed result.
    logTaskError(task.Id(), "Do", std::string("cannot start a thread: ") + e.what());
    w->Result = ValueArray{false};
    w->ended.store(true, std::memory_order_release);
  }
}

void AsyncTaskManager::RunWork(AsyncTaskManager* manager, ThreadWork* work) {
  Progress progress(*manager, *work->Task);
  ValueArray result;
  try {
    if (!work->work) throw std::runtime_error("the task has no work (Do is not set)");
    result = work->work(work->RunningArgs, progress);
  } catch (...) {
    logTaskError(work->Task->Id(), "Do", describeCurrentException());
    result = ValueArray{false};
  }
  work->Result = std::move(result);
  work->ended.store(true, std::memory_order_release);
}

void AsyncTaskManager::AddProgress(const AsyncTask& task, ValueArray report) {
  // Both locks are held so that a record cannot be retired between the lookup and the append; the
  // main thread never takes them in the other order.
  std::lock_guard<std::mutex> guard(dicLock_);
  auto it = ThreadingDic.find(task.Id());
  if (it == ThreadingDic.end()) return;  // not running (a report after the end is dropped)
  std::lock_guard<std::mutex> taskGuard(it->second->lock);
  it->second->ProgressList.push_back(std::move(report));
}

size_t AsyncTaskManager::ThreadingCount() const {
  std::lock_guard<std::mutex> guard(dicLock_);
  return ThreadingDic.size();
}

void AsyncTaskManager::DeliverProgress(ThreadWork& work) {
  // Take the batch out under the lock, deliver it without holding the lock (Go may run for a while
  // and the worker should not stall on its next report). If Go fails, the reports after the failed
  // one go back to the front of the list: nothing is delivered twice and nothing is lost.
  std::vector<ValueArray> batch;
  {
    std::lock_guard<std::mutex> guard(work.lock);
    if (work.ProgressList.empty()) return;
    batch.swap(work.ProgressList);
  }
  size_t next = 0;
  try {
    for (; next < batch.size(); ++next) {
      const ValueArray report = std::move(batch[next]);
      work.Task->OnProgress(report);
    }
  } catch (...) {
    std::lock_guard<std::mutex> guard(work.lock);
    work.ProgressList.insert(work.ProgressList.begin(), std::make_move_iterator(batch.begin() + next + 1),
                             std::make_move_iterator(batch.end()));
    throw;
  }
}

void AsyncTaskManager::Advance() {
  if (advancing_) return;  // a hook that advances the manager again does nothing
  advancing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{advancing_};

  // Only the tasks running when the walk began: a task started by a hook of this walk gets its
  // first look in the next frame, so no Post ever comes in the frame of its Execute.
  size_t remaining = RunningList.size();
  size_t i = 0;
  while (remaining > 0 && i < RunningList.size()) {
    --remaining;
    ThreadWork& w = *RunningList[i];
    const bool ended = w.ended.load(std::memory_order_acquire);
    DeliverProgress(w);  // errors of Go propagate; the remaining reports stay queued
    w.Task->OnUpdate();  // errors of Update propagate
    if (!ended) {
      ++i;
      continue;
    }
    if (w.Thread.joinable()) w.Thread.join();  // it has finished; this only reaps it
    AsyncTask& task = *w.Task;
    // The id is released before Post so that Post may execute the same task again; the group
    // keeps counting it until Post has returned, so a task queued by Post waits its turn.
    {
      std::lock_guard<std::mutex> guard(dicLock_);
      ThreadingDic.erase(task.Id());
    }
    task.busy_ = false;
    try {
      if (!task.Post) throw std::runtime_error("no completion handler (Post is not set)");
      task.Post(w.Result);
    } catch (...) {
      logTaskError(task.Id(), "Post", describeCurrentException());
    }
    ThreadGroup[w.group] -= 1;
    RunningList.erase(RunningList.begin() + std::ptrdiff_t(i));
  }

  for (size_t k = 0; k < WaitList.size();) {
    if (!CanExecute(*WaitList[k]->Task)) {
      ++k;
      continue;
    }
    std::unique_ptr<ThreadWork> work = std::move(WaitList[k]);
    WaitList.erase(WaitList.begin() + std::ptrdiff_t(k));
    ExecuteTask(std::move(work));
  }
}

}  // namespace halvorn
