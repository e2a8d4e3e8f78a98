#pragma once
// Script bindings of the tabs, multi-state toggles and the map scroll view: TabToggle
// (AllToggles, RelativeNode), ToggleGroupInfo, TabToggleGroup (ActiveToggle, GetActiveToggle,
// GetCurrToggleName), MultiObjectToggle (Select and its fields) and MapScrollController (DoScale,
// CalcMinScale, ToMinScale, maxScale, disToScale, CanScale). Registers the touch-input module's
// and the engine widgets' bindings first.
#include "engine/lua/LuaState.h"

namespace halvorn {

void RegisterTogglesBindings(engine::lua::LuaState& state);

}  // namespace halvorn
