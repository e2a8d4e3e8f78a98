// The overlay on the headless display: the log lines in their severity colours, top down in GUI
// units scaled for the screen, and a rectangle that the mouse drags, drawn where its GUIDrag says
// (GUI coordinates have their origin at the top-left corner, the screen's at the bottom-left).
#include <cstdlib>
#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/PointerInput.h"
#include "engine/core/RectTransform.h"
#include "engine/render/Bitmap.h"
#include "engine/render/render_support.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "ui/overlay/GUIDrag.h"
#include "ui/overlay/ScreenLogger.h"

namespace {

using engine::Color32;
using engine::render::Bitmap;

// The owner of a GUIDrag: feeds it every frame's pointer event and shows its rectangle as an
// image on an overlay canvas of its own.
class DragBox : public engine::Behaviour {
  ENGINE_OBJECT(DragBox, engine::Behaviour)

 public:
  halvorn::GUIDrag drag{20, 100, 80, 60};

 protected:
  void awake() override {
    auto* canvas = gameObject()->addComponent<engine::ui::Canvas>();
    canvas->setSortingOrder(10);
    engine::GameObject* g = engine::GameObject::create("Box", true);
    g->transform()->setParent(transform(), false);
    g->addComponent<engine::ui::Image>()->setColor({0.f, 1.f, 0.f, 1.f});
    box_ = static_cast<engine::RectTransform*>(g->transform());
    box_->setAnchorMin({0, 0});
    box_->setAnchorMax({0, 0});
    box_->setPivot({0, 0});
  }
  void update() override {
    drag.OnGUI();
    const float s = halvorn::Gui::scale();
    const engine::Rect r = drag;
    box_->setAnchoredPosition(halvorn::Gui::guiToScreen({r.x, r.y + r.height}));
    box_->setSizeDelta({r.width * s, r.height * s});
  }

 private:
  engine::RectTransform* box_ = nullptr;
};

class OverlayRender : public engine::render::testing::RenderTest {
 protected:
  // 960 x 540: the overlay's GUI scale is 960 / 1920 + 540 / 1080 = 1, a record 20 pixels high.
  void SetUp() override {
    engine::Log::setEcho(false);
    openDisplay(960, 540);
  }
  void TearDown() override {
    rt_.reset();
    halvorn::Gui::setScale(1.f);
    engine::Log::setEcho(true);
  }
  void save(const Bitmap& b, const char* name) {
    if (const char* dir = std::getenv("HALVORN_UI_SNAPSHOTS")) {
      EXPECT_TRUE(engine::render::writePng(std::string(dir) + "/" + name, b));
    }
  }
};

// How many pixels of the band of rows [top, top + 20) from the top edge, left part, pass `is`.
template <class Pred>
int countInRecord(const Bitmap& b, int top, Pred is) {
  int n = 0;
  for (int y = top; y < top + 20; ++y)
    for (int x = 0; x < 300; ++x) n += is(b.screenPixel(x, b.height - 1 - y));
  return n;
}
bool white(Color32 c) { return c.r > 200 && c.g > 200 && c.b > 200; }
bool red(Color32 c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool yellow(Color32 c) { return c.r > 200 && c.g > 180 && c.b < 60; }

TEST_F(OverlayRender, LogLinesInTheirColoursAndADraggedRectangle) {
  engine::GameObject::create("Logger")->addComponent<halvorn::ScreenLogger>();
  auto* box = engine::GameObject::create("Drag", true)->addComponent<DragBox>();
  engine::Log::info("all is well");
  engine::Log::error("something broke");
  engine::Log::warning("careful now");
  frame();
  Bitmap b = frame();
  save(b, "overlay_lines.png");

  // Record i fills rows 20 i .. 20 i + 19 from the top, each in the colour of its severity only.
  EXPECT_GT(countInRecord(b, 0, white), 20);
  EXPECT_EQ(countInRecord(b, 0, red), 0);
  EXPECT_GT(countInRecord(b, 20, red), 20);
  EXPECT_EQ(countInRecord(b, 20, white), 0);
  EXPECT_GT(countInRecord(b, 40, yellow), 20);
  EXPECT_EQ(countInRecord(b, 60, [](Color32 c) { return c.r + c.g + c.b > 100; }), 0);

  // The rectangle: GUI (20, 100) .. (100, 160), so screen x 20..99 and y 380..439.
  EXPECT_PIXEL(b, 60, 410, (Color32{0, 255, 0, 255}));
  EXPECT_PIXEL(b, 10, 410, (Color32{0, 0, 0, 255}));
  EXPECT_PIXEL(b, 60, 370, (Color32{0, 0, 0, 255}));

  // The mouse presses inside it and drags it 300 right and 200 down (screen y falls).
  engine::PointerInput::pointerDown(-1, {30, 430});
  frame();
  engine::PointerInput::pointerMove(-1, {330, 230});
  frame();
  engine::PointerInput::pointerMove(-1, {331, 230});
  b = frame();
  save(b, "overlay_dragged.png");
  EXPECT_TRUE(box->drag.Pressing);
  EXPECT_TRUE(box->drag.Dragged);
  EXPECT_EQ(box->drag.Rect.x, 321);
  EXPECT_EQ(box->drag.Rect.y, 300);
  EXPECT_PIXEL(b, 360, 210, (Color32{0, 255, 0, 255}));
  EXPECT_PIXEL(b, 60, 410, (Color32{0, 0, 0, 255}));

  // Past the right edge it stops with its right edge on the screen's.
  engine::PointerInput::pointerMove(-1, {2000, 230});
  b = frame();
  EXPECT_EQ(box->drag.Rect.x, 880);
  EXPECT_PIXEL(b, 959, 210, (Color32{0, 255, 0, 255}));
  EXPECT_PIXEL(b, 879, 210, (Color32{0, 0, 0, 255}));
  engine::PointerInput::pointerUp(-1, {2000, 230});
  b = frame();
  EXPECT_FALSE(box->drag.Pressing);
  // The lines are still there, the press's own test line among them (white, fourth).
  EXPECT_GT(countInRecord(b, 20, red), 20);
  EXPECT_GT(countInRecord(b, 60, white), 20);
}

}  // namespace
