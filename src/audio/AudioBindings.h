#pragma once
// Script bindings of the audio service: AudioManager and MonoSingleton_AudioManager. Registers the
// base, engine and audio-layer bindings it builds on first.
//
// Trailing arguments may be left out: loopTime -1 for music and 1 for effects and voices,
// bContinue false, volume 1, no callback, no scene object, no fade, fadeTime 1, ease Linear.
#include "engine/lua/LuaState.h"

namespace halvorn {

void RegisterAudioBindings(engine::lua::LuaState& state);

}  // namespace halvorn
