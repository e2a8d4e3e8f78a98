#pragma once
// The immediate-mode GUI's frame of reference for the debugging aids: GUI coordinates have their
// origin at the screen's top-left corner, y growing downwards, in screen pixels divided by the
// GUI scale. A GUI event is one pointer happening in those coordinates; `GuiEvent::fromPointers`
// turns the frame's primary pointer (mouse button 0, or the first finger) into one.
#include <cstdint>

#include "engine/core/math/Vector.h"

namespace halvorn {

struct GuiEvent {
  enum class Type : int32_t { None = 0, MouseDown = 1, MouseUp = 2, MouseDrag = 3, Repaint = 4 };
  Type type = Type::None;
  engine::Vector2 mousePosition{};  // GUI coordinates

  // The event of this frame's primary pointer; Repaint when it did nothing.
  static GuiEvent fromPointers();
};

namespace Gui {
// The uniform GUI scale about (0, 0) (1 unless a component scales the GUI).
float scale();
void setScale(float s);
// A screen point (pixels from the lower-left corner) in GUI coordinates, and back.
engine::Vector2 screenToGui(engine::Vector2 screen);
engine::Vector2 guiToScreen(engine::Vector2 gui);
}  // namespace Gui

}  // namespace halvorn
