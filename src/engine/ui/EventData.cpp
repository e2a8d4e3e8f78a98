#include "engine/ui/EventData.h"

#include "engine/core/Failure.h"

namespace engine::ui::detail {

bool handlerEnabled(const Component* c) {
  auto* b = dynamic_cast<const Behaviour*>(c);
  return !b || b->isActiveAndEnabled();
}

void logHandlerException() { logCaughtException("in an event handler"); }

}  // namespace engine::ui::detail
