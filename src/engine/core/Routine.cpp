/*
 * Keeps two tables in the current World: pending waits and the C++ coroutines that use them. A
 * co_await suspends the coroutine and schedules an entry; once the wait is over, a frame pass
 * takes that entry out and its callback resumes the coroutine through resumeRoutine, which also
 * retires it when it finishes or was stopped. Callbacks carry ids instead of State pointers, so a
 * routine that has gone is simply not found. Each entry ends through its resume callback or its
 * drop callback, never both.
 */
#include "engine/core/Routine.h"

#include "engine/core/Failure.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World_private.h"

namespace engine {
using detail::World;

namespace {

World* world() { return World::current; }

// The table owns the State, so the pointer holds only until the entry is erased. Look it up again
// after running any outside code.
Routine::State* findState(uint64_t id) {
  auto* w = world();
  if (!w) return nullptr;
  auto it = w->routineStates.find(id);
  return it == w->routineStates.end() ? nullptr : it->second.get();
}

void eraseState(uint64_t id) {
  if (auto* w = world()) {
    auto it = w->routineStates.find(id);
    if (it == w->routineStates.end()) return;
    // Move out first: destroying the frame may run destructors that touch the runner.
    std::unique_ptr<Routine::State> owned = std::move(it->second);
    w->routineStates.erase(it);
  }
}

// Called once the root is done. An error thrown in a nested routine reaches the root only if its
// parents let it pass, since ChildAwaiter rethrows it in the parent.
void reportError(Routine::State& s) {
  auto& err = s.root.promise().error;
  if (!err) return;
  std::string where = s.owner ? s.owner->name() : std::string("(no owner)");
  try {
    std::rethrow_exception(err);
  } catch (...) {
    logCaughtException("in a routine of " + where, s.owner.get());
  }
  err = nullptr;
}

// Resumes `h` (the root or a nested routine) of routine `id`, then retires it if it finished or
// was stopped while running.
void resumeRoutine(uint64_t id, std::coroutine_handle<> h) {
  Routine::State* s = findState(id);
  if (!s) return;
  s->running = true;
  // The wait that led here is already out of the table. With entry 0, a stop() made from inside
  // the routine goes to dropState instead of cancelling a spent id.
  s->entry = 0;
  h.resume();
  // The resumed code may have removed the state, so the old pointer can't be reused.
  s = findState(id);
  if (!s) return;
  s->running = false;
  // Tested before cancelled, so a routine that was stopped but still ran to its end has its error
  // logged.
  if (s->root.done()) {
    reportError(*s);
    eraseState(id);
  } else if (s->cancelled) {
    eraseState(id);
  }
}

void dropState(uint64_t id) {
  Routine::State* s = findState(id);
  if (!s) return;
  // A coroutine frame must not be destroyed while it executes, so a running routine is only
  // marked.
  if (s->running)
    s->cancelled = true;  // retired when it next suspends
  else
    eraseState(id);
}

bool due(const detail::RoutineEntry& e, const World& w) {
  using K = Wait::Kind;
  // A wait begun in frame 10 is first checked in frame 11, even one of zero seconds.
  if (e.frame >= w.time.frameCount) return false;
  switch (e.wait.kind) {
    case K::NextFrame: return true;
    // These are left to runEndOfFrameRoutines, which doesn't call due().
    case K::EndOfFrame: return false;
    case K::GameSeconds: return w.time.time >= e.until;
    case K::RealSeconds: return Time::realtimeSinceStartupAsDouble() >= e.until;
    // An empty condition or a null operation counts as already over, so the routine isn't stuck.
    case K::Until: return !e.wait.until || e.wait.until();
    case K::Operation: return !e.wait.operation || e.wait.operation->isDone();
  }
  return true;
}

// Calls a runner callback; what it throws is logged, never let out of the frame.
void callSafely(const std::function<void()>& fn, const char* what) {
  if (!fn) return;
  try {
    fn();
  } catch (...) {
    logCaughtException(std::string("in a routine's ") + what);
  }
}

// Takes the entry out and calls its resume. Entries whose owner is gone are dropped instead.
void fire(uint64_t id, bool ownerGoneOnly) {
  auto* w = world();
  auto it = w->routines.find(id);
  if (it == w->routines.end()) return;
  // owned tells an entry whose owner has been destroyed from one scheduled with no owner, which
  // must go on living.
  if (it->second.owned && !it->second.owner) {
    auto dropped = std::move(it->second.dropped);
    w->routines.erase(it);
    callSafely(dropped, "drop callback");
    return;
  }
  if (ownerGoneOnly) return;
  // The entry leaves the table before the callback runs, so the callback may schedule or cancel
  // freely and can't fire the same entry twice.
  auto resume = std::move(it->second.resume);
  w->routines.erase(it);
  callSafely(resume, "resume callback");
}

}  // namespace

// ---- runner ----------------------------------------------------------------------------------

uint64_t RoutineRunner::schedule(const Object* owner, Wait wait, std::function<void()> resume,
                                 std::function<void()> dropped) {
  auto* w = world();
  if (!w) {
    // The drop callback still runs, so the waiter can clean up. The 0 returned is what WaitAwaiter
    // takes as failure.
    Log::error("A routine wait was scheduled with no engine Runtime");
    if (dropped) dropped();
    return 0;
  }
  detail::RoutineEntry e;
  e.owner = Ref<Object>(const_cast<Object*>(owner));
  e.owned = owner != nullptr;
  e.frame = w->time.frameCount;
  // The deadline is fixed here: 2 game seconds asked for at time 5.0 end at the first check with
  // time at 7.0 or later. It has to be read before wait is moved below.
  if (wait.kind == Wait::Kind::GameSeconds) e.until = w->time.time + wait.seconds;
  if (wait.kind == Wait::Kind::RealSeconds) e.until = Time::realtimeSinceStartupAsDouble() + wait.seconds;
  e.wait = std::move(wait);
  e.resume = std::move(resume);
  e.dropped = std::move(dropped);
  // Routine::start draws on the same counter, so entry ids and routine ids don't overlap.
  uint64_t id = w->nextRoutineId++;
  w->routines.emplace(id, std::move(e));
  return id;
}

void RoutineRunner::cancel(uint64_t id) {
  auto* w = world();
  if (!w) return;
  auto it = w->routines.find(id);
  if (it == w->routines.end()) return;
  auto dropped = std::move(it->second.dropped);
  w->routines.erase(it);
  callSafely(dropped, "drop callback");
}

void RoutineRunner::cancelOwner(const Object* owner) {
  auto* w = world();
  if (!w || !owner) return;
  // Ids are collected first because cancel erases from the map and its drop callbacks may change
  // it further.
  std::vector<uint64_t> ids;
  for (auto& [id, e] : w->routines)
    if (e.owned && e.owner.get() == owner) ids.push_back(id);
  for (uint64_t id : ids) cancel(id);
}

size_t RoutineRunner::pendingCount() { return world() ? world()->routines.size() : 0; }

void detail::runDueRoutines() {
  auto* w = world();
  if (!w || w->routines.empty()) return;
  // Works on a snapshot of ids: waits scheduled by the callbacks are left for a later pass, and an
  // id cancelled by an earlier callback is skipped by the lookup below.
  std::vector<uint64_t> ids;
  ids.reserve(w->routines.size());
  for (auto& [id, e] : w->routines) ids.push_back(id);
  for (uint64_t id : ids) {
    auto it = w->routines.find(id);
    if (it == w->routines.end()) continue;
    auto& e = it->second;
    if (e.owned && !e.owner) {
      fire(id, true);
      continue;
    }
    bool isDue = false;
    // The condition is caller code. If it throws, the wait is cancelled, so its routine is dropped
    // rather than tested again next frame.
    try {
      isDue = due(e, *w);
    } catch (...) {
      logCaughtException("in a routine's wait condition");
      RoutineRunner::cancel(id);
      continue;
    }
    if (isDue) fire(id, false);
  }
}

void detail::runEndOfFrameRoutines() {
  auto* w = world();
  if (!w || w->routines.empty()) return;
  // There is no frame check here, so a wait begun in this frame ends in it. One scheduled by a
  // callback below isn't in the list and stays for the next call.
  std::vector<uint64_t> ids;
  for (auto& [id, e] : w->routines)
    if (e.wait.kind == Wait::Kind::EndOfFrame) ids.push_back(id);
  for (uint64_t id : ids) fire(id, false);
}

// Entries go first, as their drop callbacks retire the routines waiting on them; the second loop
// takes the states that remain. Both restart from begin() because a callback may change the
// tables.
void detail::clearRoutines() {
  auto* w = world();
  if (!w) return;
  while (!w->routines.empty()) RoutineRunner::cancel(w->routines.begin()->first);
  while (!w->routineStates.empty()) eraseState(w->routineStates.begin()->first);
}

// ---- C++ routines ----------------------------------------------------------------------------

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
  // A finished nested routine hands control straight to its parent. A root has no continuation, so
  // control returns to the h.resume() call in resumeRoutine.
  if (auto c = h.promise().continuation) return c;
  return std::noop_coroutine();
}

void Routine::promise_type::WaitAwaiter::await_suspend(std::coroutine_handle<> h) {
  if (!state || state->cancelled) return;  // retired by resumeRoutine when control comes back
  if (state->owned && !state->owner) {
    // The owner ended while the routine ran (e.g. it destroyed its own scene object): scheduling
    // with a null owner would let the routine outlive it.
    state->cancelled = true;
    return;
  }
  // h may be a nested routine, so the wait resumes the innermost frame, while id names the root
  // state that all of them share.
  uint64_t id = state->id;
  state->entry = RoutineRunner::schedule(
      state->owned ? state->owner.get() : nullptr, std::move(wait), [id, h] { resumeRoutine(id, h); },
      [id] { dropState(id); });
  if (state->entry == 0) state->cancelled = true;
}

uint64_t Routine::start(const Object* owner, Routine routine) {
  auto* w = world();
  if (!w || !routine.handle_) return 0;
  auto s = std::make_unique<State>();
  uint64_t id = w->nextRoutineId++;
  s->id = id;
  s->owner = Ref<Object>(const_cast<Object*>(owner));
  s->owned = owner != nullptr;
  s->root = routine.handle_;
  // The State now has the handle; clearing it here keeps the Routine destructor from destroying
  // the frame as well.
  routine.handle_ = {};
  // Must be set before the first resume, since each co_await copies this pointer into its awaiter.
  s->root.promise().state = s.get();
  w->routineStates.emplace(id, std::move(s));
  resumeRoutine(id, findState(id)->root);
  // The first run may have finished or stopped the routine, and then there is no id to hand out.
  return findState(id) ? id : 0;
}

void Routine::stop(uint64_t id) {
  Routine::State* s = findState(id);
  if (!s) return;
  if (s->entry)
    RoutineRunner::cancel(s->entry);  // its dropped callback retires the state
  else
    dropState(id);
}

void Routine::stopAll(const Object* owner) {
  auto* w = world();
  if (!w || !owner) return;
  std::vector<uint64_t> ids;
  for (auto& [id, s] : w->routineStates)
    if (s->owned && s->owner.get() == owner) ids.push_back(id);
  for (uint64_t id : ids) stop(id);
  // Also drops waits that were scheduled directly on the runner for this owner, with no C++
  // routine behind them.
  RoutineRunner::cancelOwner(owner);
}

}  // namespace engine
