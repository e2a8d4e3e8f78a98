// The rich-text markup: parsing into items, the attribute forms, writing items back, and the
// markup builder for colour-and-text lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/richtext/RichMarkup.h"

using namespace halvorn::MyRichText;

namespace {

// Checks the markup in both directions: strings are parsed into item objects whose fields are
// compared, and items are written back to exact strings. The parses here share one set of
// defaults, so a field that still holds "Halvorn Test", 20, Normal or black shows that no
// attribute replaced it. The later tests feed written markup to the parser again, and build markup
// from lists of colours and texts.
MarkupDefaults defaults() { return {"Halvorn Test", 20, FontStyle::Normal, Color::black()}; }

std::vector<RichItemPtr> parse(std::string_view s) { return parseMarkup(s, defaults()); }

// Throws when the index is past the end or the item is not text, which fails the test at once. The
// reference points into an item held by the vector, so the vector must outlive it.
RichItemText& textAt(const std::vector<RichItemPtr>& items, size_t i) {
  return dynamic_cast<RichItemText&>(*items.at(i));
}

std::string writeAll(const std::vector<RichItemPtr>& items) {
  std::string s;
  for (auto& i : items) s += i->ToString();
  return s;
}

}  // namespace

TEST(RichMarkup, PlainTextAroundAColouredElement) {
  auto items = parse("a <richText color=\"255,0,0\">red</richText> b");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(textAt(items, 0)._text, "a ");
  EXPECT_EQ(textAt(items, 0)._fontColor, Color::black());
  EXPECT_EQ(textAt(items, 1)._text, "red");
  EXPECT_EQ(textAt(items, 1)._fontColor, (Color{1, 0, 0, 1}));
  EXPECT_EQ(textAt(items, 2)._text, " b");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(textAt(items, i)._fontName, "Halvorn Test");
    EXPECT_EQ(textAt(items, i)._fontSize, 20);
    // The explicit flags are set even on the plain runs, which carry no attributes: the parser
    // applies its defaults as if they had been written out.
    EXPECT_TRUE(textAt(items, i).bFontName && textAt(items, i).bFontSize && textAt(items, i).bFontColor);
  }
}

TEST(RichMarkup, EmptyAndUnterminatedElements) {
  // An element with nothing between its tags gives no item at all, not an item with empty text.
  EXPECT_TRUE(parse("<richText color=\"255,0,0\"></richText>").empty());
  EXPECT_TRUE(parse("").empty());
  // A start tag without its end tag (and no whole image element) is plain text, tags and all.
  for (const char* s : {"<richText color=\"255,0,0\">red", "x<richImage>a.png", "<richText", "</richText>"}) {
    auto items = parse(s);
    ASSERT_EQ(items.size(), 1u) << s;
    EXPECT_EQ(textAt(items, 0)._text, s);
  }
  // A start tag whose ">" never comes before the end tag stays text as well.
  auto items = parse("<richText</richText>");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(textAt(items, 0)._text, "<richText</richText>");
  // A value without its closing quote is an absent attribute; the element still shows.
  items = parse("<richText color=\"255,0,0>red</richText>");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(textAt(items, 0)._text, "red");
  EXPECT_EQ(textAt(items, 0)._fontColor, Color::black());
}

TEST(RichMarkup, ElementsDoNotNest) {
  // The first end tag closes the first start tag. The inner start tag is therefore content of the
  // size 30 item, and what follows, including the second end tag, is plain text at the default
  // size 20.
  auto items = parse("<richText size=\"30\">a<richText size=\"40\">b</richText>c</richText>");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(textAt(items, 0)._text, "a<richText size=\"40\">b");
  EXPECT_EQ(textAt(items, 0)._fontSize, 30);
  EXPECT_EQ(textAt(items, 1)._text, "c</richText>");
  EXPECT_EQ(textAt(items, 1)._fontSize, 20);
}

TEST(RichMarkup, ImagesAndAnimatedImages) {
  // The comma makes this an animated image: the content is split into frame paths, and the first
  // frame also serves as _filePath. No deltaTime is given, so it stays at 0.2.
  auto items = parse("<richImage scale=\"0.5\">a.png,b.png</richImage>");
  ASSERT_EQ(items.size(), 1u);
  auto* dyn = dynamic_cast<RichItemDynamicImage*>(items[0].get());
  ASSERT_NE(dyn, nullptr);
  EXPECT_EQ(dyn->_type, RichItemType::RICH_ITEM_DYNAMICIMAGE);
  EXPECT_EQ(dyn->_filePaths, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(dyn->_filePath, "a.png");
  EXPECT_FLOAT_EQ(dyn->_scale, 0.5f);
  EXPECT_FLOAT_EQ(dyn->_deltaTime, 0.2f);
  EXPECT_TRUE(dyn->bOne);

  items = parse("x<richImage One=\"false\">icon.png</richImage><richText>t</richText>");
  ASSERT_EQ(items.size(), 3u);
  auto* img = dynamic_cast<RichItemImage*>(items[1].get());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->_type, RichItemType::RICH_ITEM_IMAGE);
  EXPECT_EQ(img->_filePath, "icon.png");
  EXPECT_EQ(img->_scale, 1);
  EXPECT_TRUE(img->bOne);  // "One" is not read for images
  EXPECT_TRUE(parse("<richImage scale=\"2\"></richImage>").empty());
  // The image is taken first when it starts before the text element.
  items = parse("<richImage>a.png</richImage><richText>t</richText>");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->_type, RichItemType::RICH_ITEM_IMAGE);
  EXPECT_EQ(items[1]->_type, RichItemType::RICH_ITEM_TEXT);
}

TEST(RichMarkup, LineFeedsSplitIntoCopiesAndBreaks) {
  // Two line feeds in a row give two break items with no empty text between them.
  auto items = parse("ab\n\ncd");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(textAt(items, 0)._text, "ab");
  EXPECT_EQ(items[1]->_type, RichItemType::RICH_ITEM_NEWLINE);
  EXPECT_EQ(items[2]->_type, RichItemType::RICH_ITEM_NEWLINE);
  EXPECT_EQ(textAt(items, 3)._text, "cd");
  // The copy before a break loses One and the explicit flags; the last piece is the item itself.
  items = parse("<richText One=\"TRUE\" color=\"0,255,0\">x\ny</richText>");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_FALSE(textAt(items, 0).bOne);
  EXPECT_FALSE(textAt(items, 0).bFontColor);
  EXPECT_EQ(textAt(items, 0)._fontColor, (Color{0, 1, 0, 1}));
  EXPECT_TRUE(textAt(items, 2).bOne);
  EXPECT_TRUE(textAt(items, 2).bFontColor);
  EXPECT_EQ(items[1]->ToString(), "\n");
}

TEST(RichMarkup, AttributeForms) {
  // Channels are whole numbers divided by 255, so 128 becomes 128 / 255. Three channels mean an
  // opaque colour and four include alpha; any other count, a fraction, a letter or a number too
  // big for a 32-bit integer gives no colour.
  struct Case {
    const char* value;
    std::optional<Color> color;
  } colors[] = {
      {"255,0,0,128", Color{1, 0, 0, 128 / 255.0f}},
      {"0,0,255", Color{0, 0, 1, 1}},
      {"255,0", std::nullopt},
      {"255,0,x", std::nullopt},
      {"1,2,3,4,5", std::nullopt},
      {"", std::nullopt},
      {"1.5,0,0", std::nullopt},
      {"99999999999,0,0", std::nullopt},
  };
  for (const auto& c : colors) EXPECT_EQ(parseMarkupColor(c.value), c.color) << c.value;

  // Returns a shared pointer because the item list dies with the call; the pointer keeps the item
  // alive for the checks.
  auto one = [](const std::string& attrs) {
    auto items = parseMarkup("<richText" + attrs + ">t</richText>", defaults());
    return std::dynamic_pointer_cast<RichItemText>(items.at(0));
  };
  // The value of One is matched without regard to case, while style names are case-sensitive:
  // "bold" is refused further down.
  auto t = one(" size=\"31.5\" style=\"BoldAndItalic\" fontName=\"Fonts/a.ttf\" One=\"tRuE\"");
  EXPECT_FLOAT_EQ(t->_fontSize, 31.5f);
  EXPECT_EQ(t->_fontStyle, FontStyle::BoldAndItalic);
  EXPECT_EQ(t->_fontName, "Fonts/a.ttf");
  EXPECT_TRUE(t->bOne);
  // Values that do not parse leave the defaults.
  for (const char* bad : {" size=\"nan\"", " size=\"inf\"", " size=\"1e300\"", " size=\"12px\"", " style=\"bold\"",
                          " fontName=\"\"", " One=\"yes\"", " size=\"\""}) {
    auto u = one(bad);
    EXPECT_EQ(u->_fontSize, 20) << bad;
    EXPECT_EQ(u->_fontStyle, FontStyle::Normal) << bad;
    EXPECT_EQ(u->_fontName, "Halvorn Test") << bad;
    EXPECT_FALSE(u->bOne) << bad;
  }
  // The colour alone switches an outline or shadow on; whatever is not given keeps its default,
  // here the outline distances 1 and -1 and the graphic alpha.
  t = one(" outlineColor=\"0,0,0\" shadowColor=\"1,2,3\" shadowDistanceX=\"2\" shadowUseGraphicAlpha=\"false\"");
  EXPECT_TRUE(t->_bOutLine);
  EXPECT_EQ(t->_outlineDistanceX, 1);
  EXPECT_EQ(t->_outlineDistanceY, -1);
  EXPECT_TRUE(t->_outlineUseGraphicAlpha);
  EXPECT_TRUE(t->_bShadow);
  EXPECT_EQ(t->_shadowDistanceX, 2);
  EXPECT_FALSE(t->_shadowUseGraphicAlpha);
  // The gradient needs both colours; a link id alone makes a link with an empty context.
  EXPECT_FALSE(one(" gradientTopColor=\"1,1,1\"")->_bGradient);
  EXPECT_TRUE(one(" gradientTopColor=\"1,1,1\" gradientBottomColor=\"0,0,0\"")->_bGradient);
  t = one(" linkId=\"7\"");
  EXPECT_TRUE(t->_bLink);
  EXPECT_EQ(t->_linkId, 7);
  EXPECT_EQ(t->_linkContext, "");
  EXPECT_FALSE(one(" linkId=\"seven\"")->_bLink);
  EXPECT_TRUE(one(" underLineColor=\"9,9,9\"")->_bUnderLine);
}

TEST(RichMarkup, WritesItemsAsMarkup) {
  auto items = parse("plain");
  EXPECT_EQ(items.at(0)->ToString(),
            "<richText One=\"False\" fontName=\"Halvorn Test\" size=\"20\" style=\"Normal\" color=\"0,0,0,255\">"
            "plain</richText>");
  EXPECT_EQ(items[0]->GetContent(), "plain");

  // Built directly, not parsed, so the font, size, style and colour are not marked explicit and
  // are left out of the written markup.
  RichItemText t;
  t._text = "x";
  t.bOne = true;
  t.setOutline(Color{1, 0, 0, 1}, 2, -2, false);
  // An alpha of 0.5 is 127.5 in 255ths and is written as 127: the fraction is dropped, not rounded
  // up.
  t.setShadow(Color{0, 1, 0, 0.5f}, 1.5f, -1, true);
  t.setGradient(Color::white(), Color::black());
  t.setLink(3, "item:9");
  t.setUnderLine(Color{0, 0, 1, 1});
  EXPECT_EQ(t.ToString(),
            "<richText One=\"True\" outlineColor=\"255,0,0,255\" outlineDistanceX=\"2\" outlineDistanceY=\"-2\""
            " outlineUseGraphicAlpha=\"False\" shadowColor=\"0,255,0,127\" shadowDistanceX=\"1.5\""
            " shadowDistanceY=\"-1\" shadowUseGraphicAlpha=\"True\" gradientTopColor=\"255,255,255,255\""
            " gradientBottomColor=\"0,0,0,255\" linkId=\"3\" linkContext=\"item:9\" underLineColor=\"0,0,255,255\">"
            "x</richText>");
  // The copy keeps the looks but not Index, One or the explicit flags.
  t.setFontName("F");
  t._index = 4;
  // Copying is not memberwise, so code that copies an item must set Index, One and the explicit
  // flags again if it needs them.
  RichItemText copy(t);
  EXPECT_EQ(copy._fontName, "F");
  EXPECT_FALSE(copy.bFontName);
  EXPECT_FALSE(copy.bOne);
  EXPECT_EQ(copy._index, 0);
  EXPECT_TRUE(copy._bLink && copy._bUnderLine && copy._bGradient && copy._bShadow && copy._bOutLine);

  RichItemDynamicImage dyn;
  dyn._filePaths = {"a", "b"};
  EXPECT_EQ(dyn.ToString(), "<richImage One=\"True\" scale=\"1\" deltaTime=\"0.2\">a,b</richImage>");
  RichItemImage img;
  img._filePath = "p.png";
  img._scale = 0.5f;
  EXPECT_EQ(img.ToString(), "<richImage One=\"True\" scale=\"0.5\">p.png</richImage>");
  EXPECT_EQ(img.GetContent(), "");

  // Written markup parses back to the same items; settings that were not explicit come back as
  // the parser's defaults, written explicitly from then on.
  std::string markup = t.ToString() + img.ToString() + dyn.ToString();
  auto again = parse(markup);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(textAt(again, 0)._linkContext, "item:9");
  // The alpha does not return to 0.5: it was written as 127, so it reads back as 127 / 255, about
  // 0.498.
  EXPECT_EQ(textAt(again, 0)._shadowColor.a, 127 / 255.0f);
  EXPECT_EQ(again[1]->ToString(), img.ToString());
  EXPECT_EQ(again[2]->ToString(), dyn.ToString());
  std::string fixed = writeAll(again);
  // The first round trip may add attributes, since defaults become explicit, but a second one must
  // change nothing.
  EXPECT_EQ(writeAll(parse(fixed)), fixed);
  EXPECT_NE(fixed.find("size=\"20\" style=\"Normal\" color=\"0,0,0,255\" outlineColor"), std::string::npos);
}

TEST(RichMarkup, ItemsContentFromColoursAndTexts) {
  // A colour applies only to the text right after it: "hi" is wrapped in red, and the ready-made
  // element that follows passes through unchanged.
  std::vector<ColorOrText> list{Color{1, 0, 0, 1}, std::string("hi"), std::string("<richText>x</richText>")};
  EXPECT_EQ(GetItemsContent({}, 0, list),
            "<richText One=\"False\" color=\"255,0,0,255\">hi</richText><richText>x</richText>");
  // Font and size when given; a text without a colour has none; a trailing colour ends the list.
  std::vector<ColorOrText> more{std::string("a"), Color{0, 0, 1, 1}, std::string("b"), Color::white()};
  EXPECT_EQ(GetItemsContent("F", 18, more),
            "<richText One=\"False\" fontName=\"F\" size=\"18\">a</richText>"
            "<richText One=\"False\" fontName=\"F\" size=\"18\" color=\"0,0,255,255\">b</richText>");
  EXPECT_EQ(GetItemsContent({}, 0, {}), "");
}
