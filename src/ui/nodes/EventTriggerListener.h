#pragma once
// Relays the pointer and selection events of one interface element to script callbacks: each
// callback gets the element's scene object and the event. An unset callback is skipped.
// Get(go) gives the element's listener, adding one when it has none. Main thread only.
#include <functional>

#include "engine/core/Component.h"
#include "engine/ui/EventData.h"

namespace halvorn {

// The engine's handler interfaces, each turned into one call of deliver(). It is a base of its
// own because the listener's callback fields carry the names of some of the handlers
// (onBeginDrag, onDrag, onEndDrag, onCancel, onSelect).
class EventTriggerRelay : public engine::Behaviour,
                          public engine::ui::IPointerClickHandler,
                          public engine::ui::IPointerDownHandler,
                          public engine::ui::IPointerUpHandler,
                          public engine::ui::IPointerEnterHandler,
                          public engine::ui::IPointerExitHandler,
                          public engine::ui::IBeginDragHandler,
                          public engine::ui::IDragHandler,
                          public engine::ui::IEndDragHandler,
                          public engine::ui::ICancelHandler,
                          public engine::ui::ISelectHandler,
                          public engine::ui::IUpdateSelectedHandler {
  ENGINE_OBJECT(EventTriggerRelay, engine::Behaviour)

 public:
  enum class Event { Click, Down, Up, Enter, Exit, BeginDrag, Drag, EndDrag, Cancel, Select, UpdateSelect };

  void onPointerClick(engine::ui::PointerEventData& e) final { deliver(Event::Click, e); }
  void onPointerDown(engine::ui::PointerEventData& e) final { deliver(Event::Down, e); }
  void onPointerUp(engine::ui::PointerEventData& e) final { deliver(Event::Up, e); }
  void onPointerEnter(engine::ui::PointerEventData& e) final { deliver(Event::Enter, e); }
  void onPointerExit(engine::ui::PointerEventData& e) final { deliver(Event::Exit, e); }
  void onBeginDrag(engine::ui::PointerEventData& e) final { deliver(Event::BeginDrag, e); }
  void onDrag(engine::ui::PointerEventData& e) final { deliver(Event::Drag, e); }
  void onEndDrag(engine::ui::PointerEventData& e) final { deliver(Event::EndDrag, e); }
  void onCancel(engine::ui::BaseEventData& e) final { deliver(Event::Cancel, e); }
  void onSelect(engine::ui::BaseEventData& e) final { deliver(Event::Select, e); }
  void onUpdateSelected(engine::ui::BaseEventData& e) final { deliver(Event::UpdateSelect, e); }

 protected:
  EventTriggerRelay() = default;
  // `e` is a PointerEventData for the eight pointer events.
  virtual void deliver(Event what, engine::ui::BaseEventData& e) = 0;
};

class EventTriggerListener : public EventTriggerRelay {
  ENGINE_OBJECT(EventTriggerListener, EventTriggerRelay)

 public:
  using PointerDelegate = std::function<void(engine::GameObject*, engine::ui::PointerEventData*)>;
  using EventDelegate = std::function<void(engine::GameObject*, engine::ui::BaseEventData*)>;

  PointerDelegate onClick;
  PointerDelegate onDown;
  PointerDelegate onUp;
  PointerDelegate onEnter;
  PointerDelegate onExit;
  PointerDelegate onBeginDrag;
  PointerDelegate onDrag;
  PointerDelegate onEndDrag;
  EventDelegate onCancel;
  EventDelegate onSelect;
  EventDelegate onUpdateSelect;

  // The listener on `go`, added when it has none; null for null.
  static EventTriggerListener* Get(engine::GameObject* go);

 protected:
  void deliver(Event what, engine::ui::BaseEventData& e) override;
};

}  // namespace halvorn
