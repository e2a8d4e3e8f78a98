#pragma once
// Engine objects and the handles that outlive them.
//
// Every engine object (scene object, component, asset) derives from `Object`. Its lifetime is
// ended explicitly (Destroy / DestroyImmediate, or by its owner); whoever still holds a `Ref<T>` to
// it then reads null. Handles are main-thread values, cheap to copy, and compare equal to nullptr
// once their object is gone.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace engine {

class Object;

enum class HideFlags : int32_t {
  None = 0,
  HideInHierarchy = 1,
  HideInInspector = 2,
  DontSaveInEditor = 4,
  NotEditable = 8,
  DontSaveInBuild = 16,
  DontUnloadUnusedAsset = 32,
  DontSave = 52,
  HideAndDontSave = 61,
};

// Runtime type object: class name, base class, and a factory for component types that can be
// created without arguments. Scripts pass these to AddComponent / GetComponent.
struct TypeInfo {
  const char* name;
  const TypeInfo* base;
  Object* (*create)();  // null for abstract or non-default-constructible types

  bool isA(const TypeInfo& other) const {
    for (const TypeInfo* t = this; t; t = t->base)
      if (t == &other) return true;
    return false;
  }
};

// Looks a type up by class name (types register when first used, and the component registry
// touches every registered type at start-up).
const TypeInfo* findType(std::string_view name);

namespace detail {
struct Liveness {
  Object* object;
};
void registerType(const TypeInfo& type);

template <class T>
inline constexpr bool creatable = std::is_default_constructible_v<T> && !std::is_abstract_v<T>;

template <class T>
Object* createDefault() {
  if constexpr (creatable<T>)
    return new T();
  else
    return nullptr;
}
}  // namespace detail

// Declares the runtime type of an engine class. Put it first in the class body.
#define ENGINE_OBJECT(Class, Base)                                                               \
 public:                                                                                         \
  static const ::engine::TypeInfo& staticType() {                                                \
    static const ::engine::TypeInfo t{                                                           \
        #Class, &Base::staticType(),                                                             \
        ::engine::detail::creatable<Class> ? &::engine::detail::createDefault<Class> : nullptr}; \
    static const bool registered = (::engine::detail::registerType(t), true);                    \
    (void)registered;                                                                            \
    return t;                                                                                    \
  }                                                                                              \
  const ::engine::TypeInfo& type() const override { return staticType(); }                       \
                                                                                                 \
 private:

class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  static const TypeInfo& staticType();
  virtual const TypeInfo& type() const { return staticType(); }

  virtual const std::string& name() const { return name_; }
  virtual void setName(std::string name) { name_ = std::move(name); }
  int32_t instanceId() const { return id_; }
  HideFlags hideFlags() const { return hideFlags_; }
  void setHideFlags(HideFlags flags) { hideFlags_ = flags; }

  const std::shared_ptr<detail::Liveness>& liveness() const { return life_; }

 protected:
  explicit Object(std::string name = {});

 private:
  std::string name_;
  int32_t id_;
  HideFlags hideFlags_ = HideFlags::None;
  std::shared_ptr<detail::Liveness> life_;
};

// A handle that reads null once its object is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : life_(object ? object->liveness() : nullptr) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}

  T* get() const {
    if (!life_ || !life_->object) return nullptr;
    return static_cast<T*>(life_->object);
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool alive() const { return get() != nullptr; }
  void reset() { life_.reset(); }

  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

 private:
  std::shared_ptr<detail::Liveness> life_;
};

template <class T>
Ref<T> ref(T* object) {
  return Ref<T>(object);
}

}  // namespace engine
