#pragma once
// The audio layer of one Runtime: the mixer, its output and the bookkeeping of sources and
// listeners. Made on first use (a source playing, a listener enabled, a call here); ended with
// the runtime. A runtime on the real clock opens SDL2's audio device (falling back to the frame
// clock, with a warning, when none opens); a runtime on the virtual clock uses the frame clock,
// which at the end of each frame (a render hook of the loop) mixes exactly that frame's unscaled
// time: after step(dt) the mixer has mixed round(total time x 48000) frames.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/AudioOutput.h"
#include "engine/audio/Mixer.h"
#include "engine/core/Object.h"
#include "engine/core/math/Vector.h"

namespace engine::audio {

class AudioSource;
class AudioListener;

class AudioSystem {
 public:
  AudioSystem();
  ~AudioSystem();
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  // The current runtime's audio system (made on first use); null without a runtime.
  static AudioSystem* current();

  Mixer& mixer() { return mixer_; }
  const AudioOutput& output() const { return *output_; }
  // Switches to SDL's audio device (the driver SDL_AUDIODRIVER names, or SDL's default); on
  // failure the current output stays and the error is returned.
  Status useDeviceOutput();
  void useFrameClock();

  // Frames mixed since the system started.
  int64_t mixedFrames() const { return mixer_.mixedFrames(); }
  // Keeps everything mixed from now on (interleaved stereo); takeCaptured hands it over.
  void startCapture() { mixer_.setCapture(true); }
  std::vector<float> takeCaptured() { return mixer_.takeCaptured(); }

  float listenerVolume() const { return volume_; }
  void setListenerVolume(float v);
  bool listenerPaused() const { return paused_; }
  void setListenerPaused(bool on);
  // The first enabled listener, null when there is none.
  AudioListener* activeListener() const;
  Vector3 listenerPosition() const;

  // The end-of-frame work: sources synced, then (frame clock) the frame's time mixed.
  void endFrame();

  // Bookkeeping for the components.
  void addPlaying(AudioSource* s);
  void removePlaying(AudioSource* s);
  void addListener(AudioListener* l);
  void removeListener(AudioListener* l);

 private:
  Mixer mixer_;  // before the output, which calls it until it ends
  std::unique_ptr<AudioOutput> output_;
  int hook_ = 0;
  double clockSeconds_ = 0;
  float volume_ = 1.f;
  bool paused_ = false;
  std::vector<Ref<AudioSource>> playing_;
  std::vector<Ref<AudioListener>> listeners_;
  size_t reportedListeners_ = 1;
};

}  // namespace engine::audio
