/*
 * Answers a glyph request with a texel rectangle: glyph() looks up the key, rasterises on a miss,
 * gets a cell from place(), and calls grow() or, at the size limit, clear() until one is found.
 * The shelves, the glyph map and the pixels describe one layout: growth leaves texel positions
 * alone, and clear() resets all three together. uv() divides by the current size, so its results
 * go stale when version() changes.
 */
#include "engine/ui/GlyphAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace engine::ui {

namespace {
constexpr int32_t kGap = 1;  // empty texels right of and above every glyph (and at the atlas's edges)
constexpr int32_t kMinMaxSize = 64;
}  // namespace

size_t GlyphAtlas::KeyHash::operator()(const Key& k) const {
  size_t h = std::hash<const void*>()(k.face);
  h ^= (size_t(k.codePoint) * 0x9E3779B97F4A7C15ull) + (h << 6) + (h >> 2);
  h ^= (size_t(uint32_t(k.size64)) * 0xC2B2AE3D27D4EB4Full) + (h << 6) + (h >> 2);
  h ^= size_t(k.style) + (h << 6) + (h >> 2);
  return h;
}

GlyphAtlas::GlyphAtlas() : texture_(std::make_unique<Texture2D>()) {
  texture_->setName("Glyph Atlas");
  texture_->setFilterMode(FilterMode::Bilinear);
  texture_->setWrapMode(TextureWrapMode::Clamp);
  resize(kInitialSize, kInitialSize);
}

GlyphAtlas::~GlyphAtlas() = default;

GlyphAtlas* GlyphAtlas::current() { return Runtime::service<GlyphAtlas>(); }

void GlyphAtlas::setMaxSize(int32_t size) { maxSize_ = std::max(size, kMinMaxSize); }

void GlyphAtlas::resize(int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(size_t(width) * size_t(height), 0);
  // This refers to the texture's own buffer, so the copy must finish before setPixels() replaces
  // it, and width_ and height_ must hold the old size until then. On the constructor's call width_
  // is 0 and nothing is copied.
  const std::vector<uint8_t>& old = texture_->pixels();
  // Rows are bottom up: the old content keeps its texel positions.
  if (!old.empty() && width_ > 0) {
    int32_t rows = std::min(height_, height), cols = std::min(width_, width);
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(&pixels[size_t(y) * size_t(width)], &old[size_t(y) * size_t(width_)], size_t(cols));
  }
  width_ = width;
  height_ = height;
  texture_->setPixels(width, height, TextureFormat::Alpha8, std::move(pixels));
  ++version_;
}

// Pointers returned by glyph() dangle after this. Failed keys are forgotten too, so those glyphs
// are tried, and logged, again.
void GlyphAtlas::clear() {
  glyphs_.clear();
  failed_.clear();
  shelves_.clear();
  faces_.clear();
  std::fill(texture_->editPixels().begin(), texture_->editPixels().end(), uint8_t(0));
  texture_->markChanged();
  ++version_;
}

bool GlyphAtlas::place(int32_t w, int32_t h, int32_t& x, int32_t& y) {
  // The lowest shelf that is tall enough without wasting more than a third of its height.
  for (Shelf& s : shelves_) {
    // A cell 12 high takes shelves 12 to 18 high (12 + 4 + 2). The test reads the current width_,
    // so a full shelf has room again once the atlas widens.
    if (s.height >= h && s.height <= h + h / 3 + 2 && s.x + w <= width_) {
      x = s.x, y = s.y;
      s.x += w;
      return true;
    }
  }
  // Shelves are only added above the last one, so its upper edge is where the free space begins.
  int32_t top = shelves_.empty() ? kGap : shelves_.back().y + shelves_.back().height;
  if (top + h > height_ || kGap + w > width_) return false;
  shelves_.push_back({top, h, kGap + w});
  x = kGap, y = top;
  return true;
}

bool GlyphAtlas::grow() {
  // From 256 x 256 the steps are 256 x 512, 512 x 512, then 512 x 1024, each capped at maxSize_.
  if (height_ < maxSize_ && height_ <= width_) {
    resize(width_, std::min(height_ * 2, maxSize_));
    return true;
  }
  if (width_ < maxSize_) {
    resize(std::min(width_ * 2, maxSize_), height_);
    return true;
  }
  if (height_ < maxSize_) {
    resize(width_, std::min(height_ * 2, maxSize_));
    return true;
  }
  return false;
}

const AtlasGlyph* GlyphAtlas::glyph(const FontFacePtr& face, char32_t codePoint, float pixelSize, FontStyle style) {
  if (!face) return nullptr;
  // Rounding to 1/64 pixel lets nearly equal sizes share an entry: 12.3 becomes 787, and the face
  // is asked for 787 / 64 = 12.296875.
  Key key{face.get(), codePoint, int32_t(std::lround(std::clamp(pixelSize, 0.f, 1e5f) * 64)), style};
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return &it->second;
  if (failed_.count(key)) return nullptr;

  Result<GlyphBitmap> bitmap = face->rasterize(codePoint, float(key.size64) / 64.f, style);
  if (!bitmap) {
    Log::warning("glyph atlas: cannot rasterise U+" + std::to_string(uint32_t(codePoint)) + " of " +
                 face->familyName() + ": " + bitmap.error().message);
    failed_.insert(key);
    return nullptr;
  }
  const GlyphBitmap& b = *bitmap;
  AtlasGlyph g;
  // A bitmap whose alpha count does not match its dimensions is kept as a blank glyph, so the row
  // copy below never reads from it.
  g.width = b.alpha.size() == size_t(b.width) * size_t(b.height) ? std::max(b.width, 0) : 0;
  g.height = g.width > 0 ? std::max(b.height, 0) : 0;
  g.bearingX = b.bearingX;
  g.bearingY = b.bearingY;
  if (g.width > 0 && g.height > 0) {
    const int32_t cellW = g.width + kGap, cellH = g.height + kGap;
    // This check makes the loop below end: once grow() gives up, both sides are at least maxSize_,
    // so a cell that passes here fits into the emptied atlas.
    if (cellW + kGap > maxSize_ || cellH + kGap > maxSize_) {
      Log::warning("glyph atlas: U+" + std::to_string(uint32_t(codePoint)) + " at " + std::to_string(pixelSize) +
                   " px is larger than the atlas may grow (" + std::to_string(maxSize_) + ")");
      failed_.insert(key);
      return nullptr;
    }
    int32_t x = 0, y = 0;
    while (!place(cellW, cellH, x, y)) {
      if (grow()) continue;
      // Full at the largest size: start again with only what is asked for from now on.
      Log::info("glyph atlas: full at " + std::to_string(width_) + " x " + std::to_string(height_) + "; rebuilding it");
      clear();
    }
    g.x = x, g.y = y;
    // Fetched only after the loop, because grow() replaces the pixel buffer and changes width_.
    std::vector<uint8_t>& px = texture_->editPixels();
    for (int32_t row = 0; row < g.height; ++row) {
      // Bitmap rows run top down, the texture's bottom up.
      uint8_t* dst = &px[size_t(y + g.height - 1 - row) * size_t(width_) + size_t(x)];
      std::memcpy(dst, &b.alpha[size_t(row) * size_t(b.width)], size_t(g.width));
    }
    texture_->markChanged();
  }
  if (std::find(faces_.begin(), faces_.end(), face) == faces_.end()) faces_.push_back(face);
  // Map entries keep their address when others are added, so the pointer stays valid until
  // clear().
  return &glyphs_.emplace(key, g).first->second;
}

// With g.y = 1, height 12 and bearingY 9, top = 9 maps to texel row 13 and bottom = -3 to row 1,
// the bitmap's full height. Values past the bitmap's edges are not clamped and reach into the gap.
Vector4 GlyphAtlas::uv(const AtlasGlyph& g, float left, float bottom, float right, float top) const {
  // Pen space to texels: the bitmap's left edge is bearingX right of the pen, its top edge
  // bearingY above the baseline.
  const float x0 = float(g.x) + (left - float(g.bearingX));
  const float x1 = float(g.x) + (right - float(g.bearingX));
  const float yTop = float(g.y + g.height);
  const float y1 = yTop - (float(g.bearingY) - top);
  const float y0 = yTop - (float(g.bearingY) - bottom);
  const float w = float(width_), h = float(height_);
  return {x0 / w, y0 / h, x1 / w, y1 / h};
}

}  // namespace engine::ui
