#pragma once
// Script bindings of the touch-input module: GameInput (its hooks and the shared record),
// BaseTouchInput, UserInput, DClick and DClick.Gesture. Registers the base, engine, event-system
// and interface-node bindings it builds on first (UIAudio comes from the node components).
#include "engine/lua/LuaState.h"

namespace halvorn {

void RegisterInputBindings(engine::lua::LuaState& state);

}  // namespace halvorn
