// The world half of a camera's pass: every renderer the camera sees, meshes built in world space,
// opaque ones nearest first, then the rest by sorting layer, order, queue and distance.
#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Layers.h"
#include "engine/core/Transform.h"
#include "engine/render/Builders.h"
#include "engine/render/Renderers.h"

namespace engine::render::detail {

namespace {
constexpr int32_t kOpaqueLimit = 2500;

struct Item {
  RenderMesh mesh;
  int32_t queue;
  int32_t layerValue;
  int32_t order;
  float distance;
  uint64_t creation;
};

// Whether any of the box's corners can be inside the view volume (all eight outside one plane of
// clip space means the box is out of sight).
bool inView(const Bounds& b, const Matrix4x4& viewProj) {
  const Vector3 lo = b.min(), hi = b.max();
  int outside[6] = {};
  for (int i = 0; i < 8; ++i) {
    const Vector3 p{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
    const Vector4 c = {viewProj(0, 0) * p.x + viewProj(0, 1) * p.y + viewProj(0, 2) * p.z + viewProj(0, 3),
                       viewProj(1, 0) * p.x + viewProj(1, 1) * p.y + viewProj(1, 2) * p.z + viewProj(1, 3),
                       viewProj(2, 0) * p.x + viewProj(2, 1) * p.y + viewProj(2, 2) * p.z + viewProj(2, 3),
                       viewProj(3, 0) * p.x + viewProj(3, 1) * p.y + viewProj(3, 2) * p.z + viewProj(3, 3)};
    outside[0] += c.x < -c.w;
    outside[1] += c.x > c.w;
    outside[2] += c.y < -c.w;
    outside[3] += c.y > c.w;
    outside[4] += c.z < -c.w;
    outside[5] += c.z > c.w;
  }
  for (int n : outside)
    if (n == 8) return false;
  return true;
}
}  // namespace

void drawRenderers(RenderPass& pass, const Camera& camera) {
  const Matrix4x4 view = camera.worldToCameraMatrix();
  const Matrix4x4 viewProj = camera.projectionMatrix() * view;
  const Vector3 camPos = camera.transform()->position();
  std::vector<Item> items;
  std::vector<RenderMesh> meshes;
  for (Renderer* r : findObjectsOfType<Renderer>()) {
    if (!r->isActiveAndEnabled()) continue;
    const GameObject* go = r->gameObject();
    if ((camera.cullingMask & (1 << (go->layer() & 31))) == 0) continue;
    const Bounds bounds = r->bounds();
    if (!inView(bounds, viewProj)) continue;
    meshes.clear();
    r->buildMeshes(camera, meshes);
    if (meshes.empty()) continue;
    r->markDrawn();
    // View depth for orthographic cameras, distance from the eye for perspective ones.
    const float distance =
        camera.orthographic ? -view.multiplyPoint3x4(bounds.center).z : Vector3::distance(camPos, bounds.center);
    const int32_t layerValue = SortingLayers::layerValue(r->sortingLayerName());
    for (RenderMesh& m : meshes) {
      if (!m.material || m.indices.empty()) continue;
      const int32_t queue = m.material->renderQueue();
      items.push_back(Item{std::move(m), queue, layerValue, r->sortingOrder, distance, r->creationIndex()});
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    const bool ao = a.queue < kOpaqueLimit, bo = b.queue < kOpaqueLimit;
    if (ao != bo) return ao;
    if (ao) {
      if (a.queue != b.queue) return a.queue < b.queue;
      if (a.distance != b.distance) return a.distance < b.distance;
      return a.creation < b.creation;
    }
    if (a.layerValue != b.layerValue) return a.layerValue < b.layerValue;
    if (a.order != b.order) return a.order < b.order;
    if (a.queue != b.queue) return a.queue < b.queue;
    if (a.distance != b.distance) return a.distance > b.distance;
    return a.creation < b.creation;
  });
  for (const Item& it : items) {
    DrawState st = drawStateFor(it.mesh.material, it.mesh.texture, it.mesh.useMaterialTexture);
    st.transform = viewProj;
    st.depthTest = true;
    st.depthWrite = it.queue < kOpaqueLimit;
    pass.add(it.mesh.vertices, it.mesh.indices, st);
  }
}

}  // namespace engine::render::detail
