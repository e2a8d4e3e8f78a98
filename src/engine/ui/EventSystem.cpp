#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <unordered_map>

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

void EventSystem::setCurrent(EventSystem* system) {
  EventSystems* s = systems();
  if (!s || !system || std::find(s->enabled.begin(), s->enabled.end(), system) == s->enabled.end()) return;
  std::erase(s->enabled, system);
  s->enabled.push_back(system);
}

std::vector<EventSystem*> EventSystem::all() {
  EventSystems* s = systems();
  return s ? s->enabled : std::vector<EventSystem*>{};
}

void EventSystem::onEnable() {
  if (EventSystems* s = systems()) {
    std::erase(s->enabled, this);
    s->enabled.push_back(this);
  }
  if (!selected_ && firstSelected_) setSelectedGameObject(firstSelected_.get());
}

void EventSystem::onDisable() {
  if (EventSystems* s = systems()) std::erase(s->enabled, this);
  // Every module on the object, enabled or not: when the whole object goes inactive, the modules
  // may already have been disabled.
  if (gameObject())
    for (BaseInputModule* m : gameObject()->getComponents<BaseInputModule>()) m->deactivateModule();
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
    Log::warning("the selection was changed from inside a select or deselect handler; ignored", this);
    return;
  }
  if (selected_.get() == go) return;
  selecting_ = true;
  BaseEventData fresh(this);
  BaseEventData& e = data ? *data : fresh;
  if (GameObject* old = selected_.get())
    ExecuteEvents::execute<IDeselectHandler>(old, e, [](IDeselectHandler& h, BaseEventData& d) { h.onDeselect(d); });
  selected_ = go;
  if (go) ExecuteEvents::execute<ISelectHandler>(go, e, [](ISelectHandler& h, BaseEventData& d) { h.onSelect(d); });
  selecting_ = false;
}

void EventSystem::raycastAll(const PointerEventData& data, std::vector<RaycastResult>& results) const {
  results.clear();
  for (BaseRaycaster* r : BaseRaycaster::all()) {
    if (!r->isActiveAndEnabled()) continue;
    r->raycast(data, results);
  }
  // Hits are ordered by sorting layer and order, then by sorting group, then inside a group.
  // Groups with equal keys: an overlay drawn later first (overlays before canvases seen through a
  // camera), then the group with the nearest hit, then the one found first. Inside a group:
  // depth (higher first), distance (nearer first), the order found. The whole key is compared
  // lexicographically, so the order is well defined however the groups interleave.
  struct Group {
    uint64_t priority;
    float distance;
    size_t first;
  };
  struct Keyed {
    RaycastResult result;
    const Group* group;
    size_t index;
  };
  std::unordered_map<const void*, Group> groups;
  std::vector<const void*> keys(results.size());
  for (size_t i = 0; i < results.size(); ++i) {
    BaseRaycaster* m = results[i].module.get();
    keys[i] = m ? m->sortingGroupKey() : nullptr;
    auto [it, made] = groups.try_emplace(keys[i], Group{m ? m->renderOrderPriority() : 0, results[i].distance, i});
    if (!made) it->second.distance = std::min(it->second.distance, results[i].distance);
  }
  std::vector<Keyed> keyed;
  keyed.reserve(results.size());
  for (size_t i = 0; i < results.size(); ++i) keyed.push_back({std::move(results[i]), &groups.at(keys[i]), i});
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
    const RaycastResult& a = x.result;
    const RaycastResult& b = y.result;
    if (a.sortingLayer != b.sortingLayer) return a.sortingLayer > b.sortingLayer;
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
    if (x.group != y.group) {
      if (x.group->priority != y.group->priority) return x.group->priority > y.group->priority;
      if (x.group->distance != y.group->distance) return x.group->distance < y.group->distance;
      return x.group->first < y.group->first;
    }
    if (a.depth != b.depth) return a.depth > b.depth;
    if (a.distance != b.distance) return a.distance < b.distance;
    return x.index < y.index;
  });
  results.clear();
  for (auto& k : keyed) results.push_back(std::move(k.result));
}

bool EventSystem::isPointerOverGameObject(int32_t pointerId) const {
  BaseInputModule* m = currentInputModule();
  return m && m->isPointerOverGameObject(pointerId);
}

}  // namespace engine::ui
