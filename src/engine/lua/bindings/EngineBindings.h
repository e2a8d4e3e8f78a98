#pragma once
// The engine's script API, in the "Engine" namespace table. Each module's bindings sit beside the
// module (core/math/math_bindings.cpp, core/core_bindings.cpp, web/web_bindings.cpp,
// bundles/bundles_bindings.cpp); each registration function registers the modules it builds on
// first and does nothing the second time, so any order of calls works. docs/scripting.md lists
// every name they export.
#include "engine/lua/LuaState.h"

namespace engine::lua {

// Vectors, quaternions, colours, rectangles, matrices, Mathf and animation curves.
void registerMathBindings(LuaState& state);
// Objects, scene objects, components, transforms, scenes, assets and resources, the application
// and device, prefs, the log, time and asynchronous operations.
void registerCoreBindings(LuaState& state);
// Web requests as asynchronous operations.
void registerWebBindings(LuaState& state);
// Asset bundles and their manifest.
void registerBundlesBindings(LuaState& state);

// All of the above.
void registerEngineBindings(LuaState& state);

}  // namespace engine::lua
