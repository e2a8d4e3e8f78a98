#pragma once
// Meshes and the components that draw them.
//
// A Mesh is an asset: vertex positions with optional texture coordinates, colours and normals (one
// per vertex when given; the unlit shaders do not read normals, they are kept for the game), and triangles (three
// vertex indices each) in one or more sub-meshes. Setting triangles that name a vertex the mesh does not have, or whose
// count is not a multiple of three, is refused with a logged error and changes nothing; attribute arrays of another
// length than the vertices are ignored when drawing (the vertex gets white / (0, 0)).
//
// A MeshFilter holds the mesh of its scene object; a MeshRenderer draws it, sub-mesh i with
// material slot i (sub-meshes without a slot are not drawn; without any material the default one
// draws them all).
#include <cstdint>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Result.h"
#include "engine/core/math/Color.h"
#include "engine/core/math/Vector.h"
#include "engine/render/Bounds.h"
#include "engine/render/Renderers.h"

namespace engine::render {

class Mesh : public Object {
  ENGINE_OBJECT(Mesh, Object)

 public:
  Mesh() = default;
  explicit Mesh(std::string name) : Object(std::move(name)) {}

  const std::vector<Vector3>& vertices() const { return vertices_; }
  // New positions; bounds follow. Triangles that no longer fit are dropped.
  void setVertices(std::vector<Vector3> vertices);
  const std::vector<Vector2>& uv() const { return uv_; }
  void setUv(std::vector<Vector2> uv) { uv_ = std::move(uv); }
  const std::vector<Color>& colors() const { return colors_; }
  void setColors(std::vector<Color> colors) { colors_ = std::move(colors); }
  std::vector<Color32> colors32() const;
  const std::vector<Vector3>& normals() const { return normals_; }
  void setNormals(std::vector<Vector3> normals) { normals_ = std::move(normals); }
  void setColors32(const std::vector<Color32>& colors);
  int32_t vertexCount() const { return int32_t(vertices_.size()); }

  int32_t subMeshCount() const { return int32_t(subMeshes_.size()); }
  // Adds empty sub-meshes or drops the last ones (at least one stays).
  void setSubMeshCount(int32_t count);
  // The triangles of every sub-mesh in order.
  std::vector<int32_t> triangles() const;
  // Sets a single sub-mesh.
  Status setTriangles(std::vector<int32_t> triangles) { return setTriangles(std::move(triangles), 0, true); }
  // Out-of-range sub-mesh: invalid argument.
  Status setTriangles(std::vector<int32_t> triangles, int32_t subMesh, bool setAsOnly = false);
  std::vector<int32_t> getTriangles(int32_t subMesh) const;

  const Bounds& bounds() const { return bounds_; }
  void setBounds(const Bounds& b) { bounds_ = b; }
  void recalculateBounds();
  // Empties the mesh (one empty sub-mesh stays).
  void clear();

  uint64_t version() const { return version_; }

 private:
  std::vector<Vector3> vertices_;
  std::vector<Vector2> uv_;
  std::vector<Color> colors_;
  std::vector<Vector3> normals_;
  std::vector<std::vector<int32_t>> subMeshes_{1};
  Bounds bounds_{};
  uint64_t version_ = 0;
};

class MeshFilter : public Component {
  ENGINE_OBJECT(MeshFilter, Component)

 public:
  MeshFilter() = default;
  Mesh* sharedMesh() const { return mesh_.get(); }
  void setSharedMesh(Mesh* mesh) { mesh_ = mesh; }
  // The filter's own copy of its mesh (made on first call; an empty one without a mesh).
  Mesh* mesh();
  void setMesh(Mesh* mesh) { setSharedMesh(mesh); }

 private:
  Ref<Mesh> mesh_;
  std::unique_ptr<Mesh> own_;
};

class MeshRenderer : public Renderer {
  ENGINE_OBJECT(MeshRenderer, Renderer)

 public:
  MeshRenderer() = default;
  Bounds bounds() const override;
  void buildMeshes(const Camera& camera, std::vector<RenderMesh>& out) const override;
};

}  // namespace engine::render
