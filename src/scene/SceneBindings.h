#pragma once
#include "engine/lua/LuaState.h"

namespace halvorn {
// ShakeManager (with ShakeManager.ShakeType, MonoSingleton_ShakeManager and
// MonoNewSingleton_ShakeManager), ConnectionManager, Connection (with ConnectionPoint and
// ConnectionPoint.ConnectionDirection), PointConnector and LineRendererAnimation. Registers the
// base, engine and renderer bindings they build on first; once per state.
void RegisterSceneBindings(engine::lua::LuaState& s);
}  // namespace halvorn
