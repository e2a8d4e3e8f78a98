// Script bindings of the world renderers, particle systems and colliders.
#include <memory>

#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/render/Colliders.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/Mesh.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/RendererBindings.h"

namespace engine::render {

namespace {
using engine::lua::defaults;
using PS = ParticleSystem;

// Meshes that scripts make belong to the runtime: they live until it ends.
struct ScriptMeshes {
  // The vector holds pointers rather than meshes, so a Mesh keeps its address when the vector
  // grows, and the raw pointers already handed to scripts stay valid.
  std::vector<std::unique_ptr<Mesh>> meshes;
};
// Makes an empty mesh, stores it with the runtime and returns a non-owning pointer to it. Without
// the service there is no owner, so nothing is made and the result is null.
Mesh* meshNew() {
  auto* held = Runtime::service<ScriptMeshes>();
  if (!held) return nullptr;
  held->meshes.push_back(std::make_unique<Mesh>());
  return held->meshes.back().get();
}

// ---- Bounds
Bounds boundsNew(Vector3 center, Vector3 size) { return {center, size}; }
Vector3 boundsExtents(const Bounds& b) { return b.extents(); }
// Bounds stores its full size, so the half-size that scripts give is doubled: extents (1, 2, 3)
// become size (2, 4, 6). The center stays where it is.
void boundsSetExtents(Bounds& b, Vector3 e) { b.size = e * 2.f; }
Vector3 boundsMin(const Bounds& b) { return b.min(); }
Vector3 boundsMax(const Bounds& b) { return b.max(); }
// This and the next function carry different names for the same operation, so that registration
// can list both under Encapsulate and the argument, a point or a box, decides which one runs.
void boundsEncapsulatePoint(Bounds& b, Vector3 p) { b.encapsulate(p); }
void boundsEncapsulateBounds(Bounds& b, const Bounds& o) { b.encapsulate(o); }
void boundsExpand(Bounds& b, float amount) { b.expand(amount); }
void boundsSetMinMax(Bounds& b, Vector3 lo, Vector3 hi) { b.setMinMax(lo, hi); }
bool boundsContains(const Bounds& b, Vector3 p) { return b.contains(p); }
bool boundsIntersects(const Bounds& b, const Bounds& o) { return b.intersects(o); }
std::optional<float> boundsIntersectRay(const Bounds& b, const Ray& r) { return b.intersectRay(r); }
Vector3 boundsClosestPoint(const Bounds& b, Vector3 p) { return b.closestPoint(p); }
bool boundsEq(const Bounds& a, const Bounds& b) { return a == b; }

// ---- Gradient
GradientColorKey colorKeyNew(Color c, float t) { return {c, t}; }
GradientAlphaKey alphaKeyNew(float a, float t) { return {a, t}; }
Gradient gradientNew() { return {}; }
// Replaces both key lists in one call, whereas the colorKeys and alphaKeys properties each replace
// one and leave the other to the gradient.
void gradientSetKeys(Gradient& g, std::vector<GradientColorKey> c, std::vector<GradientAlphaKey> a) {
  g.setKeys(std::move(c), std::move(a));
}
// The keys are returned by value. A script that edits the list it has read changes only its copy,
// and must assign the list back to change the gradient.
std::vector<GradientColorKey> gradientColorKeys(const Gradient& g) { return g.colorKeys(); }
void gradientSetColorKeys(Gradient& g, std::vector<GradientColorKey> k) { g.setColorKeys(std::move(k)); }
std::vector<GradientAlphaKey> gradientAlphaKeys(const Gradient& g) { return g.alphaKeys(); }
void gradientSetAlphaKeys(Gradient& g, std::vector<GradientAlphaKey> k) { g.setAlphaKeys(std::move(k)); }
Color gradientEvaluate(const Gradient& g, float t) { return g.evaluate(t); }

// ---- Renderer
Material* rendererMaterial(const Renderer& r) { return const_cast<Renderer&>(r).material(); }
void rendererSetMaterial(Renderer& r, Material* m) { r.setMaterial(m); }
Material* rendererSharedMaterial(const Renderer& r) { return r.sharedMaterial(); }
void rendererSetSharedMaterial(Renderer& r, Material* m) { r.setSharedMaterial(m); }
// materials() is a non-const member, while this getter receives a const renderer, hence the cast.
// Reading the property may therefore change the renderer; sharedMaterials() below is a const call
// and needs no cast.
std::vector<Material*> rendererMaterials(const Renderer& r) { return const_cast<Renderer&>(r).materials(); }
void rendererSetMaterials(Renderer& r, std::vector<Material*> m) { r.setMaterials(m); }
std::vector<Material*> rendererSharedMaterials(const Renderer& r) { return r.sharedMaterials(); }
void rendererSetSharedMaterials(Renderer& r, std::vector<Material*> m) { r.setSharedMaterials(m); }
const std::string& rendererLayerName(const Renderer& r) { return r.sortingLayerName(); }
void rendererSetLayerName(Renderer& r, std::string n) { r.setSortingLayerName(std::move(n)); }
Bounds rendererBounds(const Renderer& r) { return r.bounds(); }

// ---- Mesh
std::vector<Vector3> meshVertices(const Mesh& m) { return m.vertices(); }
// Mesh arrays cross in both directions by value: the getters return copies, so a script edits a
// list and then assigns it to the mesh as a whole. The setters take their own vector and move it
// in, which avoids a second copy.
void meshSetVertices(Mesh& m, std::vector<Vector3> v) { m.setVertices(std::move(v)); }
std::vector<Vector2> meshUv(const Mesh& m) { return m.uv(); }
void meshSetUv(Mesh& m, std::vector<Vector2> v) { m.setUv(std::move(v)); }
std::vector<Vector3> meshNormals(const Mesh& m) { return m.normals(); }
void meshSetNormals(Mesh& m, std::vector<Vector3> v) { m.setNormals(std::move(v)); }
std::vector<Color> meshColors(const Mesh& m) { return m.colors(); }
void meshSetColors(Mesh& m, std::vector<Color> v) { m.setColors(std::move(v)); }
void meshSetColors32(Mesh& m, std::vector<Color32> v) { m.setColors32(v); }
std::vector<int32_t> meshTriangles(const Mesh& m) { return m.triangles(); }
// Refusals are logged by the mesh; scripts see the mesh unchanged.
void meshSetTriangles(Mesh& m, std::vector<int32_t> t) { (void)m.setTriangles(std::move(t)); }
// The form of SetTriangles that fills one submesh. The index goes to the mesh as the script gave
// it, with no shift from Lua's counting from 1, and the returned status is dropped on purpose, as
// above.
void meshSetTrianglesOf(Mesh& m, std::vector<int32_t> t, int32_t sub) { (void)m.setTriangles(std::move(t), sub); }
Bounds meshBounds(const Mesh& m) { return m.bounds(); }
void meshSetBounds(Mesh& m, Bounds b) { m.setBounds(b); }
// mesh() is non-const, so reading this property may alter the filter. The cast only bridges the
// const parameter of the getter.
Mesh* filterMesh(const MeshFilter& f) { return const_cast<MeshFilter&>(f).mesh(); }

// ---- LineRenderer
void lineSetPositions(LineRenderer& l, std::vector<Vector3> p) { l.setPositions(std::move(p)); }
std::vector<Vector3> lineGetPositions(const LineRenderer& l) { return l.positions(); }
// Hands out a fresh copy of the curve. Keys that a script changes on it do not reach the line
// until the curve is assigned to widthCurve again.
std::shared_ptr<AnimationCurve> lineWidthCurve(const LineRenderer& l) {
  return std::make_shared<AnimationCurve>(l.widthCurve);
}
// Copies the curve's content instead of sharing the pointer, so later edits to the script's curve
// leave the line alone. A null pointer resets the width curve to a default-constructed one.
void lineSetWidthCurve(LineRenderer& l, std::shared_ptr<AnimationCurve> c) { l.widthCurve = c ? *c : AnimationCurve(); }
// Also a copy: setting a field on line.colorGradient changes only the temporary gradient, and the
// script has to assign the whole gradient back.
Gradient lineGradient(const LineRenderer& l) { return l.colorGradient; }
void lineSetGradient(LineRenderer& l, Gradient g) { l.colorGradient = std::move(g); }

// ---- ParticleSystem: each module is a small handle that reads and writes its system's settings
// (as scripts expect of `ps.main.startSpeed = 3`); a handle of a destroyed system reads defaults
// and writes nothing.
template <class M>
struct ModuleRef {
  // The template argument is not stored. It makes the handle of each module a type of its own, so
  // that each can be registered as a separate script type with separate properties.
  Ref<PS> system;
};
// Declared without a body: only the specialisation below can be used, and any pair of arguments
// that does not fit it fails to compile.
template <auto Module, auto Member>
struct ModField;
// Takes apart two member pointers, the module within the system and the setting within the module,
// and deduces both types from them. For &PS::main and &PS::MainModule::duration, M is
// PS::MainModule and V is the type of duration. Both pointers must agree on M, so a setting cannot
// be paired with the wrong module.
template <class M, class V, M PS::*Module, V M::*Member>
struct ModField<Module, Member> {
  // Looks the system up on every read, so a handle that a script keeps in a variable shows current
  // values. Once the system is gone the value comes from a fresh M{}, which is the module's
  // initial value and not the last one set.
  static V get(const ModuleRef<M>& h) {
    PS* ps = h.system.get();
    return ps ? (ps->*Module).*Member : M{}.*Member;
  }
  // The value is written straight into the system's own module. With the system gone it is dropped
  // without an error, so a script cannot tell from the assignment that nothing happened.
  static void set(ModuleRef<M>& h, V v) {
    if (PS* ps = h.system.get()) (ps->*Module).*Member = std::move(v);
  }
};
// Expands to a property call without its leading dot, so it is written after a dot in a
// registration chain. The member's name is also turned into the script name: (main, MainModule,
// loop) binds PS::main.loop as "loop". Renaming the C++ member therefore renames the property that
// scripts use.
#define PS_MODULE_PROPERTY(module, Type, member) \
  property<&ModField<&PS::module, &PS::Type::member>::get, &ModField<&PS::module, &PS::Type::member>::set>(#member)

// Returns a handle to the system and copies no settings, which is why a write through the handle
// reaches the system itself. The getter receives a const system but the handle must be able to
// write, hence the cast.
template <class M, M PS::*Module>
ModuleRef<M> moduleOf(const PS& ps) {
  return {Ref<PS>(const_cast<PS*>(&ps))};
}

using EmissionRef = ModuleRef<PS::EmissionModule>;
// Gives 0 for a destroyed system, and is also the upper bound that the two indexed functions below
// check against.
int32_t emissionBurstCount(const EmissionRef& e) { return e.system ? int32_t(e.system->emission.bursts.size()) : 0; }
std::vector<ParticleBurst> emissionGetBursts(const EmissionRef& e) {
  return e.system ? e.system->emission.bursts : std::vector<ParticleBurst>{};
}
// Replaces the whole list, and is the way to add or remove bursts, since emissionSetBurst only
// overwrites entries that exist.
void emissionSetBursts(EmissionRef& e, std::vector<ParticleBurst> b) {
  if (e.system) e.system->emission.bursts = std::move(b);
}
// Script indices are 0-based, as the engine's usual API counts bursts; out of range: nothing.
std::optional<ParticleBurst> emissionGetBurst(const EmissionRef& e, int32_t i) {
  // The negative test has to come before the conversion to size_t below, which would turn -1 into
  // a huge index. With two bursts, 0 and 1 are accepted, while -1 and 2 give an empty result.
  if (!e.system || i < 0 || i >= emissionBurstCount(e)) return std::nullopt;
  return e.system->emission.bursts[size_t(i)];
}
// Overwrites one existing burst. An index equal to the count does not append: with two bursts,
// index 2 is ignored just like a negative one.
void emissionSetBurst(EmissionRef& e, int32_t i, ParticleBurst b) {
  if (e.system && i >= 0 && i < emissionBurstCount(e)) e.system->emission.bursts[size_t(i)] = b;
}

using SizeRef = ModuleRef<PS::SizeOverLifetimeModule>;
// Returns a copy, so a changed curve must be assigned back to size. A destroyed system yields a
// default-constructed curve.
std::shared_ptr<AnimationCurve> sizeCurve(const SizeRef& s) {
  return std::make_shared<AnimationCurve>(s.system ? s.system->sizeOverLifetime.size : AnimationCurve());
}
// Copies the curve in, so the script's object and the module stay separate. Unlike the line's
// width curve, a null pointer here stores linear(0, 1, 1, 1) and not a default-constructed curve.
void sizeSetCurve(SizeRef& s, std::shared_ptr<AnimationCurve> c) {
  if (s.system) s.system->sizeOverLifetime.size = c ? *c : AnimationCurve::linear(0, 1, 1, 1);
}

// The values fill the burst in the order of its fields, so this list must follow any change to
// that order. Scripts may leave out the last two, whose defaults are given where New is
// registered.
ParticleBurst burstNew(float time, int32_t count, int32_t cycles, float interval) {
  return {time, count, cycles, interval};
}
// The wrappers from here to psSimulate spell out every argument. What a script leaves out is
// filled from the defaults at registration, so a changed default belongs there and not here.
void psPlay(PS& ps, bool children) { ps.play(children); }
void psStop(PS& ps, bool children, ParticleSystemStopBehavior behavior) { ps.stop(children, behavior); }
void psPause(PS& ps, bool children) { ps.pause(children); }
void psClear(PS& ps, bool children) { ps.clear(children); }
void psSimulate(PS& ps, float t, bool children, bool restart) { ps.simulate(t, children, restart); }
// Copies the particles as the system stores them; psWorldPositions is the one that converts their
// positions.
std::vector<Particle> psParticles(const PS& ps) { return ps.particles(); }
// Converts each particle's stored position through the system. The result has the same order and
// length as GetParticles when nothing has changed the particles between the two calls.
std::vector<Vector3> psWorldPositions(const PS& ps) {
  std::vector<Vector3> out;
  for (const Particle& p : ps.particles()) out.push_back(ps.worldPosition(p));
  return out;
}

// ---- Colliders and queries
Bounds colliderBounds(const Collider& c) { return c.bounds(); }
Bounds collider2DBounds(const Collider2D& c) { return c.bounds(); }
// A collider that is disabled or on an inactive object reports no overlap, and its shape is not
// tested at all.
bool collider2DOverlap(const Collider2D& c, Vector2 p) { return c.isActiveAndEnabled() && c.overlapPoint(p); }
// The transform is not stored in the hit but looked up through its collider at each read, and is
// null when the hit has no collider to give.
Transform* hitTransform(const RaycastHit& h) { return h.collider ? h.collider->transform() : nullptr; }
Collider* hitCollider(const RaycastHit& h) { return h.collider.get(); }
Transform* hit2DTransform(const RaycastHit2D& h) { return h.collider ? h.collider->transform() : nullptr; }
Collider2D* hit2DCollider(const RaycastHit2D& h) { return h.collider.get(); }
// Raycast(ray [, maxDistance [, layerMask]]) and Raycast(origin, direction [, maxDistance
// [, layerMask]]): one function per arity, told apart by their argument types.
std::optional<RaycastHit> raycastRay1(const Ray& r) { return Physics::raycast(r); }
// A missing distance or mask is left to Physics::raycast itself, which is why there is one wrapper
// per argument count. The 2D wrappers further down take every argument and get their defaults at
// registration instead.
std::optional<RaycastHit> raycastRay2(const Ray& r, float d) { return Physics::raycast(r, d); }
std::optional<RaycastHit> raycastRay3(const Ray& r, float d, int32_t mask) { return Physics::raycast(r, d, mask); }
// Has the same argument count as raycastRay2, so the first argument, a Vector3 instead of a Ray,
// is what separates them. The direction is passed on as given, without being normalised here.
std::optional<RaycastHit> raycastOD2(Vector3 o, Vector3 dir) { return Physics::raycast(Ray{o, dir}); }
std::optional<RaycastHit> raycastOD3(Vector3 o, Vector3 dir, float d) { return Physics::raycast(Ray{o, dir}, d); }
std::optional<RaycastHit> raycastOD4(Vector3 o, Vector3 dir, float d, int32_t mask) {
  return Physics::raycast(Ray{o, dir}, d, mask);
}
// The same six argument forms as Raycast, returning a list of hits instead of at most one. A form
// added to one set needs its counterpart in the other to keep the two alike.
std::vector<RaycastHit> raycastAllRay1(const Ray& r) { return Physics::raycastAll(r); }
std::vector<RaycastHit> raycastAllRay2(const Ray& r, float d) { return Physics::raycastAll(r, d); }
std::vector<RaycastHit> raycastAllRay3(const Ray& r, float d, int32_t mask) { return Physics::raycastAll(r, d, mask); }
std::vector<RaycastHit> raycastAllOD2(Vector3 o, Vector3 dir) { return Physics::raycastAll(Ray{o, dir}); }
std::vector<RaycastHit> raycastAllOD3(Vector3 o, Vector3 dir, float d) { return Physics::raycastAll(Ray{o, dir}, d); }
std::vector<RaycastHit> raycastAllOD4(Vector3 o, Vector3 dir, float d, int32_t mask) {
  return Physics::raycastAll(Ray{o, dir}, d, mask);
}
Collider2D* physics2DOverlapPoint(Vector2 p, int32_t mask) { return Physics2D::overlapPoint(p, mask); }
std::vector<Collider2D*> physics2DOverlapPointAll(Vector2 p, int32_t mask) {
  return Physics2D::overlapPointAll(p, mask);
}
// Origin and direction are separate arguments here, as no 2D ray type is bound. The mask comes
// last, so a script that wants its own mask must also pass a distance.
std::optional<RaycastHit2D> physics2DRaycast(Vector2 o, Vector2 d, float distance, int32_t mask) {
  return Physics2D::raycast(o, d, distance, mask);
}
std::vector<RaycastHit2D> physics2DRaycastAll(Vector2 o, Vector2 d, float distance, int32_t mask) {
  return Physics2D::raycastAll(o, d, distance, mask);
}
}  // namespace

// Registers the script types of this part once per Lua state. The guard comes first, then the math
// and core bindings, then the types that build on them; base classes such as Renderer and Collider
// are registered ahead of the classes that name them.
void registerRendererBindings(lua::LuaState& s) {
  // The key differs from the "render" key of registerRenderBindings, so both functions can run on
  // one state, while a second call of this one returns before it registers anything.
  if (!s.registerOnce("render.world")) return;
  // The classes below name Behaviour, Component and Object as their bases and use the vector and
  // color types, none of which is registered here. registerRenderBindings makes the same two
  // calls, so neither function relies on the other having run first.
  engine::lua::registerMathBindings(s);
  engine::lua::registerCoreBindings(s);
  registerRenderComponents();

  // Only center and size are plain fields. The extents are computed from size on each access, and
  // min and max can only be read; a script moves them through SetMinMax.
  s.beginValueType<Bounds>("Engine.Bounds")
      .staticFunction<&boundsNew>("New")
      .field<&Bounds::center>("center")
      .field<&Bounds::size>("size")
      .property<&boundsExtents, &boundsSetExtents>("extents")
      .readonly<&boundsMin>("min")
      .readonly<&boundsMax>("max")
      .method<&boundsEncapsulatePoint, &boundsEncapsulateBounds>("Encapsulate")
      .method<&boundsExpand>("Expand")
      .method<&boundsSetMinMax>("SetMinMax")
      .method<&boundsContains>("Contains")
      .method<&boundsIntersects>("Intersects")
      .method<&boundsIntersectRay>("IntersectRay")
      .method<&boundsClosestPoint>("ClosestPoint")
      .metamethod<&boundsEq>("__eq")
      .endClass();

  s.beginValueType<GradientColorKey>("Engine.GradientColorKey")
      .staticFunction<&colorKeyNew>("New")
      .field<&GradientColorKey::color>("color")
      .field<&GradientColorKey::time>("time")
      .endClass();
  s.beginValueType<GradientAlphaKey>("Engine.GradientAlphaKey")
      .staticFunction<&alphaKeyNew>("New")
      .field<&GradientAlphaKey::alpha>("alpha")
      .field<&GradientAlphaKey::time>("time")
      .endClass();
  s.beginEnum<GradientMode>("Engine.GradientMode")
      .value("Blend", GradientMode::Blend)
      .value("Fixed", GradientMode::Fixed)
      .endEnum();
  // The mode is a field that scripts write directly, while the key lists pass through the setters
  // as whole lists.
  s.beginValueType<Gradient>("Engine.Gradient")
      .staticFunction<&gradientNew>("New")
      .method<&gradientSetKeys>("SetKeys")
      .property<&gradientColorKeys, &gradientSetColorKeys>("colorKeys")
      .property<&gradientAlphaKeys, &gradientSetAlphaKeys>("alphaKeys")
      .field<&Gradient::mode>("mode")
      .method<&gradientEvaluate>("Evaluate")
      .endClass();

  // The members shared by the sprite, mesh, line and particle renderers are bound once, here. The
  // sorting layer goes through setters, while sortingOrder is a plain field; drawRenderers
  // compares it only among meshes whose queue is 2500 or higher, so it does not reorder opaque
  // ones.
  s.beginClass<Renderer, Behaviour>("Engine.Renderer")
      .property<&rendererMaterial, &rendererSetMaterial>("material")
      .property<&rendererSharedMaterial, &rendererSetSharedMaterial>("sharedMaterial")
      .property<&rendererMaterials, &rendererSetMaterials>("materials")
      .property<&rendererSharedMaterials, &rendererSetSharedMaterials>("sharedMaterials")
      .property<&rendererLayerName, &rendererSetLayerName>("sortingLayerName")
      .property<&Renderer::sortingLayerID, &Renderer::setSortingLayerID>("sortingLayerID")
      .field<&Renderer::sortingOrder>("sortingOrder")
      .readonly<&rendererBounds>("bounds")
      .readonly<&Renderer::isVisible>("isVisible")
      .endClass();
  s.beginClass<SpriteRenderer, Renderer>("Engine.SpriteRenderer")
      .property<&SpriteRenderer::sprite, &SpriteRenderer::setSprite>("sprite")
      .field<&SpriteRenderer::color>("color")
      .field<&SpriteRenderer::flipX>("flipX")
      .field<&SpriteRenderer::flipY>("flipY")
      .readonly<&SpriteRenderer::size>("size")
      .endClass();

  // Several properties and methods share one function, so mesh.vertices = v and
  // mesh:SetVertices(v) do the same thing. SetTriangles has two forms: with a list alone it acts
  // like the triangles property, and with a second argument it addresses one submesh.
  s.beginClass<Mesh, Object>("Engine.Mesh")
      .staticFunction<&meshNew>("New")
      .property<&meshVertices, &meshSetVertices>("vertices")
      .property<&meshUv, &meshSetUv>("uv")
      .property<&meshColors, &meshSetColors>("colors")
      .property<&meshNormals, &meshSetNormals>("normals")
      .property<&Mesh::colors32, &meshSetColors32>("colors32")
      .property<&meshTriangles, &meshSetTriangles>("triangles")
      .readonly<&Mesh::vertexCount>("vertexCount")
      .property<&Mesh::subMeshCount, &Mesh::setSubMeshCount>("subMeshCount")
      .property<&meshBounds, &meshSetBounds>("bounds")
      .method<&meshSetVertices>("SetVertices")
      .method<&meshSetColors>("SetColors")
      .method<&meshSetUv>("SetUVs0")
      .method<&meshSetTriangles, &meshSetTrianglesOf>("SetTriangles")
      .method<&Mesh::getTriangles>("GetTriangles")
      .method<&Mesh::recalculateBounds>("RecalculateBounds")
      .method<&Mesh::clear>("Clear")
      .endClass();
  s.beginClass<MeshFilter, Component>("Engine.MeshFilter")
      .property<&filterMesh, &MeshFilter::setMesh>("mesh")
      .property<&MeshFilter::sharedMesh, &MeshFilter::setSharedMesh>("sharedMesh")
      .endClass();
  // Adds no members of its own; the registration lets scripts name the type and use what it takes
  // from Renderer.
  s.beginClass<MeshRenderer, Renderer>("Engine.MeshRenderer").endClass();

  s.beginEnum<LineAlignment>("Engine.LineAlignment")
      .value("View", LineAlignment::View)
      .value("TransformZ", LineAlignment::TransformZ)
      .endEnum();
  // The fields, such as startWidth and loop, are written directly on the line. The curve and the
  // gradient are exchanged as copies, and the remaining properties go through the line's own
  // setters.
  s.beginClass<LineRenderer, Renderer>("Engine.LineRenderer")
      .property<&LineRenderer::positionCount, &LineRenderer::setPositionCount>("positionCount")
      .method<&LineRenderer::setPosition>("SetPosition")
      .method<&LineRenderer::getPosition>("GetPosition")
      .method<&lineSetPositions>("SetPositions")
      .method<&lineGetPositions>("GetPositions")
      .field<&LineRenderer::startWidth>("startWidth")
      .field<&LineRenderer::endWidth>("endWidth")
      .field<&LineRenderer::widthMultiplier>("widthMultiplier")
      .property<&lineWidthCurve, &lineSetWidthCurve>("widthCurve")
      .property<&lineGradient, &lineSetGradient>("colorGradient")
      .property<&LineRenderer::startColor, &LineRenderer::setStartColor>("startColor")
      .property<&LineRenderer::endColor, &LineRenderer::setEndColor>("endColor")
      .property<&LineRenderer::numCornerVertices, &LineRenderer::setNumCornerVertices>("numCornerVertices")
      .property<&LineRenderer::numCapVertices, &LineRenderer::setNumCapVertices>("numCapVertices")
      .field<&LineRenderer::loop>("loop")
      .field<&LineRenderer::useWorldSpace>("useWorldSpace")
      .field<&LineRenderer::alignment>("alignment")
      .endClass();

  s.beginEnum<ParticleSystemSimulationSpace>("Engine.ParticleSystemSimulationSpace")
      .value("Local", ParticleSystemSimulationSpace::Local)
      .value("World", ParticleSystemSimulationSpace::World)
      .endEnum();
  // Scripts can name only the values listed here, so a shape added to the C++ enum needs a line of
  // its own in this block.
  s.beginEnum<ParticleSystemShapeType>("Engine.ParticleSystemShapeType")
      .value("Sphere", ParticleSystemShapeType::Sphere)
      .value("Hemisphere", ParticleSystemShapeType::Hemisphere)
      .value("Cone", ParticleSystemShapeType::Cone)
      .value("Box", ParticleSystemShapeType::Box)
      .value("Circle", ParticleSystemShapeType::Circle)
      .endEnum();
  s.beginEnum<ParticleSystemStopBehavior>("Engine.ParticleSystemStopBehavior")
      .value("StopEmittingAndClear", ParticleSystemStopBehavior::StopEmittingAndClear)
      .value("StopEmitting", ParticleSystemStopBehavior::StopEmitting)
      .endEnum();
  // The five modules are read-only because a script changes settings through the handle and does
  // not replace the module. The defaults fill the trailing arguments: Play() calls play(true),
  // Stop() calls stop(true, StopEmitting), and Simulate(0.5) calls simulate(0.5, true, true), so a
  // script that wants no restart must pass all three.
  s.beginClass<PS, Renderer>("Engine.ParticleSystem")
      .readonly<&moduleOf<PS::MainModule, &PS::main>>("main")
      .readonly<&moduleOf<PS::EmissionModule, &PS::emission>>("emission")
      .readonly<&moduleOf<PS::ShapeModule, &PS::shape>>("shape")
      .readonly<&moduleOf<PS::ColorOverLifetimeModule, &PS::colorOverLifetime>>("colorOverLifetime")
      .readonly<&moduleOf<PS::SizeOverLifetimeModule, &PS::sizeOverLifetime>>("sizeOverLifetime")
      .field<&PS::useAutoRandomSeed>("useAutoRandomSeed")
      .field<&PS::randomSeed>("randomSeed")
      .method<&psPlay>("Play", defaults(true))
      .method<&psStop>("Stop", defaults(true, ParticleSystemStopBehavior::StopEmitting))
      .method<&psPause>("Pause", defaults(true))
      .method<&psClear>("Clear", defaults(true))
      .method<&psSimulate>("Simulate", defaults(true, true))
      .method<&PS::emit>("Emit")
      .method<&PS::isAlive>("IsAlive")
      .readonly<&PS::isPlaying>("isPlaying")
      .readonly<&PS::isPaused>("isPaused")
      .readonly<&PS::isStopped>("isStopped")
      .readonly<&PS::isEmitting>("isEmitting")
      .readonly<&PS::particleCount>("particleCount")
      .readonly<&PS::time>("time")
      .method<&psParticles>("GetParticles")
      .method<&psWorldPositions>("GetWorldPositions")
      .endClass();
  // Scripts get these from GetParticles as copies, so setting a field on one does not move or
  // recolor the particle in the system.
  s.beginValueType<Particle>("Engine.ParticleSystem.Particle")
      .field<&Particle::position>("position")
      .field<&Particle::velocity>("velocity")
      .field<&Particle::startLifetime>("startLifetime")
      .field<&Particle::remainingLifetime>("remainingLifetime")
      .field<&Particle::startSize>("startSize")
      .field<&Particle::rotation>("rotation")
      .field<&Particle::startColor>("startColor")
      .endClass();
  // The two defaults stand for the last two parameters of burstNew: New(0.5, 10) becomes time 0.5,
  // count 10, one cycle and an interval of 0.01.
  s.beginValueType<ParticleBurst>("Engine.ParticleSystem.Burst")
      .staticFunction<&burstNew>("New", defaults(int32_t(1), 0.01f))
      .field<&ParticleBurst::time>("time")
      .field<&ParticleBurst::count>("count")
      .field<&ParticleBurst::cycleCount>("cycleCount")
      .field<&ParticleBurst::repeatInterval>("repeatInterval")
      .endClass();
  // A setting added to the C++ module stays unknown to scripts until it gets a line here. A
  // misspelt name fails to compile, as the macro takes the address of the member.
  s.beginValueType<ModuleRef<PS::MainModule>>("Engine.ParticleSystem.MainModule")
      .PS_MODULE_PROPERTY(main, MainModule, duration)
      .PS_MODULE_PROPERTY(main, MainModule, loop)
      .PS_MODULE_PROPERTY(main, MainModule, startDelay)
      .PS_MODULE_PROPERTY(main, MainModule, startLifetime)
      .PS_MODULE_PROPERTY(main, MainModule, startSpeed)
      .PS_MODULE_PROPERTY(main, MainModule, startSize)
      .PS_MODULE_PROPERTY(main, MainModule, startRotation)
      .PS_MODULE_PROPERTY(main, MainModule, startColor)
      .PS_MODULE_PROPERTY(main, MainModule, gravityModifier)
      .PS_MODULE_PROPERTY(main, MainModule, simulationSpace)
      .PS_MODULE_PROPERTY(main, MainModule, maxParticles)
      .PS_MODULE_PROPERTY(main, MainModule, playOnAwake)
      .PS_MODULE_PROPERTY(main, MainModule, useUnscaledTime)
      .PS_MODULE_PROPERTY(main, MainModule, simulationSpeed)
      .endClass();
  // The bursts are reached through methods and not as a property. GetBursts returns a copy, so a
  // script edits that list and passes it to SetBursts, or replaces a single entry with SetBurst.
  s.beginValueType<EmissionRef>("Engine.ParticleSystem.EmissionModule")
      .PS_MODULE_PROPERTY(emission, EmissionModule, enabled)
      .PS_MODULE_PROPERTY(emission, EmissionModule, rateOverTime)
      .readonly<&emissionBurstCount>("burstCount")
      .method<&emissionGetBursts>("GetBursts")
      .method<&emissionSetBursts>("SetBursts")
      .method<&emissionGetBurst>("GetBurst")
      .method<&emissionSetBurst>("SetBurst")
      .endClass();
  s.beginValueType<ModuleRef<PS::ShapeModule>>("Engine.ParticleSystem.ShapeModule")
      .PS_MODULE_PROPERTY(shape, ShapeModule, enabled)
      .PS_MODULE_PROPERTY(shape, ShapeModule, shapeType)
      .PS_MODULE_PROPERTY(shape, ShapeModule, angle)
      .PS_MODULE_PROPERTY(shape, ShapeModule, radius)
      .PS_MODULE_PROPERTY(shape, ShapeModule, scale)
      .PS_MODULE_PROPERTY(shape, ShapeModule, randomDirectionAmount)
      .endClass();
  s.beginValueType<ModuleRef<PS::ColorOverLifetimeModule>>("Engine.ParticleSystem.ColorOverLifetimeModule")
      .PS_MODULE_PROPERTY(colorOverLifetime, ColorOverLifetimeModule, enabled)
      .PS_MODULE_PROPERTY(colorOverLifetime, ColorOverLifetimeModule, color)
      .endClass();
  // The curve is bound by hand instead of with the macro, because it crosses as a shared pointer
  // that may be null and has to be copied on the way in and out.
  s.beginValueType<SizeRef>("Engine.ParticleSystem.SizeOverLifetimeModule")
      .PS_MODULE_PROPERTY(sizeOverLifetime, SizeOverLifetimeModule, enabled)
      .PS_MODULE_PROPERTY(sizeOverLifetime, SizeOverLifetimeModule, sizeMultiplier)
      .property<&sizeCurve, &sizeSetCurve>("size")
      .endClass();

  s.beginClass<Collider, Behaviour>("Engine.Collider")
      .field<&Collider::isTrigger>("isTrigger")
      .readonly<&colliderBounds>("bounds")
      .endClass();
  s.beginClass<BoxCollider, Collider>("Engine.BoxCollider")
      .field<&BoxCollider::center>("center")
      .field<&BoxCollider::size>("size")
      .endClass();
  // OverlapPoint is bound through the wrapper and not through the member, so that inactive
  // colliders answer false to scripts.
  s.beginClass<Collider2D, Behaviour>("Engine.Collider2D")
      .field<&Collider2D::isTrigger>("isTrigger")
      .field<&Collider2D::offset>("offset")
      .readonly<&collider2DBounds>("bounds")
      .method<&collider2DOverlap>("OverlapPoint")
      .endClass();
  s.beginClass<BoxCollider2D, Collider2D>("Engine.BoxCollider2D").field<&BoxCollider2D::size>("size").endClass();

  // The collider and the transform are read-only because both are derived from the handle inside
  // the hit; the other values are plain fields of the script's own hit.
  s.beginValueType<RaycastHit>("Engine.RaycastHit")
      .field<&RaycastHit::point>("point")
      .field<&RaycastHit::normal>("normal")
      .field<&RaycastHit::distance>("distance")
      .readonly<&hitCollider>("collider")
      .readonly<&hitTransform>("transform")
      .endClass();
  s.beginValueType<RaycastHit2D>("Engine.RaycastHit2D")
      .field<&RaycastHit2D::point>("point")
      .field<&RaycastHit2D::normal>("normal")
      .field<&RaycastHit2D::distance>("distance")
      .field<&RaycastHit2D::fraction>("fraction")
      .readonly<&hit2DCollider>("collider")
      .readonly<&hit2DTransform>("transform")
      .endClass();
  // The constants are masks with one bit per layer, not layer numbers: 1 << 2 is 4, the bit of
  // layer 2, and -1 has all 32 bits set. They are meant for the last argument of the longest
  // forms.
  s.beginClass<Physics>("Engine.Physics")
      .staticFunction<&raycastRay1, &raycastRay2, &raycastRay3, &raycastOD2, &raycastOD3, &raycastOD4>("Raycast")
      .staticFunction<&raycastAllRay1, &raycastAllRay2, &raycastAllRay3, &raycastAllOD2, &raycastAllOD3,
                      &raycastAllOD4>("RaycastAll")
      .constant("DefaultRaycastLayers", kDefaultRaycastLayers)
      .constant("AllLayers", int32_t(-1))
      .constant("IgnoreRaycastLayer", int32_t(1 << 2))
      .endClass();
  // Raycast(o, d) runs with an infinite distance and the default layers, and Raycast(o, d, 5)
  // changes only the distance. The defaults must stay in the order of the trailing parameters,
  // distance before mask.
  s.beginClass<Physics2D>("Engine.Physics2D")
      .staticFunction<&physics2DOverlapPoint>("OverlapPoint", defaults(kDefaultRaycastLayers))
      .staticFunction<&physics2DOverlapPointAll>("OverlapPointAll", defaults(kDefaultRaycastLayers))
      .staticFunction<&physics2DRaycast>("Raycast", defaults(mathf::Infinity, kDefaultRaycastLayers))
      .staticFunction<&physics2DRaycastAll>("RaycastAll", defaults(mathf::Infinity, kDefaultRaycastLayers))
      .constant("DefaultRaycastLayers", kDefaultRaycastLayers)
      .constant("AllLayers", int32_t(-1))
      .endClass();
}

}  // namespace engine::render
