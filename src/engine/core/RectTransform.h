#pragma once
// A transform for interface elements: a rectangle placed by anchors (fractions of the parent's
// rectangle), a pivot (fraction of its own), an anchored position and a size delta.
//
// The local position follows from those: x/y = the anchor reference point in the parent's rect
// plus the anchored position; z is stored. A parent that is not a RectTransform counts as a
// zero-size rectangle at its origin.
#include <array>

#include "engine/core/Transform.h"
#include "engine/core/math/Rect.h"
#include "engine/core/math/Vector.h"

namespace engine {

class RectTransform : public Transform {
  ENGINE_OBJECT(RectTransform, Transform)

 public:
  enum class Edge : int32_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };
  enum class Axis : int32_t { Horizontal = 0, Vertical = 1 };

  // Every setter that changes the rectangle tells the components of this object (and of the
  // children whose size follows this one) through onRectTransformDimensionsChange.
  Vector2 anchorMin() const { return anchorMin_; }
  void setAnchorMin(const Vector2& v);
  Vector2 anchorMax() const { return anchorMax_; }
  void setAnchorMax(const Vector2& v);
  Vector2 pivot() const { return pivot_; }
  // The anchored position stays, so the rectangle moves around the new pivot.
  void setPivot(const Vector2& v);
  Vector2 anchoredPosition() const { return anchored_; }
  void setAnchoredPosition(const Vector2& v) {
    if (v != anchored_) changed();
    anchored_ = v;
  }
  Vector3 anchoredPosition3D() const { return {anchored_.x, anchored_.y, localPosition_.z}; }
  void setAnchoredPosition3D(const Vector3& v) {
    if (v != anchoredPosition3D()) changed();
    anchored_ = {v.x, v.y};
    localPosition_.z = v.z;
  }
  Vector2 sizeDelta() const { return sizeDelta_; }
  void setSizeDelta(const Vector2& v);
  // Lower-left and upper-right corners relative to the anchors.
  Vector2 offsetMin() const;
  void setOffsetMin(const Vector2& v);
  Vector2 offsetMax() const;
  void setOffsetMax(const Vector2& v);

  // The rectangle in local space (its origin is the pivot).
  Rect rect() const;
  // Corners in local / world space: bottom-left, top-left, top-right, bottom-right.
  std::array<Vector3, 4> getLocalCorners() const;
  std::array<Vector3, 4> getWorldCorners() const;

  void setSizeWithCurrentAnchors(Axis axis, float size);
  void setInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

  Vector3 localPosition() const override;
  void setLocalPosition(const Vector3& p) override;

 private:
  friend class Transform;
  // What a setter may change, so that it counts a change (Transform::changeVersion) only when
  // something did.
  struct Placement {
    Vector2 anchorMin, anchorMax, pivot, anchored, sizeDelta;
    bool operator==(const Placement&) const = default;
  };
  Placement placement() const { return {anchorMin_, anchorMax_, pivot_, anchored_, sizeDelta_}; }
  // Counts the change when the placement is no longer `was`, and runs the dimension hooks when
  // the rectangle is no longer `before`.
  void changedFrom(const Placement& was, const Rect& before);
  void changedFrom(const Rect& before);
  void dimensionsChanged();
  Rect parentRect() const;
  Vector2 anchorReference() const;

  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 anchored_{};
  Vector2 sizeDelta_{100.f, 100.f};
};

}  // namespace engine
