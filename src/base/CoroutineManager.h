#pragma once
// The component on which code that is not itself a component runs engine routines.
#include "base/Singletons.h"
#include "engine/core/Routine.h"

namespace halvorn {

class CoroutineManager : public MonoNewSingleton<CoroutineManager> {
  ENGINE_OBJECT(CoroutineManager, HalvornBehaviour)

 public:
  CoroutineManager() = default;
};

// A component holding one engine object; `Data` reads null while the component is disabled.
class UserObject : public engine::Behaviour {
  ENGINE_OBJECT(UserObject, engine::Behaviour)

 public:
  UserObject() = default;
  engine::Ref<engine::Object> data;
  engine::Object* Data() const { return enabled() ? data.get() : nullptr; }
  void SetData(engine::Object* o) { data = o; }
};

}  // namespace halvorn
