#pragma once
// A scroll view for maps with pinch and mouse-wheel zoom.
//
// The zoom is the content's uniform local scale, between minScale (the scale at which the
// content just covers the viewport, worked out at start and by CalcMinScale) and maxScale. A zoom
// request adds to the current scale and is applied only when the result lies within the bounds
// (a request beyond a bound is dropped, not clamped); DoScale keeps the point under the view's
// origin in place. Requests come from a two-finger pinch ((distance − last distance) × disToScale
// a frame, in pixels of the frame's touches) and from the wheel (vertical delta ÷ 10; the wheel
// does not scroll the view).
//
// Each frame the view's normalised position is clamped to 0…1. While two fingers pinch (or more
// than one finger is down), drags are held back from the scroll view; when one finger is left it
// restarts the drag where it is, so the content does not jump. A finger that leaves the frame's
// touches without ending counts as lifted.
//
// Main thread.
#include <cstdint>

#include "engine/core/math/Vector.h"
#include "engine/ui/ScrollRect.h"
#include "input/PointerFrame.h"

namespace halvorn {

class MapScrollController : public engine::ui::ScrollRect {
  ENGINE_OBJECT(MapScrollController, engine::ui::ScrollRect)

 public:
  float maxScale = 1.1f;
  float disToScale = 0.001f;  // scale change per pixel of pinch distance
  bool CanScale = true;
  float minScale = 0;
  bool isScaling = false;
  int32_t touchNum = 0;  // touches seen during the last multi-touch drag
  pointer::Touch t1{};
  pointer::Touch t2{};
  float lastDistance = 0;  // pinch distance in pixels
  engine::Vector2 startPos1{};
  engine::Vector2 startPos2{};
  engine::Vector2 clampedPos{};  // last clamped normalised position

  void DoScale(float scale);
  void CalcMinScale();
  void ToMinScale() { DoScale(minScale); }
  // A zoom request of `delta` added to the current scale.
  void ScaleRect(float delta);
  // The content's current scale (1 without content).
  float CurrentScale() const;

  void onBeginDrag(engine::ui::PointerEventData& e) override;
  void onDrag(engine::ui::PointerEventData& e) override;
  void onEndDrag(engine::ui::PointerEventData& e) override;
  void onScroll(engine::ui::PointerEventData& e) override;

 protected:
  void start() override;
  void update() override;

 private:
  // The pinch step of the frame, once a frame however many callers ask (the event system may
  // deliver drags before this component's update).
  void trackTouches();
  int32_t downTouches() const;
  int32_t trackedFrame_ = -1;
};

}  // namespace halvorn
