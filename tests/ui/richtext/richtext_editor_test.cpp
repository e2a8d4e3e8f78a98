// The rich editor box and the emoji input on a real input field, edited by typed text and
// Backspace as the field receives them, and the scroll form of a rich text.
#include <gtest/gtest.h>

#include "engine/core/KeyInput.h"
#include "engine/ui/InputField.h"
#include "richtext_support.h"
#include "ui/richtext/EmojiInput.h"
#include "ui/richtext/RichEditorBox.h"
#include "ui/richtext/RichScrollText.h"

using namespace richtexttest;
using engine::KeyCode;
using engine::KeyEvent;
using halvorn::EmojiInput;
using halvorn::RichEditorBox;

namespace {

class Editor : public RichTextFixture {
 protected:
  void SetUp() override {
    RichTextFixture::SetUp();
    engine::GameObject* go = engine::GameObject::create("Field", true);
    field = go->addComponent<engine::ui::InputField>();
    box = go->addComponent<RichEditorBox>();
    emoji = go->addComponent<EmojiInput>();
    frame();  // start-up: the box subscribes to the field
    field->activateInputField();
    field->setCaretPosition(0);
  }
  void type(const std::string& s) { field->processEvent(KeyEvent::typed(s)); }
  void backspace() { field->processEvent(KeyEvent::press(KeyCode::Backspace)); }
  std::vector<std::string> segments() const {
    std::vector<std::string> out;
    for (const auto& s : box->items)
      out.push_back((s.type == RichEditorBox::RichEditorItemType::Link ? "L:" : "T:") + s.text);
    return out;
  }
  engine::ui::InputField* field = nullptr;
  RichEditorBox* box = nullptr;
  EmojiInput* emoji = nullptr;
};

const std::string kPlainOpen = "<richText One=\"False\">";

TEST_F(Editor, LinksSurviveTypingAroundThem) {
  type("a");
  type("b");
  box->AddLinkItem("[Sword]", 12, "item:12", engine::Color{1, 0, 0, 1});
  field->setCaretPosition(9);
  type("c");
  EXPECT_EQ(field->text(), "ab[Sword]c");
  EXPECT_EQ(segments(), (std::vector<std::string>{"T:ab", "L:[Sword]", "T:c"}));
  EXPECT_EQ(box->GetText(), kPlainOpen + "ab</richText>" +
                                "<richText One=\"False\" color=\"255,0,0,255\" linkId=\"12\" linkContext=\"item:12\">"
                                "[Sword]</richText>" +
                                kPlainOpen + "c</richText>");
  EXPECT_EQ(box->GetContent(), "ab[Sword]c");

  // Typing in front of the first segment and between segments.
  field->setCaretPosition(0);
  type("x");
  field->setCaretPosition(3);
  type("y");
  EXPECT_EQ(field->text(), "xaby[Sword]c");
  EXPECT_EQ(segments(), (std::vector<std::string>{"T:xaby", "L:[Sword]", "T:c"}));
}

TEST_F(Editor, AnEditedLinkBecomesTextAndRetypingRestoresIt) {
  type("ab");
  box->AddLinkItem("[Sword]", 12, "item:12", engine::Color{1, 0, 0, 1});
  field->setCaretPosition(9);
  type("c");
  // Delete the link's "]", then type it again at the end of the link.
  field->setCaretPosition(9);
  backspace();
  EXPECT_EQ(segments(), (std::vector<std::string>{"T:ab", "L:[Sword", "T:c"}));
  type("]");
  EXPECT_EQ(segments(), (std::vector<std::string>{"T:ab", "L:[Sword]", "T:c"}));
  EXPECT_NE(box->GetText().find("linkId=\"12\""), std::string::npos);

  // Deleting inside the link and sending turns it into plain text in the box's colour and style.
  box->FontColor = engine::Color{0, 0, 1, 1};
  box->FontStyle = FontStyle::Italic;
  field->setCaretPosition(5);
  backspace();
  EXPECT_EQ(field->text(), "ab[Sord]c");
  std::string sent = box->GetText();
  EXPECT_EQ(sent.find("linkId"), std::string::npos);
  EXPECT_NE(sent.find("<richText One=\"False\" style=\"Italic\" color=\"0,0,255,255\">[Sord]</richText>"),
            std::string::npos);
  EXPECT_EQ(box->items[1].type, RichEditorBox::RichEditorItemType::Text);
}

TEST_F(Editor, TextPastedInFrontOfASegmentIsKeptWhole) {
  box->AddLinkItem("ab", 1, "x", engine::Color::black());
  // "xab" pasted in front of the link "ab": the field reads "xabab", and all of "xab" is new.
  field->setCaretPosition(0);
  type("xab");
  EXPECT_EQ(field->text(), "xabab");
  EXPECT_EQ(segments(), (std::vector<std::string>{"T:xab", "L:ab"}));
  EXPECT_EQ(box->GetContent(), field->text());
  // Typing in front of a first link does not extend that link.
  box->Clear();
  EXPECT_TRUE(box->items.empty());
  box->AddLinkItem("[A]", 1, "x", engine::Color::black());
  field->setCaretPosition(0);
  type("[");
  EXPECT_EQ(segments(), (std::vector<std::string>{"T:[", "L:[A]"}));
}

TEST_F(Editor, EmojiCodesReplaceRegisteredEmojiAndDeleteWhole) {
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600
  EXPECT_EQ(EmojiInput::StringToUnicode2(grin), "1f600");
  EXPECT_EQ(EmojiInput::StringToUnicode2("A"), "41");
  EXPECT_EQ(EmojiInput::StringToUnicode2("ab"), "6200000061");
  EXPECT_EQ(EmojiInput::StringToUnicode2(""), "");

  emoji->AddEmojiCode("1f600");
  type("hi");
  type(grin);
  EXPECT_EQ(field->text(), "hi#emo:1f600#");
  // The code goes where the emoji was typed.
  field->setCaretPosition(1);
  type(grin);
  EXPECT_EQ(field->text(), "h#emo:1f600#i#emo:1f600#");
  EXPECT_EQ(field->caretPosition(), 12);
  EXPECT_EQ(box->GetContent(), field->text());

  // Deleting the closing "#" deletes the whole code.
  field->setCaretPosition(int32_t(field->text16().size()));
  backspace();
  EXPECT_EQ(field->text(), "h#emo:1f600#i");
  EXPECT_EQ(box->GetContent(), "h#emo:1f600#i");

  // An emoji that is not registered, or any emoji once the patterns are cleared, stays as it is.
  const std::string cat = "\xF0\x9F\x90\xB1";
  type(cat);
  EXPECT_EQ(field->text(), "h#emo:1f600#i" + cat);
  emoji->ClearPatterns("");
  type(grin);
  EXPECT_EQ(field->text(), "h#emo:1f600#i" + cat + grin);
}

TEST_F(Editor, PrePostLookup) {
  EXPECT_EQ(box->GetPrePostTextItem(0), (std::pair<int32_t, bool>{-1, false}));
  type("ab");
  box->AddLinkItem("L", 1, "", engine::Color::black());
  EXPECT_EQ(box->GetPrePostTextItem(0), (std::pair<int32_t, bool>{0, true}));
  EXPECT_EQ(box->GetPrePostTextItem(1), (std::pair<int32_t, bool>{0, true}));
  EXPECT_EQ(box->GetPrePostTextItem(2), (std::pair<int32_t, bool>{1, false}));
  EXPECT_EQ(box->GetPrePostTextItem(3), (std::pair<int32_t, bool>{-1, false}));
  field->setText("");
  EXPECT_TRUE(box->items.empty());
}

using Scroll = RichTextFixture;

TEST_F(Scroll, TheScrollContentFollowsTheText) {
  engine::GameObject* view = engine::GameObject::create("View", true);
  static_cast<engine::RectTransform*>(view->transform())->setSizeDelta({120, 50});
  engine::GameObject* content = engine::GameObject::create("Content", true);
  content->transform()->setParent(view->transform(), false);
  static_cast<engine::RectTransform*>(content->transform())->setSizeDelta({120, 50});
  engine::GameObject* text = engine::GameObject::create("Text", true);
  text->transform()->setParent(content->transform(), false);
  RichText* r = text->addComponent<RichText>();
  auto* scroll = view->addComponent<RichScrollText>();
  scroll->LeftPadding = 10;
  scroll->RightPadding = 10;
  scroll->TopPadding = 4;
  scroll->FontName = "Halvorn Test";
  std::vector<int32_t> clicks;
  scroll->OnLinkClick = [&](int32_t id, std::string) { clicks.push_back(id); };
  EXPECT_EQ(scroll->richText.get(), r);
  frame();
  EXPECT_EQ(r->MaxWidth(), 100);
  EXPECT_EQ(r->FontName(), "Halvorn Test");
  EXPECT_EQ(static_cast<engine::RectTransform*>(r->transform())->anchoredPosition(), (engine::Vector2{10, 0}));
  scroll->addText(std::string(25, 'a') + "<richText linkId=\"3\">L</richText>");  // three lines
  frame();
  auto* c = static_cast<engine::RectTransform*>(content->transform());
  EXPECT_EQ(c->rect().width, 120);
  EXPECT_EQ(c->rect().height, 85 + 4);
  r->OnLinkClick(3, "");
  EXPECT_EQ(clicks, std::vector<int32_t>{3});
  scroll->clear();
  frame();
  EXPECT_EQ(r->Content(), "");
}

}  // namespace
