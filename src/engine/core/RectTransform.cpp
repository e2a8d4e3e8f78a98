/*
 * Computes the rectangle and local position from anchors, pivot, anchored position and size delta
 * at each request; neither result is stored. Queries climb through parentRect() until a parent is
 * not a RectTransform, so a resized parent shows in its children at the next call. Setters that
 * can alter the rectangle take the old one before writing a field, then changedFrom() compares and
 * runs the hooks here and down through stretched children. A snapshot taken after the write would
 * hide the change.
 */
#include "engine/core/RectTransform.h"

#include <vector>

#include "engine/core/GameObject.h"

namespace engine {

namespace {
// The engine's type links, not dynamic_cast: asked on every rect() and every size change.
RectTransform* asRect(Transform* t) {
  return t && t->type().isA(RectTransform::staticType()) ? static_cast<RectTransform*>(t) : nullptr;
}
}  // namespace

Rect RectTransform::parentRect() const {
  if (auto* p = asRect(parent())) return p->rect();
  return Rect{};
}

// A parent 200 wide with pivot 0.5 starts at x = -100; anchors 0 and 1 with pivot 0.25 give ax =
// 0.25, so the reference is -100 + 50 = -50.
Vector2 RectTransform::anchorReference() const {
  Rect pr = parentRect();
  // The pivot's share of the anchor span, inside the parent's rectangle.
  float ax = anchorMin_.x + (anchorMax_.x - anchorMin_.x) * pivot_.x;
  float ay = anchorMin_.y + (anchorMax_.y - anchorMin_.y) * pivot_.y;
  return {pr.x + pr.width * ax, pr.y + pr.height * ay};
}

// The size delta adds to the anchor span: in a parent 200 wide, anchors 0 and 1 with a delta of
// -20 give a width of 180, and pivot 0.5 puts x at -90. With equal anchors the span is 0 and the
// delta is the size.
Rect RectTransform::rect() const {
  Rect pr = parentRect();
  float w = pr.width * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x;
  float h = pr.height * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y;
  return Rect{-pivot_.x * w, -pivot_.y * h, w, h};
}

Vector3 RectTransform::localPosition() const {
  Vector2 ref = anchorReference();
  return {ref.x + anchored_.x, ref.y + anchored_.y, localPosition_.z};
}

// Inverts localPosition(), leaving the anchors alone. No dimension hook is needed, as rect() does
// not depend on the anchored position.
void RectTransform::setLocalPosition(const Vector3& p) {
  Vector2 ref = anchorReference();
  setAnchoredPosition3D({p.x - ref.x, p.y - ref.y, p.z});
}

void RectTransform::changedFrom(const Rect& before) {
  if (rect() != before) dimensionsChanged();
}

void RectTransform::changedFrom(const Placement& was, const Rect& before) {
  if (!(placement() == was)) changed();
  changedFrom(before);
}

void RectTransform::dimensionsChanged() {
  if (GameObject* g = gameObject()) {
    // Copy: a hook may add components.
    std::vector<Component*> list;
    for (auto& c : g->components()) list.push_back(c.get());
    for (Component* c : list) c->onRectTransformDimensionsChange();
  }
  for (Transform* child : children()) {
    auto* r = asRect(child);
    // A child whose anchors coincide on both axes keeps its size whatever the parent does, so the
    // walk stops there.
    if (r && (r->anchorMin_.x != r->anchorMax_.x || r->anchorMin_.y != r->anchorMax_.y)) r->dimensionsChanged();
  }
}

void RectTransform::setAnchorMin(const Vector2& v) {
  Rect before = rect();
  if (v != anchorMin_) changed();
  anchorMin_ = v;
  changedFrom(before);
}

void RectTransform::setAnchorMax(const Vector2& v) {
  Rect before = rect();
  if (v != anchorMax_) changed();
  anchorMax_ = v;
  changedFrom(before);
}

void RectTransform::setPivot(const Vector2& v) {
  Rect before = rect();
  if (v != pivot_) changed();
  pivot_ = v;
  changedFrom(before);
}

void RectTransform::setSizeDelta(const Vector2& v) {
  Rect before = rect();
  if (v != sizeDelta_) changed();
  sizeDelta_ = v;
  changedFrom(before);
}

Vector2 RectTransform::offsetMin() const {
  return {anchored_.x - sizeDelta_.x * pivot_.x, anchored_.y - sizeDelta_.y * pivot_.y};
}

Vector2 RectTransform::offsetMax() const {
  return {anchored_.x + sizeDelta_.x * (1 - pivot_.x), anchored_.y + sizeDelta_.y * (1 - pivot_.y)};
}

// Moves the lower-left corner and keeps offsetMax() fixed. With pivot 0.5, position 0 and size
// 100, setting -30 gives d = 20, size 80 and position 10: the corners are -30 and still 50.
void RectTransform::setOffsetMin(const Vector2& v) {
  Rect before = rect();
  Placement was = placement();
  Vector2 d = v - offsetMin();
  sizeDelta_ = sizeDelta_ - d;
  anchored_ = anchored_ + Vector2{d.x * (1 - pivot_.x), d.y * (1 - pivot_.y)};
  changedFrom(was, before);
}

void RectTransform::setOffsetMax(const Vector2& v) {
  Rect before = rect();
  Placement was = placement();
  Vector2 d = v - offsetMax();
  sizeDelta_ = sizeDelta_ + d;
  // Shifting by the pivot's share of the growth keeps offsetMin() where it was.
  anchored_ = anchored_ + Vector2{d.x * pivot_.x, d.y * pivot_.y};
  changedFrom(was, before);
}

std::array<Vector3, 4> RectTransform::getLocalCorners() const {
  Rect r = rect();
  return {Vector3{r.x, r.y, 0}, Vector3{r.x, r.y + r.height, 0}, Vector3{r.x + r.width, r.y + r.height, 0},
          Vector3{r.x + r.width, r.y, 0}};
}

std::array<Vector3, 4> RectTransform::getWorldCorners() const {
  auto c = getLocalCorners();
  Matrix4x4 m = localToWorldMatrix();
  for (auto& v : c) v = m.multiplyPoint3x4(v);
  return c;
}

void RectTransform::setSizeWithCurrentAnchors(Axis axis, float size) {
  Rect before = rect();
  Placement was = placement();
  Rect pr = parentRect();
  int i = axis == Axis::Horizontal ? 0 : 1;
  // With a parent 800 wide and anchors 0.25 and 0.75 the span is 400, so a size of 300 stores a
  // delta of -100.
  float span = i == 0 ? pr.width * (anchorMax_.x - anchorMin_.x) : pr.height * (anchorMax_.y - anchorMin_.y);
  if (i == 0)
    sizeDelta_.x = size - span;
  else
    sizeDelta_.y = size - span;
  changedFrom(was, before);
}

void RectTransform::setInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
  bool horizontal = edge == Edge::Left || edge == Edge::Right;
  bool fromEnd = edge == Edge::Right || edge == Edge::Top;
  float anchor = fromEnd ? 1.f : 0.f;
  Rect before = rect();
  Placement was = placement();
  if (horizontal) {
    anchorMin_.x = anchorMax_.x = anchor;
    sizeDelta_.x = size;
    // From the right edge, inset 10, size 100 and pivot 0.5 give -60, so the rectangle runs from
    // -110 to -10 relative to that edge.
    anchored_.x = fromEnd ? -inset - size * (1 - pivot_.x) : inset + size * pivot_.x;
  } else {
    anchorMin_.y = anchorMax_.y = anchor;
    sizeDelta_.y = size;
    anchored_.y = fromEnd ? -inset - size * (1 - pivot_.y) : inset + size * pivot_.y;
  }
  changedFrom(was, before);
}

}  // namespace engine
