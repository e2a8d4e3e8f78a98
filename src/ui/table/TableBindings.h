#pragma once
// Script bindings of the table view: UTableView (with its enums DirectionType and Alignment and
// its four callback types, each with "New"(function)) and UTableCell. Registers the engine
// bindings first.
#include "engine/lua/LuaState.h"

namespace halvorn {

void RegisterTableBindings(engine::lua::LuaState& state);

}  // namespace halvorn
