/*
 * Moves images between PNG bytes, bitmaps and textures, and gives bounds-checked access to single
 * pixels. Both PNG directions follow one pattern: a PngJob carries input or output through
 * libpng's callbacks, small helpers each make their own setjmp, and the calling function owns the
 * C++ objects and frees libpng's structs after success or failure. Bitmaps run top down while
 * texture pixels run bottom up, so bitmapOf and setTexturePixels both reverse the row order; the
 * PNG code does not.
 */
#include "engine/render/Bitmap.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <unistd.h>

namespace engine::render {

// Negative sides become 0, which leaves a bitmap without pixels. The sides are widened to size_t
// before multiplying, so the byte count is not computed in 32-bit signed arithmetic.
Bitmap::Bitmap(int32_t w, int32_t h, Color32 fill) : width(std::max(w, 0)), height(std::max(h, 0)) {
  rgba.resize(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = fill.r;
    rgba[i + 1] = fill.g;
    rgba[i + 2] = fill.b;
    rgba[i + 3] = fill.a;
  }
}

Color32 Bitmap::pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
  // In a bitmap 10 pixels wide, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
  const uint8_t* p = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void Bitmap::setPixel(int32_t x, int32_t y, Color32 c) {
  // A write outside the bitmap is dropped, so callers may draw across the edge without clipping
  // first.
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  uint8_t* p = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
  p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
}

namespace {

// libpng reports errors by longjmp to the setjmp in the function that called it. Everything that
// function touches after setjmp lives in this plain struct (no destructors are skipped, nothing
// needs to be volatile), and the callbacks below hold no C++ objects either.
struct PngJob {
  const uint8_t* data = nullptr;
  size_t size = 0;
  // Bytes already handed to libpng; it never passes `size`, which readBytes relies on for its
  // subtraction.
  size_t pos = 0;
  std::string* out = nullptr;  // encoding: where the bytes go
  // Kept here rather than in libpng's struct, so the reason can still be read after that struct is
  // destroyed.
  char message[256] = {};
};

// Saves the reason in the job, then jumps to the latest setjmp. libpng requires that an error
// handler does not return to it.
void onError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", message ? message : "unknown libpng error");
  png_longjmp(png, 1);
}

// Passing a handler that does nothing keeps libpng from printing warnings to stderr, as its
// default one does.
void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep into, png_size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  // Compares with what is left instead of adding to `pos`, so a huge length cannot wrap around.
  // With size 100 and pos 90, a request for 20 fails because 10 < 20.
  if (job->size - job->pos < length) {
    png_error(png, "the data ends before the image does");
    return;
  }
  std::memcpy(into, job->data + job->pos, length);
  job->pos += length;
}

void writeBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  job->out->append(reinterpret_cast<const char*>(data), length);
}

// The output is a string, so there is nothing to flush. A null callback would select libpng's
// default, which treats the io pointer as a FILE*.
void flushNothing(png_structp) {}

// Reads the header, sets up the conversion to 8-bit RGBA and returns the size; 0 on error.
// `rows` is filled by the caller between the two halves.
bool readHeader(png_structp png, png_infop info, PngJob& job, png_uint_32& width, png_uint_32& height) {
  // Every helper sets its own jump target, because jumping into a function that has already
  // returned is undefined. An error lands here a second time with a nonzero value and becomes
  // `false`.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &job, readBytes);
  png_read_info(png, info);
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  // The conversions below are only requests, and libpng applies them while reading rows. Each
  // removes one difference from 8-bit RGBA: palette indices, packed grey, a transparency chunk,
  // 16-bit samples, single grey channels and a missing alpha.
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (transparency) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_scale_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Opaque alpha is added only where no other source of alpha exists. An 8-bit RGB row of 100
  // pixels grows from 300 to 400 bytes.
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !transparency) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  // Must follow all the requests above: it makes png_get_rowbytes report the converted layout,
  // which the next check needs.
  png_read_update_info(png, info);
  // decodePng gives each row exactly width * 4 bytes, so a longer converted row would write past
  // its place. The error jumps back to the setjmp above.
  if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unexpected row layout after conversion");
  return true;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Runs all the passes of an interlaced image itself, which is why readHeader asks for interlace
  // handling beforehand.
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

bool writeImage(png_structp png, png_infop info, PngJob& job, png_uint_32 width, png_uint_32 height, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &job, writeBytes, flushNothing);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Result<Bitmap> decodePng(std::string_view bytes) {
  PngJob job;
  job.data = reinterpret_cast<const uint8_t*>(bytes.data());
  job.size = bytes.size();
  // The length test comes first because png_sig_cmp reads 8 bytes. `pos` stays 0, so libpng reads
  // the signature again as part of the stream.
  if (bytes.size() < 8 || png_sig_cmp(job.data, 0, 8) != 0) return Error::invalidData("not a PNG (bad signature)");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, onError, onWarning);
  if (!png) return Error::invalidData("libpng could not start");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Error::invalidData("libpng could not start");
  }
  png_uint_32 width = 0, height = 0;
  Bitmap out;
  std::vector<png_bytep> rows;
  bool ok = readHeader(png, info, job, width, height);
  if (ok) {
    // Allocation waits until the header has given the size, and happens outside the setjmp
    // helpers, so no jump crosses the resizing of these vectors.
    try {
      out.width = int32_t(width);
      out.height = int32_t(height);
      out.rgba.resize(size_t(width) * size_t(height) * 4);
      rows.resize(height);
    } catch (const std::bad_alloc&) {
      std::snprintf(job.message, sizeof job.message, "image of %ux%u pixels is too large to decode", unsigned(width),
                    unsigned(height));
      ok = false;
    }
  }
  if (ok) {
    // The row pointers point into out.rgba, which must not be resized until readRows is done.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.rgba.data() + size_t(y) * size_t(width) * 4;
    ok = readRows(png, info, rows.data());
  }
  // Reached on success and on failure alike, so libpng's structs are freed on both paths.
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return Error::invalidData(std::string("PNG does not decode: ") + job.message);
  return out;
}

Result<std::string> encodePng(const Bitmap& bitmap) {
  // The fields are public and may disagree, so the buffer size is checked too: the row pointers
  // below are computed from width and height alone.
  if (bitmap.empty() || bitmap.rgba.size() != size_t(bitmap.width) * size_t(bitmap.height) * 4)
    return Error::invalidArgument("cannot encode an empty bitmap");
  std::string out;
  PngJob job;
  job.out = &out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, onError, onWarning);
  if (!png) return Error::invalidData("libpng could not start");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return Error::invalidData("libpng could not start");
  }
  // libpng's row type is not const, hence the cast; writing only reads the rows.
  std::vector<png_bytep> rows(size_t(bitmap.height));
  for (int32_t y = 0; y < bitmap.height; ++y)
    rows[size_t(y)] = const_cast<uint8_t*>(bitmap.rgba.data()) + size_t(y) * size_t(bitmap.width) * 4;
  const bool ok = writeImage(png, info, job, png_uint_32(bitmap.width), png_uint_32(bitmap.height), rows.data());
  png_destroy_write_struct(&png, &info);
  if (!ok) return Error::invalidData(std::string("PNG does not encode: ") + job.message);
  return out;
}

Status writePng(const std::string& path, const Bitmap& bitmap) {
  Result<std::string> bytes = encodePng(bitmap);
  if (!bytes) return bytes.error();
  // The temporary file sits beside the target, so the rename stays within one folder, and the
  // process id keeps two processes from sharing a name.
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return Error::io("cannot write " + path + ": " + std::strerror(errno));
  const bool written = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
  // Saved before fclose, which may change errno. It stays 0 when fwrite succeeded and only fclose
  // failed, and the message then falls back to EIO.
  const int err = written ? 0 : errno;
  if (std::fclose(f) != 0 || !written) {
    std::remove(temp.c_str());
    return Error::io("cannot write " + path + ": " + std::strerror(err ? err : EIO));
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    // Saved before remove, which may overwrite errno.
    const int e = errno;
    std::remove(temp.c_str());
    return Error::io("cannot write " + path + ": " + std::strerror(e));
  }
  return {};
}

Bitmap magentaBitmap(int32_t width, int32_t height) { return Bitmap(width, height, kMissingColor); }

// Existing pixels are preferred; otherwise the encoded bytes are decoded on each call and the
// texture is not changed. Undecodable bytes, or a pixel buffer whose size does not fit the format,
// give an empty bitmap rather than an error.
Bitmap bitmapOf(const Texture2D& texture) {
  Bitmap out;
  if (!texture.hasPixels()) {
    if (texture.bytes().empty()) return out;
    Result<Bitmap> decoded = decodePng(texture.bytes());
    if (decoded) out = std::move(*decoded);
    return out;
  }
  const int32_t w = texture.width(), h = texture.height();
  const std::vector<uint8_t>& px = texture.pixels();
  const bool alpha8 = texture.format() == TextureFormat::Alpha8;
  const size_t bpp = alpha8 ? 1 : 4;
  if (px.size() != size_t(w) * size_t(h) * bpp) return out;
  out = Bitmap(w, h);
  for (int32_t y = 0; y < h; ++y) {
    // With h = 4, bitmap row 0 comes from texture row 3.
    const uint8_t* src = px.data() + size_t(h - 1 - y) * size_t(w) * bpp;  // bottom-up rows
    uint8_t* dst = out.rgba.data() + size_t(y) * size_t(w) * 4;
    if (alpha8) {
      for (int32_t x = 0; x < w; ++x) {
        dst[x * 4] = dst[x * 4 + 1] = dst[x * 4 + 2] = 255;
        dst[x * 4 + 3] = src[x];
      }
    } else {
      std::memcpy(dst, src, size_t(w) * 4);
    }
  }
  return out;
}

// The reverse of the flip in bitmapOf: with a height of 3, bitmap row 0 lands in texture row 2.
// The bitmap's buffer must hold width * height * 4 bytes, since this is not checked here.
void setTexturePixels(Texture2D& texture, const Bitmap& bitmap) {
  std::vector<uint8_t> px(bitmap.rgba.size());
  const size_t row = size_t(bitmap.width) * 4;
  for (int32_t y = 0; y < bitmap.height; ++y)
    std::memcpy(px.data() + size_t(bitmap.height - 1 - y) * row, bitmap.rgba.data() + size_t(y) * row, row);
  texture.setPixels(bitmap.width, bitmap.height, TextureFormat::RGBA32, std::move(px));
}

Status decodeTexture(Texture2D& texture) {
  if (texture.hasPixels() || texture.bytes().empty()) return {};
  Result<Bitmap> decoded = decodePng(texture.bytes());
  if (!decoded) return decoded.error().in("texture \"" + texture.name() + "\"");
  // The texture is touched only after a full decode, so a failure above leaves it unchanged.
  setTexturePixels(texture, *decoded);
  return {};
}

}  // namespace engine::render
