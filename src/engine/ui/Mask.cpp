/*
 * Limits what is drawn and hit below an object, in two ways. Mask works through materials: when it
 * is switched on or off, the maskable graphics in its subtree are told to refresh theirs.
 * RectMask2D works with rectangles: it brings its own into root canvas space, intersects it with
 * those of the enabled masks above, then hands the result to the graphics below and culls the ones
 * outside. Its clipping is recomputed by performClipping, so changed padding or softness shows
 * only after the next call. Both reject pointer positions outside their own rectangle.
 */
#include "engine/ui/Mask.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasComponents.h"

namespace engine::ui {

namespace {
// Runs depth first over the object itself and everything below it, inactive objects and disabled
// components included.
template <class F>
void forEachComponentBelow(GameObject* g, F&& fn) {
  for (auto& c : g->components()) fn(c.get());
  Transform* t = g->transform();
  for (int i = 0; i < t->childCount(); ++i) forEachComponentBelow(t->getChild(i)->gameObject(), fn);
}

// Without a rect transform there is nothing to limit, so the point passes; a point that cannot be
// brought into the rectangle's plane fails. Points on the edges count as inside.
bool pointInRect(const Transform* t, Vector2 screenPoint, const Camera* eventCamera) {
  auto* rt = dynamic_cast<const RectTransform*>(t);
  if (!rt) return true;
  Vector2 local;
  if (!screenPointToLocalPoint(*rt, screenPoint, eventCamera, local)) return false;
  Rect r = rt->rect();
  return local.x >= r.xMin() && local.x <= r.xMax() && local.y >= r.yMin() && local.y <= r.yMax();
}

// The bounds of a rect transform's rectangle in the space of `canvas`'s transform.
Rect boundsIn(const RectTransform& rt, const Transform& canvas) {
  // All four corners are needed because the rectangle may be rotated against the canvas: a square
  // of 100 turned by 45 degrees gives bounds about 141 wide.
  auto corners = rt.getWorldCorners();
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Vector3& w : corners) {
    Vector3 p = canvas.inverseTransformPoint(w);
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  return Rect::minMaxRect(x0, y0, x1, y1);
}

// Rectangles that do not meet give a zero size rather than a negative one: 0 to 10 and 20 to 30
// give 20 to 20.
Rect intersect(const Rect& a, const Rect& b) {
  float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
  float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  return Rect::minMaxRect(x0, y0, std::max(x0, x1), std::max(y0, y1));
}

// Overlap with a positive area (touching edges do not count).
bool overlapsWithArea(const Rect& a, const Rect& b) {
  return a.xMin() < b.xMax() && b.xMin() < a.xMax() && a.yMin() < b.yMax() && b.yMin() < a.yMax();
}
}  // namespace

// ---- Mask ------------------------------------------------------------------------------------

Mask::Mask() { registerCanvasComponents(); }

void Mask::setShowMaskGraphic(bool on) {
  if (on == showMaskGraphic_) return;
  showMaskGraphic_ = on;
  if (Graphic* g = graphic()) g->setMaterialDirty();
}

Graphic* Mask::graphic() const { return gameObject() ? gameObject()->getComponent<Graphic>() : nullptr; }

// A Mask without a Graphic on its object does not count as enabled.
bool Mask::maskEnabled() const { return isActiveAndEnabled() && graphic(); }

RectTransform* Mask::rectTransform() const { return dynamic_cast<RectTransform*>(transform()); }

bool Mask::isRaycastLocationValid(Vector2 screenPoint, const Camera* eventCamera) const {
  if (!isActiveAndEnabled()) return true;
  return pointInRect(transform(), screenPoint, eventCamera);
}

void Mask::maskChanged() {
  // Every maskable graphic below changes its stencil depth.
  if (GameObject* g = gameObject())
    forEachComponentBelow(g, [](Component* c) {
      if (auto* mg = dynamic_cast<MaskableGraphic*>(c)) mg->setMaterialDirty();
    });
}

void Mask::onEnable() { maskChanged(); }
void Mask::onDisable() { maskChanged(); }

// ---- RectMask2D ------------------------------------------------------------------------------

RectMask2D::RectMask2D() { registerCanvasComponents(); }

// One component that is not finite rejects the whole value and the old padding stays. The
// components are used as left, bottom, right and top.
void RectMask2D::setPadding(Vector4 p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.w)) return;
  padding_ = p;
}

void RectMask2D::setSoftness(Vector2 s) {
  if (!std::isfinite(s.x) || !std::isfinite(s.y)) return;
  softness_ = {std::max(s.x, 0.f), std::max(s.y, 0.f)};
}

RectTransform* RectMask2D::rectTransform() const { return dynamic_cast<RectTransform*>(transform()); }

// Fails, leaving the output untouched, when there is no rect transform or no canvas above.
bool RectMask2D::canvasRect(Rect& out) const {
  RectTransform* rt = rectTransform();
  if (!rt || !gameObject()) return false;
  Canvas* c = gameObject()->getComponentInParent<Canvas>();
  if (!c) return false;
  Canvas* root = c->rootCanvas();
  Rect r = boundsIn(*rt, *root->transform());
  // Padding is in this mask's units; the canvas-space rect is scaled by the transforms between.
  Rect local = rt->rect();
  // A mask 200 wide that covers 100 canvas units has a factor of 0.5, so a padding of 20 takes off
  // 10. A side of zero length uses 1 to avoid dividing by zero.
  float sx = local.width > 0 ? r.width / local.width : 1.f, sy = local.height > 0 ? r.height / local.height : 1.f;
  r = Rect::minMaxRect(r.xMin() + padding_.x * sx, r.yMin() + padding_.y * sy, r.xMax() - padding_.z * sx,
                       r.yMax() - padding_.w * sy);
  // Padding larger than the rectangle makes the edges cross. It then collapses to the midpoint
  // between them: edges at 80 and 40 become zero width at 60.
  if (r.width < 0) r.x += r.width * 0.5f, r.width = 0;
  if (r.height < 0) r.y += r.height * 0.5f, r.height = 0;
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) r = Rect{};
  out = r;
  return true;
}

bool RectMask2D::clipRect(Rect& out) const {
  if (!canvasRect(out)) return false;
  // Every enabled RectMask2D up to the top of the hierarchy narrows the result, so a nested mask
  // can never show more than those around it.
  for (GameObject* g = gameObject()->parentObject(); g; g = g->parentObject())
    for (auto& c : g->components())
      if (auto* m = dynamic_cast<RectMask2D*>(c.get()); m && m->isActiveAndEnabled()) {
        Rect above;
        if (m->canvasRect(above)) out = intersect(out, above);
      }
  return true;
}

void RectMask2D::performClipping() {
  if (!isActiveAndEnabled()) return;
  Rect clip;
  if (!clipRect(clip)) {
    releaseGraphics();
    return;
  }
  // clipRect succeeded, so a canvas is known to exist above and is not tested again.
  Canvas* canvas = gameObject()->getComponentInParent<Canvas>();
  const Transform& space = *canvas->rootCanvas()->transform();
  // The soft edge in root canvas units, scaled like the rectangle.
  Vector2 softness = softness_;
  if (RectTransform* rt = rectTransform()) {
    Rect local = rt->rect(), inCanvas = boundsIn(*rt, space);
    if (local.width > 0) softness.x *= inCanvas.width / local.width;
    if (local.height > 0) softness.y *= inCanvas.height / local.height;
  }
  // Graphics below, down to the next enabled RectMask2D (which clips its own subtree).
  auto visit = [&](auto&& self, GameObject* g, bool top) -> void {
    if (!g->activeInHierarchy()) return;
    // The starting object carries this very mask, so without the flag the walk would end there at
    // once.
    if (!top)
      for (auto& c : g->components())
        if (auto* m = dynamic_cast<RectMask2D*>(c.get()); m && m->isActiveAndEnabled()) return;
    for (auto& c : g->components()) {
      auto* mg = dynamic_cast<MaskableGraphic*>(c.get());
      if (!mg || !mg->isActiveAndEnabled()) continue;
      // A graphic that opted out has its clip and cull state cleared on each pass, in case it was
      // clipped before; its children are still visited.
      if (!mg->maskable()) {
        mg->setClipRect({}, false);
        mg->setCulled(false);
        continue;
      }
      mg->setClipRect(clip, true);
      mg->setClipSoftness(softness);
      bool culled = true;
      if (auto* rt = mg->rectTransform()) culled = !overlapsWithArea(boundsIn(*rt, space), clip);
      mg->setCulled(culled);
    }
    Transform* t = g->transform();
    for (int i = 0; i < t->childCount(); ++i) self(self, t->getChild(i)->gameObject(), false);
  };
  visit(visit, gameObject(), true);
}

// Unlike the walk in performClipping, this also reaches inactive objects and the subtrees of
// nested masks. Graphics there stay unclipped until their own mask clips again.
void RectMask2D::releaseGraphics() {
  if (GameObject* g = gameObject())
    forEachComponentBelow(g, [](Component* c) {
      if (auto* mg = dynamic_cast<MaskableGraphic*>(c)) {
        mg->setClipRect({}, false);
        mg->setCulled(false);
      }
    });
}

bool RectMask2D::isRaycastLocationValid(Vector2 screenPoint, const Camera* eventCamera) const {
  if (!isActiveAndEnabled()) return true;
  return pointInRect(transform(), screenPoint, eventCamera);
}

// Clips at once as well as registering, so the graphics below need not wait for the next pass.
void RectMask2D::onEnable() {
  CanvasUpdate::registerClipper(this);
  performClipping();
}

void RectMask2D::onDisable() {
  CanvasUpdate::unregisterClipper(this);
  releaseGraphics();
  // Graphics that an outer mask clips get their rectangle again in the next pass.
}

}  // namespace engine::ui
