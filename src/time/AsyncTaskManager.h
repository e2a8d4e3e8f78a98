#pragma once
// Blocking work on background threads, with every hook that touches the game on the main thread.
//
// An `AsyncTask` describes the work: `Pre` (main thread, just before its thread starts), `Do` (its
// own new thread), `Go` (each progress report, main thread), `Update` (once per frame while it
// runs) and `Post` (the result of `Do`, main thread, once). The manager is advanced once per frame
// from the frame loop's poll phase. Per frame, for each running task in start order: reports
// published so far go to `Go` in the order published, then `Update`, then, if the thread was seen
// to have ended before the reports were taken, `Post` with the result and the task is retired. Then
// waiting tasks start as far as their group limits allow, in arrival order.
//
// Threads: one thread per task, created when it starts and always joined (at retirement, and at
// the latest when the manager is destroyed; nothing is detached). A `Do` that throws is logged on
// its thread and its result is a single `false`; `Post` is still called.
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Singletons.h"
#include "time/ValueArray.h"

namespace halvorn {

class AsyncTask;

class AsyncTaskManager : public MonoNewSingleton<AsyncTaskManager> {
  ENGINE_OBJECT(AsyncTaskManager, HalvornBehaviour)

 public:
  // Handed to `Do`, one per running task; used on the task's thread.
  class Progress {
   public:
    Progress(AsyncTaskManager& manager, AsyncTask& task) : manager_(manager), task_(task) {}
    AsyncTask& Task() const { return task_; }
    // Queues one report; `Go` receives it on the main thread in the next advance. Any thread.
    void PublishProgress(ValueArray report);

   private:
    AsyncTaskManager& manager_;
    AsyncTask& task_;
  };

  // The manager's record of one task, from `QueueTask` to retirement.
  struct ThreadWork {
    std::shared_ptr<AsyncTask> Task;
    int32_t group = 0;                                             // taken when queued, so counts stay right
    std::function<ValueArray(const ValueArray&, Progress&)> work;  // copy of Do, read by the thread
    std::thread Thread;
    ValueArray RunningArgs;  // input given to Execute; read by the thread
    ValueArray Result;       // written by the thread before `ended` is set
    std::atomic<bool> ended{false};
    std::mutex lock;  // the task's lock: guards ProgressList
    std::vector<ValueArray> ProgressList;
  };

  AsyncTaskManager() = default;
  ~AsyncTaskManager() override;

  // Most tasks of a group that may run at once; a group without an entry is unlimited.
  std::map<int32_t, int32_t> GroupSetting;
  // Tasks of each group running now.
  std::map<int32_t, int32_t> ThreadGroup;
  // How many tasks of each group have ever had to wait (a statistic).
  std::map<int32_t, int32_t> TaskQueue;
  // Running tasks in start order, and tasks waiting for their group in arrival order. Main thread.
  std::vector<std::unique_ptr<ThreadWork>> RunningList;
  std::vector<std::unique_ptr<ThreadWork>> WaitList;

  // Main thread. Starts the task now if its group has room, otherwise puts it on the wait list.
  // A task that is already queued or running is refused (logged): one task, one record.
  void QueueTask(const std::shared_ptr<AsyncTask>& task, ValueArray input);
  bool CanExecute(const AsyncTask& task);
  // Any thread: appends a report to the task's list, if the task is running.
  void AddProgress(const AsyncTask& task, ValueArray report);

  // The per-frame advance (the frame loop calls it; tests and tools may too). Main thread.
  void Advance();

  // Running tasks by id, as the workers see them.
  size_t ThreadingCount() const;

 protected:
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  void ExecuteTask(std::unique_ptr<ThreadWork> work);
  static void RunWork(AsyncTaskManager* manager, ThreadWork* work);
  // Delivers the reports queued so far; on an error the ones not yet delivered stay queued.
  static void DeliverProgress(ThreadWork& work);
  void JoinAll();

  mutable std::mutex dicLock_;  // guards ThreadingDic (read by workers)
  std::map<int32_t, ThreadWork*> ThreadingDic;
  int pollerId_ = 0;
  bool advancing_ = false;
};

class AsyncTask : public std::enable_shared_from_this<AsyncTask> {
 public:
  using PreFn = std::function<bool()>;
  using DoFn = std::function<ValueArray(const ValueArray& input, AsyncTaskManager::Progress& progress)>;
  using ValuesFn = std::function<void(const ValueArray&)>;
  using UpdateFn = std::function<void()>;

  // Group 0, or the given group. Ids come from a process-wide counter; the first task gets 1.
  AsyncTask() : AsyncTask(0) {}
  explicit AsyncTask(int32_t group);

  int32_t Id() const { return id_; }
  int32_t Group() const { return group_; }

  PreFn Pre;        // main thread, just before the thread starts; its result is not used
  DoFn Do;          // the work, on the task's own thread
  ValuesFn Go;      // each progress report, main thread
  ValuesFn Post;    // the result of Do, main thread, once
  UpdateFn Update;  // once per frame while the task runs, main thread

  // Hands the task to the manager. The task must be owned by a shared_ptr.
  void Execute(ValueArray input = {});
  void OnProgress(const ValueArray& args) {
    if (Go) Go(args);
  }
  void OnUpdate() {
    if (Update) Update();
  }

  // Queued or running (between Execute and retirement).
  bool IsBusy() const { return busy_; }

 private:
  friend class AsyncTaskManager;
  const int32_t id_;
  const int32_t group_;
  bool busy_ = false;  // main thread
};

}  // namespace halvorn
