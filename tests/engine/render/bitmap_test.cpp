// Bitmaps and PNG in and out. The fixtures are written here with libpng in every colour type and
// bit depth, so the decoder is checked against files it did not write itself.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/Bitmap.h"
#include "support/TestSupport.h"

namespace engine::render {
namespace {

// At depth 1 a gray row has 9 bits and so takes two bytes, the second with 7 unused bits.
constexpr int32_t kW = 9, kH = 7;  // odd sizes: partial bytes at row ends, every interlace pass

// What a file holds: one sample per channel per pixel at its bit depth (gray, gray+alpha, rgb,
// rgba or a palette index), and the palette and transparency chunks.
struct PngSpec {
  // The specs are written as brace lists, so the order of the fields matters: type, depth,
  // interlaced, transparency.
  int colorType = PNG_COLOR_TYPE_RGBA;
  int bitDepth = 8;
  bool interlaced = false;
  // For a palette the chunk gives an alpha per entry; for gray and RGB it names one sample value
  // that counts as fully transparent. The types with an alpha channel do not use it.
  bool transparency = false;  // a tRNS chunk
};

int channels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

// Depth 1 gives 2 entries, depth 2 gives 4, depths 4 and 8 give 16. The limit keeps paletteColor
// within a byte, its largest red being 15 * 16 + 5 = 245.
int paletteSize(int bitDepth) { return std::min(1 << bitDepth, 16); }
// Entries 0, 1 and 2 have alpha 0, 100 and 200 and later ones 255, so a decoder that ignores the
// chunk, or treats alpha as on or off, is found out.
Color32 paletteColor(int i) {
  return {uint8_t(i * 16 + 5), uint8_t(255 - i * 13), uint8_t((i * 71) % 256), uint8_t(i < 3 ? i * 100 : 255)};
}

// The sample of channel `c` of pixel `i`, at the file's bit depth.
uint32_t sample(const PngSpec& s, int i, int c) {
  // Wraps at the palette size, so an index never points past the entries written to the file, even
  // at depth 8.
  if (s.colorType == PNG_COLOR_TYPE_PALETTE) return uint32_t(i % paletteSize(s.bitDepth));
  const uint32_t max = (1u << s.bitDepth) - 1;
  // Factor and offset depend on the channel, so swapped channels show: pixel 1 has 37 in channel 0
  // and 91 + 13 = 104 in channel 1.
  const uint32_t v8 = uint32_t((i * (37 + 54 * c) + 13 * c) % 256);
  // Times 257 puts the same value into both bytes: 104 becomes 0x6868. Dropping the low byte and
  // scaling with rounding then both give 104, so the test does not depend on how a decoder reduces
  // 16 bits.
  if (s.bitDepth == 16) return v8 * 257;
  if (s.bitDepth == 8) return v8;
  return uint32_t((i * (3 + c)) % (max + 1));
}

// Scales a sample to 0..255 without a remainder at each depth used: at depth 2 a 1 becomes 255 / 3
// = 85, at depth 4 it becomes 17. The 16-bit case undoes the factor from sample().
uint8_t to8(const PngSpec& s, uint32_t v) {
  if (s.bitDepth == 16) return uint8_t(v / 257);
  return uint8_t(v * 255 / ((1u << s.bitDepth) - 1));
}

// The pixel a correct decoder gives for pixel `i`.
Color32 expected(const PngSpec& s, int i) {
  switch (s.colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
      Color32 c = paletteColor(int(sample(s, i, 0)));
      // Without the chunk a palette image is opaque, whatever alpha paletteColor gives.
      if (!s.transparency) c.a = 255;
      return c;
    }
    case PNG_COLOR_TYPE_GRAY: {
      const uint32_t v = sample(s, i, 0);
      const uint8_t g = to8(s, v);
      // The transparent gray is the value of pixel 1, the same choice as in makePng. Each pixel
      // with that value is clear, not just pixel 1: at depth 2 it is 3, which pixels 5 and 9 have
      // too. The comparison uses the file's depth, before scaling.
      const bool clear = s.transparency && v == sample(s, 1, 0);
      return {g, g, g, uint8_t(clear ? 0 : 255)};
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
      const uint8_t g = to8(s, sample(s, i, 0));
      return {g, g, g, to8(s, sample(s, i, 1))};
    }
    case PNG_COLOR_TYPE_RGB: {
      // The transparent colour is that of pixel 2, again as in makePng, and a pixel is clear when
      // all three channels match it.
      bool clear = s.transparency;
      for (int c = 0; c < 3; ++c) clear = clear && sample(s, i, c) == sample(s, 2, c);
      return {to8(s, sample(s, i, 0)), to8(s, sample(s, i, 1)), to8(s, sample(s, i, 2)), uint8_t(clear ? 0 : 255)};
    }
    default:
      return {to8(s, sample(s, i, 0)), to8(s, sample(s, i, 1)), to8(s, sample(s, i, 2)), to8(s, sample(s, i, 3))};
  }
}

// libpng calls this with each piece of output. The io pointer is the string given to
// png_set_write_fn, and it has to outlive the writing.
void appendBytes(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// A string needs no flushing, but a function is passed all the same: given null, libpng falls back
// on its own, which takes the io pointer for a FILE.
void flushNothing(png_structp) {}

// Packed rows as the file stores them (big-endian 16-bit samples, sub-byte samples high bits first).
std::vector<std::vector<png_byte>> packRows(const PngSpec& s) {
  const int ch = channels(s.colorType);
  std::vector<std::vector<png_byte>> rows(kH);
  for (int y = 0; y < kH; ++y) {
    std::vector<png_byte>& row = rows[size_t(y)];
    // Rounds up to whole bytes, (9 * 1 * 1 + 7) / 8 = 2 for 1-bit gray. The zeros matter because
    // samples below 8 bits are added with |=.
    row.assign(size_t((kW * ch * s.bitDepth + 7) / 8), 0);
    int bit = 0;
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < ch; ++c) {
        const uint32_t v = sample(s, y * kW + x, c);
        if (s.bitDepth == 16) {
          row[size_t(bit / 8)] = png_byte(v >> 8);
          row[size_t(bit / 8 + 1)] = png_byte(v & 0xFF);
        } else if (s.bitDepth == 8) {
          row[size_t(bit / 8)] = png_byte(v);
        } else {
          // Shifts the sample to its place from the high end. At depth 2 the second sample has bit
          // = 2 and is shifted by 8 - 2 - 2 = 4, so a 3 becomes 0x30. Depths 1, 2 and 4 divide 8,
          // so no sample crosses a byte.
          row[size_t(bit / 8)] |= png_byte(v << (8 - s.bitDepth - bit % 8));
        }
        bit += s.bitDepth;
      }
  }
  return rows;
}

// Writes the fixture; setjmp is in a function with only trivially destructible locals.
bool writeFixture(png_structp png, png_infop info, const PngSpec& s, std::string* out, png_bytepp rows,
                  png_colorp palette, png_bytep paletteAlpha, png_color_16p transparent) {
  // An error in one of the libpng calls below jumps back to this line, which then returns false.
  // It therefore has to come before them, and the buffers belong to the caller, so nothing here
  // needs a destructor.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, appendBytes, flushNothing);
  png_set_IHDR(png, info, kW, kH, s.bitDepth, s.colorType, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette goes in before its transparency, and both before png_write_info, which writes the
  // chunks that precede the image data.
  if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette, paletteSize(s.bitDepth));
    if (s.transparency) png_set_tRNS(png, info, paletteAlpha, paletteSize(s.bitDepth), nullptr);
  } else if (s.transparency) {
    png_set_tRNS(png, info, nullptr, 0, transparent);
  }
  png_write_info(png, info);
  // Takes the rows in normal order for interlaced files too; libpng makes the seven passes itself.
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// Owns all buffers while writeFixture runs: libpng gets bare pointers to the rows, and rows must
// not be resized once rowPointers is filled.
std::string makePng(const PngSpec& s) {
  std::vector<std::vector<png_byte>> rows = packRows(s);
  std::vector<png_bytep> rowPointers;
  for (auto& r : rows) rowPointers.push_back(r.data());
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;
  // Filled for each colour type, though writeFixture uses it for palette files alone. At depth 16
  // the size is 16 as well.
  for (int i = 0; i < paletteSize(s.bitDepth); ++i) {
    Color32 c = paletteColor(i);
    palette.push_back({c.r, c.g, c.b});
    paletteAlpha.push_back(c.a);
  }
  png_color_16 transparent{};
  // Pixels 1 and 2 serve as the transparent samples here and in expected(); change both places
  // together.
  if (s.colorType == PNG_COLOR_TYPE_GRAY) transparent.gray = png_uint_16(sample(s, 1, 0));
  if (s.colorType == PNG_COLOR_TYPE_RGB) {
    transparent.red = png_uint_16(sample(s, 2, 0));
    transparent.green = png_uint_16(sample(s, 2, 1));
    transparent.blue = png_uint_16(sample(s, 2, 2));
  }
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok =
      writeFixture(png, info, s, &out, rowPointers.data(), palette.data(), paletteAlpha.data(), &transparent);
  // Reached after a failure as well, since writeFixture returns false and does not jump past this
  // function.
  png_destroy_write_struct(&png, &info);
  // An ASSERT cannot be used in a function that returns a value; a failed fixture is reported here
  // and the test goes on with what was written.
  EXPECT_TRUE(ok);
  return out;
}

// Labels a spec in failure messages, for example "type 3 depth 8 interlaced tRNS" for a palette
// file.
std::string name(const PngSpec& s) {
  return "type " + std::to_string(s.colorType) + " depth " + std::to_string(s.bitDepth) +
         (s.interlaced ? " interlaced" : "") + (s.transparency ? " tRNS" : "");
}

// 23 files: each colour type at each depth PNG allows for it, then a choice of those with
// transparency or interlacing. The decoder has to turn all of them into 8-bit RGBA.
TEST(Png, DecodesEveryColourTypeAndBitDepthToRgba) {
  std::vector<PngSpec> specs;
  for (int d : {1, 2, 4, 8, 16}) specs.push_back({PNG_COLOR_TYPE_GRAY, d});
  for (int d : {1, 2, 4, 8}) specs.push_back({PNG_COLOR_TYPE_PALETTE, d});
  for (int d : {8, 16}) {
    specs.push_back({PNG_COLOR_TYPE_GRAY_ALPHA, d});
    specs.push_back({PNG_COLOR_TYPE_RGB, d});
    specs.push_back({PNG_COLOR_TYPE_RGBA, d});
  }
  // Transparency chunks and interlacing.
  specs.push_back({PNG_COLOR_TYPE_PALETTE, 4, false, true});
  specs.push_back({PNG_COLOR_TYPE_PALETTE, 8, true, true});
  specs.push_back({PNG_COLOR_TYPE_GRAY, 2, false, true});
  specs.push_back({PNG_COLOR_TYPE_GRAY, 16, true, true});
  specs.push_back({PNG_COLOR_TYPE_RGB, 8, false, true});
  specs.push_back({PNG_COLOR_TYPE_RGB, 16, false, true});
  specs.push_back({PNG_COLOR_TYPE_RGBA, 8, true});
  specs.push_back({PNG_COLOR_TYPE_GRAY, 1, true});

  for (const PngSpec& s : specs) {
    SCOPED_TRACE(name(s));
    Result<Bitmap> b = decodePng(makePng(s));
    ASSERT_TRUE(b) << b.message();
    ASSERT_EQ(b->width, kW);
    ASSERT_EQ(b->height, kH);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // y * kW + x is the pixel number packRows used when writing, so file and expectation come
        // from the same sample() values.
        const Color32 want = expected(s, y * kW + x), got = b->pixel(x, y);
        // Reports at most three wrong pixels per file, so a broken format does not flood the log
        // with 63 messages. The counter moves on mismatches alone, because && stops before it
        // otherwise.
        if (got != want && wrong++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(got.r) << "," << int(got.g) << "," << int(got.b)
                        << "," << int(got.a) << ", expected " << int(want.r) << "," << int(want.g) << "," << int(want.b)
                        << "," << int(want.a);
      }
  }
}

TEST(Png, EncodeRoundTripsAndRejectsEmptyBitmaps) {
  Bitmap b(3, 2);
  b.setPixel(0, 0, {1, 2, 3, 4});
  b.setPixel(2, 1, {250, 128, 0, 255});
  // Colours with little or no alpha have to come back unchanged: multiplying (1, 2, 3, 4) by its
  // alpha would lose the colour for good.
  b.setPixel(1, 0, {0, 0, 0, 0});
  Result<std::string> png = encodePng(b);
  ASSERT_TRUE(png) << png.message();
  Result<PngInfo> header = readPngHeader(*png);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 3);
  EXPECT_EQ(header->height, 2);
  Result<Bitmap> back = decodePng(*png);
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(back->rgba, b.rgba);

  // A bitmap without pixels is the caller's mistake, hence InvalidArgument and not InvalidData as
  // for broken files.
  Result<std::string> empty = encodePng(Bitmap());
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().is(ErrorKind::InvalidArgument));
}

TEST(Png, BrokenInputIsInvalidDataWithTheReason) {
  const std::string good = makePng({PNG_COLOR_TYPE_RGB, 8});
  // A PNG chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC. idat points at the
  // type, so the length lies just before it and the data starts at idat + 4.
  const size_t idat = good.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  std::string badData = good;
  // The third data byte, just after the two-byte zlib header.
  badData[idat + 6] ^= 0x55;  // inside the compressed stream
  // The length is stored high byte first. The casts to uint8_t keep bytes above 127 from turning
  // into negative numbers where char is signed.
  const size_t idatLength = (size_t(uint8_t(good[idat - 4])) << 24) | (size_t(uint8_t(good[idat - 3])) << 16) |
                            (size_t(uint8_t(good[idat - 2])) << 8) | size_t(uint8_t(good[idat - 1]));
  std::string badCrc = good;
  badCrc[idat + 4 + idatLength] ^= 0x55;  // the chunk's checksum itself
  std::string badSize = good;
  // Offset 16 is 8 bytes of signature, 4 of length and 4 of type: the first byte of the width.
  badSize[16] = '\x7f';  // width 0x7f000009 in IHDR: the header's CRC fails
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;  // part of the message
  };
  // Each kind of damage must give its own reason. The first 8 bytes are the signature alone, and
  // the last 12 are the end chunk, which has no data: length, type and CRC. Without it the picture
  // data is complete, yet the file still counts as cut short.
  for (const Case& c :
       {Case{"empty", "", "signature"}, Case{"text", "hello, world", "signature"},
        Case{"signature only", good.substr(0, 8), "ends before"},
        Case{"half", good.substr(0, good.size() / 2), "ends before"},
        Case{"no end chunk", good.substr(0, good.size() - 12), "ends before"}, Case{"bad data", badData, "IDAT"},
        Case{"bad crc", badCrc, "CRC"}, Case{"bad header", badSize, "CRC"}}) {
    SCOPED_TRACE(c.what);
    Result<Bitmap> b = decodePng(c.bytes);
    ASSERT_FALSE(b);
    EXPECT_TRUE(b.error().is(ErrorKind::InvalidData));
    EXPECT_NE(b.message().find(c.reason), std::string::npos) << b.message();
  }
}

TEST(Png, WritePngReplacesTheFileWholeOrFailsWithIo) {
  testsupport::TempDir dir;
  const std::filesystem::path path = dir.path / "out.png";
  // An older file stands in the way, so the write has to replace it and not merely create one.
  testsupport::writeFile(path, "old");
  ASSERT_TRUE(writePng(path.string(), Bitmap(2, 2, {9, 8, 7, 255})));
  Result<Bitmap> back = decodePng(testsupport::readFile(path));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixel(1, 1), (Color32{9, 8, 7, 255}));
  size_t files = 0;
  // Adds 1 for each regular file, so a temporary file forgotten beside the target would make it 2.
  for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary left behind

  // The parent folders do not exist and are not created; the failure is reported as Io.
  Status missing = writePng((dir.path / "no" / "such" / "x.png").string(), Bitmap(1, 1));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(ErrorKind::Io));
  Status empty = writePng(path.string(), Bitmap());
  EXPECT_FALSE(empty);
  // Bytes 1 to 3 of a PNG spell its name. Finding them shows that the refused empty bitmap did not
  // truncate or remove the file already there.
  EXPECT_EQ(testsupport::readFile(path).substr(1, 3), "PNG");  // the old file stays
}

// Bitmaps count rows from the top, textures from the bottom, so converting in either direction
// flips the rows.
TEST(Bitmaps, TexturePixelsRunBottomUpAndAlpha8BecomesWhite) {
  Bitmap b(2, 2);
  b.setPixel(0, 0, {255, 0, 0, 255});  // top left
  b.setPixel(1, 1, {0, 0, 255, 128});  // bottom right
  // screenPixel counts y from the bottom: in a bitmap 2 high, y 1 is the top row, where the red
  // pixel is.
  EXPECT_EQ(b.screenPixel(0, 1), (Color32{255, 0, 0, 255}));
  // Reading outside the bitmap gives transparent black and does not touch memory beyond it.
  EXPECT_EQ(b.pixel(-1, 0), (Color32{0, 0, 0, 0}));
  // Starts without a size; setTexturePixels takes it over from the bitmap.
  Texture2D tex("t", 0, 0);
  setTexturePixels(tex, b);
  ASSERT_EQ(tex.width(), 2);
  ASSERT_EQ(tex.format(), TextureFormat::RGBA32);
  // Row 0 of the texture is the bitmap's bottom row.
  EXPECT_EQ(tex.pixels()[4], 0);
  // A row is 2 * 4 = 8 bytes. Bytes 4 to 7 are the bottom right pixel, whose blue is at 6, and
  // byte 8 is the red of the top left one.
  EXPECT_EQ(tex.pixels()[6], 255);
  EXPECT_EQ(tex.pixels()[8], 255);
  EXPECT_EQ(bitmapOf(tex).rgba, b.rgba);

  Texture2D mask("m", 2, 1);
  ASSERT_TRUE(mask.setPixels(2, 1, TextureFormat::Alpha8, {10, 200}));
  Bitmap m = bitmapOf(mask);
  EXPECT_EQ(m.pixel(0, 0), (Color32{255, 255, 255, 10}));
  EXPECT_EQ(m.pixel(1, 0), (Color32{255, 255, 255, 200}));

  // A texture that has a size but neither pixels nor encoded bytes gives an empty bitmap, not a
  // black 4x4 one.
  EXPECT_TRUE(bitmapOf(Texture2D("none", 4, 4)).empty());
  Bitmap magenta = magentaBitmap(3, 1);
  EXPECT_EQ(magenta.pixel(2, 0), kMissingColor);
}

// Success replaces the encoded form by pixels. Failure must leave size, pixels and version alone,
// so that nothing takes the texture for changed.
TEST(Bitmaps, DecodeTextureFillsPixelsOrLeavesTheTextureAsItWas) {
  Bitmap image(1, 2, {0, 255, 0, 255});
  image.setPixel(0, 1, {0, 0, 0, 255});
  Texture2D tex("file", 1, 2, *encodePng(image));
  EXPECT_EQ(bitmapOf(tex).rgba, image.rgba);  // an encoded texture reads through its bytes
  ASSERT_TRUE(decodeTexture(tex));
  ASSERT_TRUE(tex.hasPixels());
  EXPECT_EQ(tex.pixels()[1], 0);  // the bottom row (black) first
  // Byte 1 is the green of the bottom row and byte 5 the green of the top one, one 4-byte pixel
  // further on.
  EXPECT_EQ(tex.pixels()[5], 255);

  Texture2D broken("broken", 4, 4, "junk");
  // Remembered before the attempt, to compare afterwards.
  const uint64_t version = broken.version();
  Status s = decodeTexture(broken);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().is(ErrorKind::InvalidData));
  // The message has to name the texture, or a log with many of them would not tell which one
  // failed.
  EXPECT_NE(s.message().find("broken"), std::string::npos);
  EXPECT_FALSE(broken.hasPixels());
  EXPECT_EQ(broken.version(), version);
  EXPECT_EQ(broken.width(), 4);
}

}  // namespace
}  // namespace engine::render
