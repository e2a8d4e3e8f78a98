// The audio layer as scripts see it:
//   local src = go:AddComponent(typeof(Engine.AudioSource))
//   src.clip = Engine.Resources.Load("Sound/click")
//   src.volume = 0.5; src:Play()
//   Engine.AudioListener.volume = 0.8
#include "engine/audio/AudioBindings.h"

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/lua/bindings/EngineBindings.h"

namespace engine::audio {

// A false result from registerOnce ends the call, so one script state gets these names a single
// time even when several modules ask for them. The core bindings go in before the classes below,
// since both name Behaviour as their base.
void registerAudioBindings(engine::lua::LuaState& s) {
  if (!s.registerOnce("engine.audio")) return;
  engine::lua::registerCoreBindings(s);

  // Registered ahead of AudioSource, whose rolloffMode property carries values of this enum.
  s.beginEnum<AudioRolloffMode>("Engine.AudioRolloffMode")
      .value("Logarithmic", AudioRolloffMode::Logarithmic)
      .value("Linear", AudioRolloffMode::Linear)
      .endEnum();

  // Each property pairs a getter with a setter, so an assignment in a script runs the C++ setter
  // rather than writing a field. isPlaying is bound without a setter: scripts change it only
  // through calls such as Play and Stop.
  s.beginClass<AudioSource, Behaviour>("Engine.AudioSource")
      .property<&AudioSource::clip, &AudioSource::setClip>("clip")
      .property<&AudioSource::volume, &AudioSource::setVolume>("volume")
      .property<&AudioSource::pitch, &AudioSource::setPitch>("pitch")
      .property<&AudioSource::loop, &AudioSource::setLoop>("loop")
      .property<&AudioSource::mute, &AudioSource::setMute>("mute")
      .property<&AudioSource::playOnAwake, &AudioSource::setPlayOnAwake>("playOnAwake")
      .property<&AudioSource::spatialBlend, &AudioSource::setSpatialBlend>("spatialBlend")
      .property<&AudioSource::rolloffMode, &AudioSource::setRolloffMode>("rolloffMode")
      .property<&AudioSource::minDistance, &AudioSource::setMinDistance>("minDistance")
      .property<&AudioSource::maxDistance, &AudioSource::setMaxDistance>("maxDistance")
      .property<&AudioSource::priority, &AudioSource::setPriority>("priority")
      .property<&AudioSource::time, &AudioSource::setTime>("time")
      .property<&AudioSource::timeSamples, &AudioSource::setTimeSamples>("timeSamples")
      .readonly<&AudioSource::isPlaying>("isPlaying")
      .method<&AudioSource::play>("Play")
      .method<&AudioSource::playDelayed>("PlayDelayed")
      .method<&AudioSource::stop>("Stop")
      .method<&AudioSource::pause>("Pause")
      .method<&AudioSource::unPause>("UnPause")
      .endClass();

  // These are static properties, reached through the class as in Engine.AudioListener.volume, so a
  // script needs no listener component at hand to set them.
  s.beginClass<AudioListener, Behaviour>("Engine.AudioListener")
      .staticProperty<&AudioListener::volume, &AudioListener::setVolume>("volume")
      .staticProperty<&AudioListener::pause, &AudioListener::setPause>("pause")
      .endClass();
}

}  // namespace engine::audio
