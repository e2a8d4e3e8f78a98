/*
 * Edits a graphic's finished mesh in place. modifyMesh passes the mesh to the effect's own modify,
 * and the setters, when a value really changes, mark the graphic's vertices dirty so that the next
 * rebuild runs the effects again. Shadow and Outline share one path: the mesh is taken apart,
 * moved and recoloured copies are appended first, and the original goes in after them.
 */
#include "engine/ui/MeshEffects.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/ui/CanvasComponents.h"

namespace engine::ui {

BaseMeshEffect::BaseMeshEffect() { registerCanvasComponents(); }

Graphic* BaseMeshEffect::graphic() const { return gameObject() ? gameObject()->getComponent<Graphic>() : nullptr; }

void BaseMeshEffect::modifyMesh(VertexHelper& mesh) {
  // A disabled effect leaves the mesh as it came, so the rebuild requested by onDisable is what
  // removes its copies.
  if (!isActiveAndEnabled()) return;
  modify(mesh);
}

void BaseMeshEffect::changed() {
  if (Graphic* g = graphic()) g->setVerticesDirty();
}

// ---- Shadow / Outline ------------------------------------------------------------------------

void Shadow::setEffectColor(Color c) {
  if (c == effectColor_) return;
  effectColor_ = c;
  changed();
}

void Shadow::setEffectDistance(Vector2 d) {
  if (!std::isfinite(d.x) || !std::isfinite(d.y)) return;
  // Clamped before the comparison, so setting 700 twice asks for one rebuild: both become 600.
  d = {std::clamp(d.x, -600.f, 600.f), std::clamp(d.y, -600.f, 600.f)};
  if (d == effectDistance_) return;
  effectDistance_ = d;
  changed();
}

void Shadow::setUseGraphicAlpha(bool on) {
  if (on == useGraphicAlpha_) return;
  useGraphicAlpha_ = on;
  changed();
}

void Shadow::addShadowCopy(std::vector<UIVertex>& verts, std::vector<uint32_t>& indices,
                           const std::vector<UIVertex>& source, const std::vector<uint32_t>& sourceIndices,
                           Color32 color, bool useGraphicAlpha, float x, float y) {
  // Source indices count from 0, so they are shifted past the vertices already in verts: with 4
  // there, index 2 becomes 6.
  uint32_t base = uint32_t(verts.size());
  for (const UIVertex& v : source) {
    UIVertex s = v;
    s.position.x += x;
    s.position.y += y;
    Color32 c = color;
    // Multiplies two 0..255 alphas; the 127 rounds to nearest. 128 and 128 give (16384 + 127) /
    // 255 = 64, and 255 leaves the other alpha unchanged.
    if (useGraphicAlpha) c.a = uint8_t((uint32_t(color.a) * uint32_t(v.color.a) + 127) / 255);
    s.color = c;
    verts.push_back(s);
  }
  for (uint32_t i : sourceIndices) indices.push_back(base + i);
}

namespace {
// Puts copies first (drawn behind), then the original mesh.
template <class F>
void withCopiesBehind(VertexHelper& mesh, F&& addCopies) {
  // From here until the two assignments at the end the mesh has lost its contents, so addCopies
  // must read source and sourceIndices.
  std::vector<UIVertex> source = std::move(mesh.vertices());
  std::vector<uint32_t> sourceIndices = std::move(mesh.indices());
  std::vector<UIVertex> verts;
  std::vector<uint32_t> indices;
  addCopies(verts, indices, source, sourceIndices);
  uint32_t base = uint32_t(verts.size());
  verts.insert(verts.end(), source.begin(), source.end());
  for (uint32_t i : sourceIndices) indices.push_back(base + i);
  mesh.vertices() = std::move(verts);
  mesh.indices() = std::move(indices);
}
}  // namespace

void Shadow::modify(VertexHelper& mesh) {
  if (mesh.currentVertCount() == 0) return;
  Color32 c = toColor32(effectColor_);
  withCopiesBehind(mesh, [&](auto& verts, auto& indices, auto& source, auto& sourceIndices) {
    verts.reserve(source.size() * 2);
    addShadowCopy(verts, indices, source, sourceIndices, c, useGraphicAlpha_, effectDistance_.x, effectDistance_.y);
  });
}

void Outline::modify(VertexHelper& mesh) {
  if (mesh.currentVertCount() == 0) return;
  Color32 c = toColor32(effectColor_);
  float x = effectDistance_.x, y = effectDistance_.y;
  withCopiesBehind(mesh, [&](auto& verts, auto& indices, auto& source, auto& sourceIndices) {
    // Four copies and the original.
    verts.reserve(source.size() * 5);
    const float offsets[4][2] = {{x, y}, {x, -y}, {-x, y}, {-x, -y}};
    for (auto& o : offsets) addShadowCopy(verts, indices, source, sourceIndices, c, useGraphicAlpha_, o[0], o[1]);
  });
}

void PositionAsUV1::modify(VertexHelper& mesh) {
  // Uses the positions as they are at this point. Run before a Shadow, the copies inherit the
  // original's uv1; run after it, each copy gets its own moved position.
  for (UIVertex& v : mesh.vertices()) v.uv1 = {v.position.x, v.position.y};
}

}  // namespace engine::ui
