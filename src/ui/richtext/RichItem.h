#pragma once
// Rich text items: the records a rich-text markup text is parsed into (RichMarkup.h) and that
// RichText lays out. A text run carries its font, colour and effects; a line break, an image and
// a frame-animated image carry what they show. Every item writes itself back as markup
// (ToString) and tells its plain text (GetContent).
//
// Items are shared (std::shared_ptr): the layout, the scripts and the editor box may hold the same
// one. They are plain data on the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/math/Color.h"
#include "engine/ui/Font.h"

namespace halvorn::MyRichText {

enum class RichItemType : int32_t {
  RICH_ITEM_NONE = 0,
  RICH_ITEM_TEXT = 1,
  RICH_ITEM_NEWLINE = 2,
  RICH_ITEM_IMAGE = 3,
  RICH_ITEM_DYNAMICIMAGE = 4,
  RICH_ITEM_CUSTOM = 5,
};

// Tag and attribute names of the markup.
inline constexpr std::string_view RICHTEXT_START = "<richText";
inline constexpr std::string_view RICHTEXT_END = "</richText>";
inline constexpr std::string_view RICHIMAGE_START = "<richImage";
inline constexpr std::string_view RICHIMAGE_END = "</richImage>";
inline constexpr std::string_view RICHTEXT_ONE = "One";
inline constexpr std::string_view RICHTEXT_FONTNAME = "fontName";
inline constexpr std::string_view RICHTEXT_SIZE = "size";
inline constexpr std::string_view RICHTEXT_STYLE = "style";
inline constexpr std::string_view RICHTEXT_COLOR = "color";
inline constexpr std::string_view RICHTEXT_OUTLINECOLOR = "outlineColor";
inline constexpr std::string_view RICHTEXT_OUTLINEDISTANCEX = "outlineDistanceX";
inline constexpr std::string_view RICHTEXT_OUTLINEDISTANCEY = "outlineDistanceY";
inline constexpr std::string_view RICHTEXT_OUTLINEUSEGRAPHICALPHA = "outlineUseGraphicAlpha";
inline constexpr std::string_view RICHTEXT_SHADOWCOLOR = "shadowColor";
inline constexpr std::string_view RICHTEXT_SHADOWDISTANCEX = "shadowDistanceX";
inline constexpr std::string_view RICHTEXT_SHADOWDISTANCEY = "shadowDistanceY";
inline constexpr std::string_view RICHTEXT_SHADOWUSEGRAPHICALPHA = "shadowUseGraphicAlpha";
inline constexpr std::string_view RICHTEXT_GRADIENTTOPCOLOR = "gradientTopColor";
inline constexpr std::string_view RICHTEXT_GRADIENTBOTTOMCOLOR = "gradientBottomColor";
inline constexpr std::string_view RICHTEXT_LINKID = "linkId";
inline constexpr std::string_view RICHTEXT_LINKCONTEXT = "linkContext";
inline constexpr std::string_view RICHTEXT_UNDERLINECOLOR = "underLineColor";
inline constexpr std::string_view RICHIMG_SCALE = "scale";
inline constexpr std::string_view RICHIMG_DELTATIME = "deltaTime";
inline constexpr std::string_view UNDERLINE_NAME = "UnderLine";

using engine::Color;
using engine::ui::FontStyle;

// The markup forms of values: an attribute is ` name="value"`; a colour "r,g,b,a" with each
// channel × 255 truncated; booleans "True" / "False"; numbers in their shortest decimal form.
std::string formatNumber(float v);
std::string formatColor(Color c);
void appendAttribute(std::string& out, std::string_view name, std::string_view value);
std::string_view fontStyleName(FontStyle s);

class RichItem {
 public:
  virtual ~RichItem() = default;
  // The item as markup, and its plain text.
  virtual std::string ToString() const { return {}; }
  virtual std::string GetContent() const { return {}; }

  RichItemType _type = RichItemType::RICH_ITEM_NONE;
  int32_t _index = 0;  // order of arrival; all pieces of one item share it
  bool bOne = false;   // deleted as a whole

 protected:
  RichItem() = default;
  RichItem(const RichItem&) = default;
  RichItem& operator=(const RichItem&) = default;
};

class RichItemNewLine : public RichItem {
 public:
  RichItemNewLine() {
    _type = RichItemType::RICH_ITEM_NEWLINE;
    bOne = true;
  }
  std::string ToString() const override { return "\n"; }
};

class RichItemText : public RichItem {
 public:
  RichItemText() { _type = RichItemType::RICH_ITEM_TEXT; }
  // The copy made when a run is split: text, font and every effect; not Index, One or the
  // explicit flags.
  RichItemText(const RichItemText& other);
  RichItemText& operator=(const RichItemText&) = delete;

  std::string ToString() const override;
  std::string GetContent() const override { return _text; }

  void setFontName(std::string name) {
    _fontName = std::move(name);
    bFontName = true;
  }
  void setFontSize(float size) {
    _fontSize = size;
    bFontSize = true;
  }
  void setFontStyle(FontStyle style) {
    _fontStyle = style;
    bFontStyle = true;
  }
  void setFontColor(Color c) {
    _fontColor = c;
    bFontColor = true;
  }
  void UseDefaultName() { bFontName = false; }
  void UseDefaultFontSize() { bFontSize = false; }
  void UseDefaultFontColor() { bFontColor = false; }
  void setText(std::string text, std::string fontName, float fontSize);
  void setOutline(Color color, float distanceX, float distanceY, bool useGraphicAlpha);
  void setShadow(Color color, float distanceX, float distanceY, bool useGraphicAlpha);
  void setGradient(Color topColor, Color bottomColor);
  void setLink(int32_t linkId, std::string linkContext);
  void setUnderLine(Color color);

  std::string _text;
  std::string _fontName;
  float _fontSize = 0;
  FontStyle _fontStyle = FontStyle::Normal;
  Color _fontColor = Color::black();
  bool _bOutLine = false;
  Color _outlineColor = Color::black();
  float _outlineDistanceX = 1, _outlineDistanceY = -1;
  bool _outlineUseGraphicAlpha = true;
  bool _bShadow = false;
  Color _shadowColor = Color::black();
  float _shadowDistanceX = 1, _shadowDistanceY = -1;
  bool _shadowUseGraphicAlpha = true;
  bool _bGradient = false;
  Color _gradientTopColor = Color::white();
  Color _gradientBottomColor = Color::black();
  bool _bLink = false;
  int32_t _linkId = 0;
  std::string _linkContext;
  bool _bUnderLine = false;
  Color _underLineColor = Color::black();
  bool bFontName = false, bFontSize = false, bFontStyle = false, bFontColor = false;
};

class RichItemImage : public RichItem {
 public:
  RichItemImage() {
    _type = RichItemType::RICH_ITEM_IMAGE;
    bOne = true;
  }
  std::string ToString() const override;

  std::string _filePath;
  float _scale = 1;
};

class RichItemDynamicImage : public RichItemImage {
 public:
  RichItemDynamicImage() { _type = RichItemType::RICH_ITEM_DYNAMICIMAGE; }
  std::string ToString() const override;

  std::vector<std::string> _filePaths;
  float _deltaTime = 0.2f;
};

// A scene object placed by the scripts; the parser never makes one and the layout skips it.
class RichItemCustom : public RichItem {
 public:
  RichItemCustom() {
    _type = RichItemType::RICH_ITEM_CUSTOM;
    bOne = true;
  }
  engine::Ref<engine::GameObject> _node;
};

using RichItemPtr = std::shared_ptr<RichItem>;

}  // namespace halvorn::MyRichText
