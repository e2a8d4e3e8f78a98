/*
 * Keeps a drawable element's mesh, colour fade and hit test. Setters compare with the old value,
 * raise a dirty flag and queue the graphic; rebuild() later fills the mesh, runs the modifiers and
 * lowers the flags. Cross-fades change only the renderer colour, step by step through
 * tickCrossFade(), and so need no new mesh. Hit tests and the stencil count both walk from the
 * object up through its parents, each with its own condition for stopping early. Layout is marked
 * only while the graphic is active and enabled, which is why onEnable() marks everything again.
 */
#include "engine/ui/Graphic.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasComponents.h"
#include "engine/ui/CanvasUpdate.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Mask.h"
#include "engine/ui/UiState_private.h"

namespace engine::ui {

namespace {
Color32 toVertexColor(Color c) { return toColor32(c); }
}  // namespace

Graphic::Graphic() { registerCanvasComponents(); }
Graphic::~Graphic() = default;

void Graphic::setColor(Color c) {
  if (c == color_) return;
  color_ = c;
  setVerticesDirty();
}

Material* Graphic::defaultMaterial() {
  // One per runtime, so that nothing outlives the objects of a test.
  struct Holder {
    std::unique_ptr<Material> m = std::make_unique<Material>("UI/Default");
  };
  auto* h = Runtime::service<Holder>();
  if (!h) return nullptr;
  if (h->m->name().empty()) h->m->setName("Default UI Material");
  return h->m.get();
}

// Setting a null material therefore brings back the shared default. The result can still be null
// when there is no runtime.
Material* Graphic::material() const {
  if (Material* m = material_.get()) return m;
  return defaultMaterial();
}

void Graphic::setMaterial(Material* m) {
  if (material_.get() == m) return;
  material_ = m;
  setMaterialDirty();
}

Texture2D* Graphic::mainTexture() const {
  Material* m = material();
  return m ? m->mainTexture() : nullptr;
}

// Null when the object has a plain transform, so callers test the result.
RectTransform* Graphic::rectTransform() const { return dynamic_cast<RectTransform*>(transform()); }

Canvas* Graphic::canvas() const {
  // Asked on every text-settings lookup: the engine's type links are cheaper than dynamic_cast.
  const TypeInfo& canvasType = Canvas::staticType();
  for (const GameObject* g = gameObject(); g; g = g->parentObject())
    for (auto& c : g->components())
      if (c->type().isA(canvasType))
        if (auto* cv = static_cast<Canvas*>(c.get()); cv->isActiveAndEnabled()) return cv;
  return nullptr;
}

void Graphic::setVerticesDirty() {
  verticesDirty_ = true;
  CanvasUpdate::queueGraphicRebuild(this);
}

void Graphic::setMaterialDirty() {
  materialDirty_ = true;
  CanvasUpdate::queueGraphicRebuild(this);
}

void Graphic::setLayoutDirty() {
  // A graphic that is not enabled takes no part in layout, and enabling it marks it again: one
  // configured before it is enabled costs no layout walk per setting.
  if (!isActiveAndEnabled()) return;
  if (RectTransform* rt = rectTransform()) LayoutRebuilder::markLayoutForRebuild(rt);
}

void Graphic::setAllDirty() {
  setLayoutDirty();
  setVerticesDirty();
  setMaterialDirty();
}

void Graphic::rebuild() {
  if (verticesDirty_) {
    mesh_.clear();
    onPopulateMesh(mesh_);
    if (GameObject* g = gameObject()) {
      // The modifiers are collected as references first, because modifyMesh() may run code that
      // changes the component list. One destroyed by an earlier modifier then shows up as null and
      // is skipped.
      std::vector<Ref<Component>> modifiers;
      for (auto& c : g->components())
        if (dynamic_cast<IMeshModifier*>(c.get())) modifiers.emplace_back(c.get());
      for (auto& r : modifiers) {
        Component* c = r.get();
        auto* b = dynamic_cast<Behaviour*>(c);
        if (!c || (b && !b->enabled())) continue;
        dynamic_cast<IMeshModifier*>(c)->modifyMesh(mesh_);
      }
    }
    ++meshBuilds_;
    // Lowered after the modifiers have run, so a vertices-dirty mark made during the build does
    // not outlast it.
    verticesDirty_ = false;
  }
  materialDirty_ = false;
}

void Graphic::onPopulateMesh(VertexHelper& mesh) {
  RectTransform* rt = rectTransform();
  if (!rt) return;
  Rect r = pixelAdjustedRect();
  // Written as !(x > 0) so that NaN is rejected as well as zero and negative sizes. The mesh then
  // stays empty.
  if (!(r.width > 0) || !(r.height > 0) || !std::isfinite(r.width) || !std::isfinite(r.height)) return;
  Color32 c = toVertexColor(color_);
  UIVertex tl, tr, br, bl;
  tl.position = {r.xMin(), r.yMax(), 0}, tl.color = c, tl.uv0 = {0, 1};
  tr.position = {r.xMax(), r.yMax(), 0}, tr.color = c, tr.uv0 = {1, 1};
  br.position = {r.xMax(), r.yMin(), 0}, br.color = c, br.uv0 = {1, 0};
  bl.position = {r.xMin(), r.yMin(), 0}, bl.color = c, bl.uv0 = {0, 0};
  mesh.addQuad(tl, tr, br, bl);
}

Rect Graphic::pixelAdjustedRect() const {
  RectTransform* rt = rectTransform();
  if (!rt) return {};
  Rect r = rt->rect();
  Canvas* cv = canvas();
  if (!cv || !cv->pixelPerfect() || cv->renderMode() == RenderMode::WorldSpace) return r;
  float s = cv->scaleFactor();
  // Each edge is rounded in canvas pixels and scaled back: at scale 2, 10.3 becomes 20.6, then 21,
  // then 10.5. As edges are rounded, not sizes, a thin rectangle can collapse: at scale 1, edges
  // 3.1 and 3.3 both become 3, and the default mesh is then empty.
  auto snap = [s](float v) { return std::round(v * s) / s; };
  return Rect::minMaxRect(snap(r.xMin()), snap(r.yMin()), snap(r.xMax()), snap(r.yMax()));
}

float Graphic::inheritedAlpha() const { return CanvasGroup::inheritedAlpha(gameObject()); }

void Graphic::crossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha, bool useRGB) {
  if (!useRGB && !useAlpha) return;
  // Starting from the current renderer colour lets a new fade take over from a running one without
  // a jump. Channels not picked keep this value as their target.
  Color from = rendererColor_;
  Color to = from;
  if (useRGB) to.r = target.r, to.g = target.g, to.b = target.b;
  if (useAlpha) to.a = target.a;
  // Zero, negative, NaN and infinite durations apply the target at once. Setting -1 also stops a
  // running fade, since tickCrossFade() returns early on it, and it keeps the division there away
  // from zero.
  if (!(duration > 0) || !std::isfinite(duration)) {
    rendererColor_ = to;
    fadeDuration_ = -1;
    return;
  }
  fadeFrom_ = from;
  fadeTo_ = to;
  fadeDuration_ = duration;
  fadeElapsed_ = 0;
  fadeUnscaled_ = ignoreTimeScale;
  CanvasUpdate::ensureInstalled();
  if (auto* s = detail::state()) {
    // A restarted fade finds its old entry, so the list holds this graphic once.
    bool listed = std::any_of(s->fading.begin(), s->fading.end(), [this](auto& r) { return r.get() == this; });
    if (!listed) s->fading.emplace_back(this);
  }
}

void Graphic::crossFadeAlpha(float alpha, float duration, bool ignoreTimeScale) {
  // The white RGB values are placeholders; with useRGB false only alpha is read.
  crossFadeColor(Color{1, 1, 1, alpha}, duration, ignoreTimeScale, true, false);
}

void Graphic::tickCrossFade(float dt, float unscaledDt) {
  if (fadeDuration_ < 0) return;
  fadeElapsed_ += fadeUnscaled_ ? unscaledDt : dt;
  // For a 0.5 second fade, 0.125 seconds elapsed gives t = 0.25. The clamp makes a long last frame
  // land exactly on the target.
  float t = std::clamp(fadeElapsed_ / fadeDuration_, 0.f, 1.f);
  rendererColor_ = Color::lerp(fadeFrom_, fadeTo_, t);
  if (t >= 1) fadeDuration_ = -1;
}

// Writes `local` only on success. Without a camera, screen coordinates are taken as world x and y,
// and the ray runs along +z from far in front of the interface.
bool screenPointToLocalPoint(const Transform& t, Vector2 screenPoint, const Camera* eventCamera, Vector2& local) {
  Ray ray;
  if (eventCamera) {
    ray = eventCamera->screenPointToRay({screenPoint.x, screenPoint.y, 0});
  } else {
    ray.origin = {screenPoint.x, screenPoint.y, -1e6f};
    ray.direction = {0, 0, 1};
  }
  Vector3 normal = t.rotation() * Vector3{0, 0, -1};
  auto d = intersectPlane(ray, t.position(), normal);
  if (!d) {
    // An overlay element seen edge-on, or a ray from behind: try the other side.
    d = intersectPlane(ray, t.position(), normal * -1.f);
    if (!d) return false;
  }
  Vector3 p = t.inverseTransformPoint(ray.getPoint(*d));
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  local = {p.x, p.y};
  return true;
}

bool Graphic::screenPointToLocal(Vector2 screenPoint, const Camera* eventCamera, Vector2& local) const {
  const Transform* t = transform();
  return t && screenPointToLocalPoint(*t, screenPoint, eventCamera, local);
}

bool Graphic::raycast(Vector2 screenPoint, const Camera* eventCamera) const {
  if (!isActiveAndEnabled()) return false;
  RectTransform* rt = rectTransform();
  if (!rt) return false;
  Vector2 local;
  if (!screenPointToLocal(screenPoint, eventCamera, local)) return false;
  // Tests the plain rectangle, not the pixel-snapped one. With x from 0 to 100, a left padding of
  // 10 and a right padding of -5 accept 10 to 105.
  Rect r = rt->rect();
  Vector4 p = raycastPadding_;
  Rect padded = Rect::minMaxRect(r.xMin() + p.x, r.yMin() + p.y, r.xMax() - p.z, r.yMax() - p.w);
  // Edges inclusive on both sides: a point on the border hits.
  if (!(local.x >= padded.xMin() && local.x <= padded.xMax() && local.y >= padded.yMin() && local.y <= padded.yMax()))
    return false;
  // Filters and groups up the tree; a group that ignores its parents ends the walk.
  for (const GameObject* g = gameObject(); g; g = g->parentObject()) {
    bool stop = false;
    for (auto& c : g->components()) {
      if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && !b->isActiveAndEnabled()) continue;
      if (auto* cg = dynamic_cast<CanvasGroup*>(c.get())) {
        if (!cg->blocksRaycasts()) return false;
        // Only noted here, so that the remaining components of this object can still reject the
        // point before the walk ends.
        if (cg->ignoreParentGroups()) stop = true;
      }
      if (auto* f = dynamic_cast<ICanvasRaycastFilter*>(c.get()))
        if (!f->isRaycastLocationValid(screenPoint, eventCamera)) return false;
    }
    if (stop) break;
  }
  return true;
}

void Graphic::onEnable() {
  CanvasUpdate::ensureInstalled();
  detail::orderChanged();
  setAllDirty();
}

void Graphic::onDisable() {
  // The layout around it no longer counts it.
  if (RectTransform* rt = rectTransform()) LayoutRebuilder::markLayoutForRebuild(rt);
  depth_ = -1;
  detail::orderChanged();
}

void Graphic::onRectTransformDimensionsChange() {
  // A disabled graphic can skip this, as onEnable() marks it dirty anyway.
  if (isActiveAndEnabled()) {
    setVerticesDirty();
  }
}

void Graphic::onTransformParentChanged() {
  // A new parent can mean another canvas, and with it another scale and pixel snapping, so the
  // mesh is marked along with layout and material.
  if (isActiveAndEnabled()) setAllDirty();
}

// ---- MaskableGraphic -------------------------------------------------------------------------

void MaskableGraphic::setMaskable(bool on) {
  if (on == maskable_) return;
  maskable_ = on;
  setMaterialDirty();
}

void MaskableGraphic::setClipRect(const Rect& clip, bool enabled) {
  // While clipping stays off, a different rectangle counts as no change. Clipping leaves the
  // vertices alone, so only the material is marked.
  if (enabled == clipEnabled_ && (!enabled || clip == clipRect_)) return;
  clipEnabled_ = enabled;
  clipRect_ = enabled ? clip : Rect{};
  setMaterialDirty();
}

// Counts active masks from this object upwards, its own included. A canvas that overrides sorting
// ends the count, but only after its whole object has been looked at, so a mask beside it counts
// whatever the component order. With such a canvas on an object between two masks, the result is
// 1.
int32_t MaskableGraphic::stencilDepth() const {
  if (!maskable_) return 0;
  int32_t n = 0;
  for (const GameObject* g = gameObject(); g; g = g->parentObject()) {
    bool sortingRoot = false;
    for (auto& c : g->components()) {
      if (auto* m = dynamic_cast<Mask*>(c.get()); m && m->isActiveAndEnabled()) ++n;
      if (auto* cv = dynamic_cast<Canvas*>(c.get()); cv && cv->isActiveAndEnabled() && cv->overrideSorting())
        sortingRoot = true;
    }
    if (sortingRoot) break;
  }
  return n;
}

}  // namespace engine::ui
