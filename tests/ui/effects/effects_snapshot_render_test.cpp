// On the headless display: a text with a vertical gradient over both its lines, and a button
// image drawn normally, with its material's "_ShowGray" switch on (grey) and with "_Rate" at
// one half (darkened).
#include <cstdlib>
#include <string>

#include "effects_support.h"
#include "engine/core/Material.h"
#include "engine/render/Bitmap.h"
#include "engine/render/Renderer.h"
#include "ui/effects/MyGradient.h"

namespace {

using engine::Color32;

class EffectsSnapshotTest : public effectstest::EffectsFixture {};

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

// Screen pixels have a lower-left origin; the overlay canvas is 400 x 200 with its centre at
// (200, 100).
TEST_F(EffectsSnapshotTest, AGradientTextAndAGreyedButton) {
  auto display = engine::render::Display::openHeadless(400, 200);
  ASSERT_TRUE(display) << display.error().message;

  // Two lines of text from red at the top to blue at the bottom, on the left half (the test
  // face draws each character as a solid block; the text starts at the widget's left edge, x 20).
  auto* t = text("Title", "MM\nMM", {-100, 0}, {160, 120}, 40);
  auto* grad = t->gameObject()->addComponent<halvorn::MyGradient>();
  grad->setTopColor(Color32{255, 0, 0, 255});
  grad->setBottomColor(Color32{0, 0, 255, 255});
  grad->setMultiLine(false);

  // Two orange buttons on the right half; the lower one is greyed through its own material.
  auto* normal = widget("Normal", {100, 50}, {80, 60})->addComponent<engine::ui::Image>();
  normal->setColor(engine::Color{1.f, 0.5f, 0.f, 1.f});
  auto* greyed = widget("Greyed", {100, -50}, {80, 60})->addComponent<engine::ui::Image>();
  greyed->setColor(engine::Color{1.f, 0.5f, 0.f, 1.f});
  engine::Material grey("UI/Default");
  grey.setFloat("_ShowGray", 1.f);
  greyed->setMaterial(&grey);
  // A small one in the middle, darkened by half through "_Rate" (the pressed look).
  auto* pressed = widget("Pressed", {0, -70}, {40, 40})->addComponent<engine::ui::Image>();
  pressed->setColor(engine::Color{1.f, 0.5f, 0.f, 1.f});
  engine::Material dark("UI/Default");
  dark.setFloat("_Rate", 0.5f);
  pressed->setMaterial(&dark);

  frames(2);
  engine::render::Bitmap b = (*display)->snapshot();
  if (const char* dir = std::getenv("HALVORN_UI_SNAPSHOTS")) {
    EXPECT_TRUE(engine::render::writePng(std::string(dir) + "/gradient_and_grey.png", b));
  }

  // Orange stays orange; the greyed one is its luminance (0.299 + 0.587 * 0.5 = 0.5925).
  EXPECT_TRUE(near(b.screenPixel(300, 150), Color32{255, 128, 0, 255}));
  EXPECT_TRUE(near(b.screenPixel(300, 50), Color32{151, 151, 151, 255}));
  EXPECT_TRUE(near(b.screenPixel(200, 30), Color32{128, 64, 0, 255}));

  // The text: pixels further up are redder and less blue, from the lower line to the upper one.
  int lowest = -1, highest = -1;
  for (int y = 0; y < 200; ++y) {
    Color32 c = b.screenPixel(40, y);
    if (c.r + c.b > 100) {
      if (lowest < 0) lowest = y;
      highest = y;
    }
  }
  ASSERT_GT(lowest, 0);
  ASSERT_GT(highest - lowest, 50) << "both lines should be drawn";
  Color32 bottom = b.screenPixel(40, lowest + 2), top = b.screenPixel(40, highest - 2);
  EXPECT_GT(bottom.b, 200) << rgba(bottom);
  EXPECT_LT(bottom.r, 50);
  EXPECT_GT(top.r, 200) << rgba(top);
  EXPECT_LT(top.b, 50);
}

}  // namespace
