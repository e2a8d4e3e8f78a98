/*
 * Keeps the material, sorting and visibility state of renderers and turns sprites and materials
 * into what gets drawn. Material lookups read slot 0 and fall back to a default cached per
 * runtime; asking for an own copy writes it back into the slot, so later shared lookups return it
 * too. For a sprite, localQuad feeds both bounds and buildMeshes, which keeps the box and the
 * drawn vertices in agreement.
 */
#include "engine/render/Renderers.h"

#include <map>

#include "engine/core/Layers.h"
#include "engine/core/Runtime.h"
#include "engine/core/Shader.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace engine::render {

namespace {
// The default material of each shader, one per runtime.
struct DefaultMaterials {
  std::map<std::string, std::unique_ptr<Material>, std::less<>> byShader;
};

// Counts across all runtimes in the process and is never reset, so a renderer constructed later
// has the higher index.
uint64_t nextCreationIndex = 0;
}  // namespace

int32_t sortingLayerNameToID(std::string_view name) {
  if (name.empty() || name == "Default") return 0;
  // FNV-1a, kept off 0 so that only "Default" has it.
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  // Dropping the top bit keeps ids non-negative; the hashes 0 and 0x80000000 both end as 0 and
  // become 1.
  int32_t id = int32_t(h & 0x7fffffff);
  return id == 0 ? 1 : id;
}

std::string sortingLayerIDToName(int32_t id) {
  // A hash cannot be reversed, so the current names are hashed in turn; if two collide, the one
  // listed first wins.
  for (const std::string& n : SortingLayers::names())
    if (sortingLayerNameToID(n) == id) return n;
  return {};
}

Renderer::Renderer() : creationIndex_(nextCreationIndex++) {}
Renderer::~Renderer() = default;

Material* Renderer::defaultMaterial() const {
  auto* d = Runtime::service<DefaultMaterials>();
  if (!d) return nullptr;
  std::string_view shader = defaultShader();
  auto it = d->byShader.find(shader);
  if (it == d->byShader.end()) {
    auto m = std::make_unique<Material>(std::string(shader));
    m->setName("Default " + std::string(shader));
    it = d->byShader.emplace(std::string(shader), std::move(m)).first;
  }
  return it->second.get();
}

Material* Renderer::materialAt(size_t slot) const {
  if (slot < materials_.size()) return materials_[slot].get();
  return nullptr;
}

Material* Renderer::sharedMaterial() const {
  if (Material* m = materialAt(0)) return m;
  return defaultMaterial();
}

void Renderer::setSharedMaterial(Material* material) {
  if (materials_.empty())
    materials_.emplace_back(material);
  else
    materials_[0] = material;
}

std::vector<Material*> Renderer::sharedMaterials() const {
  std::vector<Material*> out;
  for (auto& m : materials_) out.push_back(m.get());
  return out;
}

void Renderer::setSharedMaterials(const std::vector<Material*>& materials) {
  materials_.clear();
  for (Material* m : materials) materials_.emplace_back(m);
}

Material* Renderer::material() {
  Material* shared = sharedMaterial();
  // A copy this renderer already made is returned as is; otherwise each call would copy the copy
  // and lengthen its name again.
  for (auto& own : ownCopies_)
    if (own.get() == shared) return shared;
  if (!shared) return nullptr;
  auto copy = std::make_unique<Material>(*shared);
  copy->setName(shared->name() + " (Instance)");
  Material* raw = copy.get();
  // Copies are only added, never dropped, so a pointer handed out stays valid until the renderer
  // is destroyed, even after its slot gets another material.
  ownCopies_.push_back(std::move(copy));
  setSharedMaterial(raw);
  return raw;
}

std::vector<Material*> Renderer::materials() {
  if (materials_.empty()) return {material()};
  std::vector<Material*> out;
  for (auto& slot : materials_) {
    Material* m = slot.get();
    bool own = false;
    for (auto& c : ownCopies_) own = own || c.get() == m;
    // An empty slot stays null, with no default filled in. A material set in two slots gets two
    // separate copies, since the second slot still points at the original.
    if (m && !own) {
      auto copy = std::make_unique<Material>(*m);
      copy->setName(m->name() + " (Instance)");
      m = copy.get();
      ownCopies_.push_back(std::move(copy));
      slot = m;
    }
    out.push_back(m);
  }
  return out;
}

void Renderer::setSortingLayerName(std::string name) { sortingLayerName_ = name.empty() ? "Default" : std::move(name); }

void Renderer::setSortingLayerID(int32_t id) {
  std::string name = sortingLayerIDToName(id);
  if (!name.empty()) sortingLayerName_ = std::move(name);
}

// Marked in frame 10, a renderer is visible in frames 10 and 11 but not in 12; the initial -1
// means never drawn.
bool Renderer::isVisible() const { return drawnFrame_ >= 0 && drawnFrame_ >= int64_t(Time::frameCount()) - 1; }

void Renderer::markDrawn() { drawnFrame_ = Time::frameCount(); }

// ---- Sprite renderer

Vector2 SpriteRenderer::size() const {
  const Sprite* s = sprite_.get();
  if (!s || s->pixelsPerUnit() <= 0) return {};
  return {s->rect().width / s->pixelsPerUnit(), s->rect().height / s->pixelsPerUnit()};
}

SpriteRenderer::Quad SpriteRenderer::localQuad() const {
  Quad q{};
  const Sprite* s = sprite_.get();
  if (!s || s->pixelsPerUnit() <= 0) return q;
  const float ppu = s->pixelsPerUnit();
  float x0 = -s->pivot().x / ppu, x1 = (s->rect().width - s->pivot().x) / ppu;
  float y0 = -s->pivot().y / ppu, y1 = (s->rect().height - s->pivot().y) / ppu;
  // With a rect 100 wide, pivot x 25 and 100 pixels per unit, x runs from -0.25 to 0.75, and
  // flipped from 0.25 to -0.75. Texture coordinates stay with their corners, so the image mirrors,
  // and a single flip reverses the winding.
  if (flipX) x0 = -x0, x1 = -x1;
  if (flipY) y0 = -y0, y1 = -y1;
  const Vector4 uv = s->outerUV();
  q.corners[0] = {x0, y0, 0};
  q.corners[1] = {x0, y1, 0};
  q.corners[2] = {x1, y1, 0};
  q.corners[3] = {x1, y0, 0};
  q.uvs[0] = {uv.x, uv.y};
  q.uvs[1] = {uv.x, uv.w};
  q.uvs[2] = {uv.z, uv.w};
  q.uvs[3] = {uv.z, uv.y};
  return q;
}

Bounds SpriteRenderer::bounds() const {
  const Transform* t = transform();
  if (!sprite_) return Bounds{t ? t->position() : Vector3{}, {}};
  Quad q = localQuad();
  Bounds local = Bounds::around(std::begin(q.corners), std::end(q.corners));
  return t ? local.transformed(t->localToWorldMatrix()) : local;
}

void SpriteRenderer::buildMeshes(const Camera&, std::vector<RenderMesh>& out) const {
  const Sprite* s = sprite_.get();
  if (!s) return;
  const Quad q = localQuad();
  const Matrix4x4 world = transform()->localToWorldMatrix();
  RenderMesh mesh;
  mesh.material = sharedMaterial();
  mesh.texture = spriteTexture(*s);
  // With this false, drawStateFor uses the texture given here even when it is null, not the
  // material's main texture.
  mesh.useMaterialTexture = false;
  const Color32 c = toColor32(color);
  for (int i = 0; i < 4; ++i) mesh.vertices.push_back(Vertex{world.multiplyPoint3x4(q.corners[i]), c, q.uvs[i], {}});
  mesh.indices = {0, 1, 2, 2, 3, 0};
  out.push_back(std::move(mesh));
}

DrawState drawStateFor(const Material* material, const Texture2D* textureOverride, bool useMaterialTexture) {
  DrawState st;
  if (!material) return st;
  st.shader = materialShader(material);
  st.texture = useMaterialTexture ? material->mainTexture() : textureOverride;
  const bool additive = st.shader && st.shader->blend == BlendMode::Additive;
  // Additive shaders take their tint from _TintColor, or white if the material lacks it, and
  // ignore the material's own colour.
  if (additive)
    st.tint = material->hasProperty("_TintColor") ? material->getColor("_TintColor") : Color::white();
  else
    st.tint = material->color();
  if (material->hasProperty("_MainTex_ST")) st.textureST = material->getVector("_MainTex_ST");
  st.blend = st.shader ? st.shader->blend : BlendMode::Alpha;
  return st;
}

}  // namespace engine::render
