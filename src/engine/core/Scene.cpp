/*
 * Loads, unloads and tracks scenes in the current World, where a Scene is just a handle looked up
 * on each call. Load and unload requests either run at once or wait in one of two queues, which
 * the frame loop drains through runSceneRequests and runEndOfFrameSceneLoads; both paths end in
 * loadNow or unloadNow. Those two change the scene list first and then tell the listeners, so a
 * listener sees the new state. Without a World, the public calls do nothing and return an empty
 * result.
 */
#include "engine/core/Scene.h"

#include <algorithm>

#include "engine/core/Failure.h"
#include "engine/core/Log.h"
#include "engine/core/Template.h"
#include "engine/core/World_private.h"

namespace engine {
using detail::Lifecycle;
using detail::SceneData;
using detail::World;

namespace {

World* world() { return World::current; }

// The pointer goes stale when another scene is registered, so copy the record before running
// outside code.
const detail::RegisteredScene* registered(World& w, std::string_view name) {
  for (auto& r : w.registered)
    if (r.name == name) return &r;
  return nullptr;
}

// The build index is the position in registration order: the third name registered has index 2. An
// unregistered name gives -1.
int32_t buildIndexOf(World& w, std::string_view name) {
  for (size_t i = 0; i < w.registered.size(); ++i)
    if (w.registered[i].name == name) return int32_t(i);
  return -1;
}

template <class List, class... Args>
void notify(const List& listeners, Args... args) {
  // Iterates over a copy so a listener may add or remove listeners. One removed during the round
  // is still called in it, and one that throws doesn't stop the rest.
  auto copy = listeners;
  for (auto& [id, fn] : copy) {
    try {
      fn(args...);
    } catch (...) {
      logCaughtException("in a scene listener");
    }
  }
}

void setActive(World& w, int32_t handle) {
  if (w.activeScene == handle) return;
  Scene previous{w.activeScene};
  // Set before notifying, so a listener that asks for the active scene gets the new one. Setting
  // the scene that is already active notifies nobody.
  w.activeScene = handle;
  notify(w.activeListeners, previous, Scene{handle});
}

void destroyRoots(SceneData& s) {
  // Destroying a root changes s.roots and may take other roots with it. The copied Refs read null
  // for those already gone, so none is destroyed twice.
  auto roots = s.roots;
  std::vector<Ref<GameObject>> refs(roots.begin(), roots.end());
  for (auto& r : refs)
    if (r) Lifecycle::destroyGameObject(r.get());
}

// `pickNext`: when the active scene goes, make the first remaining one active. A single load
// passes false: it makes the new scene active itself, so listeners hear one change, old -> new.
void unloadNow(World& w, int32_t handle, bool pickNext = true) {
  auto it = std::find_if(w.scenes.begin(), w.scenes.end(), [&](auto& s) { return s->handle == handle; });
  if (it == w.scenes.end()) return;
  destroyRoots(**it);
  // Destruction runs object callbacks that may alter the scene list, so the earlier iterator can't
  // be trusted.
  it = std::find_if(w.scenes.begin(), w.scenes.end(), [&](auto& s) { return s->handle == handle; });
  if (it == w.scenes.end()) return;
  (*it)->loaded = false;
  std::unique_ptr<SceneData> gone = std::move(*it);
  w.scenes.erase(it);
  // Keeps the name available through Scene::name(), both for the listeners called next and for
  // handles held later.
  w.unloadedNames[handle] = gone->name;
  notify(w.unloadedListeners, Scene{handle});
  if (pickNext && w.activeScene == handle) setActive(w, w.scenes.empty() ? 0 : w.scenes.front()->handle);
}

// Returns false only for an unregistered name. If the builder throws or the file can't be read,
// the error is logged, the scene stays loaded with whatever was built, and the result is true.
bool loadNow(World& w, const std::string& name, LoadSceneMode mode) {
  const detail::RegisteredScene* reg = registered(w, name);
  if (!reg) {
    Log::error("Scene '" + name + "' couldn't be loaded because it has not been registered");
    return false;
  }
  detail::RegisteredScene r = *reg;  // the builder may register scenes
  if (mode == LoadSceneMode::Single) {
    // Handles are copied first because unloadNow erases from w.scenes.
    std::vector<int32_t> handles;
    for (auto& s : w.scenes) handles.push_back(s->handle);
    for (int32_t h : handles) unloadNow(w, h, false);
  }
  auto data = std::make_unique<SceneData>();
  data->handle = w.nextSceneHandle++;
  data->name = name;
  data->buildIndex = buildIndexOf(w, name);
  int32_t handle = data->handle;
  // Listed before it is built, so the builder can already find the scene by its handle.
  w.scenes.push_back(std::move(data));
  // Saved and restored because a builder may load another scene, and the outer build must then go
  // on with its own target.
  int32_t previousTarget = w.buildTarget;
  w.buildTarget = handle;
  // An additive load leaves the active scene alone unless there is none. Listeners of the change
  // run before the new scene has been built.
  if (mode == LoadSceneMode::Single || w.activeScene == 0) setActive(w, handle);
  try {
    // A builder wins over a file path. With neither, the scene is loaded empty.
    if (r.build) {
      r.build(Scene{handle});
    } else if (!r.path.empty()) {
      if (auto built = instantiateSceneFile(r.path); !built)
        Log::error("Scene '" + name + "' could not be read from " + r.path + ": " + built.message());
    }
  } catch (...) {
    logCaughtException("while building scene '" + name + "'");
  }
  w.buildTarget = previousTarget;
  notify(w.loadedListeners, Scene{handle}, mode);
  return true;
}

}  // namespace

// ---- World helpers ---------------------------------------------------------------------------

SceneData* World::scene(int32_t handle) {
  // survivors.handle is 0 until createDefaultScene sets it, so without this test a null handle
  // would match the survivors scene.
  if (handle == 0) return nullptr;
  if (survivors.handle == handle) return &survivors;
  for (auto& s : scenes)
    if (s->handle == handle) return s.get();
  return nullptr;
}

// Falls back to the first loaded scene without making it active, and creates the default scene
// only when none is loaded.
SceneData* World::activeOrCreate() {
  if (auto* s = scene(activeScene)) return s;
  if (!scenes.empty()) return scenes.front().get();
  createDefaultScene(*this);
  return scenes.front().get();
}

SceneData* World::sceneOf(const GameObject* g) { return scene(g->scene().handle); }

void detail::createDefaultScene(World& w) {
  // The survivors scene gets its handle once and keeps it on later calls; it is kept outside
  // w.scenes.
  if (w.survivors.handle == 0) {
    w.survivors.handle = w.nextSceneHandle++;
    w.survivors.name = "DontDestroyOnLoad";
  }
  auto s = std::make_unique<SceneData>();
  s->handle = w.nextSceneHandle++;
  s->name = "Untitled";
  // Assigned directly rather than through setActive, so no listener hears about the default scene.
  w.activeScene = s->handle;
  w.scenes.push_back(std::move(s));
}

// Newest scene first and the survivors last. Scenes stay listed until all roots are destroyed, so
// object callbacks can still look them up. Unload listeners are not called and no names are kept.
void detail::unloadAllScenes(World& w) {
  for (auto it = w.scenes.rbegin(); it != w.scenes.rend(); ++it) destroyRoots(**it);
  destroyRoots(w.survivors);
  w.scenes.clear();
  w.activeScene = 0;
}

void detail::runSceneRequests() {
  auto* w = world();
  if (!w) return;
  // Requests stay in order; a load waiting for activation holds the ones behind it.
  while (!w->sceneRequests.empty()) {
    auto& req = w->sceneRequests.front();
    // A load not yet allowed to activate stays at the front and shows 0.9. An unload queued behind
    // it waits too, as the whole pass ends here.
    if (req.kind == SceneRequest::Kind::Load && !req.op->allowSceneActivation()) {
      req.op->setProgress(0.9f);
      return;
    }
    // Taken off the queue before it runs, since builders and listeners may queue more requests.
    // Those are handled by this same loop.
    SceneRequest r = std::move(req);
    w->sceneRequests.pop_front();
    if (r.kind == SceneRequest::Kind::Load)
      loadNow(*w, r.name, r.mode);
    else
      unloadNow(*w, r.handle);
    // Completed whatever the outcome, including an unload whose scene was already gone, so anyone
    // waiting on the operation is released.
    r.op->complete();
  }
}

void detail::runEndOfFrameSceneLoads() {
  auto* w = world();
  if (!w) return;
  // A load queued by a builder or listener during this loop is run by it as well.
  while (!w->endOfFrameLoads.empty()) {
    SceneRequest r = std::move(w->endOfFrameLoads.front());
    w->endOfFrameLoads.pop_front();
    loadNow(*w, r.name, r.mode);
  }
}

// ---- Scene -----------------------------------------------------------------------------------

bool Scene::isValid() const { return world() && world()->scene(handle) != nullptr; }
bool Scene::isLoaded() const {
  auto* s = world() ? world()->scene(handle) : nullptr;
  return s && s->loaded;
}
std::string Scene::name() const {
  auto* w = world();
  if (!w) return {};
  // An unloaded scene still answers with its last name, while isValid() is false and the build
  // index is -1.
  if (auto* s = w->scene(handle)) return s->name;
  auto gone = w->unloadedNames.find(handle);
  return gone != w->unloadedNames.end() ? gone->second : std::string();
}
int32_t Scene::buildIndex() const {
  auto* s = world() ? world()->scene(handle) : nullptr;
  return s ? s->buildIndex : -1;
}
int32_t Scene::rootCount() const {
  auto* s = world() ? world()->scene(handle) : nullptr;
  return s ? int32_t(s->roots.size()) : 0;
}
// Returns a copy of the list, so the caller may destroy or move roots while going through it.
std::vector<GameObject*> Scene::getRootGameObjects() const {
  auto* s = world() ? world()->scene(handle) : nullptr;
  return s ? s->roots : std::vector<GameObject*>{};
}

// ---- SceneManager ----------------------------------------------------------------------------

void SceneManager::registerScene(std::string name, Builder build) {
  auto* w = world();
  if (!w) return;
  // Registering a name again replaces its source in place, so its build index doesn't change. The
  // path is cleared so that an empty builder can't fall back to the old file.
  for (auto& r : w->registered)
    if (r.name == name) {
      r.build = std::move(build);
      r.path.clear();
      return;
    }
  w->registered.push_back({std::move(name), std::move(build), {}});
}

void SceneManager::registerSceneFile(std::string name, std::string path) {
  auto* w = world();
  if (!w) return;
  for (auto& r : w->registered)
    if (r.name == name) {
      // loadNow tries the builder first, so an old one left here would hide the file.
      r.build = nullptr;
      r.path = std::move(path);
      return;
    }
  w->registered.push_back({std::move(name), nullptr, std::move(path)});
}

bool SceneManager::hasScene(std::string_view name) { return world() && registered(*world(), name); }

bool SceneManager::loadScene(std::string_view name, LoadSceneMode mode) {
  auto* w = world();
  if (!w) return false;
  // Checked now so the caller learns of an unknown name at once, even when the load itself is put
  // off.
  if (!registered(*w, name)) {
    Log::error("Scene '" + std::string(name) + "' couldn't be loaded because it has not been registered");
    return false;
  }
  // A single load destroys the objects of all loaded scenes, so during a frame it is put off to
  // the end of it. True then means queued: the scene isn't there yet when the call returns.
  if (w->inFrame) {
    w->endOfFrameLoads.push_back({detail::SceneRequest::Kind::Load, std::string(name), 0, mode, nullptr});
    return true;
  }
  return loadNow(*w, std::string(name), mode);
}

std::shared_ptr<AsyncOperation> SceneManager::loadSceneAsync(std::string_view name, LoadSceneMode mode) {
  auto* w = world();
  if (!w) return nullptr;
  if (!registered(*w, name)) {
    Log::error("Scene '" + std::string(name) + "' couldn't be loaded because it has not been registered");
    return nullptr;
  }
  // The caller and the queue share the operation. The load runs in runSceneRequests, in its turn,
  // once activation is allowed.
  auto op = std::make_shared<AsyncOperation>();
  w->sceneRequests.push_back({detail::SceneRequest::Kind::Load, std::string(name), 0, mode, op});
  return op;
}

std::shared_ptr<AsyncOperation> SceneManager::unloadSceneAsync(Scene scene) {
  auto* w = world();
  if (!w) return nullptr;
  auto* s = w->scene(scene.handle);
  if (!s || s == &w->survivors) {
    Log::error("Scene to unload is invalid");
    return nullptr;
  }
  // Unloads already queued count as done. With three scenes and two queued unloads, 3 - 2 = 1, so
  // a third is refused and one scene is left. Queued loads are not counted.
  int pendingUnloads = 0;
  for (auto& r : w->sceneRequests) pendingUnloads += r.kind == detail::SceneRequest::Kind::Unload;
  if (int(w->scenes.size()) - pendingUnloads <= 1) {
    Log::error("Unloading the last loaded scene " + s->name + " is not supported");
    return nullptr;
  }
  auto op = std::make_shared<AsyncOperation>();
  w->sceneRequests.push_back({detail::SceneRequest::Kind::Unload, s->name, s->handle, LoadSceneMode::Single, op});
  return op;
}

// If several loaded scenes share the name, the one loaded first is unloaded.
std::shared_ptr<AsyncOperation> SceneManager::unloadSceneAsync(std::string_view name) {
  return unloadSceneAsync(getSceneByName(name));
}

int32_t SceneManager::sceneCount() { return world() ? int32_t(world()->scenes.size()) : 0; }

// The index is a position among the loaded scenes, not a build index. It shifts when an earlier
// scene is unloaded, and the survivors scene isn't included.
Scene SceneManager::getSceneAt(int32_t index) {
  auto* w = world();
  if (!w || index < 0 || index >= int32_t(w->scenes.size())) return Scene{};
  return Scene{w->scenes[size_t(index)]->handle};
}

Scene SceneManager::getSceneByName(std::string_view name) {
  auto* w = world();
  if (!w) return {};
  for (auto& s : w->scenes)
    if (s->name == name) return Scene{s->handle};
  return {};
}

Scene SceneManager::getActiveScene() { return world() ? Scene{world()->activeScene} : Scene{}; }

// The survivors scene can't be made active. Choosing the scene that is already active returns true
// without notifying.
bool SceneManager::setActiveScene(Scene scene) {
  auto* w = world();
  if (!w) return false;
  auto* s = w->scene(scene.handle);
  if (!s || s == &w->survivors || !s->loaded) return false;
  setActive(*w, scene.handle);
  return true;
}

Scene SceneManager::dontDestroyOnLoadScene() { return world() ? Scene{world()->survivors.handle} : Scene{}; }

int SceneManager::onSceneLoaded(std::function<void(Scene, LoadSceneMode)> fn) {
  auto* w = world();
  if (!w) return 0;
  // The three kinds of listener share one id counter, which lets removeListener take an id without
  // knowing its kind.
  int id = w->nextHookId++;
  w->loadedListeners.emplace_back(id, std::move(fn));
  return id;
}
int SceneManager::onSceneUnloaded(std::function<void(Scene)> fn) {
  auto* w = world();
  if (!w) return 0;
  int id = w->nextHookId++;
  w->unloadedListeners.emplace_back(id, std::move(fn));
  return id;
}
int SceneManager::onActiveSceneChanged(std::function<void(Scene, Scene)> fn) {
  auto* w = world();
  if (!w) return 0;
  int id = w->nextHookId++;
  w->activeListeners.emplace_back(id, std::move(fn));
  return id;
}
void SceneManager::removeListener(int id) {
  auto* w = world();
  if (!w) return;
  // An id is in at most one of the lists, so searching all three removes just that listener. An
  // unknown id changes nothing.
  auto drop = [id](auto& list) { std::erase_if(list, [id](auto& p) { return p.first == id; }); };
  drop(w->loadedListeners);
  drop(w->unloadedListeners);
  drop(w->activeListeners);
}

}  // namespace engine
