#pragma once
// File-backed asset types besides text and templates: sprites (PNG images), audio clips (WAV and
// Ogg Vorbis sounds) and fonts, and the mapping from a file's extension to the asset type it loads
// as. Built-in resources and bundles both make their assets here.
//
// Only what the host needs is decoded: a sprite knows its pixel size from the PNG header, an audio
// clip its sample count, channels, rate and encoding from the WAV or Ogg headers; the file bytes
// are kept for whoever draws or plays them later (engine/audio decodes the samples).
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

struct OggVorbisInfo {
  int32_t channels = 0;
  int32_t frequency = 0;
  int64_t samples = 0;  // per channel: the granule position of the stream's last page
};
// Reads the identification header of an Ogg Vorbis stream and the granule position of its last
// page; an invalid-data error when the first page is not a Vorbis identification header.
Result<OggVorbisInfo> readOggVorbisHeader(std::string_view bytes);

// An image in memory: its pixel size and, once known, its pixels, or the encoded file bytes
// (PNG) it was loaded from, which the renderer decodes when it first draws it. Pixels are rows
// bottom up (the first row is the image's lowest, at v = 0), 4 bytes a pixel for RGBA32 and one
// for Alpha8 (a coverage mask such as the glyph atlas). Every change of the pixels or of the
// sampling settings bumps `version`, so the renderer uploads again only what changed.
enum class TextureFormat : int32_t { RGBA32 = 4, Alpha8 = 1 };
enum class FilterMode : int32_t { Point = 0, Bilinear = 1 };
enum class TextureWrapMode : int32_t { Repeat = 0, Clamp = 1 };

class Texture2D : public Object {
  ENGINE_OBJECT(Texture2D, Object)

 public:
  Texture2D() = default;
  // A texture of `width` x `height` pixels; `bytes` its encoded file when it came from one.
  Texture2D(std::string name, int32_t width, int32_t height, std::string bytes = {});

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // The encoded file bytes (empty for a texture made from pixels).
  const std::string& bytes() const { return bytes_; }
  void setBytes(std::string bytes);

  TextureFormat format() const { return format_; }
  bool hasPixels() const { return !pixels_.empty(); }
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  // Replaces size, format and pixels (width * height * bytes-per-pixel bytes, rows bottom up);
  // false (and nothing changes) when the sizes do not fit.
  bool setPixels(int32_t width, int32_t height, TextureFormat format, std::vector<uint8_t> pixels);
  // Edits pixels in place; call markChanged() after, so the renderer uploads them again.
  std::vector<uint8_t>& editPixels() { return pixels_; }
  void markChanged() { ++version_; }

  FilterMode filterMode() const { return filter_; }
  void setFilterMode(FilterMode f) { filter_ = f, ++version_; }
  TextureWrapMode wrapMode() const { return wrap_; }
  void setWrapMode(TextureWrapMode w) { wrap_ = w, ++version_; }
  uint64_t version() const { return version_; }

  // Whether the renderer draws into it (a RenderTexture).
  virtual bool isRenderTarget() const { return false; }

 protected:
  void setSize(int32_t width, int32_t height);

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::string bytes_;
  TextureFormat format_ = TextureFormat::RGBA32;
  std::vector<uint8_t> pixels_;
  FilterMode filter_ = FilterMode::Bilinear;
  TextureWrapMode wrap_ = TextureWrapMode::Clamp;
  uint64_t version_ = 0;
};

// A texture cameras draw into (Camera::targetTexture) and graphics draw from (a RawImage, a
// material's texture). It has no pixels in memory: its content lives on the graphics device,
// made when it is first drawn into or from; `depth` asks for a depth and stencil buffer.
class RenderTexture : public Texture2D {
  ENGINE_OBJECT(RenderTexture, Texture2D)

 public:
  RenderTexture() = default;
  RenderTexture(int32_t width, int32_t height, int32_t depth = 24);
  int32_t depth() const { return depth_; }
  // Changes the size (the device's buffers are made again at the next use).
  void setSize(int32_t width, int32_t height);
  bool isRenderTarget() const override { return true; }

 private:
  int32_t depth_ = 24;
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

// How an audio clip's bytes hold its samples: interleaved little-endian integer PCM (8-bit
// unsigned, 16, 24 or 32-bit signed), interleaved 32-bit floats, or a whole Ogg Vorbis file.
enum class AudioEncoding : int32_t { Pcm = 0, Float = 1, Vorbis = 2 };

struct AudioClipFormat {
  int64_t samples = 0;  // per channel
  int32_t channels = 0;
  int32_t frequency = 0;  // Hz
  AudioEncoding encoding = AudioEncoding::Pcm;
  int32_t bitsPerSample = 16;  // of Pcm and Float; 0 for Vorbis
};

// A sound: its format and encoded bytes. The bytes are shared (sharedData) so that a mixer still
// playing the clip keeps them alive after the clip itself is destroyed. The audio layer caches the
// decoded float samples of short clips on the clip (decoded / setDecoded).
class AudioClip : public Object {
  ENGINE_OBJECT(AudioClip, Object)

 public:
  AudioClip() = default;
  // A 16-bit PCM clip of `samples` per channel at `frequency` Hz; `data` is its PCM bytes when known.
  AudioClip(std::string name, int64_t samples, int32_t channels, int32_t frequency, std::string data = {});
  AudioClip(std::string name, AudioClipFormat format, std::string data);
  // A clip made in code from interleaved float samples (`channels` per frame).
  static std::unique_ptr<AudioClip> fromSamples(std::string name, int32_t channels, int32_t frequency,
                                                const std::vector<float>& samples);

  int64_t samples() const { return format_.samples; }
  int32_t channels() const { return format_.channels; }
  int32_t frequency() const { return format_.frequency; }
  const AudioClipFormat& format() const { return format_; }
  // Seconds.
  float length() const { return format_.frequency > 0 ? float(double(format_.samples) / format_.frequency) : 0.f; }
  const std::string& data() const { return *data_; }
  const std::shared_ptr<const std::string>& sharedData() const { return data_; }

  // Interleaved float samples decoded by the audio layer (null until then).
  const std::shared_ptr<const std::vector<float>>& decoded() const { return decoded_; }
  void setDecoded(std::shared_ptr<const std::vector<float>> samples) { decoded_ = std::move(samples); }

 private:
  AudioClipFormat format_;
  std::shared_ptr<const std::string> data_ = std::make_shared<const std::string>();
  std::shared_ptr<const std::vector<float>> decoded_;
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

// The asset type a file loads as when no type is asked for: ".png" Sprite, ".wav"/".ogg" AudioClip,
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
// bytes do not fit the type (a broken PNG, WAV or Ogg header, an invalid template), not supported when
// the type is not loadable.
Result<std::unique_ptr<Object>> makeAsset(const TypeInfo& type, std::string name, std::string bytes);

}  // namespace engine
