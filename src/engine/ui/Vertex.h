#pragma once
// The mesh an interface graphic builds: vertices in the graphic's local space with a colour and
// texture coordinates, and triangles over them. A quad is always four vertices, upper edge first
// (top-left, top-right, bottom-right, bottom-left), so effects can find the upper and lower edge
// of every character or image cell.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/math/Color.h"
#include "engine/core/math/Vector.h"

namespace engine::ui {

struct UIVertex {
  Vector3 position{};
  Color32 color{255, 255, 255, 255};
  Vector2 uv0{};
  Vector2 uv1{};
  Vector3 normal{0, 0, -1};
  Vector4 tangent{1, 0, 0, -1};
};

class VertexHelper {
 public:
  void clear() {
    vertices_.clear();
    indices_.clear();
  }
  int currentVertCount() const { return int(vertices_.size()); }
  int currentIndexCount() const { return int(indices_.size()); }

  void addVert(const UIVertex& v) { vertices_.push_back(v); }
  void addVert(Vector3 position, Color32 color, Vector2 uv0) {
    UIVertex v;
    v.position = position;
    v.color = color;
    v.uv0 = uv0;
    vertices_.push_back(v);
  }
  void addTriangle(int a, int b, int c) {
    indices_.push_back(uint32_t(a));
    indices_.push_back(uint32_t(b));
    indices_.push_back(uint32_t(c));
  }
  // Four vertices, upper edge first (top-left, top-right, bottom-right, bottom-left), and the two
  // triangles that cover them.
  void addQuad(const UIVertex& topLeft, const UIVertex& topRight, const UIVertex& bottomRight,
               const UIVertex& bottomLeft) {
    int first = currentVertCount();
    vertices_.push_back(topLeft);
    vertices_.push_back(topRight);
    vertices_.push_back(bottomRight);
    vertices_.push_back(bottomLeft);
    addTriangle(first, first + 1, first + 2);
    addTriangle(first + 2, first + 3, first);
  }
  // Replaces the mesh with quads: every four vertices (upper edge first) form one quad.
  void setQuads(std::span<const UIVertex> quads) {
    clear();
    for (size_t i = 0; i + 3 < quads.size(); i += 4) addQuad(quads[i], quads[i + 1], quads[i + 2], quads[i + 3]);
  }

  UIVertex& vertex(int i) { return vertices_[size_t(i)]; }
  const UIVertex& vertex(int i) const { return vertices_[size_t(i)]; }
  std::vector<UIVertex>& vertices() { return vertices_; }
  const std::vector<UIVertex>& vertices() const { return vertices_; }
  const std::vector<uint32_t>& indices() const { return indices_; }
  std::vector<uint32_t>& indices() { return indices_; }

 private:
  std::vector<UIVertex> vertices_;
  std::vector<uint32_t> indices_;
};

}  // namespace engine::ui
