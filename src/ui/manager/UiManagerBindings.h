#pragma once
// Script bindings of the UI manager: UIManager (static operations and fields on the class table,
// the instance fields through MonoSingleton_UIManager.Instance), MonoSingleton_UIManager and
// AutoAdjustCanvasRoot. Registers the base bindings, the node components' bindings and the
// engine's first, and lets DUtil.createGameObjects find the interface roots.
#include "engine/lua/LuaState.h"

namespace halvorn {

void RegisterUiManagerBindings(engine::lua::LuaState& state);

}  // namespace halvorn
