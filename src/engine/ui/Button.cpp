/*
 * Turns clicks and submits into button events and toggle flips, and keeps the toggles of a group
 * exclusive. Both isOn setters of a toggle end in Toggle::set, which settles the group first and
 * then fades the graphic and fires the event, so a toggle's own listeners run after the others
 * were told to go off. Toggles enter and leave their group's list as they are enabled and
 * disabled.
 */
#include "engine/ui/Button.h"

#include <algorithm>

#include "engine/core/Time.h"

namespace engine::ui {

void Button::press() {
  if (!isActiveAndEnabled() || !isInteractable()) return;
  onClick_->invoke();
}

void Button::onPointerClick(PointerEventData& e) {
  if (e.button != PointerButton::Left) return;
  press();
}

void Button::onSubmit(BaseEventData&) {
  press();
  // (onClick may have turned it off)
  if (!isActiveAndEnabled() || !isInteractable()) return;
  // The click event has already run by now; the pressed look is purely visual and update() ends
  // it.
  showState(SelectionState::Pressed, false);
  flashing_ = true;
  // With a fadeDuration of 0.1 at time 5.0 the flash ends at 5.1; a negative duration counts as 0,
  // so the next update ends it.
  flashEnd_ = Time::unscaledTime() + std::max(0.f, colors().fadeDuration);
}

void Button::update() {
  if (!flashing_ || Time::unscaledTime() < flashEnd_) return;
  flashing_ = false;
  evaluateAndTransition();
}

void Button::onDisable() {
  // Dropped here so that a button enabled again later does not finish an old flash.
  flashing_ = false;
  Selectable::onDisable();
}

// ---- Toggle

void Toggle::setGraphic(Graphic* g) {
  graphic_ = g;
  playEffect(true);
}

void Toggle::joinGroup(ToggleGroup* g) {
  if (ToggleGroup* old = group_.get(); old && old != g) old->unregisterToggle(this);
  // An inactive toggle is not listed yet; onEnable registers it.
  if (g && isActiveAndEnabled()) g->registerToggle(this);
}

void Toggle::setGroup(ToggleGroup* g) {
  // Must come before the assignment: joinGroup finds the group to leave in group_.
  joinGroup(g);
  group_ = g;
  // Coming into a group already on: the group's others go off.
  if (g && isOn_ && isActiveAndEnabled()) g->notifyToggleOn(this);
}

void Toggle::set(bool on, bool notify) {
  if (isOn_ == on) return;
  isOn_ = on;
  ToggleGroup* g = group_.get();
  if (g && g->isActiveAndEnabled() && isActiveAndEnabled()) {
    // isOn_ already holds the new value, so when switching off anyTogglesOn counts only the
    // others. If A alone is on and goes off, none is left and A is turned back on.
    if (isOn_ || (!g->anyTogglesOn() && !g->allowSwitchOff())) {
      bool wasTurnedBack = !isOn_;
      isOn_ = true;
      // The others re-enter set() from here; they see this toggle on and so may stay off.
      g->notifyToggleOn(this, notify);
      // The last toggle of a group that must keep one on stays on: nothing changed.
      if (wasTurnedBack) return;
    }
  }
  playEffect(toggleTransition_ == ToggleTransition::None);
  if (notify) onValueChanged_->invoke(isOn_);
}

void Toggle::playEffect(bool instant) {
  Graphic* g = graphic_.get();
  if (!g) return;
  g->crossFadeAlpha(isOn_ ? 1.f : 0.f, instant ? 0.f : 0.1f, true);
}

void Toggle::onPointerClick(PointerEventData& e) {
  if (e.button != PointerButton::Left) return;
  if (!isActiveAndEnabled() || !isInteractable()) return;
  setIsOn(!isOn_);
}

void Toggle::onSubmit(BaseEventData&) {
  if (!isActiveAndEnabled() || !isInteractable()) return;
  setIsOn(!isOn_);
}

void Toggle::start() { playEffect(true); }

void Toggle::onEnable() {
  Selectable::onEnable();
  if (ToggleGroup* g = group_.get()) {
    g->registerToggle(this);
    if (isOn_ && g->isActiveAndEnabled()) g->notifyToggleOn(this);
  }
  playEffect(true);
}

void Toggle::onDisable() {
  if (ToggleGroup* g = group_.get()) g->unregisterToggle(this);
  Selectable::onDisable();
}

void Toggle::onDestroy() {
  if (ToggleGroup* g = group_.get()) g->unregisterToggle(this);
}

// ---- ToggleGroup

void ToggleGroup::registerToggle(Toggle* t) {
  if (!t) return;
  for (auto& r : toggles_)
    if (r.get() == t) return;
  toggles_.emplace_back(t);
}

void ToggleGroup::unregisterToggle(Toggle* t) {
  std::erase_if(toggles_, [t](const Ref<Toggle>& r) { return !r || r.get() == t; });
}

// Returns a copy, so callbacks that register or unregister toggles do not alter the list a caller
// is walking.
std::vector<Toggle*> ToggleGroup::toggles() const {
  std::vector<Toggle*> out;
  for (auto& r : toggles_)
    if (Toggle* t = r.get()) out.push_back(t);
  return out;
}

void ToggleGroup::notifyToggleOn(Toggle* toggle, bool sendCallback) {
  bool member = false;
  for (Toggle* t : toggles()) member |= (t == toggle);
  if (!member) return;
  for (Toggle* t : toggles()) {
    if (t == toggle) continue;
    if (sendCallback)
      t->setIsOn(false);
    else
      t->setIsOnWithoutNotify(false);
  }
}

bool ToggleGroup::anyTogglesOn() const {
  for (Toggle* t : toggles())
    if (t->isOn()) return true;
  return false;
}

std::vector<Toggle*> ToggleGroup::activeToggles() const {
  std::vector<Toggle*> out;
  for (Toggle* t : toggles())
    if (t->isOn()) out.push_back(t);
  return out;
}

Toggle* ToggleGroup::getFirstActiveToggle() const {
  auto on = activeToggles();
  return on.empty() ? nullptr : on.front();
}

void ToggleGroup::setAllTogglesOff(bool sendCallback) {
  bool old = allowSwitchOff_;
  // Raised during the loop, or set() would turn the last toggle back on.
  allowSwitchOff_ = true;
  for (Toggle* t : toggles()) {
    if (sendCallback)
      t->setIsOn(false);
    else
      t->setIsOnWithoutNotify(false);
  }
  allowSwitchOff_ = old;
}

void ToggleGroup::ensureValidState() {
  auto all = toggles();
  if (!allowSwitchOff_ && !anyTogglesOn() && !all.empty()) {
    all.front()->setIsOn(true);
    notifyToggleOn(all.front());
  }
  auto on = activeToggles();
  // Several on: the earliest registered one wins.
  if (on.size() > 1) notifyToggleOn(on.front());
}

}  // namespace engine::ui
