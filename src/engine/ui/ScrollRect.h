#pragma once
// Scroll views: a content rectangle moved inside a viewport by dragging, the scroll wheel,
// scrollbars or script.
//
// Bounds are worked out in the viewport's local space: the content's corners brought into it.
// Content smaller than the viewport on an axis counts as the viewport's size there, placed by the
// content's pivot, so it cannot be scrolled on that axis.
//
// Movement types: Unrestricted moves freely; Elastic lets the content be pulled past the edges
// with growing resistance and springs it back (a critically damped spring that settles in about
// `elasticity` seconds, three times that after a wheel scroll); Clamped never lets it past.
// With inertia, a released drag keeps its velocity, which falls by the factor
// decelerationRate ^ dt each frame (dt of real time) and stops below one unit a second.
//
// Scrollbar visibility: Permanent bars always show; AutoHide bars show only while the content is
// larger than the view on their axis; AutoHideAndExpandViewport bars do the same and the viewport
// (which must be a child of the scroll rect) is laid out by the scroll rect: stretched over it,
// anchored position zero, and narrower by (bar width + verticalScrollbarSpacing) while the vertical
// bar shows, lower by (bar height + horizontalScrollbarSpacing) while the horizontal one does
// (which side gives way follows the viewport's pivot). Showing one bar shortens the view on the
// other axis, which may make the other bar needed in turn; both are settled in the same frame.
// A bar stretched along its length is then shortened by the other expanding bar's width and
// spacing while that one shows, so that the two do not overlap in the corner.
//
// The component's own lateUpdate moves the content, updates the scrollbars and fires
// onValueChanged (with the normalised position) once in a frame where the position or either
// bounds changed.
#include <memory>

#include "engine/core/RectTransform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UIEvent.h"

namespace engine::ui {

struct ScrollRectEvent : UIEvent<Vector2> {};

class ScrollRect : public Behaviour,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
  ENGINE_OBJECT(ScrollRect, Behaviour)

 public:
  ScrollRect() { registerWidgetComponents(); }
  enum class MovementType : int32_t { Unrestricted = 0, Elastic = 1, Clamped = 2 };
  enum class ScrollbarVisibility : int32_t { Permanent = 0, AutoHide = 1, AutoHideAndExpandViewport = 2 };

  // An axis-aligned box in the viewport's local space.
  struct Bounds {
    Vector2 min{}, max{};
    Vector2 size() const { return max - min; }
    Vector2 center() const { return (min + max) * 0.5f; }
    friend bool operator==(const Bounds& a, const Bounds& b) { return a.min == b.min && a.max == b.max; }
  };

  RectTransform* content() const { return content_.get(); }
  void setContent(RectTransform* r) { content_ = r; }
  RectTransform* viewport() const { return viewport_.get(); }
  void setViewport(RectTransform* r) { viewport_ = r; }
  // The viewport, or this object's own rectangle without one.
  RectTransform* viewRect() const;
  bool horizontal = true;
  bool vertical = true;
  MovementType movementType = MovementType::Elastic;
  float elasticity = 0.1f;
  bool inertia = true;
  float decelerationRate = 0.135f;  // velocity kept after one second
  float scrollSensitivity = 1.f;

  Scrollbar* horizontalScrollbar() const { return hScrollbar_.get(); }
  void setHorizontalScrollbar(Scrollbar* s);
  Scrollbar* verticalScrollbar() const { return vScrollbar_.get(); }
  void setVerticalScrollbar(Scrollbar* s);
  ScrollbarVisibility horizontalScrollbarVisibility = ScrollbarVisibility::Permanent;
  ScrollbarVisibility verticalScrollbarVisibility = ScrollbarVisibility::Permanent;
  float horizontalScrollbarSpacing = 0;
  float verticalScrollbarSpacing = 0;

  Vector2 velocity() const { return velocity_; }
  void setVelocity(Vector2 v) { velocity_ = v; }
  void stopMovement() { velocity_ = {}; }

  // 0 at the left / bottom edge of the content, 1 at the right / top.
  Vector2 normalizedPosition();
  void setNormalizedPosition(Vector2 v);
  float horizontalNormalizedPosition();
  void setHorizontalNormalizedPosition(float v) { setNormalizedPosition(v, 0); }
  float verticalNormalizedPosition();
  void setVerticalNormalizedPosition(float v) { setNormalizedPosition(v, 1); }

  ScrollRectEvent& onValueChanged() { return *onValueChanged_; }
  const std::shared_ptr<ScrollRectEvent>& onValueChangedShared() const { return onValueChanged_; }

  // Works the bounds out again (the frame does this itself).
  void updateBounds();
  Bounds contentBounds() const { return contentBounds_; }
  Bounds viewBounds() const { return viewBounds_; }
  bool dragging() const { return dragging_; }

  void onInitializePotentialDrag(PointerEventData& e) override;
  void onBeginDrag(PointerEventData& e) override;
  void onDrag(PointerEventData& e) override;
  void onEndDrag(PointerEventData& e) override;
  void onScroll(PointerEventData& e) override;

 protected:
  void onEnable() override;
  void onDisable() override;
  void lateUpdate() override;

 private:
  friend void registerWidgetComponents();
  Vector2 calculateOffset(Vector2 delta) const;
  void setContentAnchoredPosition(Vector2 p);
  void setNormalizedPosition(float v, int axis);
  void updateScrollbars(Vector2 offset);
  void updateScrollbarVisibility();
  void layoutExpandedViewport();
  void updatePrevData();
  void hookScrollbar(Scrollbar* s, int axis, uint64_t& id);
  void unhookScrollbar(Scrollbar* s, uint64_t& id);

  Ref<RectTransform> content_;
  Ref<RectTransform> viewport_;
  Ref<Scrollbar> hScrollbar_, vScrollbar_;
  uint64_t hListener_ = 0, vListener_ = 0;
  Vector2 velocity_{};
  bool dragging_ = false;
  bool scrolling_ = false;
  Vector2 pointerStartLocalCursor_{};
  Vector2 contentStartPosition_{};
  Bounds contentBounds_, viewBounds_;
  Bounds prevContentBounds_, prevViewBounds_;
  Vector2 prevPosition_{};
  bool updatingScrollbars_ = false;
  std::shared_ptr<ScrollRectEvent> onValueChanged_ = std::make_shared<ScrollRectEvent>();
};

}  // namespace engine::ui
