/*
 * Resolves what an event only refers to: its event system, the current selection, and the cameras
 * behind its current and press hits.
 */
#include "engine/ui/EventData.h"

#include "engine/core/Failure.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Raycaster.h"

namespace engine::ui {

BaseEventData::BaseEventData(EventSystem* eventSystem) : eventSystem_(eventSystem) {}

EventSystem* BaseEventData::eventSystem() const {
  // Falls back to the current system when none was given or the given one is gone.
  if (EventSystem* es = eventSystem_.get()) return es;
  return EventSystem::current();
}

GameObject* BaseEventData::selectedObject() const {
  EventSystem* es = eventSystem();
  return es ? es->currentSelectedGameObject() : nullptr;
}

Camera* PointerEventData::enterEventCamera() const {
  BaseRaycaster* r = pointerCurrentRaycast.module.get();
  return r ? r->eventCamera() : nullptr;
}

Camera* PointerEventData::pressEventCamera() const {
  BaseRaycaster* r = pointerPressRaycast.module.get();
  return r ? r->eventCamera() : nullptr;
}

namespace detail {

// A component that is not a Behaviour has no enabled state, so it counts as enabled.
bool handlerEnabled(const Component* c) {
  auto* b = dynamic_cast<const Behaviour*>(c);
  return !b || b->isActiveAndEnabled();
}

void logHandlerException() { logCaughtException("in an event handler"); }

}  // namespace detail
}  // namespace engine::ui
