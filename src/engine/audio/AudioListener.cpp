/*
 * Passes the global volume and pause to the current AudioSystem and adds or removes the component
 * there as it is enabled or disabled. Nothing is stored here: without a system the getters return
 * 1 and false, and a value being set is lost.
 */
#include "engine/audio/AudioListener.h"

#include "engine/audio/AudioSystem.h"

namespace engine::audio {

AudioListener::~AudioListener() = default;

float AudioListener::volume() {
  AudioSystem* s = AudioSystem::current();
  return s ? s->listenerVolume() : 1.f;
}

void AudioListener::setVolume(float v) {
  if (AudioSystem* s = AudioSystem::current()) s->setListenerVolume(v);
}

bool AudioListener::pause() {
  AudioSystem* s = AudioSystem::current();
  return s && s->listenerPaused();
}

void AudioListener::setPause(bool on) {
  if (AudioSystem* s = AudioSystem::current()) s->setListenerPaused(on);
}

void AudioListener::onEnable() {
  if (AudioSystem* s = AudioSystem::current()) s->addListener(this);
}

void AudioListener::onDisable() {
  if (AudioSystem* s = AudioSystem::current()) s->removeListener(this);
}

}  // namespace engine::audio
