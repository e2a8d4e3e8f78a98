#pragma once
// The mixer: sums every playing voice into 48 kHz stereo float, clipped to [-1, 1] at the end.
//
// Threads: the main thread sends commands (start, update, seek, stop, master settings) that are
// queued under a short lock; the thread that mixes (SDL's audio callback or the frame clock's
// thread) takes the whole queue at the start of each block and then mixes with no lock held. Each
// voice reports its position back through its VoiceStatus (atomics), which the main thread reads.
// A voice holds its samples (or the file bytes it streams from) by shared ownership, so a clip
// destroyed while it plays is never read after it is freed: the bytes live until the voice ends.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine::audio {

class ClipStream;

inline constexpr int32_t kOutputRate = 48000;  // frames per second
inline constexpr int32_t kOutputChannels = 2;  // interleaved left, right

// A voice's position as the mixer last published it. `serial` is the last position-changing
// command (start or seek) the mixer applied, so a reader can tell a stale position from a fresh one.
struct VoiceStatus {
  std::atomic<int64_t> position{0};  // clip frames from the start
  std::atomic<uint64_t> serial{0};
  std::atomic<bool> finished{false};  // a voice that does not loop ran past its end
};

// What a voice plays: decoded samples, or the bytes of an Ogg Vorbis file to stream.
struct VoiceClip {
  std::shared_ptr<const std::vector<float>> samples;  // interleaved
  std::shared_ptr<const std::string> streamBytes;
  int32_t channels = 1;
  int32_t frequency = kOutputRate;
  int64_t frames = 0;
};

struct VoiceParams {
  float gainLeft = 1.f;  // volume x mute x distance attenuation x pan, per output channel
  float gainRight = 1.f;
  float pitch = 1.f;  // playback rate factor; 0 or less holds the voice
  bool loop = false;
  bool paused = false;
  int32_t priority = 128;  // 0 most important; the least important go silent past the voice limit
};

class Mixer {
 public:
  using VoiceId = uint64_t;

  Mixer();
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // Main thread. `delayFrames` output frames of silence come before the first sample.
  VoiceId start(VoiceClip clip, const VoiceParams& params, int64_t startFrame, int64_t delayFrames,
                std::shared_ptr<VoiceStatus> status, uint64_t serial);
  void update(VoiceId id, const VoiceParams& params);
  void seek(VoiceId id, int64_t frame, uint64_t serial);
  void stop(VoiceId id);
  // The listener's volume on the whole mix, and the global pause (no voice advances while paused).
  void setMaster(float volume, bool paused);
  // Voices that are summed at once; the rest play silently (default 32).
  void setMaxRealVoices(int32_t count);

  // Mixer thread: mixes the next `frames` frames into `out` (frames x 2 floats, overwritten).
  void mix(float* out, int64_t frames);

  // Frames mixed so far (any thread).
  int64_t mixedFrames() const { return mixed_.load(std::memory_order_acquire); }
  // Voices the mixer holds after its last block (any thread).
  int32_t voiceCount() const { return voiceCount_.load(std::memory_order_acquire); }

  // Keeping a copy of everything mixed from now on, for tests and tools; takeCaptured returns it
  // (interleaved stereo) and starts a new capture.
  void setCapture(bool on);
  std::vector<float> takeCaptured();

 private:
  struct Voice;
  struct Command;
  void apply(Command& c);
  void mixVoice(Voice& v, float* out, int64_t frames, bool audible);
  bool fetch(Voice& v, int64_t index, float& left, float& right);

  std::mutex queueMutex_;
  std::vector<Command> queue_;  // guarded by queueMutex_
  uint64_t nextId_ = 1;         // main thread

  // Mixer-thread state.
  std::vector<Command> taken_;
  std::vector<std::unique_ptr<Voice>> voices_;
  std::vector<Voice*> order_;
  float masterVolume_ = 1.f;
  bool masterPaused_ = false;
  int32_t maxReal_ = 32;
  uint64_t startCount_ = 0;

  std::atomic<int64_t> mixed_{0};
  std::atomic<int32_t> voiceCount_{0};
  std::mutex captureMutex_;
  bool capturing_ = false;  // guarded by captureMutex_
  std::vector<float> captured_;
};

}  // namespace engine::audio
