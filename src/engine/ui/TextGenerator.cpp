/*
 * Turns a UTF-8 string and its settings into positioned lines, characters and quads. generateText
 * converts the text to UTF-16, and a Layouter gives each code unit a style and runs a Pass that
 * measures glyphs and breaks lines; best fit repeats those two steps at trial sizes. The final
 * pass is then placed around the pivot and, when an atlas is set, the finished quads get their
 * texture coordinates last. Styles, glyphs and characters share one index, the UTF-16 code unit,
 * so tags and low surrogates keep their slots. Measuring happens in scaled pixels, while advances,
 * line sizes and positions are in layout units. TextGenerator keeps the last result and lays out
 * again only when the text, a setting or the atlas version differs.
 */
#include "engine/ui/TextGenerator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/Log.h"
#include "engine/core/Text.h"

namespace engine::ui {
namespace {

bool isHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// The no-break space U+00A0 is not listed, so it counts as ink and gives no break opportunity.
// U+3000 also lies in the range of breaksAnywhere, but run tests for a space first, so it breaks
// as a space.
bool isBreakingSpace(char16_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

// Characters a line may break before or after without a space: CJK ideographs, kana, Hangul,
// full-width forms and CJK punctuation.
bool breaksAnywhere(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Format characters that draw nothing and take no room: zero-width space and joiners, direction
// marks, word joiner, variation selectors (emoji presentation), byte order mark.
bool invisible(char32_t c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

// One character's style, after rich-text tags.
struct CharStyle {
  // In layout units; run and measure multiply it by the scale factor before asking the face.
  float size = 0;
  FontStyle style = FontStyle::Normal;
  Color color;
  bool hidden = false;  // part of a tag
};

struct NamedColor {
  std::string_view name;
  uint32_t rgba;
};
// Packed as 0xRRGGBBAA, the layout rgba() unpacks. Names are matched without regard to case,
// unlike the tag names themselves.
constexpr NamedColor kColors[] = {
    {"aqua", 0x00ffffff},    {"black", 0x000000ff},    {"blue", 0x0000ffff},      {"brown", 0xa52a2aff},
    {"cyan", 0x00ffffff},    {"darkblue", 0x0000a0ff}, {"fuchsia", 0xff00ffff},   {"green", 0x008000ff},
    {"grey", 0x808080ff},    {"gray", 0x808080ff},     {"lightblue", 0xadd8e6ff}, {"lime", 0x00ff00ff},
    {"magenta", 0xff00ffff}, {"maroon", 0x800000ff},   {"navy", 0x000080ff},      {"olive", 0x808000ff},
    {"orange", 0xffa500ff},  {"purple", 0x800080ff},   {"red", 0xff0000ff},       {"silver", 0xc0c0c0ff},
    {"teal", 0x008080ff},    {"white", 0xffffffff},    {"yellow", 0xffff00ff},
};

Color rgba(uint32_t v) {
  return Color{float((v >> 24) & 255) / 255.f, float((v >> 16) & 255) / 255.f, float((v >> 8) & 255) / 255.f,
               float(v & 255) / 255.f};
}

int hexDigit(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts "#RRGGBB", "#RRGGBBAA" or a name from kColors; anything else gives nullopt, which makes
// applyRichText leave the tag as plain text.
std::optional<Color> parseColor(std::u16string_view v) {
  if (!v.empty() && v[0] == '#') {
    if (v.size() != 7 && v.size() != 9) return std::nullopt;
    uint32_t x = 0;
    for (size_t i = 1; i < v.size(); ++i) {
      int d = hexDigit(v[i]);
      if (d < 0) return std::nullopt;
      x = x * 16 + uint32_t(d);
    }
    // Six digits carry no alpha, so opaque is appended: "#ff8000" parses to 0xff8000 and becomes
    // 0xff8000ff.
    if (v.size() == 7) x = (x << 8) | 0xff;
    return rgba(x);
  }
  std::string name;
  for (char16_t c : v) {
    // Must come before the narrowing to char, which would keep only the low byte: U+0172 would
    // turn into 'r' and could complete "red".
    if (c >= 0x80) return std::nullopt;
    name += char(c);
  }
  for (const auto& n : kColors)
    if (text::equalsIgnoreCase(n.name, name)) return rgba(n.rgba);
  return std::nullopt;
}

std::optional<int32_t> parseSize(std::u16string_view v) {
  // Five digits at most, so n stays at or below 99999 and cannot overflow. Signs, spaces and
  // decimals are rejected by the digit check below.
  if (v.empty() || v.size() > 5) return std::nullopt;
  int32_t n = 0;
  for (char16_t c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

enum class Tag { Bold, Italic, Size, Color };
// Longer than any valid tag body ("color=#RRGGBBAA", "size=99999").
constexpr size_t kLongestTag = 32;

// Applies rich-text tags: marks tag characters hidden and sets size, style and colour of the rest.
void applyRichText(std::u16string_view s, std::vector<CharStyle>& styles, const CharStyle& base) {
  // An open tag with the complete style in force before it. Closing restores that style whole, so
  // nested tags unwind without working out what each one changed.
  struct Open {
    Tag tag;
    CharStyle before;
  };
  std::vector<Open> stack;
  CharStyle cur = base;
  size_t i = 0;
  size_t nextClose = 0;
  while (i < s.size()) {
    styles[i] = cur;
    if (s[i] != '<') {
      ++i;
      continue;
    }
    // The next '>' is searched once per stretch, not once per '<', and a tag is short, so a text
    // full of '<' lays out in linear time.
    if (nextClose != std::u16string_view::npos && nextClose <= i) nextClose = s.find('>', i + 1);
    size_t close = nextClose;
    // Only this one '<' is passed over as text. The scan resumes at the next character, so in
    // "<<b>" the body "<b" is rejected and the second '<' still opens a bold tag.
    if (close == std::u16string_view::npos || close - i - 1 > kLongestTag) {
      ++i;
      continue;
    }
    std::u16string_view body = s.substr(i + 1, close - i - 1);
    bool closing = !body.empty() && body[0] == '/';
    if (closing) body.remove_prefix(1);
    std::u16string_view name = body, value;
    if (size_t eq = body.find('='); eq != std::u16string_view::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
    }
    auto is = [&](std::u16string_view n) { return name == n; };
    std::optional<Tag> tag;
    if (is(u"b"))
      tag = Tag::Bold;
    else if (is(u"i"))
      tag = Tag::Italic;
    else if (is(u"size"))
      tag = Tag::Size;
    else if (is(u"color"))
      tag = Tag::Color;
    bool valid = false;
    CharStyle next = cur;
    if (tag && closing) {
      // A closing tag has to match the innermost open one. In "<b><i>x</b>" the top of the stack
      // is Italic, so "</b>" stays visible text and both styles run on.
      valid = value.empty() && !stack.empty() && stack.back().tag == *tag;
      if (valid) {
        next = stack.back().before;
        stack.pop_back();
      }
    } else if (tag) {
      switch (*tag) {
        case Tag::Bold:
        case Tag::Italic: {
          // The body must be the bare letter, so "<b=1>" is text. The style bits are or-ed in,
          // which lets bold (1) and italic (2) combine to 3 when nested.
          valid = body.size() == 1;
          int bits = int(cur.style) | (*tag == Tag::Bold ? 1 : 2);
          next.style = FontStyle(bits);
          break;
        }
        case Tag::Size:
          if (auto n = parseSize(value)) {
            valid = true;
            next.size = float(*n);
          }
          break;
        case Tag::Color:
          if (auto c = parseColor(value)) {
            valid = true;
            next.color = *c;
          }
          break;
      }
      if (valid) stack.push_back({*tag, cur});
    }
    if (!valid) {
      ++i;
      continue;
    }
    // The tag's characters, from '<' to '>' inclusive, keep their slots but are hidden, so later
    // indices still match the text. The new style takes effect only after this loop, at the
    // character following '>'.
    for (size_t k = i; k <= close; ++k) {
      styles[k] = cur;
      styles[k].hidden = true;
    }
    cur = next;
    i = close + 1;
  }
}

// Per character: the code point it draws (0 for none), its advance, style.
struct Glyph {
  char32_t cp = 0;  // 0: draws nothing (low surrogate, tag, line break)
  float advance = 0;
  bool space = false;  // a space a line may break after
  bool newline = false;
  bool anywhere = false;  // a line may break before and after it
  GlyphMetrics metrics;   // at the measured size (fontSize × scale factor)
  float kern = 0;         // pen move before it, when glyph kernFrom is on the same line
  int32_t kernFrom = -1;  // the glyph it kerns with (-1: none)
  float slant = 0;        // top edge shift over quad height
};

// The pen move before glyph i on a line that starts at `lineStart`.
float kernOf(const Glyph& g, int32_t lineStart) { return g.kernFrom >= lineStart ? g.kern : 0.f; }

// Lines are half-open ranges that follow each other without gaps: one line's end is the next one's
// start, and together they cover every code unit, with a "\n" belonging to the line it ends.
struct Line {
  int32_t start = 0;
  int32_t end = 0;  // one past the last character on it
  float width = 0;  // by advances, without the space it broke at
  float height = 0, ascent = 0;
};

// The result of one layout attempt at one base size. Best fit builds and drops several of these
// before generateText keeps the final one.
struct Pass {
  std::vector<Glyph> glyphs;
  std::vector<Line> lines;
  float unwrappedWidth = 0;
  float blockHeight = 0;  // all lines
};

float sanitize(float v, const char* what) {
  if (std::isfinite(v) && v >= 0) return v;
  Log::warning(std::string("text layout: ") + what + " is not a finite size >= 0; using 0");
  return 0;
}

// A glyph quad to look up in the atlas: what to rasterise and the ink box its quad covers
// (pixels from the pen and the baseline).
struct AtlasQuad {
  char32_t codePoint;
  float pixelSize;
  FontStyle style;
  float left, bottom, right, top;
};

// Gives every quad of `verts` (in the order of `quads`) the atlas coordinates of its glyph and
// returns the atlas version they belong to. A glyph that made the atlas grow or rebuild moves
// those placed before it, so the pass runs again (once: a text with more glyphs than the atlas
// holds keeps the last pass, some of its glyphs wrong, and says so).
uint64_t assignAtlasUVs(GlyphAtlas& atlas, const FontFacePtr& face, const std::vector<AtlasQuad>& quads,
                        std::vector<UIVertex>& verts) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Read before the lookups, because atlas.glyph may add glyphs and change the version. An
    // unchanged version at the end means that no coordinate written in this round has been moved
    // since.
    const uint64_t version = atlas.version();
    for (size_t q = 0; q < quads.size() && 4 * q + 3 < verts.size(); ++q) {
      const AtlasQuad& a = quads[q];
      // A glyph the atlas cannot supply leaves all four corners at (0, 0).
      Vector4 uv{0, 0, 0, 0};
      if (const AtlasGlyph* g = atlas.glyph(face, a.codePoint, a.pixelSize, a.style))
        uv = atlas.uv(*g, a.left, a.bottom, a.right, a.top);
      // Quad q owns vertices 4q to 4q+3, in the order upper left, upper right, lower right, lower
      // left. In uv, x and y are the left and bottom edges, z and w the right and top ones.
      UIVertex* v = &verts[4 * q];
      v[0].uv0 = {uv.x, uv.w};
      v[1].uv0 = {uv.z, uv.w};
      v[2].uv0 = {uv.z, uv.y};
      v[3].uv0 = {uv.x, uv.y};
    }
    if (atlas.version() == version) return version;
  }
  Log::warning("text has more glyphs than the glyph atlas holds at once; some are drawn wrong");
  return atlas.version();
}

// Holds a view of the text and references to the settings and the face, so all three must outlive
// it. It has no state that changes after construction, so styles and run can be called repeatedly
// with different sizes, as best fit does.
class Layouter {
 public:
  Layouter(std::u16string_view text, const TextGenerationSettings& s, const FontFace& face)
      : text_(text), s_(s), face_(face) {
    // The scale is a divisor throughout the layout, so zero, negative and non-finite values fall
    // back to 1. Line spacing only has to be finite; zero and negative values are kept and make
    // lines overlap.
    scale_ = std::isfinite(s.scaleFactor) && s.scaleFactor > 0 ? s.scaleFactor : 1.f;
    lineSpacing_ = std::isfinite(s.lineSpacing) ? s.lineSpacing : 1.f;
  }

  // Styles at base size `size` (rich-text sizes are absolute).
  std::vector<CharStyle> styles(float size) const {
    CharStyle base;
    base.size = size;
    base.style = s_.fontStyle;
    base.color = s_.color;
    // Only characters outside a size tag follow the `size` argument, so a best-fit search leaves
    // text under <size=N> at N.
    std::vector<CharStyle> out(text_.size(), base);
    if (s_.richText) applyRichText(text_, out, base);
    return out;
  }

  // Works in three steps: measure each code unit into a Glyph, total the unwrapped width, then
  // break lines greedily. `st` needs one entry per code unit of the text. An infinite maxWidth
  // turns wrapping off.
  Pass run(const std::vector<CharStyle>& st, float baseSize, float maxWidth) const {
    Pass p;
    size_t n = text_.size();
    p.glyphs.resize(n);
    int32_t previous = -1;  // the last glyph drawn since the last line break
    for (size_t i = 0; i < n; ++i) {
      Glyph& g = p.glyphs[i];
      char32_t u = text_[i];
      // Skipped characters (tags, "\r", format characters) leave `previous` alone, so a kerning
      // pair reaches across them. Only "\n" resets it.
      if (st[i].hidden) continue;
      if (u == '\n') {
        g.newline = true;
        previous = -1;
        continue;
      }
      if (u == '\r') continue;
      if (isHigh(u) && i + 1 < n && isLow(text_[i + 1])) {
        // Joins a surrogate pair, the reverse of the split in toUtf16: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600. The glyph is stored at the high half's index.
        u = 0x10000 + ((u - 0xD800) << 10) + (char32_t(text_[i + 1]) - 0xDC00);
      } else if (isLow(u) && i > 0 && isHigh(text_[i - 1]) && !st[i - 1].hidden) {
        continue;  // second half of a pair: advances 0
      } else if (isHigh(u) || isLow(u)) {
        u = kReplacementCharacter;
      }
      if (invisible(u)) continue;
      g.cp = u;
      g.space = isBreakingSpace(char16_t(text_[i]));
      g.anywhere = breaksAnywhere(u);
      // Measured at the pixel size shown, then divided back: size 14 at scale 2 is measured at 28,
      // and an advance of 16 pixels becomes 8 units. The metrics themselves stay in pixels, so
      // their users must divide by the scale.
      float size = st[i].size * scale_;
      if (size > 0) g.metrics = face_.glyphMetrics(u, size, st[i].style);
      g.advance = g.metrics.advance / scale_;
      if (!std::isfinite(g.advance)) g.advance = 0;
      g.slant = face_.syntheticSlant(u, st[i].style);
      if (!std::isfinite(g.slant)) g.slant = 0;
      // A pair kerns only within one size and style, since a single size and style are passed to
      // the face for both glyphs.
      if (s_.kerning && previous >= 0 && size > 0 && st[size_t(previous)].size == st[i].size &&
          st[size_t(previous)].style == st[i].style) {
        float k = face_.kerning(p.glyphs[size_t(previous)].cp, u, size, st[i].style) / scale_;
        if (std::isfinite(k) && k != 0) {
          g.kern = k;
          g.kernFrom = previous;
        }
      }
      previous = int32_t(i);
    }

    // The widest run between line breaks: the width when nothing wraps.
    float hard = 0;
    for (const Glyph& g : p.glyphs) {
      if (g.newline) {
        p.unwrappedWidth = std::max(p.unwrappedWidth, hard);
        hard = 0;
      } else {
        hard += g.advance + g.kern;  // a kerning pair never spans a line break
      }
    }
    p.unwrappedWidth = std::max(p.unwrappedWidth, hard);

    Line line;
    float pen = 0, inkEnd = 0;  // pen after the last character / the last non-space character
    bool lineInk = false;
    int32_t breakAt = -1;  // where the next line starts when breaking at the last opportunity
    float widthAtBreak = 0;
    bool wrap = std::isfinite(maxWidth);
    // Closes the current line and starts the next at `end`, clearing the pen and the break
    // opportunity. It does not move `i`; each caller does that, or leaves it in place so that the
    // same character is tried again on the new line.
    auto finish = [&](int32_t end, float width) {
      line.end = end;
      line.width = width;
      measure(line, st, baseSize);
      p.lines.push_back(line);
      line = Line{};
      line.start = end;
      pen = inkEnd = 0;
      lineInk = false;
      breakAt = -1;
    };
    int32_t i = 0;
    while (i < int32_t(n)) {
      const Glyph& g = p.glyphs[size_t(i)];
      if (g.newline) {
        finish(i + 1, pen);
        ++i;
        continue;
      }
      // Spaces are not ink, so they may run past the limit without causing a wrap.
      bool ink = g.cp && !g.space;
      const float advance = g.advance + kernOf(g, line.start);
      // Requiring ink already on the line lets a character wider than maxWidth stand alone instead
      // of breaking forever. With characters 10 wide and a limit of 50, "abc def" overflows at 'e'
      // (50 + 10): breakAt is 4 and widthAtBreak 30, so the upper line is "abc " with width 30 and
      // scanning resumes at 'd'.
      if (wrap && ink && lineInk && pen + advance > maxWidth + 1e-3f) {
        // Before a CJK character, else at the last space or CJK character, else inside the word.
        // The new line starts after the old one's first character, so this always advances.
        if (g.anywhere || breakAt <= line.start) {
          finish(i, inkEnd);
        } else {
          int32_t next = breakAt;
          finish(next, widthAtBreak);
          i = next;
        }
        continue;
      }
      pen += advance;
      if (g.space) {
        breakAt = i + 1;
        // The width up to the last ink, so a run of several spaces before the break is left out as
        // well.
        widthAtBreak = inkEnd;
      } else if (ink) {
        inkEnd = pen;
        lineInk = true;
        if (g.anywhere) {
          breakAt = i + 1;
          widthAtBreak = pen;
        }
      }
      ++i;
    }
    // Closes the last line unconditionally, so there is at least one line: an empty text has one
    // empty line, and a text ending in "\n" has an empty line after it.
    finish(int32_t(n), pen);
    p.lines.back().end = int32_t(n);
    for (size_t k = 0; k < p.lines.size(); ++k)
      p.blockHeight += k + 1 < p.lines.size() ? p.lines[k].height * lineSpacing_ : p.lines[k].height;
    p.blockHeight = std::max(0.f, p.blockHeight);
    return p;
  }

  float lineSpacing() const { return lineSpacing_; }
  float scale() const { return scale_; }

 private:
  // Takes height and ascent as separate maxima, so the largest character sets each. Tags and "\n"
  // do not count; a line with nothing else uses the base size, which keeps blank lines from
  // collapsing.
  void measure(Line& line, const std::vector<CharStyle>& st, float baseSize) const {
    float h = 0, a = 0;
    bool any = false;
    for (int32_t i = line.start; i < line.end; ++i) {
      if (st[size_t(i)].hidden || text_[size_t(i)] == '\n') continue;
      float size = st[size_t(i)].size * scale_;
      h = std::max(h, face_.lineHeight(size) / scale_);
      a = std::max(a, face_.ascent(size) / scale_);
      any = true;
    }
    if (!any) {
      float size = baseSize * scale_;
      h = face_.lineHeight(size) / scale_;
      a = face_.ascent(size) / scale_;
    }
    line.height = std::isfinite(h) ? h : 0;
    line.ascent = std::isfinite(a) ? a : 0;
  }

  std::u16string_view text_;
  const TextGenerationSettings& s_;
  const FontFace& face_;
  float scale_ = 1, lineSpacing_ = 1;
};

// How many lines from the top fit in `height`.
size_t fittingLines(const Pass& p, float lineSpacing, float height) {
  float used = 0;
  size_t k = 0;
  for (; k < p.lines.size(); ++k) {
    if (used + p.lines[k].height > height + 1e-3f) break;
    used += p.lines[k].height * lineSpacing;
  }
  return k;
}

// The same sum as Pass::blockHeight, but over the first `count` lines, the last of them at its
// plain height. Three lines of 20 at spacing 1.5 give 30 + 30 + 20 = 80; no lines give 0.
float blockHeightOf(const Pass& p, size_t count, float lineSpacing) {
  float h = 0;
  for (size_t k = 0; k < count; ++k) h += k + 1 < count ? p.lines[k].height * lineSpacing : p.lines[k].height;
  return std::max(0.f, h);
}

// Widths are checked only without wrapping, as wrapping has already limited them. The final line
// count matters when spacing is small or negative: lines of 40 and 20 at spacing 0 sum to 20,
// within a height of 30, yet the first line alone does not fit.
bool fits(const Pass& p, const TextGenerationSettings& s, Vector2 extents, float lineSpacing) {
  if (p.blockHeight > extents.y + 1e-3f) return false;
  if (s.horizontalOverflow == HorizontalWrapMode::Overflow)
    for (const Line& l : p.lines)
      if (l.width > extents.x + 1e-3f) return false;
  return fittingLines(p, lineSpacing, extents.y) == p.lines.size();
}

}  // namespace

// Decodes strictly. A byte that starts no complete sequence becomes one U+FFFD and decoding
// resumes at the next byte, so bad input cannot stall the loop. The output has no more code units
// than the input has bytes, so the reservation suffices.
std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = uint8_t(s[i]);
    char32_t cp = kReplacementCharacter;
    size_t len = 1;
    // Checks the bound as well as the bit pattern, so a sequence cut off at the end of the string
    // is not read past it.
    auto cont = [&](size_t k) { return k < s.size() && (uint8_t(s[k]) & 0xC0) == 0x80; };
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b < 0xE0 && cont(i + 1)) {
      cp = (char32_t(b & 0x1F) << 6) | (uint8_t(s[i + 1]) & 0x3F);
      len = 2;
    } else if (b >= 0xE0 && b < 0xF0 && cont(i + 1) && cont(i + 2)) {
      // Four bits of the lead and six from each following byte: E2 82 AC gives 0x2000 + 0x80 +
      // 0x2C = U+20AC.
      cp = (char32_t(b & 0x0F) << 12) | (char32_t(uint8_t(s[i + 1]) & 0x3F) << 6) | (uint8_t(s[i + 2]) & 0x3F);
      len = 3;
      if (cp < 0x800) cp = kReplacementCharacter;  // overlong
    } else if (b >= 0xF0 && b < 0xF5 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = (char32_t(b & 0x07) << 18) | (char32_t(uint8_t(s[i + 1]) & 0x3F) << 12) |
           (char32_t(uint8_t(s[i + 2]) & 0x3F) << 6) | (uint8_t(s[i + 3]) & 0x3F);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = kReplacementCharacter;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));  // a surrogate encoded on its own stays a lone code unit
    }
    i += len;
  }
  return out;
}

std::string toUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (isHigh(c) && i + 1 < s.size() && isLow(s[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
      ++i;
    }
    text::appendUtf8(out, c);
  }
  return out;
}

TextLayout generateText(std::string_view utf8, const TextGenerationSettings& settings) {
  TextLayout out;
  generateText(utf8, settings, out);
  return out;
}

void generateText(std::string_view utf8, const TextGenerationSettings& settings, TextLayout& out) {
  // Keep the buffers' storage: a widget laid out again reuses its memory.
  out.characters.clear();
  out.lines.clear();
  out.verts.clear();
  out.characterCountVisible = 0;
  out.lineCountVisible = 0;
  out.rectExtents = Rect{};
  // Holds the face for the whole call; the layouter keeps only a reference to it.
  FontFacePtr facePtr = settings.font ? settings.font : defaultFontFace();
  const FontFace& face = *facePtr;
  std::u16string text = toUtf16(utf8);
  Vector2 extents{sanitize(settings.generationExtents.x, "width"), sanitize(settings.generationExtents.y, "height")};
  Layouter layouter(text, settings, face);
  float ls = layouter.lineSpacing();
  bool wrap = settings.horizontalOverflow == HorizontalWrapMode::Wrap;
  float maxWidth = wrap ? extents.x : std::numeric_limits<float>::infinity();

  int32_t size = std::max(0, settings.fontSize);
  std::vector<CharStyle> st;
  Pass pass;
  if (settings.resizeTextForBestFit) {
    // A minimum above the maximum collapses the range to the maximum: 20 and 10 give lo = hi = 10.
    // Negative limits become 0. fontSize plays no part once best fit is on.
    int32_t lo = std::max(0, std::min(settings.resizeTextMinSize, settings.resizeTextMaxSize));
    int32_t hi = std::max(lo, settings.resizeTextMaxSize);
    int32_t best = lo;
    // The largest size that fits; sizes that fit form a prefix [lo, best].
    int32_t a = lo, b = hi;
    while (a <= b) {
      // Binary search with a full layout per step: a range of 10 to 40 tries 25 first, then 33 if
      // that fit, and ends after at most five layouts. If nothing fits, `best` remains lo.
      int32_t mid = a + (b - a) / 2;
      auto trySt = layouter.styles(float(mid));
      Pass trial = layouter.run(trySt, float(mid), maxWidth);
      if (fits(trial, settings, extents, ls)) {
        best = mid;
        a = mid + 1;
      } else {
        b = mid - 1;
      }
    }
    size = best;
  }
  st = layouter.styles(float(size));
  pass = layouter.run(st, float(size), maxWidth);
  out.fontSizeUsedForBestFit = size;
  out.preferredWidth = pass.unwrappedWidth;
  // The height is that of the lines as broken at maxWidth, including those Truncate drops. An
  // empty text needs the special case because run still gives it one line.
  out.preferredHeight = text.empty() ? 0.f : pass.blockHeight;  // nothing to show takes no room

  size_t kept =
      settings.verticalOverflow == VerticalWrapMode::Truncate ? fittingLines(pass, ls, extents.y) : pass.lines.size();
  // Only the kept lines are aligned, so dropping lines does not shift the visible block.
  float blockH = blockHeightOf(pass, kept, ls);
  float left = -settings.pivot.x * extents.x;
  float top = (1 - settings.pivot.y) * extents.y;
  int col = int(settings.textAnchor) % 3, row = int(settings.textAnchor) / 3;
  // For a 200 × 100 rectangle with pivot (0.5, 0.5), left is -100 and top 50. MiddleCenter gives
  // row 1, so a block 40 high starts at 50 - 0.5 × 60 = 20 and ends at -20. A block taller than
  // the rectangle makes the difference negative and sticks out above and below equally.
  float y = top - float(row) * 0.5f * (extents.y - blockH);

  out.characters.resize(text.size() + 1);
  out.lines.reserve(pass.lines.size());
  if (settings.generateQuads) out.verts.reserve(4 * text.size());
  std::vector<AtlasQuad> atlasQuads;
  float scale = layouter.scale();
  bool haveRect = false;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  // Visits dropped lines too, so characters and lines are filled in for the whole text; `visible`
  // decides only the visible count and, unless generateOutOfBounds is set, the quads.
  for (size_t k = 0; k < pass.lines.size(); ++k) {
    const Line& l = pass.lines[k];
    float inkLeft = 0, width = l.width;
    if (settings.alignByGeometry) {
      float pen = 0, lo = std::numeric_limits<float>::infinity(), hi = -lo;
      for (int32_t i = l.start; i < l.end; ++i) {
        const Glyph& g = pass.glyphs[size_t(i)];
        pen += kernOf(g, l.start);
        if (g.cp && !g.space) {
          const GlyphMetrics& m = g.metrics;
          if (m.width > 0) {
            lo = std::min(lo, pen + m.bearingX / scale);
            hi = std::max(hi, pen + (m.bearingX + m.width) / scale);
          }
        }
        pen += g.advance;
      }
      // False when the line has no ink, as lo and hi are still at opposite infinities; the line is
      // then aligned by its advances.
      if (lo <= hi) {
        inkLeft = lo;
        width = hi - lo;
      }
    }
    // Subtracting inkLeft puts the ink, not the pen, at the aligned place. Ink from 2 to 42
    // centred in a width of 100 starts the pen at left + 30 - 2, so the ink begins at left + 30.
    float x = left + float(col) * 0.5f * (extents.x - width) - inkLeft;
    UILineInfo info;
    info.startCharIdx = l.start;
    info.height = l.height;
    info.topY = y;
    info.leading = l.height * (ls - 1);
    out.lines.push_back(info);
    float baseline = y - l.ascent;
    bool visible = k < kept;
    float pen = x;
    for (int32_t i = l.start; i < l.end; ++i) {
      const Glyph& g = pass.glyphs[size_t(i)];
      UICharInfo& c = out.characters[size_t(i)];
      pen += kernOf(g, l.start);
      c.cursorPos = {pen, baseline};
      c.charWidth = g.advance;
      if (visible) ++out.characterCountVisible;
      if (settings.generateQuads && g.cp && !g.space && (visible || settings.generateOutOfBounds)) {
        const CharStyle& cs = st[size_t(i)];
        const GlyphMetrics& m = g.metrics;
        if (m.width > 0 && m.height > 0) {
          float x0 = pen + m.bearingX / scale, x1 = x0 + m.width / scale;
          float y0 = baseline + m.bearingY / scale, y1 = y0 - m.height / scale;
          const float shear = g.slant * (y0 - y1);  // the top edge leans right, the bottom stays
          Color32 col32 = toColor32(cs.color);
          // Must be added exactly once per four vertices, because assignAtlasUVs pairs quads and
          // vertices by index. The pixel size is the one run measured at, so the rasterised glyph
          // agrees with its metrics.
          if (settings.atlas)
            atlasQuads.push_back(
                {g.cp, cs.size * scale, cs.style, m.bearingX, m.bearingY - m.height, m.bearingX + m.width, m.bearingY});
          UIVertex v;
          v.color = col32;
          v.position = {x0 + shear, y0, 0};
          // The unit-square coordinates stay when there is no atlas and are overwritten below when
          // there is one.
          v.uv0 = {0, 1};
          out.verts.push_back(v);
          v.position = {x1 + shear, y0, 0};
          v.uv0 = {1, 1};
          out.verts.push_back(v);
          v.position = {x1, y1, 0};
          v.uv0 = {1, 0};
          out.verts.push_back(v);
          v.position = {x0, y1, 0};
          v.uv0 = {0, 0};
          out.verts.push_back(v);
          if (!haveRect) {
            minX = x0, maxX = x1, minY = y1, maxY = y0;
            haveRect = true;
          }
          // The upper corners are shifted by the shear and the lower ones are not, so the bounds
          // widen on whichever side the slant leans.
          minX = std::min(minX, x0 + std::min(shear, 0.f)), maxX = std::max(maxX, x1 + std::max(shear, 0.f));
          minY = std::min(minY, y1), maxY = std::max(maxY, y0);
        }
      }
      pen += g.advance;
    }
    // The extra entry is the caret position after the text. After a closing "\n" it stands at the
    // start of the empty last line.
    if (k + 1 == pass.lines.size()) out.characters.back().cursorPos = {pen, baseline};
    y -= l.height * ls;
  }
  out.lineCountVisible = int32_t(kept);
  if (haveRect) out.rectExtents = Rect::minMaxRect(minX, minY, maxX, maxY);
  out.atlasVersion = 0;
  // Runs once all quads exist, since a late glyph can move earlier ones. With no quads it still
  // records the atlas version, which TextGenerator::matches compares.
  if (settings.atlas) out.atlasVersion = assignAtlasUVs(*settings.atlas, facePtr, atlasQuads, out.verts);
}

// Uses fontSize even when best fit is on. Zero extents have no effect on the width without
// wrapping, and they keep invalid ones in `settings` from logging warnings.
float preferredTextWidth(std::string_view text, const TextGenerationSettings& settings) {
  TextGenerationSettings s = settings;
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  s.resizeTextForBestFit = false;
  s.generationExtents = {0, 0};
  s.generateQuads = false;
  return generateText(text, s).preferredWidth;
}

// Keeps the horizontal mode and the width, since wrapping decides how many lines there are: a
// narrower width can give a greater height.
float preferredTextHeight(std::string_view text, const TextGenerationSettings& settings) {
  TextGenerationSettings s = settings;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  s.resizeTextForBestFit = false;
  s.generationExtents.y = 0;
  s.generateQuads = false;
  return generateText(text, s).preferredHeight;
}

namespace {
// Every field of TextGenerationSettings has to be compared here; one left out would let populate
// keep an outdated layout after that field changed.
bool sameSettings(const TextGenerationSettings& a, const TextGenerationSettings& b) {
  // NaN is unequal to itself, so a plain comparison would lay out again on each call for as long
  // as a setting is NaN.
  auto eq = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  return a.font == b.font && a.fontSize == b.fontSize && a.fontStyle == b.fontStyle &&
         eq(a.lineSpacing, b.lineSpacing) && a.richText == b.richText && a.textAnchor == b.textAnchor &&
         a.alignByGeometry == b.alignByGeometry && a.horizontalOverflow == b.horizontalOverflow &&
         a.verticalOverflow == b.verticalOverflow && a.resizeTextForBestFit == b.resizeTextForBestFit &&
         a.resizeTextMinSize == b.resizeTextMinSize && a.resizeTextMaxSize == b.resizeTextMaxSize &&
         eq(a.generationExtents.x, b.generationExtents.x) && eq(a.generationExtents.y, b.generationExtents.y) &&
         eq(a.pivot.x, b.pivot.x) && eq(a.pivot.y, b.pivot.y) && eq(a.scaleFactor, b.scaleFactor) &&
         a.color == b.color && a.generateOutOfBounds == b.generateOutOfBounds && a.generateQuads == b.generateQuads &&
         a.kerning == b.kerning && a.atlas == b.atlas;
}
}  // namespace

bool TextGenerator::populate(std::string_view text, const TextGenerationSettings& settings) {
  if (matches(text, settings)) return true;
  generateText(text, settings, layout_);
  text_ = std::string(text);
  settings_ = settings;
  valid_ = true;
  return true;
}

// The atlas version counts because a grown or rebuilt atlas moves its glyphs, which makes the
// stored coordinates stale even for identical text and settings.
bool TextGenerator::matches(std::string_view text, const TextGenerationSettings& settings) const {
  return valid_ && text == text_ && sameSettings(settings, settings_) &&
         (!settings.atlas || settings.atlas->version() == layout_.atlasVersion);
}

// Measures in a layout of its own, so the one kept by populate is left as it was.
float TextGenerator::getPreferredWidth(std::string_view text, const TextGenerationSettings& settings) {
  return preferredTextWidth(text, settings);
}

float TextGenerator::getPreferredHeight(std::string_view text, const TextGenerationSettings& settings) {
  return preferredTextHeight(text, settings);
}

}  // namespace engine::ui
