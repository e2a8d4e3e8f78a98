#pragma once
// Script bindings of the base module: EngineGlobal (with EngineGlobal.LuaMode and
// MonoSingleton_EngineGlobal), the host base classes HalvornBehaviour and HalvornObject, and
// CoroutineManager (MonoNewSingleton_CoroutineManager).
//
// Registers the engine bindings first (HalvornBehaviour derives from Engine.Behaviour), once per
// state; a host module whose classes derive from HalvornBehaviour calls it before its own.
#include <string>
#include <string_view>

#include "base/Singletons.h"
#include "engine/lua/LuaState.h"

namespace halvorn {

void RegisterBaseBindings(engine::lua::LuaState& state);

namespace detail {
template <class T>
T* monoSingletonInstance() {
  return MonoSingleton<T>::Instance();
}
template <class T>
T* monoNewSingletonInstance() {
  return MonoNewSingleton<T>::Instance();
}
}  // namespace detail

// MonoSingleton_<name>: `Instance` (the component found in the loaded scenes, or nil) and `Init`.
// Derives from HalvornBehaviour, so call RegisterBaseBindings first. Register T itself with
// MonoSingleton<T> (or MonoNewSingleton<T>) as its base afterwards.
template <class T>
void RegisterMonoSingletonBase(engine::lua::LuaState& s, std::string_view name) {
  s.beginClass<MonoSingleton<T>, HalvornBehaviour>(engine::lua::genericName("MonoSingleton", {name}))
      .template staticReadonly<&detail::monoSingletonInstance<T>>("Instance")
      .template method<&MonoSingleton<T>::Init>("Init")
      .endClass();
}

// MonoSingleton_<name> and MonoNewSingleton_<name>, whose `Instance` is never nil: it finds the
// component or creates it on a new scene object that survives scene loads.
template <class T>
void RegisterMonoNewSingletonBases(engine::lua::LuaState& s, std::string_view name) {
  RegisterMonoSingletonBase<T>(s, name);
  s.beginClass<MonoNewSingleton<T>, MonoSingleton<T>>(engine::lua::genericName("MonoNewSingleton", {name}))
      .template staticReadonly<&detail::monoNewSingletonInstance<T>>("Instance")
      .endClass();
}

}  // namespace halvorn
