/*
 * Works out how a widget looks from its interactable flag, the canvas groups above it, the pointer
 * and the selection, and moves the selection between widgets. The event handlers update flags and
 * call evaluateAndTransition, which derives the state again and runs doStateTransition only when
 * it differs from the one last shown. The setters for transition, colours, sprites and target
 * clear shownValid_ first, so the new look is applied even in an unchanged state. Enabled widgets
 * sit in one list held as a runtime service; onEnable and onDisable maintain it, and
 * findSelectable searches it when onMove needs a neighbour.
 */
#include "engine/ui/Selectable.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"

namespace engine::ui {

namespace {

struct SelectableList {
  std::vector<Ref<Selectable>> items;  // active and enabled, in enable order
};

// Callers test the result for null and carry on without a list.
SelectableList* selectableList() { return Runtime::service<SelectableList>(); }

// Shows `sprite` instead of the image's own (null: its own again). Only images show sprites.
void swapSprite(Graphic& g, Sprite* sprite) {
  if (auto* image = dynamic_cast<Image*>(&g)) image->setOverrideSprite(sprite);
}

}  // namespace

bool operator==(const ColorBlock& a, const ColorBlock& b) {
  return a.normalColor == b.normalColor && a.highlightedColor == b.highlightedColor &&
         a.pressedColor == b.pressedColor && a.selectedColor == b.selectedColor && a.disabledColor == b.disabledColor &&
         a.colorMultiplier == b.colorMultiplier && a.fadeDuration == b.fadeDuration;
}

Selectable::Selectable() { registerWidgetComponents(); }
Selectable::~Selectable() = default;

// Builds a new vector on each call, so a later enable or disable does not alter a result already
// handed out. Entries whose reference no longer resolves are skipped.
std::vector<Selectable*> Selectable::allSelectables() {
  std::vector<Selectable*> out;
  if (auto* l = selectableList())
    for (auto& r : l->items)
      if (Selectable* s = r.get()) out.push_back(s);
  return out;
}

int32_t Selectable::allSelectableCount() { return static_cast<int32_t>(allSelectables().size()); }

void Selectable::setInteractable(bool on) {
  if (interactable_ == on) return;
  interactable_ = on;
  if (!on) {
    // A widget that can no longer be used gives up the selection and forgets a press in progress.
    isPointerDown_ = false;
    // The selection is cleared only if this object holds it, and not from inside a selection
    // change that is already running.
    if (EventSystem* es = EventSystem::current();
        es && es->currentSelectedGameObject() == gameObject() && !es->alreadySelecting())
      es->setSelectedGameObject(nullptr);
  }
  evaluateAndTransition();
}

bool Selectable::isInteractable() const { return interactable_ && groupsAllowInteraction_; }

void Selectable::setTransition(Transition t) {
  if (transition_ == t) return;
  // Leave the old transition's look behind: the target shows its plain colour / sprite again.
  if (Graphic* g = targetGraphic()) {
    if (transition_ == Transition::ColorTint) g->crossFadeColor(Color::white(), 0, true, true);
    if (transition_ == Transition::SpriteSwap) swapSprite(*g, nullptr);
  }
  transition_ = t;
  // With shownValid_ false the next evaluation cannot return early, so the new transition is
  // applied although the state itself is the same.
  shownValid_ = false;
  evaluateAndTransition(true);
}

void Selectable::setColors(const ColorBlock& c) {
  colors_ = c;
  shownValid_ = false;
  evaluateAndTransition(true);
}

void Selectable::setSpriteState(const SpriteState& s) {
  spriteState_ = s;
  shownValid_ = false;
  evaluateAndTransition(true);
}

void Selectable::setTargetGraphic(Graphic* g) {
  targetGraphic_ = g;
  shownValid_ = false;
  evaluateAndTransition(true);
}

// The order of the tests is the priority. A widget pressed with the pointer over it shows Pressed;
// on release it shows Selected if the press selected it, and Highlighted only if it did not.
SelectionState Selectable::currentSelectionState() const {
  if (!isInteractable()) return SelectionState::Disabled;
  if (isPointerDown_) return SelectionState::Pressed;
  if (hasSelection_) return SelectionState::Selected;
  if (isPointerInside_) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

void Selectable::select() {
  EventSystem* es = EventSystem::current();
  if (!es || es->alreadySelecting()) return;
  es->setSelectedGameObject(gameObject());
}

void Selectable::onPointerEnter(PointerEventData&) {
  isPointerInside_ = true;
  evaluateAndTransition();
}

void Selectable::onPointerExit(PointerEventData&) {
  isPointerInside_ = false;
  evaluateAndTransition();
}

void Selectable::onPointerDown(PointerEventData& e) {
  if (e.button != PointerButton::Left) return;
  // A press selects the widget, unless navigation is off for it (then it never holds the
  // selection, as a mouse-only control).
  if (isInteractable() && navigation_.mode != Navigation::Mode::None) {
    if (EventSystem* es = EventSystem::current(); es && !es->alreadySelecting())
      es->setSelectedGameObject(gameObject(), &e);
  }
  // Set after the selection call, so the last evaluation of a press sees the flag and ends in
  // Pressed, not Selected. The flag is set on a widget that is not interactable too, but Disabled
  // outranks it there.
  isPointerDown_ = true;
  evaluateAndTransition();
}

void Selectable::onPointerUp(PointerEventData& e) {
  if (e.button != PointerButton::Left) return;
  isPointerDown_ = false;
  evaluateAndTransition();
}

void Selectable::onSelect(BaseEventData&) {
  hasSelection_ = true;
  evaluateAndTransition();
}

void Selectable::onDeselect(BaseEventData&) {
  hasSelection_ = false;
  evaluateAndTransition();
}

// ---- navigation

namespace {
// The point where a ray from the rectangle's centre in (local) direction `dir` leaves it.
Vector2 pointOnRectEdge(const RectTransform* rt, Vector2 dir) {
  if (!rt) return {};
  Rect r = rt->rect();
  // Dividing by the larger component brings it to 1 or -1, which puts the point on the border: in
  // a 200 by 100 rectangle, direction (1, 0) gives the centre plus (100, 0). A zero direction is
  // left alone and gives the centre.
  float m = std::max(std::fabs(dir.x), std::fabs(dir.y));
  if (m > 0) dir = dir / m;
  return r.center() + Vector2{r.width * dir.x * 0.5f, r.height * dir.y * 0.5f};
}
}  // namespace

Selectable* Selectable::findSelectable(Vector3 dir) const {
  float len = dir.magnitude();
  // Written as a negated comparison so that a NaN length is turned away along with zero.
  if (!(len > 0) || !std::isfinite(len)) return nullptr;
  dir = dir / len;
  const Transform* t = transform();
  const auto* rt = dynamic_cast<const RectTransform*>(t);
  // The direction goes into local space to find the edge point, and that point comes back to world
  // space, where all the candidates are compared.
  Vector3 local = t->inverseTransformDirection(dir);
  Vector2 edge = pointOnRectEdge(rt, {local.x, local.y});
  Vector3 from = t->transformPoint({edge.x, edge.y, 0});
  Selectable* best = nullptr;
  float bestScore = -INFINITY;
  for (Selectable* s : allSelectables()) {
    // Explicit neighbours do not pass through this filter; it applies to searched ones only.
    if (s == this || !s->isInteractable() || s->navigation_.mode == Navigation::Mode::None) continue;
    const Transform* st = s->transform();
    const auto* srt = dynamic_cast<const RectTransform*>(st);
    Vector2 c = srt ? srt->rect().center() : Vector2{};
    Vector3 to = st->transformPoint({c.x, c.y, 0}) - from;
    float along = Vector3::dot(dir, to);
    // Candidates level with the starting point or behind it are dropped, which also keeps the
    // division below away from a zero distance.
    if (!(along > 0)) continue;
    // along / |to|²: the cosine of the angle off the direction over the distance.
    float score = along / to.sqrMagnitude();
    // For a neighbour 100 straight ahead the score is 100 / 10000 = 0.01; one 100 ahead and 100
    // aside gets 100 / 20000 = 0.005 and loses. On equal scores the strict comparison keeps the
    // widget enabled first.
    if (score > bestScore) {
      bestScore = score;
      best = s;
    }
  }
  return best;
}

namespace {
bool navigatesHorizontally(Navigation::Mode m) {
  return m == Navigation::Mode::Horizontal || m == Navigation::Mode::Automatic;
}
bool navigatesVertically(Navigation::Mode m) {
  return m == Navigation::Mode::Vertical || m == Navigation::Mode::Automatic;
}
}  // namespace

// Left means the widget's own left: the axis is turned by its world rotation before the search, so
// a rotated widget navigates along its rotated sides. The other three directions work the same
// way.
Selectable* Selectable::findSelectableOnLeft() const {
  if (navigation_.mode == Navigation::Mode::Explicit) return navigation_.selectOnLeft.get();
  return navigatesHorizontally(navigation_.mode) ? findSelectable(transform()->rotation() * Vector3{-1, 0, 0})
                                                 : nullptr;
}

Selectable* Selectable::findSelectableOnRight() const {
  if (navigation_.mode == Navigation::Mode::Explicit) return navigation_.selectOnRight.get();
  return navigatesHorizontally(navigation_.mode) ? findSelectable(transform()->rotation() * Vector3{1, 0, 0}) : nullptr;
}

Selectable* Selectable::findSelectableOnUp() const {
  if (navigation_.mode == Navigation::Mode::Explicit) return navigation_.selectOnUp.get();
  return navigatesVertically(navigation_.mode) ? findSelectable(transform()->rotation() * Vector3{0, 1, 0}) : nullptr;
}

Selectable* Selectable::findSelectableOnDown() const {
  if (navigation_.mode == Navigation::Mode::Explicit) return navigation_.selectOnDown.get();
  return navigatesVertically(navigation_.mode) ? findSelectable(transform()->rotation() * Vector3{0, -1, 0}) : nullptr;
}

void Selectable::navigate(AxisEventData& e, Selectable* s) {
  // An explicitly set neighbour may be inactive, unlike those found through the list, so it is
  // tested here before it can take the selection.
  if (!s || !s->isActiveAndEnabled()) return;
  EventSystem* es = e.eventSystem();
  if (!es) es = EventSystem::current();
  if (es && !es->alreadySelecting()) es->setSelectedGameObject(s->gameObject(), &e);
}

// The finders are virtual, so a derived control can hold back a direction by returning null, and
// navigate then does nothing.
void Selectable::onMove(AxisEventData& e) {
  switch (e.moveDir) {
    case MoveDirection::Left: navigate(e, findSelectableOnLeft()); break;
    case MoveDirection::Right: navigate(e, findSelectableOnRight()); break;
    case MoveDirection::Up: navigate(e, findSelectableOnUp()); break;
    case MoveDirection::Down: navigate(e, findSelectableOnDown()); break;
    case MoveDirection::None: break;
  }
}

void Selectable::refreshGroups() { groupsAllowInteraction_ = CanvasGroup::allowsInteraction(gameObject()); }

// The answer of the groups is cached, because isInteractable reads it on every evaluation; a
// transition is considered only when the answer flips. A new parent can bring other groups, so
// onTransformParentChanged comes through here as well.
void Selectable::onCanvasGroupChanged() {
  bool before = groupsAllowInteraction_;
  refreshGroups();
  if (before != groupsAllowInteraction_) evaluateAndTransition();
}

void Selectable::onTransformParentChanged() { onCanvasGroupChanged(); }

void Selectable::awake() {
  if (!targetGraphic_) targetGraphic_ = getComponent<Graphic>();
}

void Selectable::onEnable() {
  // listed_ keeps the widget from being entered twice.
  if (auto* l = selectableList(); l && !listed_) {
    l->items.emplace_back(this);
    listed_ = true;
  }
  refreshGroups();
  EventSystem* es = EventSystem::current();
  // onDisable cleared this flag without touching the event system, so it is read back from there
  // in case this object is still the current selection.
  hasSelection_ = es && es->currentSelectedGameObject() == gameObject();
  shownValid_ = false;
  evaluateAndTransition(true);
}

void Selectable::onDisable() {
  if (auto* l = selectableList(); l && listed_) {
    // Dead references are swept out along with this widget's own entry.
    std::erase_if(l->items, [this](const Ref<Selectable>& r) { return !r || r.get() == this; });
    listed_ = false;
  }
  // Cleared directly, without an evaluation; the next onEnable works the state out afresh.
  isPointerInside_ = isPointerDown_ = hasSelection_ = false;
  // The target keeps no tint of a state it can no longer be seen in.
  if (Graphic* g = targetGraphic()) {
    if (transition_ == Transition::ColorTint) g->crossFadeColor(Color::white(), 0, true, true);
    if (transition_ == Transition::SpriteSwap) swapSprite(*g, nullptr);
  }
  shownValid_ = false;
}

void Selectable::evaluateAndTransition(bool instant) {
  if (!isActiveAndEnabled()) return;
  SelectionState s = currentSelectionState();
  // shown_ means something only while shownValid_ is true.
  if (shownValid_ && s == shown_) return;
  shown_ = s;
  shownValid_ = true;
  doStateTransition(s, instant);
}

// Records the forced state as the one shown, so the next evaluation compares against it: Pressed
// forced on a widget in Normal is followed by a transition back to Normal.
void Selectable::showState(SelectionState state, bool instant) {
  if (!isActiveAndEnabled()) return;
  shown_ = state;
  shownValid_ = true;
  doStateTransition(state, instant);
}

void Selectable::doStateTransition(SelectionState state, bool instant) {
  Graphic* g = targetGraphic();
  switch (transition_) {
    case Transition::ColorTint: {
      if (!g) return;
      Color c = colors_.normalColor;
      switch (state) {
        case SelectionState::Normal: c = colors_.normalColor; break;
        case SelectionState::Highlighted: c = colors_.highlightedColor; break;
        case SelectionState::Pressed: c = colors_.pressedColor; break;
        case SelectionState::Selected: c = colors_.selectedColor; break;
        case SelectionState::Disabled: c = colors_.disabledColor; break;
      }
      g->crossFadeColor(c * colors_.colorMultiplier, instant ? 0.f : colors_.fadeDuration, true, true);
      return;
    }
    case Transition::SpriteSwap: {
      if (!g) return;
      // Null gives the image its own sprite back, which is what Normal wants and also what happens
      // for a state with no sprite set.
      Sprite* sprite = nullptr;
      switch (state) {
        case SelectionState::Normal: break;
        case SelectionState::Highlighted: sprite = spriteState_.highlightedSprite.get(); break;
        case SelectionState::Pressed: sprite = spriteState_.pressedSprite.get(); break;
        case SelectionState::Selected: sprite = spriteState_.selectedSprite.get(); break;
        case SelectionState::Disabled: sprite = spriteState_.disabledSprite.get(); break;
      }
      swapSprite(*g, sprite);
      return;
    }
    case Transition::Animation:
    case Transition::None: return;
  }
}

}  // namespace engine::ui
