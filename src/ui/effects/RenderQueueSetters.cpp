/*
 * Writes render queue numbers into materials, either one material per object over a whole tree or
 * all the materials of a single renderer.
 */
#include "ui/effects/RenderQueueSetters.h"

#include "engine/core/GameObject.h"
#include "engine/render/Mesh.h"
#include "engine/render/ParticleSystem.h"

namespace halvorn {

void EffectRenderQueue::SetLevel(int32_t i) {
  // Objects added below after a call keep their own queue until a different level is set.
  if (i == level) return;
  level = i;
  gameObject()->visit(true, [&](const engine::GameObject& g) {
    engine::render::Renderer* r = g.getComponent<engine::render::ParticleSystem>();
    if (!r) r = g.getComponent<engine::render::MeshRenderer>();
    if (r)
      if (engine::Material* m = r->material()) m->setRenderQueue(kBaseQueue + i);
    return true;
  });
}

void RendererQueueEdit::SetRenderer() {
  auto* r = gameObject()->getComponent<engine::render::Renderer>();
  if (!r) return;
  for (engine::Material* m : r->materials())
    if (m) m->setRenderQueue(RenderQueue);
}

}  // namespace halvorn
