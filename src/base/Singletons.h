#pragma once
// How each host service is found or created.
//  Singleton<T>           plain object made on first use, for the whole process
//  MonoSingleton<T>       component found in the loaded scenes (enabled, on an active object)
//  MonoNewSingleton<T>    found, or made on a new scene object that survives scene loads
//  SingletonComponent<T>  component that registers itself when it comes to life; later
//                         duplicates destroy themselves
// Component types T declare ENGINE_OBJECT(T, HalvornBehaviour) (or their engine base).
#include <string>

#include "base/HalvornBase.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

namespace halvorn {

template <class T>
class Singleton {
 public:
  static T& Instance() {
    // Never destroyed: services may be reached while other statics are being torn down.
    static T* ms_instance = new T();
    return *ms_instance;
  }

 protected:
  Singleton() = default;
};

template <class T>
class MonoSingleton : public HalvornBehaviour {
 public:
  // The runtime type of this base itself. Each instantiation has its own, so script bindings can
  // export MonoSingleton_X as a class of its own; no object has it as its exact type, and it is
  // not registered by name (every instantiation would share one).
  static const engine::TypeInfo& staticType() {
    static const engine::TypeInfo t{"MonoSingleton", &HalvornBehaviour::staticType(), nullptr};
    return t;
  }

  // Null when no enabled component of T sits on an active scene object. Nothing is created.
  static T* Instance() {
    if (!_instance) {
      for (engine::Object* o : engine::findObjectsOfType(T::staticType(), true)) {
        auto* t = static_cast<T*>(o);
        if (t->enabled() && t->gameObject() && t->gameObject()->activeInHierarchy()) {
          _instance = t;
          break;
        }
      }
    }
    return _instance.get();
  }

  // Runs the base Init, then keeps this component's scene object through scene loads.
  void Init() override {
    HalvornBehaviour::Init();
    engine::dontDestroyOnLoad(gameObject());
  }

 protected:
  static inline engine::Ref<T> _instance;
};

template <class T>
class MonoNewSingleton : public MonoSingleton<T> {
 public:
  // See MonoSingleton<T>::staticType.
  static const engine::TypeInfo& staticType() {
    static const engine::TypeInfo t{"MonoNewSingleton", &MonoSingleton<T>::staticType(), nullptr};
    return t;
  }

  // Never null (while a Runtime exists).
  static T* Instance() {
    if (T* t = MonoSingleton<T>::Instance()) return t;
    auto& stored = MonoSingleton<T>::_instance;
    for (engine::Object* o : engine::findObjectsOfType(T::staticType(), false)) {
      stored = static_cast<T*>(o);
      return stored.get();
    }
    engine::GameObject* g = engine::GameObject::create(T::staticType().name);
    stored = g->addComponent<T>();
    engine::dontDestroyOnLoad(g);
    return stored.get();
  }
};

template <class T>
class SingletonComponent : public engine::Behaviour {
 public:
  // See MonoSingleton<T>::staticType.
  static const engine::TypeInfo& staticType() {
    static const engine::TypeInfo t{"SingletonComponent", &engine::Behaviour::staticType(), nullptr};
    return t;
  }

  static T* Instance() { return s_instance.get(); }

 protected:
  void awake() override {
    T* self = static_cast<T*>(this);
    if (!s_instance || s_instance.get() == self) {
      s_instance = self;
      SingletonAwake();
      return;
    }
    engine::Log::warning("Destroy " + std::string(T::staticType().name) + " on " + gameObject()->name() +
                             " since there is one on " + s_instance->gameObject()->name() + ".",
                         gameObject());
    engine::destroy(this);
  }
  void onDestroy() override {
    if (s_instance && s_instance.get() == static_cast<T*>(this)) SingletonOnDestroy();
  }
  virtual void SingletonAwake() {}
  virtual void SingletonOnDestroy() {}

 private:
  static inline engine::Ref<T> s_instance;
};

}  // namespace halvorn
