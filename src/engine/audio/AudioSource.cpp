/*
 * Plays a clip through one mixer voice at a time. startVoice hands over the clip and its
 * parameters, the setters resend parameters that changed, and a shared VoiceStatus brings back
 * position and end. serial_ goes up with each seek, so a status that does not yet reflect the
 * latest request can be told apart. While there is no voice, pendingStart_ holds the frame where
 * the next one begins.
 */
#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioSystem.h"
#include "engine/audio/ClipDecoder.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"

namespace engine::audio {

namespace {
// std::clamp would let NaN through to the mixer. Infinity also becomes the lower bound, so an
// infinite volume gives 0, not 1.
float clean(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }
}  // namespace

// Linear with distances 1 to 11 gives (11 - 6) / 10 = 0.5 at distance 6. The other branch divides:
// with 1 to 10 it gives 0.25 at distance 4 and stays at 0.1 from 10 on, never reaching silence.
float rolloffAttenuation(AudioRolloffMode mode, float distance, float minDistance, float maxDistance) {
  minDistance = std::max(minDistance, 0.f);
  maxDistance = std::max(maxDistance, minDistance);
  // Written as a negation so that a NaN distance gives full gain.
  if (!(distance > minDistance)) return 1.f;
  if (mode == AudioRolloffMode::Linear) {
    // An empty range makes a hard edge and would otherwise divide by zero.
    if (maxDistance <= minDistance) return 0.f;
    return std::clamp((maxDistance - distance) / (maxDistance - minDistance), 0.f, 1.f);
  }
  if (minDistance <= 0.f) return 0.f;
  return std::clamp(minDistance / std::min(distance, maxDistance), 0.f, 1.f);
}

AudioSource::~AudioSource() = default;

void AudioSource::setClip(AudioClip* clip) {
  // Setting the same clip again leaves playback and the stored start position alone.
  if (clip_.get() == clip) return;
  if (voice_) stop();
  clip_ = clip;
  pendingStart_ = 0;
}

void AudioSource::setVolume(float v) {
  volume_ = clean(v, 0.f, 1.f);
  sendParams();
}

void AudioSource::setPitch(float p) {
  pitch_ = clean(p, 0.f, 3.f);
  sendParams();
}

void AudioSource::setLoop(bool on) {
  loop_ = on;
  sendParams();
}

void AudioSource::setMute(bool on) {
  mute_ = on;
  sendParams();
}

void AudioSource::setSpatialBlend(float b) {
  spatialBlend_ = clean(b, 0.f, 1.f);
  sendParams();
}

void AudioSource::setRolloffMode(AudioRolloffMode m) {
  rolloff_ = m;
  sendParams();
}

void AudioSource::setMinDistance(float d) {
  minDistance_ = clean(d, 0.f, 1e9f);
  sendParams();
}

void AudioSource::setMaxDistance(float d) {
  maxDistance_ = clean(d, 0.f, 1e9f);
  sendParams();
}

void AudioSource::setPriority(int32_t p) {
  priority_ = std::clamp(p, 0, 256);
  sendParams();
}

int64_t AudioSource::timeSamples() const {
  if (!voice_) return pendingStart_;
  // The mixer has not yet taken up the latest start or seek, so its position belongs to an older
  // request and the requested frame is reported. The acquire load keeps the relaxed reads below
  // from moving ahead of it.
  if (status_->serial.load(std::memory_order_acquire) < serial_) return requested_;
  if (status_->finished.load(std::memory_order_relaxed) && !loop_) return 0;
  int64_t p = status_->position.load(std::memory_order_relaxed);
  // In a looping clip of 1000 frames, position 2300 reads as 300; without looping, a position at
  // or past the end reads as 0.
  return clipFrames_ > 0 && p >= clipFrames_ ? (loop_ ? p % clipFrames_ : 0) : p;
}

float AudioSource::time() const {
  const int32_t rate = voice_ ? clipRate_ : (clip_ ? clip_->frequency() : 0);
  return rate > 0 ? float(double(timeSamples()) / rate) : 0.f;
}

void AudioSource::setTimeSamples(int64_t frames) {
  const int64_t total = voice_ ? clipFrames_ : (clip_ ? clip_->samples() : 0);
  // The last valid target is total - 1: frame 5000 of a 1000-frame clip becomes 999. Without a
  // clip the result is 0.
  frames = std::clamp<int64_t>(frames, 0, std::max<int64_t>(total - 1, 0));
  if (!voice_) {
    pendingStart_ = frames;
    return;
  }
  AudioSystem* sys = AudioSystem::current();
  if (!sys) return;
  requested_ = frames;
  // The new serial makes timeSamples return requested_ until the mixer reports having reached this
  // seek.
  sys->mixer().seek(voice_, frames, ++serial_);
}

void AudioSource::setTime(float seconds) {
  const int32_t rate = voice_ ? clipRate_ : (clip_ ? clip_->frequency() : 0);
  if (rate <= 0 || !std::isfinite(seconds)) return;
  // At 44100 Hz, 0.5 seconds becomes frame 22050.
  setTimeSamples(int64_t(std::floor(double(std::max(seconds, 0.f)) * rate)));
}

bool AudioSource::isPlaying() const {
  if (!voice_ || paused_ || !clip_) return false;
  // A finished flag from before the latest seek does not count, so a source sought back after its
  // end still reads as playing.
  return loop_ || !status_->finished.load(std::memory_order_relaxed) ||
         status_->serial.load(std::memory_order_acquire) < serial_;
}

void AudioSource::play() { startVoice(0); }

void AudioSource::playDelayed(float seconds) {
  const double s = std::isfinite(seconds) ? std::max(double(seconds), 0.0) : 0.0;
  // The delay is counted in frames of the output rate, not of the clip's own rate.
  startVoice(int64_t(std::llround(s * kOutputRate)));
}

void AudioSource::startVoice(int64_t delayFrames) {
  // Read before releaseVoice clears voice_: playing again over a running voice restarts at 0, and
  // only a source without one uses the stored position.
  const int64_t from = voice_ ? 0 : pendingStart_;
  releaseVoice();
  pendingStart_ = 0;
  AudioClip* clip = clip_.get();
  if (!clip || !isActiveAndEnabled()) return;
  AudioSystem* sys = AudioSystem::current();
  if (!sys) return;
  VoiceClip vc;
  vc.channels = std::max(clip->channels(), 1);
  vc.frequency = clip->frequency();
  vc.frames = clip->samples();
  if (clipStreams(*clip)) {
    vc.streamBytes = clip->sharedData();
  } else {
    auto samples = clipSamples(*clip);
    if (!samples) {
      Log::error("AudioClip " + clip->name() + " does not decode: " + samples.error().message, this);
      return;
    }
    vc.samples = *samples;
    // Counted from the decoded data instead of the clip's stated length: 88200 samples in 2
    // channels make 44100 frames.
    vc.frames = int64_t((*samples)->size() / size_t(vc.channels));
  }
  clipFrames_ = vc.frames;
  clipRate_ = vc.frequency;
  // A new status for each voice keeps late writes for the old voice from showing up as the state
  // of this one.
  status_ = std::make_shared<VoiceStatus>();
  serial_ = 1;
  requested_ = from;
  paused_ = false;
  sent_ = params();
  voice_ = sys->mixer().start(std::move(vc), sent_, from, delayFrames, status_, serial_);
  sys->addPlaying(this);
}

void AudioSource::releaseVoice() {
  if (!voice_) return;
  if (AudioSystem* sys = AudioSystem::current()) {
    sys->mixer().stop(voice_);
    sys->removePlaying(this);
  }
  voice_ = 0;
  status_.reset();
  paused_ = false;
}

void AudioSource::stop() {
  releaseVoice();
  // Makes the next play begin at the start, unless a position is set in between.
  pendingStart_ = 0;
}

void AudioSource::pause() {
  if (!voice_ || paused_) return;
  // The voice stays in the mixer and keeps its place; only a parameter changes.
  paused_ = true;
  sendParams();
}

void AudioSource::unPause() {
  if (!voice_ || !paused_) return;
  paused_ = false;
  sendParams();
}

float AudioSource::effectiveGain() const {
  if (mute_) return 0.f;
  float g = volume_;
  if (spatialBlend_ > 0.f) {
    AudioSystem* sys = AudioSystem::current();
    Vector3 here = transform() ? transform()->position() : Vector3{};
    Vector3 ears = sys ? sys->listenerPosition() : Vector3{};
    float dx = here.x - ears.x, dy = here.y - ears.y, dz = here.z - ears.z;
    float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Volume 0.8, blend 0.5 and attenuation 0.25 give 0.8 * (0.5 + 0.125) = 0.5.
    g *= (1.f - spatialBlend_) + spatialBlend_ * rolloffAttenuation(rolloff_, d, minDistance_, maxDistance_);
  }
  return g;
}

VoiceParams AudioSource::params() const {
  VoiceParams p;
  // Distance changes loudness only; both channels get the same gain, so there is no panning.
  p.gainLeft = p.gainRight = effectiveGain();
  p.pitch = pitch_;
  p.loop = loop_;
  p.paused = paused_;
  p.priority = priority_;
  return p;
}

void AudioSource::sendParams() {
  if (!voice_) return;
  VoiceParams p = params();
  // Unchanged parameters are not sent, which keeps the repeated calls from syncWithMixer cheap.
  if (p.gainLeft == sent_.gainLeft && p.gainRight == sent_.gainRight && p.pitch == sent_.pitch &&
      p.loop == sent_.loop && p.paused == sent_.paused && p.priority == sent_.priority)
    return;
  sent_ = p;
  if (AudioSystem* sys = AudioSystem::current()) sys->mixer().update(voice_, p);
}

void AudioSource::syncWithMixer() {
  if (!voice_) return;
  // The clip was destroyed: the voice keeps its own copy of the samples, but the source stops.
  if (!clip_) return stop();
  // The end counts only once the mixer has seen the latest serial; otherwise a seek made just
  // after the end would be thrown away by this stop.
  if (!loop_ && status_->finished.load(std::memory_order_relaxed) &&
      status_->serial.load(std::memory_order_acquire) >= serial_)
    return stop();
  // The source or the listener may have moved without any setter being called, so the gain is
  // worked out again.
  if (spatialBlend_ > 0.f) sendParams();
}

void AudioSource::onEnable() {
  if (playOnAwake_ && clip_) play();
}

void AudioSource::onDisable() { stop(); }

void AudioSource::onDestroy() { stop(); }

}  // namespace engine::audio
