// The world renderers, particle systems and colliders as scripts see them: components added by
// type, module handles that write through to their system, meshes made in script, physics
// queries returning hits or nil, and template fields.
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Template.h"
#include "engine/lua/LuaState.h"
#include "engine/render/Colliders.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/Mesh.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/RendererBindings.h"

namespace engine::render {
namespace {

using engine::lua::LuaState;

// Runs Lua snippets against live engine objects and checks the outcome from both sides, through
// C++ getters and through further snippets. A test usually sets up its scene with one doString
// call, then finds the objects by name in C++ or reads them back with number() and truth().
// Globals such as go, ps or mesh carry over from one snippet to the next because a test uses a
// single Lua state, while locals end with their snippet. The bindings have to be registered before
// the first snippet runs, which the constructor does.
struct WorldLua : ::testing::Test {
  Runtime rt;
  // Declared after the runtime, so it is destroyed first and the runtime is still there while the
  // Lua state closes.
  LuaState state;
  WorldLua() { registerRendererBindings(state); }
  double number(const std::string& code) {
    auto r = state.doString(code);
    // -12345 stands for no result or one that is not a number. It differs from the values the
    // tests expect, so a snippet that returned nothing cannot pass as 0.
    return r.empty() ? -12345 : r[0].toNumber(-12345);
  }
  bool truth(const std::string& code) {
    auto r = state.doString(code);
    // An empty result counts as false, so a snippet without a return value fails the check.
    return !r.empty() && r[0].truthy();
  }
};

// Properties are written in Lua and read back in C++, which shows that the script's handles reach
// the real components and not copies of them.
TEST_F(WorldLua, SpriteAndLineRenderers) {
  state.doString(R"(
    go = Engine.GameObject.New("s", typeof(Engine.SpriteRenderer))
    sr = go:GetComponent(typeof(Engine.SpriteRenderer))
    sr.color = Engine.Color.New(1, 0, 0, 1)
    sr.flipX = true
    sr.sortingOrder = 4
    sr.sortingLayerName = "UI"
    lineGo = Engine.GameObject.New("l")
    line = lineGo:AddComponent(typeof(Engine.LineRenderer))
    line.positionCount = 3
    line:SetPosition(0, Engine.Vector3.New(0, 0, 0))
    line:SetPosition(1, Engine.Vector3.New(1, 0, 0))
    line:SetPosition(2, Engine.Vector3.New(1, 1, 0))
    line.startWidth = 0.5
    line.endWidth = 2
    line.numCornerVertices = 4
    line.startColor = Engine.Color.New(0, 1, 0, 1)
    line.alignment = Engine.LineAlignment.TransformZ
  )");
  auto* go = GameObject::find("s");
  ASSERT_NE(go, nullptr);
  auto* sr = go->getComponent<SpriteRenderer>();
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(sr->color, Color::red());
  EXPECT_TRUE(sr->flipX);
  EXPECT_EQ(sr->sortingOrder, 4);
  EXPECT_EQ(sr->sortingLayerName(), "UI");
  // Id 0 belongs to the "Default" layer, so a nonzero id shows that "UI" was found. The script
  // assigns no material, so the shader named here is the renderer's default.
  EXPECT_TRUE(truth("return sr.sortingLayerID ~= 0 and sr.sharedMaterial.shader == 'Sprites/Default'"));
  // No camera has drawn yet, so the renderer is not visible, and without a sprite its bounds have
  // no size.
  EXPECT_TRUE(truth("return sr.isVisible == false and sr.bounds.size.x == 0"));
  auto* line = GameObject::find("l")->getComponent<LineRenderer>();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->positionCount(), 3);
  // Positions are numbered from 0 in the calls, so index 2 is the third and last one set.
  EXPECT_EQ(line->getPosition(2), (Vector3{1, 1, 0}));
  EXPECT_EQ(line->numCornerVertices(), 4);
  EXPECT_EQ(line->startColor(), Color::green());
  EXPECT_EQ(line->alignment, LineAlignment::TransformZ);
  EXPECT_EQ(number("return #line:GetPositions()"), 3);
  // An index past the end gives a zero vector instead of an error; the 0 cannot come from a failed
  // read, which would give -12345.
  EXPECT_EQ(number("return line:GetPosition(7).x"), 0);
  // A material of its own, once.
  EXPECT_TRUE(truth("local m = line.material; return m == line.material and m ~= nil and line.sharedMaterial == m"));
}

TEST_F(WorldLua, MeshMadeInScript) {
  state.doString(R"(
    mesh = Engine.Mesh.New()
    mesh.vertices = { Engine.Vector3.New(0, 0, 0), Engine.Vector3.New(1, 0, 0), Engine.Vector3.New(0, 1, 0),
                      Engine.Vector3.New(1, 1, 0) }
    mesh.colors = { Engine.Color.New(1, 0, 0, 1), Engine.Color.New(0, 1, 0, 1), Engine.Color.New(0, 0, 1, 1),
                    Engine.Color.New(1, 1, 1, 1) }
    mesh.subMeshCount = 2
    mesh:SetTriangles({0, 1, 2}, 0)
    mesh:SetTriangles({1, 3, 2}, 1)
    mesh:SetTriangles({0, 1, 9}, 1)   -- refused: vertex 9 does not exist
    go = Engine.GameObject.New("m", typeof(Engine.MeshFilter), typeof(Engine.MeshRenderer))
    go:GetComponent(typeof(Engine.MeshFilter)).sharedMesh = mesh
  )");
  auto* go = GameObject::find("m");
  auto* filter = go->getComponent<MeshFilter>();
  ASSERT_NE(filter->sharedMesh(), nullptr);
  const Mesh& mesh = *filter->sharedMesh();
  EXPECT_EQ(mesh.vertexCount(), 4);
  // The third SetTriangles call names vertex 9 of a four-vertex mesh. It is refused as a whole, so
  // sub-mesh 1 keeps the triangle from the call before.
  EXPECT_EQ(mesh.getTriangles(1), (std::vector<int32_t>{1, 3, 2}));
  // The list joins both sub-meshes: 3 + 3 = 6 indices.
  EXPECT_EQ(number("return #mesh.triangles"), 6);
  EXPECT_EQ(number("return mesh.bounds.size.x"), 1);
  // Lua tables count from 1, so entry 2 is the second colour, pure green, whose 1.0 becomes 255.
  // The sub-mesh numbers given to SetTriangles count from 0.
  EXPECT_EQ(number("return mesh.colors32[2].g"), 255);
  // The normals are assigned as one whole table with an entry for each of the four vertices, then
  // read back through the same property.
  EXPECT_EQ(number("mesh.normals = { Engine.Vector3.New(0, 0, -1), Engine.Vector3.New(0, 0, -1), "
                   "Engine.Vector3.New(0, 0, -1), Engine.Vector3.New(0, 0, -1) } return mesh.normals[3].z"),
            -1);
  // Clearing empties the vertices, the triangles and the normals set just above, so this check has
  // to come last.
  EXPECT_TRUE(truth("mesh:Clear() return mesh.vertexCount == 0 and #mesh.triangles == 0 and #mesh.normals == 0"));
}

// The script stops and clears the system before configuring it, so particles from an earlier start
// cannot add to the counts. The fixed seed makes the repeated simulation further down comparable
// position by position.
TEST_F(WorldLua, ParticleModulesWriteThroughToTheSystem) {
  state.doString(R"(
    go = Engine.GameObject.New("fx")
    ps = go:AddComponent(typeof(Engine.ParticleSystem))
    ps:Stop(true, Engine.ParticleSystemStopBehavior.StopEmittingAndClear)
    ps.useAutoRandomSeed = false
    ps.randomSeed = 11
    local main = ps.main
    main.startSpeed = 0
    main.startLifetime = 3
    main.startColor = Engine.Color.New(0, 0, 1, 1)
    main.simulationSpace = Engine.ParticleSystemSimulationSpace.World
    ps.emission.rateOverTime = 0
    ps.emission:SetBursts({ Engine.ParticleSystem.Burst.New(0, 4), Engine.ParticleSystem.Burst.New(0.5, 2, 2, 0.1) })
    ps.shape.shapeType = Engine.ParticleSystemShapeType.Sphere
    ps.shape.radius = 2
    local col = ps.colorOverLifetime
    col.enabled = true
    local g = Engine.Gradient.New()
    g:SetKeys({ Engine.GradientColorKey.New(Engine.Color.New(1, 1, 1, 1), 0) },
              { Engine.GradientAlphaKey.New(1, 0), Engine.GradientAlphaKey.New(0, 1) })
    col.color = g
    ps.sizeOverLifetime.enabled = true
    ps.sizeOverLifetime.size = Engine.AnimationCurve.Linear(0, 1, 1, 0)
    ps:Simulate(1)
  )");
  auto* ps = GameObject::find("fx")->getComponent<ParticleSystem>();
  ASSERT_NE(ps, nullptr);
  // The script wrote this through a local copy of ps.main, so the handle must refer to the
  // system's own module.
  EXPECT_EQ(ps->main.startLifetime, 3.f);
  EXPECT_EQ(ps->main.simulationSpace, ParticleSystemSimulationSpace::World);
  EXPECT_EQ(ps->emission.bursts.size(), 2u);
  EXPECT_EQ(ps->shape.radius, 2.f);
  EXPECT_TRUE(ps->colorOverLifetime.enabled);
  // Alpha runs from 1 at time 0 to 0 at time 1, so halfway it is 0.5.
  EXPECT_NEAR(ps->colorOverLifetime.color.evaluate(0.5f).a, 0.5f, 1e-5f);
  // The curve falls in a straight line from 1 to 0, which gives 1 - 0.25 = 0.75.
  EXPECT_NEAR(ps->sizeOverLifetime.size.evaluate(0.25f), 0.75f, 1e-5f);
  // With the steady rate at 0 only the bursts emit: 4 at 0 s, 2 at 0.5 s and 2 more at 0.6 s, 8 in
  // all. The lifetime of 3 s outlasts the one simulated second, so none has died.
  EXPECT_EQ(ps->particleCount(), 8);
  EXPECT_EQ(number("return ps.particleCount"), 8);
  // Simulate leaves the system paused, yet it counts as alive because its particles remain.
  EXPECT_TRUE(truth("return ps.isPaused and not ps.isPlaying and ps:IsAlive()"));
  EXPECT_EQ(number("return ps.emission.burstCount"), 2);
  // Bursts are numbered from 0, so index 1 is the second one, with two cycles. An index past the
  // end gives nil, as the next check shows.
  EXPECT_EQ(number("return ps.emission:GetBurst(1).cycleCount"), 2);
  EXPECT_TRUE(truth("return ps.emission:GetBurst(5) == nil"));
  // GetParticles returns a Lua table, counted from 1. The start colour stays the blue set on the
  // main module, although the colour over lifetime is enabled.
  EXPECT_EQ(number("return ps:GetParticles()[1].startColor.b"), 1);
  // The default speed is 5, as the last check of this test reads, so 0 can only come from the
  // script's write.
  EXPECT_NEAR(number("return ps.main.startSpeed"), 0, 1e-9);
  // The same seed again: the same places.
  EXPECT_TRUE(truth(R"(
    local a = ps:GetWorldPositions()
    ps:Simulate(1)
    local b = ps:GetWorldPositions()
    for i = 1, #a do if a[i].x ~= b[i].x or a[i].y ~= b[i].y or a[i].z ~= b[i].z then return false end end
    return #a == 8
  )"));
  // A destroyed system's module handle reads defaults and writes nothing.
  EXPECT_TRUE(truth(R"(
    local main = ps.main
    Engine.Object.DestroyImmediate(go)
    main.startSpeed = 9
    return main.startSpeed == 5
  )"));
}

TEST_F(WorldLua, PhysicsQueriesGiveHitsOrNil) {
  state.doString(R"(
    box = Engine.GameObject.New("box", typeof(Engine.BoxCollider))
    box.transform.position = Engine.Vector3.New(0, 0, 5)
    box:GetComponent(typeof(Engine.BoxCollider)).size = Engine.Vector3.New(2, 2, 2)
    flat = Engine.GameObject.New("flat", typeof(Engine.BoxCollider2D))
    flat.transform.position = Engine.Vector3.New(10, 0, 0)
  )");
  // The box is centred at z 5 and 2 deep, so its near face is at z 4 and the ray from the origin
  // travels 4.
  EXPECT_EQ(number(R"(
    local hit = Engine.Physics.Raycast(Engine.Ray.New(Engine.Vector3.New(0, 0, 0), Engine.Vector3.New(0, 0, 1)))
    return hit.distance
  )"),
            4);
  // The normal points back at the ray's origin. The transforms are compared with ==, so two
  // handles to one object must be equal in Lua.
  EXPECT_TRUE(truth(R"(
    local hit = Engine.Physics.Raycast(Engine.Ray.New(Engine.Vector3.New(0, 0, 0), Engine.Vector3.New(0, 0, 1)))
    return hit.normal.z == -1 and hit.collider.gameObject.name == "box" and hit.transform == box.transform
  )"));
  // The limit of 3 ends the ray before the face at 4, and a miss reaches the script as nil.
  EXPECT_TRUE(
      truth("return Engine.Physics.Raycast(Engine.Ray.New(Engine.Vector3.New(0, 0, 0), Engine.Vector3.New(0, 0, 1)), "
            "3) == nil"));
  // Mask 2 has only bit 1 set, which selects layer 1, and the box is still on its default layer. A
  // reach of 100 is ample, so the mask alone causes the miss.
  EXPECT_TRUE(truth(R"(
    return Engine.Physics.Raycast(Engine.Ray.New(Engine.Vector3.New(0, 0, 0), Engine.Vector3.New(0, 0, 1)),
                                  100, 2) == nil
  )"));
  EXPECT_EQ(
      number("return #Engine.Physics.RaycastAll(Engine.Ray.New(Engine.Vector3.New(0,0,0), Engine.Vector3.New(0,0,1)))"),
      1);
  // From an origin and a direction (not normalised) too.
  EXPECT_EQ(number("return Engine.Physics.Raycast(Engine.Vector3.New(0, 0, -1), Engine.Vector3.New(0, 0, 3)).distance"),
            5);
  // With an origin and a direction the limit is the third argument; 4 falls short of the 5 needed.
  EXPECT_TRUE(
      truth("return Engine.Physics.Raycast(Engine.Vector3.New(0, 0, -1), Engine.Vector3.New(0, 0, 1), 4) == nil"));
  // The mask follows the limit here, and -1 has all bits set, so it accepts all layers.
  EXPECT_EQ(
      number("return #Engine.Physics.RaycastAll(Engine.Vector3.New(0, 0, -1), Engine.Vector3.New(0, 0, 1), 9, -1)"), 1);
  // The unit square around (10, 0) spans x 9.5 to 10.5 and y -0.5 to 0.5, so (10.2, 0.3) is inside
  // and (11, 0) is not.
  EXPECT_TRUE(truth("return Engine.Physics2D.OverlapPoint(Engine.Vector2.New(10.2, 0.3)).gameObject.name == 'flat'"));
  EXPECT_TRUE(truth("return Engine.Physics2D.OverlapPoint(Engine.Vector2.New(11, 0)) == nil"));
  // The fraction is the distance over the limit: the left side is at 9.5, and 9.5 / 20 = 0.475.
  EXPECT_NEAR(
      number("return Engine.Physics2D.Raycast(Engine.Vector2.New(0, 0), Engine.Vector2.New(1, 0), 20).fraction"),
      9.5 / 20, 1e-6);
  // The same ray hit just above, so only disabling the collider can explain the nil. It stays
  // disabled, so later 2D queries in this test would miss it too.
  EXPECT_TRUE(truth(R"(
    local c = flat:GetComponent(typeof(Engine.BoxCollider2D))
    c.enabled = false
    return Engine.Physics2D.Raycast(Engine.Vector2.New(0, 0), Engine.Vector2.New(1, 0)) == nil
  )"));
}

TEST_F(WorldLua, TemplatesHoldRenderersAndColliders) {
  // A dotted field name such as "main.startSpeed" reaches into a module of the particle system;
  // plain names set the component's own fields.
  auto node = nlohmann::json::parse(R"({
    "name": "Thing",
    "components": [
      { "type": "SpriteRenderer", "fields": { "color": [0, 1, 0, 1], "flipY": true, "sortingOrder": 7 } },
      { "type": "BoxCollider", "fields": { "size": [3, 2, 1], "isTrigger": true } },
      { "type": "ParticleSystem", "fields": { "main.startSpeed": 2.5, "main.loop": false, "emission.rateOverTime": 3,
                                              "randomSeed": 5, "useAutoRandomSeed": false } }
    ]
  })");
  auto made = instantiate(node);
  // The result holds either an object or an error, so this must pass before value() is read.
  ASSERT_TRUE(made.ok()) << made.error().message;
  GameObject* go = made.value();
  auto* sr = go->getComponent<SpriteRenderer>();
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(sr->color, Color::green());
  EXPECT_TRUE(sr->flipY);
  EXPECT_EQ(sr->sortingOrder, 7);
  auto* box = go->getComponent<BoxCollider>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->size, (Vector3{3, 2, 1}));
  EXPECT_TRUE(box->isTrigger);
  auto* ps = go->getComponent<ParticleSystem>();
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->main.startSpeed, 2.5f);
  EXPECT_FALSE(ps->main.loop);
  EXPECT_EQ(ps->emission.rateOverTime, 3.f);
  EXPECT_EQ(ps->randomSeed, 5u);
  EXPECT_FALSE(ps->useAutoRandomSeed);
  // And back out again.
  nlohmann::json out = serialize(*go);
  // The loop below needs an array of components, so the test stops here if there is none.
  ASSERT_TRUE(out["components"].is_array());
  bool found = false;
  // Components are looked up by type, so the order they are written in does not matter. An entry
  // without a "type" reads as an empty string and is passed over.
  for (auto& c : out["components"])
    if (c.value("type", "") == "SpriteRenderer") found = c["fields"]["sortingOrder"] == 7;
  // Stays false both when the renderer is missing and when its order is not 7; the dumped JSON
  // shows which.
  EXPECT_TRUE(found) << out.dump();
}

}  // namespace
}  // namespace engine::render
