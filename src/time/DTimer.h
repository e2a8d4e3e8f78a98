#pragma once
// The scripts' timer service. A script describes a timer as a `TimerInfo` (delay, interval, repeat
// limit, clock, speed, callback and parameters) and starts it; once per frame (the component's
// update hook) the service advances every running timer and calls the callbacks that fell due.
//
// All completions of all timers in one frame are reported in the order in which they fell due
// (ties: the timer started first comes first). Without `CombMode` a timer that is several
// intervals late reports each completion; with it, one report carries the last repeat number.
// Repeating timers keep their phase. Each timer runs on the real-time clock (seconds since
// start-up) or on the scaled game clock, at its own speed, and can be paused.
//
// Main thread only. Timers are shared between the scripts and the service (shared_ptr); the
// service holds the running ones. Callbacks may start, stop and clear timers; errors they raise
// propagate out of the advance, after the frame's bookkeeping is settled (see Advance).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Singletons.h"
#include "time/ValueArray.h"

namespace halvorn {

class DTimer : public MonoNewSingleton<DTimer> {
  ENGINE_OBJECT(DTimer, HalvornBehaviour)

 public:
  class TimerInfo;
  using TimerPtr = std::shared_ptr<TimerInfo>;
  // Completion callback: (repeat number, the timer's Param).
  using CompleteCallback = std::function<void(int32_t repeatNum, const ValueArray& param)>;
  // When it returns true the timer ends without a callback. Must not start or stop timers.
  using FinishPredicate = std::function<bool()>;

  // One completion waiting to be reported in the current frame.
  struct CompleteSortInfo {
    TimerPtr timer;
    double time = 0;        // seconds since this completion fell due
    int32_t repeatNum = 0;  // the repeat number to report
  };

  // Most completions of one timer reported one by one in a frame. A timer later than that (a
  // millisecond timer after an hour's pause) still counts every completion and keeps its phase,
  // but only the first ones are reported, so a long stall cannot exhaust memory.
  static constexpr int32_t MaxReportsPerTimer = 100000;

  DTimer() = default;
  ~DTimer() override;

  // Registers the timer (nothing if it is registered): LastTime = its clock now, index = the next
  // start number, appended to the running list.
  void StartTimer(const TimerPtr& timer);
  // Resets the timer and takes it off the running list.
  void RemoveTimer(const TimerPtr& timer);
  // Resets every registered timer and empties the lists; start numbers begin at 0 again.
  void Clear();
  // Calls a registered timer's callback at once with repeat number 0; nothing else changes.
  void DoOnComp(const TimerPtr& timer);

  // The per-frame advance (the update hook calls it). Does nothing while EngineGlobal::LuaError
  // is set: LastTime stays, so the time is counted at the next advance.
  void Advance();

  bool IsRegistered(const TimerInfo& timer) const;
  size_t Count() const { return _timerList.size() - holes_; }

  // Current reading of the real-time clock or the game clock, seconds.
  static double ClockNow(bool realTime);

  // Running timers in start order (entries may read null inside an advance).
  std::vector<TimerPtr> _timerList;
  std::vector<TimerPtr> deleteList;
  int32_t timerIndex = 0;
  std::vector<CompleteSortInfo> sortList;

 protected:
  void update() override;
  void onDestroy() override;

 private:
  void Walk();
  void Deliver();
  void RemoveFinished();
  void Unlink(TimerInfo& timer);  // off the running list, without a reset
  void Detach(size_t position);
  void Compact();

  bool advancing_ = false;
  bool walking_ = false;  // inside the walk: removals leave a null entry, compacted afterwards
  size_t holes_ = 0;
};

class DTimer::TimerInfo : public std::enable_shared_from_this<DTimer::TimerInfo> {
 public:
  // Defaults only.
  TimerInfo() = default;
  // Left = left, Interval = interval.
  TimerInfo(double left, double interval, CompleteCallback onComplete, ValueArray param);
  // Left = Interval = left; one completion.
  TimerInfo(double left, CompleteCallback onComplete, ValueArray param);
  // Left = Interval = left, repeating forever. The flag is not consulted: this form always repeats.
  TimerInfo(double left, bool repeat, CompleteCallback onComplete, ValueArray param);
  // Left = Interval = left, one completion, no callback yet.
  TimerInfo(double left, ValueArray param);
  // Left = Interval = left, MaxRepeatNum = repeatNum, no callback yet.
  TimerInfo(double left, int32_t repeatNum, ValueArray param);

  double Left = 0;           // seconds until the next completion (negative inside an advance)
  double Interval = 0;       // seconds between completions; also the delay ReStart uses
  ValueArray Param;          // passed unchanged to the callback
  std::string EventName;     // free label for the scripts
  int32_t RepeatNum = 0;     // completions so far
  int32_t MaxRepeatNum = 1;  // completions after which the timer ends; -1: never ends
  bool RealTime = true;      // true: real-time clock; false: scaled game clock
  bool CombMode = false;     // one report for all completions of a frame
  bool IsStoped = false;
  float Speed = 1;  // factor on elapsed time
  bool Pause = false;
  // Clock readings, seconds. Kept in double: a float reading loses milliseconds after a few hours.
  double PauseTime = 0;
  FinishPredicate _whenFinish;
  CompleteCallback OnComp;
  double LastTime = 0;
  int32_t index = 0;  // start order

  // Restores every field to its default (the service's registration is not touched).
  void clear();
  TimerInfo& WhenFinish(FinishPredicate predicate);
  TimerInfo& OnComplete(CompleteCallback callback);
  TimerInfo& SetParams(ValueArray param);
  TimerInfo& RepeatForever();
  // StartTimer on the service. The timer must be owned by a shared_ptr.
  TimerInfo& Start();
  // Left = 0, IsStoped, then removed from the service.
  TimerInfo& Stop();
  // From the start: RepeatNum = 0, Left = Interval, then StartTimer (a running timer just begins
  // a full interval again).
  TimerInfo& ReStart();
  TimerInfo& SetSpeed(float speed);
  // Pausing records the clock reading; resuming moves LastTime on by the paused span.
  TimerInfo& SetPause(bool pause);

 private:
  friend class DTimer;
  void Reset();
  DTimer* owner_ = nullptr;  // the service it is registered with
};

}  // namespace halvorn
