#pragma once
// State of the current Runtime, shared by the core's implementation files. Not for other modules.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"

namespace engine::detail {

struct SceneData {
  int32_t handle = 0;
  std::string name;
  int32_t buildIndex = -1;
  bool loaded = true;
  std::vector<GameObject*> roots;
};

struct RegisteredScene {
  std::string name;
  SceneManager::Builder build;
  std::string path;  // scene file, when not built by code
};

struct SceneRequest {
  enum class Kind { Load, Unload } kind;
  std::string name;
  int32_t handle = 0;
  LoadSceneMode mode = LoadSceneMode::Single;
  std::shared_ptr<AsyncOperation> op;
};

struct RoutineEntry {
  Ref<Object> owner;
  bool owned = false;  // an owner was given (then its destruction drops the entry)
  Wait wait;
  int32_t frame = 0;  // frame in which the wait began
  double until = 0;   // due time for second waits
  std::function<void()> resume;
  std::function<void()> dropped;
};

struct TimeState {
  double time = 0, unscaledTime = 0, realtime = 0, fixedTime = 0;
  float deltaTime = 0, unscaledDeltaTime = 0;
  float fixedDeltaTime = 0.02f, maximumDeltaTime = 1.f / 3.f, timeScale = 1.f;
  int32_t frameCount = 0, targetFrameRate = -1;
  bool inFixedStep = false;
  bool realClock = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

struct Hook {
  int id;
  std::function<void()> fn;
  bool removed = false;  // removed while hooks ran; erased once none run
};

// The per-frame hooks that have lists of their own.
enum FrameHook : int { FixedUpdateHook = 0, UpdateHook = 1, LateUpdateHook = 2, FrameHookCount = 3 };

struct World {
  static World* current;
  World* previous = nullptr;  // the world that was current before this one

  // Objects, by instance id (so iteration is creation order).
  std::map<int32_t, std::unique_ptr<GameObject>> objects;
  std::vector<Behaviour*> behaviours;  // awake behaviours; destroyed ones leave null slots
  size_t holes = 0;
  // Per frame hook: the started, live behaviours whose type overrides it, so that a frame walks
  // only behaviours with work to do and touches none of them to find out. Behaviours that stop
  // being ready leave null slots, compacted at the end of the frame.
  std::vector<Behaviour*> ready[FrameHookCount];
  size_t readyHoles[FrameHookCount] = {};
  std::vector<Ref<Behaviour>> pendingStart;
  struct PendingDestroy {
    Ref<Object> object;
    double at;
  };
  std::vector<PendingDestroy> pendingDestroy;

  // Scenes.
  std::vector<RegisteredScene> registered;
  std::vector<std::unique_ptr<SceneData>> scenes;  // loaded, in load order
  // Names of unloaded scenes by handle: a Scene value kept by a listener or a script still tells
  // which scene it was.
  std::unordered_map<int32_t, std::string> unloadedNames;
  SceneData survivors;  // "DontDestroyOnLoad"
  int32_t activeScene = 0;
  int32_t buildTarget = 0;  // scene whose builder is running
  int32_t nextSceneHandle = 1;
  std::deque<SceneRequest> sceneRequests;    // async: start of next frame
  std::deque<SceneRequest> endOfFrameLoads;  // sync loads asked for during a frame
  std::vector<std::pair<int, std::function<void(Scene, LoadSceneMode)>>> loadedListeners;
  std::vector<std::pair<int, std::function<void(Scene)>>> unloadedListeners;
  std::vector<std::pair<int, std::function<void(Scene, Scene)>>> activeListeners;

  // Routines.
  std::map<uint64_t, RoutineEntry> routines;
  uint64_t nextRoutineId = 1;
  std::map<uint64_t, std::unique_ptr<Routine::State>> routineStates;

  // Loop.
  TimeState time;
  // Deques, so that a hook added while hooks run leaves the running one in place; they run in place
  // (nothing is copied on the frame's path).
  std::deque<Hook> pollers, frameStartHooks, willRenderHooks, renderHooks;
  int hooksRunning = 0;
  bool hooksRemoved = false;
  // Module services (Runtime::service), in the order they were made; ended in reverse.
  std::vector<std::pair<const void*, std::shared_ptr<void>>> services;
  int nextHookId = 1;
  bool inFrame = false;
  bool quit = false;
  bool tearingDown = false;

  SceneData* scene(int32_t handle);
  SceneData* activeOrCreate();
  SceneData* sceneOf(const GameObject* g);
};

// Lifecycle transitions shared by objects, scenes and the loop.
struct Lifecycle {
  static void awake(Component* c);
  static void enable(Behaviour* b);
  static void disable(Behaviour* b);
  // Recomputes activeInHierarchy below `g` and runs awake/onEnable/onDisable for what changed.
  static void refreshActive(GameObject* g, bool parentActive);
  static void destroyGameObject(GameObject* g);
  static void destroyComponent(Component* c);
  static void registerBehaviour(Behaviour* b);
  static void unregisterBehaviour(Behaviour* b);
  // Adds a behaviour to (or takes it out of) the lists of the frame hooks its type overrides.
  static void setReady(Behaviour* b, bool ready);
  static uint8_t overriddenHooks(const Behaviour* b);
  static void compactReadyLists(World& w);
  static void removeRoot(GameObject* g);
  static void addRoot(GameObject* g, int32_t sceneHandle);

  // The per-frame calls; inline for the update walk.
  static bool live(const Behaviour* b) { return b->live_; }
  static void markStarted(Behaviour* b) {
    b->started_ = true;
    b->startQueued_ = false;
    if (b->live_) setReady(b, true);
  }
  static void setSlot(Behaviour* b, int32_t slot) { b->slot_ = slot; }
  static void callStart(Behaviour* b) { b->start(); }
  static void callFixedUpdate(Behaviour* b) { b->fixedUpdate(); }
  static void callUpdate(Behaviour* b) { b->update(); }
  static void callLateUpdate(Behaviour* b) { b->lateUpdate(); }
  static void callPause(Behaviour* b, bool v) { b->onApplicationPause(v); }
  static void callFocus(Behaviour* b, bool v) { b->onApplicationFocus(v); }
  static void callQuit(Behaviour* b) { b->onApplicationQuit(); }
  static void callParentChanged(Component* c) { c->onTransformParentChanged(); }
  // Runs onTransformChildrenChanged on the components of `parent` (none when it is null or
  // being destroyed).
  static void childrenChanged(Transform* parent);

  // Template building: objects stay inactive (no awake) until the whole tree is complete.
  static void holdInactive(GameObject* g) { g->activeInHierarchy_ = false; }
  static void attachForBuild(GameObject* child, Transform* parent) {
    removeRoot(child);
    child->transform_->attachTo(parent, parent->childCount());
  }
  static void setActiveSelfRaw(GameObject* g, bool active) { g->activeSelf_ = active; }
  static void setEnabledRaw(Behaviour* b, bool enabled) { b->enabled_ = enabled; }

  // Calls a hook, logging what it throws.
  template <class F>
  static void guarded(const Object* where, F&& fn) noexcept;
};

// Logs the exception being handled as one that left a component hook of `where`.
void logHookException(const Object* where) noexcept;

template <class F>
void Lifecycle::guarded(const Object* where, F&& fn) noexcept {
  try {
    fn();
  } catch (...) {
    logHookException(where);
  }
}

}  // namespace engine::detail

namespace engine {
struct Routine::State {
  uint64_t id = 0;  // runner-side id of this routine
  Ref<Object> owner;
  bool owned = false;
  std::coroutine_handle<Routine::promise_type> root;
  uint64_t entry = 0;      // the wait the routine is suspended on
  bool running = false;    // inside resume(); must not be destroyed now
  bool cancelled = false;  // stopped while running; retired when control returns
  ~State() {
    if (root) root.destroy();
  }
};
}  // namespace engine

namespace engine::detail {
// Routine phases of the frame, called by the loop.
void runDueRoutines();
void runEndOfFrameRoutines();
void clearRoutines();
// Scene work of the frame, called by the loop.
void runSceneRequests();
void runEndOfFrameSceneLoads();
void createDefaultScene(World& w);
void unloadAllScenes(World& w);
}  // namespace engine::detail
