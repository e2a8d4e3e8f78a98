#include "engine/render/Builders.h"

namespace engine::render::detail {

// Filled in by the renderer components work.
void drawRenderers(RenderPass&, const Camera&) {}

}  // namespace engine::render::detail
