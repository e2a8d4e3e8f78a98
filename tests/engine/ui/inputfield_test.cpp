// Input fields: validation, limits, surrogate pairs, caret and selection edits, the input
// method's composition and the end of editing, fed through the per-frame key and text feed.
#include <gtest/gtest.h>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/KeyInput.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/InputField.h"
#include "engine/ui/InputModule.h"
#include "engine/ui/Text.h"

using namespace engine;
using namespace engine::ui;

namespace {

struct InputFixture : ::testing::Test {
  // Declared before the runtime: the field's last end edit (when the runtime ends) still lands.
  std::vector<std::string> changes, ends;
  Runtime rt;
  InputField* field = nullptr;
  void SetUp() override {
    App::setScreenSize(800, 600);
    GameObject* root = GameObject::create("Canvas", true);
    root->addComponent<Canvas>();
    GameObject* g = GameObject::create("Input", true);
    g->transform()->setParent(root->transform(), false);
    field = g->addComponent<InputField>();
    field->onValueChanged().addListener([this](const std::string& s) { changes.push_back(s); });
    field->onEndEdit().addListener([this](const std::string& s) { ends.push_back(s); });
    frame();
  }
  void frame() { rt.loop().step(1.0 / 60); }
  // Types `utf8` in one frame (the field focused).
  void type(const std::string& utf8) {
    KeyInput::injectText(utf8);
    frame();
  }
  void key(KeyCode k, uint32_t mods = kModNone) {
    KeyInput::injectKey(k, mods);
    frame();
  }
  void focusEmpty() {
    field->activateInputField();
    ASSERT_TRUE(field->isFocused());
  }
};

}  // namespace

TEST_F(InputFixture, ValidationPerContentType) {
  struct Case {
    InputField::ContentType type;
    const char* typed;
    const char* expected;
    const char* shown;
  } cases[] = {
      {InputField::ContentType::Standard, "a\tb\nc", "abc", "abc"},
      {InputField::ContentType::Autocorrected, "Hi there!", "Hi there!", "Hi there!"},
      {InputField::ContentType::IntegerNumber, "-12-3.4a", "-1234", "-1234"},
      {InputField::ContentType::DecimalNumber, "1.2.3-", "1.23", "1.23"},
      {InputField::ContentType::Alphanumeric, "ab_1 Z!", "ab1Z", "ab1Z"},
      {InputField::ContentType::Name, "john o'neil  smith", "John O'neil Smith", "John O'neil Smith"},
      {InputField::ContentType::EmailAddress, "a.b@@c..d e", "a.b@c.de", "a.b@c.de"},
      {InputField::ContentType::Password, "pw\xF0\x9F\x98\x80", "pw\xF0\x9F\x98\x80", "***"},
      {InputField::ContentType::Pin, "12ab34", "1234", "****"},
  };
  for (const Case& c : cases) {
    field->deactivateInputField();
    field->setContentType(c.type);
    field->setTextWithoutNotify("");
    focusEmpty();
    type(c.typed);
    EXPECT_EQ(field->text(), c.expected) << int(c.type);
    EXPECT_EQ(field->displayedText(), c.shown) << int(c.type);
  }
  // Content types other than the free ones are single-line and set their validation.
  field->setContentType(InputField::ContentType::Pin);
  EXPECT_EQ(field->lineType(), InputField::LineType::SingleLine);
  EXPECT_EQ(field->inputType(), InputField::InputType::Password);
  EXPECT_EQ(field->characterValidation(), InputField::CharacterValidation::Integer);
  // Changing a part by hand makes the type custom.
  field->setCharacterValidation(InputField::CharacterValidation::Alphanumeric);
  EXPECT_EQ(field->contentType(), InputField::ContentType::Custom);
}

TEST_F(InputFixture, SetTextValidatesAndCutsToTheLimit) {
  field->setContentType(InputField::ContentType::IntegerNumber);
  field->setText("-4x2-");
  EXPECT_EQ(field->text(), "-42");
  field->setContentType(InputField::ContentType::Standard);
  field->setCharacterLimit(5);
  field->setText("123456789");
  EXPECT_EQ(field->text(), "12345");
  EXPECT_EQ(changes, (std::vector<std::string>{"-42", "12345"}));
  field->setText("12345");  // unchanged: nobody is told
  EXPECT_EQ(changes.size(), 2u);
  // A limit that would split a surrogate pair keeps the whole character out.
  field->setCharacterLimit(3);
  field->setText("ab\xF0\x9F\x98\x80");
  EXPECT_EQ(field->text(), "ab");
  focusEmpty();
  field->setCaretPosition(2);
  type("\xF0\x9F\x98\x80");  // two units do not fit into one
  EXPECT_EQ(field->text(), "ab");
  type("cd");
  EXPECT_EQ(field->text(), "abc");
}

TEST_F(InputFixture, CustomValidationHookSeesTextAndIndex) {
  std::vector<std::pair<std::string, int32_t>> seen;
  field->onValidateInput = [&](const std::string& text, int32_t index, uint32_t ch) -> uint32_t {
    seen.emplace_back(text, index);
    if (ch >= '0' && ch <= '9') return 0;
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 'A';
    return ch;
  };
  focusEmpty();
  type("a1b");
  EXPECT_EQ(field->text(), "AB");
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int32_t>>{{"", 0}, {"A", 1}, {"A", 1}}));
  // The hook replaces the content type's rule.
  field->setContentType(InputField::ContentType::IntegerNumber);
  type("c");
  EXPECT_EQ(field->text(), "ABC");
  // A hook that throws refuses the character and is logged.
  field->onValidateInput = [](const std::string&, int32_t, uint32_t) -> uint32_t { throw std::runtime_error("bad"); };
  type("d");
  EXPECT_EQ(field->text(), "ABC");
}

TEST_F(InputFixture, SurrogatePairsMoveAndDeleteAsOneCharacter) {
  field->setText(
      "a\xF0\x9F\x98\x80"
      "b");  // a, U+1F600, b: four UTF-16 units
  EXPECT_EQ(field->text16().size(), 4u);
  focusEmpty();
  key(KeyCode::End);
  EXPECT_EQ(field->caretPosition(), 4);
  key(KeyCode::LeftArrow);
  key(KeyCode::LeftArrow);
  EXPECT_EQ(field->caretPosition(), 1);  // over the pair in one step
  field->setCaretPosition(2);            // between the halves: moved to the start of the pair
  EXPECT_EQ(field->caretPosition(), 1);
  key(KeyCode::Delete);
  EXPECT_EQ(field->text(), "ab");
  field->setText("\xF0\x9F\x98\x80\xF0\x9F\x98\x81");
  key(KeyCode::End);
  key(KeyCode::Backspace);
  EXPECT_EQ(field->text(), "\xF0\x9F\x98\x80");
  key(KeyCode::LeftArrow, kModShift);
  EXPECT_EQ(field->selectionAnchorPosition(), 2);
  EXPECT_EQ(field->selectionFocusPosition(), 0);
  EXPECT_EQ(field->selectedText(), "\xF0\x9F\x98\x80");
  // Broken UTF-8 arrives as replacement characters, never as half a pair.
  field->setText("x\xED\xA0\x80y");
  EXPECT_EQ(field->text(), "x\xEF\xBF\xBDy");
}

TEST_F(InputFixture, CaretAndSelectionEdits) {
  field->setText("hello world");
  focusEmpty();  // focusing selects everything
  EXPECT_EQ(field->selectionAnchorPosition(), 0);
  EXPECT_EQ(field->selectionFocusPosition(), 11);
  key(KeyCode::End);
  for (int i = 0; i < 5; ++i) KeyInput::injectKey(KeyCode::LeftArrow, kModShift);
  frame();
  EXPECT_EQ(field->selectedText(), "world");
  type("there");
  EXPECT_EQ(field->text(), "hello there");
  EXPECT_EQ(field->caretPosition(), 11);
  // Copy and paste through the clipboard.
  key(KeyCode::Home);
  for (int i = 0; i < 5; ++i) KeyInput::injectKey(KeyCode::RightArrow, kModShift);
  KeyInput::injectKey(KeyCode::C, kModControl);
  KeyInput::injectKey(KeyCode::End);
  KeyInput::injectKey(KeyCode::V, kModControl);
  frame();
  EXPECT_EQ(field->text(), "hello therehello");
  // Arrow without shift collapses a selection to its side.
  key(KeyCode::A, kModControl);
  key(KeyCode::LeftArrow);
  EXPECT_EQ(field->caretPosition(), 0);
  EXPECT_FALSE(field->hasTextSelection());
  key(KeyCode::A, kModControl);
  key(KeyCode::X, kModControl);
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(KeyInput::clipboard(), "hello therehello");
  // A password is never copied out.
  field->setContentType(InputField::ContentType::Password);
  field->setText("secret");
  KeyInput::setClipboard("before");
  key(KeyCode::A, kModControl);
  key(KeyCode::C, kModControl);
  EXPECT_EQ(KeyInput::clipboard(), "before");
  // Read-only: moving works, editing does not.
  field->setReadOnly(true);
  key(KeyCode::Backspace);
  type("x");
  EXPECT_EQ(field->text(), "secret");
}

TEST_F(InputFixture, CompositionIsShownButNotCommittedUntilTheInputMethodCommits) {
  field->setText("ab");
  focusEmpty();
  key(KeyCode::End);
  changes.clear();
  KeyInput::setCompositionString("\xE3\x81\xAB\xE3\x81\xBB");  // にほ
  frame();
  EXPECT_EQ(field->compositionString(), "\xE3\x81\xAB\xE3\x81\xBB");
  EXPECT_EQ(field->text(), "ab");
  EXPECT_EQ(field->displayedText(), "ab\xE3\x81\xAB\xE3\x81\xBB");
  EXPECT_TRUE(changes.empty());
  // Shown at the caret, not at the end.
  key(KeyCode::LeftArrow);
  EXPECT_EQ(field->displayedText(),
            "a\xE3\x81\xAB\xE3\x81\xBB"
            "b");
  key(KeyCode::End);
  KeyInput::setCompositionString("");
  KeyInput::injectText("\xE6\x97\xA5\xE6\x9C\xAC");  // 日本 committed
  frame();
  EXPECT_EQ(field->text(), "ab\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(field->displayedText(), field->text());
  EXPECT_EQ(changes, (std::vector<std::string>{field->text()}));  // one commit, one change
}

TEST_F(InputFixture, EndEditOnReturnEscapeAndDeselect) {
  focusEmpty();
  type("abc");
  key(KeyCode::Return);
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ends, (std::vector<std::string>{"abc"}));
  field->deactivateInputField();  // already done: no second end
  EXPECT_EQ(ends.size(), 1u);
  // Typing while not focused goes nowhere.
  type("zzz");
  EXPECT_EQ(field->text(), "abc");

  // Escape restores the text the field had when it was focused.
  field->activateInputField();
  key(KeyCode::End);
  type("def");
  EXPECT_EQ(field->text(), "abcdef");
  key(KeyCode::Escape);
  EXPECT_EQ(field->text(), "abc");
  EXPECT_TRUE(field->wasCanceled());
  EXPECT_EQ(ends.back(), "abc");

  // A multi-line field takes Return as a line break.
  field->setLineType(InputField::LineType::MultiLineNewline);
  field->activateInputField();
  key(KeyCode::End);
  key(KeyCode::Return);
  type("x");
  EXPECT_TRUE(field->isFocused());
  EXPECT_EQ(field->text(), "abc\nx");
  BaseEventData deselect;
  field->onDeselect(deselect);
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ends.back(), "abc\nx");
  EXPECT_EQ(ends.size(), 3u);
  // Not interactable: cannot be focused.
  field->setInteractable(false);
  field->activateInputField();
  EXPECT_FALSE(field->isFocused());
}

TEST_F(InputFixture, LabelShowsTheTextAndThePlaceholderOnlyWhenEmpty) {
  GameObject* label = GameObject::create("Text", true);
  label->transform()->setParent(field->transform(), false);
  Text* t = label->addComponent<Text>();
  GameObject* ph = GameObject::create("Placeholder", true);
  ph->transform()->setParent(field->transform(), false);
  Text* placeholder = ph->addComponent<Text>();
  field->setTextComponent(t);
  field->setPlaceholder(placeholder);
  EXPECT_TRUE(placeholder->enabled());
  field->setContentType(InputField::ContentType::Password);
  field->setAsteriskChar('#');
  field->setText("abc");
  EXPECT_EQ(t->text(), "###");
  EXPECT_FALSE(placeholder->enabled());
  field->setText("");
  EXPECT_TRUE(placeholder->enabled());
}

TEST_F(InputFixture, ClickAndSelectionFocusTheField) {
  GameObject* esObj = GameObject::create("EventSystem", true);
  EventSystem* es = esObj->addComponent<EventSystem>();
  PointerEventData press;
  press.button = PointerButton::Left;
  field->onPointerDown(press);  // a press selects it, selecting focuses it
  EXPECT_EQ(es->currentSelectedGameObject(), field->gameObject());
  EXPECT_TRUE(field->isFocused());
  EXPECT_EQ(field->currentSelectionState(), SelectionState::Pressed);
  field->onPointerUp(press);
  EXPECT_EQ(field->currentSelectionState(), SelectionState::Selected);
  es->setSelectedGameObject(nullptr);
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ends.size(), 1u);
  EXPECT_EQ(field->currentSelectionState(), SelectionState::Normal);
}

TEST_F(InputFixture, OneFieldHasTheKeyboardAtATime) {
  GameObject* g = GameObject::create("Second", true);
  InputField* second = g->addComponent<InputField>();
  field->activateInputField();
  second->activateInputField();
  EXPECT_FALSE(field->isFocused());
  EXPECT_TRUE(second->isFocused());
  EXPECT_EQ(ends.size(), 1u);  // the first one's editing ended
  type("hi");
  EXPECT_EQ(second->text(), "hi");
  EXPECT_EQ(field->text(), "");
  // A paste is one change, not one per character.
  KeyInput::setClipboard("abc");
  second->onValueChanged().addListener([this](const std::string& s) { changes.push_back("second:" + s); });
  key(KeyCode::V, kModControl);
  EXPECT_EQ(changes, (std::vector<std::string>{"second:hiabc"}));
}

TEST_F(InputFixture, PressAndDragPlaceTheCaretOnTheLabel) {
  // The field is 200 x 30 in the middle of the screen (x 300..500); its label fills it and
  // lays the text out from its left edge with 10 units per ASCII character.
  auto* fr = static_cast<RectTransform*>(field->transform());
  fr->setSizeDelta({200, 30});
  GameObject* label = GameObject::create("Text", true);
  label->transform()->setParent(field->transform(), false);
  auto* lr = static_cast<RectTransform*>(label->transform());
  lr->setAnchorMin({0, 0});
  lr->setAnchorMax({1, 1});
  lr->setSizeDelta({0, 0});
  Text* t = label->addComponent<Text>();
  t->setFont(testFont());
  t->setFontSize(20);
  field->setTextComponent(t);
  field->setText("hello");
  PointerEventData e;
  e.button = PointerButton::Left;
  e.position = {323, 300};
  field->onPointerDown(e);  // the first press focuses and selects all
  EXPECT_EQ(field->selectedText(), "hello");
  field->onPointerDown(e);  // 23 in: nearer the boundary at 20 than at 30
  EXPECT_EQ(field->caretPosition(), 2);
  EXPECT_FALSE(field->hasTextSelection());
  e.position = {341, 300};
  field->onDrag(e);
  EXPECT_EQ(field->selectedText(), "ll");
  e.position = {700, 300};  // past the end
  field->onPointerDown(e);
  EXPECT_EQ(field->caretPosition(), 5);
  // Masked text maps asterisks back to characters, a surrogate pair being one.
  field->setContentType(InputField::ContentType::Password);
  field->setText(
      "\xF0\x9F\x98\x80"
      "ab");
  EXPECT_EQ(t->text(), "***");
  e.position = {306, 300};  // nearest the boundary after the first asterisk
  field->onPointerDown(e);
  EXPECT_EQ(field->caretPosition(), 2);  // after the pair
}

TEST_F(InputFixture, ControlArrowsJumpByWords) {
  focusEmpty();
  type("hello big_2 world.x");  // words: hello 0..5, big_2 6..11, world 12..17, x 18..19
  key(KeyCode::Home);
  struct Case {
    KeyCode k;
    uint32_t mods;
    int32_t anchor, focus;
  } cases[] = {
      {KeyCode::RightArrow, kModControl, 6, 6},
      {KeyCode::RightArrow, kModControl, 12, 12},
      {KeyCode::RightArrow, kModCommand, 18, 18},
      {KeyCode::RightArrow, kModControl, 19, 19},
      {KeyCode::RightArrow, kModControl, 19, 19},  // at the end already
      {KeyCode::LeftArrow, kModControl, 18, 18},
      {KeyCode::LeftArrow, kModControl, 12, 12},
      {KeyCode::LeftArrow, kModControl | kModShift, 12, 6},  // shift extends the selection
      {KeyCode::LeftArrow, kModControl | kModShift, 12, 0},
      {KeyCode::RightArrow, kModControl | kModShift, 12, 6},
      {KeyCode::RightArrow, kModControl, 12, 12},  // collapses, jumping from the focus
      {KeyCode::LeftArrow, kModNone, 11, 11},
      {KeyCode::LeftArrow, kModControl, 6, 6},  // from inside a word: to its start
  };
  for (const Case& c : cases) {
    key(c.k, c.mods);
    EXPECT_EQ(field->selectionAnchorPosition(), c.anchor) << int(c.k) << " " << c.mods;
    EXPECT_EQ(field->selectionFocusPosition(), c.focus) << int(c.k) << " " << c.mods;
  }
  // Characters beyond ASCII belong to words; a surrogate pair is never split.
  field->setText(
      "a\xC3\xA9"
      "b \xF0\x9F\x98\x80z");  // "aéb" 0..3, space, pair + z 4..7
  field->setCaretPosition(0);
  key(KeyCode::RightArrow, kModControl);
  EXPECT_EQ(field->caretPosition(), 4);
  key(KeyCode::RightArrow, kModControl);
  EXPECT_EQ(field->caretPosition(), 7);
  key(KeyCode::LeftArrow, kModControl);
  EXPECT_EQ(field->caretPosition(), 4);
}

TEST_F(InputFixture, DoubleClickSelectsTheWord) {
  // The label fills the 200 x 30 field (screen x 300..500) with 10 units per character.
  auto* fr = static_cast<RectTransform*>(field->transform());
  fr->setSizeDelta({200, 30});
  GameObject* label = GameObject::create("Text", true);
  label->transform()->setParent(field->transform(), false);
  auto* lr = static_cast<RectTransform*>(label->transform());
  lr->setAnchorMin({0, 0});
  lr->setAnchorMax({1, 1});
  lr->setSizeDelta({0, 0});
  Text* t = label->addComponent<Text>();
  t->setFont(testFont());
  t->setFontSize(20);
  field->setTextComponent(t);
  field->setText("hello big  world");
  PointerEventData e;
  e.button = PointerButton::Left;
  struct Case {
    float x;
    const char* selected;
  } cases[] = {
      {375, "big"},    // in "big" (60..90)
      {302, "hello"},  // at its first boundary
      {352, "hello"},  // the boundary after "hello" (50) touches it
      {392, "big"},    // the boundary after "big" (90)
      {403, "  "},     // the boundary between the two spaces (100): the run of spaces
      {470, "world"},
  };
  for (const Case& c : cases) {
    e.position = e.pressPosition = {c.x, 300};
    field->onPointerDown(e);  // focuses first, then places the caret
    e.clickCount = 1;
    field->onPointerClick(e);
    field->onPointerDown(e);
    e.clickCount = 2;
    field->onPointerClick(e);
    EXPECT_EQ(field->selectedText(), c.selected) << c.x;
  }
  // A single click on a focused field only places the caret.
  e.position = e.pressPosition = {375, 300};
  field->onPointerDown(e);
  e.clickCount = 1;
  field->onPointerClick(e);
  EXPECT_FALSE(field->hasTextSelection());
  EXPECT_EQ(field->caretPosition(), 8);
}

TEST_F(InputFixture, CaretBlinksOnRealTimeAndShowsAfterEachMove) {
  field->caretBlinkRate = 2;            // a period of 0.5 s: visible 0.25 s, hidden 0.25 s
  EXPECT_FALSE(field->caretVisible());  // not focused
  focusEmpty();
  Time::setTimeScale(0);  // real time: a stopped game clock does not stop the blink
  struct Step {
    int frames;  // of 1/60 s
    bool visible;
  } steps[] = {{0, true}, {10, true}, {10, false}, {8, false}, {8, true}, {8, true}, {8, false}};
  // elapsed: 0, .167, .333, .467, .6, .733, .867
  for (const Step& s : steps) {
    for (int i = 0; i < s.frames; ++i) frame();
    EXPECT_EQ(field->caretVisible(), s.visible) << s.frames;
  }
  // Typing shows it again and restarts the period.
  type("ab");
  EXPECT_TRUE(field->caretVisible());
  for (int i = 0; i < 14; ++i) frame();  // .233
  EXPECT_TRUE(field->caretVisible());
  frame();
  frame();  // .267
  EXPECT_FALSE(field->caretVisible());
  key(KeyCode::LeftArrow);  // a caret move too
  EXPECT_TRUE(field->caretVisible());
  // With text selected there is no caret; a rate of 0 never blinks.
  key(KeyCode::A, kModControl);
  EXPECT_FALSE(field->caretVisible());
  key(KeyCode::End);
  field->caretBlinkRate = 0;
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_TRUE(field->caretVisible());
  Time::setTimeScale(1);
}

TEST_F(InputFixture, UpAndDownMoveByLineInAMultiLineField) {
  auto* fr = static_cast<RectTransform*>(field->transform());
  fr->setSizeDelta({400, 200});
  GameObject* label = GameObject::create("Text", true);
  label->transform()->setParent(field->transform(), false);
  auto* lr = static_cast<RectTransform*>(label->transform());
  lr->setAnchorMin({0, 0});
  lr->setAnchorMax({1, 1});
  lr->setSizeDelta({0, 0});
  Text* t = label->addComponent<Text>();
  t->setFont(testFont());
  t->setFontSize(20);  // 10 units per character, lines start at the left edge
  field->setTextComponent(t);
  field->setLineType(InputField::LineType::MultiLineNewline);
  // Lines: "abcdef" 0..6, "xy" 7..9, "longer line" 10..21.
  field->setText("abcdef\nxy\nlonger line");
  focusEmpty();
  field->setCaretPosition(5);  // x 50
  struct Case {
    KeyCode k;
    uint32_t mods;
    int32_t anchor, focus;
  } cases[] = {
      {KeyCode::DownArrow, kModNone, 9, 9},    // "xy" is shorter: its end (x 20)
      {KeyCode::DownArrow, kModNone, 12, 12},  // x 20 on the last line: after "lo"
      {KeyCode::DownArrow, kModNone, 21, 21},  // from the last line: the end
      {KeyCode::UpArrow, kModNone, 9, 9},      // x 110: past "xy"
      {KeyCode::UpArrow, kModNone, 2, 2},      // x 20 on the first line
      {KeyCode::UpArrow, kModNone, 0, 0},      // from the first line: the start
      {KeyCode::DownArrow, kModShift, 0, 7},   // x 0, selecting
      {KeyCode::DownArrow, kModShift, 0, 10},
  };
  for (const Case& c : cases) {
    key(c.k, c.mods);
    EXPECT_EQ(field->selectionAnchorPosition(), c.anchor) << int(c.k);
    EXPECT_EQ(field->selectionFocusPosition(), c.focus) << int(c.k);
  }
  // A single-line field goes to the start and the end.
  field->setLineType(InputField::LineType::SingleLine);
  field->setText("one line");
  field->setCaretPosition(3);
  key(KeyCode::DownArrow);
  EXPECT_EQ(field->caretPosition(), 8);
  key(KeyCode::UpArrow);
  EXPECT_EQ(field->caretPosition(), 0);
}

// While the field is the selection of a running event system, it reads the keys through the
// update-selected event and uses it: arrows move its caret, not the selection, and Return ends
// the editing without also submitting (which would focus it again).
TEST_F(InputFixture, KeysReachTheSelectedFieldThroughTheEventSystem) {
  GameObject* esObj = GameObject::create("EventSystem", true);
  EventSystem* es = esObj->addComponent<EventSystem>();
  esObj->addComponent<StandaloneInputModule>();
  auto* fr = static_cast<RectTransform*>(field->transform());
  fr->setSizeDelta({200, 30});
  GameObject* g = GameObject::create("Next", true);
  g->transform()->setParent(field->transform()->parent(), false);
  auto* gr = static_cast<RectTransform*>(g->transform());
  gr->setSizeDelta({100, 30});
  gr->setAnchoredPosition({250, 0});
  Selectable* next = g->addComponent<Selectable>();
  frame();

  field->activateInputField();  // focusing selects it
  EXPECT_EQ(es->currentSelectedGameObject(), field->gameObject());
  type("abc");
  key(KeyCode::LeftArrow);
  EXPECT_EQ(field->caretPosition(), 2);
  key(KeyCode::RightArrow);  // towards the neighbour: the caret moves, the selection stays
  EXPECT_EQ(field->caretPosition(), 3);
  EXPECT_EQ(es->currentSelectedGameObject(), field->gameObject());
  key(KeyCode::Return);
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ends, (std::vector<std::string>{"abc"}));
  // No longer editing: Return submits (focusing it again), arrows navigate.
  key(KeyCode::Return);
  EXPECT_TRUE(field->isFocused());
  key(KeyCode::Escape);
  EXPECT_FALSE(field->isFocused());
  key(KeyCode::RightArrow);
  EXPECT_EQ(es->currentSelectedGameObject(), next->gameObject());
  EXPECT_EQ(field->text(), "abc");
}
