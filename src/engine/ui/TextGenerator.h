#pragma once
// Text layout: from a string and its settings to lines, per-character positions and the quads of
// the visible characters, with the preferred size computed in the same pass.
//
// Characters are UTF-16 code units of the text (a character outside the basic plane is two: the
// high surrogate carries its advance, the low one advances 0). Index i of `characters` is code
// unit i of the text, tags of rich text included (they advance 0); one more entry at the end is
// the pen after the last character, so a caret can stand there. A lone surrogate, or a byte
// sequence that is not UTF-8, lays out as U+FFFD. Format characters (zero-width space and joiners,
// variation selectors, the byte order mark) advance 0 and draw nothing.
//
// Coordinates are those of the rectangle the text fills, origin at its pivot, y up (the local
// space of a RectTransform): a rectangle of `generationExtents` with its pivot at (0, 0).
//
// Rules:
// - A line is as high as the largest line height (face line height at the character's size) on
//   it; an empty line has the height of the base size. Lines follow each other at
//   height × lineSpacing; the block is the sum of those pitches with the last line counting its
//   plain height (so spacing is only between lines). A negative spacing overlaps lines.
// - Wrap breaks a line at the last space that lets it fit (the space stays at the end of the
//   upper line and does not count to its width), before or after a CJK character, or inside a word
//   longer than the line. "\n" always breaks. Overflow never breaks but at "\n".
// - Truncate keeps the lines that fit in the height, from the top; Overflow keeps them all.
// - The block is aligned in the rectangle by the anchor; each line horizontally by itself (its
//   width is the advances, or with alignByGeometry the ink from the first glyph's left edge to the
//   last glyph's right edge).
// - Best fit tries the largest whole size in [min, max] at which every line fits the rectangle
//   (wrap: the block height; overflow: also every line width); none fits: the minimum.
// - Kerning (on unless switched off): a character drawn right after another of the same face, size
//   and style on the same line stands the face's kerning of the pair further along (negative:
//   closer); its cursor position includes it, its charWidth (the plain advance) does not.
// - Italics the face draws from upright glyphs get slanted quads: the top edge moves right by
//   syntheticSlant × quad height, the bottom edge stays; the advance is the upright one.
// - Rich text: <b>, <i>, <size=N>, <color=#RRGGBB>, <color=#RRGGBBAA>, <color=name> with their
//   closing tags, nested; a tag that is unknown, malformed or closes something not open is text.
// - Extents that are NaN, infinite or negative count as 0 (logged): nothing fits a zero height
//   under Truncate, and wrapping at width 0 puts one character on each line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math/Color.h"
#include "engine/core/math/Rect.h"
#include "engine/core/math/Vector.h"
#include "engine/ui/Font.h"
#include "engine/ui/GlyphAtlas.h"
#include "engine/ui/TextAnchor.h"
#include "engine/ui/Vertex.h"

namespace engine::ui {

enum class HorizontalWrapMode : int32_t { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode : int32_t { Truncate = 0, Overflow = 1 };

struct TextGenerationSettings {
  FontFacePtr font;  // null: defaultFontFace()
  int32_t fontSize = 14;
  FontStyle fontStyle = FontStyle::Normal;
  float lineSpacing = 1;
  bool richText = true;
  TextAnchor textAnchor = TextAnchor::UpperLeft;
  bool alignByGeometry = false;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  bool resizeTextForBestFit = false;
  int32_t resizeTextMinSize = 10;
  int32_t resizeTextMaxSize = 40;
  Vector2 generationExtents{};
  Vector2 pivot{0.5f, 0.5f};
  // Canvas pixels per layout unit: glyphs are measured at fontSize × scaleFactor, positions given
  // back in layout units.
  float scaleFactor = 1;
  Color color = Color::white();
  // Also make quads for characters of lines dropped by Truncate.
  bool generateOutOfBounds = false;
  // Make the quads at all: a layout that is only measured (its sizes, lines and characters) has
  // no verts and an empty rectExtents.
  bool generateQuads = true;
  // Kerning pairs of the face move adjacent characters of one face, size and style together.
  bool kerning = true;
  // When set, glyphs are rasterised into this atlas at the size they show (font size × scale
  // factor) and every quad gets the atlas coordinates of its glyph; without one, each quad's
  // coordinates are the unit square.
  GlyphAtlas* atlas = nullptr;
};

struct UICharInfo {
  Vector2 cursorPos{};  // pen position on the baseline before the character
  float charWidth = 0;  // advance (0 for tags, low surrogates, "\n")
};

struct UILineInfo {
  int32_t startCharIdx = 0;
  float height = 0;   // line height at spacing 1
  float topY = 0;     // upper edge
  float leading = 0;  // extra space below it: height × (lineSpacing - 1)
};

struct TextLayout {
  std::vector<UICharInfo> characters;  // text length + 1 entries
  std::vector<UILineInfo> lines;       // every line, also those Truncate dropped
  std::vector<UIVertex> verts;         // 4 per visible character, upper edge first
  int32_t characterCountVisible = 0;   // characters on the kept lines
  int32_t lineCountVisible = 0;
  int32_t fontSizeUsedForBestFit = 0;  // the size used (the font size without best fit)
  Rect rectExtents{};                  // bounds of the visible quads
  // Size of the text at the settings with no width limit (overflow both ways, no best fit),
  // in layout units; computed in the same pass.
  float preferredWidth = 0;
  float preferredHeight = 0;
  // The atlas version the quads' coordinates belong to (0 without an atlas).
  uint64_t atlasVersion = 0;
};

// UTF-8 (surrogates encoded on their own are kept as such) to UTF-16 and back.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

TextLayout generateText(std::string_view text, const TextGenerationSettings& settings);
// The same into `out`, reusing its storage.
void generateText(std::string_view text, const TextGenerationSettings& settings, TextLayout& out);
// The width and height the text asks for at these settings (width: not wrapped).
float preferredTextWidth(std::string_view text, const TextGenerationSettings& settings);
float preferredTextHeight(std::string_view text, const TextGenerationSettings& settings);

// Keeps the last layout, the way a Text component caches it.
class TextGenerator {
 public:
  // Lays `text` out at `settings`, replacing the last layout. Always succeeds (bad input gives a
  // sane, possibly empty layout and a warning in the log).
  bool populate(std::string_view text, const TextGenerationSettings& settings);
  // Whether populate would lay out the same again.
  bool matches(std::string_view text, const TextGenerationSettings& settings) const;
  void invalidate() { valid_ = false; }

  const TextLayout& layout() const { return layout_; }
  const std::vector<UICharInfo>& characters() const { return layout_.characters; }
  const std::vector<UILineInfo>& lines() const { return layout_.lines; }
  const std::vector<UIVertex>& verts() const { return layout_.verts; }
  int32_t characterCount() const { return int32_t(layout_.characters.size()); }
  int32_t characterCountVisible() const { return layout_.characterCountVisible; }
  int32_t lineCount() const { return int32_t(layout_.lines.size()); }
  int32_t fontSizeUsedForBestFit() const { return layout_.fontSizeUsedForBestFit; }
  Rect rectExtents() const { return layout_.rectExtents; }

  // Hands the quads over to `mesh` (the layout keeps its characters and lines, its quads are
  // then empty); `mesh`'s old storage is reused by the next layout.
  void moveVertsInto(std::vector<UIVertex>& mesh) {
    mesh.swap(layout_.verts);
    layout_.verts.clear();
  }

  float getPreferredWidth(std::string_view text, const TextGenerationSettings& settings);
  float getPreferredHeight(std::string_view text, const TextGenerationSettings& settings);

 private:
  TextLayout layout_;
  std::string text_;
  TextGenerationSettings settings_;
  bool valid_ = false;
};

}  // namespace engine::ui
