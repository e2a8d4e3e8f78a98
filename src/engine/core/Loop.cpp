/*
 * Advances the world frame by frame: step() moves the clocks, then runs hooks, fixed steps,
 * starts, updates, routines and deferred work in a fixed order, and run() repeats it at a target
 * rate. Everything acts on World::current, which a Runtime installs and its destructor restores,
 * so nested runtimes must be destroyed in reverse order. Callbacks may add or remove behaviours
 * and hooks during a walk, so removed ones leave a null or a mark behind and the lists are
 * compacted later.
 */
#include "engine/core/Loop.h"

#include <algorithm>
#include <thread>

#include "engine/core/App.h"
#include "engine/core/Failure.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/core/World_private.h"

namespace engine {
using detail::Lifecycle;
using detail::World;

namespace {

Runtime* g_runtime = nullptr;

// Needs a current world; the public Loop methods test for one before they get here.
World& w() { return *World::current; }

// Calls `hook` on every started, live behaviour that overrides it and was so when the walk began.
// Each behaviour is its own allocation, scattered among its scene object's; the walk is bound by
// fetching them, so it asks for the ones a few calls ahead early.
template <class F>
void forEachReady(detail::FrameHook which, F&& hook) {
  constexpr size_t kAhead = 16;
  auto& list = w().ready[which];
  // The size is read once, so behaviours added during the walk wait for the next one. Indexing,
  // unlike iterators, stays valid if the list grows.
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      if (const Behaviour* next = list[i + kAhead]) __builtin_prefetch(next);
    }
    Behaviour* b = list[i];  // null once it stopped being ready, even during this walk
    if (b) Lifecycle::guarded(b, [&] { hook(b); });
  }
}

template <class F>
void forEachLiveAny(F&& hook) {
  auto& list = w().behaviours;
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = list[i];
    if (b && detail::Lifecycle::live(b)) Lifecycle::guarded(b, [&] { hook(b); });
  }
}

void runStarts() {
  auto& pending = w().pendingStart;
  // Starts may add behaviours; those start in this pass too. Ones that are not live keep waiting.
  std::vector<Ref<Behaviour>> waiting;
  // The size is read again on each turn because a Start may append to this list, which may also
  // move its elements; the loop body therefore works on the plain pointer.
  for (size_t i = 0; i < pending.size(); ++i) {
    Behaviour* b = pending[i].get();
    if (!b) continue;
    if (!b->isActiveAndEnabled()) {
      waiting.push_back(pending[i]);
      continue;
    }
    Lifecycle::markStarted(b);
    Lifecycle::guarded(b, [&] { Lifecycle::callStart(b); });
  }
  pending.swap(waiting);
}

// Call only while no hook runs: erasing would shift the entries being walked and could destroy the
// function that is executing.
void eraseRemovedHooks(World& wd) {
  auto removed = [](const detail::Hook& h) { return h.removed; };
  std::erase_if(wd.pollers, removed);
  std::erase_if(wd.frameStartHooks, removed);
  std::erase_if(wd.willRenderHooks, removed);
  std::erase_if(wd.renderHooks, removed);
  wd.hooksRemoved = false;
}

// In place: a hook may add hooks (they run from the next frame) or remove them (marked, so they
// no longer run, and erased once no hooks run).
void runPollers(std::deque<detail::Hook>& hooks) {
  if (hooks.empty()) return;
  World& wd = w();
  ++wd.hooksRunning;
  for (size_t i = 0, n = hooks.size(); i < n; ++i) {
    // This reference survives hooks being added by the call below, since appending to a deque does
    // not move its elements.
    detail::Hook& h = hooks[i];
    if (h.removed) continue;
    try {
      h.fn();
    } catch (...) {
      logCaughtException("in a frame poller");
    }
  }
  // A count rather than a flag, because a hook may itself cause hooks to run; only the outermost
  // walk erases.
  if (--wd.hooksRunning == 0 && wd.hooksRemoved) eraseRemovedHooks(wd);
}

void runDestroys() {
  auto& pending = w().pendingDestroy;
  if (pending.empty()) return;
  double now = w().time.time;
  std::vector<World::PendingDestroy> later;
  // Destroying an object may request further destroys. They land in the emptied list and wait for
  // the next frame, instead of changing the batch being walked.
  auto batch = std::move(pending);
  pending.clear();
  for (auto& d : batch) {
    if (!d.object) continue;
    // Due times are on the scaled clock: at time 4.98 an object due at 5.0 waits, and with a time
    // scale of 0 it waits until time moves again.
    if (d.at > now)
      later.push_back(d);
    else
      destroyImmediate(d.object.get());
  }
  for (auto& d : later) pending.push_back(d);
}

// Closes the gaps while keeping the order, and tells each behaviour its new index. A, null, B
// becomes A in slot 0 and B in slot 1.
void compactBehaviours() {
  auto& wd = w();
  if (wd.holes == 0) return;
  auto& list = wd.behaviours;
  size_t out = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i]) continue;
    Lifecycle::setSlot(list[i], int32_t(out));
    list[out++] = list[i];
  }
  list.resize(out);
  wd.holes = 0;
}

}  // namespace

// ---- Runtime ---------------------------------------------------------------------------------

Runtime::Runtime(RuntimeOptions options)
    : options_(options), world_(std::make_unique<detail::World>()), previous_(g_runtime) {
  world_->time.realClock = options.realClock;
  // A step length of zero or less would keep the fixed-step loop in step() from ending, so it is
  // replaced by the default.
  world_->time.fixedDeltaTime = options.fixedDeltaTime > 0 ? options.fixedDeltaTime : 0.02f;
  world_->time.maximumDeltaTime = options.maximumDeltaTime > 0 ? options.maximumDeltaTime : 1.f / 3.f;
  world_->previous = World::current;
  World::current = world_.get();
  g_runtime = this;
  detail::createDefaultScene(*world_);
  Log::setMainThread();
}

Runtime::~Runtime() {
  // Makes this world current again so that code run by the teardown below acts on it, whichever
  // world was current before.
  World::current = world_.get();
  world_->tearingDown = true;
  // Routines go first so none outlives its scene. Services go last, newest first, so destroy hooks
  // can still reach them and a service can still use those created before it.
  detail::clearRoutines();
  detail::unloadAllScenes(*world_);
  world_->objects.clear();
  detail::clearRoutines();  // routines started by onDestroy hooks
  while (!world_->services.empty()) world_->services.pop_back();
  World::current = world_->previous;
  g_runtime = previous_;
}

Runtime* Runtime::current() { return g_runtime; }

void* Runtime::serviceSlot(const void* key, const std::function<std::shared_ptr<void>()>& make) {
  if (!World::current) return nullptr;
  auto& list = World::current->services;
  for (auto& [k, v] : list)
    if (k == key) return v.get();
  // The service is added only after it is built, so a factory may request other services. Those
  // enter the list first and are therefore destroyed later than the one that needs them.
  auto made = make();
  void* raw = made.get();
  list.emplace_back(key, std::move(made));
  return raw;
}

// ---- Loop ------------------------------------------------------------------------------------

bool Loop::inFrame() const { return World::current && World::current->inFrame; }

void Loop::step(double dt) {
  if (!World::current) return;
  auto& wd = w();
  auto& t = wd.time;
  if (!(dt >= 0)) dt = 0;  // also NaN
  wd.inFrame = true;

  t.frameCount++;
  t.realtime += dt;
  // The cap keeps a long stall from setting off a flood of fixed steps. With a cap of 1/3 and a
  // time scale of 0.5, a dt of 0.5 adds 0.5 to realtime, 0.333 to unscaledTime and 0.167 to time.
  double unscaled = std::min(dt, double(t.maximumDeltaTime));
  t.unscaledDeltaTime = float(unscaled);
  t.deltaTime = float(unscaled * t.timeScale);
  t.unscaledTime += unscaled;
  t.time += unscaled * t.timeScale;

  // 1. Frame start: input, scene requests.
  runPollers(wd.frameStartHooks);
  detail::runSceneRequests();

  // 2. Fixed steps. A tolerance keeps binary-inexact step lengths (0.02) from losing a step.
  const double fixed = t.fixedDeltaTime;
  const double eps = fixed * 1e-6;
  // With both clocks at 0, a step of 0.02 and a frame of 0.05, this runs at 0.02 and 0.04; the
  // remaining 0.01 carries over to the next frame.
  while (t.fixedTime + fixed <= t.time + eps) {
    t.fixedTime += fixed;
    t.inFixedStep = true;
    forEachReady(detail::FixedUpdateHook, [](Behaviour* b) { Lifecycle::callFixedUpdate(b); });
    t.inFixedStep = false;
  }

  // 3-4. Start, Update.
  runStarts();
  forEachReady(detail::UpdateHook, [](Behaviour* b) { Lifecycle::callUpdate(b); });

  // 5-6. Routines, pollers, log messages from other threads.
  detail::runDueRoutines();
  runPollers(wd.pollers);
  Log::pump();

  // 7-8. LateUpdate, end of frame.
  forEachReady(detail::LateUpdateHook, [](Behaviour* b) { Lifecycle::callLateUpdate(b); });
  runPollers(wd.willRenderHooks);
  runPollers(wd.renderHooks);
  detail::runEndOfFrameRoutines();

  // 9. Deferred work.
  runDestroys();
  detail::runEndOfFrameSceneLoads();
  // Compaction has to follow the walks above: they go by index, and closing gaps under them would
  // skip entries.
  compactBehaviours();
  Lifecycle::compactReadyLists(wd);
  // Quitting only sets a flag, so the frame is finished; run() looks at it before starting
  // another.
  if (App::quitRequested()) wd.quit = true;
  wd.inFrame = false;
}

int64_t Loop::run(RunOptions options) {
  if (!World::current) return 0;
  using clock = std::chrono::steady_clock;
  int64_t frames = 0;
  auto last = clock::now();
  auto next = last;
  // A negative maxFrames means no limit.
  while (!w().quit && (options.maxFrames < 0 || frames < options.maxFrames)) {
    int32_t fps = options.fps > 0 ? options.fps : Time::targetFrameRate();
    auto now = clock::now();
    // Measured from one loop start to the next, so it includes the sleep. The first frame gets a
    // dt close to 0.
    double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    step(dt);
    ++frames;
    if (fps > 0) {
      // Each deadline builds on the previous one, not on the current time, so small oversleeps do
      // not add up. At 60 fps the period is 16,666,666 ns.
      next += std::chrono::nanoseconds(1'000'000'000LL / fps);
      auto after = clock::now();
      if (next > after)
        std::this_thread::sleep_until(next);
      else
        next = after;  // behind: do not try to catch up with a burst of frames
    }
  }
  // Running out of maxFrames is not a quit, so behaviours are not told and run() can be called
  // again.
  if (w().quit) sendApplicationQuit();
  return frames;
}

void Loop::requestQuit() {
  if (World::current) w().quit = true;
}
bool Loop::quitRequested() const { return World::current && w().quit; }

int Loop::addPoller(std::function<void()> fn) {
  if (!World::current) return 0;
  // The four hook lists share this counter, so remove() can find a hook by id alone.
  int id = w().nextHookId++;
  w().pollers.push_back({id, std::move(fn)});
  return id;
}

int Loop::addWillRenderHook(std::function<void()> fn) {
  if (!World::current) return 0;
  int id = w().nextHookId++;
  w().willRenderHooks.push_back({id, std::move(fn)});
  return id;
}

int Loop::addRenderHook(std::function<void()> fn) {
  if (!World::current) return 0;
  int id = w().nextHookId++;
  w().renderHooks.push_back({id, std::move(fn)});
  return id;
}

int Loop::addFrameStartHook(std::function<void()> fn) {
  if (!World::current) return 0;
  int id = w().nextHookId++;
  w().frameStartHooks.push_back({id, std::move(fn)});
  return id;
}

void Loop::remove(int id) {
  if (!World::current) return;
  World& wd = w();
  for (auto* list : {&wd.pollers, &wd.frameStartHooks, &wd.willRenderHooks, &wd.renderHooks})
    for (auto& h : *list)
      if (h.id == id) {
        h.removed = true;
        wd.hooksRemoved = true;
      }
  // Outside any hook the entry is erased at once; inside one it is only marked, and the outermost
  // runPollers() erases it.
  if (wd.hooksRunning == 0 && wd.hooksRemoved) eraseRemovedHooks(wd);
}

void Loop::sendApplicationPause(bool paused) {
  if (!World::current) return;
  forEachLiveAny([paused](Behaviour* b) { Lifecycle::callPause(b, paused); });
}
void Loop::sendApplicationFocus(bool focused) {
  if (!World::current) return;
  forEachLiveAny([focused](Behaviour* b) { Lifecycle::callFocus(b, focused); });
}
// run() sends this itself after a quit; a host that calls step() directly has to send it.
void Loop::sendApplicationQuit() {
  if (!World::current) return;
  forEachLiveAny([](Behaviour* b) { Lifecycle::callQuit(b); });
}

}  // namespace engine
