#pragma once
// File-backed asset types besides text and templates: sprites (PNG images), audio clips (WAV
// sounds) and fonts, and the mapping from a file's extension to the asset type it loads as.
// Built-in resources and bundles both make their assets here.
//
// Only what the host needs is decoded: a sprite knows its pixel size from the PNG header, an audio
// clip its sample count, channels and rate from the WAV header; the file bytes are kept for
// whoever draws or plays them later.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Result.h"
#include "engine/core/math/Rect.h"
#include "engine/core/math/Vector.h"

namespace engine {

struct PngInfo {
  int32_t width = 0;  // pixels
  int32_t height = 0;
  int32_t bitDepth = 0;
  int32_t colorType = 0;
};
// Reads the signature and IHDR chunk; an invalid-data error when they are not a valid PNG start.
Result<PngInfo> readPngHeader(std::string_view bytes);

struct WavInfo {
  int32_t format = 0;  // 1: integer PCM, 3: float
  int32_t channels = 0;
  int32_t frequency = 0;  // samples per second and channel
  int32_t bitsPerSample = 0;
  int64_t samples = 0;  // per channel
  size_t dataOffset = 0;
  size_t dataSize = 0;  // bytes
};
// Reads a RIFF/WAVE header up to its data chunk; an invalid-data error when malformed or when the
// data chunk runs past the end.
Result<WavInfo> readWavHeader(std::string_view bytes);

// An image in memory: its pixel size and, when known, its pixels (RGBA, 4 bytes a pixel, rows
// bottom up) or encoded file bytes. The renderer uploads it when it first draws it.
class Texture2D : public Object {
  ENGINE_OBJECT(Texture2D, Object)

 public:
  Texture2D() = default;
  Texture2D(std::string name, int32_t width, int32_t height, std::string bytes = {});

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  const std::string& bytes() const { return bytes_; }
  void setBytes(std::string bytes) { bytes_ = std::move(bytes); }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::string bytes_;
};

class Sprite : public Object {
  ENGINE_OBJECT(Sprite, Object)

 public:
  Sprite() = default;
  // A sprite covering the whole image of `width` x `height` pixels.
  Sprite(std::string name, int32_t width, int32_t height, std::string bytes = {});
  // A sprite cut from a sheet: `rect` (pixels) inside an image of `textureWidth` x `textureHeight`.
  Sprite(std::string name, int32_t textureWidth, int32_t textureHeight, Rect rect, std::string bytes = {});

  // The sprite's own pixel size.
  int32_t width() const { return int32_t(rect_.width); }
  int32_t height() const { return int32_t(rect_.height); }
  // The sprite's part of its image, in pixels.
  Rect rect() const { return rect_; }
  int32_t textureWidth() const { return textureWidth_; }
  int32_t textureHeight() const { return textureHeight_; }
  float pixelsPerUnit() const { return pixelsPerUnit_; }
  void setPixelsPerUnit(float ppu) { pixelsPerUnit_ = ppu; }
  // The encoded image (of the whole sheet).
  const std::string& bytes() const { return bytes_; }

  // The part of each edge that a sliced image keeps unstretched, in pixels: left, bottom, right,
  // top. Negative or non-finite values read as 0.
  Vector4 border() const { return border_; }
  void setBorder(Vector4 border);
  // The sprite's origin in pixels from the lower-left corner of its rect (default: the centre).
  Vector2 pivot() const { return pivot_; }
  void setPivot(Vector2 pivot) { pivot_ = pivot; }
  // The image the sprite is cut from, when it is held as a texture (null otherwise).
  Texture2D* texture() const { return texture_.get(); }
  void setTexture(Texture2D* texture) { texture_ = texture; }
  // Texture coordinates (0..1) of the sprite's rect (outer) and of the rect less its border
  // (inner), as x = uMin, y = vMin, z = uMax, w = vMax. The whole 0..1 square without a texture size.
  Vector4 outerUV() const;
  Vector4 innerUV() const;

 private:
  int32_t textureWidth_ = 0;
  int32_t textureHeight_ = 0;
  Rect rect_;
  float pixelsPerUnit_ = 100.f;
  std::string bytes_;
  Vector4 border_{};
  Vector2 pivot_{};
  Ref<Texture2D> texture_;
};

class AudioClip : public Object {
  ENGINE_OBJECT(AudioClip, Object)

 public:
  AudioClip() = default;
  // A clip of `samples` per channel at `frequency` Hz; `data` is its PCM bytes when known.
  AudioClip(std::string name, int64_t samples, int32_t channels, int32_t frequency, std::string data = {});

  int64_t samples() const { return samples_; }
  int32_t channels() const { return channels_; }
  int32_t frequency() const { return frequency_; }
  // Seconds.
  float length() const { return frequency_ > 0 ? float(double(samples_) / frequency_) : 0.f; }
  const std::string& data() const { return data_; }

 private:
  int64_t samples_ = 0;
  int32_t channels_ = 0;
  int32_t frequency_ = 0;
  std::string data_;
};

// A font file (TrueType or OpenType), kept whole for the text layout that reads it.
class Font : public Object {
  ENGINE_OBJECT(Font, Object)

 public:
  Font() = default;
  Font(std::string name, std::string bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {}
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The asset type a file loads as when no type is asked for: ".png" Sprite, ".wav" AudioClip,
// ".ttf"/".otf"/".ttc" Font, ".prefab" TemplateAsset, anything else TextAsset. `extension` has its dot;
// case does not matter.
const TypeInfo& assetTypeForExtension(std::string_view extension);
// The extensions a file needs to load as `type`, preferred first; empty for TextAsset (any file)
// and for types no file loads as (see assetTypeLoadable).
std::vector<std::string_view> extensionsForAssetType(const TypeInfo& type);
// Whether some file can load as `type` (TextAsset, TemplateAsset, Sprite, AudioClip, Font).
bool assetTypeLoadable(const TypeInfo& type);
// Whether a file with `extension` can load as `type`.
bool extensionFitsAssetType(std::string_view extension, const TypeInfo& type);

// Makes an asset of `type` named `name` from a file's bytes (never null); invalid data when the
// bytes do not fit the type (a broken PNG or WAV header, an invalid template), not supported when
// the type is not loadable.
Result<std::unique_ptr<Object>> makeAsset(const TypeInfo& type, std::string name, std::string bytes);

}  // namespace engine
