/*
 * Runs the life of scene objects: creating them, attaching components, switching them on and off,
 * finding them and tearing them down. The current World owns the game objects through its objects
 * map, and a game object owns its components; root lists, ready lists and transform links hold
 * plain pointers beside that. A change of activity flows from setActive through refreshActive down
 * the tree into awake, enable and disable, which keep the World's lists in step. Component hooks
 * may destroy what is being worked on, so code that runs them holds Ref handles and tests them
 * afterwards.
 */
#include "engine/core/GameObject.h"

#include <algorithm>

#include "engine/core/Failure.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/core/World_private.h"

namespace engine {
using detail::Lifecycle;
using detail::World;

namespace {
// Creation has nothing useful to return without a World, so this aborts after logging. The
// searches below test World::current themselves and return empty results instead.
World& world() {
  if (!World::current) {
    Log::error("No engine Runtime exists; create one before making scene objects");
    std::abort();
  }
  return *World::current;
}
}  // namespace

World* World::current = nullptr;

void detail::logHookException(const Object* where) noexcept {
  logCaughtException(where ? "in a component hook of " + where->name() : std::string("in a component hook"), where);
}

// ---- Component / Behaviour -------------------------------------------------------------------

Component::~Component() = default;

Transform* Component::transform() const { return gameObject_ ? gameObject_->transform() : nullptr; }

const std::string& Component::name() const { return gameObject_ ? gameObject_->name() : Object::name(); }
// Once attached, a component shares its game object's name, so this renames the object and its
// sibling components report the new name too.
void Component::setName(std::string name) {
  if (gameObject_)
    gameObject_->setName(std::move(name));
  else
    Object::setName(std::move(name));
}
const std::string& Component::tag() const {
  // Static because the function returns a reference, which must outlive the call when there is no
  // game object to ask.
  static const std::string untagged = "Untagged";
  return gameObject_ ? gameObject_->tag() : untagged;
}
bool Component::compareTag(std::string_view tag) const { return this->tag() == tag; }

// The World's lists hold plain pointers, so the entries must be nulled before the memory goes.
Behaviour::~Behaviour() { Lifecycle::unregisterBehaviour(this); }

void Behaviour::setEnabled(bool enabled) {
  // Setting the same value again must not run the hooks a second time.
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // enable may decline, for instance while the game object is inactive. enabled_ keeps the wish,
  // and refreshActive calls enable again when the object becomes active.
  if (enabled)
    Lifecycle::enable(this);
  else
    Lifecycle::disable(this);
}

uint64_t Behaviour::startRoutine(Routine routine) {
  if (!gameObject() || !gameObject()->activeInHierarchy()) {
    Log::error("Coroutine couldn't be started because the game object '" + name() + "' is inactive!", this);
    // 0 tells the caller that no routine was started.
    return 0;
  }
  return Routine::start(this, std::move(routine));
}
void Behaviour::stopRoutine(uint64_t id) { Routine::stop(id); }
void Behaviour::stopAllRoutines() { Routine::stopAll(this); }

// ---- Lifecycle -------------------------------------------------------------------------------

void Lifecycle::registerBehaviour(Behaviour* b) {
  // slot_ is the index in World::behaviours and is negative while unregistered, so a second call
  // changes nothing.
  if (b->slot_ >= 0 || !World::current) return;
  auto& w = *World::current;
  // setReady reads this mask, so it has to be filled before the behaviour can join a ready list.
  b->hooks_ = overriddenHooks(b);
  b->slot_ = static_cast<int32_t>(w.behaviours.size());
  w.behaviours.push_back(b);
}

// Returns one bit per frame hook, so that a behaviour joins just the ready lists it needs. With
// GCC, a type that overrides only update yields 1 << UpdateHook and stays out of the fixedUpdate
// and lateUpdate lists.
uint8_t Lifecycle::overriddenHooks(const Behaviour* b) {
#if defined(__GNUC__) && !defined(__clang__)
  // GCC resolves a pointer to member bound to an object into the function the object's type
  // uses; comparing with a behaviour that overrides nothing tells which hooks are the empty
  // defaults. Elsewhere every hook counts as overridden (correct, only slower).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
  struct Plain final : Behaviour {};
  static const Behaviour* const plain = new Plain();  // kept for the process
  using Fn = void (*)(Behaviour*);
  auto resolve = [](const Behaviour* o, void (Behaviour::*hook)()) {
    return reinterpret_cast<void*>((Fn)(const_cast<Behaviour*>(o)->*hook));
  };
  uint8_t bits = 0;
  if (resolve(b, &Behaviour::fixedUpdate) != resolve(plain, &Behaviour::fixedUpdate)) bits |= 1u << FixedUpdateHook;
  if (resolve(b, &Behaviour::update) != resolve(plain, &Behaviour::update)) bits |= 1u << UpdateHook;
  if (resolve(b, &Behaviour::lateUpdate) != resolve(plain, &Behaviour::lateUpdate)) bits |= 1u << LateUpdateHook;
  return bits;
#pragma GCC diagnostic pop
#else
  (void)b;
  return (1u << FixedUpdateHook) | (1u << UpdateHook) | (1u << LateUpdateHook);
#endif
}

// Adds the behaviour to, or takes it from, the ready list of each hook in its mask. hookSlot_
// holds its index there, negative when absent, which makes repeated calls harmless.
void Lifecycle::setReady(Behaviour* b, bool ready) {
  if (!World::current) return;
  auto& w = *World::current;
  for (int h = 0; h < FrameHookCount; ++h) {
    if (!(b->hooks_ & (1u << h))) continue;
    int32_t& slot = b->hookSlot_[h];
    auto& list = w.ready[h];
    if (ready && slot < 0) {
      slot = static_cast<int32_t>(list.size());
      list.push_back(b);
    } else if (!ready && slot >= 0) {
      // A hole is left instead of erasing, because erasing would shift later entries and falsify
      // the indices stored in their hookSlot_.
      list[size_t(slot)] = nullptr;
      ++w.readyHoles[h];
      slot = -1;
    }
  }
}

// Closes the holes left by setReady while keeping the order. For [A, null, B], B moves from index
// 2 to 1, its hookSlot_ becomes 1 and the list shrinks to two. Entries move, so a loop walking a
// list by index would skip some if this ran in the middle of it.
void Lifecycle::compactReadyLists(World& w) {
  for (int h = 0; h < FrameHookCount; ++h) {
    if (w.readyHoles[h] == 0) continue;
    auto& list = w.ready[h];
    size_t out = 0;
    for (Behaviour* b : list) {
      if (!b) continue;
      b->hookSlot_[h] = static_cast<int32_t>(out);
      list[out++] = b;
    }
    list.resize(out);
    w.readyHoles[h] = 0;
  }
}

void Lifecycle::unregisterBehaviour(Behaviour* b) {
  setReady(b, false);
  if (b->slot_ < 0 || !World::current) return;
  auto& w = *World::current;
  // Nulled in place for the same reason as in the ready lists: other behaviours keep their slot_
  // numbers.
  w.behaviours[size_t(b->slot_)] = nullptr;
  ++w.holes;
  b->slot_ = -1;
}

void Lifecycle::awake(Component* c) {
  if (c->awoken_ || c->destroying_) return;
  // Set before the hook runs, so that a hook which leads back here does not awaken the component
  // twice.
  c->awoken_ = true;
  // Registration comes before the hook because awake may destroy the component, after which it
  // could not be touched.
  if (auto* b = dynamic_cast<Behaviour*>(c)) registerBehaviour(b);
  guarded(c, [&] { c->awake(); });
}

// live_ means that onEnable has been entered without a matching onDisable. A behaviour goes live
// when it is awake, enabled, not being destroyed and on an active game object; otherwise the call
// does nothing, so callers need not check first.
void Lifecycle::enable(Behaviour* b) {
  if (b->live_ || !b->awoken_ || !b->enabled_ || b->destroying_ || !b->gameObject_ ||
      !b->gameObject_->activeInHierarchy_)
    return;
  b->live_ = true;
  // A behaviour that has not started yet stays out of the ready lists and waits in pendingStart.
  // startQueued_ stops a disable and re-enable during that wait from queuing it twice.
  if (b->started_) setReady(b, true);
  if (!b->started_ && !b->startQueued_ && World::current) {
    b->startQueued_ = true;
    World::current->pendingStart.emplace_back(b);
  }
  guarded(b, [&] { b->onEnable(); });
}

void Lifecycle::disable(Behaviour* b) {
  if (!b->live_) return;
  // State and lists change before the hook, so onDisable already sees a behaviour that is out of
  // the frame loop, and a nested call returns at the test above.
  b->live_ = false;
  setReady(b, false);
  guarded(b, [&] { b->onDisable(); });
}

// Recomputes whether an object is active and passes a change on to its components, then to its
// children. A child with activeSelf_ true under an inactive parent gets false here.
void Lifecycle::refreshActive(GameObject* g, bool parentActive) {
  bool now = parentActive && g->activeSelf_ && !g->destroying_;
  // Children depend on this result alone, so an unchanged value means the subtree below needs no
  // visit.
  if (now == g->activeInHierarchy_) return;
  g->activeInHierarchy_ = now;
  Ref<GameObject> keep(g);
  // Hooks may add or destroy components: walk by index over handles taken first.
  std::vector<Ref<Component>> comps;
  comps.reserve(g->components_.size());
  for (auto& c : g->components_) comps.emplace_back(c.get());
  for (auto& rc : comps) {
    Component* c = rc.get();
    if (!c || !keep) continue;
    if (now) {
      auto* b = dynamic_cast<Behaviour*>(c);  // before awake, which may end the component
      awake(c);
      if (b && rc) enable(b);
    } else if (auto* b = dynamic_cast<Behaviour*>(c)) {
      disable(b);
      // Deactivating the game object ends its routines, whereas setEnabled(false) goes through
      // disable alone and does not stop them.
      Routine::stopAll(b);
    }
  }
  // The nested change has already refreshed the children with the newer value; going on would
  // apply an outdated one.
  if (!keep || g->activeInHierarchy_ != now) return;  // a hook changed it again
  // Handles are copied because hooks in one child may reparent or destroy its siblings while this
  // loop runs.
  std::vector<Ref<Transform>> kids(g->transform_->children_.begin(), g->transform_->children_.end());
  for (auto& k : kids)
    if (k && keep) refreshActive(k->gameObject(), g->activeInHierarchy_);
}

void Lifecycle::childrenChanged(Transform* parent) {
  if (!parent) return;
  GameObject* g = parent->gameObject();
  // A parent that is itself being torn down is not told about children leaving it.
  if (!g || g->destroying_) return;
  Ref<GameObject> keep(g);
  std::vector<Ref<Component>> comps;
  for (auto& c : g->components_) comps.emplace_back(c.get());
  for (auto& rc : comps)
    if (Component* c = rc.get(); c && keep) guarded(c, [&] { c->onTransformChildrenChanged(); });
}

void Lifecycle::removeRoot(GameObject* g) {
  if (!World::current) return;
  if (auto* s = World::current->scene(g->sceneHandle_)) std::erase(s->roots, g);
}

void Lifecycle::addRoot(GameObject* g, int32_t sceneHandle) {
  auto& w = *World::current;
  SceneData* s = w.scene(sceneHandle);
  // A handle that matches no scene falls back to the active scene, created if needed. The handle
  // stored below is that of the scene really used, since removeRoot looks the root up by it.
  if (!s) s = w.activeOrCreate();
  g->sceneHandle_ = s->handle;
  s->roots.push_back(g);
}

namespace {
// Lists parents before their descendants. destroyGameObject relies on this order, forwards for the
// hooks and backwards for freeing.
void collect(GameObject* g, std::vector<GameObject*>& out) {
  out.push_back(g);
  for (Transform* t : g->transform()->children()) collect(t->gameObject(), out);
}
}  // namespace

void Lifecycle::destroyGameObject(GameObject* g) {
  if (g->destroying_) return;
  std::vector<GameObject*> tree;
  collect(g, tree);
  // The whole tree is marked before the first hook runs. A hook that destroys a descendant then
  // returns at once, and refreshActive can no longer switch one of these objects on.
  for (auto* o : tree) o->destroying_ = true;
  // Disable everything first, then onDestroy, parents before children (as they were created).
  std::vector<Ref<Component>> comps;
  for (auto* o : tree)
    for (auto& c : o->components_) comps.emplace_back(c.get());
  for (auto& rc : comps)
    if (auto* b = dynamic_cast<Behaviour*>(rc.get())) {
      disable(b);
      Routine::stopAll(b);
    }
  for (auto& rc : comps)
    if (Component* c = rc.get(); c && c->awoken_ && !c->destroying_) {
      // Marked before the hook so that destroyComponent, if called from inside it, leaves this
      // component alone. Components that were never awoken get no onDestroy.
      c->destroying_ = true;
      guarded(c, [&] { c->onDestroy(); });
    }
  // Set directly instead of through refreshActive, because the behaviours were already disabled
  // above.
  for (auto* o : tree) o->activeInHierarchy_ = false;
  // Unlink, then free children before parents.
  Transform* t = g->transform_;
  Transform* parent = t->parent_;
  if (parent)
    t->detachFromParent();
  else
    removeRoot(g);
  childrenChanged(parent);
  if (!World::current) return;
  auto& objects = World::current->objects;
  // For A with children B and D, and C under B, the tree is A, B, C, D, so the objects are freed
  // as D, C, B, A.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    GameObject* o = *it;
    // The children listed here have just been freed, so the pointers are dropped before this
    // transform is destroyed in turn.
    o->transform_->children_.clear();
    o->transform_->parent_ = nullptr;
    objects.erase(o->instanceId());  // deletes the object and its components
  }
}

void Lifecycle::destroyComponent(Component* c) {
  GameObject* g = c->gameObject_;
  if (!g) return;
  // transform_ is a plain pointer used without null tests throughout, so the transform has to live
  // as long as its game object.
  if (c == g->transform_) {
    Log::error("Can't destroy Transform component of '" + g->name() +
                   "'. If you want to destroy the game object, please call 'Destroy' on the game "
                   "object instead.",
               g);
    return;
  }
  if (c->destroying_) return;
  Ref<Component> keep(c);
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    disable(b);
    Routine::stopAll(b);
  }
  // onDisable may have destroyed the component already, and the same holds for onDestroy below;
  // neither c nor g may be used then.
  if (!keep) return;
  c->destroying_ = true;
  if (c->awoken_) guarded(c, [&] { c->onDestroy(); });
  if (!keep) return;
  auto& comps = g->components_;
  auto it = std::find_if(comps.begin(), comps.end(), [c](auto& p) { return p.get() == c; });
  if (it != comps.end()) {
    // Ownership moves out first, so the component's destructor runs at the end of this block, when
    // components_ no longer lists it.
    std::unique_ptr<Component> owned = std::move(*it);
    comps.erase(it);
  }
}

// ---- GameObject ------------------------------------------------------------------------------

GameObject::GameObject(std::string name, bool rect) : Object(std::move(name)) {
  std::unique_ptr<Component> t;
  if (rect)
    t = std::make_unique<RectTransform>();
  else
    t = std::make_unique<Transform>();
  transform_ = static_cast<Transform*>(t.get());
  t->gameObject_ = this;
  // Marked awake here, so refreshActive and attach will not run the awake hook for a transform.
  t->awoken_ = true;
  components_.push_back(std::move(t));
}

GameObject::~GameObject() {
  // Components go in reverse order of addition, the transform last.
  while (!components_.empty()) components_.pop_back();
}

GameObject* GameObject::create(std::string name, bool rect) {
  auto& w = world();
  auto owned = std::unique_ptr<GameObject>(new GameObject(std::move(name), rect));
  GameObject* g = owned.get();
  // The map takes ownership here; g stays valid because the object itself does not move.
  w.objects.emplace(g->instanceId(), std::move(owned));
  Lifecycle::addRoot(g, w.buildTarget ? w.buildTarget : w.activeScene);
  // No refreshActive is needed: the sole component is the transform, which has nothing to awaken
  // or enable.
  g->activeInHierarchy_ = true;
  return g;
}

// Takes ownership and, on an active object, runs awake and onEnable at once; on an inactive one
// they wait for refreshActive. Returns null when one of those hooks destroyed the component.
Component* GameObject::attach(std::unique_ptr<Component> component) {
  Component* c = component.get();
  c->gameObject_ = this;
  components_.push_back(std::move(component));
  if (activeInHierarchy_) {
    Ref<Component> keep(c);
    auto* b = dynamic_cast<Behaviour*>(c);  // before awake, which may end the component
    Lifecycle::awake(c);
    if (b && keep) Lifecycle::enable(b);
    if (!keep) return nullptr;
  }
  return c;
}

Component* GameObject::addComponent(const TypeInfo& type) {
  // A transform type is refused because the constructor has already supplied the one that
  // transform_ points to.
  if (!type.isA(Component::staticType()) || !type.create || type.isA(Transform::staticType())) {
    Log::error(std::string("AddComponent: '") + type.name + "' is not a component type that can be added");
    return nullptr;
  }
  Object* o = type.create();
  if (!o) return nullptr;
  // The isA test above is what justifies this unchecked cast from Object.
  return attach(std::unique_ptr<Component>(static_cast<Component*>(o)));
}

Component* GameObject::getComponent(const TypeInfo& type) const {
  for (auto& c : components_)
    if (c->type().isA(type)) return c.get();
  return nullptr;
}

std::vector<Component*> GameObject::getComponents(const TypeInfo& type) const {
  std::vector<Component*> out;
  for (auto& c : components_)
    if (c->type().isA(type)) out.push_back(c.get());
  return out;
}

Component* GameObject::getComponentInChildren(const TypeInfo& type, bool includeInactive) const {
  Component* found = nullptr;
  visit(includeInactive, [&](const GameObject& g) {
    // Returning false ends the visit, so the first match in depth-first order is kept.
    found = g.getComponent(type);
    return found == nullptr;
  });
  return found;
}

std::vector<Component*> GameObject::getComponentsInChildren(const TypeInfo& type, bool includeInactive) const {
  std::vector<Component*> out;
  visit(includeInactive, [&](const GameObject& g) {
    for (Component* c : g.getComponents(type)) out.push_back(c);
    return true;
  });
  return out;
}

Component* GameObject::getComponentInParent(const TypeInfo& type, bool includeInactive) const {
  // An inactive object is passed over, but the walk still goes on to its parents.
  for (const GameObject* g = this; g; g = g->parentObject())
    if (includeInactive || g->activeInHierarchy())
      if (Component* c = g->getComponent(type)) return c;
  return nullptr;
}

std::vector<Component*> GameObject::getComponentsInParent(const TypeInfo& type, bool includeInactive) const {
  std::vector<Component*> out;
  for (const GameObject* g = this; g; g = g->parentObject())
    if (includeInactive || g->activeInHierarchy())
      for (Component* c : g->getComponents(type)) out.push_back(c);
  return out;
}

GameObject* GameObject::parentObject() const {
  return transform_->parent() ? transform_->parent()->gameObject() : nullptr;
}

void GameObject::setActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  GameObject* parent = parentObject();
  // A root has no parent to hold it back and counts as under an active one. Under an inactive
  // parent, setActive(true) changes activeSelf_ and refreshActive then finds nothing to do.
  bool parentActive = parent ? parent->activeInHierarchy_ : true;
  Ref<GameObject> keep(this);
  Lifecycle::refreshActive(this, parentActive);
  if (keep && parent) Lifecycle::childrenChanged(parent->transform_);
}

Scene GameObject::scene() const {
  const Transform* t = transform_;
  while (t->parent()) t = t->parent();
  return Scene{t->gameObject()->sceneHandle_};
}

GameObject* GameObject::find(std::string_view nameOrPath) {
  if (!World::current || nameOrPath.empty()) return nullptr;
  auto& w = *World::current;
  bool rooted = nameOrPath.front() == '/';
  if (rooted) nameOrPath.remove_prefix(1);
  // "/Root/A/B" and "Root/A/B" both split into "Root" and "A/B"; the rest is then looked up from
  // that root's transform.
  auto slash = nameOrPath.find('/');
  if (slash != std::string_view::npos) {
    // A path: the first segment names a root.
    std::string_view first = nameOrPath.substr(0, slash), rest = nameOrPath.substr(slash + 1);
    auto tryScene = [&](detail::SceneData& s) -> GameObject* {
      for (GameObject* r : s.roots)
        if (r->activeInHierarchy_ && r->name() == first)
          if (Transform* t = r->transform()->find(rest); t && t->gameObject()->activeInHierarchy_)
            return t->gameObject();
      return nullptr;
    };
    // Ordinary scenes come before the surviving one, so they win when both have a match.
    for (auto& s : w.scenes)
      if (auto* g = tryScene(*s)) return g;
    return tryScene(w.survivors);
  }
  // Both flags are tested because an object being destroyed still counts as active while its
  // onDestroy hooks run.
  for (auto& [id, g] : w.objects)
    if (g->activeInHierarchy_ && !g->destroying_ && g->name() == nameOrPath) return g.get();
  return nullptr;
}

GameObject* GameObject::findWithTag(std::string_view tag) {
  auto all = findGameObjectsWithTag(tag);
  return all.empty() ? nullptr : all.front();
}

std::vector<GameObject*> GameObject::findGameObjectsWithTag(std::string_view tag) {
  std::vector<GameObject*> out;
  if (!World::current) return out;
  for (auto& [id, g] : World::current->objects)
    if (g->activeInHierarchy_ && !g->destroying_ && g->tag_ == tag) out.push_back(g.get());
  return out;
}

// ---- free functions --------------------------------------------------------------------------

void destroy(Object* object, float delaySeconds) {
  if (!object || !World::current) return;
  auto& w = *World::current;
  // A zero or negative delay means due at the current game time.
  double at = w.time.time + (delaySeconds > 0 ? delaySeconds : 0);
  // The object is merely queued and not marked, so searches still return it until the request is
  // carried out. A Ref is stored because it may be gone by then.
  w.pendingDestroy.push_back({Ref<Object>(object), at});
}

void destroyImmediate(Object* object) {
  if (!object) return;
  if (auto* g = dynamic_cast<GameObject*>(object))
    Lifecycle::destroyGameObject(g);
  else if (auto* c = dynamic_cast<Component*>(object))
    Lifecycle::destroyComponent(c);
  else
    Log::warning("Destroy: '" + object->name() + "' is an asset; unload it through its owner instead");
}

void dontDestroyOnLoad(Object* object) {
  if (!object || !World::current) return;
  GameObject* g = dynamic_cast<GameObject*>(object);
  if (!g)
    if (auto* c = dynamic_cast<Component*>(object)) g = c->gameObject();
  if (!g) return;
  if (g->transform()->parent()) {
    Log::warning("DontDestroyOnLoad only works for root GameObjects or components on root GameObjects.", g);
    return;
  }
  auto& w = *World::current;
  if (g->scene().handle == w.survivors.handle) return;
  // Removal must come first: it finds the old scene through sceneHandle_, which addRoot
  // overwrites.
  Lifecycle::removeRoot(g);
  Lifecycle::addRoot(g, w.survivors.handle);
}

std::vector<Object*> findObjectsOfType(const TypeInfo& type, bool includeInactive) {
  std::vector<Object*> out;
  if (!World::current) return out;
  // Game objects are matched by the address of the TypeInfo, their components by isA below. Asking
  // for Object therefore yields a game object followed by its components.
  bool wantObjects = &type == &GameObject::staticType() || &type == &Object::staticType();
  for (auto& [id, g] : World::current->objects) {
    if (g->isDestroying() || (!includeInactive && !g->activeInHierarchy())) continue;
    if (wantObjects) out.push_back(g.get());
    for (auto& c : g->components()) {
      if (c->type().isA(type)) out.push_back(c.get());
    }
  }
  return out;
}

}  // namespace engine
