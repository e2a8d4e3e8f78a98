// MyGradient on text meshes: one gradient per character quad, or one over the whole widget.
#include <algorithm>

#include "effects_support.h"
#include "engine/core/Template.h"
#include "ui/effects/EffectsBindings.h"
#include "ui/effects/MyGradient.h"

namespace {

using engine::Color32;
using halvorn::MyGradient;

class GradientTest : public effectstest::EffectsFixture {};

constexpr Color32 kTop{250, 10, 0, 255};
constexpr Color32 kBottom{0, 10, 250, 55};

TEST_F(GradientTest, PerCharacterEachQuadRunsTopToBottom) {
  auto* t = text("Two", "ab\ncd", {0, 0}, {300, 100});
  auto* g = t->gameObject()->addComponent<MyGradient>();
  g->setTopColor(kTop);
  g->setBottomColor(kBottom);
  frames();
  const auto& v = t->mesh().vertices();
  ASSERT_EQ(v.size(), 16u);  // four characters
  for (size_t q = 0; q < v.size(); q += 4) {
    SCOPED_TRACE(q / 4);
    EXPECT_EQ(v[q].color, kTop);
    EXPECT_EQ(v[q + 1].color, kTop);
    EXPECT_EQ(v[q + 2].color, kBottom);
    EXPECT_EQ(v[q + 3].color, kBottom);
    EXPECT_GT(v[q].position.y, v[q + 2].position.y);  // the first two are the upper edge
  }
}

TEST_F(GradientTest, OverTheWholeWidgetTheGradientRunsFromTheBottomLineToTheTopLine) {
  auto* t = text("Two", "ab\ncd", {0, 0}, {300, 100});
  auto* g = t->gameObject()->addComponent<MyGradient>();
  g->setTopColor(kTop);
  g->setBottomColor(kBottom);
  g->setMultiLine(false);
  frames();
  const auto& v = t->mesh().vertices();
  ASSERT_EQ(v.size(), 16u);
  auto [lo, hi] =
      std::minmax_element(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.position.y < b.position.y; });
  const float ymin = lo->position.y, ymax = hi->position.y;
  for (const auto& x : v) {
    float t01 = (x.position.y - ymin) / (ymax - ymin);
    SCOPED_TRACE(t01);
    EXPECT_NEAR(x.color.r, 250 * t01, 1.0);
    EXPECT_NEAR(x.color.b, 250 * (1 - t01), 1.0);
    EXPECT_NEAR(x.color.a, 55 + 200 * t01, 1.0);
    EXPECT_EQ(x.color.g, 10);
  }
  // The top edge of the first line is the top colour, the bottom edge of the second the bottom
  // colour; the bottom of the first line lies in between.
  EXPECT_EQ(v[0].color, kTop);
  EXPECT_EQ(v[10].color, kBottom);
  EXPECT_GT(v[2].color.r, 0);
  EXPECT_LT(v[2].color.r, 250);

  // Switched off, the widget keeps its own colour again.
  g->setEnabled(false);
  frames();
  EXPECT_EQ(t->mesh().vertices()[0].color, (Color32{255, 255, 255, 255}));
}

// A template names the effect and sets its colours (8-bit channels) and its mode; the copy of a
// live tree keeps them.
TEST_F(GradientTest, TemplatesSetItsColoursAndModeAndCopiesKeepThem) {
  halvorn::RegisterEffectsComponents();
  auto made = engine::instantiate(nlohmann::json::parse(R"({ "name": "Title", "rect": true, "components": [
      { "type": "Text" },
      { "type": "MyGradient", "fields": { "topColor": [250, 10, 0, 255], "bottomColor": [0, 10, 250],
                                          "MultiLine": false } } ] })"),
                                  canvas_->transform());
  ASSERT_TRUE(made) << made.message();
  auto* g = (*made)->getComponent<MyGradient>();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->topColor(), kTop);
  EXPECT_EQ(g->bottomColor(), (Color32{0, 10, 250, 255}));
  EXPECT_FALSE(g->multiLine());
  auto* copy = engine::instantiate(**made)->getComponent<MyGradient>();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->topColor(), kTop);
  EXPECT_EQ(copy->bottomColor(), (Color32{0, 10, 250, 255}));
  EXPECT_FALSE(copy->multiLine());
}

}  // namespace
