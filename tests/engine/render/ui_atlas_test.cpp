// The glyph atlas: glyphs rasterised once, packed with gaps, growth and rebuilds, and text meshes
// that follow them.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GlyphAtlas.h"
#include "engine/ui/Text.h"

using namespace engine;
using namespace engine::ui;

namespace {

uint8_t texel(GlyphAtlas& a, int x, int y) { return a.texture()->pixels()[size_t(y) * size_t(a.width()) + size_t(x)]; }

TEST(GlyphAtlas, AGlyphIsRasterisedOnceAndPackedWithAnEmptyGap) {
  Runtime rt;
  GlyphAtlas* atlas = GlyphAtlas::current();
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->texture()->format(), TextureFormat::Alpha8);
  FontFacePtr face = testFontFace();
  const AtlasGlyph* a = atlas->glyph(face, 'A', 20, FontStyle::Normal);
  ASSERT_NE(a, nullptr);
  const uint64_t version = atlas->version();
  EXPECT_EQ(atlas->glyph(face, 'A', 20, FontStyle::Normal), a);
  EXPECT_EQ(atlas->glyphCount(), 1u);
  const AtlasGlyph* bigger = atlas->glyph(face, 'A', 30, FontStyle::Normal);
  const AtlasGlyph* bold = atlas->glyph(face, 'A', 20, FontStyle::Bold);
  EXPECT_EQ(atlas->glyphCount(), 3u);
  EXPECT_EQ(atlas->version(), version);  // room to spare: nothing moved

  // The test face draws filled boxes: every texel of the glyph is ink, the gap around it none.
  EXPECT_EQ(a->width, 10);
  EXPECT_EQ(a->height, 25);  // the line height, 1.25 x size
  for (int y = a->y; y < a->y + a->height; ++y)
    for (int x = a->x; x < a->x + a->width; ++x) ASSERT_EQ(texel(*atlas, x, y), 255) << x << "," << y;
  for (int y = a->y - 1; y <= a->y + a->height; ++y) {
    EXPECT_EQ(texel(*atlas, a->x - 1, y), 0);
    EXPECT_EQ(texel(*atlas, a->x + a->width, y), 0);
  }
  for (const AtlasGlyph* other : {bigger, bold}) {
    const bool apart = other->x >= a->x + a->width + 1 || a->x >= other->x + other->width + 1 ||
                       other->y >= a->y + a->height + 1 || a->y >= other->y + other->height + 1;
    EXPECT_TRUE(apart);
  }
  // A blank glyph takes no room.
  const AtlasGlyph* space = atlas->glyph(face, ' ', 20, FontStyle::Normal);
  ASSERT_NE(space, nullptr);
  // The test face gives the space a box too; a real face gives none.
  FontFacePtr real = defaultFontFace();
  const AtlasGlyph* realSpace = atlas->glyph(real, ' ', 20, FontStyle::Normal);
  ASSERT_NE(realSpace, nullptr);
  if (real != testFontFace()) {
    EXPECT_EQ(realSpace->width * realSpace->height, 0);
  }
}

TEST(GlyphAtlas, GrowingKeepsTexelsAndAFullAtlasStartsAgain) {
  Runtime rt;
  GlyphAtlas* atlas = GlyphAtlas::current();
  FontFacePtr face = testFontFace();
  const AtlasGlyph first = *atlas->glyph(face, 'a', 60, FontStyle::Normal);
  uint64_t version = atlas->version();
  // 30 x 75 boxes: a 256 x 256 atlas holds 24 of them.
  char32_t c = 'b';
  while (atlas->width() == 256 && atlas->height() == 256) atlas->glyph(face, c++, 60, FontStyle::Normal);
  EXPECT_GT(atlas->version(), version);
  EXPECT_EQ(atlas->height(), 512);
  const AtlasGlyph* again = atlas->glyph(face, 'a', 60, FontStyle::Normal);
  EXPECT_EQ(again->x, first.x);
  EXPECT_EQ(again->y, first.y);
  EXPECT_EQ(texel(*atlas, first.x, first.y), 255);

  // At its largest size a full atlas is emptied and refilled.
  atlas->setMaxSize(512);
  version = atlas->version();
  const size_t before = atlas->glyphCount();
  for (int i = 0; i < 400 && atlas->glyphCount() >= before; ++i)
    atlas->glyph(face, 0x4E00 + char32_t(i), 60, FontStyle::Normal);
  EXPECT_GT(atlas->version(), version);
  EXPECT_LT(atlas->glyphCount(), before);
  EXPECT_EQ(atlas->width(), 512);
  EXPECT_EQ(atlas->height(), 512);
  // A glyph larger than the atlas may grow is refused.
  EXPECT_EQ(atlas->glyph(face, 'Z', 600, FontStyle::Normal), nullptr);
}

TEST(GlyphAtlas, TextMeshesSampleTheirGlyphsAndRebuildWhenTheAtlasMoves) {
  Runtime rt;
  App::setScreenSize(400, 300);
  GameObject* root = GameObject::create("Canvas", true);
  Canvas* canvas = root->addComponent<Canvas>();
  canvas->setScaleFactor(2);
  GameObject* g = GameObject::create("Text", true);
  g->transform()->setParent(root->transform(), false);
  static_cast<RectTransform*>(g->transform())->setSizeDelta({100, 50});
  Text* t = g->addComponent<Text>();
  t->setFont(testFont());
  t->setFontSize(10);
  t->setText("I");
  rt.loop().step(1.0 / 60);

  GlyphAtlas* atlas = GlyphAtlas::current();
  EXPECT_EQ(t->mainTexture(), atlas->texture());
  auto texelUnder = [&](const UIVertex& topLeft, const UIVertex& bottomRight) {
    const float u = (topLeft.uv0.x + bottomRight.uv0.x) / 2, v = (topLeft.uv0.y + bottomRight.uv0.y) / 2;
    return texel(*atlas, int(u * float(atlas->width())), int(v * float(atlas->height())));
  };
  ASSERT_EQ(t->mesh().vertices().size(), 4u);
  // Rasterised at the size it shows: 10 x scale factor 2 = 20 pixels, a 10 x 25 box.
  const UIVertex& tl = t->mesh().vertex(0);
  const UIVertex& br = t->mesh().vertex(2);
  EXPECT_NEAR((br.uv0.x - tl.uv0.x) * float(atlas->width()), 10, 1e-3);
  EXPECT_NEAR((tl.uv0.y - br.uv0.y) * float(atlas->height()), 25, 1e-3);
  EXPECT_EQ(texelUnder(tl, br), 255);
  EXPECT_FALSE(t->meshStale());

  // Emptied (as when full), the atlas no longer holds the glyph: the text is stale until drawn.
  atlas->glyph(testFontFace(), 'x', 40, FontStyle::Normal);
  atlas->clear();
  atlas->glyph(testFontFace(), 'x', 40, FontStyle::Normal);  // takes the place "I" had
  EXPECT_TRUE(t->meshStale());
  render::buildFrame();
  EXPECT_FALSE(t->meshStale());
  EXPECT_EQ(atlas->glyphCount(), 2u);
  EXPECT_EQ(texelUnder(t->mesh().vertex(0), t->mesh().vertex(2)), 255);
  const AtlasGlyph* i = atlas->glyph(testFontFace(), 'I', 20, FontStyle::Normal);
  EXPECT_NEAR(t->mesh().vertex(3).uv0.x * float(atlas->width()), float(i->x), 1e-3);
}

}  // namespace
