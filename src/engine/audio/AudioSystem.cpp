/*
 * Does the audio work of each frame on the main thread. A render hook calls endFrame, which drops
 * dead listeners, lets playing sources sync with the mixer, then moves a frame-driven output on by
 * the frame's time. Sources are synced first, so the commands they queue already shape the audio
 * mixed for that frame. The lists hold Refs that test false once their object is gone, so walks
 * skip such entries.
 */
#include "engine/audio/AudioSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace engine::audio {

AudioSystem::AudioSystem() {
  Runtime* rt = Runtime::current();
  if (rt && rt->options().realClock) {
    auto device = openDeviceOutput(mixer_);
    if (device) {
      output_ = std::move(*device);
    } else {
      Log::warning("Audio plays on the frame clock: " + device.error().message);
    }
  }
  if (!output_) output_ = makeFrameClockOutput(mixer_);
  // The system lives as long as the runtime whose loop runs the hook.
  if (rt) hook_ = rt->loop().addRenderHook([this] { endFrame(); });
}

AudioSystem::~AudioSystem() {
  if (Runtime* rt = Runtime::current(); rt && hook_) rt->loop().remove(hook_);
  output_.reset();
}

AudioSystem* AudioSystem::current() { return Runtime::service<AudioSystem>(); }

Status AudioSystem::useDeviceOutput() {
  if (!output_->frameDriven()) return {};
  output_.reset();  // a mixer is driven by one output at a time
  auto device = openDeviceOutput(mixer_);
  if (!device) {
    // output_ is null here, so this builds a new frame clock and restarts its time at 0.
    useFrameClock();
    return device.error();
  }
  output_ = std::move(*device);
  return {};
}

void AudioSystem::useFrameClock() {
  if (output_ && output_->frameDriven()) return;
  output_.reset();
  output_ = makeFrameClockOutput(mixer_);
  // A new frame clock counts mixed frames from 0. A total of 10 s kept from before would make the
  // first advanceTo ask for 480000 frames at once.
  clockSeconds_ = 0;
}

void AudioSystem::setListenerVolume(float v) {
  // Infinity gives silence too, not full volume; clamp alone would let NaN through.
  volume_ = std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 0.f;
  mixer_.setMaster(volume_, paused_);
}

void AudioSystem::setListenerPaused(bool on) {
  paused_ = on;
  mixer_.setMaster(volume_, paused_);
}

AudioListener* AudioSystem::activeListener() const {
  for (const auto& l : listeners_)
    if (l) return l.get();
  return nullptr;
}

Vector3 AudioSystem::listenerPosition() const {
  AudioListener* l = activeListener();
  return l && l->transform() ? l->transform()->position() : Vector3{};
}

void AudioSystem::endFrame() {
  std::erase_if(listeners_, [](const Ref<AudioListener>& l) { return !l; });
  // Warns once per change of the count, not every frame. Starting from 1 keeps a single listener
  // quiet.
  if (listeners_.size() != reportedListeners_) {
    if (listeners_.size() > 1)
      Log::warning("There are " + std::to_string(listeners_.size()) +
                   " audio listeners in the scene. Please ensure there is always exactly one audio listener in the "
                   "scene.");
    reportedListeners_ = listeners_.size();
  }
  // A source may stop (and leave the list) while it syncs.
  std::vector<Ref<AudioSource>> playing = playing_;
  for (auto& s : playing)
    if (s) s->syncWithMixer();
  std::erase_if(playing_, [](const Ref<AudioSource>& s) { return !s; });

  if (output_->frameDriven()) {
    clockSeconds_ += double(Time::unscaledDeltaTime());
    // Rounding the running total keeps errors from adding up: at 144 frames a second the targets
    // are 333, 667 and 1000, while rounding each frame alone would reach 999.
    output_->advanceTo(std::llround(clockSeconds_ * kOutputRate));
  }
}

void AudioSystem::addPlaying(AudioSource* s) {
  // A source that is added again while playing must not be synced twice a frame.
  for (auto& r : playing_)
    if (r.get() == s) return;
  playing_.emplace_back(s);
}

void AudioSystem::removePlaying(AudioSource* s) {
  std::erase_if(playing_, [s](const Ref<AudioSource>& r) { return !r || r.get() == s; });
}

void AudioSystem::addListener(AudioListener* l) {
  for (auto& r : listeners_)
    if (r.get() == l) return;
  listeners_.emplace_back(l);
}

void AudioSystem::removeListener(AudioListener* l) {
  std::erase_if(listeners_, [l](const Ref<AudioListener>& r) { return !r || r.get() == l; });
}

}  // namespace engine::audio
