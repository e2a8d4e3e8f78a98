#pragma once
// The base classes the host's own classes derive from.
#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace halvorn {

// Base of plain host objects. In a condition it reads true exactly when the reference is not null,
// which for a live C++ object is always; script handles to a dropped object read nil instead.
class HalvornObject {
 public:
  virtual ~HalvornObject() = default;
  explicit operator bool() const { return true; }
  static bool IsValid(const HalvornObject* o) { return o != nullptr; }
};

// Base of host classes that are engine objects.
class HalvornEngineObject : public engine::Object {
  ENGINE_OBJECT(HalvornEngineObject, engine::Object)

 public:
  HalvornEngineObject() = default;
};

// Base of host data assets (for example the list assets of data tables).
class HalvornScriptableObject : public engine::Object {
  ENGINE_OBJECT(HalvornScriptableObject, engine::Object)

 public:
  HalvornScriptableObject() = default;
};

// Base of host components. The public operations are empty hooks for subclasses; a subclass that
// overrides update() or fixedUpdate() calls the base first.
class HalvornBehaviour : public engine::Behaviour {
  ENGINE_OBJECT(HalvornBehaviour, engine::Behaviour)

 public:
  HalvornBehaviour() = default;
  virtual void OnAwake() {}
  virtual void Init() {}
  virtual void OnUpdate(float /*deltaTime*/) {}
  virtual void OnFixedUpdate() {}

 protected:
  void update() override {}
  void fixedUpdate() override {}

 private:
  void awake() override {}
};

}  // namespace halvorn
