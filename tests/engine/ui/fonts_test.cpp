// Real fonts through FreeType and fontconfig: the packages of scripts/bootstrap.sh (DejaVu, Noto
// CJK, WenQuanYi Micro Hei, Noto Color Emoji) must be installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Font.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextGenerator.h"
#include "support/TestSupport.h"

using namespace engine;
using namespace engine::ui;

namespace {

std::string readAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kCjkCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

bool anyInk(const GlyphBitmap& b) {
  return std::any_of(b.alpha.begin(), b.alpha.end(), [](uint8_t a) { return a > 0; });
}

}  // namespace

TEST(Fonts, FamilyByNameHasUnhintedAdvances) {
  auto face = findFontFace("DejaVu Sans");
  ASSERT_TRUE(face) << face.message();
  EXPECT_EQ((*face)->familyName(), "DejaVu Sans");
  float a20 = (*face)->advance('a', 20), a40 = (*face)->advance('a', 40), a13 = (*face)->advance('a', 13);
  EXPECT_GT(a20, 0);
  // Unhinted: advances are exactly proportional to the size, fractions included.
  EXPECT_FLOAT_EQ(a40, 2 * a20);
  EXPECT_FLOAT_EQ(a13 * 20, a20 * 13);
  EXPECT_NE(a13, std::round(a13));
  EXPECT_GT((*face)->lineHeight(20), 20);
  EXPECT_FLOAT_EQ((*face)->lineHeight(40), 2 * (*face)->lineHeight(20));
  EXPECT_GT((*face)->ascent(20), 0);
  EXPECT_GT((*face)->descent(20), 0);
  // Family names are matched without case; the bold face of the family is wider.
  auto bold = findFontFace("dejavu sans", FontStyle::Bold);
  ASSERT_TRUE(bold);
  EXPECT_GT((*bold)->advance('a', 20, FontStyle::Bold), a20);
}

TEST(Fonts, UnknownFamilyIsNotFound) {
  auto face = findFontFace("No Such Family Anywhere 42");
  ASSERT_FALSE(face);
  EXPECT_TRUE(face.error().is(ErrorKind::NotFound));
  EXPECT_FALSE(findFontFace(""));
  auto test = findFontFace(kTestFontFamily);
  ASSERT_TRUE(test);
  EXPECT_EQ(*test, testFontFace());
}

TEST(Fonts, FallbackChainFindsChineseAndEmoji) {
  FontFacePtr dejavu = *findFontFace("DejaVu Sans");
  ASSERT_FALSE(dejavu->hasGlyph(U'中'));
  FontFacePtr face = defaultFontFace();
  struct Case {
    char32_t cp;
    const char* what;
  };
  for (Case c : {Case{U'A', "Latin"}, Case{U'中', "simplified"}, Case{U'体', "simplified"}, Case{U'體', "traditional"},
                 Case{U'髮', "traditional"}, Case{U'\U0001F600', "emoji"}, Case{U'\u2764', "heart"}}) {
    EXPECT_TRUE(face->hasGlyph(c.cp)) << c.what;
    EXPECT_GT(face->advance(c.cp, 20), 0) << c.what;
    auto bitmap = face->rasterize(c.cp, 20);
    ASSERT_TRUE(bitmap) << c.what << ": " << bitmap.message();
    EXPECT_TRUE(anyInk(*bitmap)) << c.what;
  }
  // Chinese ideographs are one em wide.
  EXPECT_FLOAT_EQ(face->advance(U'中', 20), 20);
  // A code point no face has draws as the replacement glyph.
  EXPECT_FALSE(face->hasGlyph(U'\U0010FFFD'));
  EXPECT_FLOAT_EQ(face->advance(U'\U0010FFFD', 20), face->advance(kReplacementCharacter, 20));
  // Any face gets the fallbacks behind it.
  FontFacePtr chained = withFallbacks(dejavu);
  EXPECT_TRUE(chained->hasGlyph(U'中'));
  EXPECT_EQ(chained->familyName(), "DejaVu Sans");
  EXPECT_FLOAT_EQ(chained->lineHeight(20), dejavu->lineHeight(20));
}

TEST(Fonts, EmojiBitmapFontScalesToTheSize) {
  auto emoji = findFontFace("Noto Color Emoji");
  ASSERT_TRUE(emoji) << emoji.message();
  float a20 = (*emoji)->advance(U'\U0001F600', 20), a40 = (*emoji)->advance(U'\U0001F600', 40);
  EXPECT_GT(a20, 15);
  EXPECT_LT(a20, 30);
  EXPECT_FLOAT_EQ(a40, 2 * a20);
  auto b = (*emoji)->rasterize(U'\U0001F600', 20);
  ASSERT_TRUE(b) << b.message();
  EXPECT_LE(b->width, 30);
  EXPECT_GE(b->width, 15);
  EXPECT_TRUE(anyInk(*b));
}

TEST(Fonts, FacesFromBytesAndCollections) {
  std::string bytes = readAll(kDejaVu);
  ASSERT_FALSE(bytes.empty());
  auto count = fontFaceCount(bytes);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1);
  auto face = loadFontFace(bytes, 0, "DejaVuSans.ttf");
  ASSERT_TRUE(face) << face.message();
  EXPECT_EQ((*face)->familyName(), "DejaVu Sans");

  std::string ttc = readAll(kCjkCollection);
  ASSERT_FALSE(ttc.empty());
  auto n = fontFaceCount(ttc);
  ASSERT_TRUE(n);
  ASSERT_GE(*n, 2);
  auto first = loadFontFace(ttc, 0), second = loadFontFace(ttc, 1);
  ASSERT_TRUE(first && second);
  EXPECT_NE((*first)->familyName(), (*second)->familyName());
  EXPECT_TRUE((*second)->hasGlyph(U'中'));
  auto missing = loadFontFace(ttc, *n + 5);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(ErrorKind::NotFound)) << missing.message();
}

TEST(Fonts, SyntheticStylesOfASingleFace) {
  FontFacePtr regular = *loadFontFace(readAll(kDejaVu));
  auto plain = regular->rasterize('H', 32);
  auto bold = regular->rasterize('H', 32, FontStyle::Bold);
  auto italic = regular->rasterize('H', 32, FontStyle::Italic);
  ASSERT_TRUE(plain && bold && italic);
  EXPECT_GT(plain->width, 0);
  EXPECT_GT(plain->bearingY, 0);
  EXPECT_GT(bold->width, plain->width);
  // Italics of an upright face are drawn upright: the layout slants their quads.
  EXPECT_EQ(italic->width, plain->width);
  EXPECT_FLOAT_EQ(regular->syntheticSlant('H', FontStyle::Italic), kSyntheticItalicSlant);
  EXPECT_FLOAT_EQ(regular->syntheticSlant('H', FontStyle::BoldAndItalic), kSyntheticItalicSlant);
  EXPECT_EQ(regular->syntheticSlant('H', FontStyle::Bold), 0.f);
  // The family's own oblique face needs no slant.
  auto family = findFontFace("DejaVu Sans");
  ASSERT_TRUE(family);
  EXPECT_EQ((*family)->syntheticSlant('H', FontStyle::Italic), 0.f);
  EXPECT_GT(regular->advance('H', 32, FontStyle::Bold), regular->advance('H', 32));
  EXPECT_FLOAT_EQ(regular->advance('H', 32, FontStyle::Italic), regular->advance('H', 32));
  EXPECT_FALSE(regular->rasterize('H', 0));
  EXPECT_FALSE(regular->rasterize('H', std::nanf("")));
}

TEST(Fonts, BrokenFontBytes) {
  struct Case {
    std::string bytes;
    const char* what;
  };
  std::string real = readAll(kDejaVu);
  for (const Case& c : {Case{"", "empty"}, Case{"definitely not a font", "garbage"},
                        Case{real.substr(0, 64), "truncated"}, Case{std::string(4096, '\0'), "zeros"}}) {
    auto face = loadFontFace(c.bytes, 0, "bad.ttf");
    ASSERT_FALSE(face) << c.what;
    EXPECT_TRUE(face.error().is(ErrorKind::InvalidData)) << c.what << ": " << face.message();
    EXPECT_NE(face.message().find("bad.ttf"), std::string::npos) << face.message();
    EXPECT_FALSE(fontFaceCount(c.bytes)) << c.what;
  }
}

TEST(Fonts, BrokenFontAssetLaysOutWithTheDefaultFace) {
  Runtime rt;
  testsupport::LogCapture log;
  Font broken("Broken", "not a font at all");
  auto face = tryFontFaceFor(&broken);
  ASSERT_FALSE(face);
  EXPECT_TRUE(face.error().is(ErrorKind::InvalidData));
  EXPECT_EQ(log.count(LogType::Warning, "Broken"), 1);
  EXPECT_EQ(fontFaceFor(&broken), defaultFontFace());
  EXPECT_EQ(log.count(LogType::Warning, "Broken"), 1);  // said once

  GameObject* g = GameObject::create("Label", true);
  Text* t = g->addComponent<Text>();
  t->setFont(&broken);
  t->setText("ab\xED\xA0\x80");
  EXPECT_GT(t->preferredWidth(), 0);
  EXPECT_EQ(t->cachedTextGenerator().characterCount(), 4);

  // A Font asset with good bytes gets its own face, cached.
  Font good("DejaVuSans", readAll(kDejaVu));
  FontFacePtr f = fontFaceFor(&good);
  EXPECT_EQ(f->familyName(), "DejaVu Sans");
  EXPECT_EQ(fontFaceFor(&good), f);
  EXPECT_TRUE(f->hasGlyph(U'中'));  // with the fallbacks
}

TEST(Fonts, OsFontsByFamily) {
  Runtime rt;
  testsupport::LogCapture log;
  Font* f = createOsFont({"No Such Family 7", "DejaVu Sans"}, 16);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->name(), "DejaVu Sans");
  EXPECT_EQ(fontAssetSize(f), 16);
  EXPECT_EQ(fontFaceFor(f)->familyName(), "DejaVu Sans");
  EXPECT_EQ(createOsFont({"no such family 7", "DejaVu Sans"}, 16), f);  // asked again: the same asset
  EXPECT_NE(createOsFont({"DejaVu Sans"}, 16), f);
  Font* none = createOsFont({"No Such Family 8"}, 12);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(fontFaceFor(none), defaultFontFace());
  EXPECT_TRUE(log.contains(LogType::Warning, "No Such Family 8"));
}

TEST(Fonts, RealTextLayout) {
  TextGenerationSettings s;
  s.fontSize = 20;
  s.generationExtents = {1000, 100};
  TextLayout l = generateText("Hello 中文 體 \xF0\x9F\x98\x80", s);
  EXPECT_GT(l.preferredWidth, 0);
  for (size_t i = 0; i + 1 < l.characters.size(); ++i) {
    bool lowHalf = i == l.characters.size() - 2;  // the low surrogate of the emoji
    if (lowHalf)
      EXPECT_FLOAT_EQ(l.characters[i].charWidth, 0);
    else
      EXPECT_GT(l.characters[i].charWidth, 0) << i;
  }
  // Every character but the spaces has a quad: H e l l o 中 文 體 😀.
  EXPECT_EQ(l.verts.size(), 4u * 9);
}

TEST(Fonts, AlignByGeometryPutsTheInkOnTheEdges) {
  auto dejavu = findFontFace("DejaVu Sans");
  ASSERT_TRUE(dejavu);
  TextGenerationSettings s;
  s.font = *dejavu;
  s.fontSize = 40;
  s.generationExtents = {300, 100};
  s.pivot = {0, 1};
  // 'H' and 'o' have side bearings: by advances the ink stands off the edges, by geometry it
  // touches them.
  s.textAnchor = TextAnchor::UpperLeft;
  EXPECT_GT(generateText("Hello", s).rectExtents.xMin(), 0.5f);
  s.alignByGeometry = true;
  EXPECT_NEAR(generateText("Hello", s).rectExtents.xMin(), 0, 1e-3);
  s.textAnchor = TextAnchor::UpperRight;
  EXPECT_NEAR(generateText("Hello", s).rectExtents.xMax(), 300, 1e-3);
  s.alignByGeometry = false;
  EXPECT_LT(generateText("Hello", s).rectExtents.xMax(), 299.5f);
}

TEST(Fonts, FacesOfEndedFontAssetsAreDropped) {
  Runtime rt;
  std::string bytes = readAll(kDejaVu);
  auto first = std::make_unique<Font>("First", bytes);
  std::weak_ptr<const FontFace> face = fontFaceFor(first.get());
  ASSERT_FALSE(face.expired());  // held for the asset
  first.reset();                 // the asset ends (unloaded with its bundle)
  Font second("Second", bytes);
  EXPECT_NE(fontFaceFor(&second), nullptr);
  EXPECT_TRUE(face.expired());
}

TEST(Fonts, KerningPairsOfOneFace) {
  // DejaVu Sans: 2048 units per em, A and V advance 1401 units each, the pair A V kerns -131. At
  // 2048 px a unit is a pixel.
  FontFacePtr dejavu = *loadFontFace(readAll(kDejaVu));
  EXPECT_FLOAT_EQ(dejavu->kerning('A', 'V', 2048), -131.f);
  EXPECT_FLOAT_EQ(dejavu->kerning('A', 'V', 32), -131.f * 32 / 2048);  // unhinted, scaled
  EXPECT_EQ(dejavu->kerning('V', 'V', 32), 0.f);
  EXPECT_EQ(testFontFace()->kerning('A', 'V', 32), 0.f);

  TextGenerationSettings s;
  s.font = withFallbacks(dejavu);  // through a chain: both glyphs come from DejaVu Sans
  s.fontSize = 2048;
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  TextLayout kerned = generateText("AV", s);
  EXPECT_FLOAT_EQ(kerned.preferredWidth, 1401 + 1401 - 131);
  EXPECT_FLOAT_EQ(kerned.characters[1].cursorPos.x - kerned.characters[0].cursorPos.x, 1401 - 131);
  EXPECT_FLOAT_EQ(kerned.characters[1].charWidth, 1401);
  // Characters of different sizes do not kern.
  EXPECT_FLOAT_EQ(generateText("A<size=1024>V</size>", s).preferredWidth, 1401 + 1401 / 2.f);
  s.kerning = false;
  EXPECT_FLOAT_EQ(generateText("AV", s).preferredWidth, 1401 + 1401);

  // The test face has no kerning: its advances stay as they are.
  s.font = testFontFace();
  s.kerning = true;
  s.fontSize = 20;
  EXPECT_FLOAT_EQ(generateText("AV", s).preferredWidth, 20.f);
}

TEST(Fonts, InstalledFamiliesAreSortedAndUnique) {
  std::vector<std::string> families = installedFontFamilies();
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end());
  for (const char* name : {"DejaVu Sans", "Noto Sans CJK SC", "WenQuanYi Micro Hei"})
    EXPECT_TRUE(std::binary_search(families.begin(), families.end(), std::string(name))) << name;
}

TEST(Fonts, FontAssetFromACollection) {
  Runtime rt;
  std::string ttc = readAll(kCjkCollection);
  ASSERT_FALSE(ttc.empty());
  Font collection("NotoSansCJK-Regular", ttc);
  FontFacePtr face = fontFaceFor(&collection);
  EXPECT_EQ(face->familyName(), (*loadFontFace(ttc, 0))->familyName());  // the first face
  EXPECT_TRUE(face->hasGlyph(U'中'));
}
