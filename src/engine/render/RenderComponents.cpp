/*
 * Registers the renderer, mesh filter and collider types with ComponentRegistry, giving each a set
 * of named fields that can be read and written. registerAll gets a builder per component type and
 * chains that type's fields onto it; rendererFields adds the ones the drawing types share. Plain
 * members go in as member pointers, while values behind accessors or inside a nested module go in
 * as getter and setter pairs. registerRenderComponents is the way in and runs all this once.
 */
#include "engine/render/RenderComponents.h"

#include <mutex>

#include "engine/core/Template.h"
#include "engine/render/Colliders.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/Mesh.h"
#include "engine/render/ParticleSystem.h"

namespace engine::render {

namespace {
// Expects a builder for a type derived from Renderer. sharedMaterial reads the first material
// slot; with no slots it gives an empty Ref instead of calling front() on an empty list.
template <class T>
void rendererFields(ComponentTypeBuilder<T> b) {
  b.template property<Ref<Material>>(
       "sharedMaterial",
       [](const T& r) {
         auto all = r.sharedMaterials();
         return all.empty() ? Ref<Material>() : Ref<Material>(all.front());
       },
       [](T& r, Ref<Material> m) { r.setSharedMaterial(m.get()); })
      .template property<std::string>("sortingLayerName", &Renderer::sortingLayerName,
                                      [](T& r, std::string n) { r.setSortingLayerName(std::move(n)); })
      .template field<int32_t>("sortingOrder", &Renderer::sortingOrder);
}

void registerAll() {
  auto sprite = ComponentRegistry::add<SpriteRenderer>();
  rendererFields(sprite);
  sprite
      .property<Ref<Sprite>>(
          "sprite", [](const SpriteRenderer& r) { return Ref<Sprite>(r.sprite()); },
          [](SpriteRenderer& r, Ref<Sprite> s) { r.setSprite(s.get()); })
      .field("color", &SpriteRenderer::color)
      .field("flipX", &SpriteRenderer::flipX)
      .field("flipY", &SpriteRenderer::flipY);

  // Reads sharedMesh() and not mesh(), because mesh() gives the filter its own copy on first call,
  // so merely reading the field would make one.
  ComponentRegistry::add<MeshFilter>().property<Ref<Mesh>>(
      "sharedMesh", [](const MeshFilter& f) { return Ref<Mesh>(f.sharedMesh()); },
      [](MeshFilter& f, Ref<Mesh> m) { f.setSharedMesh(m.get()); });
  rendererFields(ComponentRegistry::add<MeshRenderer>());

  auto line = ComponentRegistry::add<LineRenderer>();
  rendererFields(line);
  line.property<std::vector<Vector3>>(
          "positions", [](const LineRenderer& l) { return l.positions(); },
          [](LineRenderer& l, std::vector<Vector3> p) { l.setPositions(std::move(p)); })
      .field("startWidth", &LineRenderer::startWidth)
      .field("endWidth", &LineRenderer::endWidth)
      .field("widthMultiplier", &LineRenderer::widthMultiplier)
      .property<Color>("startColor", &LineRenderer::startColor, &LineRenderer::setStartColor)
      .property<Color>("endColor", &LineRenderer::endColor, &LineRenderer::setEndColor)
      .property<int32_t>("numCornerVertices", &LineRenderer::numCornerVertices, &LineRenderer::setNumCornerVertices)
      .property<int32_t>("numCapVertices", &LineRenderer::numCapVertices, &LineRenderer::setNumCapVertices)
      .field("loop", &LineRenderer::loop)
      .field("useWorldSpace", &LineRenderer::useWorldSpace)
      .field("alignment", &LineRenderer::alignment);

  auto ps = ComponentRegistry::add<ParticleSystem>();
  rendererFields(ps);
  using PS = ParticleSystem;
  // A member pointer of ParticleSystem cannot reach into main, so this wraps a MainModule member
  // in a getter and setter and prefixes its name: "duration" becomes "main.duration". V is the
  // member's type without const or reference. The inner lambdas capture member by value because
  // they can outlive this call.
  auto mainField = [&ps](const char* name, auto PS::MainModule::*member) {
    using V = std::remove_cvref_t<decltype(std::declval<PS::MainModule&>().*member)>;
    ps.property<V>(
        std::string("main.") + name, [member](const PS& p) { return p.main.*member; },
        [member](PS& p, V v) { p.main.*member = v; });
  };
  mainField("duration", &PS::MainModule::duration);
  mainField("loop", &PS::MainModule::loop);
  mainField("startDelay", &PS::MainModule::startDelay);
  mainField("startLifetime", &PS::MainModule::startLifetime);
  mainField("startSpeed", &PS::MainModule::startSpeed);
  mainField("startSize", &PS::MainModule::startSize);
  mainField("startRotation", &PS::MainModule::startRotation);
  mainField("startColor", &PS::MainModule::startColor);
  mainField("gravityModifier", &PS::MainModule::gravityModifier);
  mainField("simulationSpace", &PS::MainModule::simulationSpace);
  mainField("maxParticles", &PS::MainModule::maxParticles);
  mainField("playOnAwake", &PS::MainModule::playOnAwake);
  mainField("useUnscaledTime", &PS::MainModule::useUnscaledTime);
  mainField("simulationSpeed", &PS::MainModule::simulationSpeed);
  // Emission and shape are spelled out one by one, since mainField reaches only into main. The
  // setters store the value as given; a negative rate or radius is raised to zero when step and
  // emitOne use it.
  ps.property<bool>(
        "emission.enabled", [](const PS& p) { return p.emission.enabled; },
        [](PS& p, bool v) { p.emission.enabled = v; })
      .property<float>(
          "emission.rateOverTime", [](const PS& p) { return p.emission.rateOverTime; },
          [](PS& p, float v) { p.emission.rateOverTime = v; })
      .property<bool>(
          "shape.enabled", [](const PS& p) { return p.shape.enabled; }, [](PS& p, bool v) { p.shape.enabled = v; })
      .property<ParticleSystemShapeType>(
          "shape.shapeType", [](const PS& p) { return p.shape.shapeType; },
          [](PS& p, ParticleSystemShapeType v) { p.shape.shapeType = v; })
      .property<float>(
          "shape.angle", [](const PS& p) { return p.shape.angle; }, [](PS& p, float v) { p.shape.angle = v; })
      .property<float>(
          "shape.radius", [](const PS& p) { return p.shape.radius; }, [](PS& p, float v) { p.shape.radius = v; })
      .property<Vector3>(
          "shape.scale", [](const PS& p) { return p.shape.scale; }, [](PS& p, Vector3 v) { p.shape.scale = v; })
      .field("useAutoRandomSeed", &PS::useAutoRandomSeed)
      .field("randomSeed", &PS::randomSeed);

  // isTrigger and offset are members of the collider base types, so their value types are given
  // explicitly.
  ComponentRegistry::add<BoxCollider>()
      .field<bool>("isTrigger", &Collider::isTrigger)
      .field("center", &BoxCollider::center)
      .field("size", &BoxCollider::size);
  ComponentRegistry::add<BoxCollider2D>()
      .field<bool>("isTrigger", &Collider2D::isTrigger)
      .field<Vector2>("offset", &Collider2D::offset)
      .field("size", &BoxCollider2D::size);
}
}  // namespace

void registerRenderComponents() {
  static std::once_flag once;
  // Concurrent callers wait here until the first one has finished, so on return the types are
  // registered. If registerAll threw, the next call would run it again.
  std::call_once(once, registerAll);
}

}  // namespace engine::render
