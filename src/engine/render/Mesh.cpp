/*
 * Stores mesh data, gives a filter its own editable copy on request, and turns a mesh into
 * world-space triangles for drawing. Triangle lists are checked against the vertex count when set
 * and trimmed when that count changes, so vertices have to be set before the triangles that use
 * them. MeshRenderer reads the filter's shared mesh and emits one RenderMesh for each sub-mesh
 * that has both a material and triangles.
 */
#include "engine/render/Mesh.h"

#include "engine/core/Log.h"
#include "engine/core/Transform.h"

namespace engine::render {

void Mesh::setVertices(std::vector<Vector3> vertices) {
  // With an unchanged count all indices stay valid. Otherwise triangles that reach past the new
  // end go as a whole: cutting 4 vertices to 3 leaves only 0, 1, 2 of a quad's 0, 1, 2, 2, 3, 0.
  if (vertices.size() != vertices_.size()) {
    const int32_t n = int32_t(vertices.size());
    for (auto& tris : subMeshes_) {
      std::vector<int32_t> kept;
      for (size_t i = 0; i + 2 < tris.size(); i += 3)
        if (tris[i] < n && tris[i + 1] < n && tris[i + 2] < n)
          kept.insert(kept.end(), {tris[i], tris[i + 1], tris[i + 2]});
      tris = std::move(kept);
    }
  }
  vertices_ = std::move(vertices);
  // Overwrites bounds set by hand, so setBounds has to come after this call.
  recalculateBounds();
  ++version_;
}

std::vector<Color32> Mesh::colors32() const {
  std::vector<Color32> out;
  out.reserve(colors_.size());
  for (const Color& c : colors_) out.push_back(toColor32(c));
  return out;
}

void Mesh::setColors32(const std::vector<Color32>& colors) {
  colors_.clear();
  colors_.reserve(colors.size());
  for (Color32 c : colors) colors_.push_back(toColor(c));
}

void Mesh::setSubMeshCount(int32_t count) {
  // At least one sub-mesh remains; shrinking drops lists from the end, growing adds empty ones.
  subMeshes_.resize(size_t(std::max(count, 1)));
  ++version_;
}

std::vector<int32_t> Mesh::triangles() const {
  std::vector<int32_t> out;
  for (auto& tris : subMeshes_) out.insert(out.end(), tris.begin(), tris.end());
  return out;
}

// All checks run before anything is stored, so a refused list is logged, returned as an error and
// leaves the mesh as it was. With setAsOnly the sub-mesh number is ignored and the list replaces
// all sub-meshes.
Status Mesh::setTriangles(std::vector<int32_t> triangles, int32_t subMesh, bool setAsOnly) {
  auto refuse = [this](std::string message) -> Status {
    Log::error("Mesh " + name() + ": " + message, this);
    return Error::invalidArgument(std::move(message));
  };
  if (!setAsOnly && (subMesh < 0 || subMesh >= subMeshCount()))
    return refuse("sub-mesh " + std::to_string(subMesh) + " out of range (" + std::to_string(subMeshCount()) +
                  " sub-meshes)");
  if (triangles.size() % 3 != 0)
    return refuse("the triangle list has " + std::to_string(triangles.size()) + " indices, not a multiple of 3");
  for (int32_t i : triangles)
    if (i < 0 || i >= vertexCount())
      return refuse("triangle index " + std::to_string(i) + " out of range (" + std::to_string(vertexCount()) +
                    " vertices)");
  if (setAsOnly) {
    subMeshes_.assign(1, std::move(triangles));
  } else {
    subMeshes_[size_t(subMesh)] = std::move(triangles);
  }
  ++version_;
  return {};
}

std::vector<int32_t> Mesh::getTriangles(int32_t subMesh) const {
  if (subMesh < 0 || subMesh >= subMeshCount()) return {};
  return subMeshes_[size_t(subMesh)];
}

void Mesh::recalculateBounds() { bounds_ = Bounds::around(vertices_.begin(), vertices_.end()); }

void Mesh::clear() {
  vertices_.clear();
  uv_.clear();
  normals_.clear();
  colors_.clear();
  subMeshes_.assign(1, {});
  bounds_ = {};
  ++version_;
}

Mesh* MeshFilter::mesh() {
  // The copy is reused only while it is still the assigned mesh; after another mesh is assigned,
  // the next call copies that one and replaces the old copy. With no mesh assigned the caller gets
  // a new empty one, not null.
  if (own_ && mesh_.get() == own_.get()) return own_.get();
  auto copy = std::make_unique<Mesh>();
  if (const Mesh* shared = mesh_.get()) {
    copy->setName(shared->name() + " Instance");
    copy->setVertices(shared->vertices());
    copy->setUv(shared->uv());
    copy->setColors(shared->colors());
    copy->setNormals(shared->normals());
    // The count comes before the triangles because setTriangles refuses a sub-mesh that does not
    // exist yet.
    copy->setSubMeshCount(shared->subMeshCount());
    for (int32_t i = 0; i < shared->subMeshCount(); ++i) (void)copy->setTriangles(shared->getTriangles(i), i);
    // Last, since setVertices computed bounds from the points and the shared mesh's may have been
    // set by hand.
    copy->setBounds(shared->bounds());
  }
  own_ = std::move(copy);
  mesh_ = own_.get();
  return own_.get();
}

Bounds MeshRenderer::bounds() const {
  const MeshFilter* f = getComponent<MeshFilter>();
  const Mesh* m = f ? f->sharedMesh() : nullptr;
  // Without a mesh the bounds shrink to a point at the object's position.
  if (!m) return Bounds{transform()->position(), {}};
  return m->bounds().transformed(transform()->localToWorldMatrix());
}

void MeshRenderer::buildMeshes(const Camera&, std::vector<RenderMesh>& out) const {
  const MeshFilter* f = getComponent<MeshFilter>();
  const Mesh* m = f ? f->sharedMesh() : nullptr;
  if (!m || m->vertexCount() == 0) return;
  const Matrix4x4 world = transform()->localToWorldMatrix();
  const auto& pos = m->vertices();
  // UVs and colours are used only with exactly one per vertex; otherwise the Vertex defaults, zero
  // and white, stay.
  const bool hasUv = m->uv().size() == pos.size();
  const bool hasColor = m->colors().size() == pos.size();
  std::vector<Vertex> verts(pos.size());
  for (size_t i = 0; i < pos.size(); ++i) {
    verts[i].position = world.multiplyPoint3x4(pos[i]);
    if (hasUv) verts[i].uv0 = m->uv()[i];
    if (hasColor) verts[i].color = toColor32(m->colors()[i]);
  }
  const uint32_t n = uint32_t(pos.size());
  for (int32_t sub = 0; sub < m->subMeshCount(); ++sub) {
    // Without slots, all sub-meshes share one material; with slots, each takes the slot of its own
    // number and is skipped if that is empty.
    Material* material = materialSlots() == 0 ? sharedMaterial() : materialAt(size_t(sub));
    if (!material) continue;
    const std::vector<int32_t> tris = m->getTriangles(sub);
    if (tris.empty()) continue;
    RenderMesh rm;
    rm.material = material;
    // Each sub-mesh carries the full vertex list, so its indices need no renumbering.
    rm.vertices = verts;
    rm.indices.reserve(tris.size());
    // The cast turns a negative index into a huge one, so one comparison rejects both kinds of bad
    // index, and the whole triangle with it.
    for (size_t i = 0; i + 2 < tris.size(); i += 3)
      if (uint32_t(tris[i]) < n && uint32_t(tris[i + 1]) < n && uint32_t(tris[i + 2]) < n)
        rm.indices.insert(rm.indices.end(), {uint32_t(tris[i]), uint32_t(tris[i + 1]), uint32_t(tris[i + 2])});
    out.push_back(std::move(rm));
  }
}

}  // namespace engine::render
