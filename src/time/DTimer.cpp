#include "time/DTimer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/EngineGlobal.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace halvorn {

namespace {

int32_t saturatingAdd(int32_t a, int64_t b) {
  int64_t s = int64_t(a) + b;
  if (s > INT32_MAX) return INT32_MAX;
  if (s < INT32_MIN) return INT32_MIN;
  return int32_t(s);
}

// How close to 0 Left counts as reached, in seconds of timer time. Frame steps such as 1/60 are
// not exact in binary, and a sum of them lands a few ulps off an exact due time (Left 5.6e-17
// after 30 steps of 1/60 towards 0.5); far below a frame, so it never makes a timer early.
constexpr double DueTolerance = 1e-6;

// Completions of a timer whose Left has reached 0 (within the tolerance) or below, before the
// repeat limit. Computed in double and clamped, so a huge lateness or a NaN cannot overflow. An
// Interval that is not above zero counts one completion, so such a timer fires at most once per
// frame.
int64_t completionsDue(double left, double interval) {
  double q = interval > 0 ? std::floor((DueTolerance - left) / interval) + 1 : 1;
  if (!(q >= 1)) q = 1;
  if (q > double(INT32_MAX)) q = double(INT32_MAX);
  return int64_t(q);
}

// Report order: the completion that fell due earliest first, then the timer started first. The
// repeat number only separates the completions of one timer with the same lateness.
bool reportsBefore(const DTimer::CompleteSortInfo& a, const DTimer::CompleteSortInfo& b) {
  if (a.time != b.time) return a.time > b.time;
  if (a.timer->index != b.timer->index) return a.timer->index < b.timer->index;
  return a.repeatNum < b.repeatNum;
}

}  // namespace

// ---- TimerInfo -------------------------------------------------------------------------------

DTimer::TimerInfo::TimerInfo(double left, double interval, CompleteCallback onComplete, ValueArray param) {
  Left = left;
  Interval = interval;
  OnComp = std::move(onComplete);
  Param = std::move(param);
}

DTimer::TimerInfo::TimerInfo(double left, CompleteCallback onComplete, ValueArray param) {
  Left = Interval = left;
  OnComp = std::move(onComplete);
  Param = std::move(param);
}

DTimer::TimerInfo::TimerInfo(double left, bool /*repeat*/, CompleteCallback onComplete, ValueArray param) {
  Left = Interval = left;
  OnComp = std::move(onComplete);
  Param = std::move(param);
  MaxRepeatNum = -1;
}

DTimer::TimerInfo::TimerInfo(double left, ValueArray param) {
  Left = Interval = left;
  Param = std::move(param);
  MaxRepeatNum = 1;
}

DTimer::TimerInfo::TimerInfo(double left, int32_t repeatNum, ValueArray param) {
  Left = Interval = left;
  MaxRepeatNum = repeatNum;
  Param = std::move(param);
}

void DTimer::TimerInfo::clear() {
  Left = 0;
  Interval = 0;
  Param.clear();
  EventName.clear();
  RepeatNum = 0;
  MaxRepeatNum = 1;
  RealTime = true;
  CombMode = false;
  IsStoped = false;
  Speed = 1;
  Pause = false;
  PauseTime = 0;
  _whenFinish = nullptr;
  OnComp = nullptr;
  LastTime = 0;
  index = 0;
}

void DTimer::TimerInfo::Reset() {
  IsStoped = true;
  _whenFinish = nullptr;
  OnComp = nullptr;
  Speed = 1;
  Pause = false;
}

DTimer::TimerInfo& DTimer::TimerInfo::WhenFinish(FinishPredicate predicate) {
  _whenFinish = std::move(predicate);
  return *this;
}

DTimer::TimerInfo& DTimer::TimerInfo::OnComplete(CompleteCallback callback) {
  OnComp = std::move(callback);
  return *this;
}

DTimer::TimerInfo& DTimer::TimerInfo::SetParams(ValueArray param) {
  Param = std::move(param);
  return *this;
}

DTimer::TimerInfo& DTimer::TimerInfo::RepeatForever() {
  MaxRepeatNum = -1;
  return *this;
}

DTimer::TimerInfo& DTimer::TimerInfo::Start() {
  TimerPtr self = weak_from_this().lock();
  if (!self) {
    engine::Log::error("DTimer.TimerInfo[Start]: the timer is not owned by a shared_ptr");
    return *this;
  }
  if (DTimer* service = DTimer::Instance()) service->StartTimer(self);
  return *this;
}

DTimer::TimerInfo& DTimer::TimerInfo::Stop() {
  Left = 0;
  IsStoped = true;
  if (owner_) owner_->Unlink(*this);
  Reset();
  return *this;
}

DTimer::TimerInfo& DTimer::TimerInfo::ReStart() {
  RepeatNum = 0;
  IsStoped = false;
  Left = Interval;
  return Start();
}

DTimer::TimerInfo& DTimer::TimerInfo::SetSpeed(float speed) {
  Speed = speed;
  return *this;
}

DTimer::TimerInfo& DTimer::TimerInfo::SetPause(bool pause) {
  if (pause == Pause) return *this;
  Pause = pause;
  double now = DTimer::ClockNow(RealTime);
  if (pause)
    PauseTime = now;
  else
    LastTime += now - PauseTime;
  return *this;
}

// ---- DTimer ----------------------------------------------------------------------------------

DTimer::~DTimer() { Clear(); }

void DTimer::onDestroy() { Clear(); }

void DTimer::update() {
  HalvornBehaviour::update();
  Advance();
}

double DTimer::ClockNow(bool realTime) {
  return realTime ? engine::Time::realtimeSinceStartupAsDouble() : engine::Time::timeAsDouble();
}

bool DTimer::IsRegistered(const TimerInfo& timer) const { return timer.owner_ == this; }

void DTimer::StartTimer(const TimerPtr& timer) {
  if (!timer || timer->owner_ == this) return;
  if (timer->owner_) timer->owner_->Unlink(*timer);  // registered with the service of an older runtime
  timer->LastTime = ClockNow(timer->RealTime);
  // A timer started while paused counts its pause from now, so resuming does not also subtract
  // the time before the start.
  if (timer->Pause) timer->PauseTime = timer->LastTime;
  timer->index = timerIndex++;
  timer->owner_ = this;
  _timerList.push_back(timer);
}

void DTimer::RemoveTimer(const TimerPtr& timer) {
  if (!timer) return;
  timer->Reset();
  if (timer->owner_) timer->owner_->Unlink(*timer);
}

void DTimer::Unlink(TimerInfo& timer) {
  if (timer.owner_ != this) return;
  timer.owner_ = nullptr;
  for (size_t i = 0; i < _timerList.size(); ++i) {
    if (_timerList[i].get() != &timer) continue;
    Detach(i);
    return;
  }
}

void DTimer::Detach(size_t position) {
  if (walking_) {
    _timerList[position] = nullptr;
    ++holes_;
  } else {
    _timerList.erase(_timerList.begin() + std::ptrdiff_t(position));
  }
}

void DTimer::Compact() {
  if (holes_ == 0) return;
  std::erase(_timerList, nullptr);
  holes_ = 0;
}

void DTimer::Clear() {
  for (auto& t : _timerList) {
    if (!t) continue;
    t->Reset();
    t->owner_ = nullptr;
  }
  if (walking_) {
    for (auto& t : _timerList) t = nullptr;
    holes_ = _timerList.size();
  } else {
    _timerList.clear();
    holes_ = 0;
  }
  deleteList.clear();
  timerIndex = 0;
}

void DTimer::DoOnComp(const TimerPtr& timer) {
  if (!timer || timer->owner_ != this || !timer->OnComp) return;
  CompleteCallback callback = timer->OnComp;  // the callback may reset its own timer
  ValueArray param = timer->Param;
  callback(0, param);
}

void DTimer::Advance() {
  if (advancing_) return;  // a callback that advances the service again does nothing
  if (EngineGlobal::LuaError) return;
  if (Count() == 0) return;
  advancing_ = true;
  // Runs on every exit, also when a predicate or callback raises an error: the records of this
  // frame are dropped (none is ever reported twice) and finished timers are removed.
  struct Settle {
    DTimer& d;
    ~Settle() {
      d.walking_ = false;
      d.Compact();
      d.sortList.clear();
      d.RemoveFinished();
      d.advancing_ = false;
    }
  } settle{*this};

  Walk();
  std::sort(sortList.begin(), sortList.end(), reportsBefore);
  Deliver();
}

void DTimer::Walk() {
  // Each clock is read once per advance, so every timer of a frame sees the same instant.
  const double realNow = ClockNow(true);
  const double gameNow = ClockNow(false);
  walking_ = true;
  // Timers started during the walk are not advanced in this frame.
  const size_t count = _timerList.size();
  for (size_t i = 0; i < count; ++i) {
    TimerInfo* t = _timerList[i].get();
    if (!t) continue;
    if (t->_whenFinish) {
      TimerPtr keep = _timerList[i];
      FinishPredicate predicate = t->_whenFinish;  // the predicate may reset its own timer
      if (predicate()) {
        deleteList.push_back(keep);
        continue;
      }
      if (!_timerList[i]) continue;
    }
    if (t->Pause) continue;

    const double now = t->RealTime ? realNow : gameNow;
    const double elapsed = now - t->LastTime;
    t->LastTime = now;
    t->Left -= elapsed * double(t->Speed);
    if (t->Left > DueTolerance) continue;

    int64_t n = completionsDue(t->Left, t->Interval);
    const bool forever = t->MaxRepeatNum == -1;
    if (!forever && int64_t(t->RepeatNum) + n > t->MaxRepeatNum) n = int64_t(t->MaxRepeatNum) - t->RepeatNum;

    // n < 1 here means the timer is already at or past its limit: it ends without a report.
    if (n >= 1) {
      const double late = std::isnan(t->Left) || t->Left > 0 ? 0 : -t->Left;
      const double interval = t->Interval > 0 ? t->Interval : 0;
      if (t->CombMode) {
        t->RepeatNum = saturatingAdd(t->RepeatNum, n);
        if (t->OnComp) sortList.push_back({_timerList[i], late, t->RepeatNum});
      } else {
        const int64_t reported = std::min<int64_t>(n, MaxReportsPerTimer);
        for (int64_t k = 0; k < reported; ++k) {
          t->RepeatNum = saturatingAdd(t->RepeatNum, 1);
          if (t->OnComp) sortList.push_back({_timerList[i], late - interval * double(k), t->RepeatNum});
        }
        t->RepeatNum = saturatingAdd(t->RepeatNum, n - reported);
      }
    }

    if (forever || t->RepeatNum < t->MaxRepeatNum)
      t->Left += t->Interval * double(n);  // lands in (0, Interval], give or take the tolerance
    else
      deleteList.push_back(_timerList[i]);
  }
  walking_ = false;
  Compact();
}

void DTimer::Deliver() {
  // Callbacks may start, stop or clear timers; they never change this list. A record whose timer
  // has lost its callback meanwhile (stopped, removed, cleared) is skipped. A callback that
  // reports a fatal script error (EngineGlobal::LuaError) stops the delivery: nothing fires while
  // the flag is set, and the rest of this frame's records are dropped.
  for (size_t k = 0; k < sortList.size(); ++k) {
    if (EngineGlobal::LuaError) break;
    TimerInfo& t = *sortList[k].timer;
    if (!t.OnComp) continue;
    CompleteCallback callback = t.OnComp;  // the callback may reset its own timer
    ValueArray param = t.Param;
    callback(sortList[k].repeatNum, param);
  }
}

void DTimer::RemoveFinished() {
  if (deleteList.empty()) return;
  // Finished timers go even if a callback started them again in this frame.
  bool any = false;
  for (auto& t : deleteList) {
    t->Reset();
    if (t->owner_ == this) {
      t->owner_ = nullptr;
      any = true;
    }
  }
  deleteList.clear();
  if (any) std::erase_if(_timerList, [this](const TimerPtr& t) { return !t || t->owner_ != this; });
}

}  // namespace halvorn
