// A chat-like rich text drawn on a headless screen in a real font: a coloured name, CJK text, a
// link with its underline and an image. Chosen pixels are checked at the places the layout gave
// its objects; HALVORN_UI_SNAPSHOTS names a folder to keep the screen in for a look by eye.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "assets/LoadManager.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Loop.h"
#include "engine/core/Prefs.h"
#include "engine/core/Runtime.h"
#include "engine/render/Bitmap.h"
#include "engine/render/Renderer.h"
#include "engine/render/render_support.h"
#include "engine/ui/Canvas.h"
#include "support/TestSupport.h"
#include "ui/richtext/RichText.h"

namespace richtexttest {
namespace {

using engine::Color32;
using engine::render::Bitmap;
using namespace halvorn::MyRichText;

constexpr int32_t kScreenW = 340, kScreenH = 110;
constexpr float kLeft = 12, kBottom = 14;  // the rich text's lower-left corner on the screen
constexpr Color32 kBlack{0, 0, 0, 255}, kGem{40, 200, 90, 255}, kUnderline{0, 0, 255, 255};

// A screen rectangle in whole pixels: [x0, x1) x [y0, y1).
struct Box {
  int32_t x0, y0, x1, y1;
  bool contains(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

class RichTextRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setEcho(false);
    engine::AppConfig config;
    config.dataPath = (tmp_.path / "data").string();
    config.packagedPath = (tmp_.path / "packaged").string();
    std::filesystem::create_directories(config.dataPath);
    std::filesystem::create_directories(tmp_.path / "packaged" / "Resources" / "Icons");
    engine::App::configure(config);
    rt_ = std::make_unique<engine::Runtime>();
    halvorn::LoadManager::SetUseResourceOnly(true);
    engine::GameObject::create("LoadManager")->addComponent<halvorn::LoadManager>();
    auto display = engine::render::Display::openHeadless(kScreenW, kScreenH);
    ASSERT_TRUE(display) << display.error().message;
    display_ = *display;
  }
  void TearDown() override {
    rt_.reset();
    halvorn::LoadManager::SetUseResourceOnly(false);
    engine::Prefs::close();
    engine::App::reset();
    engine::Log::setEcho(true);
  }

  // A solid w x h sprite at Resources/<rel>.
  void writeSprite(const std::string& rel, int32_t w, int32_t h, Color32 c) {
    auto path = tmp_.path / "packaged" / "Resources" / rel;
    ASSERT_TRUE(engine::render::writePng(path.string(), Bitmap(w, h, c)));
  }

  // A rich text on a screen canvas, its lower-left corner at (kLeft, kBottom).
  RichText* makeRich() {
    engine::GameObject* canvas = engine::GameObject::create("Canvas", true);
    canvas->addComponent<engine::ui::Canvas>();
    engine::GameObject* go = engine::GameObject::create("Chat", true);
    go->transform()->setParent(canvas->transform(), false);
    auto* rt = static_cast<engine::RectTransform*>(go->transform());
    rt->setAnchorMin({0, 0});
    rt->setAnchorMax({0, 0});
    rt->setPivot({0, 0});
    rt->setAnchoredPosition({kLeft, kBottom});
    auto* rich = go->addComponent<RichText>();
    rich->setFontName("DejaVu Sans");
    rich->setFontSize(20);
    rich->setFontColor(engine::Color::white());
    rich->setMaxWidth(300);
    return rich;
  }

  // The screen box of a placed object (its rectangle, scaled, from its lower-left corner).
  static Box boxOf(const RichText::RichTextObj& o) {
    engine::RectTransform* rt = o.rectTranfrom.get();
    engine::Vector2 p = rt->anchoredPosition();
    engine::Rect r = rt->rect();
    float w = r.width * rt->localScale().x, h = r.height * rt->localScale().y;
    float x = kLeft + p.x, y = kBottom + p.y;
    return {int32_t(std::lround(x)), int32_t(std::lround(y)), int32_t(std::lround(x + w)), int32_t(std::lround(y + h))};
  }
  static bool lit(Color32 c) { return c.r > 100 || c.g > 100 || c.b > 100; }

  void keep(const Bitmap& b, const std::string& name) {
    if (const char* dir = std::getenv("HALVORN_UI_SNAPSHOTS"))
      (void)engine::render::writePng(std::string(dir) + "/" + name + ".png", b);
  }

  testsupport::TempDir tmp_{"halvorn-richtext-render"};
  std::unique_ptr<engine::Runtime> rt_;
  engine::render::Display* display_ = nullptr;
};

TEST_F(RichTextRenderTest, AChatLineShowsItsNameCjkTextLinkAndImageInPlace) {
  writeSprite("Icons/gem.png", 18, 18, kGem);
  RichText* rich = makeRich();
  rich->setText(
      "<richText color=\"255,200,0\">Ayla: </richText>你好世界"
      "<richImage>Icons/gem.png</richImage>\n"
      "<richText linkId=\"7\" color=\"120,160,255\" underLineColor=\"0,0,255\">[Sword]</richText> 中文");
  rt_->loop().step(1.0 / 60);  // lays the text out; the canvas sizes the runs
  rt_->loop().step(1.0 / 60);
  Bitmap b = display_->snapshot();
  keep(b, "richtext_chat");

  // Find the objects: the CJK run of the first line, the image, the link run.
  const RichText::RichTextObj *cjk = nullptr, *image = nullptr, *link = nullptr;
  for (const auto& line : rich->lines())
    for (const auto& o : line.objs) {
      if (!o.item || !o.rectTranfrom) continue;
      if (o.item->_type == RichItemType::RICH_ITEM_IMAGE) image = &o;
      if (const auto* t = o.text()) {
        if (t->text() == "你好世界") cjk = &o;
        if (t->text() == "[Sword]") link = &o;
      }
    }
  ASSERT_TRUE(cjk && image && link);
  ASSERT_EQ(rich->lines().size(), 2u);

  // The image's colour fills its place (18 x 18 at native size).
  Box img = boxOf(*image);
  EXPECT_EQ(img.x1 - img.x0, 18);
  EXPECT_EQ(img.y1 - img.y0, 18);
  EXPECT_PIXEL(b, (img.x0 + img.x1) / 2, (img.y0 + img.y1) / 2, kGem);
  EXPECT_PIXEL(b, img.x0 + 1, img.y0 + 1, kGem);
  EXPECT_PIXEL(b, img.x1 - 2, img.y1 - 2, kGem);

  // The CJK glyphs leave ink inside their run's box, in each quarter of it (four characters),
  // and the box lies on the first (upper) line, right of the name.
  Box han = boxOf(*cjk);
  EXPECT_GT(han.x1 - han.x0, 60);  // four full-width characters at size 20
  Box line1{int32_t(kLeft), int32_t(kBottom) + int32_t(rich->lines().back().height + float(rich->LineSpace())),
            int32_t(kLeft) + 300, int32_t(kBottom) + int32_t(rich->ContentHeight())};
  EXPECT_GE(han.y0, line1.y0 - 1);
  EXPECT_LE(han.y1, line1.y1 + 1);
  int32_t quarter = (han.x1 - han.x0) / 4;
  for (int q = 0; q < 4; ++q) {
    int inked = 0;
    for (int32_t y = han.y0; y < han.y1; ++y)
      for (int32_t x = han.x0 + q * quarter; x < han.x0 + (q + 1) * quarter; ++x) inked += lit(b.screenPixel(x, y));
    EXPECT_GT(inked, 10) << "character " << q << " of the CJK run has no ink";
  }

  // The link's underline: one blue row under the whole run, at its lower edge.
  Box under = boxOf(*link);
  int blue = 0;
  for (int32_t x = under.x0; x < under.x1; ++x)
    blue += ::engine::render::testing::near(b.screenPixel(x, under.y0), kUnderline);
  EXPECT_GE(blue, under.x1 - under.x0 - 1) << "the underline row of the link is not blue";
  EXPECT_PIXEL(b, under.x0 - 2, under.y0, kBlack);  // it stops where the run does

  // Nothing is drawn outside the rich text's rectangle.
  Box all{int32_t(kLeft), int32_t(kBottom), int32_t(kLeft + rich->ContentWidth()),
          int32_t(kBottom + rich->ContentHeight())};
  int outside = 0;
  for (int32_t y = 0; y < kScreenH; ++y)
    for (int32_t x = 0; x < kScreenW; ++x)
      if (!all.contains(x, y) && !::engine::render::testing::near(b.screenPixel(x, y), kBlack)) ++outside;
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace richtexttest
