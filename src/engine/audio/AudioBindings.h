#pragma once
// Script bindings of the audio layer: Engine.AudioSource, Engine.AudioListener and
// Engine.AudioRolloffMode (Engine.AudioClip is bound with the other assets).
#include "engine/lua/LuaState.h"

namespace engine::audio {

void registerAudioBindings(engine::lua::LuaState& state);

}  // namespace engine::audio
