/*
 * Turns markup into a list of rich-text items, and builds markup from colours and texts for the
 * scripts. parseMarkup walks the content once from front to back, cuts out the nearest complete
 * text or image element and hands what lies between elements to plainText. Each element is split
 * into attributes and inner text; the attributes are laid over an item that already holds the
 * defaults, and queueText breaks the text at line feeds. Malformed input raises no error: a bad
 * attribute is passed over and an incomplete element becomes plain text.
 */
#include "ui/richtext/RichMarkup.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "engine/core/Text.h"

namespace halvorn::MyRichText {
namespace {

constexpr size_t npos = std::string_view::npos;

// Finds a pattern at or after a position, remembering the last answer: the content is walked
// front to back, so every pattern is scanned over the content once in all, whatever the number of
// elements (a rescan from each element would make the parse quadratic).
class Finder {
 public:
  Finder(std::string_view text, std::string_view pattern) : text_(text), pattern_(pattern) {}
  size_t find(size_t from) {
    // The last answer holds while no match can lie between from and it. If a search from 0 found
    // 40, asking from 10 gives 40 without a scan, and asking from 41 scans again. A remembered
    // npos holds for every later position.
    if (searched_ && from >= from_ && (found_ == npos || found_ >= from)) return found_;
    from_ = from;
    found_ = text_.find(pattern_, from);
    searched_ = true;
    return found_;
  }

 private:
  std::string_view text_, pattern_;
  bool searched_ = false;
  size_t from_ = 0, found_ = npos;
};

// Parsed straight to float, so that a written number reads back as the same value.
std::optional<float> parseDecimal(std::string_view v) {
  // std::from_chars does not accept a leading plus sign.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  float d = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), d);
  // The whole value must be used up: 12px and a value with a space in it are refused.
  if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
  // std::from_chars also reads inf and nan, which must not reach the layout.
  if (!std::isfinite(d) || std::fabs(d) > kMarkupNumberLimit) return std::nullopt;
  return d;
}

std::optional<int32_t> parseInteger(std::string_view v) {
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  int32_t n = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  // Covers overflow as well: a number outside int32_t sets r.ec and gives nothing.
  if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
  return n;
}

std::optional<bool> parseBool(std::string_view v) {
  if (engine::text::equalsIgnoreCase(v, "true")) return true;
  if (engine::text::equalsIgnoreCase(v, "false")) return false;
  return std::nullopt;
}

std::optional<FontStyle> parseStyle(std::string_view v) {
  if (v == "Normal") return FontStyle::Normal;
  if (v == "Bold") return FontStyle::Bold;
  if (v == "Italic") return FontStyle::Italic;
  if (v == "BoldAndItalic") return FontStyle::BoldAndItalic;
  return std::nullopt;
}

// A view of the text between the tag name and the closing bracket, searched anew on each request.
// The typed getters give nothing both for a missing attribute and for one that does not parse, so
// callers treat the two alike.
struct Attributes {
  std::string_view text;
  std::optional<std::string_view> get(std::string_view name) const { return attributeValue(text, name); }
  std::optional<Color> color(std::string_view name) const {
    auto v = get(name);
    return v ? parseMarkupColor(*v) : std::nullopt;
  }
  std::optional<float> number(std::string_view name) const {
    auto v = get(name);
    if (!v) return std::nullopt;
    return parseDecimal(*v);
  }
  std::optional<bool> boolean(std::string_view name) const {
    auto v = get(name);
    return v ? parseBool(*v) : std::nullopt;
  }
};

// Changes only what the attributes state validly; the rest keeps the values from baseItem.
void applyTextAttributes(RichItemText& item, const Attributes& a) {
  if (auto one = a.boolean(RICHTEXT_ONE)) item.bOne = *one;
  if (auto v = a.get(RICHTEXT_FONTNAME); v && !v->empty()) item.setFontName(std::string(*v));
  if (auto v = a.number(RICHTEXT_SIZE)) item.setFontSize(*v);
  if (auto v = a.get(RICHTEXT_STYLE))
    if (auto s = parseStyle(*v)) item.setFontStyle(*s);
  if (auto c = a.color(RICHTEXT_COLOR)) item.setFontColor(*c);

  // The colour switches the effect on. Distances and the alpha flag are ignored without it, and
  // take 1, -1 and true when absent beside it.
  if (auto c = a.color(RICHTEXT_OUTLINECOLOR))
    item.setOutline(*c, a.number(RICHTEXT_OUTLINEDISTANCEX).value_or(1),
                    a.number(RICHTEXT_OUTLINEDISTANCEY).value_or(-1),
                    a.boolean(RICHTEXT_OUTLINEUSEGRAPHICALPHA).value_or(true));
  if (auto c = a.color(RICHTEXT_SHADOWCOLOR))
    item.setShadow(*c, a.number(RICHTEXT_SHADOWDISTANCEX).value_or(1), a.number(RICHTEXT_SHADOWDISTANCEY).value_or(-1),
                   a.boolean(RICHTEXT_SHADOWUSEGRAPHICALPHA).value_or(true));
  auto top = a.color(RICHTEXT_GRADIENTTOPCOLOR), bottom = a.color(RICHTEXT_GRADIENTBOTTOMCOLOR);
  if (top && bottom) item.setGradient(*top, *bottom);
  // setLink overwrites the context, so the id has to be handled before linkContext is stored. A
  // context without a valid id is kept, but makes no link.
  if (auto v = a.get(RICHTEXT_LINKID))
    if (auto id = parseInteger(*v)) item.setLink(*id, "");
  if (auto v = a.get(RICHTEXT_LINKCONTEXT); v && !v->empty()) item._linkContext = std::string(*v);
  if (auto c = a.color(RICHTEXT_UNDERLINECOLOR)) item.setUnderLine(*c);
}

// Queues `item` with the text `text`: each line-feed split queues a copy of the part before it
// (when not empty) and a line break; what remains is the item itself.
void queueText(std::vector<RichItemPtr>& out, const std::shared_ptr<RichItemText>& item, std::string_view text) {
  // Example: a, two line feeds, b queues a copy with a, two breaks, then the item itself with b.
  // If the text ends in a line feed, the item itself is not queued.
  size_t from = 0;
  for (size_t nl = text.find('\n'); nl != npos; nl = text.find('\n', from)) {
    if (nl > from) {
      // Items are shared pointers, so each piece needs an object of its own; reusing the item
      // would give all pieces the last text.
      auto copy = std::make_shared<RichItemText>(*item);
      copy->_text = std::string(text.substr(from, nl - from));
      out.push_back(copy);
    }
    out.push_back(std::make_shared<RichItemNewLine>());
    from = nl + 1;
  }
  if (from < text.size()) {
    item->_text = std::string(text.substr(from));
    out.push_back(item);
  }
}

// Going through the setters marks the defaults as given, so ToString on the item writes them out.
std::shared_ptr<RichItemText> baseItem(const MarkupDefaults& d) {
  auto item = std::make_shared<RichItemText>();
  item->setFontName(d.fontName);
  item->setFontSize(d.fontSize);
  item->setFontStyle(d.fontStyle);
  item->setFontColor(d.fontColor);
  return item;
}

void plainText(std::vector<RichItemPtr>& out, std::string_view text, const MarkupDefaults& d) {
  if (text.empty()) return;
  queueText(out, baseItem(d), text);
}

// The element `el` starts with its start tag (of length startLen) and ends with its end tag; the
// attributes run to its first ">", the inner text from there to the end tag. A start tag with no
// ">" before its end tag leaves the element as plain text.
bool splitElement(std::string_view el, size_t startLen, size_t endLen, std::string_view& attributes,
                  std::string_view& inner) {
  size_t endTag = el.size() - endLen;
  size_t gt = el.find('>', startLen);
  // If the start tag is not closed, the search runs into the bracket of the end tag itself, and
  // the second test refuses it. The first bracket counts even inside a quoted value.
  if (gt == npos || gt >= endTag) return false;
  attributes = el.substr(startLen, gt - startLen);
  inner = el.substr(gt + 1, endTag - gt - 1);
  return true;
}

void textElement(std::vector<RichItemPtr>& out, std::string_view el, const MarkupDefaults& d) {
  std::string_view attributes, inner;
  if (!splitElement(el, RICHTEXT_START.size(), RICHTEXT_END.size(), attributes, inner)) {
    plainText(out, el, d);
    return;
  }
  // An element with nothing between its tags leaves no item.
  if (inner.empty()) return;
  auto item = baseItem(d);
  applyTextAttributes(*item, Attributes{attributes});
  queueText(out, item, inner);
}

void imageElement(std::vector<RichItemPtr>& out, std::string_view el, const MarkupDefaults& d) {
  std::string_view attributes, list;
  if (!splitElement(el, RICHIMAGE_START.size(), RICHIMAGE_END.size(), attributes, list)) {
    plainText(out, el, d);
    return;
  }
  if (list.empty()) return;
  Attributes a{attributes};
  std::vector<std::string> paths;
  size_t from = 0;
  // The number of commas decides the kind: a.png makes a still image, a.png,b.png an animated one.
  // Empty parts are kept, so a.png with a trailing comma counts as two paths.
  for (;;) {
    size_t comma = list.find(',', from);
    paths.emplace_back(list.substr(from, comma == npos ? npos : comma - from));
    if (comma == npos) break;
    from = comma + 1;
  }
  float scale = a.number(RICHIMG_SCALE).value_or(1);
  if (paths.size() == 1) {
    auto img = std::make_shared<RichItemImage>();
    img->_filePath = std::move(paths[0]);
    img->_scale = scale;
    out.push_back(img);
    return;
  }
  auto img = std::make_shared<RichItemDynamicImage>();
  // Has to be copied before the next line moves the list away.
  img->_filePath = paths[0];
  img->_filePaths = std::move(paths);
  img->_scale = scale;
  img->_deltaTime = a.number(RICHIMG_DELTATIME).value_or(0.2f);
  out.push_back(img);
}

}  // namespace

std::optional<std::string_view> attributeValue(std::string_view attributes, std::string_view name) {
  // The first occurrence of name="; the value runs to the next double quote.
  for (size_t at = attributes.find(name); at != npos; at = attributes.find(name, at + 1)) {
    size_t eq = at + name.size();
    // Passes over places where the name is only part of something else. In fontName="size"
    // size="20" the first size is followed by a quote and a space, so the second one is read and
    // gives 20.
    if (attributes.substr(eq, 2) == "=\"") {
      size_t start = eq + 2;
      size_t close = attributes.find('"', start);
      // A value without a closing quote ends the search with nothing.
      if (close == npos) return std::nullopt;
      return attributes.substr(start, close - start);
    }
  }
  return std::nullopt;
}

std::optional<Color> parseMarkupColor(std::string_view value) {
  // Alpha starts at 255, so 255,0,0 is opaque red.
  int32_t parts[4] = {0, 0, 0, 255};
  int n = 0;
  size_t from = 0;
  for (;;) {
    size_t comma = value.find(',', from);
    // Stops a fifth part before it is written past the array.
    if (n == 4) return std::nullopt;
    auto part = parseInteger(value.substr(from, comma == npos ? npos : comma - from));
    // The conversion to double comes before abs, since the smallest int32_t has no positive
    // counterpart.
    if (!part || std::abs(double(*part)) > kMarkupNumberLimit) return std::nullopt;
    parts[n++] = *part;
    if (comma == npos) break;
    from = comma + 1;
  }
  if (n != 3 && n != 4) return std::nullopt;
  return Color{parts[0] / 255.0f, parts[1] / 255.0f, parts[2] / 255.0f, parts[3] / 255.0f};
}

std::vector<RichItemPtr> parseMarkup(std::string_view content, const MarkupDefaults& d) {
  std::vector<RichItemPtr> out;
  Finder textStart(content, RICHTEXT_START), textEnd(content, RICHTEXT_END);
  Finder imageStart(content, RICHIMAGE_START), imageEnd(content, RICHIMAGE_END);
  size_t pos = 0;
  while (pos < content.size()) {
    size_t s1 = textStart.find(pos);
    // The end tag is sought from the start tag on, so a stray end tag earlier in the content is
    // not paired with it.
    size_t e1 = s1 == npos ? npos : textEnd.find(s1);
    size_t s2 = imageStart.find(pos);
    size_t e2 = s2 == npos ? npos : imageEnd.find(s2);
    bool image = s2 != npos && e2 != npos;
    bool text = s1 != npos && e1 != npos;
    // Without a complete element ahead, all the rest is plain text, unclosed start tags included.
    if (!text && !image) {
      plainText(out, content.substr(pos), d);
      break;
    }
    // The element that starts first wins and runs to the first end tag of its kind. An image
    // inside a text element is therefore not parsed, but stays in its text.
    bool takeImage = !text || (image && s2 < s1);
    size_t start = takeImage ? s2 : s1;
    size_t end = takeImage ? e2 + RICHIMAGE_END.size() : e1 + RICHTEXT_END.size();
    plainText(out, content.substr(pos, start - pos), d);
    std::string_view el = content.substr(start, end - start);
    if (takeImage)
      imageElement(out, el, d);
    else
      textElement(out, el, d);
    pos = end;
  }
  return out;
}

std::string GetItemsContent(std::string_view fontName, float size, const std::vector<ColorOrText>& colorTextArray) {
  // One scratch item for the whole process, as the scripts' markup builder always had.
  static RichItemText scratch;
  std::string out;
  for (size_t i = 0; i < colorTextArray.size(); ++i) {
    // The scratch item keeps its state between entries and calls, so the flags set here or by
    // setFontColor are put back for each entry. An empty font name or a size of 0 leaves that
    // attribute out.
    scratch.bOne = false;
    scratch.bFontStyle = false;
    scratch._fontName = std::string(fontName);
    scratch.bFontName = !fontName.empty();
    scratch._fontSize = size;
    scratch.bFontSize = size != 0;
    const ColorOrText& entry = colorTextArray[i];
    if (const Color* c = std::get_if<Color>(&entry)) {
      // A colour applies to the entry after it; as the last entry it writes nothing.
      if (i + 1 >= colorTextArray.size()) break;
      scratch.setFontColor(*c);
      // Both entries are used up here. For red, a, b the text a is written in red and b without a
      // colour. A second colour in place of the text gives an element with empty text.
      const ColorOrText& next = colorTextArray[++i];
      scratch._text = std::holds_alternative<std::string>(next) ? std::get<std::string>(next) : std::string();
      out += scratch.ToString();
      continue;
    }
    const std::string& text = std::get<std::string>(entry);
    scratch.bFontColor = false;
    // Text that starts with a bracket is taken as finished markup and copied unchanged. Text after
    // a colour does not come here and is always wrapped.
    if (!text.empty() && text.front() == '<') {
      out += text;
    } else {
      scratch._text = text;
      out += scratch.ToString();
    }
  }
  return out;
}

}  // namespace halvorn::MyRichText
