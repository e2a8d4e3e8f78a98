#pragma once
// Script bindings of the head-up texts: UHudText (NewText and its settings), UHeadUI (Init,
// HpChange, MpChange, DestroyHeadUI). Registers the engine's, the interface widgets' and the UI
// manager's bindings first.
#include <string>

#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaState.h"

namespace halvorn {

void RegisterHudBindings(engine::lua::LuaState& state);

// How NewText writes a script value: a number by its default decimal form (a whole number without
// a fraction), anything else by its text form.
std::string HudTextValue(const engine::lua::LuaValue& value);

}  // namespace halvorn
