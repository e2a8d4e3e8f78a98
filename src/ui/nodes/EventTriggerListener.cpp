/*
 * Hands each event that the relay base receives to the one script callback stored for it, together
 * with the element's scene object.
 */
#include "ui/nodes/EventTriggerListener.h"

namespace halvorn {

EventTriggerListener* EventTriggerListener::Get(engine::GameObject* go) {
  if (!go) return nullptr;
  return go->getOrAddComponent<EventTriggerListener>();
}

void EventTriggerListener::deliver(Event what, engine::ui::BaseEventData& e) {
  // A copy is called: a callback may replace itself or destroy this listener.
  auto pointer = [&](const PointerDelegate& callback) {
    if (!callback) return;
    PointerDelegate copy = callback;
    // The cast is unchecked: it relies on the switch below sending only the eight pointer events
    // here. A new event without pointer data must go through plain instead.
    copy(gameObject(), static_cast<engine::ui::PointerEventData*>(&e));
  };
  auto plain = [&](const EventDelegate& callback) {
    if (!callback) return;
    EventDelegate copy = callback;
    copy(gameObject(), &e);
  };
  // There is no default case, so a compiler can warn when an Event value is added without a
  // branch.
  switch (what) {
    case Event::Click: return pointer(onClick);
    case Event::Down: return pointer(onDown);
    case Event::Up: return pointer(onUp);
    case Event::Enter: return pointer(onEnter);
    case Event::Exit: return pointer(onExit);
    case Event::BeginDrag: return pointer(onBeginDrag);
    case Event::Drag: return pointer(onDrag);
    case Event::EndDrag: return pointer(onEndDrag);
    case Event::Cancel: return plain(onCancel);
    case Event::Select: return plain(onSelect);
    case Event::UpdateSelect: return plain(onUpdateSelect);
  }
}

}  // namespace halvorn
