// RichText layout with the fixed-metrics test font (ui/richtext_support.h): line breaking in wrap
// and single-line mode, the line window, alignment, content size, underlines, links, animated
// images, deletion, and the limits that used to divide by zero or recurse per line.
#include <gtest/gtest.h>

#include "engine/ui/EventSystem.h"
#include "engine/ui/TextGenerator.h"
#include "richtext_support.h"
#include "ui/effects/MyGradient.h"

using namespace richtexttest;

namespace {

using Layout = RichTextFixture;

TEST_F(Layout, ARunWiderThanTheLineBreaksIntoPiecesThatFit) {
  rich->addText(std::string(25, 'a'));  // 250 wide at MaxWidth 100
  EXPECT_EQ(rich->queuedCount(), 1u);
  frame();
  EXPECT_EQ(rich->queuedCount(), 0u);
  ASSERT_EQ(rich->lines().size(), 3u);
  EXPECT_EQ(lineTexts(0), std::vector<std::string>{std::string(10, 'a')});
  EXPECT_EQ(lineTexts(1), std::vector<std::string>{std::string(10, 'a')});
  EXPECT_EQ(lineTexts(2), std::vector<std::string>{std::string(5, 'a')});
  EXPECT_EQ(rich->lines()[0].width, 100);
  EXPECT_EQ(rich->lines()[2].width, 50);
  // Every piece keeps the run's index and is a rich-text element of its own in Text.
  for (const auto& line : rich->lines()) EXPECT_EQ(line.objs.at(0).item->_index, 0);
  EXPECT_EQ(count(rich->Text(), "<richText"), 3);
  EXPECT_EQ(rich->Content(), std::string(25, 'a'));
  EXPECT_EQ(rich->CurrMaxLine(), 3);
  // Objects are named line_index and sit stacked from the last line up, 25 high, 5 apart.
  EXPECT_EQ(rich->lines()[0].objs[0].rectTranfrom->gameObject()->name(), "1_0");
  EXPECT_EQ(rich->lines()[2].objs[0].rectTranfrom->anchoredPosition(), (engine::Vector2{0, 0}));
  EXPECT_EQ(rich->lines()[0].objs[0].rectTranfrom->anchoredPosition(), (engine::Vector2{0, 60}));
  EXPECT_EQ(rich->ContentHeight(), 85);
  EXPECT_EQ(rich->ContentWidth(), 100);
  auto* rt = static_cast<engine::RectTransform*>(rich->transform());
  EXPECT_EQ(rt->rect().width, 100);
  EXPECT_EQ(rt->rect().height, 85);
}

TEST_F(Layout, TwoLinesGiveTwoElementsAndPiecesFillTheRestOfALine) {
  rich->addText("aaaaaa");  // 60
  rich->addText("bbbbbb");  // 60: 4 fit behind the first run
  frame();
  ASSERT_EQ(rich->lines().size(), 2u);
  EXPECT_EQ(lineTexts(0), (std::vector<std::string>{"aaaaaa", "bbbb"}));
  EXPECT_EQ(lineTexts(1), (std::vector<std::string>{"bb"}));
  EXPECT_EQ(count(rich->Text(), "<richText"), 3);
  EXPECT_EQ(rich->leftSpaceWidth(), 80);
}

TEST_F(Layout, ACharacterWiderThanTheLineStandsAlone) {
  rich->setMaxWidth(15);
  rich->addText("a\xE4\xB8\xAD");  // "a" 10 wide, then a CJK character 20 wide
  frame();
  ASSERT_EQ(rich->lines().size(), 3u);
  EXPECT_EQ(lineTexts(0), std::vector<std::string>{"a"});
  EXPECT_EQ(lineTexts(1), std::vector<std::string>{"\xE4\xB8\xAD"});
  EXPECT_TRUE(rich->lines()[2].objs.empty());
}

TEST_F(Layout, PiecesAndDeletionsAreWholeCodePoints) {
  const std::string smile = "\xF0\x9F\x98\x80";  // outside the basic plane: 20 wide in the test font
  rich->setMaxWidth(50);
  rich->addText(smile + smile + smile);
  frame();
  ASSERT_EQ(rich->lines().size(), 2u);
  EXPECT_EQ(lineTexts(0), std::vector<std::string>{smile + smile});
  EXPECT_EQ(lineTexts(1), std::vector<std::string>{smile});
  rich->deleteFront();
  frame();
  EXPECT_EQ(lineTexts(0), std::vector<std::string>{smile});
  rich->addText("x" + smile);
  frame();
  rich->deleteBack();
  frame();
  EXPECT_EQ(rich->Content(), smile + smile + "x");
}

TEST_F(Layout, PiecesTheWholeRunWouldMeasureDifferentlyAreMeasuredAlone) {
  // Bytes that are not UTF-8: "\xC0\x80" is one character here but two replacement characters
  // (20 wide each) to the text widget, so a piece of two characters is 80 wide.
  std::string bytes;
  for (int i = 0; i < 10; ++i) bytes += "\xC0\x80";
  rich->addText(bytes);
  frame();
  ASSERT_EQ(rich->lines().size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(lineTexts(i), std::vector<std::string>{"\xC0\x80\xC0\x80"}) << i;
  EXPECT_EQ(rich->leftSpaceWidth(), 20);

  // Text-widget tags: the end tag of the last piece closes nothing there, so it is text and its
  // piece measures 100, where inside the whole run it measured 0.
  rich->clearAll();
  rich->addText("aaaaaaaa<color=red>bbbbbbbbbbbb</color>");
  frame();
  ASSERT_EQ(rich->lines().size(), 3u);
  EXPECT_EQ(lineTexts(0), std::vector<std::string>{"aaaaaaaa<color=red>"});
  EXPECT_EQ(lineTexts(1), std::vector<std::string>{"bbbbbbbbbb"});
  EXPECT_EQ(lineTexts(2), std::vector<std::string>{"bb</color>"});
  EXPECT_EQ(rich->lines()[2].width, 100);
  EXPECT_EQ(rich->leftSpaceWidth(), 0);
}

TEST_F(Layout, PiecesInARealFontAreCutAsMeasuringEachPrefixWould) {
  // Kerning pairs make a piece narrower than the sum of its advances; the first character of a
  // piece kerns with nothing.
  rich->setFontName("DejaVu Sans");
  const std::string run = "AVAV To WAVE Ty LT AVATAR Yo VA Wo PA yT AV To AVAVAV LTA Tr";
  rich->addText(run);
  frame();
  ASSERT_GE(rich->lines().size(), 3u);
  engine::ui::Text* t = rich->lines()[0].objs.at(0).text();
  ASSERT_NE(t, nullptr);
  engine::ui::TextGenerationSettings s = t->getGenerationSettings({0, 0});
  auto width = [&](const std::string& text) { return engine::ui::preferredTextWidth(text, s); };
  ASSERT_LT(width("AV"), width("A") + width("V")) << "the font has no kerning for the test to exercise";

  // The rule, by measuring: n = free ÷ width × characters, less while the first n are too wide.
  std::string rest = run;
  size_t line = 0;
  while (!rest.empty()) {
    ASSERT_LT(line, rich->lines().size());
    float w = width(rest);
    std::string expected = rest;
    if (w > 100) {
      size_t n = size_t(100.0 / double(w) * double(rest.size()));
      while (n >= 1 && width(rest.substr(0, n)) > 100) --n;
      expected = rest.substr(0, std::max<size_t>(n, 1));
    }
    EXPECT_EQ(lineTexts(line), std::vector<std::string>{expected}) << "line " << line;
    EXPECT_LE(rich->lines()[line].width, 100);
    rest = rest.substr(expected.size());
    ++line;
  }
  EXPECT_EQ(rich->Content(), run);

  // Every piece of this run starts with the second character of a kerning pair; the space left
  // on the last line is what its own widget measures.
  rich->clearAll();
  std::string pairs;
  for (int i = 0; i < 20; ++i) pairs += "AV";
  rich->addText(pairs);
  frame();
  ASSERT_GE(rich->lines().size(), 2u);
  EXPECT_NEAR(rich->leftSpaceWidth(), 100 - rich->lines().back().width, 1e-3);
}

TEST_F(Layout, PiecesInARealFontHaveTheSizesTheirWidgetsMeasure) {
  // The pieces of a cut run take their sizes from the layout of the whole run; each must be what
  // its own widget measures: kerning pairs across a cut, CJK, a character outside the BMP, a
  // variation selector (which kerns nothing), and an underlined link whose line spans its piece.
  rich->setFontName("DejaVu Sans");
  rich->addText("AVAV To WAVE Ty LT AVATAR Yo VA Wo PA yT AV To AVAVAV LTA Tr");
  rich->addText("中文體驗中文體驗中文體驗 AV\U0001F600AV\u2764\uFE0FAVAVAVAVAV AVAVAV");
  rich->addText("<richText linkId=\"7\" underLineColor=\"0,0,255\">[Sword of AVATAR the Tall] [Sword]</richText>");
  frame();
  size_t pieces = 0;
  for (const auto& line : rich->lines()) {
    float sum = 0;
    for (const auto& o : line.objs) {
      ASSERT_NE(o.text(), nullptr);
      EXPECT_EQ(o.width, o.text()->preferredWidth()) << o.text()->text();
      EXPECT_EQ(o.height, o.text()->preferredHeight()) << o.text()->text();
      sum += o.width;
      ++pieces;
      for (engine::Transform* c : o.rectTranfrom->children()) {
        if (c->gameObject()->name() != UNDERLINE_NAME) continue;
        EXPECT_EQ(static_cast<engine::RectTransform*>(c)->sizeDelta().x, o.text()->preferredWidth());
      }
    }
    EXPECT_EQ(line.width, sum);
  }
  EXPECT_GE(pieces, 6u);
  // A piece whose text changes is measured again.
  std::string before = rich->lines().back().objs.back().text()->text();
  ASSERT_GE(before.size(), 2u);
  rich->deleteBack();
  frame();
  const auto& last = rich->lines().back().objs.back();
  EXPECT_EQ(last.text()->text(), before.substr(0, before.size() - 1));
  EXPECT_EQ(last.width, last.text()->preferredWidth());
}

TEST_F(Layout, TextIsTheMarkupOfTheLastLayout) {
  rich->addText("abc");
  frame();
  const std::string shown = rich->Text();
  EXPECT_NE(shown.find(">abc<"), std::string::npos) << shown;
  // Text stays what the last layout showed until the next one, read or not in between.
  rich->clearAll();
  rich->addText("abc");
  frame();
  rich->deleteBack();
  EXPECT_EQ(rich->Text(), shown);
  frame();
  EXPECT_NE(rich->Text().find(">ab<"), std::string::npos) << rich->Text();
  rich->deleteFrontLine();
  frame();
  EXPECT_EQ(rich->Text(), "");
}

TEST_F(Layout, TheWindowKeepsMaxlineLines) {
  rich->setMaxline(3);
  rich->addText("1\n2\n3");
  frame();
  engine::Ref<engine::GameObject> first = rich->lines().at(0).objs.at(0).rectTranfrom->gameObject();
  EXPECT_EQ(rich->CurrMinLine(), 1);
  rich->addText("\n4");
  frame();
  EXPECT_FALSE(first.alive());
  EXPECT_EQ(rich->CurrMinLine(), 2);
  EXPECT_EQ(rich->CurrMaxLine(), 4);
  ASSERT_EQ(rich->lines().size(), 3u);
  EXPECT_EQ(rich->lines()[0].line, 2);
  EXPECT_EQ(rich->Content(), "234");
}

TEST_F(Layout, MaxHeightDropsTheOldestLines) {
  rich->setMaxHeight(60);  // two lines of 25 + 5 reach it
  rich->addText("1\n2\n3\n4");
  frame();
  EXPECT_EQ(rich->CurrMinLine(), 3);
  EXPECT_EQ(rich->Content(), "34");
  EXPECT_EQ(rich->ContentHeight(), 60);  // raised to MaxHeight
}

TEST_F(Layout, SingleLineKeepsTheEndAndFitsTheLimit) {
  rich->setWrap(false);
  rich->addText(std::string(10, 'a'));
  frame();
  EXPECT_EQ(rich->lines().at(0).width, 100);
  rich->addText("bbbbb");
  frame();
  ASSERT_EQ(rich->lines().size(), 1u);
  // The fewest characters cut from the front that make the line fit: five, exactly 100 wide.
  EXPECT_EQ(lineTexts(0), (std::vector<std::string>{"aaaaa", "bbbbb"}));
  EXPECT_EQ(rich->lines()[0].width, 100);
  EXPECT_EQ(rich->Content(), "aaaaabbbbb");
  // Whole objects behind the limit go.
  rich->addText(std::string(10, 'c'));
  frame();
  EXPECT_EQ(lineTexts(0), std::vector<std::string>{std::string(10, 'c')});
  // Nothing is cut when even the shortest cut does not fit (a CJK run of 20-wide characters).
  rich->setText("a");
  rich->addText("\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD");  // 100
  frame();
  EXPECT_EQ(rich->lines().at(0).width, 100);
  EXPECT_EQ(lineTexts(0).size(), 1u);
}

TEST_F(Layout, AlignmentPlacesLinesAndObjects) {
  rich->setMaxWidth(300);
  rich->setAligmentHorizontal(RichText::AligmentH::Right);
  rich->addText(std::string(10, 'a'));
  frame();
  EXPECT_EQ(rich->lines().at(0).objs.at(0).rectTranfrom->anchoredPosition().x, 200);

  rich->setAligmentHorizontal(RichText::AligmentH::Middle);
  rich->setAligmentVertical(RichText::AligmentV::Upper);
  rich->addText("<richText size=\"40\">B</richText>");  // 20 wide, 50 high: the line is 50 high
  frame();
  const auto& objs = rich->lines().at(0).objs;
  ASSERT_EQ(objs.size(), 2u);
  EXPECT_EQ(rich->lines()[0].height, 50);
  EXPECT_EQ(objs[0].rectTranfrom->anchoredPosition(), (engine::Vector2{90, 25}));
  EXPECT_EQ(objs[1].rectTranfrom->anchoredPosition(), (engine::Vector2{190, 0}));
}

TEST_F(Layout, RunsGetTheirEffectsUnderlineAndLink) {
  std::vector<std::pair<int32_t, std::string>> clicks;
  rich->OnLinkClick = [&](int32_t id, std::string context) { clicks.emplace_back(id, context); };
  rich->addText(
      "<richText linkId=\"7\" linkContext=\"item:3\" underLineColor=\"0,0,255\" outlineColor=\"255,0,0\""
      " shadowColor=\"0,255,0\" gradientTopColor=\"255,255,255\" gradientBottomColor=\"0,0,0\">link</richText>");
  frame();
  const auto& obj = rich->lines().at(0).objs.at(0);
  engine::GameObject* go = obj.rectTranfrom->gameObject();
  EXPECT_NE(go->getComponent<engine::ui::Outline>(), nullptr);
  EXPECT_NE(go->getComponent<halvorn::MyGradient>(), nullptr);
  EXPECT_EQ(go->getComponent<halvorn::MyGradient>()->topColor(), (engine::Color32{255, 255, 255, 255}));
  auto shadows = go->getComponents<engine::ui::Shadow>();
  EXPECT_EQ(shadows.size(), 2u);  // the outline is a shadow too
  engine::Transform* underline = obj.rectTranfrom->find("UnderLine");
  ASSERT_NE(underline, nullptr);
  EXPECT_EQ(static_cast<engine::RectTransform*>(underline)->sizeDelta(), (engine::Vector2{40, 1}));
  EXPECT_EQ(underline->gameObject()->getComponent<engine::ui::Image>()->color(), (engine::Color{0, 0, 1, 1}));

  auto* click = go->getComponent<RichLinkClick>();
  ASSERT_NE(click, nullptr);
  engine::ui::PointerEventData data(nullptr);
  click->onPointerClick(data);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], (std::pair<int32_t, std::string>{7, "item:3"}));

  // Deleting a character refreshes the underline.
  rich->deleteBack();
  frame();
  EXPECT_EQ(static_cast<engine::RectTransform*>(underline)->sizeDelta(), (engine::Vector2{30, 1}));
}

TEST_F(Layout, ImagesTakeTheirScaledWidthAndAnimate) {
  writeSprite("Icons/a.png", 30, 20);
  writeSprite("Icons/b.png", 30, 20);
  rich->addText("aaaaaaaa<richImage scale=\"0.5\">Icons/a.png</richImage>");          // 80 + 15: fits
  rich->addText("<richImage deltaTime=\"0.2\">Icons/a.png,Icons/b.png</richImage>");  // 30: next line
  rich->addText("<richImage>Icons/missing.png</richImage>");
  frame(0.1f);
  ASSERT_EQ(rich->lines().size(), 2u);
  ASSERT_EQ(rich->lines()[0].objs.size(), 2u);
  EXPECT_EQ(rich->lines()[0].width, 95);
  EXPECT_EQ(rich->lines()[1].objs.size(), 2u);
  EXPECT_EQ(rich->lines()[1].objs[1].rectTranfrom.get(), nullptr);  // did not load: no object, no width
  EXPECT_EQ(rich->lines()[1].width, 30);
  ASSERT_EQ(rich->animations().size(), 1u);
  auto* img = rich->animations()[0].img.get();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->sprite()->name(), "a");
  frame(0.1f);  // 0.2 s since it was placed: the second frame shows
  EXPECT_EQ(img->sprite()->name(), "b");
  frame(0.1f);
  EXPECT_EQ(img->sprite()->name(), "b");
  frame(0.1f);
  EXPECT_EQ(img->sprite()->name(), "a");
  // Deleting the image ends its animation.
  rich->deleteBack();  // the missing image
  rich->deleteBack();
  EXPECT_TRUE(rich->animations().empty());
}

TEST_F(Layout, DeleteBackAndFront) {
  rich->addText("abc");
  rich->addText("<richText One=\"true\">" + std::string(15, 'x') + "</richText>");  // on two lines
  frame();
  ASSERT_EQ(rich->lines().size(), 2u);
  // A One run goes whole, its pieces on earlier lines too.
  rich->deleteBack();
  frame();
  EXPECT_EQ(rich->Content(), "abc");
  EXPECT_EQ(rich->lines().size(), 1u);
  EXPECT_EQ(rich->leftSpaceWidth(), 70);
  // Without One, one character per call.
  rich->deleteBack();
  frame();
  EXPECT_EQ(rich->Content(), "ab");
  rich->deleteFront();
  frame();
  EXPECT_EQ(rich->Content(), "b");
  rich->deleteFront();
  frame();
  EXPECT_EQ(rich->Content(), "");
  EXPECT_EQ(rich->transform()->childCount(), 0);
  // Nothing to delete is no error.
  rich->deleteBack();
  rich->deleteFront();
  frame();
  EXPECT_EQ(rich->lines().size(), 1u);

  // deleteBack drops what was not laid out yet.
  rich->addText("queued");
  rich->deleteBack();
  EXPECT_EQ(rich->queuedCount(), 0u);
}

TEST_F(Layout, DeleteLinesAndClearAll) {
  rich->addText("1\n2\n3");
  frame();
  rich->deleteFrontLine();
  frame();
  EXPECT_EQ(rich->Content(), "23");
  EXPECT_EQ(rich->CurrMinLine(), 2);
  rich->deleteBackLine();
  frame();
  EXPECT_EQ(rich->Content(), "2");
  EXPECT_EQ(rich->CurrMaxLine(), 2);
  // With one line kept, deleting a line clears everything; the item counter goes on.
  rich->deleteFrontLine();
  frame();
  EXPECT_EQ(rich->Text(), "");
  EXPECT_EQ(rich->transform()->childCount(), 0);
  EXPECT_EQ(rich->CurrMinLine(), 1);
  EXPECT_EQ(rich->CurrMaxLine(), 1);
  rich->addText("z");
  frame();
  EXPECT_GT(rich->lines().at(0).objs.at(0).item->_index, 3);
}

TEST_F(Layout, OnUpdateRunsOnlyAfterALayout) {
  int updates = 0;
  rich->OnUpdate = [&] { ++updates; };
  frame();  // the start-up frame lays out nothing
  int afterStart = updates;
  frame();
  EXPECT_EQ(updates, afterStart);
  rich->addText("x");
  frame();
  EXPECT_EQ(updates, afterStart + 1);
}

TEST_F(Layout, DegenerateSizesNeitherHangNorDivideByZero) {
  // A MaxWidth of 0 takes the rectangle's width, here 0 as well: one character per line.
  engine::GameObject* go = engine::GameObject::create("Zero", true);
  static_cast<engine::RectTransform*>(go->transform())->setSizeDelta({0, 0});
  RichText* zero = go->addComponent<RichText>();
  zero->setFontName("Halvorn Test");
  zero->setMaxWidth(0);
  zero->addText("abc");
  // A run measuring 0 wide (size 0) and a zero-sized image.
  writeSprite("Icons/empty.png", 0, 0);
  rich->addText("<richText size=\"0\">abc</richText><richImage>Icons/empty.png</richImage>");
  frame();
  EXPECT_EQ(zero->Content(), "abc");
  EXPECT_EQ(zero->lines().size(), 4u);
  EXPECT_EQ(rich->lines().size(), 1u);
  EXPECT_EQ(rich->lines()[0].width, 0);
}

TEST_F(Layout, AHundredThousandLinesUseNoRecursion) {
  constexpr int kLines = 100000;
  rich->setMaxline(kLines + 1);
  std::string text;
  for (int i = 0; i < kLines; ++i) text += "x\n";
  rich->addText(text);
  frame();
  EXPECT_EQ(rich->CurrMaxLine(), kLines + 1);
  EXPECT_EQ(rich->lines().size(), size_t(kLines + 1));
  rich->clearAll();
  frame();
  EXPECT_EQ(rich->transform()->childCount(), 0);
}

TEST_F(Layout, FontsAreCachedByNameAndSize) {
  engine::Font* a = FontResMgr::loadFont("Halvorn Test", 20);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(FontResMgr::loadFont("Halvorn Test", 20), a);
  EXPECT_NE(FontResMgr::loadFont("Halvorn Test", 30), a);
  // A path that does not load is absent, and stays so.
  EXPECT_EQ(FontResMgr::loadFont("Fonts/none-here.ttf", 20), nullptr);
  EXPECT_EQ(FontResMgr::FontLoad(""), nullptr);
  // A run with an unknown font path falls back to the component's default font.
  rich->addText("<richText fontName=\"Fonts/none-here.ttf\">ab</richText>");
  frame();
  EXPECT_EQ(rich->lines().at(0).width, 20);
}

}  // namespace
