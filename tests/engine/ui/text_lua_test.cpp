// Text and fonts built and read from Lua through the bindings.
#include <gtest/gtest.h>

#include "engine/core/App.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiBindings.h"

using engine::lua::LuaState;

namespace {

// Each test gets a fresh Runtime and LuaState with the text bindings registered, then sets up
// objects in Lua chunks and checks them by evaluating short return expressions. The number, text
// and truth helpers turn the first returned value into a C++ one. The chunks of one test share
// that state, so a global such as label, set by an earlier chunk, is what the later expressions
// read. Settings left on it also carry over, so the order of the steps matters.
struct TextLua : ::testing::Test {
  engine::Runtime runtime;
  LuaState state;
  TextLua() {
    engine::App::setScreenSize(800, 600);
    engine::ui::registerTextBindings(state);
    engine::ui::registerTextBindings(state);  // twice is harmless
  }
  // The fallback -12345 stands for a chunk that returns nothing as well as for a value that is no
  // number. It satisfies none of the expectations here, so either case shows up as a failed
  // comparison.
  double number(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? -12345 : r[0].toNumber(-12345);
  }
  std::string text(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? "<none>" : r[0].toString();
  }
  // A chunk without a result counts as false, so an EXPECT_TRUE on it fails rather than passing by
  // accident.
  bool truth(const std::string& code) {
    auto r = state.doString(code);
    return !r.empty() && r[0].truthy();
  }
};

}  // namespace

TEST_F(TextLua, BuildsATextAndReadsItsLayout) {
  // go can be local to this chunk, but label has to be global because the expressions below run as
  // chunks of their own.
  state.doString(R"(
    local go = Engine.GameObject.New("Label", typeof(Engine.RectTransform))
    go.transform.sizeDelta = Engine.Vector2.New(30, 100)
    label = go:AddComponent(typeof(Engine.UI.Text))
    label.font = Engine.Font.CreateDynamicFontFromOSFont("Halvorn Test", 20)
    label.fontSize = 20
    label.text = "ab cd"
  )");
  // Preferred width ignores wrapping: five characters of 10 (half of size 20) make 50, although
  // the rectangle is 30 wide.
  EXPECT_EQ(number("return label.preferredWidth"), 50);
  EXPECT_EQ(number("return label.preferredHeight"), 50);  // wrapped at 30
  EXPECT_EQ(number("return label.lineCount"), 2);
  // The index counts from 0, unlike Lua's own sequences: this is the 'a'.
  EXPECT_EQ(number("return label:GetCharacterWidth(0)"), 10);
  EXPECT_EQ(text("return label.text"), "ab cd");
  EXPECT_EQ(text("return label.font.name"), "Halvorn Test");
  EXPECT_EQ(number("return label.font.fontSize"), 20);
  EXPECT_EQ(number("return label.font.lineHeight"), 25);

  state.doString(R"(
    label.horizontalOverflow = Engine.UI.HorizontalWrapMode.Overflow
    label.verticalOverflow = Engine.UI.VerticalWrapMode.Overflow
    label.alignment = Engine.TextAnchor.MiddleCenter
    label.fontStyle = Engine.FontStyle.Bold
    label.lineSpacing = 2
    label.supportRichText = false
    label.text = "<b>x</b>"
  )");
  // Eight characters of 10 each; the Bold set above does not widen the test face.
  EXPECT_EQ(number("return label.preferredWidth"), 80);  // tags are text now
  EXPECT_EQ(number("return label.lineCount"), 1);
  EXPECT_TRUE(truth("return label.alignment == Engine.TextAnchor.MiddleCenter"));
  EXPECT_TRUE(truth("return label.fontStyle == Engine.FontStyle.Bold"));
  EXPECT_EQ(number("return label.lineSpacing"), 2);
  EXPECT_TRUE(truth("return label.supportRichText == false"));

  // Both overflow modes are still Overflow from the chunk before, so the width limits the best
  // fit: four characters at 15 take 30, at 16 they would take 32.
  state.doString(R"(
    label.supportRichText = true
    label.text = "abcd"
    label.resizeTextForBestFit = true
    label.resizeTextMinSize = 10
    label.resizeTextMaxSize = 40
    label.color = Engine.Color.New(1, 0, 0, 1)
  )");
  // 100 high, 30 wide without wrapping: 2s <= 30 -> 15.
  EXPECT_EQ(number("return label.fontSizeUsedForBestFit"), 15);
  EXPECT_EQ(number("return label.resizeTextMaxSize"), 40);
  EXPECT_TRUE(truth("return label.resizeTextForBestFit"));
  EXPECT_EQ(number("return label.color.r"), 1);
  EXPECT_EQ(number("return label.color.g"), 0);
}

TEST_F(TextLua, FontsByFamily) {
  EXPECT_EQ(text("return Engine.Font.CreateDynamicFontFromOSFont('DejaVu Sans', 16).familyName"), "DejaVu Sans");
  // The first family is not found, so the next in the list supplies the font.
  EXPECT_EQ(text("return Engine.Font.CreateDynamicFontFromOSFont({'No Such Font 3', 'DejaVu Sans'}, 16).name"),
            "DejaVu Sans");
  EXPECT_TRUE(truth("return Engine.Font.CreateDynamicFontFromOSFont('DejaVu Sans', 16):HasCharacter('中')"));
  EXPECT_TRUE(truth("return Engine.Font.CreateDynamicFontFromOSFont('DejaVu Sans', 16):HasCharacter('\\u{1F600}')"));
  EXPECT_GT(number("return Engine.Font.CreateDynamicFontFromOSFont('DejaVu Sans', 16).lineHeight"), 16);
  EXPECT_EQ(text("return Engine.Font.GetTestFont().name"), "Halvorn Test");
  // A new Text uses the default font.
  EXPECT_EQ(text("return Engine.GameObject.New('T'):AddComponent(typeof(Engine.UI.Text)).font.name"), "DejaVu Sans");
  // The installed families, sorted, each once.
  EXPECT_TRUE(truth(R"(
    local names = Engine.Font.GetOSInstalledFontNames()
    local dejavu = false
    for i, name in ipairs(names) do
      if name == 'DejaVu Sans' then dejavu = true end
      if i > 1 and not (names[i - 1] < name) then return false end
    end
    return dejavu and #names > 1
  )"));
}

TEST_F(TextLua, KerningCanBeSwitchedOff) {
  // kerned keeps the width as a plain number, taken before kerning goes off; the later read of
  // preferredWidth must lay the text out anew, or the difference would be 0.
  state.doString(R"(
    label = Engine.GameObject.New('K', typeof(Engine.RectTransform)):AddComponent(typeof(Engine.UI.Text))
    label.font = Engine.Font.CreateDynamicFontFromOSFont('DejaVu Sans', 32)
    label.fontSize = 32
    label.text = 'AV'
    kerned = label.preferredWidth
    label.kerning = false
  )");
  EXPECT_TRUE(truth("return label.kerning == false"));
  // DejaVu Sans kerns A V by -131 of 2048 units: 2.05 px at 32.
  EXPECT_NEAR(number("return label.preferredWidth - kerned"), 131.0 * 32 / 2048, 1e-4);
}
