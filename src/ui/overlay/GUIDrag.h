#pragma once
// GUIDrag: a rectangle in GUI coordinates (GuiEvent.h) that the user drags with the mouse or a
// finger. The owner calls OnGUI for every GUI event of its GUI pass. A press inside the
// rectangle starts a press; moving while pressed drags it (kept on screen); a release ends the
// press. Converted to bool it is true when the last press did not turn into a drag, so a press
// and release without movement counts as a click. Main thread.
#include "engine/core/math/Rect.h"
#include "engine/core/math/Vector.h"
#include "ui/overlay/GuiEvent.h"

namespace halvorn {

class GUIDrag {
 public:
  engine::Rect Rect{};
  bool Pressing = false;
  bool Dragged = false;
  engine::Vector2 MouseOffset{};

  GUIDrag() = default;
  GUIDrag(float x, float y, float width, float height) : Rect{x, y, width, height} {}
  GUIDrag(engine::Vector2 position, engine::Vector2 size) : Rect{position.x, position.y, size.x, size.y} {}
  explicit GUIDrag(engine::Rect rect) : Rect(rect) {}

  // The frame's pointer event (GuiEvent::fromPointers).
  void OnGUI() { OnGUI(GuiEvent::fromPointers()); }
  void OnGUI(const GuiEvent& e);

  operator engine::Rect() const { return Rect; }
  explicit operator bool() const { return !Dragged; }
};

}  // namespace halvorn
