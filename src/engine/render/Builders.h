#pragma once
// The two halves of building a frame's pass (used by buildFrame).
#include "engine/core/Camera.h"
#include "engine/render/Frame.h"

namespace engine::render::detail {

// Appends the renderers `camera` sees (sprite, mesh, line renderers and particle systems on
// active objects in its culling mask), sorted as Renderer.h says.
void drawRenderers(RenderPass& pass, const Camera& camera);
// Appends the canvases drawn through `camera` (screen-camera canvases whose camera it is, world
// canvases whose event camera it is or, without one, every camera whose culling mask sees the
// canvas's layer), or, for a null camera, the overlay canvases (and screen-camera canvases
// without a camera), in draw order.
void drawCanvases(RenderPass& pass, const Camera* camera);

}  // namespace engine::render::detail
