// Tabs, toggles and the map view as scripts see them:
//   local group = go:GetComponent(typeof(TabToggleGroup)); group:ActiveToggle("TabBag")
//   print(group:GetCurrToggleName(), TabToggle.AllToggles[group:GetInstanceID()].CurrToggle)
//   multi.OnCheckSelect = function(i) return i ~= 2 end; multi.OnSelected = function(i) ... end
//   map.maxScale = 2; map:ToMinScale()
#include <map>

#include "engine/core/Template.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/ui/UiBindings.h"
#include "input/InputBindings.h"
#include "input/toggles/MapScrollController.h"
#include "input/toggles/TabToggle.h"
#include "input/toggles/TogglesBindings.h"

namespace halvorn {
namespace {

// Keyed by the group's instance id (group:GetInstanceID()).
std::map<int32_t, ToggleGroupInfo> allToggles() { return TabToggle::AllToggles; }

}  // namespace

// The static's initialiser runs once for the process, so the call from RegisterTogglesBindings and
// a direct call together still add each component a single time.
void RegisterToggleComponents() {
  static const bool once = [] {
    // The widgets come first because the entries below inherit the fields of Toggle, ToggleGroup
    // and ScrollRect.
    engine::ui::registerWidgetComponents();
    engine::ComponentRegistry::add<TabToggle>().inheritFields<engine::ui::Toggle>().field("RelativeNode",
                                                                                          &TabToggle::RelativeNode);
    engine::ComponentRegistry::add<TabToggleGroup>().inheritFields<engine::ui::ToggleGroup>();
    // The toggle handle is not a field, as start looks it up on the same object; the two callbacks
    // are set from code or scripts.
    engine::ComponentRegistry::add<MultiObjectToggle>()
        .field("SelectedIndex", &MultiObjectToggle::SelectedIndex)
        .field("Selectables", &MultiObjectToggle::Selectables);
    // minScale is left out because it is worked out from the content and viewport, not configured.
    engine::ComponentRegistry::add<MapScrollController>()
        .inheritFields<engine::ui::ScrollRect>()
        .field("maxScale", &MapScrollController::maxScale)
        .field("disToScale", &MapScrollController::disToScale)
        .field("CanScale", &MapScrollController::CanScale);
    return true;
  }();
  (void)once;
}

void RegisterTogglesBindings(engine::lua::LuaState& s) {
  // A repeated call for the same state ends here, before any class is bound twice.
  if (!s.registerOnce("toggles")) return;
  // These bindings must precede the classes below, which name Behaviour, Toggle, ToggleGroup and
  // ScrollRect as their bases.
  engine::lua::registerEngineBindings(s);
  engine::ui::registerUiBindings(s);
  RegisterInputBindings(s);
  RegisterToggleComponents();

  // AllToggles is read through a function that returns the map by value. A script therefore gets a
  // copy of the records whose handles still lead to the live tabs, and changing that copy does not
  // alter the groups.
  s.beginClass<TabToggle, engine::ui::Toggle>("TabToggle")
      .staticReadonly<&allToggles>("AllToggles")
      .field<&TabToggle::RelativeNode>("RelativeNode")
      .endClass();
  s.beginValueType<ToggleGroupInfo>("ToggleGroupInfo")
      .field<&ToggleGroupInfo::CurrToggle>("CurrToggle")
      .field<&ToggleGroupInfo::Toggles>("Toggles")
      .endClass();
  s.beginClass<TabToggleGroup, engine::ui::ToggleGroup>("TabToggleGroup")
      .method<&TabToggleGroup::ActiveToggle>("ActiveToggle")
      .method<&TabToggleGroup::GetActiveToggle>("GetActiveToggle")
      .method<&TabToggleGroup::GetCurrToggleName>("GetCurrToggleName")
      .endClass();
  // State indices count from 0 here as in C++, so an OnCheckSelect that returns i ~= 2 vetoes the
  // third state. Writing SelectedIndex alone does not refresh the display; Select does both and
  // calls OnSelected.
  s.beginClass<MultiObjectToggle, engine::Behaviour>("MultiObjectToggle")
      .method<&MultiObjectToggle::Select>("Select")
      .field<&MultiObjectToggle::SelectedIndex>("SelectedIndex")
      .field<&MultiObjectToggle::Selectables>("Selectables")
      .field<&MultiObjectToggle::OnSelected>("OnSelected")
      .field<&MultiObjectToggle::OnCheckSelect>("OnCheckSelect")
      .endClass();
  // Scripts reach the lower zoom bound through CalcMinScale and ToMinScale, as minScale itself is
  // not bound.
  s.beginClass<MapScrollController, engine::ui::ScrollRect>("MapScrollController")
      .method<&MapScrollController::DoScale>("DoScale")
      .method<&MapScrollController::CalcMinScale>("CalcMinScale")
      .method<&MapScrollController::ToMinScale>("ToMinScale")
      .field<&MapScrollController::maxScale>("maxScale")
      .field<&MapScrollController::disToScale>("disToScale")
      .field<&MapScrollController::CanScale>("CanScale")
      .endClass();
}

}  // namespace halvorn
