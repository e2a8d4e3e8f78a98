#pragma once
// Script bindings of rendering: Engine.RenderTexture, Engine.ImageConversion (LoadImage,
// EncodeToPNG) and Engine.Shader.Find. Registers once, and registers the core bindings it builds on.
#include "engine/lua/LuaState.h"

namespace engine::render {

void registerRenderBindings(lua::LuaState& state);

}  // namespace engine::render
