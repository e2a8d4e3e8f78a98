/*
 * Keeps the list of enabled raycasters and finds the graphics of a canvas under a pointer. The
 * list lives in a runtime service that enabling and disabling keep up to date. A raycast runs in
 * two passes: the first filters graphics by state and screen point and sorts them by depth, the
 * second works out distance and world position and drops those facing away, edge-on or behind the
 * camera.
 */
#include "engine/ui/Raycaster.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InputModule.h"

namespace engine::ui {

namespace {

struct Raycasters {
  std::vector<BaseRaycaster*> enabled;  // in enable order
};

Raycasters* raycasters() { return Runtime::service<Raycasters>(); }

bool hasOwnRaycaster(const Canvas* c) {
  for (auto* r : c->gameObject()->getComponents<GraphicRaycaster>())
    if (r->isActiveAndEnabled()) return true;
  return false;
}

}  // namespace

BaseRaycaster::~BaseRaycaster() = default;

std::vector<BaseRaycaster*> BaseRaycaster::all() {
  // Callers get a copy, so enabling or disabling a raycaster while they walk it does not disturb
  // the loop.
  Raycasters* s = raycasters();
  return s ? s->enabled : std::vector<BaseRaycaster*>{};
}

void BaseRaycaster::onEnable() {
  registerEventComponents();
  if (Raycasters* s = raycasters()) {
    // Erasing first keeps a single entry per raycaster and moves a re-enabled one to the end.
    std::erase(s->enabled, this);
    s->enabled.push_back(this);
  }
}

void BaseRaycaster::onDisable() {
  if (Raycasters* s = raycasters()) std::erase(s->enabled, this);
}

Canvas* GraphicRaycaster::canvas() const { return getComponent<Canvas>(); }

Camera* GraphicRaycaster::eventCamera() const {
  Canvas* c = canvas();
  return c ? c->eventCamera() : nullptr;
}

uint64_t GraphicRaycaster::renderOrderPriority() const {
  Canvas* c = canvas();
  if (!c) return 0;
  // A nested canvas takes the priority of the canvas it is sorted with, falling back to its own.
  Canvas* group = c->sortingCanvas();
  return group ? group->enableOrder() : c->enableOrder();
}

void GraphicRaycaster::raycast(const PointerEventData& data, std::vector<RaycastResult>& results) {
  Canvas* c = canvas();
  if (!c || !c->isActiveAndEnabled()) return;
  Camera* cam = eventCamera();
  Vector2 pos = data.position;
  // Must precede the viewport test: with a NaN every comparison there is false and the point would
  // pass.
  if (!std::isfinite(pos.x) || !std::isfinite(pos.y)) return;
  // A camera sees only its own viewport.
  if (cam) {
    Rect pr = cam->pixelRect();
    if (pos.x < pr.xMin() || pos.x > pr.xMax() || pos.y < pr.yMin() || pos.y > pr.yMax()) return;
  }

  std::vector<Graphic*> hits;
  for (Graphic* g : c->graphicsInDrawOrder()) {
    if (g->depth() == -1 || !g->raycastTarget() || !g->isActiveAndEnabled()) continue;
    if (auto* m = dynamic_cast<MaskableGraphic*>(g); m && m->culled()) continue;
    Canvas* own = g->canvas();
    // A nested canvas without an enabled raycaster is still served here; one that has its own
    // would otherwise report its graphics twice.
    if (own && own != c && hasOwnRaycaster(own)) continue;
    if (!g->raycast(pos, cam)) continue;
    hits.push_back(g);
  }
  std::stable_sort(hits.begin(), hits.end(), [](Graphic* a, Graphic* b) { return a->depth() > b->depth(); });

  Ray ray;
  if (cam) {
    ray = cam->screenPointToRay({pos.x, pos.y, 0});
  } else {
    ray.origin = {pos.x, pos.y, -1e6f};  // overlay: screen pixels, looking into +z
    ray.direction = {0, 0, 1};
  }
  const Vector3 viewForward = cam ? cam->transform()->forward() : Vector3{0, 0, 1};
  int32_t layer = c->sortingLayerValue();
  int32_t order = c->sortingOrder();
  for (Graphic* g : hits) {
    Transform* t = g->transform();
    Vector3 facing = t->forward();
    // A graphic turned 120 degrees from the view direction gives a negative dot product and is
    // skipped.
    if (ignoreReversedGraphics && Vector3::dot(viewForward, facing) <= 0) continue;
    float distance = 0;
    Vector3 world{};
    if (cam && c->renderMode() != RenderMode::ScreenSpaceOverlay) {
      float denom = Vector3::dot(facing, ray.direction);
      if (std::fabs(denom) < 1e-12f) continue;  // seen edge-on
      // Where the ray meets the graphic's plane: a plane 10 units ahead, seen straight on, gives
      // 10 / 1 = 10.
      distance = Vector3::dot(facing, t->position() - ray.origin) / denom;
      if (distance < 0) continue;  // behind the camera
      world = ray.getPoint(distance);
    } else {
      Vector2 local;
      if (g->screenPointToLocal(pos, nullptr, local)) world = t->transformPoint({local.x, local.y, 0});
    }
    RaycastResult r;
    r.gameObject = g->gameObject();
    r.module = this;
    r.distance = distance;
    // Counts on from hits already in the list, which other raycasters may have added.
    r.index = float(results.size());
    r.depth = g->depth();
    r.sortingLayer = layer;
    r.sortingOrder = order;
    r.worldPosition = world;
    r.worldNormal = facing * -1.f;
    r.screenPosition = pos;
    results.push_back(r);
  }
}

}  // namespace engine::ui
