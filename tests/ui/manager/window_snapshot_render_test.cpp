// A loaded window on a headless 21:9 screen: the padding masks black at the sides and the
// window's image at its place, checked pixel by pixel.
#include <cstdlib>
#include <string>

#include "engine/render/Renderer.h"
#include "window_assets_support.h"

namespace {

using namespace uimanagertest;
using WindowSnapshotTest = WindowAssetsTest;

// The design is 1280 x 720 on a 2520 x 1080 screen: the root is 1680 x 720 canvas units at 1.5
// pixels a unit, so the window area is 1920 pixels wide and a black strip of 300 pixels covers
// each side.
TEST_F(WindowSnapshotTest, AWideScreenShowsTheWindowBetweenBlackStrips) {
  auto display = engine::render::Display::openHeadless(2520, 1080);
  ASSERT_TRUE(display) << display.error().message;
  // A blue backdrop far wider than the screen, and the two-coloured sprite at the centre.
  writeTemplate("UI/Wide.prefab", R"({"name": "Wide", "rect": true,
      "transform": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, "children": [
      {"name": "Backdrop", "rect": true,
       "transform": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [2000, 0]},
       "components": [{"type": "Image", "fields": {"color": [0, 0, 1, 1]}}]},
      {"name": "Logo", "rect": true,
       "transform": {"anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "sizeDelta": [100, 100]},
       "components": [{"type": "Image", "fields": {"sprite": {"asset": "UI/Atlas/Duo.png"}}}]}]})");
  tmp_.write("packaged/Resources/UI/Atlas/Duo.png", duoPng(8, 8));
  GameObject* window = loadWindow("UI/Wide.prefab");
  ASSERT_NE(window, nullptr);
  ASSERT_NE(at<engine::ui::Image>(window, "Logo")->sprite(), nullptr);
  frames(2);
  Bitmap b = (*display)->snapshot();
  // For a look by eye when HALVORN_UI_SNAPSHOTS names a folder.
  if (const char* dir = std::getenv("HALVORN_UI_SNAPSHOTS")) {
    EXPECT_TRUE(engine::render::writePng(std::string(dir) + "/wide_window.png", b));
  }
  ASSERT_EQ(b.width, 2520);
  ASSERT_EQ(b.height, 1080);
  EXPECT_FLOAT_EQ(UIManager::maxAdjustWidth, 200);

  struct Probe {
    int x, y;
    Color32 expected;
    const char* what;
  };
  const Probe probes[] = {
      {0, 540, kBlack, "left strip, outer edge"},     {150, 10, kBlack, "left strip, bottom"},
      {299, 1070, kBlack, "left strip, inner edge"},  {2220, 540, kBlack, "right strip, inner edge"},
      {2519, 540, kBlack, "right strip, outer edge"}, {302, 540, kBlue, "window area, left end"},
      {2217, 540, kBlue, "window area, right end"},   {1260, 1000, kBlue, "above the logo"},
      {1200, 540, kRed, "logo, left half"},           {1320, 540, kGreen, "logo, right half"},
      {1187, 467, kRed, "logo, lower-left corner"},   {1332, 612, kGreen, "logo, upper-right corner"},
      {1180, 540, kBlue, "left of the logo"},         {1340, 540, kBlue, "right of the logo"},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    EXPECT_TRUE(pixelIs(b, p.x, p.y, p.expected));
  }
}

}  // namespace
