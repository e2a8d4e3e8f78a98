/*
 * Fills a render pass's shared vertex and index buffers and decides when neighbouring meshes
 * become one draw command. Both add functions append vertices, then indices shifted to where those
 * vertices landed, and then compare the state with the last command through DrawState's equality.
 * Only the last command is considered, so the order of adding is the drawing order and one
 * differing state between two equal ones ends the batch.
 */
#include "engine/render/Frame.h"

#include <cstring>

namespace engine::render {
namespace {

// Bytes are compared, not values: 0 and -0 count as different, which costs a separate draw call
// but never a wrong merge.
bool sameMatrix(const Matrix4x4& a, const Matrix4x4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameColor(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
bool sameVec4(Vector4 a, Vector4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

}  // namespace

bool DrawState::operator==(const DrawState& o) const {
  if (shader != o.shader || texture != o.texture || blend != o.blend ||
      stencil != o.stencil || stencilRef != o.stencilRef || colorWrite != o.colorWrite ||
      depthTest != o.depthTest || depthWrite != o.depthWrite || clip != o.clip)
    return false;
  if (!sameColor(tint, o.tint) || !sameVec4(textureST, o.textureST) || !sameMatrix(transform, o.transform))
    return false;
  // The rectangle and softness count only while clipping is on, so unclipped states with different
  // leftover rectangles still batch.
  if (clip && (clipRect.x != o.clipRect.x || clipRect.y != o.clipRect.y || clipRect.width != o.clipRect.width ||
               clipRect.height != o.clipRect.height || clipSoftness.x != o.clipSoftness.x ||
               clipSoftness.y != o.clipSoftness.y))
    return false;
  return true;
}

void RenderPass::add(std::span<const Vertex> verts, std::span<const uint32_t> idx, const DrawState& state) {
  if (verts.empty() || idx.empty()) return;
  // Taken before the insert: with 4 vertices already stored, the mesh's index 2 becomes 6.
  const uint32_t base = uint32_t(vertices.size());
  vertices.insert(vertices.end(), verts.begin(), verts.end());
  const uint32_t first = uint32_t(indices.size());
  indices.reserve(indices.size() + idx.size());
  for (uint32_t i : idx)
    if (i < verts.size()) indices.push_back(base + i);
  const uint32_t count = uint32_t(indices.size()) - first;
  if (count == 0) return;
  if (!commands.empty()) {
    DrawCommand& last = commands.back();
    // A command covers one unbroken run of indices, so it can grow only if the new run starts
    // where it ends: 0 + 6 meets first = 6, and the count becomes 12.
    if (last.firstIndex + last.indexCount == first && last.state == state) {
      last.indexCount += count;
      return;
    }
  }
  commands.push_back({state, first, count});
}

void RenderPass::addQuads(std::span<const Vertex> quads, const DrawState& state) {
  // Leftover vertices are ignored: 10 vertices make 2 quads.
  const size_t n = quads.size() / 4;
  if (n == 0) return;
  const uint32_t base = uint32_t(vertices.size());
  vertices.insert(vertices.end(), quads.begin(), quads.begin() + std::ptrdiff_t(n * 4));
  const uint32_t first = uint32_t(indices.size());
  indices.reserve(indices.size() + n * 6);
  for (uint32_t q = 0; q < n; ++q) {
    uint32_t v = base + q * 4;
    // The corners must run around the quad's outline; the second quad from base 0 gives 4, 5, 6
    // and 6, 7, 4.
    indices.insert(indices.end(), {v, v + 1, v + 2, v + 2, v + 3, v});
  }
  const uint32_t count = uint32_t(n * 6);
  if (!commands.empty()) {
    DrawCommand& last = commands.back();
    if (last.firstIndex + last.indexCount == first && last.state == state) {
      last.indexCount += count;
      return;
    }
  }
  commands.push_back({state, first, count});
}

size_t Frame::drawCommands() const {
  size_t n = 0;
  for (const RenderPass& p : passes) n += p.commands.size();
  return n;
}

size_t Frame::vertexCount() const {
  size_t n = 0;
  for (const RenderPass& p : passes) n += p.vertices.size();
  return n;
}

}  // namespace engine::render
