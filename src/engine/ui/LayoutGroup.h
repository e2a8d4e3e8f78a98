#pragma once
// Layout groups: components that size and place the child rect transforms of their object.
//
// Each group is also a layout element: it reports the minimum, preferred and flexible sizes of its
// children arranged its way (plus padding), so groups nest. Children that are inactive, that are
// not rect transforms, or that carry an active ILayoutIgnorer saying so are left alone. A group
// marks its layout for rebuilding when it is enabled or disabled, when one of its properties
// changes, when its children change (added, removed, reordered, switched on or off) and, when no
// group above places it, when its own rectangle changes size.
//
// Positions are measured from the parent's upper-left corner: children are anchored to the left
// (x) and top (y) edges of the group's rectangle.
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Component.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Template.h"
#include "engine/ui/Layout.h"
#include "engine/ui/TextAnchor.h"

namespace engine::ui {

// Space kept free inside a rectangle, in whole units; negative values let children overhang.
struct RectOffset {
  int32_t left = 0;
  int32_t right = 0;
  int32_t top = 0;
  int32_t bottom = 0;

  int32_t horizontal() const { return left + right; }
  int32_t vertical() const { return top + bottom; }
  bool operator==(const RectOffset&) const = default;
};

class LayoutGroup : public Behaviour, public ILayoutElement, public ILayoutGroup {
  ENGINE_OBJECT(LayoutGroup, Behaviour)

 public:
  RectOffset padding() const { return padding_; }
  void setPadding(const RectOffset& p);
  TextAnchor childAlignment() const { return childAlignment_; }
  void setChildAlignment(TextAnchor a);

  // ILayoutElement: the totals computed by the last calculateLayoutInput* call.
  void calculateLayoutInputHorizontal() override;
  float minWidth() const override { return totalMin_[0]; }
  float preferredWidth() const override { return totalPreferred_[0]; }
  float flexibleWidth() const override { return totalFlexible_[0]; }
  float minHeight() const override { return totalMin_[1]; }
  float preferredHeight() const override { return totalPreferred_[1]; }
  float flexibleHeight() const override { return totalFlexible_[1]; }

  RectTransform* rectTransform() const;
  // The children this group places, in sibling order (as of the last horizontal input pass).
  const std::vector<RectTransform*>& rectChildren() const { return rectChildren_; }

 protected:
  LayoutGroup() = default;
  void onEnable() override;
  void onDisable() override;
  void onRectTransformDimensionsChange() override;
  void onTransformChildrenChanged() override;
  void onTransformParentChanged() override;

  // Queues the layout this group belongs to for the next rebuild pass.
  void setDirty();
  template <class V>
  void setProperty(V& field, const V& value) {
    if (field == value) return;
    field = value;
    setDirty();
  }

  // Stores the totals of an axis. What the group reports is never below 0; placing children uses
  // the totals as computed (negative spacing may make them smaller).
  void setLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis);
  float rawMin(int axis) const { return rawMin_[axis]; }
  float rawPreferred(int axis) const { return rawPreferred_[axis]; }
  // Where a block of `requiredSpaceWithoutPadding` starts along the axis after padding and the
  // alignment's share of the surplus.
  float startOffset(int axis, float requiredSpaceWithoutPadding) const;
  float alignmentOnAxis(int axis) const { return anchorFraction(childAlignment_, axis); }
  // The group's own size along the axis (0 when it is not a finite number).
  float ownSize(int axis) const;
  // Places a child along the axis at `pos` from the left / top edge, with `size` when given
  // (negative: the child keeps its size). `scale` is the child's scale along the axis when it
  // counts, otherwise 1.
  static void setChildAlongAxis(RectTransform* child, int axis, float pos, float size, float scale);

  RectOffset padding_{};
  TextAnchor childAlignment_ = TextAnchor::UpperLeft;
  std::vector<RectTransform*> rectChildren_;

 private:
  bool isRootLayoutGroup() const;
  float totalMin_[2]{};
  float totalPreferred_[2]{};
  float totalFlexible_[2]{};
  float rawMin_[2]{};
  float rawPreferred_[2]{};
};

// A row (horizontal) or a column (vertical) of children.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
  ENGINE_OBJECT(HorizontalOrVerticalLayoutGroup, LayoutGroup)

 public:
  float spacing() const { return spacing_; }
  void setSpacing(float v);
  bool childForceExpandWidth() const { return forceExpand_[0]; }
  void setChildForceExpandWidth(bool v) { setProperty(forceExpand_[0], v); }
  bool childForceExpandHeight() const { return forceExpand_[1]; }
  void setChildForceExpandHeight(bool v) { setProperty(forceExpand_[1], v); }
  bool childControlWidth() const { return controlSize_[0]; }
  void setChildControlWidth(bool v) { setProperty(controlSize_[0], v); }
  bool childControlHeight() const { return controlSize_[1]; }
  void setChildControlHeight(bool v) { setProperty(controlSize_[1], v); }
  bool childScaleWidth() const { return useScale_[0]; }
  void setChildScaleWidth(bool v) { setProperty(useScale_[0], v); }
  bool childScaleHeight() const { return useScale_[1]; }
  void setChildScaleHeight(bool v) { setProperty(useScale_[1], v); }
  bool reverseArrangement() const { return reverse_; }
  void setReverseArrangement(bool v) { setProperty(reverse_, v); }

 protected:
  HorizontalOrVerticalLayoutGroup() = default;
  // Totals along `axis` for a group laid out vertically or horizontally.
  void calcAlongAxis(int axis, bool isVertical);
  void setChildrenAlongAxis(int axis, bool isVertical);

  float spacing_ = 0;
  bool forceExpand_[2]{true, true};
  bool controlSize_[2]{true, true};
  bool useScale_[2]{false, false};
  bool reverse_ = false;

 private:
  struct ChildSizes {
    float min = 0, preferred = 0, flexible = 0;
  };
  ChildSizes childSizes(RectTransform* child, int axis) const;
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
  ENGINE_OBJECT(HorizontalLayoutGroup, HorizontalOrVerticalLayoutGroup)

 public:
  HorizontalLayoutGroup() = default;
  void calculateLayoutInputHorizontal() override;
  void calculateLayoutInputVertical() override;
  void setLayoutHorizontal() override { setChildrenAlongAxis(0, false); }
  void setLayoutVertical() override { setChildrenAlongAxis(1, false); }
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
  ENGINE_OBJECT(VerticalLayoutGroup, HorizontalOrVerticalLayoutGroup)

 public:
  VerticalLayoutGroup() = default;
  void calculateLayoutInputHorizontal() override;
  void calculateLayoutInputVertical() override;
  void setLayoutHorizontal() override { setChildrenAlongAxis(0, true); }
  void setLayoutVertical() override { setChildrenAlongAxis(1, true); }
};

// Children in cells of one size, filled row by row (or column by column) from a start corner.
class GridLayoutGroup : public LayoutGroup {
  ENGINE_OBJECT(GridLayoutGroup, LayoutGroup)

 public:
  enum class Corner : int32_t { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
  enum class Axis : int32_t { Horizontal = 0, Vertical = 1 };
  enum class Constraint : int32_t { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

  GridLayoutGroup() = default;

  Corner startCorner() const { return startCorner_; }
  void setStartCorner(Corner v) { setProperty(startCorner_, v); }
  Axis startAxis() const { return startAxis_; }
  void setStartAxis(Axis v) { setProperty(startAxis_, v); }
  // Negative or non-finite cell sizes count as 0 (with a warning).
  Vector2 cellSize() const { return cellSize_; }
  void setCellSize(const Vector2& v);
  Vector2 spacing() const { return spacing_; }
  void setSpacing(const Vector2& v);
  Constraint constraint() const { return constraint_; }
  void setConstraint(Constraint v) { setProperty(constraint_, v); }
  // The number of columns or rows the constraint fixes; below 1 it counts as 1 (with a warning).
  int32_t constraintCount() const { return constraintCount_; }
  void setConstraintCount(int32_t v);

  void calculateLayoutInputHorizontal() override;
  void calculateLayoutInputVertical() override;
  void setLayoutHorizontal() override { setCellsAlongAxis(0); }
  void setLayoutVertical() override { setCellsAlongAxis(1); }

 private:
  int64_t count() const { return int64_t(constraintCount_ < 1 ? 1 : constraintCount_); }
  // How many cells fit along the axis in the group's current size (at least 1).
  int64_t cellsThatFit(int axis) const;
  void setCellsAlongAxis(int axis);

  Corner startCorner_ = Corner::UpperLeft;
  Axis startAxis_ = Axis::Horizontal;
  Vector2 cellSize_{100, 100};
  Vector2 spacing_{0, 0};
  Constraint constraint_ = Constraint::Flexible;
  int32_t constraintCount_ = 2;
};

// Registers the layout components (groups, LayoutElement, fitters) and their serialised fields
// with the template registry; safe to call more than once.
void registerLayoutComponents();

}  // namespace engine::ui

namespace engine {
// Padding in templates: { "left": 0, "right": 0, "top": 0, "bottom": 0 } (absent keys are 0).
template <>
struct FieldCodec<ui::RectOffset> {
  static constexpr FieldKind kind = FieldKind::Other;
  static nlohmann::json write(const ui::RectOffset& v, const RefCodec&) {
    return {{"left", v.left}, {"right", v.right}, {"top", v.top}, {"bottom", v.bottom}};
  }
  static bool read(const nlohmann::json& j, ui::RectOffset& out, const RefCodec&) {
    if (!j.is_object()) return false;
    ui::RectOffset r{};
    auto take = [&j](const char* key, int32_t& field) {
      auto it = j.find(key);
      if (it == j.end()) return true;
      if (!it->is_number_integer()) return false;
      field = it->get<int32_t>();
      return true;
    };
    if (!take("left", r.left) || !take("right", r.right) || !take("top", r.top) || !take("bottom", r.bottom))
      return false;
    out = r;
    return true;
  }
};
}  // namespace engine
