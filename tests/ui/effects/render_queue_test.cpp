// The render-order setters: EffectRenderQueue.SetLevel over a subtree and RendererQueueEdit.
#include <memory>

#include "effects_support.h"
#include "engine/lua/LuaState.h"
#include "engine/render/Mesh.h"
#include "engine/render/ParticleSystem.h"
#include "ui/effects/EffectsBindings.h"
#include "ui/effects/RenderQueueSetters.h"

namespace {

using engine::GameObject;
using halvorn::EffectRenderQueue;
using halvorn::RendererQueueEdit;

// Checks that a level set through EffectRenderQueue arrives as a render queue on the materials in
// the object's subtree, and that RendererQueueEdit writes its own queue number into the materials
// of one renderer. Expected queues are 3000 plus the level: 4 gives 3004, -1 gives 2999. Results
// are read back through sharedMaterial() after the setter has run. The last test takes the same
// path from a script, which finds the object by name.
class RenderQueueTest : public effectstest::EffectsFixture {};

GameObject* child(GameObject* parent, const char* name) {
  auto* g = GameObject::create(name);
  g->transform()->setParent(parent->transform(), false);
  return g;
}

TEST_F(RenderQueueTest, SetLevelReachesEveryRendererOfTheSubtree) {
  GameObject* root = GameObject::create("Fx");
  auto* setter = root->addComponent<EffectRenderQueue>();
  auto* own = root->addComponent<engine::render::ParticleSystem>();
  GameObject* a = child(root, "A");
  auto* mesh = a->addComponent<engine::render::MeshRenderer>();
  GameObject* b = child(root, "B");
  GameObject* last = child(b, "Last");
  // Deepest hangs below this inactive object, so the walk must go through inactive nodes to reach
  // it.
  last->setActive(false);
  GameObject* deepest = child(last, "Deepest");
  auto* deep = deepest->addComponent<engine::render::ParticleSystem>();
  // An object with both draws its particle system at the level; its mesh renderer is left.
  GameObject* both = child(b, "Both");
  auto* bothPs = both->addComponent<engine::render::ParticleSystem>();
  auto* bothMesh = both->addComponent<engine::render::MeshRenderer>();
  // Read before SetLevel, so the later comparison holds whatever queue the mesh material starts
  // with.
  const int32_t meshQueueBefore = bothMesh->sharedMaterial()->renderQueue();

  setter->SetLevel(4);
  EXPECT_EQ(setter->level, 4);
  // The list needs its base pointer type spelled out, because the elements point to two different
  // renderer classes.
  for (engine::render::Renderer* r : std::initializer_list<engine::render::Renderer*>{own, mesh, deep, bothPs}) {
    SCOPED_TRACE(r->gameObject()->name());
    EXPECT_EQ(r->sharedMaterial()->renderQueue(), 3004);
  }
  EXPECT_EQ(bothMesh->sharedMaterial()->renderQueue(), meshQueueBefore);

  // The same level again changes nothing, even what was changed by hand meanwhile.
  deep->sharedMaterial()->setRenderQueue(2000);
  setter->SetLevel(4);
  EXPECT_EQ(deep->sharedMaterial()->renderQueue(), 2000);
  // A level different from the stored one runs over the subtree again and overwrites the 2000 set
  // by hand: 3000 - 1 = 2999.
  setter->SetLevel(-1);
  EXPECT_EQ(deep->sharedMaterial()->renderQueue(), 2999);
  EXPECT_EQ(mesh->sharedMaterial()->renderQueue(), 2999);
}

TEST_F(RenderQueueTest, RendererQueueEditSetsEveryMaterialAtStart) {
  GameObject* g = GameObject::create("Quad");
  auto* r = g->addComponent<engine::render::MeshRenderer>();
  engine::Material first("Unlit/Texture"), second("Unlit/Transparent");
  r->setSharedMaterials({&first, &second});
  auto* edit = g->addComponent<RendererQueueEdit>();
  // The component does its work at its start, which needs a step of the loop; 2200 is the queue it
  // applies when RenderQueue was not assigned.
  frames();
  ASSERT_EQ(r->sharedMaterials().size(), 2u);
  for (engine::Material* m : r->sharedMaterials()) EXPECT_EQ(m->renderQueue(), 2200);
  EXPECT_EQ(first.renderQueue(), 2000);  // the renderer's own copies changed, not the shared ones
  edit->RenderQueue = 2450;
  edit->SetRenderer();
  for (engine::Material* m : r->sharedMaterials()) EXPECT_EQ(m->renderQueue(), 2450);
}

// Scripts find the setter on an object and set its level.
TEST_F(RenderQueueTest, ScriptsSetTheLevel) {
  GameObject* root = GameObject::create("Fx");
  root->addComponent<EffectRenderQueue>();
  auto* ps = child(root, "Sparks")->addComponent<engine::render::ParticleSystem>();
  auto state = std::make_unique<engine::lua::LuaState>();
  halvorn::RegisterEffectsBindings(*state);
  auto r = state->doString(R"(
    local setter = Engine.GameObject.Find("Fx"):GetComponent(typeof(EffectRenderQueue))
    setter:SetLevel(7)
    return true)");
  // The chunk ends in return true, so an empty result means it did not run to its end.
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(ps->sharedMaterial()->renderQueue(), 3007);
  state.reset();
}

}  // namespace
