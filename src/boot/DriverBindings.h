#pragma once
#include "engine/lua/LuaState.h"

namespace halvorn {
// GameMain and MonoSingleton_GameMain. Needs the boot bindings (HalvornBehaviour) first.
void RegisterDriverBindings(engine::lua::LuaState& s);
}  // namespace halvorn
