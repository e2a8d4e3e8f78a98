// GUIDrag: pressing, dragging inside the screen, and clicks without movement.
#include <gtest/gtest.h>

#include "engine/core/App.h"
#include "ui/overlay/GUIDrag.h"

namespace {

using halvorn::GUIDrag;
using halvorn::GuiEvent;
using T = GuiEvent::Type;

GuiEvent at(T type, float x, float y) { return GuiEvent{type, {x, y}}; }

class GuiDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::App::setScreenSize(800, 600);
    halvorn::Gui::setScale(2.f);  // the screen is 400 x 300 GUI units
  }
  void TearDown() override { halvorn::Gui::setScale(1.f); }
};

TEST_F(GuiDragTest, ARectangleDraggedPastAnEdgeStopsOnIt) {
  GUIDrag d(100, 100, 50, 40);
  d.OnGUI(at(T::MouseDown, 110, 120));
  EXPECT_TRUE(d.Pressing);
  EXPECT_EQ(d.MouseOffset, (engine::Vector2{10, 20}));
  d.OnGUI(at(T::MouseDrag, 200, 150));
  EXPECT_EQ(d.Rect.x, 190);
  EXPECT_EQ(d.Rect.y, 130);
  d.OnGUI(at(T::MouseDrag, 1000, 150));   // past the right edge
  EXPECT_EQ(d.Rect.x, 350);               // right edge on 400
  d.OnGUI(at(T::MouseDrag, -500, 1000));  // past the left and the bottom edges
  EXPECT_EQ(d.Rect.x, 0);
  EXPECT_EQ(d.Rect.y, 260);  // bottom edge on 300
  d.OnGUI(at(T::MouseDrag, 50, -100));
  EXPECT_EQ(d.Rect.y, 0);
  EXPECT_TRUE(d.Dragged);
  EXPECT_FALSE(bool(d));
  d.OnGUI(at(T::MouseUp, 50, 0));
  EXPECT_FALSE(d.Pressing);
  // Moves without a press change nothing.
  d.OnGUI(at(T::MouseDrag, 300, 200));
  EXPECT_EQ(static_cast<engine::Rect>(d).x, 40);
}

TEST_F(GuiDragTest, APressAndReleaseWithoutMovementIsAClick) {
  GUIDrag d(engine::Vector2{10, 10}, engine::Vector2{30, 30});
  d.OnGUI(at(T::MouseDown, 20, 20));
  d.OnGUI(at(T::Repaint, 20, 20));
  d.OnGUI(at(T::MouseUp, 20, 20));
  EXPECT_FALSE(d.Dragged);
  EXPECT_TRUE(bool(d));
  // A press outside does not start a press.
  d.OnGUI(at(T::MouseDown, 100, 100));
  EXPECT_FALSE(d.Pressing);
  d.OnGUI(at(T::MouseDrag, 120, 120));
  EXPECT_EQ(d.Rect.x, 10);
}

}  // namespace
