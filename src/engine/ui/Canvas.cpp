/*
 * Holds canvas settings, works out which canvas governs another, orders canvases for drawing, fits
 * root canvases to the screen or camera, and combines CanvasGroup values up the parent chain. Two
 * ancestors matter: the topmost enabled canvas supplies render mode, camera and scale, while the
 * sorting canvas supplies layer and order. Canvas setters report through detail::settingsChanged
 * or detail::orderChanged, and some also mark the graphics below dirty. Enabling a canvas adds it
 * to the shared list that allCanvases and sortedGroups read; disabling removes it.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Layers.h"
#include "engine/ui/CanvasComponents.h"
#include "engine/ui/CanvasUpdate.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiState_private.h"

namespace engine::ui {

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.f;

// Visits the object itself and then its descendants depth first, inactive ones included.
template <class F>
void forEachBelow(GameObject* g, F&& fn) {
  for (auto& c : g->components()) fn(c.get());
  Transform* t = g->transform();
  for (int i = 0; i < t->childCount(); ++i) forEachBelow(t->getChild(i)->gameObject(), fn);
}

void notifyGroupListeners(GameObject* g) {
  if (!g) return;
  forEachBelow(g, [](Component* c) {
    if (auto* l = dynamic_cast<ICanvasGroupListener*>(c)) l->onCanvasGroupChanged();
  });
}

// The search starts at g itself, so callers that want a strict ancestor pass the parent.
Canvas* enabledCanvasAbove(const GameObject* g) {
  for (; g; g = g->parentObject())
    for (auto& c : g->components())
      if (auto* cv = dynamic_cast<Canvas*>(c.get()); cv && cv->isActiveAndEnabled()) return cv;
  return nullptr;
}
}  // namespace

Canvas::Canvas() { registerCanvasComponents(); }
Canvas::~Canvas() = default;

void Canvas::setRenderMode(RenderMode mode) {
  if (mode == renderMode_) return;
  renderMode_ = mode;
  detail::settingsChanged();
}
void Canvas::setWorldCamera(Camera* camera) {
  camera_ = camera;
  detail::settingsChanged();
}
void Canvas::setPlaneDistance(float d) {
  // NaN and infinity are ignored and the last distance stays.
  if (!std::isfinite(d) || d == planeDistance_) return;
  planeDistance_ = d;
  detail::settingsChanged();
}
void Canvas::setSortingLayerName(std::string name) {
  sortingLayerName_ = std::move(name);
  detail::orderChanged();
}
void Canvas::setSortingOrder(int32_t order) {
  sortingOrder_ = order;
  detail::orderChanged();
}
void Canvas::setOverrideSorting(bool on) {
  overrideSorting_ = on;
  detail::orderChanged();
}

// Null means no camera is involved (overlay), or that camera mode has none set. World space falls
// back to the main camera.
Camera* Canvas::eventCamera() const {
  const Canvas* root = rootCanvas();
  if (root->renderMode_ == RenderMode::ScreenSpaceOverlay) return nullptr;
  if (root->renderMode_ == RenderMode::ScreenSpaceCamera) return root->camera_.get();
  return root->camera_ ? root->camera_.get() : Camera::main();
}

// Layer and order are read from the sorting canvas, so a nested canvas without overrideSorting
// reports its group's values and its own stay without effect.
int32_t Canvas::sortingLayerValue() const { return SortingLayers::layerValue(sortingCanvas()->sortingLayerName_); }
int32_t Canvas::sortingOrder() const { return sortingCanvas()->sortingOrder_; }

float Canvas::scaleFactor() const {
  const Canvas* root = rootCanvas();
  return root->scaleFactor_;
}

void Canvas::setScaleFactor(float f) {
  // Written as !(f > 0) so that NaN is turned away too. Zero must not get in, because
  // placeOnScreen divides by the factor.
  if (!(f > 0) || !std::isfinite(f) || f == scaleFactor_) return;
  scaleFactor_ = f;
  detail::settingsChanged();
  // Pixel-perfect graphics snap to the pixels the factor makes (nested canvases read the root's).
  if (gameObject())
    forEachBelow(gameObject(), [](Component* c) {
      if (auto* g = dynamic_cast<Graphic*>(c))
        if (Canvas* cv = g->canvas(); cv && cv->pixelPerfect()) g->setVerticesDirty();
    });
}

void Canvas::setReferencePixelsPerUnit(float ppu) {
  if (ppu == referencePixelsPerUnit_) return;
  referencePixelsPerUnit_ = ppu;
  detail::settingsChanged();
  // Images size sliced borders and native sizes by it.
  if (gameObject())
    forEachBelow(gameObject(), [this](Component* c) {
      // Graphics whose canvas() is a nested canvas are skipped, since this setting is kept per
      // canvas.
      if (auto* g = dynamic_cast<Graphic*>(c); g && g->canvas() == this) g->setAllDirty();
    });
}

void Canvas::setPixelPerfect(bool on) {
  if (on == pixelPerfect_) return;
  pixelPerfect_ = on;
  detail::settingsChanged();
  if (gameObject())
    forEachBelow(gameObject(), [this](Component* c) {
      if (auto* g = dynamic_cast<Graphic*>(c); g && g->canvas() == this) g->setVerticesDirty();
    });
}

// Disabled canvases above do not count, so the answer can change when an ancestor is enabled or
// disabled.
bool Canvas::isRootCanvas() const {
  GameObject* g = gameObject();
  return !g || !enabledCanvasAbove(g->parentObject());
}

// Keeps overwriting the result on the way up, so the last match, the topmost, wins. With enabled
// canvases A > B > C, C yields A. Without one above, the canvas is its own root, so the result is
// not null.
Canvas* Canvas::rootCanvas() const {
  const Canvas* root = this;
  for (GameObject* g = gameObject() ? gameObject()->parentObject() : nullptr; g; g = g->parentObject())
    for (auto& c : g->components())
      if (auto* cv = dynamic_cast<Canvas*>(c.get()); cv && cv->isActiveAndEnabled()) root = cv;
  return const_cast<Canvas*>(root);
}

// Climbs until a canvas overrides sorting or is a root. With A > B > C and only B overriding, C
// and B both yield B, and A yields itself.
Canvas* Canvas::sortingCanvas() const {
  const Canvas* c = this;
  while (!c->overrideSorting_ && !c->isRootCanvas()) {
    Canvas* above = enabledCanvasAbove(c->gameObject()->parentObject());
    if (!above) break;
    c = above;
  }
  return const_cast<Canvas*>(c);
}

Rect Canvas::pixelRect() const {
  const Canvas* root = rootCanvas();
  // A world space canvas with a camera also gets the camera's rect; without a camera the whole
  // screen is used.
  if (root->renderMode_ != RenderMode::ScreenSpaceOverlay && root->camera_) return root->camera_->pixelRect();
  return Rect{0, 0, float(App::screenWidth()), float(App::screenHeight())};
}

std::vector<Canvas*> Canvas::allCanvases() {
  std::vector<Canvas*> out;
  if (auto* s = detail::state())
    for (auto& r : s->canvases)
      if (Canvas* c = r.get(); c && c->isActiveAndEnabled()) out.push_back(c);
  return out;
}

std::vector<Canvas*> Canvas::sortedGroups() {
  std::vector<Canvas*> out;
  // Only canvases that head a sorting group are listed; collectGraphics gathers the graphics of
  // the rest under their head.
  for (Canvas* c : allCanvases())
    if (c->sortingCanvas() == c) out.push_back(c);
  // Ascending, so later entries draw on top: layer value 0 with order 5 comes before layer value 1
  // with order 0. The enable order decides between unrelated canvases with equal keys.
  std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) {
    int32_t la = a->sortingLayerValue(), lb = b->sortingLayerValue();
    if (la != lb) return la < lb;
    if (a->sortingOrder() != b->sortingOrder()) return a->sortingOrder() < b->sortingOrder();
    // A nested overriding canvas with the same keys draws over its parent's group.
    if (b->gameObject()->transform()->isChildOf(a->gameObject()->transform())) return true;
    if (a->gameObject()->transform()->isChildOf(b->gameObject()->transform())) return false;
    return a->enableOrder_ < b->enableOrder_;
  });
  return out;
}

namespace {
// Runs over every object of every canvas each frame: the types are told apart by the engine's own
// type records rather than dynamic_cast, whose type name compares add up here.
void collectGraphics(GameObject* g, const Canvas* owner, std::vector<Graphic*>& out) {
  // An inactive object hides its whole subtree, so the walk stops here.
  if (!g->activeInHierarchy()) return;
  for (auto& c : g->components()) {
    if (!c->type().isA(Canvas::staticType())) continue;
    auto* cv = static_cast<Canvas*>(c.get());
    // Leaves out this object and everything below it. A nested canvas that does not override
    // sorting falls through, and its graphics join the owner's list.
    if (cv != owner && cv->isActiveAndEnabled() && cv->sortingCanvas() == cv) return;  // its own sorting group
  }
  // A second pass, so that a graphic listed before a Canvas on the same object is not collected
  // before the check above. Parents go in before children and siblings in child order.
  for (auto& c : g->components())
    if (c->type().isA(Graphic::staticType()) && static_cast<Graphic*>(c.get())->isActiveAndEnabled())
      out.push_back(static_cast<Graphic*>(c.get()));
  Transform* t = g->transform();
  for (int i = 0; i < t->childCount(); ++i) collectGraphics(t->getChild(i)->gameObject(), owner, out);
}
}  // namespace

std::vector<Graphic*> Canvas::graphicsInDrawOrder() const {
  std::vector<Graphic*> out;
  if (gameObject()) collectGraphics(gameObject(), this, out);
  return out;
}

RectTransform* Canvas::rectTransform() const {
  Transform* t = transform();
  // The cast is repeated only when the transform object changes, as placeOnScreen asks for it
  // every frame.
  if (transformSeen_.get() != t) {
    transformSeen_ = t;
    rect_ = dynamic_cast<RectTransform*>(t);
  }
  return rect_;
}

void Canvas::placeOnScreen() {
  if (!isRootCanvas() || renderMode_ == RenderMode::WorldSpace) return;
  RectTransform* rt = rectTransform();
  if (!rt) return;
  Camera* cam = camera_.get();
  // Camera mode without a camera is laid out like an overlay.
  bool overlay = renderMode_ == RenderMode::ScreenSpaceOverlay || !cam;

  // This runs every frame: when neither the inputs nor the rect transform changed since the last
  // placement, there is nothing to do. The checks compare in place, cheapest first.
  Rect pixels;
  if (overlay) {
    const AppConfig& app = App::config();
    pixels = Rect{0, 0, float(app.screenWidth), float(app.screenHeight)};
  } else {
    pixels = cam->pixelRect();
  }
  // The parent counts because rotation and position are set in world space: when it moves, the
  // canvas has to be put back.
  auto parentUnchanged = [rt](const Placement& p) {
    const Transform* parent = rt->parent();
    return p.parent == parent &&
           (!parent || (p.parentPosition == parent->position() && p.parentRotation == parent->rotation() &&
                        p.parentScale == parent->lossyScale()));
  };
  auto rectUnchanged = [rt, &parentUnchanged](const Placement& p) {
    return p.sizeDelta == rt->sizeDelta() && p.anchored == rt->anchoredPosition3D() &&
           p.localScale == rt->localScale() && p.localRotation == rt->localRotation() && p.pivot == rt->pivot() &&
           p.anchorMin == rt->anchorMin() && p.anchorMax == rt->anchorMax() && parentUnchanged(p);
  };
  auto cameraUnchanged = [cam, this](const Placement& p) {
    // Mode 0 is the overlay layout, where cam may be null, so this returns before touching it.
    if (p.mode == 0) return true;
    Transform* ct = cam->transform();
    return p.planeDistance == planeDistance_ && p.orthographic == cam->orthographic &&
           p.cameraSize == cam->orthographicSize && p.cameraFov == cam->fieldOfView &&
           p.cameraPosition == ct->position() && p.cameraRotation == ct->rotation();
  };
  // The mode test has to precede cameraUnchanged: a recorded mode of 1 that matches means cam is
  // not null.
  if (placedValid_ && placed_.mode == (overlay ? 0 : 1) && placed_.scale == scaleFactor_ && placed_.pixels == pixels &&
      rectUnchanged(placed_) && cameraUnchanged(placed_))
    return;

  Placement now;
  now.mode = overlay ? 0 : 1;
  now.pixels = pixels;
  now.scale = scaleFactor_;
  if (!overlay) {
    Transform* ct = cam->transform();
    now.planeDistance = planeDistance_;
    now.orthographic = cam->orthographic;
    now.cameraSize = cam->orthographicSize;
    now.cameraFov = cam->fieldOfView;
    now.cameraPosition = ct->position();
    now.cameraRotation = ct->rotation();
  }
  auto recordRect = [rt](Placement& p) {
    p.parent = rt->parent();
    if (const Transform* parent = rt->parent()) {
      p.parentPosition = parent->position();
      p.parentRotation = parent->rotation();
      p.parentScale = parent->lossyScale();
    }
    p.anchorMin = rt->anchorMin(), p.anchorMax = rt->anchorMax(), p.pivot = rt->pivot();
    p.sizeDelta = rt->sizeDelta(), p.anchored = rt->anchoredPosition3D();
    p.localScale = rt->localScale(), p.localRotation = rt->localRotation();
  };

  float sf = scaleFactor_;
  Rect px = now.pixels;
  // Size in canvas units: 1920x1080 pixels at factor 2 give 960x540, which the scale of 2 brings
  // back to full size.
  Vector2 size{px.width / sf, px.height / sf};
  // Setters are called only for values that differ. The centred pivot matches the positions below,
  // which are those of the middle of the view.
  if (rt->anchorMin() != Vector2{0, 0}) rt->setAnchorMin({0, 0});
  if (rt->anchorMax() != Vector2{0, 0}) rt->setAnchorMax({0, 0});
  if (rt->pivot() != Vector2{0.5f, 0.5f}) rt->setPivot({0.5f, 0.5f});
  if (rt->sizeDelta() != size) rt->setSizeDelta(size);
  auto place = [rt](Quaternion rotation, Vector3 scale, Vector3 position) {
    if (rt->rotation() != rotation) rt->setRotation(rotation);
    if (rt->localScale() != scale) rt->setLocalScale(scale);
    if (rt->position() != position) rt->setPosition(position);
  };
  if (overlay) {
    // One world unit is one pixel here: a 1920x1080 screen puts the centre at (960, 540, 0).
    place(Quaternion{}, {sf, sf, sf}, {px.width * 0.5f, px.height * 0.5f, 0});
  } else {
    // Fill the camera's view at planeDistance.
    Transform* ct = cam->transform();
    float d = planeDistance_;
    // orthographicSize is half the view's height, so 5 gives 10. In perspective, a field of view
    // of 60 degrees at distance 100 gives 2 * 100 * tan(30°), about 115.5.
    float visibleHeight =
        cam->orthographic ? 2 * cam->orthographicSize : 2 * d * std::tan(cam->fieldOfView * 0.5f * kDegToRad);
    // World units per canvas unit: 115.5 over a height of 540 is about 0.214. A zero height takes
    // 1 instead of dividing by zero.
    float unit = size.y > 0 ? visibleHeight / size.y : 1.f;
    place(ct->rotation(), {unit, unit, unit}, ct->position() + ct->forward() * d);
  }
  // Recorded after the writes, so the next frame compares against what the setters left behind.
  // Recorded earlier, it would hold the old values and a changed canvas would be placed again.
  recordRect(now);
  placed_ = now;
  placedValid_ = true;
}

void Canvas::onEnable() {
  CanvasUpdate::ensureInstalled();
  if (auto* s = detail::state()) {
    // A fresh number on each enable, so a canvas enabled again sorts after others with equal keys.
    enableOrder_ = s->nextEnableOrder++;
    s->canvases.emplace_back(this);
  }
  detail::orderChanged();
  if (gameObject())
    forEachBelow(gameObject(), [](Component* c) {
      if (auto* g = dynamic_cast<Graphic*>(c)) g->setAllDirty();
    });
}

void Canvas::onDisable() {
  // Entries whose canvas is gone are swept out along with this one.
  if (auto* s = detail::state()) std::erase_if(s->canvases, [this](auto& r) { return !r || r.get() == this; });
  detail::orderChanged();
}

// ---- CanvasGroup -----------------------------------------------------------------------------

CanvasGroup::CanvasGroup() { registerCanvasComponents(); }

void CanvasGroup::setAlpha(float a) {
  if (!std::isfinite(a)) return;
  // Clamped before the comparison, so 1.5 on a group already at 1 notifies nobody.
  a = std::clamp(a, 0.f, 1.f);
  if (a == alpha_) return;
  alpha_ = a;
  changed();
}
void CanvasGroup::setInteractable(bool on) {
  if (on == interactable_) return;
  interactable_ = on;
  changed();
}
void CanvasGroup::setIgnoreParentGroups(bool on) {
  if (on == ignoreParentGroups_) return;
  ignoreParentGroups_ = on;
  changed();
}
// walkGroups skips disabled groups, so enabling or disabling one changes the result for the
// objects below, just as a new value does.
void CanvasGroup::onEnable() { changed(); }
void CanvasGroup::onDisable() { changed(); }
void CanvasGroup::changed() { notifyGroupListeners(gameObject()); }

namespace {
// Visits enabled groups from the object upwards. It returns false as soon as fn does, and true
// when the walk ends otherwise, also when there are no groups. ignoreParentGroups ends it only
// after the other groups on the same object were visited.
template <class F>
bool walkGroups(const GameObject* object, F&& fn) {
  for (const GameObject* g = object; g; g = g->parentObject()) {
    bool stop = false;
    for (auto& c : g->components())
      if (auto* cg = dynamic_cast<CanvasGroup*>(c.get()); cg && cg->isActiveAndEnabled()) {
        if (!fn(*cg)) return false;
        if (cg->ignoreParentGroups()) stop = true;
      }
    if (stop) break;
  }
  return true;
}
}  // namespace

// Alphas multiply: 0.5 inside 0.8 gives 0.4, or 0.5 if the inner group ignores its parents.
// Without groups the result is 1.
float CanvasGroup::inheritedAlpha(const GameObject* object) {
  float a = 1.f;
  walkGroups(object, [&](const CanvasGroup& g) {
    a *= g.alpha();
    return true;
  });
  return a;
}

// A single non-interactable group on the way up is enough to refuse, unless a nearer group ignores
// its parents.
bool CanvasGroup::allowsInteraction(const GameObject* object) {
  return walkGroups(object, [](const CanvasGroup& g) { return g.interactable(); });
}

bool CanvasGroup::allowsRaycasts(const GameObject* object) {
  return walkGroups(object, [](const CanvasGroup& g) { return g.blocksRaycasts(); });
}

}  // namespace engine::ui
