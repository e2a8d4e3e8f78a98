#pragma once
// The rich-text markup: parsing a content text into items and building markup from colours and
// texts. A content text is plain text, rich-text elements
//   <richText name="value" ...>inner text</richText>
// and image elements
//   <richImage scale="0.5" deltaTime="0.2">path,path</richImage>
// Elements do not nest and there are no escapes; a start tag without its end tag is plain text, a
// value without its closing quote (or one that does not parse) is an absent attribute. A line feed
// in any text is a line break. Parsing never fails: every input gives some list of items, in time
// linear in its length.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/richtext/RichItem.h"

namespace halvorn::MyRichText {

// The defaults a parsed text run starts from (the rich text's font name, size, style and colour).
struct MarkupDefaults {
  std::string fontName = "Arial";
  float fontSize = 20;
  FontStyle fontStyle = FontStyle::Normal;
  Color fontColor = Color::black();
};

// Numbers in attributes beyond this magnitude count as absent.
inline constexpr double kMarkupNumberLimit = 1e6;

// The items of `content`, in order. Text runs without an element carry the four defaults, marked
// explicit; runs split at line feeds are copies (without One and the explicit flags) followed by
// line breaks.
std::vector<RichItemPtr> parseMarkup(std::string_view content, const MarkupDefaults& defaults);

// Attribute readers, exposed for tests: nullopt when the attribute is absent or does not parse.
std::optional<std::string_view> attributeValue(std::string_view attributes, std::string_view name);
std::optional<Color> parseMarkupColor(std::string_view value);

// One entry of the list GetItemsContent turns into markup: a colour for the text after it, or a
// text (markup already when it starts with "<").
using ColorOrText = std::variant<Color, std::string>;

// Markup for the entries: each colour followed by an entry becomes a run of that colour with the
// entry as its text; a text starting with "<" is taken as it is; any other text is a run without
// a colour. The font name is written when not empty, the size when not 0. A colour in the last
// position ends the list.
std::string GetItemsContent(std::string_view fontName, float size, const std::vector<ColorOrText>& colorTextArray);

}  // namespace halvorn::MyRichText
