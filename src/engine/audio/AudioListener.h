#pragma once
// The ears of the scene: distances of positional sources are measured from the active listener,
// the first enabled one. More than one enabled listener is reported (a warning in the log) each
// time their number changes to above one. The global volume and pause act on the whole mix.
#include "engine/core/Component.h"

namespace engine::audio {

class AudioListener : public Behaviour {
  ENGINE_OBJECT(AudioListener, Behaviour)

 public:
  AudioListener() = default;
  ~AudioListener() override;

  // Volume of the whole mix, 0..1 (default 1), and the global pause (no source advances).
  static float volume();
  static void setVolume(float v);
  static bool pause();
  static void setPause(bool on);

 protected:
  void onEnable() override;
  void onDisable() override;
};

}  // namespace engine::audio
