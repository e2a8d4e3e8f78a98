// The timer service as scripts see it:
//   local t = DTimer.TimerInfo.New(0.5, true, function(n, param) ... end, {"a"})
//   t.CombMode = true
//   t:Start()                      -- or MonoSingleton_DTimer.Instance:StartTimer(t)
#include "time/TimeBindings.h"

#include <memory>

#include "base/BaseBindings.h"
#include "time/DTimer.h"

namespace halvorn {
namespace {

using TimerInfo = DTimer::TimerInfo;
using TimerPtr = DTimer::TimerPtr;
using Callback = DTimer::CompleteCallback;

// The six constructor forms, chosen by the number of arguments and then by their types.
TimerPtr newDefault() { return std::make_shared<TimerInfo>(); }
// Among the four-argument forms the second argument decides: New(0.5, 2, f, {}) has a number there
// and lands here, while New(0.5, true, f, {}) has a boolean and goes to newForever.
TimerPtr newInterval(double left, double interval, Callback onComplete, ValueArray param) {
  return std::make_shared<TimerInfo>(left, interval, std::move(onComplete), std::move(param));
}
// Of the three-argument forms, this one needs a function in second place; a number there selects
// newRepeat.
TimerPtr newOnce(double left, Callback onComplete, ValueArray param) {
  return std::make_shared<TimerInfo>(left, std::move(onComplete), std::move(param));
}
TimerPtr newForever(double left, bool repeat, Callback onComplete, ValueArray param) {
  return std::make_shared<TimerInfo>(left, repeat, std::move(onComplete), std::move(param));
}
// Nil passes the array check as well as a table does, and it arrives here as an empty array.
TimerPtr newParam(double left, ValueArray param) { return std::make_shared<TimerInfo>(left, std::move(param)); }
TimerPtr newRepeat(double left, int32_t repeatNum, ValueArray param) {
  return std::make_shared<TimerInfo>(left, repeatNum, std::move(param));
}

}  // namespace

// Base classes go in before the classes that name them as parents, so the order of the calls below
// matters.
void RegisterTimeBindings(engine::lua::LuaState& s) {
  // A second call on the same state stops here, so no class is registered twice.
  if (!s.registerOnce("time")) return;
  RegisterBaseBindings(s);
  // DTimer names MonoNewSingleton<DTimer> as its parent below, so that base must already be known
  // to the state.
  RegisterMonoNewSingletonBases<DTimer>(s, "DTimer");
  s.beginClass<DTimer, MonoNewSingleton<DTimer>>("DTimer")
      .method<&DTimer::RemoveTimer>("RemoveTimer")
      .method<&DTimer::StartTimer>("StartTimer")
      .method<&DTimer::Clear>("Clear")
      .method<&DTimer::DoOnComp>("DoOnComp")
      .endClass();

  // Param crosses as a converted array, not as a live table: reading it builds a new table, so
  // writing into t.Param[1] leaves the timer's own values unchanged. To change them, assign a
  // whole table; its elements from 1 up to its length are taken and other keys are dropped.
  s.beginClass<TimerInfo>("DTimer.TimerInfo")
      .staticFunction<&newDefault, &newInterval, &newOnce, &newForever, &newParam, &newRepeat>("New")
      .method<&TimerInfo::clear>("clear")
      .method<&TimerInfo::WhenFinish>("WhenFinish")
      .method<&TimerInfo::OnComplete>("OnComplete")
      .method<&TimerInfo::SetParams>("SetParams")
      .method<&TimerInfo::RepeatForever>("RepeatForever")
      .method<&TimerInfo::Start>("Start")
      .method<&TimerInfo::Stop>("Stop")
      .method<&TimerInfo::ReStart>("ReStart")
      .method<&TimerInfo::SetSpeed>("SetSpeed")
      .method<&TimerInfo::SetPause>("SetPause")
      .field<&TimerInfo::Left>("Left")
      .field<&TimerInfo::Interval>("Interval")
      .field<&TimerInfo::Param>("Param")
      .field<&TimerInfo::EventName>("EventName")
      .field<&TimerInfo::RepeatNum>("RepeatNum")
      .field<&TimerInfo::MaxRepeatNum>("MaxRepeatNum")
      .field<&TimerInfo::RealTime>("RealTime")
      .field<&TimerInfo::CombMode>("CombMode")
      .field<&TimerInfo::IsStoped>("IsStoped")
      .field<&TimerInfo::Speed>("Speed")
      .field<&TimerInfo::Pause>("Pause")
      .field<&TimerInfo::_whenFinish>("_whenFinish")
      .field<&TimerInfo::OnComp>("OnComp")
      .field<&TimerInfo::LastTime>("LastTime")
      .field<&TimerInfo::index>("index")
      .endClass();
}

}  // namespace halvorn
