#pragma once
// Components live on scene objects. `Behaviour` is the base of components with per-frame hooks.
//
// Hook order for one behaviour: awake (when its scene object is first active), onEnable (each time
// it becomes active and enabled), start (once, before its first fixedUpdate/update), then
// fixedUpdate / update / lateUpdate every frame while active and enabled, onDisable, and onDestroy
// (only when awake ran). Exceptions thrown by a hook are logged and do not stop the frame.
#include <cstdint>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class GameObject;
class Transform;
class Routine;
namespace detail {
struct World;
struct Lifecycle;
}  // namespace detail

class Component : public Object {
  ENGINE_OBJECT(Component, Object)

 public:
  ~Component() override;

  GameObject* gameObject() const { return gameObject_; }
  Transform* transform() const;
  // A component is named after its scene object.
  const std::string& name() const override;
  void setName(std::string name) override;
  const std::string& tag() const;
  bool compareTag(std::string_view tag) const;

  template <class T>
  T* getComponent() const;
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const;
  template <class T>
  T* getComponentInParent(bool includeInactive = false) const;

 protected:
  Component() = default;
  // Creation hook: runs once, when the scene object is (or first becomes) active.
  virtual void awake() {}
  // Runs when the component (or its scene object) is destroyed, if awake ran.
  virtual void onDestroy() {}
  // Called when a transform in this component's hierarchy changed parent.
  virtual void onTransformParentChanged() {}
  // Called when this object's list of children changed: a child added, removed, moved to another
  // sibling index, destroyed, or switched active / inactive.
  virtual void onTransformChildrenChanged() {}
  // Called when the rectangle of this object's RectTransform changed size or pivot.
  virtual void onRectTransformDimensionsChange() {}

 private:
  friend class GameObject;
  friend class RectTransform;
  friend struct detail::World;
  friend struct detail::Lifecycle;
  GameObject* gameObject_ = nullptr;
  bool awoken_ = false;
  bool destroying_ = false;
};

class Behaviour : public Component {
  ENGINE_OBJECT(Behaviour, Component)

 public:
  ~Behaviour() override;

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // Enabled, on an active scene object, and awake.
  bool isActiveAndEnabled() const { return live_; }

  // Runs a routine on this behaviour: it starts at once and runs to its first wait. The routine
  // stops when the behaviour is destroyed or its scene object is deactivated.
  uint64_t startRoutine(Routine routine);
  void stopRoutine(uint64_t id);
  void stopAllRoutines();

 protected:
  Behaviour() = default;
  virtual void onEnable() {}
  virtual void start() {}
  virtual void fixedUpdate() {}
  virtual void update() {}
  virtual void lateUpdate() {}
  virtual void onDisable() {}
  virtual void onApplicationPause(bool /*paused*/) {}
  virtual void onApplicationFocus(bool /*focused*/) {}
  virtual void onApplicationQuit() {}

 private:
  friend struct detail::World;
  friend struct detail::Lifecycle;
  friend class GameObject;
  bool enabled_ = true;
  bool live_ = false;  // onEnable ran and onDisable has not
  bool started_ = false;
  bool startQueued_ = false;
  uint8_t hooks_ = 0;                   // which of fixedUpdate / update / lateUpdate this type overrides
  int32_t slot_ = -1;                   // index in the world's behaviour list
  int32_t hookSlot_[3] = {-1, -1, -1};  // index in the world's per-hook lists while started and live
};

}  // namespace engine

#include "engine/core/GameObject.h"

namespace engine {
template <class T>
T* Component::getComponent() const {
  return gameObject_ ? gameObject_->getComponent<T>() : nullptr;
}
template <class T>
T* Component::getComponentInChildren(bool includeInactive) const {
  return gameObject_ ? gameObject_->getComponentInChildren<T>(includeInactive) : nullptr;
}
template <class T>
T* Component::getComponentInParent(bool includeInactive) const {
  return gameObject_ ? gameObject_->getComponentInParent<T>(includeInactive) : nullptr;
}
}  // namespace engine
