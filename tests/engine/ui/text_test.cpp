// Text layout with the fixed-metrics test face (ASCII 0.5 × size, other code units 1.0 × size, a
// low surrogate 0, lines 1.25 × size with ascent 1.0 × size), so every number below is worked out
// by hand, and the Text component on top of it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Template.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextGenerator.h"
#include "support/TestSupport.h"

using namespace engine;
using namespace engine::ui;

namespace {

TextGenerationSettings testSettings(int size, Vector2 extents, Vector2 pivot = {0, 1}) {
  TextGenerationSettings s;
  s.font = testFontFace();
  s.fontSize = size;
  s.generationExtents = extents;
  s.pivot = pivot;
  return s;
}

std::vector<float> advances(const TextLayout& l) {
  std::vector<float> out;
  for (size_t i = 0; i + 1 < l.characters.size(); ++i) out.push_back(l.characters[i].charWidth);
  return out;
}

std::vector<int> lineStarts(const TextLayout& l) {
  std::vector<int> out;
  for (const auto& line : l.lines) out.push_back(line.startCharIdx);
  return out;
}

// The test face, but bold doubles advances and italic adds 1: to see which style a character got.
class StyleFace : public FontFace {
 public:
  const std::string& familyName() const override { return testFontFace()->familyName(); }
  bool hasGlyph(char32_t) const override { return true; }
  float advance(char32_t c, float size, FontStyle s) const override {
    float a = testFontFace()->advance(c, size, s);
    if (s == FontStyle::Bold || s == FontStyle::BoldAndItalic) a *= 2;
    if (s == FontStyle::Italic || s == FontStyle::BoldAndItalic) a += 1;
    return a;
  }
  GlyphMetrics glyphMetrics(char32_t c, float size, FontStyle s) const override {
    GlyphMetrics m = testFontFace()->glyphMetrics(c, size, s);
    m.advance = m.width = advance(c, size, s);
    return m;
  }
  float ascent(float size) const override { return size; }
  float descent(float size) const override { return 0.25f * size; }
  float lineHeight(float size) const override { return 1.25f * size; }
  Result<GlyphBitmap> rasterize(char32_t c, float size, FontStyle s) const override {
    return testFontFace()->rasterize(c, size, s);
  }
};

// The test face with one kerning pair: "A" then "V" move a quarter of the size closer.
class KernFace : public FontFace {
 public:
  const std::string& familyName() const override { return testFontFace()->familyName(); }
  bool hasGlyph(char32_t) const override { return true; }
  float advance(char32_t c, float size, FontStyle s) const override { return testFontFace()->advance(c, size, s); }
  GlyphMetrics glyphMetrics(char32_t c, float size, FontStyle s) const override {
    return testFontFace()->glyphMetrics(c, size, s);
  }
  float ascent(float size) const override { return size; }
  float descent(float size) const override { return 0.25f * size; }
  float lineHeight(float size) const override { return 1.25f * size; }
  Result<GlyphBitmap> rasterize(char32_t c, float size, FontStyle s) const override {
    return testFontFace()->rasterize(c, size, s);
  }
  float kerning(char32_t l, char32_t r, float size, FontStyle) const override {
    return l == 'A' && r == 'V' ? -0.25f * size : 0.f;
  }
};

}  // namespace

TEST(TextLayout, AdvancesAndPreferredSizeOfPlainText) {
  TextLayout l = generateText("ab c", testSettings(20, {100, 50}, {0.5f, 0.5f}));
  EXPECT_EQ(advances(l), (std::vector<float>{10, 10, 10, 10}));
  EXPECT_FLOAT_EQ(l.preferredWidth, 40);
  EXPECT_FLOAT_EQ(l.preferredHeight, 25);
  ASSERT_EQ(l.lines.size(), 1u);
  EXPECT_FLOAT_EQ(l.lines[0].height, 25);
  // Upper left of a 100 × 50 rectangle around its centre: pen from x = -50, top 25, baseline 5.
  ASSERT_EQ(l.characters.size(), 5u);
  float xs[] = {-50, -40, -30, -20, -10};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(l.characters[size_t(i)].cursorPos.x, xs[i]) << i;
    EXPECT_FLOAT_EQ(l.characters[size_t(i)].cursorPos.y, 5) << i;
  }
  EXPECT_FLOAT_EQ(l.lines[0].topY, 25);
  // Three visible glyphs (the space draws nothing), four vertices each.
  EXPECT_EQ(l.verts.size(), 12u);
  EXPECT_EQ(l.characterCountVisible, 4);
}

TEST(TextLayout, QuadsAreUpperEdgeFirstAndCoverTheLine) {
  TextLayout l = generateText("ab", testSettings(20, {100, 100}));
  ASSERT_EQ(l.verts.size(), 8u);
  // 'a': x 0..10, y from the line top 0 down to -25.
  EXPECT_EQ(l.verts[0].position, (Vector3{0, 0, 0}));
  EXPECT_EQ(l.verts[1].position, (Vector3{10, 0, 0}));
  EXPECT_EQ(l.verts[2].position, (Vector3{10, -25, 0}));
  EXPECT_EQ(l.verts[3].position, (Vector3{0, -25, 0}));
  EXPECT_EQ(l.verts[4].position, (Vector3{10, 0, 0}));
  EXPECT_EQ(l.rectExtents.xMin(), 0);
  EXPECT_EQ(l.rectExtents.xMax(), 20);
  EXPECT_EQ(l.rectExtents.yMin(), -25);
  EXPECT_EQ(l.rectExtents.yMax(), 0);
}

TEST(TextLayout, Wrapping) {
  struct Case {
    const char* text;
    float width;
    std::vector<int> starts;
    std::vector<float> lineWidths;  // by the x of the pen after the line's last ink
  };
  Case cases[] = {
      // "ab " fits 30; "c" would end at 40: break after the space.
      {"ab cd", 30, {0, 3}, {}},
      // A word longer than the line breaks inside it, three 10-wide characters a line.
      {"abcdefgh", 30, {0, 3, 6}, {}},
      // CJK characters (20 each) break anywhere: two a line at 50.
      {"中文字", 50, {0, 2}, {}},
      // Before a CJK character after Latin: "ab中" is 40, "文" starts the next line.
      {"ab中文", 50, {0, 3}, {}},
      // A line break always breaks, the "\n" stays on the upper line.
      {"ab\ncd", 100, {0, 3}, {}},
      // Wide enough: one line.
      {"ab cd", 50, {0}, {}},
      // Several spaces: the break comes after the last one that still fits.
      {"a  b", 25, {0, 3}, {}},
  };
  for (const Case& c : cases) {
    TextLayout l = generateText(c.text, testSettings(20, {c.width, 500}));
    EXPECT_EQ(lineStarts(l), c.starts) << c.text;
  }
}

TEST(TextLayout, WrappedLinesStackDownwards) {
  TextLayout l = generateText("ab cd", testSettings(20, {30, 100}));
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_FLOAT_EQ(l.lines[0].topY, 0);
  EXPECT_FLOAT_EQ(l.lines[1].topY, -25);
  // 'c' starts the second line at x 0, baseline -45.
  EXPECT_FLOAT_EQ(l.characters[3].cursorPos.x, 0);
  EXPECT_FLOAT_EQ(l.characters[3].cursorPos.y, -45);
  EXPECT_FLOAT_EQ(l.preferredHeight, 50);
  EXPECT_FLOAT_EQ(l.preferredWidth, 50);  // unwrapped
  // The end entry follows the last character.
  EXPECT_FLOAT_EQ(l.characters[5].cursorPos.x, 20);
  EXPECT_FLOAT_EQ(l.characters[5].cursorPos.y, -45);
}

TEST(TextLayout, AlignmentOffsets) {
  // "ab" (20 × 25) in 100 × 100 around the centre: left edge -50, top 50.
  struct Case {
    TextAnchor anchor;
    float x, top;
  };
  Case cases[] = {
      {TextAnchor::UpperLeft, -50, 50},       {TextAnchor::UpperCenter, -10, 50},
      {TextAnchor::UpperRight, 30, 50},       {TextAnchor::MiddleLeft, -50, 12.5f},
      {TextAnchor::MiddleCenter, -10, 12.5f}, {TextAnchor::MiddleRight, 30, 12.5f},
      {TextAnchor::LowerLeft, -50, -25},      {TextAnchor::LowerCenter, -10, -25},
      {TextAnchor::LowerRight, 30, -25},
  };
  for (const Case& c : cases) {
    TextGenerationSettings s = testSettings(20, {100, 100}, {0.5f, 0.5f});
    s.textAnchor = c.anchor;
    TextLayout l = generateText("ab", s);
    EXPECT_FLOAT_EQ(l.characters[0].cursorPos.x, c.x) << int(c.anchor);
    EXPECT_FLOAT_EQ(l.lines[0].topY, c.top) << int(c.anchor);
  }
}

TEST(TextLayout, EachLineIsAlignedByItsOwnWidth) {
  TextGenerationSettings s = testSettings(20, {100, 100});
  s.textAnchor = TextAnchor::UpperRight;
  TextLayout l = generateText("abcd\nab", s);
  EXPECT_FLOAT_EQ(l.characters[0].cursorPos.x, 60);
  EXPECT_FLOAT_EQ(l.characters[5].cursorPos.x, 80);
}

TEST(TextLayout, LineSpacingIsBetweenLines) {
  TextGenerationSettings s = testSettings(20, {100, 200});
  s.lineSpacing = 2;
  TextLayout l = generateText("a\nb", s);
  EXPECT_FLOAT_EQ(l.preferredHeight, 75);  // 25 × 2 + 25
  EXPECT_FLOAT_EQ(l.lines[1].topY, -50);
  EXPECT_FLOAT_EQ(l.lines[0].leading, 25);
  s.lineSpacing = -1;  // overlapping lines: never a negative height
  EXPECT_GE(generateText("a\nb\nc", s).preferredHeight, 0);
}

TEST(TextLayout, VerticalOverflow) {
  TextGenerationSettings s = testSettings(20, {30, 50});
  TextLayout cut = generateText("ab cd ef", s);
  EXPECT_EQ(cut.lines.size(), 3u);
  EXPECT_EQ(cut.lineCountVisible, 2);
  EXPECT_EQ(cut.characterCountVisible, 6);
  EXPECT_EQ(cut.verts.size(), 16u);  // a b c d
  EXPECT_FLOAT_EQ(cut.preferredHeight, 75);
  s.verticalOverflow = VerticalWrapMode::Overflow;
  TextLayout all = generateText("ab cd ef", s);
  EXPECT_EQ(all.lineCountVisible, 3);
  EXPECT_EQ(all.verts.size(), 24u);
}

TEST(TextLayout, HorizontalOverflowNeverWraps) {
  TextGenerationSettings s = testSettings(20, {30, 100});
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.textAnchor = TextAnchor::UpperCenter;
  TextLayout l = generateText("abcdef", s);
  EXPECT_EQ(l.lines.size(), 1u);
  EXPECT_FLOAT_EQ(l.characters[0].cursorPos.x, -15);  // 60 wide, centred on 30
}

TEST(TextLayout, BestFitPicksTheLargestSizeThatFits) {
  struct Case {
    const char* text;
    HorizontalWrapMode wrap;
    Vector2 extents;
    int expected;
  };
  Case cases[] = {
      // Overflow: 2s <= 60 and 1.25s <= 30 -> 24.
      {"abcd", HorizontalWrapMode::Overflow, {60, 30}, 24},
      // Wrap: at 24 "ab cd" (60) takes two lines of 30 = 60 high; at 25 two lines are 62.5.
      {"ab cd", HorizontalWrapMode::Wrap, {50, 60}, 24},
      // Nothing fits: the minimum.
      {"abcd", HorizontalWrapMode::Overflow, {1, 1}, 10},
      // Everything fits: the maximum.
      {"a", HorizontalWrapMode::Wrap, {1000, 1000}, 40},
  };
  for (const Case& c : cases) {
    TextGenerationSettings s = testSettings(14, c.extents);
    s.horizontalOverflow = c.wrap;
    s.resizeTextForBestFit = true;
    s.resizeTextMinSize = 10;
    s.resizeTextMaxSize = 40;
    TextLayout l = generateText(c.text, s);
    EXPECT_EQ(l.fontSizeUsedForBestFit, c.expected) << c.text;
    EXPECT_FLOAT_EQ(l.characters[0].charWidth, 0.5f * float(c.expected)) << c.text;
  }
}

TEST(TextLayout, RichTextSizesAndColours) {
  TextLayout l = generateText("a<size=40>b</size>c", testSettings(20, {200, 100}));
  ASSERT_EQ(l.characters.size(), 20u);
  EXPECT_FLOAT_EQ(l.characters[0].charWidth, 10);
  for (int i = 1; i <= 9; ++i) EXPECT_FLOAT_EQ(l.characters[size_t(i)].charWidth, 0) << i;
  EXPECT_FLOAT_EQ(l.characters[10].charWidth, 20);
  EXPECT_FLOAT_EQ(l.characters[18].charWidth, 10);
  EXPECT_FLOAT_EQ(l.preferredWidth, 40);
  EXPECT_FLOAT_EQ(l.preferredHeight, 50);  // the line is as high as its largest character
  EXPECT_EQ(l.verts.size(), 12u);

  TextGenerationSettings s = testSettings(20, {200, 100});
  s.color = Color{0, 0, 1, 1};
  TextLayout c = generateText("<color=#FF000080>x</color><color=lime>y</color>z", s);
  ASSERT_EQ(c.verts.size(), 12u);
  EXPECT_EQ(c.verts[0].color, (Color32{255, 0, 0, 128}));
  EXPECT_EQ(c.verts[4].color, (Color32{0, 255, 0, 255}));
  EXPECT_EQ(c.verts[8].color, (Color32{0, 0, 255, 255}));
}

TEST(TextLayout, RichTextStylesNestAndBrokenTagsAreText) {
  struct Case {
    const char* text;
    float width;  // of the whole text with StyleFace at size 20
  };
  Case cases[] = {
      {"<b>a</b>", 20},  // bold doubles
      {"<i>a</i>", 11},  // italic adds 1
      {"<b><i>a</i></b>a", 21 + 10},
      {"<b>a", 20},                      // open to the end
      {"<foo>a", 60},                    // unknown tag: 6 characters of text
      {"</b>a", 50},                     // closes nothing
      {"<size=abc>a", 110},              // malformed value
      {"<color=#12>a", 120},             // malformed colour
      {"<b><i>a</b></i>", 21 + 4 * 21},  // "</b>" is not the innermost: bold-italic text; "</i>" closes
      {"a<b", 30},                       // no ">"
      {"<>a", 30},
      {"<<b>a</b>", 10 + 20},  // the first '<' is text, "<b>" a tag
  };
  for (const Case& c : cases) {
    TextGenerationSettings s = testSettings(20, {1000, 100});
    s.font = std::make_shared<StyleFace>();
    s.horizontalOverflow = HorizontalWrapMode::Overflow;
    EXPECT_FLOAT_EQ(generateText(c.text, s).preferredWidth, c.width) << c.text;
  }
  // A tag body longer than any valid one is text.
  std::string longTag = "<b" + std::string(40, ' ') + ">a";
  TextGenerationSettings wide = testSettings(20, {1000, 100});
  wide.horizontalOverflow = HorizontalWrapMode::Overflow;
  EXPECT_FLOAT_EQ(generateText(longTag, wide).preferredWidth, 44 * 10);
  // Without rich text, tags are text.
  TextGenerationSettings plain = testSettings(20, {1000, 100});
  plain.richText = false;
  EXPECT_FLOAT_EQ(generateText("<b>a</b>", plain).preferredWidth, 80);
}

TEST(TextLayout, ManyTagStartsStayLinear) {
  // 200,000 '<' without a '>' until the end, then a real tag: every '<' but the last is text.
  std::string text(200000, '<');
  text += "b>x</b>";
  TextGenerationSettings s = testSettings(20, {1e9f, 100});
  s.font = std::make_shared<StyleFace>();
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  TextLayout l = generateText(text, s);
  EXPECT_FLOAT_EQ(l.preferredWidth, 199999 * 10.f + 20);
}

TEST(TextLayout, SurrogatesAndBadUtf8) {
  struct Case {
    const char* text;
    std::vector<float> advances;
    size_t quads;
  };
  Case cases[] = {
      {"a\xF0\x9F\x98\x80"
       "b",
       {10, 20, 0, 10},
       3},  // a pair: the high half advances, the low one 0
      {"a\xED\xA0\x80"
       "b",
       {10, 20, 10},
       3},                                        // lone high surrogate: U+FFFD
      {"\xED\xB0\x80", {20}, 1},                  // lone low surrogate: U+FFFD, not 0
      {"\xED\xB0\x80\xED\xA0\x80", {20, 20}, 2},  // low before high is no pair
      {"\xFF"
       "a",
       {20, 10},
       2},  // not UTF-8
      // A truncated sequence: each byte is one U+FFFD.
      {"\xE4\xB8", {20, 20}, 2},
      // Variation selector, zero-width joiner and space, byte order mark: no room, no glyph.
      {"\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x80\x8D\xE2\x80\x8B\xEF\xBB\xBF", {20, 0, 0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    TextLayout l = generateText(c.text, testSettings(20, {1000, 100}));
    EXPECT_EQ(advances(l), c.advances) << c.text;
    EXPECT_EQ(l.verts.size(), 4 * c.quads) << c.text;
  }
  // Wrapping a run of lone surrogates at width 0 ends.
  TextLayout l = generateText("\xED\xA0\x80\xED\xA0\x80\xED\xA0\x80", testSettings(20, {0, 1000}));
  EXPECT_EQ(l.lines.size(), 3u);
}

TEST(TextLayout, Utf16RoundTrip) {
  std::string s = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
  std::u16string u = toUtf16(s);
  EXPECT_EQ(u, (std::u16string{u'a', u'\u00e9', u'\u4e2d', char16_t(0xD83D), char16_t(0xDE00)}));
  EXPECT_EQ(toUtf8(u), s);
}

TEST(TextLayout, EmptyText) {
  TextLayout l = generateText("", testSettings(20, {100, 100}));
  EXPECT_EQ(l.characters.size(), 1u);
  EXPECT_EQ(l.lines.size(), 1u);  // a caret still has a line
  EXPECT_FLOAT_EQ(l.lines[0].height, 25);
  EXPECT_FLOAT_EQ(l.preferredWidth, 0);
  EXPECT_FLOAT_EQ(l.preferredHeight, 0);
  EXPECT_TRUE(l.verts.empty());
}

TEST(TextLayout, BadExtentsAndSizes) {
  testsupport::LogCapture log;
  float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // A NaN width wraps at 0: one character a line, no loop.
  TextLayout l = generateText("ab", testSettings(20, {nan, 1000}));
  EXPECT_EQ(lineStarts(l), (std::vector<int>{0, 1}));
  EXPECT_TRUE(log.contains(LogType::Warning, "width"));
  // An infinite height keeps nothing under Truncate (it counts as 0).
  TextLayout h = generateText("ab", testSettings(20, {100, inf}));
  EXPECT_EQ(h.lineCountVisible, 0);
  EXPECT_TRUE(h.verts.empty());
  // Size 0 and negative sizes: zero advances, a finite layout.
  for (int size : {0, -5}) {
    TextLayout z = generateText("abc", testSettings(size, {100, 100}));
    EXPECT_FLOAT_EQ(z.preferredWidth, 0) << size;
    EXPECT_TRUE(std::isfinite(z.preferredHeight)) << size;
  }
  TextGenerationSettings s = testSettings(20, {100, 100});
  s.lineSpacing = nan;
  s.scaleFactor = nan;
  TextLayout n = generateText("a\nb", s);
  EXPECT_FLOAT_EQ(n.preferredHeight, 50);
  EXPECT_FLOAT_EQ(n.preferredWidth, 10);
}

TEST(TextLayout, ScaleFactorKeepsLayoutUnits) {
  TextGenerationSettings s = testSettings(20, {100, 100});
  s.scaleFactor = 2;
  TextLayout l = generateText("ab c", s);
  EXPECT_FLOAT_EQ(l.preferredWidth, 40);
  EXPECT_FLOAT_EQ(l.preferredHeight, 25);
}

// A layout that is only measured has the same characters, lines and sizes, without the quads.
TEST(TextLayout, AMeasuredLayoutHasNoQuads) {
  for (const char* text : {"ab c", "wrap this text\nat forty", "<b>bold</b> \xF0\x9F\x98\x80 x"}) {
    TextGenerationSettings s = testSettings(20, {40, 100});
    TextLayout full = generateText(text, s);
    s.generateQuads = false;
    TextLayout measured = generateText(text, s);
    EXPECT_FALSE(full.verts.empty()) << text;
    EXPECT_TRUE(measured.verts.empty()) << text;
    EXPECT_EQ(measured.preferredWidth, full.preferredWidth) << text;
    EXPECT_EQ(measured.preferredHeight, full.preferredHeight) << text;
    EXPECT_EQ(measured.characterCountVisible, full.characterCountVisible) << text;
    ASSERT_EQ(measured.lines.size(), full.lines.size()) << text;
    for (size_t i = 0; i < full.lines.size(); ++i)
      EXPECT_EQ(measured.lines[i].startCharIdx, full.lines[i].startCharIdx);
    ASSERT_EQ(measured.characters.size(), full.characters.size()) << text;
    for (size_t i = 0; i < full.characters.size(); ++i) {
      EXPECT_EQ(measured.characters[i].cursorPos, full.characters[i].cursorPos) << text << " " << i;
      EXPECT_EQ(measured.characters[i].charWidth, full.characters[i].charWidth) << text << " " << i;
    }
    // A generator does not take one for the other.
    TextGenerator g;
    g.populate(text, s);
    s.generateQuads = true;
    EXPECT_FALSE(g.matches(text, s)) << text;
  }
}

TEST(TextLayout, GeneratorKeepsItsLayoutUntilSomethingChanges) {
  TextGenerator g;
  TextGenerationSettings s = testSettings(20, {100, 100});
  g.populate("ab", s);
  const UIVertex* first = g.verts().data();
  EXPECT_TRUE(g.matches("ab", s));
  g.populate("ab", s);
  EXPECT_EQ(g.verts().data(), first);
  s.generationExtents.x = 10;
  EXPECT_FALSE(g.matches("ab", s));
  g.populate("ab", s);
  EXPECT_EQ(g.lineCount(), 2);
  EXPECT_FLOAT_EQ(g.getPreferredWidth("ab c", s), 40);
  EXPECT_FLOAT_EQ(g.getPreferredHeight("ab c", s), 3 * 25);  // wrapped at 10: "a", "b ", "c"
}

// -------------------------------------------------------------------------------------------------
// The component.

namespace {
struct TextFixture : ::testing::Test {
  Runtime rt;
  void SetUp() override { App::setScreenSize(800, 600); }
  void frame() { rt.loop().step(1.0 / 64); }
  Text* makeText(Vector2 size, const char* text) {
    GameObject* canvas = GameObject::create("Canvas", true);
    canvas->addComponent<Canvas>();
    GameObject* g = GameObject::create("Label", true);
    g->transform()->setParent(canvas->transform(), false);
    static_cast<RectTransform*>(g->transform())->setSizeDelta(size);
    Text* t = g->addComponent<Text>();
    t->setFont(testFont());
    t->setFontSize(20);
    t->setText(text);
    return t;
  }
};
}  // namespace

TEST_F(TextFixture, PreferredSizesAndMesh) {
  Text* t = makeText({30, 100}, "ab cd");
  auto* rect = t->rectTransform();
  EXPECT_FLOAT_EQ(t->preferredWidth(), 50);
  EXPECT_FLOAT_EQ(t->preferredHeight(), 50);  // wrapped at 30
  EXPECT_FLOAT_EQ(LayoutUtility::getPreferredWidth(rect), 50);
  EXPECT_FLOAT_EQ(LayoutUtility::getPreferredHeight(rect), 50);
  frame();
  EXPECT_FALSE(t->verticesDirty());
  EXPECT_EQ(t->mesh().currentVertCount(), 16);
  // Upper left of 30 × 100 around the centre: 'a' from (-15, 50).
  EXPECT_EQ(t->mesh().vertex(0).position, (Vector3{-15, 50, 0}));
  const TextGenerator& g = t->cachedTextGenerator();
  EXPECT_EQ(g.lineCount(), 2);
  EXPECT_FLOAT_EQ(g.lines()[1].topY, 25);
  uint64_t builds = t->meshBuilds();
  frame();
  EXPECT_EQ(t->meshBuilds(), builds);  // nothing changed, nothing rebuilt
  // A rebuild with nothing changed (a mesh modifier asking again) gives the same mesh.
  std::vector<UIVertex> before = t->mesh().vertices();
  t->setVerticesDirty();
  frame();
  EXPECT_EQ(t->meshBuilds(), builds + 1);
  ASSERT_EQ(t->mesh().currentVertCount(), 16);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(t->mesh().vertex(int(i)).position, before[i].position) << i;
  EXPECT_EQ(t->mesh().currentIndexCount(), 24);
  // Asking for the layout between rebuilds changes nothing either.
  EXPECT_EQ(t->cachedTextGenerator().lineCount(), 2);
  t->setVerticesDirty();
  frame();
  EXPECT_EQ(t->mesh().currentVertCount(), 16);
}

TEST_F(TextFixture, SettersMarkDirtyAndRelayout) {
  Text* t = makeText({100, 100}, "ab");
  frame();
  ASSERT_FALSE(t->verticesDirty());
  t->setText("ab");  // the same text: nothing to do
  EXPECT_FALSE(t->verticesDirty());
  t->setText("abcd");
  EXPECT_TRUE(t->verticesDirty());
  EXPECT_FLOAT_EQ(t->preferredWidth(), 40);
  frame();
  EXPECT_EQ(t->mesh().currentVertCount(), 16);
  t->setAlignment(TextAnchor::MiddleCenter);
  EXPECT_TRUE(t->verticesDirty());
  frame();
  EXPECT_FLOAT_EQ(t->cachedTextGenerator().characters()[0].cursorPos.x, -20);
  // A size change of the rectangle relayouts.
  t->rectTransform()->setSizeDelta({20, 100});
  frame();
  EXPECT_EQ(t->cachedTextGenerator().lineCount(), 2);
  EXPECT_FLOAT_EQ(t->preferredHeight(), 50);
}

TEST_F(TextFixture, BestFitAndColour) {
  Text* t = makeText({60, 30}, "abcd");
  t->setHorizontalOverflow(HorizontalWrapMode::Overflow);
  t->setResizeTextForBestFit(true);
  t->setResizeTextMinSize(10);
  t->setResizeTextMaxSize(40);
  t->setColor(Color{1, 0, 0, 1});
  frame();
  EXPECT_EQ(t->cachedTextGenerator().fontSizeUsedForBestFit(), 24);
  EXPECT_EQ(t->mesh().vertex(0).color, (Color32{255, 0, 0, 255}));
  // Preferred sizes ignore best fit.
  EXPECT_FLOAT_EQ(t->preferredWidth(), 40);
}

TEST_F(TextFixture, DefaultFontIsTheRealDefaultFace) {
  GameObject* g = GameObject::create("Label", true);
  Text* t = g->addComponent<Text>();
  ASSERT_NE(t->font(), nullptr);
  EXPECT_EQ(t->font()->name(), "DejaVu Sans");
  EXPECT_NE(t->fontFace(), testFontFace());
  EXPECT_EQ(testFont()->name(), std::string(kTestFontFamily));
  EXPECT_EQ(fontFaceFor(testFont()), testFontFace());
}

TEST_F(TextFixture, TemplateFields) {
  const ComponentInfo* info = ComponentRegistry::find("Text");
  ASSERT_NE(info, nullptr);
  for (const char* name :
       {"text", "font", "fontSize", "fontStyle", "lineSpacing", "supportRichText", "alignment", "horizontalOverflow",
        "verticalOverflow", "resizeTextForBestFit", "resizeTextMinSize", "resizeTextMaxSize", "color"})
    EXPECT_NE(info->field(name), nullptr) << name;
  Text* t = makeText({100, 100}, "x");
  const FieldInfo* size = info->field("fontSize");
  RefCodec codec;
  EXPECT_TRUE(size->set(*t, nlohmann::json(32), codec));
  EXPECT_EQ(t->fontSize(), 32);
  EXPECT_EQ(info->field("text")->get(*t, codec), nlohmann::json("x"));
  EXPECT_TRUE(info->field("font")->set(*t, nlohmann::json(std::string(kTestFontFamily)), codec));
  EXPECT_EQ(t->fontFace(), testFontFace());
}

TEST_F(TextFixture, CanvasScaleMeasuresGlyphsButKeepsLayoutUnits) {
  Text* t = makeText({100, 100}, "ab c");
  t->canvas()->setScaleFactor(2);
  frame();
  EXPECT_FLOAT_EQ(t->pixelsPerUnit(), 2);
  EXPECT_FLOAT_EQ(t->getGenerationSettings({100, 100}).scaleFactor, 2);
  EXPECT_FLOAT_EQ(t->preferredWidth(), 40);
  EXPECT_FLOAT_EQ(t->preferredHeight(), 25);
}

TEST_F(TextFixture, InstantiatedFromATemplate) {
  registerTextComponents();
  auto asset = parseTemplate("Label", R"({
    "name": "Label", "rect": true, "transform": { "sizeDelta": [30, 100] },
    "components": [ { "type": "Text", "fields": {
      "text": "ab cd", "font": "Halvorn Test", "fontSize": 20, "alignment": 4,
      "horizontalOverflow": 1, "color": [1, 0, 0, 1] } } ] })");
  ASSERT_TRUE(asset) << asset.message();
  GameObject* g = instantiate(**asset);
  ASSERT_NE(g, nullptr);
  Text* t = g->getComponent<Text>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text(), "ab cd");
  EXPECT_EQ(t->fontFace(), testFontFace());
  EXPECT_EQ(t->alignment(), TextAnchor::MiddleCenter);
  EXPECT_EQ(t->horizontalOverflow(), HorizontalWrapMode::Overflow);
  EXPECT_EQ(t->color(), (Color{1, 0, 0, 1}));
  EXPECT_FLOAT_EQ(t->preferredWidth(), 50);
  EXPECT_FLOAT_EQ(t->preferredHeight(), 25);  // not wrapped
}

TEST(TextLayout, KerningMovesPairsAndTheLinesWrapByIt) {
  // Size 20: every letter advances 10, the pair A V kerns -5. "AVAV": A at 0, V at 5, A at 15
  // (V A do not kern), V at 20, the end at 30.
  TextGenerationSettings s;
  s.font = std::make_shared<KernFace>();
  s.fontSize = 20;
  s.pivot = {0, 1};
  s.generationExtents = {15, 100};
  TextLayout l = generateText("AVAV", s);
  ASSERT_EQ(l.lines.size(), 2u);  // "AV" is 15 wide: two pairs fit a line each
  EXPECT_EQ(l.lines[1].startCharIdx, 2);
  EXPECT_FLOAT_EQ(l.characters[1].cursorPos.x, 5);
  EXPECT_FLOAT_EQ(l.characters[3].cursorPos.x, 5);
  EXPECT_FLOAT_EQ(l.characters[1].charWidth, 10);
  EXPECT_FLOAT_EQ(l.preferredWidth, 30);
  // A pair split by the wrap does not kern: "AV" in 12 breaks between them.
  s.generationExtents = {12, 100};
  l = generateText("AV", s);
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_FLOAT_EQ(l.characters[1].cursorPos.x, 0);
  // Nor across a line break, nor with the setting off (then 20 per pair: one letter a line).
  EXPECT_FLOAT_EQ(generateText("A\nV", s).characters[2].cursorPos.x, 0);
  s.generationExtents = {15, 100};
  s.kerning = false;
  EXPECT_EQ(generateText("AVAV", s).lines.size(), 4u);
}

TEST(TextLayout, SyntheticItalicQuadsLeanRight) {
  // Test face at 20 in a 100 x 100 rectangle with its pivot at the lower left: the baseline is at
  // 100 - 20 = 80, a quad spans y 100 .. 75 (25 high), so an italic one's top edge moves right by
  // 0.2 * 25 = 5 while its bottom edge stays; advances are upright.
  TextGenerationSettings s;
  s.font = testFontFace();
  s.fontSize = 20;
  s.pivot = {0, 0};
  s.generationExtents = {100, 100};
  TextLayout l = generateText("a<i>b</i>c", s);
  ASSERT_EQ(l.verts.size(), 12u);
  struct Corner {
    size_t vertex;
    float x, y;
  } corners[] = {
      {0, 0, 100},  {1, 10, 100}, {2, 10, 75},  {3, 0, 75},    // a upright
      {4, 15, 100}, {5, 25, 100}, {6, 20, 75},  {7, 10, 75},   // b slanted
      {8, 20, 100}, {9, 30, 100}, {10, 30, 75}, {11, 20, 75},  // c upright, after b's plain advance
  };
  for (const Corner& c : corners) {
    EXPECT_FLOAT_EQ(l.verts[c.vertex].position.x, c.x) << c.vertex;
    EXPECT_FLOAT_EQ(l.verts[c.vertex].position.y, c.y) << c.vertex;
  }
  EXPECT_FLOAT_EQ(l.rectExtents.xMax(), 30);
  // The whole text in italics: the same lean on every quad.
  s.fontStyle = FontStyle::Italic;
  l = generateText("ab", s);
  EXPECT_FLOAT_EQ(l.verts[0].position.x - l.verts[3].position.x, 5);
  EXPECT_FLOAT_EQ(l.verts[4].position.x - l.verts[7].position.x, 5);
}
