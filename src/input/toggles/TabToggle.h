#pragma once
// Tabs and multi-state toggles.
//
// TabToggle is a toggle that is one tab of a group: at start it joins its group's record in
// AllToggles (becoming the group's current tab when it starts on; a tab without a group logs
// "No toggle group for <name>"). Whenever a tab is switched on it plays its UIAudio's click clip
// through the audio service, becomes the group's current tab and shows, of every tab of the group,
// the check graphic and the page (RelativeNode) of this tab only. Switching a tab off changes
// nothing here. Records are kept for the life of the process and are keyed by the group's
// instance id, so a later group never inherits the tabs of a destroyed one.
//
// TabToggleGroup is a toggle group that can switch a tab on by the name of its object
// (ActiveToggle; an unknown name logs "No toggle:<name> found!") and tells the current tab.
//
// MultiObjectToggle cycles through the states of Selectables (one object per state, the selected
// one active and its graphic the toggle's target graphic): every value change of the toggle on
// its object proposes the next state, which OnCheckSelect may veto; an accepted state is shown
// and passed to OnSelected. Select(index) jumps to a state.
//
// Main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "ui/nodes/UiNodes.h"

namespace halvorn {

class TabToggle;

struct ToggleGroupInfo {
  engine::Ref<TabToggle> CurrToggle;            // the tab last switched on
  std::vector<engine::Ref<TabToggle>> Toggles;  // the group's tabs in the order they joined
};

class TabToggle : public engine::ui::Toggle {
  ENGINE_OBJECT(TabToggle, engine::ui::Toggle)

 public:
  // Group instance id -> its record. Entries are never removed.
  static inline std::map<int32_t, ToggleGroupInfo> AllToggles;
  // The record of `group`, made when missing; null for no group.
  static ToggleGroupInfo* InfoOf(const engine::ui::ToggleGroup* group);

  engine::Ref<engine::GameObject> RelativeNode;  // the page shown only while this tab is on
  engine::Ref<UIAudio> audio;                    // its click clip is played when the tab goes on

 protected:
  void start() override;

 private:
  void onTabValueChanged(bool on);
  bool joined_ = false;
};

class TabToggleGroup : public engine::ui::ToggleGroup {
  ENGINE_OBJECT(TabToggleGroup, engine::ui::ToggleGroup)

 public:
  // Switches on the first tab of this group whose object is called `toggleName`.
  void ActiveToggle(const std::string& toggleName);
  // The tab last switched on; null before any.
  TabToggle* GetActiveToggle() const;
  // The name of that tab's object; empty before any.
  std::string GetCurrToggleName() const;
};

class MultiObjectToggle : public engine::Behaviour {
  ENGINE_OBJECT(MultiObjectToggle, engine::Behaviour)

 public:
  int32_t SelectedIndex = 0;
  std::vector<engine::Ref<engine::GameObject>> Selectables;  // one object per state
  std::function<void(int32_t)> OnSelected;
  std::function<bool(int32_t)> OnCheckSelect;  // may veto a candidate state
  engine::Ref<engine::ui::Toggle> toggle;

  void Select(int32_t index);
  // Activates the selected state's object only and makes its graphic the toggle's target.
  void ShowState();

 protected:
  void start() override;

 private:
  void onToggleChanged(bool on);
};

// The component types and their fields for templates and scene files.
void RegisterToggleComponents();

}  // namespace halvorn
