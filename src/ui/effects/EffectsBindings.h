#pragma once
// Script bindings of the interface's visual effects: EffectRenderQueue (SetLevel). Registers the
// base and the engine's bindings first.
#include "engine/lua/LuaState.h"

namespace halvorn {

void RegisterEffectsBindings(engine::lua::LuaState& state);
// The effect component types and their fields for templates and scene files.
void RegisterEffectsComponents();

}  // namespace halvorn
