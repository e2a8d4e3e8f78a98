#pragma once
// Script bindings of the object pools: PoolManager (Spawn, SpawnTemplate, Free, OnDestroy,
// objRoot) and MonoSingleton_PoolManager (Instance, Init). Registers the loading facade's, the
// base and the engine's bindings first.
#include "engine/lua/LuaState.h"

namespace halvorn {

void RegisterPoolsBindings(engine::lua::LuaState& state);
// The PoolManager component type and its fields for templates and scene files.
void RegisterPoolsComponents();

}  // namespace halvorn
