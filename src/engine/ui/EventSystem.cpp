/*
 * Keeps a per-runtime list of enabled event systems, the last of which is current, and runs one
 * input module per update. The selection lives here: changing it sends deselect to the old object,
 * then select to the new one. Raycast hits are gathered from the active raycasters and sorted
 * front-most first.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/InputModule.h"
#include "engine/ui/Raycaster.h"

namespace engine::ui {

namespace {

struct EventSystems {
  std::vector<EventSystem*> enabled;  // in enable order
};

EventSystems* systems() { return Runtime::service<EventSystems>(); }

}  // namespace

EventSystem::EventSystem() { registerEventComponents(); }
EventSystem::~EventSystem() = default;

EventSystem* EventSystem::current() {
  EventSystems* s = systems();
  return s && !s->enabled.empty() ? s->enabled.back() : nullptr;
}

std::vector<EventSystem*> EventSystem::all() {
  EventSystems* s = systems();
  return s ? s->enabled : std::vector<EventSystem*>{};
}

void EventSystem::onEnable() {
  if (EventSystems* s = systems()) {
    // Erased first so that a system appears once, at the end, where current() looks.
    std::erase(s->enabled, this);
    s->enabled.push_back(this);
  }
  if (!selected_ && firstSelected_) setSelectedGameObject(firstSelected_.get());
}

void EventSystem::onDisable() {
  if (EventSystems* s = systems()) std::erase(s->enabled, this);
}

void EventSystem::update() { processInput(); }

void EventSystem::processInput() {
  if (!isActiveAndEnabled()) return;
  if (BaseInputModule* m = currentInputModule()) m->process();
}

BaseInputModule* EventSystem::currentInputModule() const {
  if (!gameObject()) return nullptr;
  for (BaseInputModule* m : gameObject()->getComponents<BaseInputModule>())
    if (m->isActiveAndEnabled()) return m;
  return nullptr;
}

void EventSystem::setSelectedGameObject(GameObject* go, BaseEventData* data) {
  if (selecting_) {
    // A handler would otherwise start a second change before the first has stored its result.
    Log::warning("the selection was changed from inside a select or deselect handler; ignored", this);
    return;
  }
  if (selected_.get() == go) return;
  selecting_ = true;
  BaseEventData fresh(this);
  BaseEventData& e = data ? *data : fresh;
  if (GameObject* old = selected_.get())
    ExecuteEvents::execute<IDeselectHandler>(old, e, [](IDeselectHandler& h, BaseEventData& d) { h.onDeselect(d); });
  // Stored between the two calls: deselect handlers still see the old selection, select handlers
  // the new one. Exceptions from handlers are caught in execute, so they cannot leave selecting_
  // set.
  selected_ = go;
  if (go) ExecuteEvents::execute<ISelectHandler>(go, e, [](ISelectHandler& h, BaseEventData& d) { h.onSelect(d); });
  selecting_ = false;
}

// Returns true when `a` is in front. The first key that differs decides, so sorting order 5 beats
// 3 whatever the distances are.
bool raycastComparer(const RaycastResult& a, const RaycastResult& b) {
  if (a.sortingLayer != b.sortingLayer) return a.sortingLayer > b.sortingLayer;
  if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
  BaseRaycaster* ma = a.module.get();
  BaseRaycaster* mb = b.module.get();
  if (ma != mb) {
    // Equal sorting keys on different canvases: the one drawn later is in front.
    uint64_t pa = ma ? ma->renderOrderPriority() : 0;
    uint64_t pb = mb ? mb->renderOrderPriority() : 0;
    if (pa != pb) return pa > pb;
  }
  if (a.depth != b.depth) return a.depth > b.depth;
  if (a.distance != b.distance) return a.distance < b.distance;
  return a.index < b.index;
}

void EventSystem::raycastAll(const PointerEventData& data, std::vector<RaycastResult>& results) const {
  results.clear();
  for (BaseRaycaster* r : BaseRaycaster::all()) {
    if (!r->isActiveAndEnabled()) continue;
    r->raycast(data, results);
  }
  // Stable, so hits equal in every key stay in raycaster order.
  std::stable_sort(results.begin(), results.end(), raycastComparer);
}

bool EventSystem::isPointerOverGameObject(int32_t pointerId) const {
  BaseInputModule* m = currentInputModule();
  return m && m->isPointerOverGameObject(pointerId);
}

}  // namespace engine::ui
