/*
 * Mixes voices into interleaved stereo blocks. Calls such as start, seek and stop only queue
 * commands; mix, which the output calls, takes the queue, applies it in order, adds the running
 * voices together, scales by the master volume and publishes each voice's state through its
 * VoiceStatus. Voices and their streams are touched only within mix, so they need no lock.
 * Finished voices are dropped at the end of a block, and later commands for their ids find no
 * voice and do nothing.
 */
#include "engine/audio/Mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/ClipDecoder.h"

namespace engine::audio {

namespace {
constexpr int64_t kStreamWindow = 4096;  // frames decoded at a time for a streamed clip
}

// One type serves all kinds of command; each kind sets just the fields that apply reads for it.
struct Mixer::Command {
  enum class Kind { Start, Update, Seek, Stop, Master, MaxVoices } kind = Kind::Update;
  VoiceId id = 0;
  VoiceClip clip;
  VoiceParams params;
  int64_t frame = 0;
  int64_t delay = 0;
  std::shared_ptr<VoiceStatus> status;
  uint64_t serial = 0;
  float volume = 1.f;
  bool paused = false;
  int32_t count = 0;
};

struct Mixer::Voice {
  VoiceId id = 0;
  VoiceClip clip;
  std::unique_ptr<ClipStream> stream;
  std::vector<float> window;  // decoded frames [windowStart, windowStart + windowFrames)
  int64_t windowStart = 0;
  int64_t windowFrames = 0;
  int64_t streamNext = 0;  // the frame the stream reads next
  // Fractional, because a step other than 1 lands between frames.
  double pos = 0;          // clip frames
  int64_t delay = 0;
  VoiceParams params;
  uint64_t order = 0;
  // Number of the last position change applied. Published with the position, it tells the caller
  // whether its latest seek has taken effect.
  uint64_t serial = 0;
  std::shared_ptr<VoiceStatus> status;
  bool done = false;
};

Mixer::Mixer() = default;
Mixer::~Mixer() = default;

Mixer::VoiceId Mixer::start(VoiceClip clip, const VoiceParams& params, int64_t startFrame, int64_t delayFrames,
                            std::shared_ptr<VoiceStatus> status, uint64_t serial) {
  Command c;
  c.kind = Command::Kind::Start;
  c.clip = std::move(clip);
  c.params = params;
  c.frame = startFrame;
  c.delay = delayFrames;
  c.status = std::move(status);
  c.serial = serial;
  std::lock_guard lock(queueMutex_);
  // Numbered under the queue lock, so the caller holds an id before the voice exists. An update
  // queued straight afterwards still finds the voice, as commands are applied in order.
  c.id = nextId_++;
  VoiceId id = c.id;
  queue_.push_back(std::move(c));
  return id;
}

void Mixer::update(VoiceId id, const VoiceParams& params) {
  Command c;
  c.kind = Command::Kind::Update;
  c.id = id;
  c.params = params;
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(c));
}

void Mixer::seek(VoiceId id, int64_t frame, uint64_t serial) {
  Command c;
  c.kind = Command::Kind::Seek;
  c.id = id;
  c.frame = frame;
  c.serial = serial;
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(c));
}

void Mixer::stop(VoiceId id) {
  Command c;
  c.kind = Command::Kind::Stop;
  c.id = id;
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(c));
}

void Mixer::setMaster(float volume, bool paused) {
  Command c;
  c.kind = Command::Kind::Master;
  c.volume = volume;
  c.paused = paused;
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(c));
}

void Mixer::setMaxRealVoices(int32_t count) {
  Command c;
  c.kind = Command::Kind::MaxVoices;
  c.count = count;
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(c));
}

void Mixer::setCapture(bool on) {
  std::lock_guard lock(captureMutex_);
  capturing_ = on;
  if (!on) captured_.clear();
}

std::vector<float> Mixer::takeCaptured() {
  std::lock_guard lock(captureMutex_);
  std::vector<float> out;
  // Capturing goes on into an empty buffer, so successive calls return successive stretches of
  // audio.
  out.swap(captured_);
  return out;
}

void Mixer::apply(Command& c) {
  auto find = [&](VoiceId id) -> Voice* {
    for (auto& v : voices_)
      if (v->id == id) return v.get();
    return nullptr;
  };
  switch (c.kind) {
    case Command::Kind::Start: {
      auto v = std::make_unique<Voice>();
      v->id = c.id;
      v->clip = std::move(c.clip);
      if (!v->clip.samples && v->clip.streamBytes) {
        // Opened here rather than in start, so the decoder is used by the mixing thread alone. If
        // opening fails, the voice has no stream and begins as done.
        auto s = ClipStream::open(v->clip.streamBytes);
        if (s) v->stream = std::move(*s);
      }
      v->params = c.params;
      v->pos = double(std::clamp<int64_t>(c.frame, 0, std::max<int64_t>(v->clip.frames, 0)));
      v->delay = std::max<int64_t>(c.delay, 0);
      v->order = startCount_++;
      v->serial = c.serial;
      v->status = std::move(c.status);
      // A voice with nothing to play is still added, so that mix reports it finished before
      // dropping it.
      v->done = v->clip.frames <= 0 || (!v->clip.samples && !v->stream);
      voices_.push_back(std::move(v));
      break;
    }
    case Command::Kind::Update:
      if (Voice* v = find(c.id)) v->params = c.params;
      break;
    case Command::Kind::Seek:
      if (Voice* v = find(c.id)) {
        v->pos = double(std::clamp<int64_t>(c.frame, 0, std::max<int64_t>(v->clip.frames, 0)));
        v->serial = c.serial;
        v->done = v->clip.frames <= 0 || (!v->clip.samples && !v->stream);
      }
      break;
    case Command::Kind::Stop:
      for (auto& v : voices_)
        if (v->id == c.id) v->done = true, v->params.gainLeft = v->params.gainRight = 0.f;
      break;
    case Command::Kind::Master:
      masterVolume_ = c.volume;
      masterPaused_ = c.paused;
      break;
    case Command::Kind::MaxVoices: maxReal_ = std::max(c.count, 0); break;
  }
}

// Returns false when the frame can't be supplied. mixVoice ends the voice if that is the current
// frame, but only skips blending if it is the neighbour.
bool Mixer::fetch(Voice& v, int64_t index, float& left, float& right) {
  const int32_t ch = v.clip.channels;
  const float* f = nullptr;
  if (v.clip.samples) {
    f = v.clip.samples->data() + size_t(index) * size_t(ch);
  } else {
    if (index < v.windowStart || index >= v.windowStart + v.windowFrames) {
      // Sequential reads continue the stream; anything else seeks.
      if (index != v.streamNext) {
        if (!v.stream->seek(index)) return false;
        v.streamNext = index;
      }
      v.window.resize(size_t(kStreamWindow) * size_t(ch));
      v.windowStart = v.streamNext;
      v.windowFrames = v.stream->read(v.window.data(), kStreamWindow);
      v.streamNext += v.windowFrames;
      if (v.windowFrames <= 0 || index >= v.windowStart + v.windowFrames) return false;
    }
    f = v.window.data() + size_t(index - v.windowStart) * size_t(ch);
  }
  left = f[0];
  // Mono goes to both sides; of more than two channels only the first two are heard.
  right = ch > 1 ? f[1] : f[0];
  return true;
}

void Mixer::mixVoice(Voice& v, float* out, int64_t frames, bool audible) {
  const int64_t total = v.clip.frames;
  // Clip frames per output frame: a 24000 Hz clip at pitch 1.5 moves 0.75 frames when the output
  // runs at 48000.
  const double step = double(std::max(v.params.pitch, 0.f)) * double(v.clip.frequency) / double(kOutputRate);
  const float gl = v.params.gainLeft, gr = v.params.gainRight;
  for (int64_t i = 0; i < frames && !v.done; ++i) {
    // The delay counts output frames, so pitch doesn't stretch it.
    if (v.delay > 0) {
      --v.delay;
      continue;
    }
    // Pitch 0 holds the voice silently in place without ending it.
    if (step <= 0) break;
    int64_t i0 = int64_t(v.pos);
    if (i0 >= total) {
      if (!v.params.loop) {
        v.done = true;
        break;
      }
      // Keeps the fraction, so the loop stays in time, and copes with steps longer than the clip:
      // with 100 frames, 100.5 becomes 0.5 and 250.5 becomes 50.5.
      v.pos = std::fmod(v.pos, double(total));
      i0 = int64_t(v.pos);
    }
    // A voice over the limit skips the decoding but still advances, so it ends on time and is at
    // the right place when it becomes audible again.
    if (audible) {
      float l0, r0;
      if (!fetch(v, i0, l0, r0)) {
        v.done = true;
        break;
      }
      const float frac = float(v.pos - double(i0));
      if (frac > 0.f) {
        int64_t i1 = i0 + 1;
        // The last frame blends into frame 0 when looping, which avoids a click at the seam;
        // otherwise it blends with itself.
        if (i1 >= total) i1 = v.params.loop ? 0 : i0;
        float l1 = l0, r1 = r0;
        if (i1 != i0 && !fetch(v, i1, l1, r1)) l1 = l0, r1 = r0;
        // Linear interpolation: from 0.2 to 0.6 at a fraction of 0.25 gives 0.3.
        l0 += (l1 - l0) * frac;
        r0 += (r1 - r0) * frac;
      }
      out[2 * i] += l0 * gl;
      out[2 * i + 1] += r0 * gr;
    }
    v.pos += step;
  }
  // A voice without loop that reached its end in this block ends now, not a block later.
  if (!v.params.loop && !v.done && v.delay == 0 && v.pos >= double(total)) v.done = true;
}

void Mixer::mix(float* out, int64_t frames) {
  {
    std::lock_guard lock(queueMutex_);
    // The swap keeps the lock short, so callers don't wait while apply opens a stream.
    taken_.swap(queue_);
  }
  for (Command& c : taken_) apply(c);
  taken_.clear();

  std::fill(out, out + frames * kOutputChannels, 0.f);
  // While the master is paused voices neither advance nor end, but commands are still applied and
  // positions still published.
  if (!masterPaused_) {
    order_.clear();
    for (auto& v : voices_)
      if (!v->done && !v->params.paused) order_.push_back(v.get());
    // Past the voice limit, the least important (then the latest started) play silently.
    if (int64_t(order_.size()) > maxReal_) {
      std::stable_sort(order_.begin(), order_.end(), [](const Voice* a, const Voice* b) {
        return a->params.priority != b->params.priority ? a->params.priority < b->params.priority : a->order < b->order;
      });
    }
    for (size_t k = 0; k < order_.size(); ++k) mixVoice(*order_[k], out, frames, int64_t(k) < maxReal_);
    const float master = masterVolume_;
    // Clamping the scaled sum, not each voice, leaves room for the master volume: two voices at
    // 0.8 with master 0.5 give 0.8, unclipped.
    for (int64_t i = 0; i < frames * kOutputChannels; ++i) out[i] = std::clamp(out[i] * master, -1.f, 1.f);
  }

  for (auto& v : voices_) {
    if (!v->status) continue;
    int64_t p = int64_t(v->pos);
    // The last step can overshoot the end, so the published position is capped at the clip's
    // length.
    if (v->clip.frames > 0) p = std::min(p, v->clip.frames);
    v->status->position.store(p, std::memory_order_relaxed);
    v->status->finished.store(v->done, std::memory_order_relaxed);
    // Stored last with release order: a reader that loads this serial with acquire also sees the
    // position and finished flag stored before it.
    v->status->serial.store(v->serial, std::memory_order_release);
  }
  std::erase_if(voices_, [](const std::unique_ptr<Voice>& v) { return v->done; });
  voiceCount_.store(int32_t(voices_.size()), std::memory_order_release);

  {
    std::lock_guard lock(captureMutex_);
    if (capturing_) captured_.insert(captured_.end(), out, out + frames * kOutputChannels);
  }
  // Counted last, so whoever sees the new total with acquire order can rely on the block having
  // been captured.
  mixed_.fetch_add(frames, std::memory_order_acq_rel);
}

}  // namespace engine::audio
