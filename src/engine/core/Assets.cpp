/*
 * Turns raw file bytes into asset objects and maps file extensions to asset types. makeAsset() is
 * where the parts meet: it picks a branch by type, has the matching reader check the PNG, WAV or
 * Ogg header, then moves the bytes into the new object. The readers take sizes and rates from
 * headers and decode no pixels or sound. Malformed input comes back as an error result, not an
 * exception. Textures carry a version counter that goes up when their content or size is set.
 */
#include "engine/core/Assets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/core/Resources.h"
#include "engine/core/Template.h"
#include "engine/core/Text.h"

namespace engine {

namespace {

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters. Each
// byte is widened before shifting because a high byte shifted by 24 would not fit a signed int.
uint32_t be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t le32(const unsigned char* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[1] << 8 | p[0]); }

}  // namespace

Result<PngInfo> readPngHeader(std::string_view bytes) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Signature, then the IHDR chunk: length 13, type, width, height, depth, colour type, ...
  if (bytes.size() < 8 + 8 + 13) return Error::invalidData("not a PNG file (too short)");
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (std::memcmp(p, kSignature, 8) != 0) return Error::invalidData("not a PNG file (bad signature)");
  // After the 8-byte signature, the chunk length is at offset 8, its type at 12, width at 16,
  // height at 20, depth at 24 and colour type at 25. The 29 bytes checked above cover them all.
  if (be32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0)
    return Error::invalidData("PNG file without an IHDR chunk first");
  PngInfo info;
  uint32_t w = be32(p + 16), h = be32(p + 20);
  // The upper limit keeps the conversions to int32_t below from turning negative.
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return Error::invalidData("PNG file with an invalid size");
  info.width = int32_t(w);
  info.height = int32_t(h);
  info.bitDepth = p[24];
  info.colorType = p[25];
  return info;
}

// Walks the chunks after the 12-byte RIFF header until it finds the sample data. Unknown chunks
// are skipped, and the format chunk must come before the data because the sample count depends on
// it.
Result<WavInfo> readWavHeader(std::string_view bytes) {
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
    return Error::invalidData("not a WAV file");
  WavInfo info;
  bool haveFormat = false;
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    uint32_t size = le32(p + pos + 4);
    size_t body = pos + 8;
    if (std::memcmp(p + pos, "fmt ", 4) == 0) {
      if (size < 16 || body + 16 > bytes.size()) return Error::invalidData("WAV format chunk too short");
      info.format = le16(p + body);
      info.channels = le16(p + body + 2);
      info.frequency = int32_t(le32(p + body + 4));
      info.bitsPerSample = le16(p + body + 14);
      haveFormat = true;
    } else if (std::memcmp(p + pos, "data", 4) == 0) {
      if (!haveFormat) return Error::invalidData("WAV data chunk before the format chunk");
      // The loop condition ensures body is not past the end, so the subtraction cannot wrap.
      // Adding size to body instead could overflow where size_t has 32 bits.
      if (size > bytes.size() - body) return Error::invalidData("WAV data chunk runs past the end");
      // A rate above the int32_t range has become negative by now and is refused too. Positive
      // channels and bits also keep the frame size below from being zero.
      if (info.channels <= 0 || info.frequency <= 0 || info.bitsPerSample <= 0 || info.frequency < 0)
        return Error::invalidData("WAV format with no channels, rate or sample size");
      // Bits are rounded up to whole bytes: 24-bit stereo has frames of 2 * 3 = 6 bytes, so 600
      // data bytes hold 100 samples per channel. An incomplete last frame is not counted.
      size_t frame = size_t(info.channels) * size_t((info.bitsPerSample + 7) / 8);
      info.dataOffset = body;
      info.dataSize = size;
      info.samples = int64_t(size / frame);
      return info;
    }
    // Chunks are padded to an even length.
    size_t next = body + size + (size & 1);
    // A 5-byte chunk advances by 8 + 5 + 1. The extra 1 here tolerates a last chunk whose padding
    // byte is absent, and the first test stops if the position wraps round.
    if (next <= pos || next > bytes.size() + 1) break;
    pos = next;
  }
  return Error::invalidData(haveFormat ? "WAV file without a data chunk" : "WAV file without a format chunk");
}

Result<OggVorbisInfo> readOggVorbisHeader(std::string_view bytes) {
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  // Page header: "OggS", version, flags, granule (8), serial (4), sequence (4), CRC (4), segment
  // count, segment table; the first packet is the 30-byte identification header.
  if (bytes.size() < 27 || std::memcmp(p, "OggS", 4) != 0) return Error::invalidData("not an Ogg file");
  size_t segments = p[26];
  // The segment table has one byte per segment, so the first packet starts after a variable
  // distance.
  size_t packet = 27 + segments;
  if (bytes.size() < packet + 30) return Error::invalidData("Ogg file too short");
  const unsigned char* id = p + packet;
  if (id[0] != 1 || std::memcmp(id + 1, "vorbis", 6) != 0)
    return Error::invalidData("Ogg file without a Vorbis stream");
  OggVorbisInfo info;
  info.channels = id[11];
  info.frequency = int32_t(le32(id + 12));
  if (info.channels <= 0 || info.frequency <= 0) return Error::invalidData("Vorbis stream with no channels or rate");
  // Taken from the first page, so that pages of other streams in the same file are ignored in the
  // search below.
  uint32_t serial = le32(p + 14);
  // The last page of the stream carries the number of samples decoded up to its end.
  for (size_t pos = bytes.size() - 27 + 1; pos-- > 0;) {
    // The search runs backwards from the last position where a 27-byte page header fits, which
    // keeps these reads inside the buffer.
    if (p[pos] != 'O' || std::memcmp(p + pos, "OggS", 4) != 0 || le32(p + pos + 14) != serial) continue;
    uint64_t granule = uint64_t(le32(p + pos + 6)) | uint64_t(le32(p + pos + 10)) << 32;
    // All bits set means that no packet ends on this page, so it carries no position and an
    // earlier page must be used.
    if (granule == ~uint64_t(0)) continue;
    info.samples = int64_t(granule & 0x7FFFFFFFFFFFFFFFull);
    break;
  }
  return info;
}

Sprite::Sprite(std::string name, int32_t width, int32_t height, std::string bytes)
    : Sprite(std::move(name), width, height, Rect{0.f, 0.f, float(width), float(height)}, std::move(bytes)) {}

// The pivot starts at the centre of the rectangle, in pixels from its corner: a 64 by 32 rectangle
// gives (32, 16) wherever it lies in the texture.
Sprite::Sprite(std::string name, int32_t textureWidth, int32_t textureHeight, Rect rect, std::string bytes)
    : Object(std::move(name)),
      textureWidth_(textureWidth),
      textureHeight_(textureHeight),
      rect_(rect),
      bytes_(std::move(bytes)),
      pivot_{rect.width * 0.5f, rect.height * 0.5f} {}

void Sprite::setBorder(Vector4 border) {
  // Negative, infinite and NaN widths all become 0, so innerUV() gets only finite, non-negative
  // borders.
  auto clean = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.f; };
  border_ = {clean(border.x), clean(border.y), clean(border.z), clean(border.w)};
}

Vector4 Sprite::outerUV() const {
  // A texture without a size would mean dividing by zero, so the full range is returned instead.
  if (textureWidth_ <= 0 || textureHeight_ <= 0) return {0, 0, 1, 1};
  float tw = float(textureWidth_), th = float(textureHeight_);
  return {rect_.xMin() / tw, rect_.yMin() / th, rect_.xMax() / tw, rect_.yMax() / th};
}

// x and y push in the minimum edges, z and w pull in the maximum ones. For a sprite filling a
// texture 100 pixels wide, x = 10 and z = 20 give 0.1 to 0.8.
Vector4 Sprite::innerUV() const {
  if (textureWidth_ <= 0 || textureHeight_ <= 0) return {0, 0, 1, 1};
  float tw = float(textureWidth_), th = float(textureHeight_);
  return {(rect_.xMin() + border_.x) / tw, (rect_.yMin() + border_.y) / th, (rect_.xMax() - border_.z) / tw,
          (rect_.yMax() - border_.w) / th};
}

Texture2D::Texture2D(std::string name, int32_t width, int32_t height, std::string bytes)
    : Object(std::move(name)), width_(std::max(width, 0)), height_(std::max(height, 0)), bytes_(std::move(bytes)) {}

void Texture2D::setBytes(std::string bytes) {
  bytes_ = std::move(bytes);
  ++version_;
}

bool Texture2D::setPixels(int32_t width, int32_t height, TextureFormat format, std::vector<uint8_t> pixels) {
  if (width < 0 || height < 0) return false;
  // The numeric value of the format serves as bytes per pixel, so a format of value 4 at 2 by 3
  // needs 24 bytes. Both checks come before any assignment, so a refused call leaves the texture
  // and its version untouched.
  if (pixels.size() != size_t(width) * size_t(height) * size_t(format)) return false;
  width_ = width;
  height_ = height;
  format_ = format;
  pixels_ = std::move(pixels);
  ++version_;
  return true;
}

void Texture2D::setSize(int32_t width, int32_t height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  ++version_;
}

RenderTexture::RenderTexture(int32_t width, int32_t height, int32_t depth)
    : Texture2D("RenderTexture", width, height), depth_(depth) {}

void RenderTexture::setSize(int32_t width, int32_t height) { Texture2D::setSize(width, height); }

// This shorter form describes the data as 16-bit PCM; other encodings need the AudioClipFormat
// constructor.
AudioClip::AudioClip(std::string name, int64_t samples, int32_t channels, int32_t frequency, std::string data)
    : AudioClip(std::move(name), AudioClipFormat{samples, channels, frequency, AudioEncoding::Pcm, 16},
                std::move(data)) {}

AudioClip::AudioClip(std::string name, AudioClipFormat format, std::string data)
    : Object(std::move(name)), format_(format), data_(std::make_shared<const std::string>(std::move(data))) {}

std::unique_ptr<AudioClip> AudioClip::fromSamples(std::string name, int32_t channels, int32_t frequency,
                                                  const std::vector<float>& samples) {
  AudioClipFormat f;
  f.channels = std::max(channels, 1);
  f.frequency = std::max(frequency, 1);
  // Counts whole frames and drops the rest: 7 floats in 2 channels give 3 samples per channel, so
  // 6 floats are kept. Channels were raised to at least 1 above, which avoids a division by zero.
  f.samples = int64_t(samples.size() / size_t(f.channels));
  f.encoding = AudioEncoding::Float;
  f.bitsPerSample = 32;
  std::string bytes(size_t(f.samples) * size_t(f.channels) * sizeof(float), '\0');
  // Skipped when empty, because an empty vector may return a null pointer, which memcpy does not
  // allow.
  if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  auto clip = std::make_unique<AudioClip>(std::move(name), f, std::move(bytes));
  // The floats are already decoded, so the clip receives them directly, cut to the same whole
  // frames as the bytes.
  clip->setDecoded(
      std::make_shared<const std::vector<float>>(samples.begin(), samples.begin() + ptrdiff_t(f.samples * f.channels)));
  return clip;
}

const TypeInfo& assetTypeForExtension(std::string_view extension) {
  std::string ext = engine::text::lower(extension);
  if (ext == ".png") return Sprite::staticType();
  if (ext == ".wav" || ext == ".ogg") return AudioClip::staticType();
  if (ext == ".ttf" || ext == ".otf" || ext == ".ttc") return Font::staticType();
  if (ext == ".prefab") return TemplateAsset::staticType();
  return TextAsset::staticType();
}

// Types are compared by address, which relies on staticType() returning the same object each time.
// ".json" is listed for templates although assetTypeForExtension() maps it to text, so such a file
// becomes a template only when that type is requested.
std::vector<std::string_view> extensionsForAssetType(const TypeInfo& type) {
  if (&type == &Sprite::staticType()) return {".png"};
  if (&type == &AudioClip::staticType()) return {".wav", ".ogg"};
  if (&type == &Font::staticType()) return {".ttf", ".otf", ".ttc"};
  if (&type == &TemplateAsset::staticType()) return {".prefab", ".json"};
  return {};
}

bool assetTypeLoadable(const TypeInfo& type) {
  // Text needs its own test because its extension list is empty: it accepts any extension.
  return &type == &TextAsset::staticType() || !extensionsForAssetType(type).empty();
}

bool extensionFitsAssetType(std::string_view extension, const TypeInfo& type) {
  if (&type == &TextAsset::staticType()) return true;
  std::string ext = engine::text::lower(extension);
  for (std::string_view e : extensionsForAssetType(type))
    if (ext == e) return true;
  return false;
}

Result<std::unique_ptr<Object>> makeAsset(const TypeInfo& type, std::string name, std::string bytes) {
  if (&type == &TextAsset::staticType())
    return std::unique_ptr<Object>(std::make_unique<TextAsset>(std::move(name), std::move(bytes)));
  if (&type == &Font::staticType())
    return std::unique_ptr<Object>(std::make_unique<Font>(std::move(name), std::move(bytes)));
  if (&type == &Sprite::staticType()) {
    // The header is read before the bytes are moved into the sprite, which keeps the whole PNG
    // file rather than pixels.
    auto info = readPngHeader(bytes);
    if (!info) return info.error();
    return std::unique_ptr<Object>(
        std::make_unique<Sprite>(std::move(name), info->width, info->height, std::move(bytes)));
  }
  if (&type == &AudioClip::staticType()) {
    // The content tells the format (an asset asked for by type may come from either extension).
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) {
      auto info = readOggVorbisHeader(bytes);
      if (!info) return info.error();
      // The clip keeps the complete Ogg file, since the samples are still compressed; the bit
      // depth is set to 0 for the same reason.
      AudioClipFormat f{info->samples, info->channels, info->frequency, AudioEncoding::Vorbis, 0};
      return std::unique_ptr<Object>(std::make_unique<AudioClip>(std::move(name), f, std::move(bytes)));
    }
    auto info = readWavHeader(bytes);
    if (!info) return info.error();
    AudioClipFormat f{info->samples, info->channels, info->frequency, AudioEncoding::Pcm, info->bitsPerSample};
    if (info->format == 3) {
      if (info->bitsPerSample != 32) return Error::invalidData("WAV float samples must be 32-bit");
      f.encoding = AudioEncoding::Float;
    } else if (info->format == 1 || info->format == 0xFFFE) {
      if (info->bitsPerSample != 8 && info->bitsPerSample != 16 && info->bitsPerSample != 24 &&
          info->bitsPerSample != 32)
        return Error::invalidData("WAV PCM samples must be 8, 16, 24 or 32-bit");
    } else {
      return Error::invalidData("WAV encoding is neither PCM nor float");
    }
    // Unlike the Vorbis case, only the sample bytes are kept. readWavHeader() has already checked
    // that this range lies within the file.
    std::string data = bytes.substr(info->dataOffset, info->dataSize);
    return std::unique_ptr<Object>(std::make_unique<AudioClip>(std::move(name), f, std::move(data)));
  }
  if (&type == &TemplateAsset::staticType()) {
    auto t = parseTemplate(std::move(name), bytes);
    if (!t) return t.error().in("invalid template");
    return std::unique_ptr<Object>(std::move(*t));
  }
  // Reached for a type that none of the branches above handles.
  return Error::notSupported(std::string("no file loads as ") + type.name);
}

}  // namespace engine
