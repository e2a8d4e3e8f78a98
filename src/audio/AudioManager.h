#pragma once
// The game's audio service: music (BGM), sound effects (SE) and voices, each sound playing under
// a text key ("BGM_<track or path>", "Sound_<object id>_<track>", "Voice_<object id>_<track>") so
// that playing again on a key replaces the sound there. It pools sources under the "AudioRoot"
// object (which survives scene loads), fades sounds linearly in game time, stops a sound after a
// number of plays, reports the end to the caller's callback, applies the per-category volume and
// mute at once to everything playing, and ducks the categories against each other (a voice
// lowers music and effects, an effect lowers music) with a linear ramp of WeightChangeTime.
//
// Main thread only. The component advances fades, ramps and scheduled stops in its update.
// Keys whose source was destroyed (its scene object went away) are dropped wherever the service
// meets them, so no stop, fade or replacement touches a destroyed source.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Singletons.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Assets.h"
#include "engine/tween/Ease.h"
#include "io/DUtil.h"

namespace halvorn {

class AudioManager : public MonoSingleton<AudioManager>, public IClear {
  ENGINE_OBJECT(AudioManager, HalvornBehaviour)

 public:
  using Callback = std::function<void(bool)>;
  using Ease = engine::tween::Ease;

  // A stop scheduled after the requested number of plays, due at a game time.
  struct PendingStop {
    double due = 0;  // game seconds of mixed sound (game time less the running frame)
    std::function<void()> action;
  };

  struct AudioInfo {
    engine::Ref<engine::audio::AudioSource> snd;
    Callback callBack;
    float volume = 1.f;
    float weight = 1.f;
    std::shared_ptr<PendingStop> co;
  };

  struct AudioFadeInfo {
    engine::Ref<engine::audio::AudioSource> snd;
    float passTime = 0.f;
    float fadeTime = 0.f;
    float from = 0.f;
    float to = 0.f;
    std::function<void()> complete;
  };

  AudioManager() = default;
  ~AudioManager() override;

  // Process-wide settings; setting one raises its change event (the service's own handler on
  // every live AudioManager, then the script's delegate).
  static float BGMVolume() { return defaultBGMVolume; }
  static void SetBGMVolume(float v);
  static bool BGMMute() { return defaultBGMMute; }
  static void SetBGMMute(bool on);
  static float SEVolume() { return defaultSceneVolume; }
  static void SetSEVolume(float v);
  static bool SEMute() { return defaultSceneMute; }
  static void SetSEMute(bool on);
  static float VoiceVolume() { return defaultVoiceVolume; }
  static void SetVoiceVolume(float v);
  static bool VoiceMute() { return defaultVoiceMute; }
  static void SetVoiceMute(bool on);

  static inline float defaultBGMVolume = 0.8f;
  static inline bool defaultBGMMute = false;
  static inline float defaultSceneVolume = 1.f;
  static inline bool defaultSceneMute = false;
  static inline float defaultVoiceVolume = 1.f;
  static inline bool defaultVoiceMute = false;
  // The pitch every effect gets when it starts.
  static inline float soundSpeed = 1.f;

  static inline std::function<void(float)> BGMVolumeChanged;
  static inline std::function<void(bool)> BGMMuteChanged;
  static inline std::function<void(float)> SEVolumeChanged;
  static inline std::function<void(bool)> SEMuteChanged;
  static inline std::function<void(float)> VoiceVolumeChanged;
  static inline std::function<void(bool)> VoiceMuteChanged;

  // The object named "AudioRoot" that holds the pooled sources (null before the first service).
  static engine::GameObject* AudioRoot() { return audioRoot.get(); }

  // Instance settings.
  float BGM_Weight = 50.f;
  float Sound_Weight = 80.f;
  float Voice_Weight = 100.f;
  float WeightChangeTime = 0.5f;
  int32_t bgmTrack = 1;
  int32_t soundTrack = 1;
  int32_t voiceTrack = 1;
  engine::audio::AudioRolloffMode rolloffMode = engine::audio::AudioRolloffMode::Linear;
  float spatialBlend = 1.f;
  float maxDistanceSE = 40.f;

  // Music.
  std::string PlayBGM(const std::string& path, int32_t loopTime, bool bContinue, float volume, Callback callBack,
                      bool bFadeOutIn, float fadeTime, Ease ease);
  std::string PlayBGMWithClip(bool bContinue, int32_t track, engine::AudioClip* clip, float volume, int32_t loopTime,
                              Callback callBack, bool bFadeOutIn, float fadeTime, Ease ease);
  void DoPlayBGM(bool bContinue, const std::string& key, engine::AudioClip* clip, float volume, int32_t loopTime,
                 Callback callBack, bool bFadeOutIn, float fadeTime, Ease ease);
  void StopBGMWithTrack(int32_t track, float fadeTime, Ease ease);
  void StopBGMWithKey(const std::string& key, float fadeTime, Ease ease);
  void PauseBGM(int32_t track);
  void PauseBGM(const std::string& key);
  void ResumBGM(int32_t track);
  void ResumBGM(const std::string& key);
  void StopAllBGM();

  // Effects.
  std::string PlaySound(int32_t track, const std::string& path, float volume, int32_t loopTime, Callback callBack,
                        engine::GameObject* Obj, bool bFadeOutIn, float fadeTime, Ease ease);
  std::string PlaySoundWithClip(int32_t track, engine::AudioClip* clip, float volume, int32_t loopTime,
                                Callback callBack, engine::GameObject* Obj, bool bFadeOutIn, float fadeTime, Ease ease);
  void DoPlaySound(const std::string& key, engine::AudioClip* clip, float volume, int32_t loopTime, Callback callBack,
                   engine::GameObject* Obj, bool bFadeOutIn, float fadeTime, Ease ease);
  std::string PlayUIAudio(engine::AudioClip* clip, float volume);
  void StopSE(const std::string& key);
  void StopAllSE();

  // Voices.
  std::string PlayVoice(int32_t track, const std::string& path, float volume, int32_t loopTime, Callback callBack,
                        engine::GameObject* Obj, bool bFadeOutIn, float fadeTime, Ease ease);
  std::string PlayVoiceWithClip(int32_t track, engine::AudioClip* clip, float volume, int32_t loopTime,
                                Callback callBack, engine::GameObject* Obj, bool bFadeOutIn, float fadeTime, Ease ease);
  void DoPlayVoice(const std::string& key, engine::AudioClip* clip, float volume, int32_t loopTime, Callback callBack,
                   engine::GameObject* Obj, bool bFadeOutIn, float fadeTime, Ease ease);
  void StopVoice(const std::string& key);
  void StopAllVoice();

  // Resets soundSpeed to 1, stops every sound, and destroys the pooled sources.
  void clear();
  void OnClear(engine::GameObject* obj) override;
  // The clip's length in seconds; -1 for an empty path or a clip that does not load.
  float GetAudioLength(const std::string& path);

  // Fades the source's volume linearly from its current value to `target` over `time` seconds of
  // game time (at once for 0), then runs `complete`.
  void FadeAudio(engine::audio::AudioSource* snd, float target, float time, std::function<void()> complete);

  // State, visible to tests.
  std::map<std::string, AudioInfo> audioBGM, audioSE, audioVoice;
  std::vector<AudioFadeInfo> fadeAudios;
  std::vector<engine::Ref<engine::audio::AudioSource>> activeAudioSource, freeAudioSource;
  float _currBGMWeightRatio = 1.f, _toBGMWeightRatio = 1.f, _currBGMWeightLeftTime = 0.f;
  float _currSoundWeightRatio = 1.f, _toSoundWeightRatio = 1.f, _currSoundWeightLeftTime = 0.f;
  float _currVoiceWeightRatio = 1.f, _toVoiceWeightRatio = 1.f, _currVoiceWeightLeftTime = 0.f;

 protected:
  void awake() override;
  void update() override;

 private:
  enum class Category { BGM, SE, Voice };
  std::map<std::string, AudioInfo>& map(Category c);
  static float categoryVolume(Category c);
  static bool categoryMute(Category c);

  engine::AudioClip* LoadClip(const std::string& path);
  engine::audio::AudioSource* CreateSoundObject(engine::GameObject* obj, Category c, int32_t loopTime);
  void FreeSoundSource(AudioInfo& info, bool value);
  void __SetAudioWeight();
  void DoPlayEffect(Category c, const std::string& key, engine::AudioClip* clip, float volume, int32_t loopTime,
                    Callback callBack, engine::GameObject* Obj, bool bFadeOutIn, float fadeTime);
  // An effect or voice by content path / by clip under its key (prefix "Sound_" or "Voice_").
  std::string playEffectPath(Category c, const char* prefix, int32_t track, const std::string& path, float volume,
                             int32_t loopTime, Callback callBack, engine::GameObject* Obj, bool bFadeOutIn,
                             float fadeTime);
  std::string playEffectClip(Category c, const char* prefix, int32_t track, engine::AudioClip* clip, float volume,
                             int32_t loopTime, Callback callBack, engine::GameObject* Obj, bool bFadeOutIn,
                             float fadeTime);
  void StopKey(Category c, const std::string& key, bool value);
  void StopAll(Category c);
  void StopBGM(const std::string& key, float fadeTime, bool value);
  // The key's info when it exists with a live source; a key whose source is gone is dropped.
  AudioInfo* LiveInfo(Category c, const std::string& key);
  void DropDead(Category c);
  void Schedule(AudioInfo& info, double seconds, std::function<void()> action);
  void Cancel(AudioInfo& info);
  void AdvanceStops();
  void AdvanceFades(float dt);
  void AdvanceRamp(Category c, float dt);
  void OnVolumeChanged(Category c, float v);
  void OnMuteChanged(Category c, bool on);
  static void RaiseVolume(Category c, float v);
  static void RaiseMute(Category c, bool on);

  std::vector<std::shared_ptr<PendingStop>> stops_;
  static inline engine::Ref<engine::GameObject> audioRoot;
};

}  // namespace halvorn
