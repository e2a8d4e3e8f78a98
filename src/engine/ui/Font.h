#pragma once
// Font faces: what text layout asks of a font, behind one interface with two back ends.
//
// - The test face has fixed metrics so that layouts can be worked out by hand: every ASCII code
//   unit advances 0.5 × size, any other code unit 1.0 × size, a low surrogate 0 (so a character
//   outside the basic plane advances 1.0 × size), the line is 1.25 × size high (ascent 1.0,
//   descent 0.25). Its glyphs are filled boxes; it has no kerning, and its italics are slanted.
// - FreeType faces read TrueType / OpenType files and collections (a face index picks one face
//   of a .ttc) from bytes, from a Font asset or by family name through fontconfig. Advances are
//   unhinted and exact at any size; bitmap-only colour fonts (emoji) scale their nearest strike.
//
// A fallback chain is itself a face: each code point comes from the first face of the chain that
// has a glyph for it, so Latin, Chinese (simplified and traditional) and emoji text all find one;
// a code point no face has is drawn as the replacement glyph (U+FFFD) of the first face.
//
// Sizes are in pixels (the font size of the layout); y grows upwards from the baseline. Faces
// cache per-size advances, so they are used from the main thread only; they are shared
// (std::shared_ptr<const FontFace>) and live as long as any layout holds them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Assets.h"
#include "engine/core/Result.h"

namespace engine::ui {

enum class FontStyle : int32_t { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Where a glyph's ink lies relative to the pen on the baseline, in pixels (y up).
struct GlyphMetrics {
  float advance = 0;
  float bearingX = 0;  // left edge of the ink from the pen
  float bearingY = 0;  // top edge of the ink above the baseline
  float width = 0;
  float height = 0;
};

// An 8-bit coverage bitmap of one glyph, rows top to bottom; bearing as in GlyphMetrics, whole
// pixels. Empty (0 × 0) for blank glyphs such as the space.
struct GlyphBitmap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bearingX = 0;
  int32_t bearingY = 0;
  float advance = 0;
  std::vector<uint8_t> alpha;
};

class FontFace {
 public:
  virtual ~FontFace() = default;

  // The family name ("DejaVu Sans"); the first face's name for a chain.
  virtual const std::string& familyName() const = 0;
  // Whether the face (or a face of the chain) has its own glyph for `codePoint`.
  virtual bool hasGlyph(char32_t codePoint) const = 0;
  // Horizontal advance of `codePoint` at `size` pixels. A surrogate code unit given on its own
  // (0xD800..0xDFFF) counts as that code unit: the test face gives a high one 1.0 × size and a
  // low one 0; the layout replaces lone surrogates by U+FFFD before it asks.
  virtual float advance(char32_t codePoint, float size, FontStyle style = FontStyle::Normal) const = 0;
  virtual GlyphMetrics glyphMetrics(char32_t codePoint, float size, FontStyle style = FontStyle::Normal) const = 0;
  // Distance from the baseline up to the top of a line, and down to its bottom (both >= 0).
  virtual float ascent(float size) const = 0;
  virtual float descent(float size) const = 0;
  // Baseline-to-baseline distance at line spacing 1 (ascent + descent + the face's line gap).
  virtual float lineHeight(float size) const = 0;
  // Renders one glyph for the renderer, upright (a synthetic italic is slanted by its quad, see
  // syntheticSlant). Fails (InvalidArgument) for a size that is not positive and finite.
  virtual Result<GlyphBitmap> rasterize(char32_t codePoint, float size, FontStyle style = FontStyle::Normal) const = 0;
  // The change of the pen position between `left` and `right` drawn next to each other (negative:
  // closer), from the face's kerning table, unhinted, at `size` pixels; 0 for a face without one.
  virtual float kerning(char32_t /*left*/, char32_t /*right*/, float /*size*/,
                        FontStyle /*style*/ = FontStyle::Normal) const {
    return 0;
  }
  // The slant the layout gives the quad of `codePoint` in `style` (the top edge moves right by
  // slant × quad height): kSyntheticItalicSlant for an italic style the face draws from its
  // upright glyphs, 0 otherwise.
  virtual float syntheticSlant(char32_t /*codePoint*/, FontStyle /*style*/) const { return 0; }
};

// The slant of synthetic italics.
inline constexpr float kSyntheticItalicSlant = 0.2f;

using FontFacePtr = std::shared_ptr<const FontFace>;

// The fixed-metrics face (one shared instance). Its family name is kTestFontFamily.
inline constexpr std::string_view kTestFontFamily = "Halvorn Test";
FontFacePtr testFontFace();

// A FreeType face from the bytes of a .ttf / .otf / .ttc file; `faceIndex` picks the face of a
// collection. InvalidData for empty, truncated or unknown bytes, NotFound for a face index the
// file does not have. `name` is used in messages only.
Result<FontFacePtr> loadFontFace(std::string bytes, int32_t faceIndex = 0, std::string_view name = {});
// The number of faces in a font file (1 for .ttf / .otf, n for a .ttc); InvalidData when broken.
Result<int32_t> fontFaceCount(std::string_view bytes);
// The face fontconfig picks for `family` and `style` (a bold or italic face of the family when
// it has one; otherwise the regular face, drawn emboldened or slanted). NotFound when fontconfig
// knows no font of that family. The family kTestFontFamily gives the test face.
Result<FontFacePtr> findFontFace(std::string_view family, FontStyle style = FontStyle::Normal);
// `primary` followed by the default fallbacks (Latin, simplified and traditional Chinese, emoji),
// those fontconfig finds on this machine.
FontFacePtr withFallbacks(FontFacePtr primary);
// A chain of the given faces, in order (null entries are skipped; at least one is needed).
FontFacePtr makeFallbackChain(std::vector<FontFacePtr> faces);
// The family names of the fonts installed on the system (fontconfig), sorted, each once.
std::vector<std::string> installedFontFamilies();
// The interface's default face: DejaVu Sans with the fallbacks. When no real font is installed it
// logs a warning once and gives the test face, so text still lays out.
FontFacePtr defaultFontFace();

// Font assets (engine::Font) and their faces. A Font asset holds file bytes; the face made from
// them is cached per asset. A Font asset with broken bytes logs one warning and lays out with the
// default face. Assets made here (the default font, the test font, fonts by family name) belong
// to the current runtime and end with it.
//
// The face of `font` (default face for null), with the fallbacks behind it.
FontFacePtr fontFaceFor(const Font* font);
// Like fontFaceFor, but says why a Font asset's bytes give no face.
Result<FontFacePtr> tryFontFaceFor(const Font* font);
// The Font asset named "DejaVu Sans" over defaultFontFace(); Text uses it unless told otherwise.
Font* defaultFont();
// The Font asset named kTestFontFamily over the test face, for exact tests and scripts.
Font* testFont();
// A Font asset for a family installed on the system (CreateDynamicFontFromOSFont): the first of
// `families` that fontconfig knows, with the fallbacks; the default face when none is known.
// `size` is the size the font was asked for (kept, it does not limit the sizes used).
Font* createOsFont(const std::vector<std::string>& families, int32_t size);
// The size a Font asset was made for (createOsFont), 0 otherwise.
int32_t fontAssetSize(const Font* font);
// Binds `face` to a Font asset the caller made (instead of its bytes).
void setFontFace(const Font* font, FontFacePtr face);

}  // namespace engine::ui
