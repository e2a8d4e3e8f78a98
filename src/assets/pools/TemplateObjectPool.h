#pragma once
// TemplateObjectPool<T>: the idle copies of one template and the template they are made from.
// The template is either a live scene object (or a component on one) that the caller holds, or a
// loaded template asset; copies are scene objects (T = engine::GameObject) or the T component on
// such a copy. Copies are named after the template with "_" and a running count (Hit_1, Hit_2...).
// Request takes the most recently returned idle copy first and skips copies that were destroyed
// while idle. Main thread only.
#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Template.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector.h"

namespace halvorn {

namespace pooldetail {

// The scene object of a scene object or a component; null for other objects.
inline engine::GameObject* sceneObjectOf(engine::Object* o) {
  if (auto* g = dynamic_cast<engine::GameObject*>(o)) return g;
  if (auto* c = dynamic_cast<engine::Component*>(o)) return c->gameObject();
  return nullptr;
}

template <class T>
T* fromSceneObject(engine::GameObject* g) {
  if (!g) return nullptr;
  if constexpr (std::is_same_v<T, engine::GameObject>)
    return g;
  else
    return g->getComponent<T>();
}

}  // namespace pooldetail

template <class T>
class TemplateObjectPool {
 public:
  // `source` is a scene object, a component or a template asset; null gives a pool that yields
  // no copy.
  explicit TemplateObjectPool(engine::Object* source)
      : template_(source), templateId_(source ? source->instanceId() : 0) {}

  // Copies made so far.
  int32_t requestCount = 0;

  engine::Object* Template() const { return template_.get(); }
  bool Empty() const { return idle_.empty(); }
  int32_t InstanceID() const { return templateId_; }
  // The idle copies, oldest return first (destroyed ones read null).
  std::vector<T*> Idle() const {
    std::vector<T*> out;
    for (auto& r : idle_) out.push_back(r.get());
    return out;
  }
  bool Contains(const T* copy) const {
    return copy && std::any_of(idle_.begin(), idle_.end(), [&](const engine::Ref<T>& r) { return r.get() == copy; });
  }

  // An idle copy (still inactive, as it was returned) or a new one; null without a template.
  T* Request() {
    while (!idle_.empty()) {
      engine::Ref<T> last = idle_.back();
      idle_.pop_back();
      if (T* t = last.get(); t && !isDestroying(t)) return t;
    }
    engine::Object* source = template_.get();
    if (!source) return nullptr;
    engine::GameObject* made = nullptr;
    if (auto* asset = dynamic_cast<engine::TemplateAsset*>(source))
      made = engine::instantiate(*asset);
    else if (engine::GameObject* g = pooldetail::sceneObjectOf(source))
      made = engine::instantiate(*g);
    T* copy = pooldetail::fromSceneObject<T>(made);
    if (!copy) {
      if (made) engine::destroyImmediate(made);
      return nullptr;
    }
    ++requestCount;
    made->setName(source->name() + "_" + std::to_string(requestCount));
    return copy;
  }
  T* Request(const engine::Vector3& position, const engine::Quaternion& rotation) {
    T* copy = Request();
    SetPosAndRot(copy, position, rotation);
    return copy;
  }

  // World placement of a scene object's or a component's transform; nothing for anything else.
  static void SetPosAndRot(engine::Object* object, const engine::Vector3& position,
                           const engine::Quaternion& rotation) {
    if (engine::GameObject* g = pooldetail::sceneObjectOf(object)) {
      g->transform()->setPosition(position);
      g->transform()->setRotation(rotation);
    }
  }

  // Back into the idle list unless it is there already. Returns whether it was added.
  bool Return(T* copy) {
    if (!copy || Contains(copy)) return false;
    idle_.emplace_back(copy);
    return true;
  }

  // Destroys every idle copy and empties the list.
  void Destroy() {
    for (auto& r : idle_)
      if (engine::GameObject* g = pooldetail::sceneObjectOf(r.get())) engine::destroy(g);
    idle_.clear();
  }

 private:
  static bool isDestroying(T* t) {
    engine::GameObject* g = pooldetail::sceneObjectOf(t);
    return g && g->isDestroying();
  }

  engine::Ref<engine::Object> template_;
  int32_t templateId_;
  std::vector<engine::Ref<T>> idle_;
};

}  // namespace halvorn
