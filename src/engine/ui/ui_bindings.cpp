// The interface toolkit's script API: every area's bindings, and the component types templates
// can hold.
#include "engine/ui/UiBindings.h"

#include "engine/lua/bindings/EngineBindings.h"
#include "engine/ui/UiComponents.h"

namespace engine::ui {

void registerUiBindings(LuaState& s) {
  if (!s.registerOnce("ui")) return;
  engine::lua::registerMathBindings(s);
  engine::lua::registerCoreBindings(s);
  registerUiComponents();
  registerCanvasBindings(s);
  registerTextBindings(s);
  registerLayoutBindings(s);
  registerEventBindings(s);
  registerWidgetBindings(s);
}

}  // namespace engine::ui
