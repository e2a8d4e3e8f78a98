/*
 * Converts points between screen and GUI coordinates through one shared scale, and reduces the
 * frame's pointers to a single event.
 */
#include "ui/overlay/GuiEvent.h"

#include "engine/core/App.h"
#include "engine/input/Input.h"

namespace halvorn {

namespace {
float g_scale = 1.f;
}

float Gui::scale() { return g_scale; }
// Zero, negative and NaN scales become 1, which keeps the divisions in screenToGui valid.
void Gui::setScale(float s) { g_scale = s > 0.f ? s : 1.f; }

// At scale 2 on a screen 1080 high, screen point (200, 980) becomes (100, 50); guiToScreen
// reverses this.
engine::Vector2 Gui::screenToGui(engine::Vector2 screen) {
  const float h = float(engine::App::screenHeight());
  return {screen.x / g_scale, (h - screen.y) / g_scale};
}

engine::Vector2 Gui::guiToScreen(engine::Vector2 gui) {
  const float h = float(engine::App::screenHeight());
  return {gui.x * g_scale, h - gui.y * g_scale};
}

GuiEvent GuiEvent::fromPointers() {
  namespace in = engine::input::Input;
  GuiEvent e;
  // Stays Repaint for a touch that neither began, moved nor ended.
  e.type = Type::Repaint;
  if (in::touchCount() > 0) {
    auto t = in::getTouch(0);
    e.mousePosition = Gui::screenToGui(t->position);
    using P = engine::input::TouchPhase;
    if (t->phase == P::Began)
      e.type = Type::MouseDown;
    else if (t->phase == P::Ended || t->phase == P::Canceled)
      e.type = Type::MouseUp;
    else if (t->phase == P::Moved)
      e.type = Type::MouseDrag;
    return e;
  }
  // A held left mouse button is touch 0 above; without one the pointer only hovers.
  const engine::Vector3 m = in::mousePosition();
  e.mousePosition = Gui::screenToGui({m.x, m.y});
  return e;
}

}  // namespace halvorn
