// What the scripts reach of the rich-text classes.
#include <gtest/gtest.h>

#include "engine/core/App.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "ui/richtext/RichTextBindings.h"

using engine::lua::LuaState;

namespace {

struct RichTextLua : ::testing::Test {
  engine::Runtime runtime;
  LuaState state;
  RichTextLua() {
    halvorn::RegisterRichTextBindings(state);
    halvorn::RegisterRichTextBindings(state);  // twice is harmless
  }
  std::string text(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? "<none>" : r[0].toString();
  }
  double number(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? -12345 : r[0].toNumber(-12345);
  }
};

TEST_F(RichTextLua, ScriptsBuildAndReadRichText) {
  // rt and updates are left global on purpose: the later one-line scripts run as separate chunks
  // and could not see locals.
  state.doString(R"(
    local go = Engine.GameObject.New("Chat", typeof(Engine.RectTransform))
    rt = go:AddComponent(typeof(MyRichText.RichText))
    rt.FontName = "Halvorn Test"
    rt.MaxWidth = 100
    rt.AligmentHorizontal = MyRichText.RichText.AligmentH.Right
    updates = 0
    rt.OnUpdate = function() updates = updates + 1 end
    rt:addText('<richText color="255,0,0">red</richText>')
    rt:AppendLine()
    rt:AddColorTextsDefault({Engine.Color.New(0, 0, 1, 1), "blue"})
  )");
  runtime.loop().step(0.1f);
  EXPECT_EQ(text("return rt.Content"), "redblue");
  // Several edits before one loop step raise OnUpdate once, not once per edit.
  EXPECT_EQ(number("return updates"), 1);
  EXPECT_EQ(number("return rt.CurrMaxLine"), 2);
  EXPECT_EQ(number("return rt.ContentWidth"), 100);
  EXPECT_EQ(number("return rt.AligmentHorizontal"), 2);
  EXPECT_EQ(text("return MyRichText.RichText.RICHTEXT_START .. MyRichText.RichText.RICHIMG_DELTATIME"),
            "<richTextdeltaTime");
  EXPECT_EQ(text("return MyRichText.RichText.GetItemsContentDefault({Engine.Color.New(1, 0, 0, 1), 'hi', '<x>'})"),
            "<richText One=\"False\" color=\"255,0,0,255\">hi</richText><x>");
  EXPECT_EQ(text("return tostring(MyRichText.RichText.GetLinkContent(1, 'a', 'b'))"), "nil");
  // Each deleteBack takes one character off the end, so "blue" becomes "bl" after two calls.
  state.doString("rt:deleteBack() rt:deleteBack()");
  runtime.loop().step(0.1f);
  EXPECT_EQ(text("return rt.Content"), "redbl");
}

TEST_F(RichTextLua, ItemsAndEditingClasses) {
  EXPECT_EQ(text(R"(
    local item = MyRichText.RichItemText.New()
    item:setText("hello", "F", 18)
    item:setLink(4, "ctx")
    item.One = true
    return item:ToString()
  )"),
            "<richText One=\"True\" fontName=\"F\" size=\"18\" linkId=\"4\" linkContext=\"ctx\">hello</richText>");
  EXPECT_EQ(number("local i = MyRichText.RichItemText.New() i.FontSize = 3 return i.Type"), 1);
  // The four bytes are the UTF-8 form of U+1F600; the code point comes back as lower-case hex
  // without a prefix.
  EXPECT_EQ(text("return EmojiInput.StringToUnicode2('\xF0\x9F\x98\x80')"), "1f600");
  // The emoji component's input must be the very InputField on the same object.
  EXPECT_EQ(text(R"(
    local go = Engine.GameObject.New("Field", typeof(Engine.RectTransform))
    local field = go:AddComponent(typeof(Engine.UI.InputField))
    local box = go:AddComponent(typeof(RichEditorBox))
    local emoji = go:AddComponent(typeof(EmojiInput))
    emoji:AddEmojiCode("1f600")
    emoji:ClearPatterns()
    box.FontSize = 30
    return tostring(emoji.input == field) .. " " .. box.FontSize
  )"),
            "true 30");
}

}  // namespace
