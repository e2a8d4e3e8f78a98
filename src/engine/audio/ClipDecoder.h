#pragma once
// Turning an AudioClip's bytes into float samples. Short clips are decoded whole once and the
// samples cached on the clip (shared, so a mixer keeps them after the clip is destroyed); long
// Ogg Vorbis clips are decoded while they play by a ClipStream on the mixer's thread.
//
// Every sample is a float in [-1, 1], interleaved by channel. A ClipStream belongs to one thread at
// a time; decodeClip and clipSamples are main-thread calls.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Assets.h"
#include "engine/core/Result.h"

namespace engine::audio {

// Clips of Vorbis longer than this (seconds) stream instead of being decoded whole.
inline constexpr double kStreamingThresholdSeconds = 10.0;

// Decodes the whole clip; invalid data when the bytes are broken or do not match the format.
Result<std::shared_ptr<const std::vector<float>>> decodeClip(const AudioClip& clip);

// Whether the clip plays from a stream rather than from whole decoded samples.
bool clipStreams(const AudioClip& clip);

// The clip's decoded samples, decoding and caching them on the clip at the first call.
Result<std::shared_ptr<const std::vector<float>>> clipSamples(AudioClip& clip);

// A Vorbis decoder reading from shared file bytes.
class ClipStream {
 public:
  static Result<std::unique_ptr<ClipStream>> open(std::shared_ptr<const std::string> bytes);
  ~ClipStream();
  ClipStream(const ClipStream&) = delete;
  ClipStream& operator=(const ClipStream&) = delete;

  int32_t channels() const { return channels_; }
  // Reads up to `frames` frames into `out` (frames x channels floats); the frames read, 0 at the end.
  int64_t read(float* out, int64_t frames);
  // Moves to frame `frame`; false when the stream cannot seek there.
  bool seek(int64_t frame);

 private:
  ClipStream() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int32_t channels_ = 0;
};

}  // namespace engine::audio
