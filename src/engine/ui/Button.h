#pragma once
// Buttons, toggles and toggle groups.
//
// A button fires onClick when the left button (or a finger) clicks it, or when the selection
// submits it, while it is interactable; a submit also shows the pressed state for the colour
// block's fadeDuration (real time) before the button goes back to the state it is in. A toggle flips `isOn` on the same
// triggers and reports the new value through onValueChanged; its check mark graphic shows (alpha 1) while on and hides
// (alpha 0) while off, faded over 0.1 s of real time with the Fade transition, at once with None.
// A toggle in a group that is turned on turns the group's other toggles off; the group keeps at
// least one on unless `allowSwitchOff`.
#include <memory>
#include <vector>

#include "engine/ui/Selectable.h"
#include "engine/ui/UIEvent.h"

namespace engine::ui {

struct ButtonClickedEvent : UIEvent<> {};
struct ToggleEvent : UIEvent<bool> {};

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
  ENGINE_OBJECT(Button, Selectable)

 public:
  ButtonClickedEvent& onClick() { return *onClick_; }
  const std::shared_ptr<ButtonClickedEvent>& onClickShared() const { return onClick_; }

  void onPointerClick(PointerEventData& e) override;
  void onSubmit(BaseEventData& e) override;

 protected:
  void update() override;
  void onDisable() override;

 private:
  void press();
  bool flashing_ = false;
  float flashEnd_ = 0;  // unscaled time
  std::shared_ptr<ButtonClickedEvent> onClick_ = std::make_shared<ButtonClickedEvent>();
};

class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler, public ISubmitHandler {
  ENGINE_OBJECT(Toggle, Selectable)

 public:
  enum class ToggleTransition : int32_t { None = 0, Fade = 1 };

  bool isOn() const { return isOn_; }
  // Notifies onValueChanged when the value changes (and the group).
  void setIsOn(bool on) { set(on, true); }
  void setIsOnWithoutNotify(bool on) { set(on, false); }
  ToggleTransition toggleTransition() const { return toggleTransition_; }
  void setToggleTransition(ToggleTransition t) { toggleTransition_ = t; }
  // The check mark: shown while on.
  Graphic* graphic() const { return graphic_.get(); }
  void setGraphic(Graphic* g);
  ToggleGroup* group() const { return group_.get(); }
  void setGroup(ToggleGroup* g);

  ToggleEvent& onValueChanged() { return *onValueChanged_; }
  const std::shared_ptr<ToggleEvent>& onValueChangedShared() const { return onValueChanged_; }

  void onPointerClick(PointerEventData& e) override;
  void onSubmit(BaseEventData& e) override;

 protected:
  void start() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  friend class ToggleGroup;
  friend void registerWidgetComponents();
  void set(bool on, bool notify);
  void playEffect(bool instant);
  void joinGroup(ToggleGroup* g);
  bool isOn_ = false;
  ToggleTransition toggleTransition_ = ToggleTransition::Fade;
  Ref<Graphic> graphic_;
  Ref<ToggleGroup> group_;
  std::shared_ptr<ToggleEvent> onValueChanged_ = std::make_shared<ToggleEvent>();
};

class ToggleGroup : public Behaviour {
  ENGINE_OBJECT(ToggleGroup, Behaviour)

 public:
  ToggleGroup() { registerWidgetComponents(); }
  bool allowSwitchOff() const { return allowSwitchOff_; }
  void setAllowSwitchOff(bool on) { allowSwitchOff_ = on; }

  // Turns every other toggle of the group off (notifying them) because `toggle` went on.
  void notifyToggleOn(Toggle* toggle, bool sendCallback = true);
  void registerToggle(Toggle* toggle);
  void unregisterToggle(Toggle* toggle);
  // Whether a toggle of the group (active and enabled) is on.
  bool anyTogglesOn() const;
  std::vector<Toggle*> activeToggles() const;
  // The first toggle that is on, or null.
  Toggle* getFirstActiveToggle() const;
  // Turns them all off, even when switching off is not allowed.
  void setAllTogglesOff(bool sendCallback = true);
  // With switching off not allowed and nothing on, turns the first toggle on.
  void ensureValidState();
  std::vector<Toggle*> toggles() const;

 protected:
  void start() override { ensureValidState(); }
  void onEnable() override { ensureValidState(); }

 private:
  friend void registerWidgetComponents();
  bool allowSwitchOff_ = false;
  std::vector<Ref<Toggle>> toggles_;
};

}  // namespace engine::ui
