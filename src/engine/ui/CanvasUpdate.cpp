#include "engine/ui/CanvasUpdate.h"

#include <algorithm>

#include "engine/core/Failure.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UiState_private.h"

namespace engine::ui {

namespace detail {
UiState* state() { return Runtime::service<UiState>(); }
void orderChanged() {
  if (auto* s = state()) ++s->orderVersion;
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
}  // namespace

void CanvasUpdate::ensureInstalled() {
  auto* s = state();
  if (!s || s->loopHookId) return;
  Runtime* rt = Runtime::current();
  if (!rt) return;
  s->loopHookId = rt->loop().addWillRenderHook([] { CanvasUpdate::performUpdate(); });
}

void CanvasUpdate::queueLayoutRebuild(RectTransform* root) {
  auto* s = state();
  if (!s || !root) return;
  ensureInstalled();
  for (auto& r : s->layoutQueue)
    if (r.get() == root) return;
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
  auto* s = state();
  if (!s || s->updating) return;
  s->updating = true;

  // 1. Scale and place the root canvases.
  runHooks(*s, CanvasUpdateStage::Scale);
  // By index: placing a canvas may enable or disable others.
  for (size_t i = 0; i < s->canvases.size(); ++i) {
    Canvas* c = s->canvases[i].get();
    if (c && c->isActiveAndEnabled()) guarded("placing a canvas", [c] { c->placeOnScreen(); });  // roots only
  }

  // 2. Layout.
  runHooks(*s, CanvasUpdateStage::PreLayout);
  for (int round = 0; round < kMaxRounds && !s->layoutQueue.empty(); ++round) {
    auto queue = std::move(s->layoutQueue);
    s->layoutQueue.clear();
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
