#pragma once
// Images on the CPU side: RGBA pixels, 4 bytes a pixel, rows top down (as image files store
// them), and PNG in and out through libpng. Screen snapshots, decoded textures and placeholders
// are bitmaps.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Assets.h"
#include "engine/core/Result.h"
#include "engine/core/math/Color.h"

namespace engine::render {

struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4, rows top down

  Bitmap() = default;
  Bitmap(int32_t w, int32_t h, Color32 fill = {0, 0, 0, 0});
  bool empty() const { return width <= 0 || height <= 0; }
  // The pixel at column x, row y counted from the top; transparent black outside.
  Color32 pixel(int32_t x, int32_t y) const;
  // The pixel at screen point (x, y): pixels from the lower-left corner, as screens count them.
  Color32 screenPixel(int32_t x, int32_t y) const { return pixel(x, height - 1 - y); }
  void setPixel(int32_t x, int32_t y, Color32 c);
};

// Decodes a PNG (any bit depth and colour type, interlaced or not) to RGBA. InvalidData with
// libpng's reason for anything that is not a whole valid PNG.
Result<Bitmap> decodePng(std::string_view bytes);
// Encodes as an 8-bit RGBA PNG. InvalidArgument for an empty bitmap.
Result<std::string> encodePng(const Bitmap& bitmap);
// Writes a PNG file whole or not at all (a temporary file renamed over `path`); the folder must exist.
Status writePng(const std::string& path, const Bitmap& bitmap);

// What is drawn where an image cannot be: opaque magenta.
inline constexpr Color32 kMissingColor{255, 0, 255, 255};
Bitmap magentaBitmap(int32_t width, int32_t height);

// A texture's pixels as a bitmap (Alpha8 becomes white with that alpha); empty when it has none.
Bitmap bitmapOf(const Texture2D& texture);
// Gives `texture` the bitmap's size and pixels (RGBA32, rows turned bottom up).
void setTexturePixels(Texture2D& texture, const Bitmap& bitmap);
// Decodes a texture's encoded bytes into its pixels (nothing to do when it has pixels already);
// InvalidData when they do not decode, and the texture is left as it was.
Status decodeTexture(Texture2D& texture);

}  // namespace engine::render
