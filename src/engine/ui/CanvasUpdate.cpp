#include "engine/ui/CanvasUpdate.h"

#include <algorithm>

#include "engine/core/App.h"
#include "engine/core/Failure.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UiState_private.h"

namespace engine::ui {

namespace detail {
UiState* state() { return Runtime::service<UiState>(); }
void orderChanged() {
  if (auto* s = state()) ++s->orderVersion;
}
void settingsChanged() {
  if (auto* s = state()) ++s->settingsVersion;
}
}  // namespace detail

using detail::state;

namespace {
// Rebuilds queued while a pass runs are taken in the same pass, a few rounds at most: a layout
// that keeps changing itself must not hang the frame.
constexpr int kMaxRounds = 8;

// Runs in place, with nothing copied (this is on every frame's path): hooks added meanwhile run
// in the same pass, removed ones are only marked until the pass ends.
void runHooks(detail::UiState& s, CanvasUpdateStage stage) {
  if (s.hooksPerStage[int(stage)] == 0) return;
  for (size_t i = 0; i < s.hooks.size(); ++i) {
    detail::StageHook& h = s.hooks[i];
    if (h.removed || h.stage != stage) continue;
    try {
      h.fn();
    } catch (...) {
      logCaughtException("in an interface update hook");
    }
  }
}

template <class F>
void guarded(const char* where, F&& fn) {
  try {
    fn();
  } catch (...) {
    logCaughtException(where);
  }
}

void scaleAndPlace(Canvas* c, CanvasScaler* scaler) {
  if (scaler && scaler->isActiveAndEnabled()) guarded("scaling a canvas", [scaler] { scaler->handle(); });
  if (c->isActiveAndEnabled()) guarded("placing a canvas", [c] { c->placeOnScreen(); });  // roots only
}

// Step 1 of the pass. Scaling and placing read the screen, transforms and the canvas and scaler
// settings, each of which counts its changes: when none changed since the last time, only the
// canvases that follow a camera are placed again.
bool placedUnchanged(const detail::UiState& s) {
  const detail::UiState::Placed& p = s.placed;
  return p.valid && p.transforms == Transform::changeVersion() && p.settings == s.settingsVersion &&
         p.order == s.orderVersion && p.screenWidth == s.app.screenWidth && p.screenHeight == s.app.screenHeight &&
         p.screenDpi == s.app.screenDpi;
}

// Whether a pass would do nothing at all: nothing to place, queued, clipped, faded or hooked, and
// the draw order current.
bool idle(const detail::UiState& s) {
  return placedUnchanged(s) && s.cameraCanvases.empty() && s.layoutQueue.empty() && s.graphicQueue.empty() &&
         s.clippers.empty() && s.fading.empty() && s.hooks.empty() && s.drawnOrderVersion == s.orderVersion &&
         s.drawnHierarchyVersion == Transform::hierarchyVersion();
}

void scaleAndPlaceAll(detail::UiState& s) {
  const AppConfig& app = s.app;
  detail::UiState::Placed& p = s.placed;
  if (placedUnchanged(s)) {
    // By index: scaling or placing may enable or disable canvases.
    for (size_t i = 0; i < s.cameraCanvases.size(); ++i) {
      detail::UiState::CameraCanvas& cc = s.cameraCanvases[i];
      if (Canvas* c = cc.canvas.get()) scaleAndPlace(c, cc.scaler.get());
    }
    return;
  }
  // Taken before: what scaling and placing change themselves makes the next frame check once more
  // (and find nothing to do), and nothing they set off is taken as seen.
  p = {true,         Transform::changeVersion(), s.settingsVersion, s.orderVersion, app.screenWidth, app.screenHeight,
       app.screenDpi};
  for (size_t i = 0; i < s.scalers.size(); ++i)
    if (CanvasScaler* sc = s.scalers[i].get(); sc && sc->isActiveAndEnabled())
      guarded("scaling a canvas", [sc] { sc->handle(); });
  s.cameraCanvases.clear();
  for (size_t i = 0; i < s.canvases.size(); ++i) {
    Canvas* c = s.canvases[i].get();
    if (!c || !c->isActiveAndEnabled()) continue;
    guarded("placing a canvas", [c] { c->placeOnScreen(); });  // roots only
    if (c->renderMode() == RenderMode::ScreenSpaceCamera && c->worldCamera() && c->isRootCanvas()) {
      CanvasScaler* scaler = c->gameObject()->getComponent<CanvasScaler>();
      s.cameraCanvases.push_back({Ref<Canvas>(c), Ref<CanvasScaler>(scaler)});
    }
  }
}
}  // namespace

void CanvasUpdate::ensureInstalled() {
  auto* s = state();
  if (!s || s->loopHookId) return;
  Runtime* rt = Runtime::current();
  if (!rt) return;
  // The state lives as long as the runtime whose loop runs the hook: no lookup per frame.
  s->loopHookId = rt->loop().addWillRenderHook([s] {
    if (!idle(*s)) run(*s);
  });
}

void CanvasUpdate::queueLayoutRebuild(RectTransform* root) {
  auto* s = state();
  if (!s || !root) return;
  ensureInstalled();
  auto [at, added] = s->layoutQueued.try_emplace(root, root);
  if (!added) {
    if (at->second.get() == root) return;
    at->second = root;
  }
  s->layoutQueue.emplace_back(root);
}

void CanvasUpdate::queueGraphicRebuild(Graphic* graphic) {
  auto* s = state();
  if (!s || !graphic || graphic->queued_) return;
  ensureInstalled();
  graphic->queued_ = true;
  s->graphicQueue.emplace_back(graphic);
}

void CanvasUpdate::registerClipper(IClipper* clipper) {
  auto* s = state();
  if (!s || !clipper) return;
  ensureInstalled();
  if (std::find(s->clippers.begin(), s->clippers.end(), clipper) == s->clippers.end()) s->clippers.push_back(clipper);
}

void CanvasUpdate::unregisterClipper(IClipper* clipper) {
  if (auto* s = state()) std::erase(s->clippers, clipper);
}

int CanvasUpdate::addHook(CanvasUpdateStage stage, std::function<void()> fn) {
  auto* s = state();
  if (!s) return 0;
  ensureInstalled();
  int id = s->nextHookId++;
  s->hooks.push_back({id, stage, std::move(fn)});
  ++s->hooksPerStage[int(stage)];
  return id;
}

void CanvasUpdate::removeHook(int id) {
  auto* s = state();
  if (!s) return;
  for (auto& h : s->hooks)
    if (h.id == id && !h.removed) {
      --s->hooksPerStage[int(h.stage)];
      h.removed = true;
      s->hooksRemoved = true;
    }
  if (!s->updating && s->hooksRemoved) {
    std::erase_if(s->hooks, [](auto& h) { return h.removed; });
    s->hooksRemoved = false;
  }
}

bool CanvasUpdate::updating() {
  auto* s = state();
  return s && s->updating;
}

void CanvasUpdate::performUpdate() {
  if (auto* s = state()) run(*s);
}

void CanvasUpdate::run(detail::UiState& state) {
  detail::UiState* s = &state;
  if (s->updating || idle(state)) return;
  s->updating = true;

  // 1. Scale and place the root canvases.
  runHooks(*s, CanvasUpdateStage::Scale);
  scaleAndPlaceAll(*s);

  // 2. Layout.
  runHooks(*s, CanvasUpdateStage::PreLayout);
  for (int round = 0; round < kMaxRounds && !s->layoutQueue.empty(); ++round) {
    auto queue = std::move(s->layoutQueue);
    s->layoutQueue.clear();
    s->layoutQueued.clear();
    // Parents first, so that a child root sees its final parent size.
    std::vector<RectTransform*> roots;
    for (auto& r : queue)
      if (RectTransform* t = r.get(); t && t->gameObject()->activeInHierarchy()) roots.push_back(t);
    auto depthOf = [](const Transform* t) {
      int d = 0;
      for (; t; t = t->parent()) ++d;
      return d;
    };
    std::stable_sort(roots.begin(), roots.end(),
                     [&](RectTransform* a, RectTransform* b) { return depthOf(a) < depthOf(b); });
    for (RectTransform* t : roots) {
      Ref<RectTransform> keep(t);
      if (keep) guarded("rebuilding a layout", [t] { LayoutRebuilder::forceRebuildLayoutImmediate(t); });
    }
  }
  runHooks(*s, CanvasUpdateStage::PostLayout);

  // 3. Clipping.
  if (!s->clippers.empty()) {
    auto clippers = s->clippers;
    for (IClipper* c : clippers)
      if (std::find(s->clippers.begin(), s->clippers.end(), c) != s->clippers.end())
        guarded("clipping", [c] { c->performClipping(); });
  }

  // 4. Meshes and cross-fades.
  for (int round = 0; round < kMaxRounds && !s->graphicQueue.empty(); ++round) {
    auto queue = std::move(s->graphicQueue);
    s->graphicQueue.clear();
    for (auto& r : queue) {
      Graphic* g = r.get();
      if (!g) continue;
      g->queued_ = false;
      if (!g->isActiveAndEnabled()) continue;  // rebuilt when it is enabled again
      guarded("building a mesh", [g] { g->rebuild(); });
    }
  }
  if (!s->fading.empty()) {
    float dt = Time::deltaTime(), udt = Time::unscaledDeltaTime();
    auto fading = s->fading;
    for (auto& r : fading)
      if (Graphic* g = r.get()) g->tickCrossFade(dt, udt);
    std::erase_if(s->fading, [](auto& r) { return !r || !r->crossFading(); });
  }

  // 5. Draw order.
  runHooks(*s, CanvasUpdateStage::PreRender);
  if (s->drawnOrderVersion != s->orderVersion || s->drawnHierarchyVersion != Transform::hierarchyVersion()) {
    s->drawnOrderVersion = s->orderVersion;
    s->drawnHierarchyVersion = Transform::hierarchyVersion();
    for (Canvas* c : Canvas::sortedGroups()) {
      int32_t depth = 0;
      for (Graphic* g : c->graphicsInDrawOrder()) g->depth_ = depth++;
    }
  }
  s->updating = false;
  if (s->hooksRemoved) {
    std::erase_if(s->hooks, [](auto& h) { return h.removed; });
    s->hooksRemoved = false;
  }
}

}  // namespace engine::ui
