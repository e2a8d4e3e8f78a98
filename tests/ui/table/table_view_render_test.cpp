// On the headless display: a two-column table of coloured cells in a clipped scroll view,
// scrolled by one and a half rows. The view shows the lower half of row 1, rows 2 to 4 whole and
// the upper half of row 5; the spare rows outside it are clipped away.
#include <cstdlib>
#include <string>

#include "engine/core/math/Color.h"
#include "engine/render/Bitmap.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Mask.h"
#include "table_support.h"

namespace {

using engine::Color32;
using engine::GameObject;
using engine::Vector2;
using tabletest::rectOf;

std::string rgba(Color32 c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}
::testing::AssertionResult near(Color32 actual, Color32 expected) {
  auto close = [](int a, int b) { return std::abs(a - b) <= 3; };
  if (close(actual.r, expected.r) && close(actual.g, expected.g) && close(actual.b, expected.b) &&
      close(actual.a, expected.a))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << rgba(actual) << " is not " << rgba(expected);
}

const Color32 kPalette[] = {{230, 40, 40, 255},  {40, 200, 60, 255},  {50, 80, 230, 255}, {240, 220, 40, 255},
                            {220, 60, 220, 255}, {40, 210, 220, 255}, {250, 140, 20, 255}};
Color32 colourOf(int index) { return kPalette[index % 7]; }

class TableSnapshot : public tabletest::TableFixture {};

TEST_F(TableSnapshot, ColouredCellsScrolledPartWay) {
  engine::App::setScreenSize(400, 300);
  auto display = engine::render::Display::openHeadless(400, 300);
  ASSERT_TRUE(display) << display.error().message;

  // A 200 x 200 view in the middle of the screen: x 100-300, y 50-250 (lower-left origin).
  makeTable({200, 200});
  scroll_->gameObject()->addComponent<engine::ui::RectMask2D>();
  table_->ConstraintCount = 0;  // two 100-wide cells a row
  table_->cellWidth = 100;
  table_->cellHeight = 50;
  table_->onUpdateItem = [this](GameObject* item, int32_t index, Vector2 size) {
    if (!item) {
      ++created_;
      item = GameObject::create("Cell", true);
      rectOf(item)->setSizeDelta(size);
      item->addComponent<engine::ui::Image>();
    }
    item->getComponent<engine::ui::Image>()->setColor(engine::toColor(colourOf(index)));
    return item;
  };
  frame();
  table_->ReloadData(-1);
  scrollTo({0, 75});
  frame();

  engine::render::Bitmap b = (*display)->snapshot();
  if (const char* dir = std::getenv("HALVORN_UI_SNAPSHOTS")) {
    EXPECT_TRUE(engine::render::writePng(std::string(dir) + "/table_view_scrolled.png", b));
  }

  EXPECT_EQ(table_->ConstraintCount, 2);
  EXPECT_EQ(indices(), range(0, 13));  // rows 1-5 in view and a spare row on either side
  const Color32 background = b.screenPixel(20, 20);
  // Row 1 (cells 2, 3) shows its lower half at the top of the view.
  EXPECT_TRUE(near(b.screenPixel(150, 240), colourOf(2)));
  EXPECT_TRUE(near(b.screenPixel(250, 230), colourOf(3)));
  EXPECT_TRUE(near(b.screenPixel(150, 200), colourOf(4)));
  EXPECT_TRUE(near(b.screenPixel(250, 150), colourOf(7)));
  EXPECT_TRUE(near(b.screenPixel(150, 100), colourOf(8)));
  // Row 5 is cut at the view's bottom edge; the rows around the view are clipped.
  EXPECT_TRUE(near(b.screenPixel(250, 60), colourOf(11)));
  EXPECT_TRUE(near(b.screenPixel(150, 40), background));
  EXPECT_TRUE(near(b.screenPixel(150, 260), background));
  EXPECT_TRUE(near(b.screenPixel(50, 150), background));
}

}  // namespace
