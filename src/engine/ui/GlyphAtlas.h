#pragma once
// The glyph atlas: one Alpha8 texture per runtime into which every glyph text draws is
// rasterised once (FontFace::rasterize), keyed by face, code point, pixel size and style. Text
// meshes sample it, so all text of a canvas batches into one draw call whatever its font.
//
// Glyphs are packed in rows (shelves) from the lower-left corner with a one-pixel empty gap
// around each, so bilinear sampling never picks up a neighbour. When a glyph does not fit, the
// texture doubles (height first, then width) up to maxSize(); at the limit it is emptied and
// filled again from the glyphs asked for after. Either way version() changes: texture
// coordinates handed out before are then stale, and every text builds its mesh again (Text
// compares the version its mesh was made with).
//
// Main thread only, like the faces it rasterises from.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/Assets.h"
#include "engine/core/math/Vector.h"
#include "engine/ui/Font.h"

namespace engine::ui {

// Where a glyph's bitmap lies in the atlas: its texel rectangle (from the lower-left corner) and
// the bitmap's placement against the pen, as GlyphBitmap has it. A blank glyph (a space) has no
// texels (width or height 0).
struct AtlasGlyph {
  int32_t x = 0, y = 0;  // lower-left texel of the bitmap
  int32_t width = 0, height = 0;
  int32_t bearingX = 0, bearingY = 0;  // pixels from the pen to the bitmap's left and top edge
};

class GlyphAtlas {
 public:
  static constexpr int32_t kInitialSize = 256;
  static constexpr int32_t kDefaultMaxSize = 4096;

  GlyphAtlas();
  ~GlyphAtlas();
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  // The current runtime's atlas; null without a runtime.
  static GlyphAtlas* current();

  // The glyph of `codePoint` drawn by `face` at `pixelSize` in `style`, rasterised now when it is
  // new. Null when the face cannot rasterise it (a bad size, a broken glyph: logged once per
  // glyph) or when it is larger than maxSize() allows.
  const AtlasGlyph* glyph(const FontFacePtr& face, char32_t codePoint, float pixelSize, FontStyle style);
  // Texture coordinates of the part of the glyph's bitmap that lies `left`..`right` pixels right
  // of the pen and `bottom`..`top` above the baseline (x = uMin, y = vMin, z = uMax, w = vMax).
  Vector4 uv(const AtlasGlyph& g, float left, float bottom, float right, float top) const;

  // The texture (Alpha8, rows bottom up); its size is the atlas size.
  Texture2D* texture() { return texture_.get(); }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // Changes whenever coordinates handed out before stop being valid (growth, rebuild).
  uint64_t version() const { return version_; }
  size_t glyphCount() const { return glyphs_.size(); }

  // The largest side the atlas may grow to (the graphics device's texture limit; at least 64).
  int32_t maxSize() const { return maxSize_; }
  void setMaxSize(int32_t size);

  // Empties the atlas (every glyph is rasterised again when next asked for).
  void clear();

 private:
  struct Key {
    const FontFace* face;
    char32_t codePoint;
    int32_t size64;  // pixel size in 1/64 pixels
    FontStyle style;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Shelf {
    int32_t y = 0, height = 0, x = 0;  // bottom, height, next free column
  };
  // A place for a w x h cell (gap included); false when the atlas has no room at its size.
  bool place(int32_t w, int32_t h, int32_t& x, int32_t& y);
  bool grow();
  void resize(int32_t width, int32_t height);

  std::unique_ptr<Texture2D> texture_;
  int32_t width_ = 0, height_ = 0;
  int32_t maxSize_ = kDefaultMaxSize;
  uint64_t version_ = 1;
  std::vector<Shelf> shelves_;
  std::unordered_map<Key, AtlasGlyph, KeyHash> glyphs_;
  // Keys that could not be rasterised (asked again, they give null without another warning).
  std::unordered_set<Key, KeyHash> failed_;
  // The faces glyphs were made from, kept alive so that a face pointer stays a unique key.
  std::vector<FontFacePtr> faces_;
};

}  // namespace engine::ui
