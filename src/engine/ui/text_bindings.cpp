// Script bindings of fonts and text: Engine.Font (extended with the font lookups), Engine.UI.Text
// and the enums Engine.FontStyle, Engine.TextAnchor, Engine.UI.HorizontalWrapMode and
// Engine.UI.VerticalWrapMode.
//
//   local font = Engine.Font.CreateDynamicFontFromOSFont("DejaVu Sans", 24)
//   local label = go:AddComponent(typeof(Engine.UI.Text))
//   label.font = font; label.fontSize = 24; label.text = "<b>Hi</b>"
//   print(label.preferredWidth, label.preferredHeight)
#include <string>
#include <vector>

#include "engine/lua/Class.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/ui/Font.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextGenerator.h"
#include "engine/ui/UiBindings.h"

namespace engine::ui {
namespace {

// Wraps the single name in a list of one, so that both script forms end up in the same
// createOsFont.
Font* osFontByName(std::string name, int32_t size) { return createOsFont({std::move(name)}, size); }
Font* osFontByNames(std::vector<std::string> names, int32_t size) { return createOsFont(names, size); }

// The size a font is measured at when no text asks: the size it was made for, else 16.
float fontSizeOf(const Font& f) {
  // Zero or less means the font has no size of its own. A font made at 24 is measured at 24, one
  // with size 0 at 16.
  int32_t size = fontAssetSize(&f);
  return float(size > 0 ? size : 16);
}
// Gives the stored size without the fallback. A font can therefore report fontSize 0 while its
// lineHeight and ascent are measured at 16.
int32_t fontSize(const Font& f) { return fontAssetSize(&f); }
// Line height and ascent depend on the size, so both use fontSizeOf. They describe the font
// itself, not a Text that shows it at another fontSize.
float fontLineHeight(const Font& f) { return fontFaceFor(&f)->lineHeight(fontSizeOf(f)); }
float fontAscent(const Font& f) { return fontFaceFor(&f)->ascent(fontSizeOf(f)); }
// The same answer for every font, which is why the parameter has no name.
bool fontDynamic(const Font&) { return true; }
std::string fontFamily(const Font& f) { return fontFaceFor(&f)->familyName(); }
// Whether the font (with its fallbacks) has a glyph of the first character of `s`.
bool fontHasCharacter(const Font& f, std::string_view s) {
  // Only the first character is looked at: for "Hi" the answer is about H.
  std::u16string u = toUtf16(s);
  // An empty string has no first character. Returning here also keeps u[0] below within bounds.
  if (u.empty()) return false;
  char32_t c = u[0];
  // A character above U+FFFF takes two UTF-16 units, which must be joined before the lookup. For
  // D83D DE00: 0x3D shifted left by 10 is 0xF400, plus 0x200 is 0xF600, plus 0x10000 is U+1F600.
  // The size test comes before u[1] is read. A surrogate without its partner is looked up as it
  // is.
  if (c >= 0xD800 && c <= 0xDBFF && u.size() > 1 && u[1] >= 0xDC00 && u[1] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(u[1]) - 0xDC00);
  return fontFaceFor(&f)->hasGlyph(c);
}
Font* testFontAsset() { return testFont(); }
std::vector<std::string> osInstalledFontNames() { return installedFontFamilies(); }
Font* defaultFontAsset() { return defaultFont(); }

// Text members the DSL cannot take straight from the class.
void setTextText(Text& t, std::string s) { t.setText(std::move(s)); }
float textPreferredWidth(const Text& t) { return t.preferredWidth(); }
float textPreferredHeight(const Text& t) { return t.preferredHeight(); }
// This and the next two read the generator that the text keeps, so they describe the layout held
// there.
int32_t textLineCount(const Text& t) { return t.cachedTextGenerator().lineCount(); }
int32_t textCharacterCountVisible(const Text& t) { return t.cachedTextGenerator().characterCountVisible(); }
int32_t textFontSizeUsedForBestFit(const Text& t) { return t.cachedTextGenerator().fontSizeUsedForBestFit(); }
// Advance of character `index` (0-based, UTF-16 code units) in the current layout; 0 outside.
float textCharacterWidth(const Text& t, int32_t index) {
  const auto& chars = t.cachedTextGenerator().characters();
  // With 3 characters, 0 to 2 are valid, while 3 and -1 give 0. The sign is tested before the
  // cast, since a negative index would turn into a huge unsigned one.
  return index >= 0 && size_t(index) < chars.size() ? chars[size_t(index)].charWidth : 0.f;
}

}  // namespace

void registerTextBindings(LuaState& s) {
  // A repeated call ends here, before any type is registered twice.
  if (!s.registerOnce("ui.text")) return;
  engine::lua::registerMathBindings(s);
  engine::lua::registerCoreBindings(s);
  registerCanvasBindings(s);  // Text derives from Engine.UI.MaskableGraphic

  s.beginEnum<FontStyle>("Engine.FontStyle")
      .value("Normal", FontStyle::Normal)
      .value("Bold", FontStyle::Bold)
      .value("Italic", FontStyle::Italic)
      .value("BoldAndItalic", FontStyle::BoldAndItalic)
      .endEnum();
  // Shared with the layout bindings and guarded by its own key, so it does not matter which area
  // comes first. Text.alignment takes these values.
  registerTextAnchorBindings(s);
  s.beginEnum<HorizontalWrapMode>("Engine.UI.HorizontalWrapMode")
      .value("Wrap", HorizontalWrapMode::Wrap)
      .value("Overflow", HorizontalWrapMode::Overflow)
      .endEnum();
  // Both wrap enums have an Overflow, but they are separate types: this one belongs to
  // verticalOverflow, the one above to horizontalOverflow.
  s.beginEnum<VerticalWrapMode>("Engine.UI.VerticalWrapMode")
      .value("Truncate", VerticalWrapMode::Truncate)
      .value("Overflow", VerticalWrapMode::Overflow)
      .endEnum();

  // Both forms of CreateDynamicFontFromOSFont take two arguments, so they differ by the type of
  // the first: a string or a list of strings. Fonts come from the static functions; the properties
  // are read-only.
  s.beginClass<Font, Object>("Engine.Font")
      .staticFunction<&osFontByName, &osFontByNames>("CreateDynamicFontFromOSFont")
      .staticFunction<&testFontAsset>("GetTestFont")
      .staticFunction<&defaultFontAsset>("GetDefaultFont")
      .staticFunction<&osInstalledFontNames>("GetOSInstalledFontNames")
      .readonly<&fontSize>("fontSize")
      .readonly<&fontLineHeight>("lineHeight")
      .readonly<&fontAscent>("ascent")
      .readonly<&fontDynamic>("dynamic")
      .readonly<&fontFamily>("familyName")
      .method<&fontHasCharacter>("HasCharacter")
      .endClass();

  // The writable properties go through setters, so the text gets to react to each change. The
  // sizes and counts are results and read-only. lineCount, characterCountVisible,
  // fontSizeUsedForBestFit and GetCharacterWidth come from the cached generator, and
  // GetCharacterWidth counts from 0, unlike Lua lists.
  s.beginClass<Text, MaskableGraphic>("Engine.UI.Text")
      .property<&Text::text, &setTextText>("text")
      .property<&Text::font, &Text::setFont>("font")
      .property<&Text::fontSize, &Text::setFontSize>("fontSize")
      .property<&Text::fontStyle, &Text::setFontStyle>("fontStyle")
      .property<&Text::lineSpacing, &Text::setLineSpacing>("lineSpacing")
      .property<&Text::supportRichText, &Text::setSupportRichText>("supportRichText")
      .property<&Text::alignment, &Text::setAlignment>("alignment")
      .property<&Text::alignByGeometry, &Text::setAlignByGeometry>("alignByGeometry")
      .property<&Text::kerning, &Text::setKerning>("kerning")
      .property<&Text::horizontalOverflow, &Text::setHorizontalOverflow>("horizontalOverflow")
      .property<&Text::verticalOverflow, &Text::setVerticalOverflow>("verticalOverflow")
      .property<&Text::resizeTextForBestFit, &Text::setResizeTextForBestFit>("resizeTextForBestFit")
      .property<&Text::resizeTextMinSize, &Text::setResizeTextMinSize>("resizeTextMinSize")
      .property<&Text::resizeTextMaxSize, &Text::setResizeTextMaxSize>("resizeTextMaxSize")
      .readonly<&textPreferredWidth>("preferredWidth")
      .readonly<&textPreferredHeight>("preferredHeight")
      .readonly<&Text::pixelsPerUnit>("pixelsPerUnit")
      .readonly<&textLineCount>("lineCount")
      .readonly<&textCharacterCountVisible>("characterCountVisible")
      .readonly<&textFontSizeUsedForBestFit>("fontSizeUsedForBestFit")
      .method<&textCharacterWidth>("GetCharacterWidth")
      .endClass();
}

}  // namespace engine::ui
