#pragma once
// A component that plays an AudioClip through the mixer. Its settings (volume, pitch, loop, mute,
// spatial blend and roll-off, priority) reach the mixer as commands at once; its position (time,
// timeSamples) reads what the mixer last published, or the position just asked for when the mixer
// has not yet applied it. A source stops when it is disabled or destroyed, when its clip changes
// or is destroyed, and (without loop) when the clip ends. Main thread only.
//
// Positional sound: with spatial blend b and the distance d to the active AudioListener (the world
// origin when there is none), the gain is volume x ((1 - b) + b x a(d)), where a is the roll-off:
// linear, 1 up to minDistance falling to 0 at maxDistance; logarithmic, minDistance / d between
// them (1 before, its value at maxDistance after).
#include <cstdint>
#include <memory>

#include "engine/audio/Mixer.h"
#include "engine/core/Assets.h"
#include "engine/core/Component.h"

namespace engine::audio {

enum class AudioRolloffMode : int32_t { Logarithmic = 0, Linear = 1 };

// The distance attenuation factor, 0..1.
float rolloffAttenuation(AudioRolloffMode mode, float distance, float minDistance, float maxDistance);

class AudioSource : public Behaviour {
  ENGINE_OBJECT(AudioSource, Behaviour)

 public:
  AudioSource() = default;
  ~AudioSource() override;

  AudioClip* clip() const { return clip_.get(); }
  void setClip(AudioClip* clip);
  float volume() const { return volume_; }
  void setVolume(float v);  // clamped to 0..1
  float pitch() const { return pitch_; }
  void setPitch(float p);  // clamped to 0..3
  bool loop() const { return loop_; }
  void setLoop(bool on);
  bool mute() const { return mute_; }
  void setMute(bool on);
  bool playOnAwake() const { return playOnAwake_; }
  void setPlayOnAwake(bool on) { playOnAwake_ = on; }
  float spatialBlend() const { return spatialBlend_; }
  void setSpatialBlend(float b);  // clamped to 0..1
  AudioRolloffMode rolloffMode() const { return rolloff_; }
  void setRolloffMode(AudioRolloffMode m);
  float minDistance() const { return minDistance_; }
  void setMinDistance(float d);
  float maxDistance() const { return maxDistance_; }
  void setMaxDistance(float d);
  int32_t priority() const { return priority_; }
  void setPriority(int32_t p);  // clamped to 0..256, 0 most important

  // Position in the clip: seconds, and frames at the clip's rate. Setting it while playing seeks.
  float time() const;
  void setTime(float seconds);
  int64_t timeSamples() const;
  void setTimeSamples(int64_t frames);

  // Playing and not paused (a finished clip without loop no longer plays).
  bool isPlaying() const;
  void play();
  // Plays after `seconds` of silence.
  void playDelayed(float seconds);
  void stop();
  void pause();
  void unPause();

  // The gain the mixer applies now (volume, mute, distance), for tests and tools.
  float effectiveGain() const;

  // Called once per frame by the audio system for sources with a voice: notices a finished or
  // destroyed clip and sends changed distance gains.
  void syncWithMixer();

 protected:
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  void startVoice(int64_t delayFrames);
  void releaseVoice();
  void sendParams();
  VoiceParams params() const;

  Ref<AudioClip> clip_;
  float volume_ = 1.f;
  float pitch_ = 1.f;
  bool loop_ = false;
  bool mute_ = false;
  bool playOnAwake_ = true;
  float spatialBlend_ = 0.f;
  AudioRolloffMode rolloff_ = AudioRolloffMode::Logarithmic;
  float minDistance_ = 1.f;
  float maxDistance_ = 500.f;
  int32_t priority_ = 128;

  Mixer::VoiceId voice_ = 0;  // 0: no voice
  std::shared_ptr<VoiceStatus> status_;
  uint64_t serial_ = 0;       // last position change sent to the voice
  int64_t requested_ = 0;     // frame of that change (read until the mixer applied it)
  int64_t pendingStart_ = 0;  // frame the next play starts at
  bool paused_ = false;
  VoiceParams sent_;
  int64_t clipFrames_ = 0;
  int32_t clipRate_ = 0;
};

}  // namespace engine::audio
