#pragma once
// Makes the renderer and collider component types known to templates (their type names and
// serialised fields), so a template or scene file can hold sprite renderers, meshes, lines,
// particle systems and colliders before any was made in code. Safe to call more than once; the
// script bindings call it, and so does the player at start-up.
namespace engine::render {

void registerRenderComponents();

}  // namespace engine::render
