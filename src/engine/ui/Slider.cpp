/*
 * Turns presses, drags and navigation moves into the value of a slider or scrollbar, and writes
 * that value back as the anchors of the fill and handle. A drag is converted to the local space of
 * the moving part's parent, reduced to a fraction along the control's axis and flipped for
 * reversed directions. Both set methods limit the value, return when it has not changed, and
 * otherwise update the visuals before calling listeners. The press or the start of the drag must
 * store offset_ first, since updateDrag subtracts it. The scrollbar also pages from update while a
 * press beside its handle is held.
 */
#include "engine/ui/Slider.h"

#include <cmath>

#include "engine/core/Time.h"
#include "engine/core/math/Mathf.h"
#include "engine/ui/WidgetUtil_private.h"

namespace engine::ui {

using detail::axisOf;
using detail::setAxis;

namespace {
// The value change a navigation move asks of a control that runs along `axis`: `up` (a step towards
// the far end) or its opposite when the move goes along the axis and no neighbour that way takes
// it, 0 otherwise.
float moveChange(const Selectable& s, MoveDirection dir, int axis, float up) {
  // The caller passes a negative `up` for reversed controls: with a step of 0.1, Right on a
  // reversed horizontal control gives -0.1. A result of 0 tells onMove to leave the move to
  // navigation.
  switch (dir) {
    case MoveDirection::Left: return axis == 0 && !s.findSelectableOnLeft() ? -up : 0.f;
    case MoveDirection::Right: return axis == 0 && !s.findSelectableOnRight() ? up : 0.f;
    case MoveDirection::Up: return axis == 1 && !s.findSelectableOnUp() ? up : 0.f;
    case MoveDirection::Down: return axis == 1 && !s.findSelectableOnDown() ? -up : 0.f;
    case MoveDirection::None: break;
  }
  return 0.f;
}

RectTransform* parentRect(RectTransform* r) {
  if (!r || !r->parent()) return nullptr;
  return dynamic_cast<RectTransform*>(r->parent());
}
// Finite or the fallback: a NaN from a script never reaches the anchors.
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
}  // namespace

// ---- Slider

void Slider::setFillRect(RectTransform* r) {
  fillRect_ = r;
  updateVisuals();
}
void Slider::setHandleRect(RectTransform* r) {
  handleRect_ = r;
  updateVisuals();
}
void Slider::setDirection(Direction d) {
  direction_ = d;
  updateVisuals();
}
void Slider::setMinValue(float v) {
  minValue_ = finiteOr(v, minValue_);
  set(value_, true);
  // Needed even when set returned early, because the same value can sit elsewhere in the new
  // range: 5 in 0..10 is at 0.5, but in 0..20 at 0.25.
  updateVisuals();
}
void Slider::setMaxValue(float v) {
  maxValue_ = finiteOr(v, maxValue_);
  set(value_, true);
  updateVisuals();
}
void Slider::setWholeNumbers(bool on) {
  wholeNumbers_ = on;
  set(value_, true);
  updateVisuals();
}

float Slider::clampValue(float v) const {
  // The limits are sorted because min may be set above max, and std::clamp requires low not above
  // high. A value that is not finite leaves the current one in place.
  float lo = std::min(minValue_, maxValue_), hi = std::max(minValue_, maxValue_);
  float out = std::clamp(finiteOr(v, value_), lo, hi);
  if (wholeNumbers_) out = std::nearbyint(out);  // halves to even, as mathf::roundToInt
  return out;
}

float Slider::value() const { return wholeNumbers_ ? std::nearbyint(value_) : value_; }

float Slider::normalizedValue() const {
  // An empty range would divide by zero, so it counts as position 0.
  if (mathf::approximately(minValue_, maxValue_)) return 0;
  return mathf::inverseLerp(minValue_, maxValue_, value());
}

// The fraction is mapped onto the range: 0.25 in 10..30 gives 15. A fraction that is not finite
// counts as 0, the minimum.
void Slider::setNormalizedValue(float v) { setValue(mathf::lerp(minValue_, maxValue_, finiteOr(v, 0))); }

void Slider::set(float v, bool notify) {
  float num = clampValue(v);
  // Stops here without a notification, which also ends the loop when a listener writes the same
  // value back.
  if (value_ == num) return;
  value_ = num;
  updateVisuals();
  if (notify) onValueChanged_->invoke(num);
}

void Slider::updateVisuals() {
  float nv = normalizedValue();
  int ax = axis();
  if (RectTransform* f = fillRect_.get()) {
    Vector2 mn{0, 0}, mx{1, 1};
    if (reverse())
      setAxis(mn, ax, 1 - nv);
    else
      setAxis(mx, ax, nv);
    f->setAnchorMin(mn);
    f->setAnchorMax(mx);
  }
  if (RectTransform* h = handleRect_.get()) {
    Vector2 mn{0, 0}, mx{1, 1};
    float at = reverse() ? 1 - nv : nv;
    setAxis(mn, ax, at);
    setAxis(mx, ax, at);
    h->setAnchorMin(mn);
    h->setAnchorMax(mx);
  }
}

// The handle's parent takes precedence over the fill's. With neither, the result is null and drags
// change nothing.
RectTransform* Slider::clickRect() const {
  if (RectTransform* p = parentRect(handleRect_.get())) return p;
  return parentRect(fillRect_.get());
}

bool Slider::mayDrag(const PointerEventData& e) const {
  return isActiveAndEnabled() && isInteractable() && e.button == PointerButton::Left;
}

void Slider::updateDrag(const PointerEventData& e) {
  RectTransform* r = clickRect();
  if (!r) return;
  Rect rect = r->rect();
  float extent = axisOf(rect.size(), axis());
  if (!(extent > 0)) return;
  Vector2 local;
  if (!detail::screenPointToLocalPointInRectangle(r, e.position, detail::eventCameraOf(this), local)) return;
  local = local - rect.position();
  // On a track 200 long, a pointer 60 from the start with a grab offset of 10 gives 50 / 200 =
  // 0.25, or 0.75 when reversed.
  float val = mathf::clamp01(axisOf(local - offset_, axis()) / extent);
  setNormalizedValue(reverse() ? 1 - val : val);
}

void Slider::onPointerDown(PointerEventData& e) {
  if (!mayDrag(e)) return;
  Selectable::onPointerDown(e);
  offset_ = {};
  Camera* cam = detail::eventCameraOf(this);
  RectTransform* h = handleRect_.get();
  // A press on the handle only remembers where it was grabbed, so the value does not jump; a press
  // elsewhere moves the value to the pointer at once.
  if (h && parentRect(h) && detail::rectangleContainsScreenPoint(h, e.position, cam)) {
    Vector2 local;
    if (detail::screenPointToLocalPointInRectangle(h, e.position, cam, local)) offset_ = local;
  } else {
    updateDrag(e);
  }
}

void Slider::onDrag(PointerEventData& e) {
  if (!mayDrag(e)) return;
  updateDrag(e);
}

// Without the threshold, small movements count as a drag too, so the handle follows from the
// start.
void Slider::onInitializePotentialDrag(PointerEventData& e) { e.useDragThreshold = false; }

// A move along the axis (and no neighbour to take it) changes the value.
void Slider::onMove(AxisEventData& e) {
  // A control that cannot be used still passes the move on, so the selection can leave it.
  if (!isActiveAndEnabled() || !isInteractable()) {
    Selectable::onMove(e);
    return;
  }
  const float change = moveChange(*this, e.moveDir, axis(), reverse() ? -stepSize() : stepSize());
  if (change == 0) {
    Selectable::onMove(e);
    return;
  }
  setValue(value() + change);
  // The move is consumed even if the value was already at its limit.
  e.use();
}

namespace {
bool automatic(const Selectable& s) { return s.navigation().mode == Navigation::Mode::Automatic; }
}  // namespace

// In Automatic mode no neighbour is offered along the control's own axis, and moveChange reads
// that as leave to change the value. Other modes keep their neighbours, and the value then moves
// only where none is found.
Selectable* Slider::findSelectableOnLeft() const {
  return automatic(*this) && axis() == 0 ? nullptr : Selectable::findSelectableOnLeft();
}
Selectable* Slider::findSelectableOnRight() const {
  return automatic(*this) && axis() == 0 ? nullptr : Selectable::findSelectableOnRight();
}
Selectable* Slider::findSelectableOnUp() const {
  return automatic(*this) && axis() == 1 ? nullptr : Selectable::findSelectableOnUp();
}
Selectable* Slider::findSelectableOnDown() const {
  return automatic(*this) && axis() == 1 ? nullptr : Selectable::findSelectableOnDown();
}

void Slider::onEnable() {
  Selectable::onEnable();
  // Assigned directly instead of through set, so enabling brings the value into range without
  // notifying listeners.
  value_ = clampValue(value_);
  updateVisuals();
}

void Slider::onRectTransformDimensionsChange() { updateVisuals(); }

// ---- Scrollbar

void Scrollbar::setHandleRect(RectTransform* r) {
  handleRect_ = r;
  updateVisuals();
}
void Scrollbar::setDirection(Direction d) {
  direction_ = d;
  updateVisuals();
}
void Scrollbar::setSize(float s) {
  size_ = mathf::clamp01(finiteOr(s, size_));
  updateVisuals();
}
void Scrollbar::setNumberOfSteps(int32_t n) {
  // 0 and 1 both leave the bar continuous, as value() snaps only above 1. With 11 steps the stops
  // are 0.1 apart.
  numberOfSteps_ = std::clamp(n, 0, 11);
  set(value_, true);
  updateVisuals();
}

float Scrollbar::value() const {
  float v = value_;
  // With 5 steps, 0.3 becomes round(1.2) / 4 = 0.25. value_ itself stays unsnapped.
  if (numberOfSteps_ > 1) v = std::round(v * (numberOfSteps_ - 1)) / (numberOfSteps_ - 1);
  return v;
}

void Scrollbar::set(float v, bool notify) {
  float before = value();
  value_ = mathf::clamp01(finiteOr(v, value_));
  // Snapped values are compared: with 5 steps, going from 0.3 to 0.35 stores the new raw value but
  // leaves the result at 0.25, so nothing is redrawn or reported.
  if (before == value()) return;
  updateVisuals();
  if (notify) onValueChanged_->invoke(value());
}

void Scrollbar::updateVisuals() {
  RectTransform* h = handleRect_.get();
  if (!h) return;
  Vector2 mn{0, 0}, mx{1, 1};
  // The handle travels only over the part of the track it does not fill. With value 0.25 and size
  // 0.2 the movement is 0.25 * 0.8 = 0.2, giving anchors 0.2 to 0.4, or 0.6 to 0.8 when reversed.
  float movement = mathf::clamp01(value()) * (1 - size_);
  int ax = axis();
  if (reverse()) {
    setAxis(mn, ax, 1 - movement - size_);
    setAxis(mx, ax, 1 - movement);
  } else {
    setAxis(mn, ax, movement);
    setAxis(mx, ax, movement + size_);
  }
  h->setAnchorMin(mn);
  h->setAnchorMax(mx);
}

bool Scrollbar::mayDrag(const PointerEventData& e) const {
  return isActiveAndEnabled() && isInteractable() && e.button == PointerButton::Left;
}

void Scrollbar::updateDrag(const PointerEventData& e) {
  RectTransform* h = handleRect_.get();
  RectTransform* container = parentRect(h);
  if (!container) return;
  Vector2 local;
  if (!detail::screenPointToLocalPointInRectangle(container, e.position, detail::eventCameraOf(this), local)) return;
  Rect cr = container->rect();
  Vector2 handleCentre = local - offset_ - cr.position();
  // The handle's lower-left corner: its centre less half of the size its anchors give it.
  Vector2 anchoredSize = h->rect().size() - h->sizeDelta();
  Vector2 corner = handleCentre - anchoredSize * 0.5f;
  float parentSize = axisOf(cr.size(), axis());
  float remaining = parentSize * (1 - size_);
  // A handle that fills the track has nowhere to go. Otherwise, on a track of 200 with size 0.2,
  // 160 remains, and a corner at 80 gives 0.5.
  if (!(remaining > 0)) return;
  float v = axisOf(corner, axis()) / remaining;
  setValue(reverse() ? 1 - v : v);
}

// Moves one page and returns whether paging should go on. `direction` starts at 0, takes the side
// of the first page, and later calls stop once the pointer lies on the other side or under the
// handle.
bool Scrollbar::pageTowards(Vector2 screen, Camera* cam, int& direction) {
  RectTransform* h = handleRect_.get();
  if (!h || detail::rectangleContainsScreenPoint(h, screen, cam)) return false;
  Vector2 local;
  if (!detail::screenPointToLocalPointInRectangle(h, screen, cam, local)) return false;
  // Measured from the centre of the handle, so the position of its pivot has no influence on the
  // side chosen.
  float along = axisOf(local - h->rect().center(), axis());
  int towardsMax = along > 0 ? 1 : -1;
  if (reverse()) towardsMax = -towardsMax;
  // The pointer is passed (the handle went over it between two pages): done.
  if (direction != 0 && direction != towardsMax) return false;
  direction = towardsMax;
  // Starts from the raw value_, so pages smaller than a step add up until the snapped value
  // changes. A handle of size 0 pages by 0.1, as it would otherwise not move.
  setValue(value_ + float(towardsMax) * (size_ > 0 ? size_ : 0.1f));
  return true;
}

void Scrollbar::onPointerDown(PointerEventData& e) {
  if (!mayDrag(e)) return;
  // The base call must come first: it sets the pressed flag, without which update ends the paging.
  Selectable::onPointerDown(e);
  // A press beside the handle pages one handle length towards the pointer, and again while held.
  pageDirection_ = 0;
  paging_ = pageTowards(e.position, detail::eventCameraOf(this), pageDirection_);
  pagePoint_ = e.position;
  nextPageTime_ = Time::unscaledTime() + kPageRepeatDelay;
}

void Scrollbar::onPointerUp(PointerEventData& e) {
  if (e.button == PointerButton::Left) paging_ = false;
  Selectable::onPointerUp(e);
}

void Scrollbar::update() {
  if (!paging_) return;
  // Paging also ends when the widget stops being interactable during the press.
  if (!isPointerDown() || !isInteractable()) {
    paging_ = false;
    return;
  }
  float now = Time::unscaledTime();
  if (now < nextPageTime_) return;
  // One page a frame at most; a late frame does not pile up pages.
  nextPageTime_ += kPageRepeatInterval;
  // The due time normally advances from the previous due time, so small frame delays do not add
  // up; only when it is still in the past does it restart from now.
  if (nextPageTime_ <= now) nextPageTime_ = now + kPageRepeatInterval;
  paging_ = pageTowards(pagePoint_, detail::eventCameraOf(this), pageDirection_);
}

void Scrollbar::onMove(AxisEventData& e) {
  if (!isActiveAndEnabled() || !isInteractable()) {
    Selectable::onMove(e);
    return;
  }
  const float change = moveChange(*this, e.moveDir, axis(), reverse() ? -stepSize() : stepSize());
  if (change == 0) {
    Selectable::onMove(e);
    return;
  }
  setValue(value() + change);
  e.use();
}

Selectable* Scrollbar::findSelectableOnLeft() const {
  return automatic(*this) && axis() == 0 ? nullptr : Selectable::findSelectableOnLeft();
}
Selectable* Scrollbar::findSelectableOnRight() const {
  return automatic(*this) && axis() == 0 ? nullptr : Selectable::findSelectableOnRight();
}
Selectable* Scrollbar::findSelectableOnUp() const {
  return automatic(*this) && axis() == 1 ? nullptr : Selectable::findSelectableOnUp();
}
Selectable* Scrollbar::findSelectableOnDown() const {
  return automatic(*this) && axis() == 1 ? nullptr : Selectable::findSelectableOnDown();
}

void Scrollbar::onBeginDrag(PointerEventData& e) {
  if (!mayDrag(e)) return;
  paging_ = false;  // the drag takes over
  RectTransform* h = handleRect_.get();
  if (!h) return;
  offset_ = {};
  Camera* cam = detail::eventCameraOf(this);
  // Tests the press position, since the pointer may have moved off the handle by now. The offset
  // is taken from the handle's centre, as updateDrag expects; a press outside leaves it zero and
  // the handle centres on the pointer.
  if (detail::rectangleContainsScreenPoint(h, e.pressPosition, cam)) {
    Vector2 local;
    if (detail::screenPointToLocalPointInRectangle(h, e.pressPosition, cam, local))
      offset_ = local - h->rect().center();
  }
}

void Scrollbar::onDrag(PointerEventData& e) {
  if (!mayDrag(e)) return;
  updateDrag(e);
}

void Scrollbar::onInitializePotentialDrag(PointerEventData& e) { e.useDragThreshold = false; }

void Scrollbar::onEnable() {
  Selectable::onEnable();
  updateVisuals();
}

void Scrollbar::onDisable() {
  // Ends a held press here, so paging does not resume when the bar is enabled again.
  paging_ = false;
  Selectable::onDisable();
}

void Scrollbar::onRectTransformDimensionsChange() { updateVisuals(); }

}  // namespace engine::ui
