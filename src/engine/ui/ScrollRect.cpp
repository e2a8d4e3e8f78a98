/*
 * Moves a content rectangle inside a view by drag, wheel, scrollbar and inertia. Positions are
 * worked out in the view's local space from viewBounds_ and contentBounds_, so updateBounds must
 * run after a move or resize and before an offset or normalized position is computed. Input
 * handlers move the content at once; lateUpdate then applies spring, inertia and clamping,
 * measures the drag velocity, and updates scrollbars and listeners when something differs from the
 * last snapshot.
 */
#include "engine/ui/ScrollRect.h"

#include <cmath>

#include "engine/core/Time.h"
#include "engine/core/math/Mathf.h"
#include "engine/ui/Layout.h"
#include "engine/ui/WidgetUtil_private.h"

namespace engine::ui {

using detail::axisOf;
using detail::setAxis;

namespace {
// How far content pulled `over` past an edge of a view `viewSize` long actually moves: less and
// less the further it is pulled.
float rubberDelta(float over, float viewSize) {
  if (!(viewSize > 0)) return 0;
  // Grows with the pull but stays below viewSize, and keeps the sign of `over`. A pull of 100 in a
  // view of 200 gives (1 - 1 / 1.275) * 200, about 43.
  return (1 - 1 / ((std::fabs(over) * 0.55f / viewSize) + 1)) * viewSize * (over < 0 ? -1.f : 1.f);
}
}  // namespace

RectTransform* ScrollRect::viewRect() const {
  // Without a viewport, the scroll rect's own rectangle is the view.
  if (RectTransform* v = viewport_.get()) return v;
  return dynamic_cast<RectTransform*>(transform());
}

void ScrollRect::hookScrollbar(Scrollbar* s, int axis, uint64_t& id) {
  // A non-zero id means the bar is already hooked; a second listener would apply each change
  // twice.
  if (!s || id) return;
  Ref<ScrollRect> self(this);
  id = s->onValueChanged().addListener([self, axis](float v) {
    // Values written by updateScrollbars can come back through this listener; the flag stops them
    // from moving the content as if the user had dragged the bar.
    if (ScrollRect* r = self.get(); r && !r->updatingScrollbars_) r->setNormalizedPosition(v, axis);
  });
}

void ScrollRect::unhookScrollbar(Scrollbar* s, uint64_t& id) {
  if (s && id) s->onValueChanged().removeListener(id);
  id = 0;
}

void ScrollRect::setHorizontalScrollbar(Scrollbar* s) {
  // The old listener goes first, since hookScrollbar does nothing while the id is set. On a
  // disabled scroll rect the bar is only stored, and onEnable hooks it.
  unhookScrollbar(hScrollbar_.get(), hListener_);
  hScrollbar_ = s;
  if (isActiveAndEnabled()) hookScrollbar(s, 0, hListener_);
}

void ScrollRect::setVerticalScrollbar(Scrollbar* s) {
  unhookScrollbar(vScrollbar_.get(), vListener_);
  vScrollbar_ = s;
  if (isActiveAndEnabled()) hookScrollbar(s, 1, vListener_);
}

void ScrollRect::updateBounds() {
  RectTransform* view = viewRect();
  if (!view) return;
  Rect vr = view->rect();
  viewBounds_ = {vr.min(), vr.max()};
  RectTransform* c = content_.get();
  if (!c) {
    contentBounds_ = {};
    return;
  }
  // Going through world space counts the content's own scale and rotation; the result is the
  // upright box around its four corners.
  auto corners = c->getWorldCorners();
  Vector2 mn{INFINITY, INFINITY}, mx{-INFINITY, -INFINITY};
  for (auto& w : corners) {
    Vector3 p = view->inverseTransformPoint(w);
    mn = Vector2::min(mn, {p.x, p.y});
    mx = Vector2::max(mx, {p.x, p.y});
  }
  if (!std::isfinite(mn.x) || !std::isfinite(mn.y) || !std::isfinite(mx.x) || !std::isfinite(mx.y)) {
    // Content as large as the view leaves nothing to scroll, which keeps infinities and NaN out of
    // the later sums.
    contentBounds_ = viewBounds_;
    return;
  }
  // Content smaller than the view fills the view on that axis, around its pivot.
  Vector2 size = mx - mn, centre = (mn + mx) * 0.5f;
  Vector2 viewSize = viewBounds_.size();
  Vector2 pivot = c->pivot();
  for (int ax = 0; ax < 2; ++ax) {
    float excess = axisOf(viewSize, ax) - axisOf(size, ax);
    if (excess > 0) {
      // Keeps the edge at the pivot in place while the box grows. With a view of 0..100, content
      // at 60..100 and pivot 1, the centre goes from 80 to 80 - 60 * 0.5 = 50, giving 0..100.
      setAxis(centre, ax, axisOf(centre, ax) - excess * (axisOf(pivot, ax) - 0.5f));
      setAxis(size, ax, axisOf(viewSize, ax));
    }
  }
  contentBounds_ = {centre - size * 0.5f, centre + size * 0.5f};
}

// Returns the correction that brings the content back to the view's edges after a move by delta;
// zero when no gap opens. With a view of 0..100 and content at 0..300, a delta.x of 20 would leave
// a gap of 20 at the left, so offset.x is -20.
Vector2 ScrollRect::calculateOffset(Vector2 delta) const {
  Vector2 offset{};
  if (movementType == MovementType::Unrestricted) return offset;
  Vector2 mn = contentBounds_.min, mx = contentBounds_.max;
  if (horizontal) {
    mn.x += delta.x;
    mx.x += delta.x;
    float maxOffset = viewBounds_.max.x - mx.x;
    float minOffset = viewBounds_.min.x - mn.x;
    // updateBounds makes the content at least as long as the view, so only one end can show a gap.
    // The 0.001 ignores rounding.
    if (minOffset < -0.001f)
      offset.x = minOffset;
    else if (maxOffset > 0.001f)
      offset.x = maxOffset;
  }
  if (vertical) {
    mn.y += delta.y;
    mx.y += delta.y;
    float maxOffset = viewBounds_.max.y - mx.y;
    float minOffset = viewBounds_.min.y - mn.y;
    if (maxOffset > 0.001f)
      offset.y = maxOffset;
    else if (minOffset < -0.001f)
      offset.y = minOffset;
  }
  return offset;
}

void ScrollRect::setContentAnchoredPosition(Vector2 p) {
  RectTransform* c = content_.get();
  if (!c) return;
  Vector2 now = c->anchoredPosition();
  // An axis that may not scroll keeps its present value, whatever the caller computed.
  if (!horizontal) p.x = now.x;
  if (!vertical) p.y = now.y;
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  if (p != now) {
    c->setAnchoredPosition(p);
    updateBounds();
  }
}

void ScrollRect::onInitializePotentialDrag(PointerEventData& e) {
  if (e.button != PointerButton::Left) return;
  // A press alone stops coasting content, before any drag begins.
  velocity_ = {};
}

void ScrollRect::onBeginDrag(PointerEventData& e) {
  if (e.button != PointerButton::Left || !isActiveAndEnabled() || !content_) return;
  updateBounds();
  pointerStartLocalCursor_ = {};
  detail::screenPointToLocalPointInRectangle(viewRect(), e.position, detail::eventCameraOf(this),
                                             pointerStartLocalCursor_);
  // Content and pointer start points stay fixed for the whole drag. onDrag works from them rather
  // than from the last step, so errors do not add up and the content meets the pointer again after
  // an overshoot.
  contentStartPosition_ = content_->anchoredPosition();
  dragging_ = true;
}

void ScrollRect::onDrag(PointerEventData& e) {
  if (!dragging_ || e.button != PointerButton::Left || !isActiveAndEnabled() || !content_) return;
  Vector2 local;
  if (!detail::screenPointToLocalPointInRectangle(viewRect(), e.position, detail::eventCameraOf(this), local)) return;
  updateBounds();
  Vector2 position = contentStartPosition_ + (local - pointerStartLocalCursor_);
  // The bounds describe where the content is now, so the offset needs the move from there, not
  // from the start of the drag.
  Vector2 offset = calculateOffset(position - content_->anchoredPosition());
  position = position + offset;
  // The position now sits exactly at the edge; taking off the damped part lets it pass again.
  // Dragged 100 too far right in a view 200 wide, offset.x is -100 and the content rests about 43
  // past the edge.
  if (movementType == MovementType::Elastic) {
    Vector2 viewSize = viewBounds_.size();
    if (offset.x != 0) position.x -= rubberDelta(offset.x, viewSize.x);
    if (offset.y != 0) position.y -= rubberDelta(offset.y, viewSize.y);
  }
  setContentAnchoredPosition(position);
}

void ScrollRect::onEndDrag(PointerEventData& e) {
  if (e.button != PointerButton::Left) return;
  dragging_ = false;
}

void ScrollRect::onScroll(PointerEventData& e) {
  if (!isActiveAndEnabled() || !content_) return;
  updateBounds();
  Vector2 delta = e.scrollDelta;
  // A wheel turned away from the user gives a positive y; the content moves down for it.
  delta.y *= -1;
  // With one free axis the stronger wheel direction drives it, so a sideways wheel also scrolls a
  // vertical list.
  if (vertical && !horizontal) {
    if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
    delta.x = 0;
  }
  if (horizontal && !vertical) {
    if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
    delta.y = 0;
  }
  Vector2 position = content_->anchoredPosition() + delta * scrollSensitivity;
  // Elastic content may overshoot here; lateUpdate springs it back.
  if (movementType == MovementType::Clamped)
    position = position + calculateOffset(position - content_->anchoredPosition());
  setContentAnchoredPosition(position);
  updateBounds();
  // Makes the spring in the next lateUpdate three times slower, so that it does not fight the
  // wheel; cleared there.
  scrolling_ = true;
}

float ScrollRect::horizontalNormalizedPosition() {
  updateBounds();
  float cs = contentBounds_.size().x, vs = viewBounds_.size().x;
  // With nothing hidden the division below would be by zero or less, so the answer is just one end
  // or the other.
  if (cs <= vs || mathf::approximately(cs, vs)) return viewBounds_.min.x > contentBounds_.min.x ? 1.f : 0.f;
  // 0 when the lower edges meet, 1 when the upper ones do. A view of 0..100 over content at
  // -50..250 gives 50 / 200 = 0.25.
  return (viewBounds_.min.x - contentBounds_.min.x) / (cs - vs);
}

float ScrollRect::verticalNormalizedPosition() {
  updateBounds();
  float cs = contentBounds_.size().y, vs = viewBounds_.size().y;
  if (cs <= vs || mathf::approximately(cs, vs)) return viewBounds_.min.y > contentBounds_.min.y ? 1.f : 0.f;
  return (viewBounds_.min.y - contentBounds_.min.y) / (cs - vs);
}

Vector2 ScrollRect::normalizedPosition() { return {horizontalNormalizedPosition(), verticalNormalizedPosition()}; }

void ScrollRect::setNormalizedPosition(Vector2 v) {
  setNormalizedPosition(v.x, 0);
  setNormalizedPosition(v.y, 1);
}

// Writes the anchored position directly, so the `horizontal` and `vertical` switches do not hold
// it back as they do in setContentAnchoredPosition.
void ScrollRect::setNormalizedPosition(float v, int axis) {
  RectTransform* c = content_.get();
  if (!c || !std::isfinite(v)) return;
  updateBounds();
  float hidden = axisOf(contentBounds_.size(), axis) - axisOf(viewBounds_.size(), axis);
  // Where the content's lower edge has to lie. With a view of 0..100, content at 0..300 and v =
  // 0.25 it is 0 - 0.25 * 200 = -50, so the content moves by -50.
  float minPosition = axisOf(viewBounds_.min, axis) - v * hidden;
  Vector2 anchored = c->anchoredPosition();
  float target = axisOf(anchored, axis) + minPosition - axisOf(contentBounds_.min, axis);
  if (std::fabs(axisOf(anchored, axis) - target) > 0.01f) {
    setAxis(anchored, axis, target);
    c->setAnchoredPosition(anchored);
    // Otherwise inertia would carry the content away from the position just set.
    setAxis(velocity_, axis, 0);
    updateBounds();
  }
}

void ScrollRect::updateScrollbars(Vector2 offset) {
  updatingScrollbars_ = true;
  if (Scrollbar* h = hScrollbar_.get()) {
    float cs = contentBounds_.size().x;
    // The handle covers the visible share and shrinks further past an edge: a view of 100, content
    // of 400 and an overshoot of 20 give 80 / 400 = 0.2.
    h->setSize(cs > 0 ? mathf::clamp01((viewBounds_.size().x - std::fabs(offset.x)) / cs) : 1);
    h->setValue(horizontalNormalizedPosition());
  }
  if (Scrollbar* v = vScrollbar_.get()) {
    float cs = contentBounds_.size().y;
    v->setSize(cs > 0 ? mathf::clamp01((viewBounds_.size().y - std::fabs(offset.y)) / cs) : 1);
    v->setValue(verticalNormalizedPosition());
  }
  updatingScrollbars_ = false;
}

void ScrollRect::updateScrollbarVisibility() {
  auto apply = [](Scrollbar* s, ScrollbarVisibility vis, bool needed) {
    if (!s || !s->gameObject()) return;
    bool want = vis == ScrollbarVisibility::Permanent ? true : needed;
    // A permanent bar is left as it is, even when inactive; the others are switched only on a
    // change.
    if (vis != ScrollbarVisibility::Permanent && s->gameObject()->activeSelf() != want)
      s->gameObject()->setActive(want);
  };
  apply(hScrollbar_.get(), horizontalScrollbarVisibility, contentBounds_.size().x > viewBounds_.size().x + 0.01f);
  apply(vScrollbar_.get(), verticalScrollbarVisibility, contentBounds_.size().y > viewBounds_.size().y + 0.01f);
}

void ScrollRect::layoutExpandedViewport() {
  Scrollbar* hb = hScrollbar_.get();
  Scrollbar* vb = vScrollbar_.get();
  bool hExpand = hb && horizontalScrollbarVisibility == ScrollbarVisibility::AutoHideAndExpandViewport;
  bool vExpand = vb && verticalScrollbarVisibility == ScrollbarVisibility::AutoHideAndExpandViewport;
  if (!hExpand && !vExpand) return;
  auto* self = dynamic_cast<RectTransform*>(transform());
  RectTransform* view = viewport_.get();
  RectTransform* c = content_.get();
  // The anchors set below refer to the viewport's parent, so only a direct child of this rectangle
  // can be fitted this way.
  if (!self || !view || view == self || view->parent() != self || !c) return;
  // The content's extent, in this rectangle's space (the viewport's size does not change it).
  Vector2 mn{INFINITY, INFINITY}, mx{-INFINITY, -INFINITY};
  for (auto& w : c->getWorldCorners()) {
    Vector3 p = self->inverseTransformPoint(w);
    mn = Vector2::min(mn, {p.x, p.y});
    mx = Vector2::max(mx, {p.x, p.y});
  }
  Vector2 contentSize = mx - mn;
  if (!std::isfinite(contentSize.x) || !std::isfinite(contentSize.y)) return;
  auto barWidth = [](Scrollbar* b) { return static_cast<RectTransform*>(b->transform())->rect().width; };
  auto barHeight = [](Scrollbar* b) { return static_cast<RectTransform*>(b->transform())->rect().height; };
  float vGive = vExpand ? barWidth(vb) + verticalScrollbarSpacing : 0;
  float hGive = hExpand ? barHeight(hb) + horizontalScrollbarSpacing : 0;
  Vector2 full = self->rect().size();
  bool vShows = false, hShows = false;
  // Each bar that shows shortens the view across it; two rounds settle both.
  for (int round = 0; round < 2; ++round) {
    // The second round catches a bar needed only because of the other. With a 100 x 100 rectangle,
    // bars taking 10 and content of 120 x 95, round one shows only the horizontal bar; the height
    // left is then 90, so round two shows the vertical one too.
    float viewW = full.x - (vShows ? vGive : 0), viewH = full.y - (hShows ? hGive : 0);
    vShows = vExpand && contentSize.y > viewH + 0.01f;
    viewW = full.x - (vShows ? vGive : 0);
    hShows = hExpand && contentSize.x > viewW + 0.01f;
  }
  // With anchors stretched over the parent, size delta is the difference from the parent's size,
  // hence negative.
  Vector2 sizeDelta{vShows ? -vGive : 0, hShows ? -hGive : 0};
  if (view->anchorMin() != Vector2{0, 0}) view->setAnchorMin({0, 0});
  if (view->anchorMax() != Vector2{1, 1}) view->setAnchorMax({1, 1});
  if (view->anchoredPosition() != Vector2{}) view->setAnchoredPosition({});
  if (view->sizeDelta() != sizeDelta) view->setSizeDelta(sizeDelta);
  // A bar along the other one's edge leaves the corner to it.
  auto shorten = [](Scrollbar* b, int axis, float by) {
    if (!b) return;
    auto* r = static_cast<RectTransform*>(b->transform());
    // Only a bar stretched over the full axis is shortened; for others the size delta does not
    // mean a distance from full length.
    if (axisOf(r->anchorMin(), axis) != 0 || axisOf(r->anchorMax(), axis) != 1) return;
    Vector2 d = r->sizeDelta();
    if (axisOf(d, axis) == -by) return;
    setAxis(d, axis, -by);
    r->setSizeDelta(d);
  };
  // Passing 0 gives the bar its full length back once the other one hides.
  if (vExpand) shorten(hb, 0, vShows ? vGive : 0);
  if (hExpand) shorten(vb, 1, hShows ? hGive : 0);
}

void ScrollRect::updatePrevData() {
  prevPosition_ = content_ ? content_->anchoredPosition() : Vector2{};
  prevViewBounds_ = viewBounds_;
  prevContentBounds_ = contentBounds_;
}

void ScrollRect::onEnable() {
  hookScrollbar(hScrollbar_.get(), 0, hListener_);
  hookScrollbar(vScrollbar_.get(), 1, vListener_);
  // The viewport is fitted before the bounds are read, and the bars are set from those bounds. The
  // snapshot comes last, so the first lateUpdate reports only what changed since.
  layoutExpandedViewport();
  updateBounds();
  updateScrollbars({});
  updatePrevData();
}

void ScrollRect::onDisable() {
  unhookScrollbar(hScrollbar_.get(), hListener_);
  unhookScrollbar(vScrollbar_.get(), vListener_);
  // Drag events that arrive after re-enabling are ignored until a new drag begins.
  dragging_ = scrolling_ = false;
  velocity_ = {};
}

void ScrollRect::lateUpdate() {
  RectTransform* c = content_.get();
  if (!c) return;
  layoutExpandedViewport();
  updateBounds();
  // Unscaled time keeps scrolling alive while the game's time is slowed or stopped.
  float dt = Time::unscaledDeltaTime();
  Vector2 offset = calculateOffset({});
  if (dt > 0) {
    // While dragging, onDrag alone places the content; spring and inertia wait for the release.
    if (!dragging_ && (offset != Vector2{} || velocity_ != Vector2{})) {
      Vector2 position = c->anchoredPosition();
      for (int ax = 0; ax < 2; ++ax) {
        float off = axisOf(offset, ax);
        if (movementType == MovementType::Elastic && off != 0) {
          float speed = axisOf(velocity_, ax);
          float smoothTime = scrolling_ ? elasticity * 3 : elasticity;
          float now = axisOf(c->anchoredPosition(), ax);
          // Springs towards now + off, the position at which the gap is closed.
          setAxis(position, ax, detail::smoothDamp(now, now + off, speed, smoothTime, dt));
          if (!(std::fabs(speed) >= 1)) speed = 0;
          setAxis(velocity_, ax, speed);
        } else if (inertia) {
          // decelerationRate is the share of speed left after one second, whatever the frame rate:
          // at 0.25, a step of 0.5 s halves the speed.
          float v = axisOf(velocity_, ax) * std::pow(decelerationRate, dt);
          if (!(std::fabs(v) >= 1)) v = 0;  // also ends a velocity made NaN by a bad rate
          setAxis(velocity_, ax, v);
          setAxis(position, ax, axisOf(position, ax) + v * dt);
        } else {
          setAxis(velocity_, ax, 0);
        }
      }
      if (movementType == MovementType::Clamped)
        position = position + calculateOffset(position - c->anchoredPosition());
      setContentAnchoredPosition(position);
    }
    if (dragging_ && inertia) {
      // Must run before updatePrevData overwrites prevPosition_. Blending evens out jerky frames:
      // at dt = 0.02 the new velocity counts for 0.2.
      Vector2 newVelocity = (c->anchoredPosition() - prevPosition_) / dt;
      velocity_ = Vector2::lerp(velocity_, newVelocity, dt * 10);
    }
  }
  // A resized view or content also counts as a change, since it shifts the normalized position
  // although the content did not move.
  if (!(viewBounds_ == prevViewBounds_) || !(contentBounds_ == prevContentBounds_) ||
      c->anchoredPosition() != prevPosition_) {
    updateScrollbars(offset);
    onValueChanged_->invoke(normalizedPosition());
    updatePrevData();
  }
  updateScrollbarVisibility();
  scrolling_ = false;
}

}  // namespace engine::ui
