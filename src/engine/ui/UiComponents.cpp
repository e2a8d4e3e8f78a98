/*
 * Forwards to the registration functions of the toolkit's five areas in turn, keeping no state or
 * run-once guard of its own.
 */
#include "engine/ui/UiComponents.h"

#include "engine/ui/CanvasComponents.h"
#include "engine/ui/InputModule.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"

namespace engine::ui {

void registerUiComponents() {
  registerCanvasComponents();
  registerTextComponents();
  registerLayoutComponents();
  registerEventComponents();
  registerWidgetComponents();
}

}  // namespace engine::ui
