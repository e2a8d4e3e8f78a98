// The audio service as scripts see it:
//   local am = MonoSingleton_AudioManager.Instance
//   local key = am:PlayBGM("Audio/theme", -1, false, 1, function(ended) end, true, 1)
//   am:PlayUIAudio(clip, 1)
//   AudioManager.BGMVolume = 0.5
#include "audio/AudioBindings.h"

#include "audio/AudioManager.h"
#include "base/BaseBindings.h"
#include "engine/audio/AudioBindings.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/tween/TweenBindings.h"

namespace halvorn {
namespace {

using AM = AudioManager;
using Cb = AudioManager::Callback;
using engine::lua::defaults;
using engine::tween::Ease;

// PauseBGM is overloaded, so &AM::PauseBGM alone does not name one function. These free functions
// fix the argument type and take the manager as their first parameter. Both are then bound under a
// single script name, one for an int32_t track and one for a string key.
void pauseTrack(AM& m, int32_t track) { m.PauseBGM(track); }
void pauseKey(AM& m, const std::string& key) { m.PauseBGM(key); }
void resumeTrack(AM& m, int32_t track) { m.ResumBGM(track); }
void resumeKey(AM& m, const std::string& key) { m.ResumBGM(key); }

}  // namespace

void RegisterAudioBindings(engine::lua::LuaState& s) {
  // A repeat call for the same state ends here. The base module is guarded under its own key, so
  // it may already be registered when this runs.
  if (!s.registerOnce("audio")) return;
  // Must come before RegisterMonoSingletonBase, which names HalvornBehaviour as the parent class.
  RegisterBaseBindings(s);
  engine::lua::registerEngineBindings(s);
  engine::audio::registerAudioBindings(s);
  engine::tween::registerTweenBindings(s);
  // Supplies the parent named by the AudioManager class below. Its Instance only searches the
  // loaded scenes, so scripts get nil until an enabled AudioManager sits on an active object.
  RegisterMonoSingletonBase<AM>(s, "AudioManager");

  const Cb none;
  // A typed variable is used because a bare nullptr would reach defaults as std::nullptr_t, not as
  // a GameObject pointer.
  engine::GameObject* noObject = nullptr;
  // Each defaults list fills the trailing parameters in order, so it must change together with the
  // C++ signature. PlayBGM has seven: a call giving the path and six more arguments leaves only
  // Ease::Linear to be filled in. PlayBGMWithClip starts its list with 1.f where PlayBGM starts
  // with -1, so the two are not interchangeable. The volume and mute entries are properties:
  // assigning BGMVolume runs SetBGMVolume, while plain fields are bound straight to the member.
  s.beginClass<AM, MonoSingleton<AM>>("AudioManager")
      .method<&AM::clear>("clear")
      .method<&AM::DoPlayBGM>("DoPlayBGM", defaults(1.f, -1, none, false, 1.f, Ease::Linear))
      .method<&AM::PlayBGMWithClip>("PlayBGMWithClip", defaults(1.f, -1, none, false, 1.f, Ease::Linear))
      .method<&AM::PlayBGM>("PlayBGM", defaults(-1, false, 1.f, none, false, 1.f, Ease::Linear))
      .method<&AM::StopBGMWithTrack>("StopBGMWithTrack", defaults(1.f, Ease::Linear))
      .method<&AM::StopBGMWithKey>("StopBGMWithKey", defaults(1.f, Ease::Linear))
      .method<&pauseTrack, &pauseKey>("PauseBGM")
      .method<&resumeTrack, &resumeKey>("ResumBGM")
      .method<&AM::StopAllBGM>("StopAllBGM")
      .method<&AM::DoPlaySound>("DoPlaySound", defaults(1.f, 1, none, noObject, false, 1.f, Ease::Linear))
      .method<&AM::PlayUIAudio>("PlayUIAudio", defaults(1.f))
      .method<&AM::PlaySoundWithClip>("PlaySoundWithClip", defaults(1.f, 1, none, noObject, false, 1.f, Ease::Linear))
      .method<&AM::PlaySound>("PlaySound", defaults(1.f, 1, none, noObject, false, 1.f, Ease::Linear))
      .method<&AM::StopSE>("StopSE")
      .method<&AM::StopAllSE>("StopAllSE")
      .method<&AM::PlayVoiceWithClip>("PlayVoiceWithClip", defaults(1.f, 1, none, noObject, false, 1.f, Ease::Linear))
      .method<&AM::PlayVoice>("PlayVoice", defaults(1.f, 1, none, noObject, false, 1.f, Ease::Linear))
      .method<&AM::StopVoice>("StopVoice")
      .method<&AM::StopAllVoice>("StopAllVoice")
      .method<&AM::GetAudioLength>("GetAudioLength")
      .method<&AM::OnClear>("OnClear")
      .field<&AM::spatialBlend>("spatialBlend")
      .field<&AM::maxDistanceSE>("maxDistanceSE")
      .field<&AM::rolloffMode>("rolloffMode")
      .field<&AM::bgmTrack>("bgmTrack")
      .field<&AM::soundTrack>("soundTrack")
      .field<&AM::voiceTrack>("voiceTrack")
      .staticField<&AM::soundSpeed>("soundSpeed")
      .field<&AM::BGM_Weight>("BGM_Weight")
      .field<&AM::Sound_Weight>("Sound_Weight")
      .field<&AM::Voice_Weight>("Voice_Weight")
      .field<&AM::WeightChangeTime>("WeightChangeTime")
      .staticField<&AM::SEVolumeChanged>("SEVolumeChanged")
      .staticField<&AM::SEMuteChanged>("SEMuteChanged")
      .staticField<&AM::BGMVolumeChanged>("BGMVolumeChanged")
      .staticField<&AM::BGMMuteChanged>("BGMMuteChanged")
      .staticField<&AM::VoiceVolumeChanged>("VoiceVolumeChanged")
      .staticField<&AM::VoiceMuteChanged>("VoiceMuteChanged")
      .staticProperty<&AM::SEVolume, &AM::SetSEVolume>("SEVolume")
      .staticProperty<&AM::SEMute, &AM::SetSEMute>("SEMute")
      .staticProperty<&AM::BGMVolume, &AM::SetBGMVolume>("BGMVolume")
      .staticProperty<&AM::BGMMute, &AM::SetBGMMute>("BGMMute")
      .staticProperty<&AM::VoiceVolume, &AM::SetVoiceVolume>("VoiceVolume")
      .staticProperty<&AM::VoiceMute, &AM::SetVoiceMute>("VoiceMute")
      .endClass();
}

}  // namespace halvorn
