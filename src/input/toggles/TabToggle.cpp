/*
 * Keeps each group's record of tabs in step with the toggles' value changes. A tab enters the
 * record in start, which also adds the listener that later does the switching of sound, record,
 * graphics and pages; ActiveToggle only sets a toggle's value and leaves the rest to that
 * listener. MultiObjectToggle works apart from the records: a value change and Select both end in
 * ShowState and OnSelected, but only the value change asks OnCheckSelect first.
 */
#include "input/toggles/TabToggle.h"

#include "audio/AudioManager.h"
#include "engine/core/Log.h"
#include "engine/core/Template.h"
#include "engine/ui/Graphic.h"

namespace halvorn {

// ---- TabToggle

ToggleGroupInfo* TabToggle::InfoOf(const engine::ui::ToggleGroup* group) {
  if (!group) return nullptr;
  // Indexing creates an empty record on first use. Map entries do not move, so the pointer stays
  // valid when other groups add theirs.
  return &AllToggles[group->instanceId()];
}

void TabToggle::start() {
  engine::ui::Toggle::start();
  if (ToggleGroupInfo* info = InfoOf(group())) {
    info->Toggles.push_back(engine::ref(this));
    joined_ = true;
    // Only the record is set here; graphics and pages are switched in onTabValueChanged.
    if (isOn()) info->CurrToggle = engine::ref(this);
  } else {
    engine::Log::error("No toggle group for " + gameObject()->name());
  }
  audio = engine::ref(getComponent<UIAudio>());
  // The event belongs to this toggle, but scripts may hold it longer: reach the tab by handle.
  onValueChanged().addListener([self = engine::ref(this)](bool on) {
    if (TabToggle* t = self.get()) t->onTabValueChanged(on);
  });
}

void TabToggle::onTabValueChanged(bool on) {
  if (!on) return;
  if (audio && audio->click)
    if (AudioManager* manager = AudioManager::Instance()) manager->PlayUIAudio(audio->click.get(), 1.f);
  ToggleGroupInfo* info = InfoOf(group());
  if (!info) return;
  if (!joined_) {
    // Put in a group after its start.
    info->Toggles.push_back(engine::ref(this));
    joined_ = true;
  }
  info->CurrToggle = engine::ref(this);
  for (const auto& tab : info->Toggles) {
    TabToggle* t = tab.get();
    // Handles stay in the list for good, so one that no longer leads to a tab is passed over.
    if (!t) continue;
    bool current = t == this;
    if (engine::ui::Graphic* g = t->graphic()) g->setEnabled(current);
    if (t->RelativeNode) t->RelativeNode->setActive(current);
  }
}

// ---- TabToggleGroup

void TabToggleGroup::ActiveToggle(const std::string& toggleName) {
  auto it = TabToggle::AllToggles.find(instanceId());
  if (it != TabToggle::AllToggles.end()) {
    for (const auto& tab : it->second.Toggles) {
      if (TabToggle* t = tab.get(); t && t->gameObject()->name() == toggleName) {
        t->setIsOn(true);
        return;
      }
    }
  }
  engine::Log::warning("No toggle:" + toggleName + " found!");
}

TabToggle* TabToggleGroup::GetActiveToggle() const {
  auto it = TabToggle::AllToggles.find(instanceId());
  // Null both when the group has no record and when its current handle is empty. Using find keeps
  // a mere question from creating a record.
  return it == TabToggle::AllToggles.end() ? nullptr : it->second.CurrToggle.get();
}

std::string TabToggleGroup::GetCurrToggleName() const {
  TabToggle* t = GetActiveToggle();
  return t ? t->gameObject()->name() : std::string();
}

// ---- MultiObjectToggle

void MultiObjectToggle::start() {
  toggle = engine::ref(getComponent<engine::ui::Toggle>());
  if (toggle)
    toggle->onValueChanged().addListener([self = engine::ref(this)](bool on) {
      if (MultiObjectToggle* m = self.get()) m->onToggleChanged(on);
    });
  // Comes after the lookup of the toggle, because ShowState needs it to set the target graphic.
  ShowState();
}

void MultiObjectToggle::ShowState() {
  for (size_t i = 0; i < Selectables.size(); ++i)
    if (engine::GameObject* g = Selectables[i].get()) g->setActive(static_cast<int32_t>(i) == SelectedIndex);
  // An index outside the list, such as -1, has by now switched every object off; the target
  // graphic is left as it was.
  if (!toggle || SelectedIndex < 0 || SelectedIndex >= static_cast<int32_t>(Selectables.size())) return;
  if (engine::GameObject* selected = Selectables[static_cast<size_t>(SelectedIndex)].get())
    if (auto* g = selected->getComponent<engine::ui::Graphic>()) toggle->setTargetGraphic(g);
}

// The new value is ignored: going on and going off both advance by one state.
void MultiObjectToggle::onToggleChanged(bool) {
  auto n = static_cast<int32_t>(Selectables.size());
  if (n == 0) return;  // no states to cycle through
  // The second modulo brings a negative index into range. With n = 3, index 2 gives 0, and index
  // -5 gives -4 % 3 = -1, then 2.
  int32_t candidate = ((SelectedIndex + 1) % n + n) % n;
  // A veto leaves before SelectedIndex changes, so the next value change proposes the same state
  // again.
  if (OnCheckSelect && !OnCheckSelect(candidate)) return;
  SelectedIndex = candidate;
  ShowState();
  if (OnSelected) OnSelected(SelectedIndex);
}

void MultiObjectToggle::Select(int32_t index) {
  SelectedIndex = index;
  ShowState();
  if (OnSelected) OnSelected(SelectedIndex);
}

}  // namespace halvorn
