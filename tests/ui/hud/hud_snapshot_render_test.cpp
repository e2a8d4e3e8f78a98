// On the headless display: a green block in the world with a floating text rising from it and a
// head bar above it (half health, full mana), both on the scene canvas of the main camera.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/Bitmap.h"
#include "engine/render/Renderer.h"
#include "engine/render/Renderers.h"
#include "hud_support.h"

namespace {

using engine::Color32;
using engine::Vector3;

std::string rgba(Color32 c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}
::testing::AssertionResult near(Color32 actual, Color32 expected, int tolerance = 4) {
  auto close = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
  if (close(actual.r, expected.r) && close(actual.g, expected.g) && close(actual.b, expected.b))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << rgba(actual) << " is not " << rgba(expected);
}

struct HudSnapshotTest : hudtest::HudFixture {
  engine::Texture2D white{"white", 1, 1};
  std::unique_ptr<engine::Sprite> sprite;

  // The screen rectangle (pixels, lower-left origin) a widget covers.
  struct Box {
    float x0, y0, x1, y1;
    int cx() const { return int((x0 + x1) / 2); }
    int cy() const { return int((y0 + y1) / 2); }
  };
  Box screenBox(const engine::Transform* t) {
    auto corners = static_cast<const engine::RectTransform*>(t)->getWorldCorners();
    Vector3 a = camera_->worldToScreenPoint(corners[0]);
    Vector3 b = camera_->worldToScreenPoint(corners[2]);
    return {a.x, a.y, b.x, b.y};
  }
};

TEST_F(HudSnapshotTest, AFloatingTextAndAHeadBarOverAWorldObject) {
  auto display = engine::render::Display::openHeadless(800, 600);
  ASSERT_TRUE(display) << display.error().message;

  // A 2 x 2 unit green block 10 units ahead, a little below the middle.
  white.setPixels(1, 1, engine::TextureFormat::RGBA32, {255, 255, 255, 255});
  sprite = std::make_unique<engine::Sprite>("white", 1, 1);
  sprite->setTexture(&white);
  sprite->setPixelsPerUnit(0.5f);
  engine::Transform* monster = worldObject("Monster", {0, -1, 10});
  auto* body = monster->gameObject()->addComponent<engine::render::SpriteRenderer>();
  body->setSprite(sprite.get());
  body->color = engine::Color::green();

  // The head bar follows a point above the block.
  engine::Transform* headPoint = worldObject("HeadPoint", {0, 1.5f, 10});
  headPoint->setParent(monster, true);
  auto* head = monster->gameObject()->addComponent<halvorn::UHeadUI>();
  head->headUIPrefab = engine::ref(barTemplate());
  head->uiRootName = "Heads";
  head->target = engine::ref(headPoint);
  engine::GameObject* bar = head->Init();
  ASSERT_NE(bar, nullptr);
  head->HpChange(0.5f);

  // A white "88" rising from the block: a quarter second in, it has scaled to 1.5.
  halvorn::UHudText* hud = emitter(monster);
  hud->NewText("88", engine::Color::white(), 30, 1, 1, 1, 1, 1);
  for (int i = 0; i < 4; ++i) frame(0.0625);
  engine::render::Bitmap b = (*display)->snapshot();
  if (const char* dir = std::getenv("HALVORN_UI_SNAPSHOTS")) {
    EXPECT_TRUE(engine::render::writePng(std::string(dir) + "/hud_text_and_head_bar.png", b));
  }

  const Color32 kGreen{0, 255, 0, 255}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kBack{51, 51, 51, 255},
      kBlack{0, 0, 0, 255};
  // The block: the screen's middle column, below the centre.
  Vector3 blockCentre = camera_->worldToScreenPoint({0, -1, 10});
  // Left of the block and of everything else: the black background.
  EXPECT_TRUE(near(b.screenPixel(100, 300), kBlack));
  EXPECT_TRUE(near(b.screenPixel(int(blockCentre.x) - 40, int(blockCentre.y) - 40), kGreen));

  // The head bar sits over the head point: red on the left half of its upper line only, blue
  // along the lower one, the dark back around them.
  Box hp = screenBox(head->headUIEntry->hp->transform());
  Box mp = screenBox(head->headUIEntry->mp->transform());
  Vector3 headOnScreen = camera_->worldToScreenPoint(headPoint->position());
  Box whole = screenBox(bar->transform());
  EXPECT_NEAR(whole.cx(), headOnScreen.x, 1.5);
  EXPECT_NEAR(whole.cy(), headOnScreen.y, 1.5);
  EXPECT_TRUE(near(b.screenPixel(int(hp.x0 + (hp.x1 - hp.x0) * 0.25f), hp.cy()), kRed));
  EXPECT_TRUE(near(b.screenPixel(int(hp.x0 + (hp.x1 - hp.x0) * 0.75f), hp.cy()), kBack));
  EXPECT_TRUE(near(b.screenPixel(int(mp.x0 + (mp.x1 - mp.x0) * 0.75f), mp.cy()), kBlue));
  EXPECT_TRUE(near(b.screenPixel(int(whole.x0) + 2, whole.cy()), kBack));

  // The text: white blocks of the test face, centred on its label, a little up and right of the
  // block's centre, drawn over the green.
  Box label = screenBox(hud->mList.at(0)->text->transform());
  EXPECT_GT(label.cx(), blockCentre.x);
  EXPECT_GT(label.cy(), blockCentre.y);
  int whiteInLabel = 0;
  for (int x = int(label.x0); x < int(label.x1); ++x) {
    // Drawn at alpha 0.84 at this moment: light grey over black, pale over green.
    Color32 c = b.screenPixel(x, label.cy());
    whiteInLabel += c.r > 150 && c.g > 150 && c.b > 150 ? 1 : 0;
  }
  EXPECT_GT(whiteInLabel, 10);
}

}  // namespace
