/*
 * Turns font bytes, font files and family names into faces that measure and rasterize glyphs, and
 * ties those faces to Font assets. A family name goes through fontconfig to a file, FreeType opens
 * it, FamilyFace picks the face for a style, and ChainFace searches a list of faces for each
 * character. Faces found by file or family are shared for the process, while asset bindings belong
 * to the current runtime. Failed lookups are cached as well. Const methods fill caches without a
 * lock, so a face must not be used from two threads at once.
 */
#include "engine/ui/Font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Text.h"

namespace engine::ui {
namespace {

// The second half of a UTF-16 pair. The advance methods give it no width, so a pair measured unit
// by unit is not counted twice.
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Rejects NaN and infinity as well as zero and negative sizes, which would give unusable bitmap
// dimensions.
bool goodSize(float size) { return std::isfinite(size) && size > 0; }

// ---------------------------------------------------------------------------------------------
// The fixed-metrics face.

class TestFace final : public FontFace {
 public:
  const std::string& familyName() const override { return name_; }
  bool hasGlyph(char32_t) const override { return true; }
  // Half the size for ASCII, the full size for the rest: at size 20, 'A' advances 10 and a Chinese
  // character 20. Results do not depend on installed fonts.
  float advance(char32_t c, float size, FontStyle) const override {
    if (isLowSurrogate(c)) return 0;
    return c < 0x80 ? 0.5f * size : size;
  }
  GlyphMetrics glyphMetrics(char32_t c, float size, FontStyle style) const override {
    GlyphMetrics m;
    m.advance = advance(c, size, style);
    // Blank characters keep their advance but get an empty box, so nothing is drawn for them.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || isLowSurrogate(c)) return m;
    m.bearingX = 0;
    m.bearingY = ascent(size);
    m.width = m.advance;
    m.height = lineHeight(size);
    return m;
  }
  float ascent(float size) const override { return size; }
  float descent(float size) const override { return 0.25f * size; }
  float lineHeight(float size) const override { return 1.25f * size; }
  float syntheticSlant(char32_t, FontStyle style) const override {
    return style == FontStyle::Italic || style == FontStyle::BoldAndItalic ? kSyntheticItalicSlant : 0.f;
  }
  // Draws a solid box of the rounded glyph metrics. At size 10, 'A' is 5 wide and 13 high (12.5
  // rounds away from zero), with its top 10 above the baseline; a space gives an empty bitmap that
  // still has its advance.
  Result<GlyphBitmap> rasterize(char32_t c, float size, FontStyle style) const override {
    if (!goodSize(size)) return Error::invalidArgument("font size must be positive, got " + std::to_string(size));
    GlyphMetrics m = glyphMetrics(c, size, style);
    GlyphBitmap b;
    b.advance = m.advance;
    b.width = int32_t(std::lround(m.width));
    b.height = int32_t(std::lround(m.height));
    b.bearingY = int32_t(std::lround(m.bearingY));
    b.alpha.assign(size_t(b.width) * size_t(b.height), 255);
    return b;
  }

 private:
  std::string name_{kTestFontFamily};
};

// ---------------------------------------------------------------------------------------------
// FreeType and fontconfig, set up once for the process.

struct FreeTypeLibrary {
  FT_Library library = nullptr;
  FcConfig* config = nullptr;
  FreeTypeLibrary() {
    // Failure leaves a null library or config instead of throwing. The functions that load faces
    // or query fontconfig test for null and report an error or an empty result.
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
    config = FcInitLoadConfigAndFonts();
  }
  ~FreeTypeLibrary() {
    if (library) FT_Done_FreeType(library);
    if (config) FcConfigDestroy(config);
  }
};

FreeTypeLibrary& freeType() {
  static FreeTypeLibrary lib;
  return lib;
}

// FT_Error_String returns null when FreeType was built without its error texts, so the bare number
// is the fallback.
std::string freeTypeError(FT_Error e) {
  const char* s = FT_Error_String(e);
  return s ? std::string(s) : "FreeType error " + std::to_string(int(e));
}

// Design-unit metrics of one glyph, cached per code point (they do not depend on the size).
struct UnitGlyph {
  float advance = 0;
  float bearingX = 0, bearingY = 0, width = 0, height = 0;
};

// A single FreeType face. Metrics are kept unscaled and multiplied by size / unitsPerEm_ on
// request, so one cached glyph serves every size. Measuring and rasterizing share the face's one
// glyph slot: whatever is read from the slot must be used before the next glyph is loaded.
class FreeTypeFace final : public FontFace {
 public:
  // Takes ownership of `face`, which the destructor closes. The face needs either outlines or at
  // least one bitmap strike; both loaders check this before constructing.
  FreeTypeFace(std::shared_ptr<const std::string> bytes, FT_Face face, std::string family)
      : bytes_(std::move(bytes)), face_(face), family_(std::move(family)) {
    scalable_ = FT_IS_SCALABLE(face_);
    if (scalable_) {
      unitsPerEm_ = face_->units_per_EM > 0 ? float(face_->units_per_EM) : 1000.f;
      ascender_ = float(face_->ascender);
      // FreeType gives the descender as a negative number below the baseline; it is stored
      // positive, so -400 becomes 400 and can be added to the ascender.
      descender_ = float(-face_->descender);
      height_ = face_->height > 0 ? float(face_->height) : ascender_ + descender_;
    } else if (face_->num_fixed_sizes > 0) {
      // Bitmap-only (colour emoji): metrics of the first strike, scaled to the size asked.
      FT_Select_Size(face_, 0);
      // Strike sizes are 26.6 fixed point, 64 units to a pixel: a y_ppem of 6976 is 109 pixels.
      // The strike's pixel size then plays the part of the em in all scaling.
      unitsPerEm_ = float(face_->available_sizes[0].y_ppem) / 64.f;
      if (unitsPerEm_ <= 0) unitsPerEm_ = float(face_->available_sizes[0].height);
      ascender_ = float(face_->size->metrics.ascender) / 64.f;
      descender_ = float(-face_->size->metrics.descender) / 64.f;
      height_ = float(face_->size->metrics.height) / 64.f;
      if (height_ <= 0) height_ = ascender_ + descender_;
    }
    faceBold_ = (face_->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    faceItalic_ = (face_->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    kerned_ = scalable_ && FT_HAS_KERNING(face_);
  }
  // The face is closed in the destructor body, before bytes_ is released, because FreeType may
  // still read from that memory until then.
  ~FreeTypeFace() override { FT_Done_Face(face_); }

  const std::string& familyName() const override { return family_; }
  bool hasGlyph(char32_t c) const override { return FT_Get_Char_Index(face_, FT_ULong(c)) != 0; }

  // Scales the cached advance, plus size / 24 for synthetic bold. An advance of 500 in a 1000-unit
  // em at size 24 gives 12, or 13 when emboldened.
  float advance(char32_t c, float size, FontStyle style) const override {
    if (isLowSurrogate(c)) return 0;
    float a = unitGlyph(c).advance * size / unitsPerEm_;
    if (emboldened(style)) a += size / 24.f;
    return a;
  }
  GlyphMetrics glyphMetrics(char32_t c, float size, FontStyle style) const override {
    const UnitGlyph& g = unitGlyph(c);
    float k = size / unitsPerEm_;
    GlyphMetrics m;
    m.advance = advance(c, size, style);
    m.bearingX = g.bearingX * k;
    m.bearingY = g.bearingY * k;
    m.width = g.width * k;
    m.height = g.height * k;
    // Synthetic bold enlarges the box to cover the thicker strokes: at size 48 it is 2 wider and 2
    // higher, with the top raised by 1 and the bottom lowered by 1. Glyphs without width, such as
    // spaces, stay empty.
    if (m.width > 0 && emboldened(style)) {
      m.width += size / 24.f;
      m.bearingY += size / 48.f;
      m.height += size / 24.f;
    }
    return m;
  }
  float kerning(char32_t left, char32_t right, float size, FontStyle) const override {
    if (!kerned_ || isLowSurrogate(left) || isLowSurrogate(right)) return 0;
    // Both code points are packed into one key, left in the upper 32 bits, so that "AV" and "VA"
    // are separate entries.
    uint64_t key = (uint64_t(left) << 32) | uint64_t(right);
    auto it = kerns_.find(key);
    if (it == kerns_.end()) {
      FT_Vector v{0, 0};
      FT_UInt a = FT_Get_Char_Index(face_, FT_ULong(left)), b = FT_Get_Char_Index(face_, FT_ULong(right));
      // A missing glyph or a failed lookup is cached as no kerning, so the pair is not asked for
      // again.
      if (a == 0 || b == 0 || FT_Get_Kerning(face_, a, b, FT_KERNING_UNSCALED, &v) != 0) v.x = 0;
      it = kerns_.emplace(key, float(v.x)).first;
    }
    // The cached value is in design units: -100 in a 1000-unit em at size 20 moves the right glyph
    // 2 closer.
    return it->second * size / unitsPerEm_;
  }
  float syntheticSlant(char32_t, FontStyle style) const override {
    return slanted(style) ? kSyntheticItalicSlant : 0.f;
  }
  float ascent(float size) const override { return ascender_ * size / unitsPerEm_; }
  float descent(float size) const override { return descender_ * size / unitsPerEm_; }
  float lineHeight(float size) const override { return height_ * size / unitsPerEm_; }

  // Renders one glyph to a tightly packed coverage bitmap, top row first. Outlines are rendered at
  // the exact size, while strike bitmaps are rendered at their own size and resampled. A synthetic
  // slant is not applied here; it is only reported by syntheticSlant.
  Result<GlyphBitmap> rasterize(char32_t c, float size, FontStyle style) const override {
    if (!goodSize(size)) return Error::invalidArgument("font size must be positive, got " + std::to_string(size));
    // Before the glyph is loaded: measuring may load a glyph into the same slot.
    float advanceAtSize = advance(c, size, style);
    FT_Error e = 0;
    float bitmapScale = 1;
    if (scalable_) {
      // The size is passed in 1/64 points at 72 dpi, where a point is a pixel: size 12.5 becomes
      // 800.
      e = FT_Set_Char_Size(face_, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72);
    } else {
      e = FT_Select_Size(face_, 0);
      // A 109-pixel strike asked for at size 32 is scaled by about 0.294, so a bitmap 136 wide
      // comes out 40 wide.
      bitmapScale = size / unitsPerEm_;
    }
    if (e) return Error::invalidData(family_ + ": cannot set size: " + freeTypeError(e));
    FT_UInt index = FT_Get_Char_Index(face_, FT_ULong(c));
    // Hinting is off here and in unitGlyph, so the shape agrees with metrics that scale linearly.
    // Colour faces need FT_LOAD_COLOR to deliver their colour bitmaps.
    FT_Int32 flags = FT_LOAD_NO_HINTING | (FT_HAS_COLOR(face_) ? FT_LOAD_COLOR : 0);
    if ((e = FT_Load_Glyph(face_, index, flags)) != 0)
      return Error::invalidData(family_ + ": cannot load glyph: " + freeTypeError(e));
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      // The strength is size / 24 in 1/64 pixels, the same amount that advance and glyphMetrics
      // add. It has to be applied before rendering, while the slot still holds an outline.
      if (emboldened(style)) FT_Outline_Embolden(&slot->outline, FT_Pos(std::lround(size * 64 / 24)));
    }
    // For a glyph that was loaded as a bitmap this call succeeds and changes nothing, so both
    // kinds take the same path.
    if ((e = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) != 0)
      return Error::invalidData(family_ + ": cannot render glyph: " + freeTypeError(e));
    const FT_Bitmap& bm = slot->bitmap;
    GlyphBitmap out;
    out.advance = advanceAtSize;
    int32_t srcW = int32_t(bm.width), srcH = int32_t(bm.rows);
    out.width = int32_t(std::lround(float(srcW) * bitmapScale));
    out.height = int32_t(std::lround(float(srcH) * bitmapScale));
    out.bearingX = int32_t(std::lround(float(slot->bitmap_left) * bitmapScale));
    out.bearingY = int32_t(std::lround(float(slot->bitmap_top) * bitmapScale));
    out.alpha.assign(size_t(out.width) * size_t(out.height), 0);
    for (int32_t y = 0; y < out.height; ++y) {
      // Nearest-neighbour sampling: at a scale of 0.5, output row 3 reads source row 6. The clamp
      // keeps float rounding from reading past the last row.
      int32_t sy = std::min(srcH - 1, int32_t(float(y) / bitmapScale));
      // Rows are pitch bytes apart, which may be more than the pixels need because of padding.
      const unsigned char* row = bm.buffer + ptrdiff_t(sy) * bm.pitch;
      for (int32_t x = 0; x < out.width; ++x) {
        int32_t sx = std::min(srcW - 1, int32_t(float(x) / bitmapScale));
        uint8_t a = 0;
        switch (bm.pixel_mode) {
          case FT_PIXEL_MODE_GRAY: a = row[sx]; break;
          // Eight pixels to a byte, leftmost in the highest bit: pixel 10 is byte 1, mask 0x20.
          case FT_PIXEL_MODE_MONO: a = (row[sx >> 3] & (0x80 >> (sx & 7))) ? 255 : 0; break;
          // Only the alpha byte is kept, so a colour glyph is reduced to its shape.
          case FT_PIXEL_MODE_BGRA: a = row[sx * 4 + 3]; break;
          default: a = 0;
        }
        out.alpha[size_t(y) * size_t(out.width) + size_t(x)] = a;
      }
    }
    return out;
  }

 private:
  // True when bold has to be imitated: the style asks for it, the face is not bold itself and it
  // has outlines to thicken. Measuring and rasterizing both ask here, which keeps their sizes in
  // step.
  bool emboldened(FontStyle s) const {
    return (s == FontStyle::Bold || s == FontStyle::BoldAndItalic) && !faceBold_ && scalable_;
  }
  bool slanted(FontStyle s) const {
    return (s == FontStyle::Italic || s == FontStyle::BoldAndItalic) && !faceItalic_ && scalable_;
  }
  // Loads a glyph's metrics once and caches them, all zero when loading fails. A character the
  // face lacks has index 0 and so gets the metrics of the face's missing-glyph shape. The returned
  // reference stays valid as the cache grows, since unordered_map does not move its elements.
  const UnitGlyph& unitGlyph(char32_t c) const {
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    UnitGlyph g;
    FT_UInt index = FT_Get_Char_Index(face_, FT_ULong(c));
    if (scalable_) {
      // FT_LOAD_NO_SCALE returns plain design units, so nothing is divided by 64 here, unlike in
      // the strike branch below.
      if (FT_Load_Glyph(face_, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
        const FT_Glyph_Metrics& m = face_->glyph->metrics;
        g.advance = float(m.horiAdvance);
        g.bearingX = float(m.horiBearingX);
        g.bearingY = float(m.horiBearingY);
        g.width = float(m.width);
        g.height = float(m.height);
      }
    } else if (FT_Select_Size(face_, 0) == 0 && FT_Load_Glyph(face_, index, FT_LOAD_COLOR) == 0) {
      const FT_Glyph_Metrics& m = face_->glyph->metrics;
      g.advance = float(m.horiAdvance) / 64.f;
      g.bearingX = float(m.horiBearingX) / 64.f;
      g.bearingY = float(m.horiBearingY) / 64.f;
      g.width = float(m.width) / 64.f;
      g.height = float(m.height) / 64.f;
    }
    return glyphs_.emplace(c, g).first->second;
  }

  std::shared_ptr<const std::string> bytes_;  // FreeType reads the face from them (null: from its file)
  FT_Face face_;
  std::string family_;
  bool scalable_ = true;
  bool faceBold_ = false, faceItalic_ = false;
  bool kerned_ = false;  // the face has a kerning table
  float unitsPerEm_ = 1000, ascender_ = 0, descender_ = 0, height_ = 0;
  mutable std::unordered_map<char32_t, UnitGlyph> glyphs_;
  mutable std::unordered_map<uint64_t, float> kerns_;  // design units by (left, right)
};

FontFacePtr styleFaceOf(const std::string& family, FontStyle style);

// One family: a face per style (some may be the regular face, drawn emboldened or slanted). The
// bold and italic faces are looked up and read the first time a text asks for them.
class FamilyFace final : public FontFace {
 public:
  FamilyFace(std::string family, FontFacePtr regular) : family_(std::move(family)) {
    faces_[0] = std::move(regular);
    resolved_[0] = true;
  }
  // The name, coverage and vertical metrics come from the regular face, so switching part of a
  // text to bold or italic does not change its line height. Advances, kerning and bitmaps come
  // from the style's own face.
  const std::string& familyName() const override { return faces_[0]->familyName(); }
  bool hasGlyph(char32_t c) const override { return faces_[0]->hasGlyph(c); }
  float advance(char32_t c, float size, FontStyle s) const override { return of(s).advance(c, size, s); }
  GlyphMetrics glyphMetrics(char32_t c, float size, FontStyle s) const override {
    return of(s).glyphMetrics(c, size, s);
  }
  float ascent(float size) const override { return faces_[0]->ascent(size); }
  float descent(float size) const override { return faces_[0]->descent(size); }
  float lineHeight(float size) const override { return faces_[0]->lineHeight(size); }
  Result<GlyphBitmap> rasterize(char32_t c, float size, FontStyle s) const override {
    return of(s).rasterize(c, size, s);
  }
  float kerning(char32_t l, char32_t r, float size, FontStyle s) const override { return of(s).kerning(l, r, size, s); }
  float syntheticSlant(char32_t c, FontStyle s) const override { return of(s).syntheticSlant(c, s); }

 private:
  // Returns the regular face when the style has none of its own. Callers still pass the requested
  // style on, and that is what makes the regular face embolden or slant itself.
  const FontFace& of(FontStyle s) const {
    size_t i = size_t(s) & 3;
    if (!resolved_[i]) {
      // Set before the lookup, so a style that is not found is not searched for again. A null slot
      // alone could not tell "missing" from "not tried yet".
      resolved_[i] = true;
      faces_[i] = styleFaceOf(family_, FontStyle(i));
    }
    return faces_[i] ? *faces_[i] : *faces_[0];
  }
  std::string family_;
  mutable std::array<FontFacePtr, 4> faces_;
  mutable std::array<bool, 4> resolved_{};
};

// The order is the order of preference, and a family's position is also its index in fallbackFace
// and the FaceCache arrays.
constexpr const char* kFallbackFamilies[] = {
    "DejaVu Sans",          // Latin, Greek, Cyrillic, symbols, U+FFFD
    "Noto Sans CJK SC",     // simplified Chinese
    "Noto Sans CJK TC",     // traditional Chinese
    "WenQuanYi Micro Hei",  // Chinese when Noto CJK is missing
    "Noto Color Emoji",     // emoji
    "Symbola",              // emoji and symbols, in outlines
};
constexpr size_t kFallbackFamilyCount = sizeof kFallbackFamilies / sizeof kFallbackFamilies[0];

// The installed fallback families (in their order), each found and opened the first time it is
// asked for: null when family `i` is not installed or `i` is past the last.
FontFacePtr fallbackFace(size_t i);

// Each code point from the first face that has it; the replacement glyph when none has. A chain
// may go on with the fallback families from `nextFallback`: each joins (at the end, once) only
// when no face so far has a character asked for, so text that its first faces cover never opens
// the others. Metrics come from the first face, so this changes no layout.
class ChainFace final : public FontFace {
 public:
  // `faces` must not be empty or hold null, because faces_[0] is used unchecked for the name and
  // vertical metrics. With the default `nextFallback` the chain never grows.
  explicit ChainFace(std::vector<FontFacePtr> faces, size_t nextFallback = kFallbackFamilyCount)
      : faces_(std::move(faces)), nextFallback_(nextFallback) {}
  const std::string& familyName() const override { return faces_[0]->familyName(); }
  bool hasGlyph(char32_t c) const override { return hasAny(c); }
  float advance(char32_t c, float size, FontStyle s) const override {
    // Answered before pick: no face may have a lone surrogate, and searching for one would open
    // every remaining fallback family.
    if (isLowSurrogate(c)) return 0;
    auto [face, cp] = pick(c);
    return face->advance(cp, size, s);
  }
  GlyphMetrics glyphMetrics(char32_t c, float size, FontStyle s) const override {
    auto [face, cp] = pick(c);
    return face->glyphMetrics(cp, size, s);
  }
  float ascent(float size) const override { return faces_[0]->ascent(size); }
  float descent(float size) const override { return faces_[0]->descent(size); }
  float lineHeight(float size) const override { return faces_[0]->lineHeight(size); }
  Result<GlyphBitmap> rasterize(char32_t c, float size, FontStyle s) const override {
    auto [face, cp] = pick(c);
    return face->rasterize(cp, size, s);
  }
  // Only glyphs of one face kern.
  float kerning(char32_t l, char32_t r, float size, FontStyle s) const override {
    auto [lf, lc] = pick(l);
    auto [rf, rc] = pick(r);
    return lf == rf ? lf->kerning(lc, rc, size, s) : 0.f;
  }
  float syntheticSlant(char32_t c, FontStyle s) const override {
    auto [face, cp] = pick(c);
    return face->syntheticSlant(cp, s);
  }

 private:
  // Adds the next installed fallback face that is not in the chain yet; false when none is left.
  bool more() const {
    while (nextFallback_ < kFallbackFamilyCount) {
      FontFacePtr f = fallbackFace(nextFallback_++);
      if (f && std::find(faces_.begin(), faces_.end(), f) == faces_.end()) {
        faces_.push_back(std::move(f));
        return true;
      }
    }
    return false;
  }
  bool hasAny(char32_t c) const {
    // more() is called only when i equals the size and adds exactly one face, so faces_[i] exists
    // whenever the body runs.
    for (size_t i = 0; i < faces_.size() || more(); ++i)
      if (faces_[i]->hasGlyph(c)) return true;
    return false;
  }
  // The face to draw `c` with and the code point to draw (U+FFFD when no face has `c`).
  std::pair<const FontFace*, char32_t> pick(char32_t c) const {
    // A cached choice never goes stale: new faces join at the end, behind the one chosen, and a
    // miss is recorded only after every fallback was tried. The raw pointers stay valid because
    // faces are never removed from faces_.
    auto it = picks_.find(c);
    if (it != picks_.end()) return it->second;
    std::pair<const FontFace*, char32_t> p{nullptr, c};
    for (size_t i = 0; i < faces_.size() || more(); ++i)
      if (faces_[i]->hasGlyph(c)) {
        p.first = faces_[i].get();
        break;
      }
    // The condition stops the recursion, since the replacement character does not look itself up
    // again. If no face has it either, the original character goes to the first face, which draws
    // its own missing-glyph shape.
    if (!p.first && c != kReplacementCharacter) {
      p = pick(kReplacementCharacter);
      if (p.second != kReplacementCharacter || !p.first->hasGlyph(kReplacementCharacter)) p = {faces_[0].get(), c};
    }
    if (!p.first) p = {faces_[0].get(), c};
    picks_.emplace(c, p);
    return p;
  }
  mutable std::vector<FontFacePtr> faces_;
  mutable size_t nextFallback_;
  mutable std::unordered_map<char32_t, std::pair<const FontFace*, char32_t>> picks_;
};

// Faces of files found by fontconfig, shared by path, index and style.
struct FaceCache {
  std::map<std::tuple<std::string, int, int>, FontFacePtr> byFile;
  std::map<std::pair<std::string, int>, FontFacePtr> byFamily;  // lower-case family, style
  std::array<bool, kFallbackFamilyCount> fallbackTried{};
  std::array<FontFacePtr, kFallbackFamilyCount> fallbackFaces;  // by family, null where not installed
  FontFacePtr defaultFace;
};

FaceCache& faceCache() {
  // Statics are destroyed in reverse order of construction, so this call must stay ahead of the
  // cache below.
  freeType();  // the library outlives the faces
  static FaceCache cache;
  return cache;
}

// Opens a face from memory. FreeType does not copy the bytes, so their shared pointer is handed to
// the face and keeps them alive as long as it is. Every failure after opening closes the FreeType
// face first.
Result<FontFacePtr> loadShared(std::shared_ptr<const std::string> bytes, int32_t faceIndex, std::string_view name) {
  std::string label = name.empty() ? std::string("font") : std::string(name);
  if (bytes->empty()) return Error::invalidData(label + ": the font file is empty");
  FT_Library lib = freeType().library;
  if (!lib) return Error::notSupported("FreeType could not start");
  // FreeType treats a negative index as a request to count the faces, not to open one, as
  // fontFaceCount does.
  if (faceIndex < 0) return Error::invalidArgument(label + ": negative face index");
  FT_Face face = nullptr;
  FT_Error e = FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes->data()), FT_Long(bytes->size()),
                                  FT_Long(faceIndex), &face);
  if (e == FT_Err_Invalid_Argument && faceIndex > 0)
    return Error::notFound(label + ": the file has no face " + std::to_string(faceIndex));
  if (e) return Error::invalidData(label + ": not a font file (" + freeTypeError(e) + ")");
  if (!FT_IS_SCALABLE(face) && face->num_fixed_sizes <= 0) {
    FT_Done_Face(face);
    return Error::invalidData(label + ": the font has neither outlines nor bitmaps");
  }
  std::string family = face->family_name ? face->family_name : label;
  return FontFacePtr(std::make_shared<FreeTypeFace>(std::move(bytes), face, std::move(family)));
}

// A face of an installed font file. FreeType maps the file and reads only the tables and glyphs
// it needs, so large collections (the CJK fonts) cost little memory.
FontFacePtr faceOfFile(const std::string& path, int index) {
  auto& cache = faceCache().byFile;
  auto key = std::make_tuple(path, index, 0);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  FontFacePtr face;
  FT_Face ft = nullptr;
  FT_Library lib = freeType().library;
  FT_Error e = lib ? FT_New_Face(lib, path.c_str(), FT_Long(index), &ft) : FT_Err_Invalid_Library_Handle;
  if (e) {
    Log::warning("font: cannot read " + path + " (" + freeTypeError(e) + ")");
  } else if (!FT_IS_SCALABLE(ft) && ft->num_fixed_sizes <= 0) {
    Log::warning("font: " + path + " has neither outlines nor bitmaps");
    FT_Done_Face(ft);
  } else {
    std::string family = ft->family_name ? ft->family_name : path;
    // No bytes are kept: FreeType reads from the file itself for as long as the face is open.
    face = std::make_shared<FreeTypeFace>(nullptr, ft, std::move(family));
  }
  cache.emplace(key, face);
  return face;
}

// What fontconfig matches for family + style: (file, index) when the match is of that family.
struct Match {
  std::string file;
  int index = 0;
  bool bold = false, italic = false;
};
// Asks fontconfig for the nearest font and accepts it only if it carries the requested family
// name. The patterns are freed on each path, and strings are copied out before their pattern is
// destroyed.
std::optional<Match> matchFamily(std::string_view family, FontStyle style) {
  FcConfig* config = freeType().config;
  if (!config) return std::nullopt;
  std::string fam(family);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
  bool wantBold = style == FontStyle::Bold || style == FontStyle::BoldAndItalic;
  bool wantItalic = style == FontStyle::Italic || style == FontStyle::BoldAndItalic;
  FcPatternAddInteger(pattern, FC_WEIGHT, wantBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, wantItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
  // Both substitutions have to be applied to the pattern before FcFontMatch, which expects a
  // completed pattern.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  std::optional<Match> out;
  bool sameFamily = false;
  FcChar8* value = nullptr;
  // fontconfig offers some other font when the family is not installed, so the name is checked. A
  // font can list several family names, and a match with one of them is enough, ignoring case.
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i)
    if (text::equalsIgnoreCase(reinterpret_cast<const char*>(value), family)) sameFamily = true;
  FcChar8* file = nullptr;
  if (sameFamily && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    Match m;
    m.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &m.index);
    // Plain values are set first because a pattern without a weight or slant leaves them
    // untouched.
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    // Semibold and heavier count as bold, and oblique counts as italic.
    m.bold = weight >= FC_WEIGHT_DEMIBOLD;
    m.italic = slant != FC_SLANT_ROMAN;
    out = m;
  }
  FcPatternDestroy(match);
  return out;
}

// The face of `family` for a bold and / or italic style: one of the family with that weight and
// slant, else the closest one (drawn emboldened or slanted where it lacks them); null when the
// family has only its regular face, which is then drawn emboldened or slanted.
FontFacePtr styleFaceOf(const std::string& family, FontStyle style) {
  auto m = matchFamily(family, style);
  bool wantBold = style == FontStyle::Bold || style == FontStyle::BoldAndItalic;
  bool wantItalic = style == FontStyle::Italic || style == FontStyle::BoldAndItalic;
  // On bools, <= means the face has no trait that was not asked for. For bold italic, a face that
  // is only bold is accepted and slanted later. For bold, a bold italic face is refused, since its
  // slant could not be removed, and the regular face is emboldened instead.
  if (m && (m->bold || m->italic) && m->bold <= wantBold && m->italic <= wantItalic)
    return faceOfFile(m->file, m->index);
  return nullptr;
}

FontFacePtr fallbackFace(size_t i) {
  if (i >= kFallbackFamilyCount) return nullptr;
  FaceCache& cache = faceCache();
  if (!cache.fallbackTried[i]) {
    // Marked as tried even when the family is absent, so a missing one costs a single search per
    // process.
    cache.fallbackTried[i] = true;
    if (auto face = findFontFace(kFallbackFamilies[i], FontStyle::Normal)) cache.fallbackFaces[i] = *face;
  }
  return cache.fallbackFaces[i];
}

// ---------------------------------------------------------------------------------------------
// Font assets and their faces, per runtime.

struct FontAssets {
  struct Entry {
    Ref<Font> font;
    FontFacePtr face;
    int32_t size = 0;
    // Set when the font's own data could not be loaded; `face` then holds the default face.
    // tryFontFaceFor reports the error and fontFaceFor returns the face.
    std::optional<Error> error;
  };
  std::unordered_map<int32_t, Entry> entries;  // by instance id
  std::vector<std::unique_ptr<Font>> owned;
  std::map<std::pair<std::string, int32_t>, Font*> osFonts;  // by the families asked for and size
  Font* defaultFont = nullptr;
  Font* testFont = nullptr;

  Entry* find(const Font* font) {
    auto it = entries.find(font->instanceId());
    if (it == entries.end()) return nullptr;
    // The id alone is not proof: the entry must still refer to this very font. A stale entry is
    // erased and reported as absent, so the caller loads the face anew.
    if (it->second.font.get() != font) {
      entries.erase(it);
      return nullptr;
    }
    return &it->second;
  }
  // Binds a face to `font`, first dropping the faces of fonts that ended (assets unloaded with
  // their bundle), so their bytes do not stay for the rest of the run.
  void bind(const Font* font, Entry entry) {
    std::erase_if(entries, [](const auto& e) { return !e.second.font.alive(); });
    entries[font->instanceId()] = std::move(entry);
  }
  // Creates a Font without bytes of its own. It must be bound at once, or a later lookup would try
  // to load a face from the empty data.
  Font* own(std::string name, FontFacePtr face, int32_t size) {
    owned.push_back(std::make_unique<Font>(std::move(name), std::string()));
    Font* f = owned.back().get();
    bind(f, Entry{Ref<Font>(f), std::move(face), size, std::nullopt});
    return f;
  }
};

Result<FontFacePtr> faceFromBytes(const Font* font) {
  auto loaded = loadFontFace(font->bytes(), 0, font->name());
  if (!loaded) return loaded.error();
  return withFallbacks(*loaded);
}

}  // namespace

// -------------------------------------------------------------------------------------------------

FontFacePtr testFontFace() {
  // The same object every time: withFallbacks recognizes the test face by comparing pointers.
  static const FontFacePtr face = std::make_shared<TestFace>();
  return face;
}

Result<FontFacePtr> loadFontFace(std::string bytes, int32_t faceIndex, std::string_view name) {
  return loadShared(std::make_shared<const std::string>(std::move(bytes)), faceIndex, name);
}

Result<int32_t> fontFaceCount(std::string_view bytes) {
  if (bytes.empty()) return Error::invalidData("the font file is empty");
  FT_Library lib = freeType().library;
  if (!lib) return Error::notSupported("FreeType could not start");
  FT_Face face = nullptr;
  FT_Error e =
      FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), -1, &face);
  if (e) return Error::invalidData("not a font file (" + freeTypeError(e) + ")");
  int32_t n = int32_t(face->num_faces);
  FT_Done_Face(face);
  return n;
}

// Looks up a family, ignoring case. The regular face is matched whatever `style` is, because
// FamilyFace picks the style's face on each call; `style` only separates cache entries, and those
// share the opened file through byFile.
Result<FontFacePtr> findFontFace(std::string_view family, FontStyle style) {
  if (text::equalsIgnoreCase(family, kTestFontFamily)) return testFontFace();
  if (family.empty()) return Error::invalidArgument("empty font family name");
  FaceCache& cache = faceCache();
  auto key = std::make_pair(text::lower(family), int(style));
  if (auto it = cache.byFamily.find(key); it != cache.byFamily.end()) {
    if (!it->second) return Error::notFound("no font of family \"" + std::string(family) + "\"");
    return it->second;
  }
  FontFacePtr result;
  if (auto regular = matchFamily(family, FontStyle::Normal))
    if (FontFacePtr face = faceOfFile(regular->file, regular->index))
      result = std::make_shared<FamilyFace>(std::string(family), face);
  cache.byFamily.emplace(std::make_pair(key.first, int(style)), result);
  if (!result) return Error::notFound("no font of family \"" + std::string(family) + "\"");
  return result;
}

// Null faces are dropped. None left gives the test face, one is returned unwrapped, and several
// form a chain limited to exactly those faces, without the fallback families.
FontFacePtr makeFallbackChain(std::vector<FontFacePtr> faces) {
  faces.erase(std::remove(faces.begin(), faces.end(), nullptr), faces.end());
  if (faces.empty()) return testFontFace();
  if (faces.size() == 1) return faces[0];
  return std::make_shared<ChainFace>(std::move(faces));
}

FontFacePtr withFallbacks(FontFacePtr primary) {
  // A null face becomes the default face. The test face stays alone because it claims every
  // character, so a fallback would never be reached.
  if (!primary || primary == testFontFace()) return primary ? primary : defaultFontFace();
  return std::make_shared<ChainFace>(std::vector<FontFacePtr>{std::move(primary)}, 0);
}

std::vector<std::string> installedFontFamilies() {
  std::vector<std::string> out;
  FcConfig* config = freeType().config;
  if (!config) return out;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  // An empty pattern matches every font, and the object set limits what is returned to the family
  // names.
  FcFontSet* set = FcFontList(config, pattern, objects);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      // A font may go by several family names (a wider family it belongs to, names in other
      // languages); each finds it.
      FcChar8* family = nullptr;
      for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &family) == FcResultMatch; ++k)
        if (family && *family) out.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  // std::unique removes only neighbouring duplicates, so the list has to be sorted first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

FontFacePtr defaultFontFace() {
  FaceCache& cache = faceCache();
  if (!cache.defaultFace) {
    // The first installed fallback family leads (its metrics are the text's); the others join
    // when a character needs them.
    size_t first = 0;
    while (first < kFallbackFamilyCount && !fallbackFace(first)) ++first;
    if (first == kFallbackFamilyCount) {
      Log::warning("font: no font found through fontconfig (is fonts-dejavu-core installed?); text uses the test face");
      cache.defaultFace = testFontFace();
    } else {
      // The search goes on at first + 1 because the earlier families are known to be missing: if
      // only family 0 is absent, family 1 leads and the chain continues from 2.
      cache.defaultFace = std::make_shared<ChainFace>(std::vector<FontFacePtr>{fallbackFace(first)}, first + 1);
    }
  }
  return cache.defaultFace;
}

// Returns the face of a font asset, loading it on first use, or the error if its data is bad.
// Without a runtime there is nowhere to keep the result, so each call loads the face again.
Result<FontFacePtr> tryFontFaceFor(const Font* font) {
  if (!font) return defaultFontFace();
  FontAssets* assets = Runtime::service<FontAssets>();
  if (!assets) return faceFromBytes(font);
  if (FontAssets::Entry* e = assets->find(font)) {
    if (e->error) return *e->error;
    return e->face;
  }
  FontAssets::Entry entry{Ref<Font>(const_cast<Font*>(font)), nullptr, 0, std::nullopt};
  auto face = faceFromBytes(font);
  if (face) {
    entry.face = *face;
  } else {
    Log::warning("font \"" + font->name() + "\": " + face.message() + "; text uses the default font", font);
    entry.error = face.error();
    // Storing the default face next to the error lets fontFaceFor keep drawing, and the warning is
    // logged once per binding instead of at each use.
    entry.face = defaultFontFace();
  }
  assets->bind(font, std::move(entry));
  return face;
}

// Falls back to the default face when loading fails. The first lookup returns a bound face even if
// the entry carries an error; the second finds the default face that a failed load has just
// stored. The last line serves the case without a runtime.
FontFacePtr fontFaceFor(const Font* font) {
  if (!font) return defaultFontFace();
  if (FontAssets* assets = Runtime::service<FontAssets>())
    if (FontAssets::Entry* e = assets->find(font)) return e->face;
  auto face = tryFontFaceFor(font);
  if (face) return *face;
  if (FontAssets* assets = Runtime::service<FontAssets>())
    if (FontAssets::Entry* e = assets->find(font)) return e->face;
  return defaultFontFace();
}

Font* defaultFont() {
  FontAssets* assets = Runtime::service<FontAssets>();
  if (!assets) return nullptr;
  if (!assets->defaultFont) assets->defaultFont = assets->own("DejaVu Sans", defaultFontFace(), 0);
  return assets->defaultFont;
}

Font* testFont() {
  FontAssets* assets = Runtime::service<FontAssets>();
  if (!assets) return nullptr;
  if (!assets->testFont) assets->testFont = assets->own(std::string(kTestFontFamily), testFontFace(), 0);
  return assets->testFont;
}

Font* createOsFont(const std::vector<std::string>& families, int32_t size) {
  FontAssets* assets = Runtime::service<FontAssets>();
  if (!assets) return nullptr;
  // The same request gives the same asset, so templates and scripts that ask again add nothing.
  std::string key;
  // The line break keeps lists apart that would otherwise join to the same text: {"a", "bc"} and
  // {"ab", "c"} give different keys.
  for (const auto& family : families) key += text::lower(family) + '\n';
  auto known = assets->osFonts.find({key, size});
  if (known != assets->osFonts.end() && assets->find(known->second)) return known->second;
  Font* made = nullptr;
  for (const auto& family : families) {
    // The first installed family in the list wins, and the ones after it are not looked up.
    auto face = findFontFace(family);
    if (face) {
      made = assets->own(family, withFallbacks(*face), size);
      break;
    }
  }
  if (!made) {
    std::string name = families.empty() ? std::string("DejaVu Sans") : families.front();
    if (!families.empty()) Log::warning("font: no installed font of family \"" + name + "\"; using the default font");
    made = assets->own(name, defaultFontFace(), size);
  }
  // Remembered even when the default face had to stand in, so repeating the request neither warns
  // again nor creates another font.
  assets->osFonts[{key, size}] = made;
  return made;
}

// Zero means no size is recorded. Only createOsFont stores a size passed by its caller.
int32_t fontAssetSize(const Font* font) {
  if (!font) return 0;
  FontAssets* assets = Runtime::service<FontAssets>();
  FontAssets::Entry* e = assets ? assets->find(font) : nullptr;
  return e ? e->size : 0;
}

void setFontFace(const Font* font, FontFacePtr face) {
  FontAssets* assets = Runtime::service<FontAssets>();
  if (!font || !assets) return;
  // Replaces the whole entry, so an earlier load error is cleared and the recorded size returns to
  // 0.
  assets->bind(font, FontAssets::Entry{Ref<Font>(const_cast<Font*>(font)), std::move(face), 0, std::nullopt});
}

}  // namespace engine::ui
