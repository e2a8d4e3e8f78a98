#pragma once
// Script bindings of the world renderers, particle systems and colliders: Engine.Renderer,
// Engine.SpriteRenderer, Engine.Mesh, Engine.MeshFilter, Engine.MeshRenderer, Engine.LineRenderer,
// Engine.ParticleSystem (with its modules), Engine.Gradient, Engine.Bounds, Engine.BoxCollider,
// Engine.BoxCollider2D, Engine.Physics, Engine.Physics2D, Engine.RaycastHit... Registers once, and
// registers the math and core bindings it builds on.
#include "engine/lua/LuaState.h"

namespace engine::render {

void registerRendererBindings(lua::LuaState& state);

}  // namespace engine::render
