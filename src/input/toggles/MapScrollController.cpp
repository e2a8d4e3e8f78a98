#include "input/toggles/MapScrollController.h"

#include <algorithm>
#include <cmath>

#include "engine/core/RectTransform.h"
#include "engine/core/Time.h"

namespace halvorn {

float MapScrollController::CurrentScale() const {
  engine::RectTransform* c = content();
  return c ? c->localScale().x : 1.f;
}

void MapScrollController::start() { CalcMinScale(); }

void MapScrollController::CalcMinScale() {
  engine::RectTransform* c = content();
  engine::RectTransform* view = viewRect();
  if (!c || !view) return;
  engine::Vector2 viewSize = view->rect().size();
  engine::Vector2 contentSize = c->rect().size();
  // An axis on which the content has no size cannot be covered by zooming: it sets no bound.
  float s = 0;
  if (contentSize.x > 0) s = std::max(s, viewSize.x / contentSize.x);
  if (contentSize.y > 0) s = std::max(s, viewSize.y / contentSize.y);
  if (!(s > 0) || !std::isfinite(s)) return;
  minScale = s;
  if (CurrentScale() < minScale) DoScale(minScale);
}

void MapScrollController::DoScale(float scale) {
  engine::RectTransform* c = content();
  if (!c || !std::isfinite(scale)) return;
  float previous = c->localScale().x;
  c->setLocalScale({scale, scale, 0});
  if (previous != 0 && std::isfinite(previous)) c->setAnchoredPosition(c->anchoredPosition() * (scale / previous));
}

void MapScrollController::ScaleRect(float delta) {
  if (delta == 0 || !std::isfinite(delta) || !CanScale) return;
  float scale = CurrentScale() + delta;
  if (scale >= minScale && scale <= maxScale) DoScale(scale);
}

int32_t MapScrollController::downTouches() const {
  int32_t n = 0;
  for (const pointer::Touch& t : pointer::touches()) n += t.down();
  return n;
}

void MapScrollController::trackTouches() {
  int32_t frame = engine::Time::frameCount();
  if (frame == trackedFrame_) return;
  trackedFrame_ = frame;
  // Only the fingers listed this frame count: one that vanished without ending is lifted.
  const auto& touches = pointer::touches();
  if (touches.size() != 2) {
    isScaling = false;
    return;
  }
  t1 = touches[0];
  t2 = touches[1];
  using engine::PointerPhase;
  auto ending = [](const pointer::Touch& t) { return !t.down(); };
  if (t1.phase == PointerPhase::Began || t2.phase == PointerPhase::Began) {
    isScaling = true;
    startPos1 = t1.position;
    startPos2 = t2.position;
    lastDistance = engine::Vector2::distance(t1.position, t2.position);
  } else if (!ending(t1) && !ending(t2)) {
    isScaling = true;
    float d = engine::Vector2::distance(t1.position, t2.position);
    ScaleRect((d - lastDistance) * disToScale);
    lastDistance = d;
  } else {
    isScaling = false;
  }
}

void MapScrollController::update() {
  engine::Vector2 p = normalizedPosition();
  clampedPos = {std::clamp(p.x, 0.f, 1.f), std::clamp(p.y, 0.f, 1.f)};
  if (std::isnan(clampedPos.x)) clampedPos.x = 0;
  if (std::isnan(clampedPos.y)) clampedPos.y = 0;
  if (clampedPos != p) setNormalizedPosition(clampedPos);
  trackTouches();
}

void MapScrollController::onBeginDrag(engine::ui::PointerEventData& e) {
  trackTouches();
  if (downTouches() <= 1 && !isScaling) ScrollRect::onBeginDrag(e);
}

void MapScrollController::onDrag(engine::ui::PointerEventData& e) {
  trackTouches();
  int32_t n = downTouches();
  if (n > 1 || isScaling) {
    touchNum = n;
    return;
  }
  if (touchNum > 1 && n == 1) {
    // The drag goes on with the finger that is left: start again from where it is.
    touchNum = 1;
    ScrollRect::onBeginDrag(e);
    return;
  }
  ScrollRect::onDrag(e);
}

void MapScrollController::onEndDrag(engine::ui::PointerEventData& e) {
  // A finger lifted while another stays down ends nothing: the drag goes on with the other
  // finger, restarted where it is by its next move (the count kept by the held-back drags says
  // so), and that restart may already have happened in this frame.
  if (downTouches() > 0) return;
  ScrollRect::onEndDrag(e);
}

void MapScrollController::onScroll(engine::ui::PointerEventData& e) { ScaleRect(e.scrollDelta.y / 10.f); }

}  // namespace halvorn
