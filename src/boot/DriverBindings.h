#pragma once
#include "engine/lua/LuaState.h"

namespace halvorn {
// GameMain and MonoSingleton_GameMain, with the bases they derive from (HalvornBehaviour).
void RegisterDriverBindings(engine::lua::LuaState& s);
}  // namespace halvorn
