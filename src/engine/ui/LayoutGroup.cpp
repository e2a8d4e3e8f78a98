/*
 * Measures and places the children of row, column and grid layout groups. The horizontal input
 * pass must come first: it gathers the child list that the vertical input pass and both placement
 * passes walk. Each input pass then stores an axis's totals through setLayoutInputForAxis, and row
 * and column placement reads them back to share out the group's actual size. Grid placement works
 * from the cell size and the group's current size instead. Every position ends up in
 * setChildAlongAxis, and changes that need a new layout are queued through LayoutRebuilder rather
 * than applied at once.
 */
#include "engine/ui/LayoutGroup.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/ui/LayoutElement.h"

namespace engine::ui {

namespace {

// A component that is not a Behaviour has no enabled state to ask for, so it counts as active.
bool activeComponent(Component* c) {
  auto* b = dynamic_cast<Behaviour*>(c);
  return !b || b->isActiveAndEnabled();
}

// One active ignorer that says yes is enough. A disabled one has no say, so switching off a
// LayoutElement brings its child back into the layout.
bool ignoredByLayout(const RectTransform* child) {
  for (auto& c : child->gameObject()->components())
    if (auto* i = dynamic_cast<ILayoutIgnorer*>(c.get()); i && activeComponent(c.get()) && i->ignoreLayout())
      return true;
  return false;
}

// A finite value, or 0 with a warning naming what it was.
float finiteOr0(float v, const char* what, const Object* context) {
  if (std::isfinite(v)) return v;
  Log::warning(std::string("Layout: ") + what + " is not a finite number; 0 is used", context);
  return 0;
}

float sizeOf(const RectTransform* rect, int axis) {
  Rect r = rect->rect();
  return axis == 0 ? r.width : r.height;
}

// The child's scale along the axis when the group counts it (a non-finite scale counts as 1).
float scaleAlong(const RectTransform* child, int axis, bool useScale) {
  if (!useScale) return 1.f;
  float s = axis == 0 ? child->localScale().x : child->localScale().y;
  return std::isfinite(s) ? s : 1.f;
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }
float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

// ---- LayoutGroup -------------------------------------------------------------------------------

RectTransform* LayoutGroup::rectTransform() const { return dynamic_cast<RectTransform*>(transform()); }

void LayoutGroup::setPadding(const RectOffset& p) { setProperty(padding_, p); }
void LayoutGroup::setChildAlignment(TextAnchor a) { setProperty(childAlignment_, a); }

// Rebuilds the child list in sibling order. Subclasses call this before they measure anything, and
// the later passes reuse the list, so a child switched on in between is not seen until this runs
// again.
void LayoutGroup::calculateLayoutInputHorizontal() {
  rectChildren_.clear();
  RectTransform* self = rectTransform();
  if (!self) return;
  for (Transform* t : self->children()) {
    auto* child = dynamic_cast<RectTransform*>(t);
    if (!child || !child->gameObject()->activeInHierarchy() || ignoredByLayout(child)) continue;
    rectChildren_.push_back(child);
  }
}

// The minimum is cleaned first because the preferred total is then raised to at least that value.
// A raw minimum of -10 is reported to a parent group as 0, while placement still reads -10 through
// rawMin. The flexible total is floored at -1, the value the grid passes.
void LayoutGroup::setLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis) {
  totalMin = finiteOr0(totalMin, "a minimum size", this);
  totalPreferred = std::max(totalMin, finiteOr0(totalPreferred, "a preferred size", this));
  rawMin_[axis] = totalMin;
  rawPreferred_[axis] = totalPreferred;
  // Negative spacing or padding may make a block smaller than nothing: it reports zero.
  totalMin_[axis] = std::max(0.f, totalMin);
  totalPreferred_[axis] = std::max(0.f, totalPreferred);
  totalFlexible_[axis] = std::max(-1.f, finiteOr0(totalFlexible, "a flexible size", this));
}

float LayoutGroup::ownSize(int axis) const {
  RectTransform* self = rectTransform();
  if (!self) return 0;
  return finiteOr0(sizeOf(self, axis), axis == 0 ? "the group's width" : "the group's height", this);
}

// Padding is added to the block before the surplus is taken. In a group 200 wide with 10 of
// padding on both sides, a block of 100 leaves 80 over; an alignment fraction of 0.5 starts it at
// 10 + 40 = 50. A block that is too large gives a negative surplus, so any fraction above 0 moves
// its start back past the padding and the overflow is split by the same fraction.
float LayoutGroup::startOffset(int axis, float requiredSpaceWithoutPadding) const {
  float required = requiredSpaceWithoutPadding + float(axis == 0 ? padding_.horizontal() : padding_.vertical());
  float surplus = ownSize(axis) - required;
  return float(axis == 0 ? padding_.left : padding_.top) + surplus * alignmentOnAxis(axis);
}

void LayoutGroup::setChildAlongAxis(RectTransform* child, int axis, float pos, float size, float scale) {
  if (!child) return;
  // A negative size means the child keeps its own, which is still needed below to find the pivot.
  if (size < 0) size = sizeOf(child, axis);
  size = std::isfinite(size) ? size : 0;
  pos = std::isfinite(pos) ? pos : 0;
  child->setInsetAndSizeFromParentEdge(axis == 0 ? RectTransform::Edge::Left : RectTransform::Edge::Top, pos, size);
  if (scale != 1) {
    // The scaled rectangle starts at `pos`: its extent around the pivot shrinks or grows.
    Vector2 p = child->pivot();
    // The inset call places the unscaled rectangle, so the pivot is moved to suit the scaled one.
    // With pos 20, size 100, pivot 0.5 and scale 0.5 the pivot goes to 20 + 25 = 45, and the
    // scaled left edge is at 45 - 25 = 20. On the vertical axis the signs turn because pos counts
    // downwards from the top while y grows upwards.
    Vector2 a = child->anchoredPosition();
    if (axis == 0)
      a.x = pos + size * p.x * scale;
    else
      a.y = -pos - size * (1 - p.y) * scale;
    child->setAnchoredPosition(a);
  }
}

bool LayoutGroup::isRootLayoutGroup() const {
  // Only the direct parent is looked at: a group further up does not place this rectangle itself.
  // A disabled group on the parent does not count.
  Transform* parent = transform() ? transform()->parent() : nullptr;
  if (!parent) return true;
  for (auto& c : parent->gameObject()->components())
    if (dynamic_cast<ILayoutGroup*>(c.get()) && activeComponent(c.get())) return false;
  return true;
}

void LayoutGroup::setDirty() {
  if (!isActiveAndEnabled()) return;
  LayoutRebuilder::markLayoutForRebuild(rectTransform());
}

void LayoutGroup::onEnable() { setDirty(); }

// Goes straight to the rebuilder because setDirty does nothing for a component that is not active
// and enabled.
void LayoutGroup::onDisable() {
  rectChildren_.clear();
  // This group no longer counts; whoever placed it (a group above) relays out without it.
  LayoutRebuilder::markLayoutForRebuild(rectTransform());
}

void LayoutGroup::onRectTransformDimensionsChange() {
  // A group placed by another is relaid out with it; only a root follows its own size, and not
  // while its own fitters size it in its rebuild (the children are placed after them).
  if (isRootLayoutGroup() && !LayoutRebuilder::rebuilding(rectTransform())) setDirty();
}

// The list holds plain pointers that do not keep children alive, so it is emptied even when the
// group is disabled and setDirty queues nothing.
void LayoutGroup::onTransformChildrenChanged() {
  // The list may name a child that is gone; it is made again before the next placement.
  rectChildren_.clear();
  setDirty();
}
void LayoutGroup::onTransformParentChanged() { setDirty(); }

// ---- HorizontalOrVerticalLayoutGroup ------------------------------------------------------------

void HorizontalOrVerticalLayoutGroup::setSpacing(float v) {
  // A stored NaN would never compare equal to itself, so setProperty would queue a rebuild on
  // every call.
  if (!std::isfinite(v)) {
    Log::warning("Layout: spacing is not a finite number; 0 is used", this);
    v = 0;
  }
  setProperty(spacing_, v);
}

HorizontalOrVerticalLayoutGroup::ChildSizes HorizontalOrVerticalLayoutGroup::childSizes(RectTransform* child,
                                                                                        int axis) const {
  ChildSizes s;
  // A child whose size is not controlled reports its current size as both minimum and preferred,
  // so interpolating between the two always gives that size back. Forced expansion still gives it
  // a flexible share of at least 1, which widens its cell but not the child.
  if (controlSize_[axis]) {
    s.min = LayoutUtility::getMinSize(child, axis);
    s.preferred = LayoutUtility::getPreferredSize(child, axis);
    s.flexible = LayoutUtility::getFlexibleSize(child, axis);
  } else {
    s.min = s.preferred = finiteOr0(sizeOf(child, axis), "a child's size", child);
    s.flexible = 0;
  }
  if (forceExpand_[axis]) s.flexible = std::max(s.flexible, 1.f);
  return s;
}

void HorizontalOrVerticalLayoutGroup::calcAlongAxis(int axis, bool isVertical) {
  float combinedPadding = float(axis == 0 ? padding_.horizontal() : padding_.vertical());
  // True when the axis runs across the direction of the group: the height of a row or the width of
  // a column. Across, the largest child decides the totals; along the direction, the children and
  // the gaps add up.
  bool alongOtherAxis = isVertical != (axis == 1);
  float totalMin = combinedPadding, totalPreferred = combinedPadding, totalFlexible = 0;
  for (RectTransform* child : rectChildren_) {
    ChildSizes s = childSizes(child, axis);
    if (useScale_[axis]) {
      float scale = scaleAlong(child, axis, true);
      s.min *= scale;
      s.preferred *= scale;
      s.flexible *= scale;
    }
    if (alongOtherAxis) {
      totalMin = std::max(s.min + combinedPadding, totalMin);
      totalPreferred = std::max(s.preferred + combinedPadding, totalPreferred);
      totalFlexible = std::max(s.flexible, totalFlexible);
    } else {
      totalMin += s.min + spacing_;
      totalPreferred += s.preferred + spacing_;
      totalFlexible += s.flexible;
    }
  }
  // The loop adds a gap after every child, so the last one is taken off again: three children with
  // a spacing of 10 add 30 and keep 20. With no children nothing was added.
  if (!alongOtherAxis && !rectChildren_.empty()) {
    totalMin -= spacing_;
    totalPreferred -= spacing_;
  }
  totalPreferred = std::max(totalMin, totalPreferred);
  setLayoutInputForAxis(totalMin, totalPreferred, totalFlexible, axis);
}

void HorizontalOrVerticalLayoutGroup::setChildrenAlongAxis(int axis, bool isVertical) {
  float size = ownSize(axis);
  bool alongOtherAxis = isVertical != (axis == 1);
  float combinedPadding = float(axis == 0 ? padding_.horizontal() : padding_.vertical());
  auto scaleOf = [&](RectTransform* child) { return scaleAlong(child, axis, useScale_[axis]); };
  size_t n = rectChildren_.size();
  if (alongOtherAxis) {
    float innerSize = size - combinedPadding;
    for (RectTransform* child : rectChildren_) {
      ChildSizes s = childSizes(child, axis);
      float scale = scaleOf(child);
      if (controlSize_[axis]) {
        // As much of the inner size as the child takes: at least its minimum, at most its preferred
        // size unless it is flexible.
        float upper = s.flexible > 0 ? size : s.preferred;
        // With an inner size of 80, a minimum of 20 and a preferred size of 50, a child gets 50,
        // or 80 when it is flexible. A minimum of 90 wins over both and overhangs.
        float required = std::max(s.min, std::min(innerSize, upper));
        setChildAlongAxis(child, axis, startOffset(axis, required * scale), required, scale);
      } else {
        float childSize = sizeOf(child, axis);
        setChildAlongAxis(child, axis, startOffset(axis, childSize * scale), -1, scale);
      }
    }
    return;
  }

  float pos = float(axis == 0 ? padding_.left : padding_.top);
  float itemFlexibleMultiplier = 0;
  // The raw totals are used because the children are laid end to end from them; the reported ones
  // may have been lifted to 0 and would not match the sum.
  float totalMin = rawMin(axis);
  float totalPreferred = rawPreferred(axis);
  float totalFlexible = axis == 0 ? flexibleWidth() : flexibleHeight();
  float surplus = size - totalPreferred;
  // Space beyond the preferred total goes to the flexible children by weight. With size 300, a
  // preferred total of 210 and weights 1 and 2, the multiplier is 90 / 3 = 30, so the children
  // grow by 30 and 60. When none is flexible the whole block is aligned instead; the padding is
  // taken off here because startOffset adds it again.
  if (surplus > 0) {
    if (totalFlexible <= 0)
      pos = startOffset(axis, totalPreferred - combinedPadding);
    else
      itemFlexibleMultiplier = surplus / totalFlexible;
  }
  // Between the minimum and the preferred total each child gets the same share of its range.
  float minMaxLerp = 0;
  // Two children of minimum 50 and preferred 100 with a spacing of 10 have totals 110 and 210. At
  // a size of 160 the factor is 0.5, so each gets 75 and 75 + 10 + 75 fills the group. Below the
  // minimum total the clamp holds children at their minimum and they overflow. Equal totals are
  // skipped to avoid dividing by zero.
  if (totalMin != totalPreferred) minMaxLerp = clamp01((size - totalMin) / (totalPreferred - totalMin));

  for (size_t k = 0; k < n; ++k) {
    RectTransform* child = rectChildren_[reverse_ ? n - 1 - k : k];
    ChildSizes s = childSizes(child, axis);
    float scale = scaleOf(child);
    float childSize = lerp(s.min, s.preferred, minMaxLerp) + s.flexible * itemFlexibleMultiplier;
    if (controlSize_[axis]) {
      setChildAlongAxis(child, axis, pos, childSize, scale);
    } else {
      // The child keeps its size and is aligned within its cell: 40 wide in a cell of 100 at a
      // fraction of 0.5, it is shifted by 30.
      float offsetInCell = (childSize - sizeOf(child, axis)) * alignmentOnAxis(axis);
      setChildAlongAxis(child, axis, pos + offsetInCell * scale, -1, scale);
    }
    pos += childSize * scale + spacing_;
  }
}

// ---- Horizontal and vertical --------------------------------------------------------------------

void HorizontalLayoutGroup::calculateLayoutInputHorizontal() {
  LayoutGroup::calculateLayoutInputHorizontal();
  calcAlongAxis(0, false);
}
void HorizontalLayoutGroup::calculateLayoutInputVertical() { calcAlongAxis(1, false); }

void VerticalLayoutGroup::calculateLayoutInputHorizontal() {
  LayoutGroup::calculateLayoutInputHorizontal();
  calcAlongAxis(0, true);
}
void VerticalLayoutGroup::calculateLayoutInputVertical() { calcAlongAxis(1, true); }

// ---- GridLayoutGroup ----------------------------------------------------------------------------

namespace {
// n cells of `cell` with `spacing` between them (nothing for no cells).
float span(int64_t n, float cell, float spacing) { return n > 0 ? float(n) * cell + float(n - 1) * spacing : 0; }
// Rounds up so that a part-filled row counts as a row: 7 children in 3 columns need (7 + 2) / 3 =
// 3 rows.
int64_t ceilDiv(int64_t a, int64_t b) { return b <= 0 ? a : (a + b - 1) / b; }
}  // namespace

void GridLayoutGroup::setCellSize(const Vector2& v) {
  Vector2 c = v;
  for (float* x : {&c.x, &c.y})
    if (!std::isfinite(*x) || *x < 0) {
      Log::warning("Layout: a grid cell size must be a finite number of at least 0; 0 is used", this);
      *x = 0;
    }
  setProperty(cellSize_, c);
}

void GridLayoutGroup::setSpacing(const Vector2& v) {
  Vector2 s = v;
  for (float* x : {&s.x, &s.y})
    if (!std::isfinite(*x)) {
      Log::warning("Layout: grid spacing is not a finite number; 0 is used", this);
      *x = 0;
    }
  setProperty(spacing_, s);
}

// The value is stored as given and count() raises it to 1 on reading, so constraintCount() still
// returns what was set.
void GridLayoutGroup::setConstraintCount(int32_t v) {
  if (v < 1) Log::warning("Layout: a grid constraint count below 1 counts as 1", this);
  setProperty(constraintCount_, v);
}

int64_t GridLayoutGroup::cellsThatFit(int axis) const {
  float cell = axis == 0 ? cellSize_.x : cellSize_.y;
  float gap = axis == 0 ? spacing_.x : spacing_.y;
  float step = cell + gap;
  int64_t children = int64_t(rectChildren_.size());
  if (!(step > 0)) return std::max<int64_t>(1, children);  // cells take no room: all fit
  float inner = ownSize(axis) - float(axis == 0 ? padding_.horizontal() : padding_.vertical());
  // n cells need n * cell + (n - 1) * gap, so one gap is added to the inner size before dividing
  // by the step. An inner size of 320 with cells of 100 and gaps of 10 gives 330 / 110 = 3. The
  // small addition keeps a rounding error from losing a cell that fits exactly.
  float fit = std::floor((inner + gap + 0.001f) / step);
  if (!(fit >= 1)) return 1;
  // Capped at the number of children while still a float, so a huge quotient is never converted to
  // an integer.
  return fit > float(std::max<int64_t>(1, children)) ? std::max<int64_t>(1, children) : int64_t(fit);
}

void GridLayoutGroup::calculateLayoutInputHorizontal() {
  LayoutGroup::calculateLayoutInputHorizontal();
  int64_t n = int64_t(rectChildren_.size());
  int64_t minColumns = 0, preferredColumns = 0;
  switch (constraint_) {
    case Constraint::FixedColumnCount: minColumns = preferredColumns = count(); break;
    case Constraint::FixedRowCount: minColumns = preferredColumns = ceilDiv(n, count()); break;
    default:
      minColumns = n > 0 ? 1 : 0;
      // Prefers a roughly square block: 7 children ask for 3 columns.
      preferredColumns = int64_t(std::ceil(std::sqrt(double(n))));
      break;
  }
  float pad = float(padding_.horizontal());
  setLayoutInputForAxis(pad + span(minColumns, cellSize_.x, spacing_.x),
                        pad + span(preferredColumns, cellSize_.x, spacing_.x), -1, 0);
}

void GridLayoutGroup::calculateLayoutInputVertical() {
  int64_t n = int64_t(rectChildren_.size());
  int64_t rows = 0;
  switch (constraint_) {
    case Constraint::FixedColumnCount: rows = ceilDiv(n, count()); break;
    case Constraint::FixedRowCount: rows = count(); break;
    // Without a constraint the row count depends on the group's current width, so that width must
    // be settled before this pass for the height to be right.
    default: rows = ceilDiv(n, cellsThatFit(0)); break;
  }
  float space = float(padding_.vertical()) + span(rows, cellSize_.y, spacing_.y);
  setLayoutInputForAxis(space, space, -1, 1);
}

void GridLayoutGroup::setCellsAlongAxis(int axis) {
  int64_t n = int64_t(rectChildren_.size());
  // Widths in the horizontal pass; all positions once the heights are known.
  if (axis == 0) {
    for (RectTransform* child : rectChildren_) setChildAlongAxis(child, 0, 0, cellSize_.x, 1);
    return;
  }
  if (n == 0) return;
  int64_t cellsX = 1, cellsY = 1;
  if (constraint_ == Constraint::FixedColumnCount) {
    cellsX = count();
    cellsY = ceilDiv(n, cellsX);
  } else if (constraint_ == Constraint::FixedRowCount) {
    cellsY = count();
    cellsX = ceilDiv(n, cellsY);
  } else {
    cellsX = cellsThatFit(0);
    cellsY = cellsThatFit(1);
  }
  // The corner's value holds two flags: the remainder by 2 means right, the quotient means lower.
  // LowerRight is 3, which sets both.
  int cornerX = int(startCorner_) % 2;
  int cornerY = int(startCorner_) / 2;
  int64_t perMainAxis = 1, actualX = 1, actualY = 1;
  if (startAxis_ == Axis::Horizontal) {
    perMainAxis = std::max<int64_t>(1, cellsX);
    actualX = std::clamp<int64_t>(cellsX, 1, n);
    actualY = std::clamp<int64_t>(cellsY, 1, ceilDiv(n, perMainAxis));
  } else {
    perMainAxis = std::max<int64_t>(1, cellsY);
    actualY = std::clamp<int64_t>(cellsY, 1, n);
    actualX = std::clamp<int64_t>(cellsX, 1, ceilDiv(n, perMainAxis));
  }
  // The flexible fit may leave more cells than the main-axis count allows in the other direction:
  // the block is as wide and high as the cells used.
  float startX = startOffset(0, span(actualX, cellSize_.x, spacing_.x));
  float startY = startOffset(1, span(actualY, cellSize_.y, spacing_.y));
  for (int64_t i = 0; i < n; ++i) {
    // With 3 cells per row, child 4 lands in column 1 of row 1. A right or lower start corner then
    // mirrors the index within the block, so in a block 3 wide column 0 becomes column 2.
    int64_t x = startAxis_ == Axis::Horizontal ? i % perMainAxis : i / perMainAxis;
    int64_t y = startAxis_ == Axis::Horizontal ? i / perMainAxis : i % perMainAxis;
    if (cornerX == 1) x = actualX - 1 - x;
    if (cornerY == 1) y = actualY - 1 - y;
    RectTransform* child = rectChildren_[size_t(i)];
    setChildAlongAxis(child, 0, startX + (cellSize_.x + spacing_.x) * float(x), cellSize_.x, 1);
    setChildAlongAxis(child, 1, startY + (cellSize_.y + spacing_.y) * float(y), cellSize_.y, 1);
  }
}

}  // namespace engine::ui
