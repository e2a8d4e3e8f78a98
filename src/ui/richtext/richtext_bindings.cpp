// The rich-text components for the scripts:
//
//   local rt = go:AddComponent(typeof(MyRichText.RichText))
//   rt.MaxWidth = 300
//   rt.OnLinkClick = function(id, context) ... end
//   rt:addText('<richText color="255,0,0">red</richText> and plain')
//   rt:AddColorTextsDefault({Engine.Color.New(1, 0, 0, 1), "hi"})
#include <memory>
#include <string>
#include <vector>

#include "assets/AssetsBindings.h"
#include "engine/lua/Class.h"
#include "engine/lua/StackCheck.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/ui/UiBindings.h"
#include "ui/richtext/EmojiInput.h"
#include "ui/richtext/RichEditorBox.h"
#include "ui/richtext/RichScrollText.h"
#include "ui/richtext/RichText.h"
#include "ui/richtext/RichTextBindings.h"

// An entry of a colour-and-text list is an Engine.Color or a string.
template <>
struct engine::lua::Stack<halvorn::MyRichText::ColorOrText> {
  // Decides whether a Lua value may be a list entry. The string test goes by lua_type, so it looks
  // at the value's actual type, and a number has to be admitted by its own test: in {colour, "hp
  // ", 25} all three entries pass, and 25 counts as text. A table, boolean or nil that is not an
  // Engine.Color is refused.
  static bool is(lua_State* L, int i) {
    return Stack<engine::Color>::is(L, i) || lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER;
  }
  // Must accept the same kinds of value as is(). The colour test comes first, as it alone picks
  // the variant's alternative. The variant holds a Color by value, so the entry keeps its own copy
  // and later changes to the script's colour do not reach a list already read.
  static halvorn::MyRichText::ColorOrText get(lua_State* L, int i) {
    if (Stack<engine::Color>::is(L, i)) return Stack<engine::Color>::getRef(L, i);
    // Whatever is not a colour is read as a string, numbers included, with no further test here:
    // the caller is expected to have asked is() first.
    return Stack<std::string>::get(L, i);
  }
  // Each branch has to leave exactly one value on the Lua stack, the count given to the
  // StackCheck. The else branch relies on the variant having just two alternatives: with a third
  // one, std::get would throw std::bad_variant_access, so a new kind of entry needs its own branch
  // here and a matching test in is() and get().
  static void push(lua_State* L, const halvorn::MyRichText::ColorOrText& v) {
    engine::lua::StackCheck check(L, 1);
    if (const auto* c = std::get_if<engine::Color>(&v))
      Stack<engine::Color>::push(L, *c);
    else
      Stack<std::string>::push(L, std::get<std::string>(v));
  }
};

namespace halvorn {
namespace {

using namespace MyRichText;
using ColorTexts = std::vector<ColorOrText>;
using engine::Color;
using engine::ui::FontStyle;

// RichItemText properties whose setters mark the value explicit.
std::string itemFontName(const RichItemText& i) { return i._fontName; }
// The getters read the members directly while the setters go through RichItemText's own methods.
// Binding _fontName and its neighbours as plain fields would store the value but skip the marking
// done by the setter.
void setItemFontName(RichItemText& i, std::string v) { i.setFontName(std::move(v)); }
float itemFontSize(const RichItemText& i) { return i._fontSize; }
void setItemFontSize(RichItemText& i, float v) { i.setFontSize(v); }
FontStyle itemFontStyle(const RichItemText& i) { return i._fontStyle; }
void setItemFontStyle(RichItemText& i, FontStyle v) { i.setFontStyle(v); }
// Returns a copy. A script that changes one component of the colour it has read must assign
// FontColor again for the item to take the change, and that assignment then passes through
// setFontColor.
Color itemFontColor(const RichItemText& i) { return i._fontColor; }
void setItemFontColor(RichItemText& i, Color v) { i.setFontColor(v); }
std::string itemToString(const RichItem& i) { return i.ToString(); }
std::string itemContent(const RichItem& i) { return i.GetContent(); }

// RichText content entry points: text or item.
void setTextString(RichText& r, std::string s) { r.setText(s); }
// The string and item forms have different names so that each can be given to the binding as a
// template argument: &RichText::setText alone names an overload set and would need a cast to
// choose a member.
void setTextItem(RichText& r, std::shared_ptr<RichItem> item) { r.setText(item); }
void addTextString(RichText& r, std::string s) { r.addText(s); }
void addTextItem(RichText& r, std::shared_ptr<RichItem> item) { r.addText(item); }
// The strings and the list are taken by value, so they outlive the call, during which
// GetItemsContent only sees the name as a string_view. The result is a string of its own and keeps
// no view of them.
std::string itemsContent(std::string fontName, float size, ColorTexts list) {
  return RichText::GetItemsContent(fontName, size, list);
}
std::string itemsContentDefault(ColorTexts list) { return RichText::GetItemsContentDefault(list); }
std::optional<std::string> linkContent(int32_t id, std::string content, std::string text) {
  return RichText::GetLinkContent(id, content, text);
}
// The rich-text shortcuts of the extension operations, as methods.
void appendLine(RichText& r) { r.addText("\n"); }
// Turns the list into markup first and then adds that markup as ordinary text, so the entries take
// the same route through the parser and the queue as a script's own addText, and show up with the
// next layout.
void addColorTexts(RichText& r, std::string fontName, float size, ColorTexts list) {
  r.addText(RichText::GetItemsContent(fontName, size, list));
}
// Passes an empty font name and a size of 0, the same arguments that GetItemsContentDefault uses,
// so both shortcuts give the same markup for the same list.
void addColorTextsDefault(RichText& r, ColorTexts list) { r.addText(RichText::GetItemsContent({}, 0, list)); }
std::string richContent(const RichText& r) { return r.Content(); }
// Although it takes a const component, this read can do work: after a layout the markup is made
// from the shown items and cached in mutable members. A script that needs the value several times
// in a frame does better to keep it in a local.
std::string richText(const RichText& r) { return r.Text(); }
std::string richFontName(const RichText& r) { return r.FontName(); }

// Two names again, for the same reason as setTextString and setTextItem: the binding below joins
// them into one overloaded addText.
void scrollAddText(RichScrollText& s, std::string text) { s.addText(text); }
void scrollAddItem(RichScrollText& s, std::shared_ptr<RichItem> item) { s.addText(item); }

void addLinkItem(RichEditorBox& b, std::string content, int32_t id, std::string linkContent, Color color) {
  b.AddLinkItem(content, id, linkContent, color);
}

engine::ui::InputField* emojiInputField(const EmojiInput& e) { return e.input(); }
void setEmojiInputField(EmojiInput& e, engine::ui::InputField* f) { e.setInput(f); }
// Lets the argument be absent: nullopt is replaced by an empty string before the call, so
// ClearPatterns itself is always handed a string.
void clearPatterns(EmojiInput& e, std::optional<std::string> s) { e.ClearPatterns(s.value_or("")); }

// RichItem is registered before RichItemText, which names it as its base class. Keep a base ahead
// of its derived classes when adding an item type here.
void registerItems(engine::lua::LuaState& s) {
  s.beginEnum<RichItemType>("MyRichText.RichItemType")
      .value("RICH_ITEM_NONE", RichItemType::RICH_ITEM_NONE)
      .value("RICH_ITEM_TEXT", RichItemType::RICH_ITEM_TEXT)
      .value("RICH_ITEM_NEWLINE", RichItemType::RICH_ITEM_NEWLINE)
      .value("RICH_ITEM_IMAGE", RichItemType::RICH_ITEM_IMAGE)
      .value("RICH_ITEM_DYNAMICIMAGE", RichItemType::RICH_ITEM_DYNAMICIMAGE)
      .value("RICH_ITEM_CUSTOM", RichItemType::RICH_ITEM_CUSTOM)
      .endEnum();
  // No constructor is registered for the base, so scripts create items through RichItemText.
  // ToString and GetContent take a RichItem, so one registration on the base covers the derived
  // class as well.
  s.beginClass<RichItem>("MyRichText.RichItem")
      .method<&itemToString>("ToString")
      .method<&itemContent>("GetContent")
      .field<&RichItem::_type>("Type")
      .field<&RichItem::_index>("Index")
      .field<&RichItem::bOne>("One")
      .endClass();
  // Font name, size, style and colour are properties because their setters do more than store. The
  // rest are plain fields, and writing one changes that member alone: assigning LinkId, for
  // instance, leaves Link as it was. A member that later gains a setter with side effects should
  // move from field to property.
  s.beginClass<RichItemText, RichItem>("MyRichText.RichItemText")
      .constructor<>()
      .method<&RichItemText::UseDefaultName>("UseDefaultName")
      .method<&RichItemText::UseDefaultFontSize>("UseDefaultFontSize")
      .method<&RichItemText::UseDefaultFontColor>("UseDefaultFontColor")
      .method<&RichItemText::setText>("setText")
      .method<&RichItemText::setOutline>("setOutline")
      .method<&RichItemText::setShadow>("setShadow")
      .method<&RichItemText::setGradient>("setGradient")
      .method<&RichItemText::setLink>("setLink")
      .method<&RichItemText::setUnderLine>("setUnderLine")
      .field<&RichItemText::_text>("Text")
      .property<&itemFontName, &setItemFontName>("FontName")
      .property<&itemFontSize, &setItemFontSize>("FontSize")
      .property<&itemFontStyle, &setItemFontStyle>("FontStyle")
      .property<&itemFontColor, &setItemFontColor>("FontColor")
      .field<&RichItemText::_bOutLine>("OutLine")
      .field<&RichItemText::_outlineColor>("OutlineColor")
      .field<&RichItemText::_outlineDistanceX>("OutlineDistanceX")
      .field<&RichItemText::_outlineDistanceY>("OutlineDistanceY")
      .field<&RichItemText::_outlineUseGraphicAlpha>("OutlineUseGraphicAlpha")
      .field<&RichItemText::_bShadow>("Shadow")
      .field<&RichItemText::_shadowColor>("ShadowColor")
      .field<&RichItemText::_shadowDistanceX>("ShadowDistanceX")
      .field<&RichItemText::_shadowDistanceY>("ShadowDistanceY")
      .field<&RichItemText::_shadowUseGraphicAlpha>("ShadowUseGraphicAlpha")
      .field<&RichItemText::_bGradient>("Gradient")
      .field<&RichItemText::_gradientTopColor>("GradientTopColor")
      .field<&RichItemText::_gradientBottomColor>("GradientBottomColor")
      .field<&RichItemText::_bLink>("Link")
      .field<&RichItemText::_linkContext>("LinkContext")
      .field<&RichItemText::_linkId>("LinkId")
      .field<&RichItemText::_bUnderLine>("UnderLine")
      .field<&RichItemText::_underLineColor>("UnderLineColor")
      .endClass();
}

void registerRichText(engine::lua::LuaState& s) {
  // setText and addText each list two functions, string form first, and the argument's type picks
  // between them. Limits such as MaxWidth go through their setters, which keeps the setter's rule
  // that non-finite widths are ignored. Sizes and line numbers that the layout works out are
  // read-only. The strings given here are the names scripts use, so renaming one breaks the
  // scripts that mention it even though the C++ still compiles.
  s.beginClass<RichText, engine::Behaviour>("MyRichText.RichText")
      .method<&RichText::Initialize>("Initialize")
      .method<&RichText::clearAll>("clearAll")
      .method<&setTextString, &setTextItem>("setText")
      .method<&addTextString, &addTextItem>("addText")
      .method<&RichText::deleteFrontLine>("deleteFrontLine")
      .method<&RichText::deleteBackLine>("deleteBackLine")
      .method<&RichText::deleteFront>("deleteFront")
      .method<&RichText::deleteBack>("deleteBack")
      .staticFunction<&itemsContentDefault>("GetItemsContentDefault")
      .staticFunction<&itemsContent>("GetItemsContent")
      .staticFunction<&linkContent>("GetLinkContent")
      .method<&appendLine>("AppendLine")
      .method<&addColorTextsDefault>("AddColorTextsDefault")
      .method<&addColorTexts>("AddColorTexts")
      .field<&RichText::OnLinkClick>("OnLinkClick")
      .field<&RichText::OnUpdate>("OnUpdate")
      .readonly<&richContent>("Content")
      .readonly<&richText>("Text")
      .property<&richFontName, &RichText::setFontName>("FontName")
      .property<&RichText::fontStyle, &RichText::setFontStyle>("FontStyle")
      .property<&RichText::FontSize, &RichText::setFontSize>("FontSize")
      .property<&RichText::FontColor, &RichText::setFontColor>("FontColor")
      .property<&RichText::Maxline, &RichText::setMaxline>("Maxline")
      .property<&RichText::LineSpace, &RichText::setLineSpace>("LineSpace")
      .property<&RichText::Wrap, &RichText::setWrap>("Wrap")
      .readonly<&RichText::CurrMinLine>("CurrMinLine")
      .readonly<&RichText::CurrMaxLine>("CurrMaxLine")
      .property<&RichText::MaxWidth, &RichText::setMaxWidth>("MaxWidth")
      .property<&RichText::MaxHeight, &RichText::setMaxHeight>("MaxHeight")
      .readonly<&RichText::ContentWidth>("ContentWidth")
      .readonly<&RichText::ContentHeight>("ContentHeight")
      .property<&RichText::AligmentHorizontal, &RichText::setAligmentHorizontal>("AligmentHorizontal")
      .property<&RichText::AligmentVertical, &RichText::setAligmentVertical>("AligmentVertical")
      .constant("RICHTEXT_START", std::string(RICHTEXT_START))
      .constant("RICHTEXT_END", std::string(RICHTEXT_END))
      .constant("RICHIMAGE_START", std::string(RICHIMAGE_START))
      .constant("RICHIMAGE_END", std::string(RICHIMAGE_END))
      .constant("RICHTEXT_ONE", std::string(RICHTEXT_ONE))
      .constant("RICHTEXT_FONTNAME", std::string(RICHTEXT_FONTNAME))
      .constant("RICHTEXT_SIZE", std::string(RICHTEXT_SIZE))
      .constant("RICHTEXT_STYLE", std::string(RICHTEXT_STYLE))
      .constant("RICHTEXT_COLOR", std::string(RICHTEXT_COLOR))
      .constant("RICHTEXT_OUTLINECOLOR", std::string(RICHTEXT_OUTLINECOLOR))
      .constant("RICHTEXT_OUTLINEDISTANCEX", std::string(RICHTEXT_OUTLINEDISTANCEX))
      .constant("RICHTEXT_OUTLINEDISTANCEY", std::string(RICHTEXT_OUTLINEDISTANCEY))
      .constant("RICHTEXT_OUTLINEUSEGRAPHICALPHA", std::string(RICHTEXT_OUTLINEUSEGRAPHICALPHA))
      .constant("RICHTEXT_SHADOWCOLOR", std::string(RICHTEXT_SHADOWCOLOR))
      .constant("RICHTEXT_SHADOWDISTANCEX", std::string(RICHTEXT_SHADOWDISTANCEX))
      .constant("RICHTEXT_SHADOWDISTANCEY", std::string(RICHTEXT_SHADOWDISTANCEY))
      .constant("RICHTEXT_SHADOWUSEGRAPHICALPHA", std::string(RICHTEXT_SHADOWUSEGRAPHICALPHA))
      .constant("RICHTEXT_GRADIENTTOPCOLOR", std::string(RICHTEXT_GRADIENTTOPCOLOR))
      .constant("RICHTEXT_GRADIENTBOTTOMCOLOR", std::string(RICHTEXT_GRADIENTBOTTOMCOLOR))
      .constant("RICHTEXT_LINKID", std::string(RICHTEXT_LINKID))
      .constant("RICHTEXT_LINKCONTEXT", std::string(RICHTEXT_LINKCONTEXT))
      .constant("RICHTEXT_UNDERLINECOLOR", std::string(RICHTEXT_UNDERLINECOLOR))
      .constant("RICHIMG_SCALE", std::string(RICHIMG_SCALE))
      .constant("RICHIMG_DELTATIME", std::string(RICHIMG_DELTATIME))
      .constant("UNDERLINE_NAME", std::string(UNDERLINE_NAME))
      .endClass();
  // Kept apart from AligmentV although both have a Middle equal to 1: each property takes its own
  // enum. A new RichText starts with Left.
  s.beginEnum<RichText::AligmentH>("MyRichText.RichText.AligmentH")
      .value("Left", RichText::AligmentH::Left)
      .value("Middle", RichText::AligmentH::Middle)
      .value("Right", RichText::AligmentH::Right)
      .endEnum();
  // A new RichText starts with Lower, not with the zero value Upper.
  s.beginEnum<RichText::AligmentV>("MyRichText.RichText.AligmentV")
      .value("Upper", RichText::AligmentV::Upper)
      .value("Middle", RichText::AligmentV::Middle)
      .value("Lower", RichText::AligmentV::Lower)
      .endEnum();
  s.beginEnum<RichText::DeleteRicheText>("MyRichText.RichText.DeleteRicheText")
      .value("Front", RichText::DeleteRicheText::Front)
      .value("Back", RichText::DeleteRicheText::Back)
      .endEnum();

  // The settings here are bound as fields, unlike the properties of the same name on RichText: a
  // write to MaxHeight or FontSize only stores the value and runs no setter, so nothing reacts at
  // the moment of the assignment.
  s.beginClass<RichScrollText, engine::Behaviour>("MyRichText.RichScrollText")
      .method<&RichScrollText::AssignFontProp>("AssignFontProp")
      .method<&RichScrollText::resetText>("resetText")
      .method<&scrollAddText, &scrollAddItem>("addText")
      .method<&RichScrollText::clear>("clear")
      .field<&RichScrollText::LeftPadding>("LeftPadding")
      .field<&RichScrollText::RightPadding>("RightPadding")
      .field<&RichScrollText::TopPadding>("TopPadding")
      .field<&RichScrollText::BottomPadding>("BottomPadding")
      .field<&RichScrollText::ViewSize>("ViewSize")
      .field<&RichScrollText::MaxLines>("MaxLines")
      .field<&RichScrollText::MaxHeight>("MaxHeight")
      .field<&RichScrollText::FontName>("FontName")
      .field<&RichScrollText::FontSize>("FontSize")
      .field<&RichScrollText::FontStyle>("FontStyle")
      .field<&RichScrollText::FontColor>("FontColor")
      .field<&RichScrollText::HorizontalScrollbar>("HorizontalScrollbar")
      .field<&RichScrollText::VerticalScrollbar>("VerticalScrollbar")
      .field<&RichScrollText::OnLinkClick>("OnLinkClick")
      .endClass();
}

// These two classes are registered under bare names, without the MyRichText prefix of the classes
// above, and scripts have to look them up that way.
void registerEditing(engine::lua::LuaState& s) {
  s.beginClass<RichEditorBox, engine::Behaviour>("RichEditorBox")
      .method<&addLinkItem>("AddLinkItem")
      .method<&RichEditorBox::Clear>("Clear")
      .method<&RichEditorBox::AddImgItem>("AddImgItem")
      .method<&RichEditorBox::GetText>("GetText")
      .method<&RichEditorBox::GetContent>("GetContent")
      .field<&RichEditorBox::FontName>("FontName")
      .field<&RichEditorBox::FontStyle>("FontStyle")
      .field<&RichEditorBox::FontSize>("FontSize")
      .field<&RichEditorBox::FontColor>("FontColor")
      .endClass();
  // StringToUnicode2 is a static function and needs no instance, whereas the other entries work on
  // one component. The property input goes through the two wrappers above, so assigning it calls
  // setInput.
  s.beginClass<EmojiInput, engine::Behaviour>("EmojiInput")
      .staticFunction<&EmojiInput::StringToUnicode2>("StringToUnicode2")
      .method<&EmojiInput::AddPatterns>("AddPatterns")
      .method<&clearPatterns>("ClearPatterns")
      .method<&EmojiInput::AddEmojiCode>("AddEmojiCode")
      .method<&EmojiInput::ClearEmoji>("ClearEmoji")
      .property<&emojiInputField, &setEmojiInputField>("input")
      .field<&EmojiInput::lastStr>("lastStr")
      .endClass();
}

}  // namespace

void RegisterRichTextBindings(engine::lua::LuaState& s) {
  // The key belongs to this Lua state, so another state still gets its full set of classes. It has
  // to differ from the keys of other modules, or whichever registers second would return here with
  // its classes missing.
  if (!s.registerOnce("ui.richtext")) return;
  // The base bindings come first because the classes below build on them: the components derive
  // from engine::Behaviour, and their members use engine colours, font styles and input fields.
  engine::lua::registerEngineBindings(s);
  engine::ui::registerUiBindings(s);
  RegisterAssetsBindings(s);
  // Items go before the components, whose setText and addText overloads take a RichItem.
  registerItems(s);
  registerRichText(s);
  registerEditing(s);
}

}  // namespace halvorn
