/*
 * Turns GUI pointer events into a press, a drag of the rectangle and a release.
 */
#include "ui/overlay/GUIDrag.h"

#include "engine/core/App.h"

namespace halvorn {

namespace {
// Left and top edges count as inside, right and bottom edges do not, so rectangles that touch
// never share a point.
bool inside(const engine::Rect& r, engine::Vector2 p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}
}  // namespace

void GUIDrag::OnGUI(const GuiEvent& e) {
  using T = GuiEvent::Type;
  switch (e.type) {
    case T::MouseDown:
      if (!inside(Rect, e.mousePosition)) return;
      Pressing = true;
      Dragged = false;
      // Keeps the grabbed point under the pointer, so the rectangle does not jump when the drag
      // starts.
      MouseOffset = {e.mousePosition.x - Rect.x, e.mousePosition.y - Rect.y};
      return;
    // Dragged stays as it is, so the owner can still tell a click from a drag after the release.
    case T::MouseUp: Pressing = false; return;
    case T::MouseDrag: {
      if (!Pressing) return;
      Dragged = true;
      Rect.x = e.mousePosition.x - MouseOffset.x;
      Rect.y = e.mousePosition.y - MouseOffset.y;
      // Screen corners in GUI coordinates: top-left and bottom-right.
      const engine::Vector2 tl = Gui::screenToGui({0.f, float(engine::App::screenHeight())});
      const engine::Vector2 br = Gui::screenToGui({float(engine::App::screenWidth()), 0.f});
      if (Rect.x < tl.x)
        Rect.x = tl.x;
      else if (Rect.x + Rect.width > br.x)
        Rect.x = br.x - Rect.width;
      if (Rect.y < tl.y)
        Rect.y = tl.y;
      else if (Rect.y + Rect.height > br.y)
        Rect.y = br.y - Rect.height;
      return;
    }
    default: return;
  }
}

}  // namespace halvorn
