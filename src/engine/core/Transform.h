#pragma once
// Placement of a scene object: local position, rotation and scale relative to the parent, and the
// ordered list of children. World values are computed through the parent chain.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/math/Matrix4x4.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector.h"

namespace engine {

class Transform : public Component {
  ENGINE_OBJECT(Transform, Component)

 public:
  Transform() = default;
  ~Transform() override;

  Transform* parent() const { return parent_; }
  // Keeps the world placement unless `worldPositionStays` is false (then the local values stay).
  void setParent(Transform* parent, bool worldPositionStays = true);
  Transform* root() const;
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* getChild(int index) const;
  const std::vector<Transform*>& children() const { return children_; }
  int getSiblingIndex() const;
  void setSiblingIndex(int index);
  void setAsFirstSibling() { setSiblingIndex(0); }
  void setAsLastSibling();
  bool isChildOf(const Transform* ancestor) const;
  // Finds a descendant by "/" separated names, e.g. "Panel/Button/Label".
  Transform* find(std::string_view path) const;
  void detachChildren();
  // Counts every change of any parent or sibling order in the process, so that whoever caches an
  // order of objects (the interface's draw order) can tell it is stale.
  static uint64_t hierarchyVersion() { return hierarchyVersion_; }
  // Counts every change of placement anywhere in the process: a local position, rotation or scale,
  // a rect transform's rectangle or anchoring, and every change hierarchyVersion counts. Whoever
  // places things from transforms (the interface's canvases) can tell in one compare that nothing
  // moved since it last looked. Setting a value equal to the current one counts nothing.
  static uint64_t changeVersion() { return changeVersion_; }

  virtual Vector3 localPosition() const { return localPosition_; }
  virtual void setLocalPosition(const Vector3& p) {
    if (p != localPosition_) changed();
    localPosition_ = p;
  }
  Quaternion localRotation() const { return localRotation_; }
  void setLocalRotation(const Quaternion& q) {
    if (q != localRotation_) changed();
    localRotation_ = q;
  }
  Vector3 localScale() const { return localScale_; }
  void setLocalScale(const Vector3& s) {
    if (s != localScale_) changed();
    localScale_ = s;
  }
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void setLocalEulerAngles(const Vector3& e) { setLocalRotation(Quaternion::euler(e)); }

  Vector3 position() const;
  void setPosition(const Vector3& p);
  Quaternion rotation() const;
  void setRotation(const Quaternion& q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void setEulerAngles(const Vector3& e) { setRotation(Quaternion::euler(e)); }
  Vector3 lossyScale() const;

  Matrix4x4 localMatrix() const;
  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const;

  Vector3 transformPoint(const Vector3& p) const;
  Vector3 inverseTransformPoint(const Vector3& p) const;
  Vector3 transformDirection(const Vector3& d) const;  // rotation only
  Vector3 inverseTransformDirection(const Vector3& d) const;
  Vector3 transformVector(const Vector3& v) const;  // rotation and scale
  Vector3 inverseTransformVector(const Vector3& v) const;

  void translate(const Vector3& delta, bool worldSpace = false);
  void rotate(const Vector3& eulerDegrees, bool worldSpace = false);
  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 up() const { return rotation() * Vector3::up(); }
  Vector3 right() const { return rotation() * Vector3::right(); }

 protected:
  // Counts a change of placement (see changeVersion).
  static void changed() { ++changeVersion_; }
  Vector3 localPosition_{};

 private:
  friend class GameObject;
  friend struct detail::World;
  friend struct detail::Lifecycle;
  void attachTo(Transform* parent, int index);
  void detachFromParent();

  Quaternion localRotation_{};
  Vector3 localScale_{1.f, 1.f, 1.f};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  static inline uint64_t changeVersion_ = 0;
  static inline uint64_t hierarchyVersion_ = 0;
};

}  // namespace engine

namespace engine {
template <class F>
bool GameObject::visit(bool includeInactive, F&& fn) const {
  if (!includeInactive && !activeInHierarchy_) return true;
  if (!fn(*this)) return false;
  for (int i = 0, n = transform_->childCount(); i < n; ++i)
    if (!transform_->getChild(i)->gameObject()->visit(includeInactive, fn)) return false;
  return true;
}
}  // namespace engine
