#pragma once
// Scene objects: a name, a transform, components, children (through the transform), and an
// active flag. Created with GameObject::create, owned by the world, ended by destroy().
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class Component;
class Transform;
struct Scene;
namespace detail {
struct World;
struct Lifecycle;
}  // namespace detail

class GameObject final : public Object {
  ENGINE_OBJECT(GameObject, Object)

 public:
  // A new active scene object at the root of the active scene (or of the scene being built).
  // `rect` gives it a RectTransform instead of a Transform.
  static GameObject* create(std::string name = "New Game Object", bool rect = false);
  ~GameObject() override;

  Transform* transform() const { return transform_; }
  Scene scene() const;

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void setActive(bool active);

  int32_t layer() const { return layer_; }
  void setLayer(int32_t layer) { layer_ = layer; }
  const std::string& tag() const { return tag_; }
  void setTag(std::string tag) { tag_ = std::move(tag); }
  bool compareTag(std::string_view tag) const { return tag_ == tag; }
  bool isStatic = false;
  // True from the moment a destroy of this object began.
  bool isDestroying() const { return destroying_; }

  // Components, in the order they were added (the transform first).
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  template <class T>
  T* addComponent() {
    return static_cast<T*>(attach(std::unique_ptr<Component>(new T())));
  }
  // Null when the type is not a component type that can be created without arguments.
  Component* addComponent(const TypeInfo& type);

  template <class T>
  T* getComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  Component* getComponent(const TypeInfo& type) const;
  template <class T>
  std::vector<T*> getComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  std::vector<Component*> getComponents(const TypeInfo& type) const;
  template <class T>
  T* getOrAddComponent() {
    if (auto* t = getComponent<T>()) return t;
    return addComponent<T>();
  }

  // Depth first, this object first. Inactive objects are skipped unless asked for.
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const {
    T* found = nullptr;
    visit(includeInactive, [&](const GameObject& g) {
      found = g.getComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <class T>
  std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    visit(includeInactive, [&](const GameObject& g) {
      for (auto* t : g.getComponents<T>()) out.push_back(t);
      return true;
    });
    return out;
  }
  Component* getComponentInChildren(const TypeInfo& type, bool includeInactive = false) const;
  std::vector<Component*> getComponentsInChildren(const TypeInfo& type, bool includeInactive = false) const;
  // This object first, then up the parent chain; inactive objects are skipped unless asked for.
  Component* getComponentInParent(const TypeInfo& type, bool includeInactive = false) const;
  std::vector<Component*> getComponentsInParent(const TypeInfo& type, bool includeInactive = false) const;
  template <class T>
  T* getComponentInParent(bool includeInactive = false) const {
    for (const GameObject* g = this; g; g = g->parentObject())
      if (includeInactive || g->activeInHierarchy())
        if (auto* t = g->getComponent<T>()) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponentsInParent(bool includeInactive = false) const {
    std::vector<T*> out;
    for (const GameObject* g = this; g; g = g->parentObject())
      if (includeInactive || g->activeInHierarchy())
        for (auto* t : g->getComponents<T>()) out.push_back(t);
    return out;
  }

  GameObject* parentObject() const;

  // Searches. `find` accepts a name or a "/" path ("Root/Child"), active objects only.
  static GameObject* find(std::string_view nameOrPath);
  static GameObject* findWithTag(std::string_view tag);
  static std::vector<GameObject*> findGameObjectsWithTag(std::string_view tag);

  // Visits this object and its descendants depth first; `fn` returns false to stop.
  template <class F>
  bool visit(bool includeInactive, F&& fn) const;

 private:
  friend struct detail::World;
  friend struct detail::Lifecycle;
  friend class Transform;
  friend class Component;
  GameObject(std::string name, bool rect);
  Component* attach(std::unique_ptr<Component> component);

  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
  int32_t sceneHandle_ = 0;  // meaningful on roots; children use their root's
  int32_t layer_ = 0;
  std::string tag_ = "Untagged";
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
  bool destroying_ = false;
};

// Ends an object at the end of the frame (a scene object with its children and components).
// A delay in seconds of game time postpones it.
void destroy(Object* object, float delaySeconds = 0.f);
// Ends an object at once. Do not use it on the object whose hook is running.
void destroyImmediate(Object* object);
// Moves a root scene object (or the root of the given object) into the scene that survives loads.
void dontDestroyOnLoad(Object* object);

// Every live object of a type, in creation order; inactive ones too when asked.
std::vector<Object*> findObjectsOfType(const TypeInfo& type, bool includeInactive = false);
template <class T>
std::vector<T*> findObjectsOfType(bool includeInactive = false) {
  std::vector<T*> out;
  for (Object* o : findObjectsOfType(T::staticType(), includeInactive)) out.push_back(static_cast<T*>(o));
  return out;
}
template <class T>
T* findObjectOfType(bool includeInactive = false) {
  auto all = findObjectsOfType<T>(includeInactive);
  return all.empty() ? nullptr : all.front();
}

// Deep copy of a scene object tree with all components and their serialised fields. The copy is
// placed under `parent` (or at the root of the active scene).
GameObject* instantiate(const GameObject& original, Transform* parent = nullptr, bool worldPositionStays = false);
// The same copy, with a layout rectangle (RectTransform) at its root whatever transform the
// original has; placed as instantiate places it (under `parent`, the local position is the
// origin's, since a layout rectangle keeps its position as an anchored one).
GameObject* instantiateWithRect(const GameObject& original, Transform* parent = nullptr);

}  // namespace engine

#include "engine/core/Transform.h"
