#include "engine/render/Builders.h"

namespace engine::render::detail {

// Filled in by the interface drawing work.
void drawCanvases(RenderPass&, const Camera*) {}

}  // namespace engine::render::detail
