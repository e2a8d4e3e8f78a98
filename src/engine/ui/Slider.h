#pragma once
// Sliders and scrollbars: a value picked by dragging a handle along one axis.
//
// A slider's value lies in [minValue, maxValue] (rounded to whole numbers when `wholeNumbers`).
// The fill rectangle is stretched by its anchors from the start edge to the value; the handle's
// anchors sit at the value. Pressing or dragging over the handle's parent rectangle (the fill's
// parent when there is no handle) moves the value to the pointer; a press on the handle itself
// keeps the offset between the pointer and the handle's centre, so the handle does not jump.
//
// A scrollbar's value is in [0, 1]; its handle covers `size` (a fraction) of the bar and can stop
// at `numberOfSteps` evenly spaced values (0 or 1: anywhere). A press beside its handle pages the
// value by `size` towards the pointer; held there (and not dragged) it pages again after
// kPageRepeatDelay and then every kPageRepeatInterval seconds of real time, until the handle
// reaches the pointer.
//
// Moves (keys or a pad) along a slider's or scrollbar's axis change its value by a step (a slider:
// 1 with whole numbers, else a tenth of its range; a scrollbar: one of its steps, else 0.1), the
// increasing way being the direction the value grows on screen. With Automatic navigation a move
// along the axis always changes the value; otherwise it does when there is no neighbour that way.
// Moves across the axis navigate as usual.
#include <memory>

#include "engine/core/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UIEvent.h"

namespace engine::ui {

struct SliderEvent : UIEvent<float> {};
struct ScrollEvent : UIEvent<float> {};

class Slider : public Selectable, public IInitializePotentialDragHandler, public IDragHandler {
  ENGINE_OBJECT(Slider, Selectable)

 public:
  enum class Direction : int32_t { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

  RectTransform* fillRect() const { return fillRect_.get(); }
  void setFillRect(RectTransform* r);
  RectTransform* handleRect() const { return handleRect_.get(); }
  void setHandleRect(RectTransform* r);
  Direction direction() const { return direction_; }
  void setDirection(Direction d);
  float minValue() const { return minValue_; }
  void setMinValue(float v);
  float maxValue() const { return maxValue_; }
  void setMaxValue(float v);
  bool wholeNumbers() const { return wholeNumbers_; }
  void setWholeNumbers(bool on);

  float value() const;
  void setValue(float v) { set(v, true); }
  void setValueWithoutNotify(float v) { set(v, false); }
  float normalizedValue() const;
  void setNormalizedValue(float v);

  SliderEvent& onValueChanged() { return *onValueChanged_; }
  const std::shared_ptr<SliderEvent>& onValueChangedShared() const { return onValueChanged_; }

  void onPointerDown(PointerEventData& e) override;
  void onDrag(PointerEventData& e) override;
  void onInitializePotentialDrag(PointerEventData& e) override;
  void onMove(AxisEventData& e) override;
  Selectable* findSelectableOnLeft() const override;
  Selectable* findSelectableOnRight() const override;
  Selectable* findSelectableOnUp() const override;
  Selectable* findSelectableOnDown() const override;

 protected:
  void onEnable() override;
  void onRectTransformDimensionsChange() override;

 private:
  friend void registerWidgetComponents();
  int axis() const { return direction_ == Direction::LeftToRight || direction_ == Direction::RightToLeft ? 0 : 1; }
  bool reverse() const { return direction_ == Direction::RightToLeft || direction_ == Direction::TopToBottom; }
  float stepSize() const { return wholeNumbers_ ? 1.f : (maxValue_ - minValue_) * 0.1f; }
  float clampValue(float v) const;
  void set(float v, bool notify);
  void updateVisuals();
  void updateDrag(const PointerEventData& e);
  bool mayDrag(const PointerEventData& e) const;
  RectTransform* clickRect() const;

  Ref<RectTransform> fillRect_;
  Ref<RectTransform> handleRect_;
  Direction direction_ = Direction::LeftToRight;
  float minValue_ = 0;
  float maxValue_ = 1;
  bool wholeNumbers_ = false;
  float value_ = 0;
  Vector2 offset_{};
  std::shared_ptr<SliderEvent> onValueChanged_ = std::make_shared<SliderEvent>();
};

class Scrollbar : public Selectable,
                  public IInitializePotentialDragHandler,
                  public IBeginDragHandler,
                  public IDragHandler {
  ENGINE_OBJECT(Scrollbar, Selectable)

 public:
  enum class Direction : int32_t { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

  RectTransform* handleRect() const { return handleRect_.get(); }
  void setHandleRect(RectTransform* r);
  Direction direction() const { return direction_; }
  void setDirection(Direction d);
  // 0..1, snapped to the steps when there are more than one.
  float value() const;
  void setValue(float v) { set(v, true); }
  void setValueWithoutNotify(float v) { set(v, false); }
  // The handle's share of the bar, 0..1.
  float size() const { return size_; }
  void setSize(float s);
  int32_t numberOfSteps() const { return numberOfSteps_; }
  void setNumberOfSteps(int32_t n);

  ScrollEvent& onValueChanged() { return *onValueChanged_; }
  const std::shared_ptr<ScrollEvent>& onValueChangedShared() const { return onValueChanged_; }

  static constexpr float kPageRepeatDelay = 0.5f;     // unscaled seconds after the press
  static constexpr float kPageRepeatInterval = 0.1f;  // unscaled seconds between repeats

  void onPointerDown(PointerEventData& e) override;
  void onPointerUp(PointerEventData& e) override;
  void onBeginDrag(PointerEventData& e) override;
  void onDrag(PointerEventData& e) override;
  void onInitializePotentialDrag(PointerEventData& e) override;
  void onMove(AxisEventData& e) override;
  Selectable* findSelectableOnLeft() const override;
  Selectable* findSelectableOnRight() const override;
  Selectable* findSelectableOnUp() const override;
  Selectable* findSelectableOnDown() const override;

 protected:
  void onEnable() override;
  void onDisable() override;
  void update() override;
  void onRectTransformDimensionsChange() override;

 private:
  friend void registerWidgetComponents();
  friend class ScrollRect;
  int axis() const { return direction_ == Direction::LeftToRight || direction_ == Direction::RightToLeft ? 0 : 1; }
  bool reverse() const { return direction_ == Direction::RightToLeft || direction_ == Direction::TopToBottom; }
  float stepSize() const { return numberOfSteps_ > 1 ? 1.f / float(numberOfSteps_ - 1) : 0.1f; }
  // One page towards the screen point; false when the handle is over it (or it cannot tell).
  bool pageTowards(Vector2 screen, Camera* cam, int& direction);
  void set(float v, bool notify);
  void updateVisuals();
  void updateDrag(const PointerEventData& e);
  bool mayDrag(const PointerEventData& e) const;

  Ref<RectTransform> handleRect_;
  Direction direction_ = Direction::LeftToRight;
  float value_ = 0;
  float size_ = 0.2f;
  int32_t numberOfSteps_ = 0;
  Vector2 offset_{};
  // The held press beside the handle that pages again.
  bool paging_ = false;
  int pageDirection_ = 0;
  Vector2 pagePoint_{};
  float nextPageTime_ = 0;
  std::shared_ptr<ScrollEvent> onValueChanged_ = std::make_shared<ScrollEvent>();
};

}  // namespace engine::ui
