/*
 * Writes rich-text items as markup that parseMarkup can read. The setters store a value together
 * with the flag that says it was given, and ToString writes an attribute group only when its flag
 * is set, so a reader falls back on its own defaults for the rest. The formatting helpers at the
 * top fix the written form of numbers, colours, booleans and styles, and have to stay in step with
 * the parsing functions of RichMarkup.cpp.
 */
#include "ui/richtext/RichItem.h"

#include <charconv>
#include <cmath>

namespace halvorn::MyRichText {

std::string formatNumber(float v) {
  if (!std::isfinite(v)) return "0";
  char buf[32];
  // The 32 bytes hold the shortest form of any finite float, so r.ec needs no check. 0.2f gives
  // 0.2 and 20 gives 20.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {

// Channel × 255, truncated towards zero (float arithmetic, which is exact for every n / 255).
// A value that no integer holds is written as 0.
long long channel(float c) {
  float v = c * 255.0f;
  // Converting a float that long long cannot hold is undefined, so such values are caught before
  // the cast.
  if (!std::isfinite(v) || std::fabs(v) > 1e15f) return 0;
  return static_cast<long long>(v);
}

const char* boolText(bool b) { return b ? "True" : "False"; }

}  // namespace

// Color{1, 0.5, 0, 1} gives 255,127,0,255, as 127.5 is truncated.
std::string formatColor(Color c) {
  return std::to_string(channel(c.r)) + "," + std::to_string(channel(c.g)) + "," + std::to_string(channel(c.b)) + "," +
         std::to_string(channel(c.a));
}

// attributeValue looks for the name followed directly by the equals sign and the quote, so no
// space may come between them.
void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

// parseStyle compares these names exactly, case included. Any other value is written as Normal.
std::string_view fontStyleName(FontStyle s) {
  switch (s) {
    case FontStyle::Bold: return "Bold";
    case FontStyle::Italic: return "Italic";
    case FontStyle::BoldAndItalic: return "BoldAndItalic";
    default: return "Normal";
  }
}

// Members missing from this list take their default initialisers, so a new field has to be added
// here to survive a split. The four font flags stay false: the copy holds the font values, but its
// ToString leaves those attributes out.
RichItemText::RichItemText(const RichItemText& o)
    : RichItem(),
      _text(o._text),
      _fontName(o._fontName),
      _fontSize(o._fontSize),
      _fontStyle(o._fontStyle),
      _fontColor(o._fontColor),
      _bOutLine(o._bOutLine),
      _outlineColor(o._outlineColor),
      _outlineDistanceX(o._outlineDistanceX),
      _outlineDistanceY(o._outlineDistanceY),
      _outlineUseGraphicAlpha(o._outlineUseGraphicAlpha),
      _bShadow(o._bShadow),
      _shadowColor(o._shadowColor),
      _shadowDistanceX(o._shadowDistanceX),
      _shadowDistanceY(o._shadowDistanceY),
      _shadowUseGraphicAlpha(o._shadowUseGraphicAlpha),
      _bGradient(o._bGradient),
      _gradientTopColor(o._gradientTopColor),
      _gradientBottomColor(o._gradientBottomColor),
      _bLink(o._bLink),
      _linkId(o._linkId),
      _linkContext(o._linkContext),
      _bUnderLine(o._bUnderLine),
      _underLineColor(o._underLineColor) {
  _type = RichItemType::RICH_ITEM_TEXT;
}

// Uses the setters for font and size so that their flags are set as well; style and colour are
// left as they were.
void RichItemText::setText(std::string text, std::string fontName, float fontSize) {
  _text = std::move(text);
  setFontName(std::move(fontName));
  setFontSize(fontSize);
}

void RichItemText::setOutline(Color color, float distanceX, float distanceY, bool useGraphicAlpha) {
  _outlineColor = color;
  _outlineDistanceX = distanceX;
  _outlineDistanceY = distanceY;
  _outlineUseGraphicAlpha = useGraphicAlpha;
  _bOutLine = true;
}

void RichItemText::setShadow(Color color, float distanceX, float distanceY, bool useGraphicAlpha) {
  _shadowColor = color;
  _shadowDistanceX = distanceX;
  _shadowDistanceY = distanceY;
  _shadowUseGraphicAlpha = useGraphicAlpha;
  _bShadow = true;
}

void RichItemText::setGradient(Color topColor, Color bottomColor) {
  _gradientTopColor = topColor;
  _gradientBottomColor = bottomColor;
  _bGradient = true;
}

// ToString goes by _bLink alone, so an id of 0 or an empty context still makes a link.
void RichItemText::setLink(int32_t linkId, std::string linkContext) {
  _linkId = linkId;
  _linkContext = std::move(linkContext);
  _bLink = true;
}

void RichItemText::setUnderLine(Color color) {
  _underLineColor = color;
  _bUnderLine = true;
}

// One is written for every item, the other attributes only by flag. The text goes in unchanged,
// line feeds included, and queueText splits it at them when it is read back.
std::string RichItemText::ToString() const {
  std::string s(RICHTEXT_START);
  appendAttribute(s, RICHTEXT_ONE, boolText(bOne));
  if (bFontName) appendAttribute(s, RICHTEXT_FONTNAME, _fontName);
  if (bFontSize) appendAttribute(s, RICHTEXT_SIZE, formatNumber(_fontSize));
  if (bFontStyle) appendAttribute(s, RICHTEXT_STYLE, fontStyleName(_fontStyle));
  if (bFontColor) appendAttribute(s, RICHTEXT_COLOR, formatColor(_fontColor));
  if (_bOutLine) {
    appendAttribute(s, RICHTEXT_OUTLINECOLOR, formatColor(_outlineColor));
    appendAttribute(s, RICHTEXT_OUTLINEDISTANCEX, formatNumber(_outlineDistanceX));
    appendAttribute(s, RICHTEXT_OUTLINEDISTANCEY, formatNumber(_outlineDistanceY));
    appendAttribute(s, RICHTEXT_OUTLINEUSEGRAPHICALPHA, boolText(_outlineUseGraphicAlpha));
  }
  if (_bShadow) {
    appendAttribute(s, RICHTEXT_SHADOWCOLOR, formatColor(_shadowColor));
    appendAttribute(s, RICHTEXT_SHADOWDISTANCEX, formatNumber(_shadowDistanceX));
    appendAttribute(s, RICHTEXT_SHADOWDISTANCEY, formatNumber(_shadowDistanceY));
    appendAttribute(s, RICHTEXT_SHADOWUSEGRAPHICALPHA, boolText(_shadowUseGraphicAlpha));
  }
  if (_bGradient) {
    appendAttribute(s, RICHTEXT_GRADIENTTOPCOLOR, formatColor(_gradientTopColor));
    appendAttribute(s, RICHTEXT_GRADIENTBOTTOMCOLOR, formatColor(_gradientBottomColor));
  }
  if (_bLink) {
    appendAttribute(s, RICHTEXT_LINKID, std::to_string(_linkId));
    appendAttribute(s, RICHTEXT_LINKCONTEXT, _linkContext);
  }
  if (_bUnderLine) appendAttribute(s, RICHTEXT_UNDERLINECOLOR, formatColor(_underLineColor));
  s += '>';
  s += _text;
  s += RICHTEXT_END;
  return s;
}

std::string RichItemImage::ToString() const {
  std::string s(RICHIMAGE_START);
  appendAttribute(s, RICHTEXT_ONE, boolText(bOne));
  appendAttribute(s, RICHIMG_SCALE, formatNumber(_scale));
  s += '>';
  s += _filePath;
  s += RICHIMAGE_END;
  return s;
}

// Writes _filePaths and not the inherited _filePath. The commas are what imageElement splits at,
// so a list of one path is read back as a still RichItemImage.
std::string RichItemDynamicImage::ToString() const {
  std::string s(RICHIMAGE_START);
  appendAttribute(s, RICHTEXT_ONE, boolText(bOne));
  appendAttribute(s, RICHIMG_SCALE, formatNumber(_scale));
  appendAttribute(s, RICHIMG_DELTATIME, formatNumber(_deltaTime));
  s += '>';
  for (size_t i = 0; i < _filePaths.size(); ++i) {
    if (i) s += ',';
    s += _filePaths[i];
  }
  s += RICHIMAGE_END;
  return s;
}

}  // namespace halvorn::MyRichText
