/*
 * Plays music, effects and voices as keyed entries in one map per category, each entry tying a
 * source to its volume, duck weight, callback and scheduled stop. A play call builds the key,
 * loads the clip, takes a source from the pool or from the caller's object, records the entry and,
 * for a counted play, schedules its stop. The update then advances stops, fades and duck ramps in
 * that order. Stopping takes the entry out of its map before the source is released and the
 * callback runs. Callbacks may play or stop sounds themselves, so loops here copy keys or search
 * again, and pointers to entries are not kept across a callback.
 */
#include "audio/AudioManager.h"

#include <algorithm>
#include <cmath>

#include "assets/AssetLoader.h"
#include "assets/LoadManager.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace halvorn {

using engine::AudioClip;
using engine::GameObject;
using engine::Ref;
using engine::audio::AudioSource;

namespace {
// Scheduled stops fall due at sums of float frame times; this much early still counts as due.
constexpr double kDueSlack = 1e-5;

// The game time up to which sound has been mixed. The mixer mixes a frame's time after the
// frame's updates, so inside a frame it has reached the end of the previous one: a stop that falls
// due now runs before this frame's samples, after exactly the requested plays.
double audioNow() {
  // With the clock at 10.00 and a frame of 0.02 s this gives 9.98. A 1 s sound started then is due
  // at 10.98, which is reached in the frame whose clock reads 11.00.
  double t = engine::Time::timeAsDouble();
  if (engine::Runtime* rt = engine::Runtime::current(); rt && rt->loop().inFrame()) t -= engine::Time::deltaTime();
  return t;
}
}  // namespace

AudioManager::~AudioManager() = default;

// ---- settings and their events -------------------------------------------------------------

void AudioManager::RaiseVolume(Category c, float v) {
  // The new value is already stored in the static default when this runs, so a handler that reads
  // the setting back sees it. The managers update their sources before the delegate is called.
  for (AudioManager* m : engine::findObjectsOfType<AudioManager>(true)) m->OnVolumeChanged(c, v);
  const auto& handler = c == Category::BGM  ? BGMVolumeChanged
                        : c == Category::SE ? SEVolumeChanged
                                            : VoiceVolumeChanged;
  if (handler) handler(v);
}

void AudioManager::RaiseMute(Category c, bool on) {
  for (AudioManager* m : engine::findObjectsOfType<AudioManager>(true)) m->OnMuteChanged(c, on);
  const auto& handler = c == Category::BGM ? BGMMuteChanged : c == Category::SE ? SEMuteChanged : VoiceMuteChanged;
  if (handler) handler(on);
}

void AudioManager::SetBGMVolume(float v) {
  defaultBGMVolume = v;
  RaiseVolume(Category::BGM, v);
}
void AudioManager::SetBGMMute(bool on) {
  defaultBGMMute = on;
  RaiseMute(Category::BGM, on);
}
void AudioManager::SetSEVolume(float v) {
  // The defaults with "Scene" in their names hold the effects' settings.
  defaultSceneVolume = v;
  RaiseVolume(Category::SE, v);
}
void AudioManager::SetSEMute(bool on) {
  defaultSceneMute = on;
  RaiseMute(Category::SE, on);
}
void AudioManager::SetVoiceVolume(float v) {
  defaultVoiceVolume = v;
  RaiseVolume(Category::Voice, v);
}
void AudioManager::SetVoiceMute(bool on) {
  defaultVoiceMute = on;
  RaiseMute(Category::Voice, on);
}

std::map<std::string, AudioManager::AudioInfo>& AudioManager::map(Category c) {
  return c == Category::BGM ? audioBGM : c == Category::SE ? audioSE : audioVoice;
}

float AudioManager::categoryVolume(Category c) {
  return c == Category::BGM ? defaultBGMVolume : c == Category::SE ? defaultSceneVolume : defaultVoiceVolume;
}

bool AudioManager::categoryMute(Category c) {
  return c == Category::BGM ? defaultBGMMute : c == Category::SE ? defaultSceneMute : defaultVoiceMute;
}

void AudioManager::OnVolumeChanged(Category c, float v) {
  auto& m = map(c);
  // LiveInfo erases an entry whose source is gone, which would invalidate an iterator over the
  // map, so the keys are copied first. The volume set is the product of three factors: a category
  // volume of 0.5, a sound volume of 0.8 and a weight of 0.625 give 0.25.
  std::vector<std::string> keys;
  for (auto& [k, _] : m) keys.push_back(k);
  for (const std::string& k : keys)
    if (AudioInfo* info = LiveInfo(c, k)) info->snd->setVolume(v * info->volume * info->weight);
}

void AudioManager::OnMuteChanged(Category c, bool on) {
  auto& m = map(c);
  std::vector<std::string> keys;
  for (auto& [k, _] : m) keys.push_back(k);
  for (const std::string& k : keys)
    if (AudioInfo* info = LiveInfo(c, k)) info->snd->setMute(on);
}

// ---- keys whose source went away ------------------------------------------------------------

AudioManager::AudioInfo* AudioManager::LiveInfo(Category c, const std::string& key) {
  // The pointer returned is into the map and holds until that entry is erased. Dropping a dead
  // entry does not run its callback.
  auto& m = map(c);
  auto it = m.find(key);
  if (it == m.end()) return nullptr;
  if (it->second.snd) return &it->second;
  // stops_ shares ownership of the pending stop, so erasing the entry alone would leave the stop
  // to fire later on whatever then plays under this key.
  Cancel(it->second);
  m.erase(it);
  __SetAudioWeight();
  return nullptr;
}

void AudioManager::DropDead(Category c) {
  auto& m = map(c);
  bool dropped = false;
  for (auto it = m.begin(); it != m.end();) {
    if (it->second.snd) {
      ++it;
      continue;
    }
    Cancel(it->second);
    it = m.erase(it);
    dropped = true;
  }
  // An emptied voice or effect map changes which category sets the duck level, so the targets are
  // worked out again, once for the whole sweep.
  if (dropped) __SetAudioWeight();
}

// ---- creation and the pool ------------------------------------------------------------------

void AudioManager::awake() {
  // The root is static and so shared by all managers; an object already named "AudioRoot" is
  // adopted before a new one is made.
  if (!audioRoot) {
    GameObject* found = GameObject::find("AudioRoot");
    audioRoot = found ? found : GameObject::create("AudioRoot");
    engine::dontDestroyOnLoad(audioRoot.get());
  }
}

AudioClip* AudioManager::LoadClip(const std::string& path) {
  if (LoadManager* lm = LoadManager::Instance()) return lm->LoadSync<AudioClip>(path);
  return AssetLoader::LoadSync<AudioClip>(path);
}

// Without an object the source comes from the shared pool under the root. With one it sits below
// that object's "audio" child, is found again by being inactive, and never enters the pool lists,
// so it moves with the object and is not destroyed by clear().
AudioSource* AudioManager::CreateSoundObject(GameObject* obj, Category c, int32_t loopTime) {
  if (!audioRoot) awake();
  AudioSource* snd = nullptr;
  if (!obj) {
    while (!freeAudioSource.empty() && !snd) {
      Ref<AudioSource> r = freeAudioSource.back();
      freeAudioSource.pop_back();
      if (!r) continue;  // destroyed meanwhile
      snd = r.get();
      snd->gameObject()->setActive(true);
      activeAudioSource.push_back(r);
    }
    if (!snd) {
      GameObject* g = GameObject::create("AudioSource");
      g->transform()->setParent(audioRoot->transform(), false);
      snd = g->addComponent<AudioSource>();
      snd->setPlayOnAwake(false);
      activeAudioSource.emplace_back(snd);
    }
  } else {
    engine::Transform* parent = obj->transform()->find("audio");
    if (!parent) {
      GameObject* g = GameObject::create("audio");
      g->transform()->setParent(obj->transform(), false);
      parent = g->transform();
    }
    for (AudioSource* s : parent->gameObject()->getComponentsInChildren<AudioSource>(true))
      if (!s->gameObject()->activeSelf()) {
        snd = s;
        snd->gameObject()->setActive(true);
        break;
      }
    if (!snd) {
      GameObject* g = GameObject::create("AudioSource");
      g->transform()->setParent(parent, false);
      snd = g->addComponent<AudioSource>();
      snd->setPlayOnAwake(false);
    }
  }
  snd->setVolume(categoryVolume(c));
  // -1 loops until stopped, and counts above 1 loop until the scheduled stop ends them. A count of
  // 1 plays once; 0 also plays once but gets no scheduled stop, so its key stays until something
  // stops it.
  snd->setLoop(loopTime == -1 || loopTime > 1);
  snd->setRolloffMode(rolloffMode);
  snd->setMaxDistance(maxDistanceSE);
  return snd;
}

// Silences and deactivates the source, returns it to the pool if it came from there, then reports
// the end. Callers have already taken the entry out of its map.
void AudioManager::FreeSoundSource(AudioInfo& info, bool value) {
  if (AudioSource* snd = info.snd.get()) {
    if (audioRoot && snd->transform()->parent() == audioRoot->transform()) {
      // Moving the source only when it is found in the active list keeps it from entering the free
      // list twice. A source under a scene object fails the parent test and is merely deactivated,
      // which marks it idle for CreateSoundObject.
      auto it = std::find(activeAudioSource.begin(), activeAudioSource.end(), info.snd);
      if (it != activeAudioSource.end()) {
        activeAudioSource.erase(it);
        freeAudioSource.push_back(info.snd);
      }
    }
    Cancel(info);
    snd->stop();
    snd->gameObject()->setActive(false);
    snd->setClip(nullptr);
    // Fades left on the source would change the volume of the next sound that uses it. Their
    // completions are dropped without running.
    std::erase_if(fadeAudios, [snd](const AudioFadeInfo& f) { return f.snd.get() == snd; });
  }
  // The callback is moved out and the entry cleared before the call, because the callback may
  // start a sound that takes this very source from the pool.
  Callback old = std::move(info.callBack);
  info.snd = nullptr;
  info.co = nullptr;
  info.callBack = nullptr;
  if (old) old(value);
}

// ---- scheduled stops ------------------------------------------------------------------------

void AudioManager::Schedule(AudioInfo& info, double seconds, std::function<void()> action) {
  Cancel(info);
  // The entry and stops_ share one object, and Cancel finds the stop by that pointer. An entry has
  // at most one stop pending, since the line above removes the earlier one.
  info.co = std::make_shared<PendingStop>(PendingStop{audioNow() + seconds, std::move(action)});
  stops_.push_back(info.co);
}

void AudioManager::Cancel(AudioInfo& info) {
  if (!info.co) return;
  std::erase(stops_, info.co);
  info.co = nullptr;
}

// Runs the stops that are due in the order they were scheduled, not in order of due time. Actions
// can add or cancel stops, so the search begins anew after each.
void AudioManager::AdvanceStops() {
  const double now = audioNow();
  for (;;) {
    auto it = std::find_if(stops_.begin(), stops_.end(),
                           [now](const std::shared_ptr<PendingStop>& s) { return now + kDueSlack >= s->due; });
    if (it == stops_.end()) return;
    // This copy keeps the action and the key it captured alive while it runs; the list entry goes
    // next, and the action itself makes the sound's entry let go of the stop.
    std::shared_ptr<PendingStop> due = *it;
    stops_.erase(it);
    if (due->action) due->action();
  }
}

// ---- fades ----------------------------------------------------------------------------------

void AudioManager::FadeAudio(AudioSource* snd, float target, float time, std::function<void()> complete) {
  // A null source returns without running the completion.
  if (!snd) return;
  AudioFadeInfo f;
  f.snd = snd;
  f.from = snd->volume();
  f.to = target;
  // An infinite or NaN time counts as 0 and a negative one is raised to 0, so the division in
  // AdvanceFades gets a usable length.
  f.fadeTime = std::isfinite(time) ? std::max(time, 0.f) : 0.f;
  f.complete = std::move(complete);
  // A fade of length 0 is its end at once; its completion runs at the next advance.
  if (f.fadeTime <= 0.f) snd->setVolume(target);
  fadeAudios.push_back(std::move(f));
}

void AudioManager::AdvanceFades(float dt) {
  for (AudioFadeInfo& f : fadeAudios) {
    f.passTime = std::min(f.passTime + dt, f.fadeTime);
    // Float frame times that add up to the fade's length end it in that frame, not one later.
    if (f.fadeTime - f.passTime <= float(kDueSlack)) f.passTime = f.fadeTime;
    // The time has already advanced at this point, so a fade whose source was destroyed still
    // finishes and its completion still runs.
    if (!f.snd) continue;
    // A fade from 0.8 to 0 over 2 s has t = 0.25 after half a second and sets 0.8 + 0.25 * (0 -
    // 0.8) = 0.6.
    const float t = f.fadeTime > 0.f ? f.passTime / f.fadeTime : 1.f;
    f.snd->setVolume(f.from + engine::tween::ease(Ease::Linear, t) * (f.to - f.from));
  }
  // Completions may start or drop fades: look for the first finished one again after each.
  for (;;) {
    auto it = std::find_if(fadeAudios.begin(), fadeAudios.end(),
                           [](const AudioFadeInfo& f) { return f.passTime >= f.fadeTime; });
    if (it == fadeAudios.end()) return;
    // Moved out before the erase, which would destroy it, and called after, so the completion can
    // change the list freely.
    std::function<void()> complete = std::move(it->complete);
    fadeAudios.erase(it);
    if (complete) complete();
  }
}

// ---- ducking --------------------------------------------------------------------------------

void AudioManager::__SetAudioWeight() {
  const float top = !audioVoice.empty() ? Voice_Weight : !audioSE.empty() ? Sound_Weight : BGM_Weight;
  // Guards the divisions below; a zero, negative or NaN weight leaves the old targets in place.
  if (!(top > 0.f)) return;
  _toBGMWeightRatio = BGM_Weight / top;
  _toSoundWeightRatio = Sound_Weight / top;
  _toVoiceWeightRatio = Voice_Weight / top;
  // The time left starts over on each call, so a ramp under way goes on from its present value
  // with the full WeightChangeTime ahead.
  _currBGMWeightLeftTime = _currSoundWeightLeftTime = _currVoiceWeightLeftTime = WeightChangeTime;
}

void AudioManager::AdvanceRamp(Category c, float dt) {
  float& curr = c == Category::BGM  ? _currBGMWeightRatio
                : c == Category::SE ? _currSoundWeightRatio
                                    : _currVoiceWeightRatio;
  float to = c == Category::BGM ? _toBGMWeightRatio : c == Category::SE ? _toSoundWeightRatio : _toVoiceWeightRatio;
  float& left = c == Category::BGM  ? _currBGMWeightLeftTime
                : c == Category::SE ? _currSoundWeightLeftTime
                                    : _currVoiceWeightLeftTime;
  // The exact comparison ends the ramp because the last step assigns the target itself instead of
  // adding up to it.
  if (curr == to) return;
  // The loop below uses info.snd without a test, so entries with destroyed sources have to go
  // first.
  DropDead(c);
  // Taking dt out of the time left makes the steps equal. Going from 1 to 0.5 in 0.5 s with frames
  // of 0.1 s, the first step covers 0.1/0.5 of 0.5 and the next 0.1/0.4 of 0.4, both 0.1. When the
  // time left is no longer than the frame, including 0, the step is the whole rest.
  const float s = left > dt ? dt / left : 1.f;
  const float v = categoryVolume(c);
  for (auto& [key, info] : map(c)) {
    info.weight = s >= 1.f ? to : info.weight + s * (to - info.weight);
    info.snd->setVolume(info.volume * info.weight * v);
  }
  left = std::max(0.f, left - dt);
  curr = s >= 1.f ? to : curr + s * (to - curr);
}

void AudioManager::update() {
  HalvornBehaviour::update();
  const float dt = engine::Time::deltaTime();
  // Stops go before fades: a music stop that falls due queues a fade of length 0, and AdvanceFades
  // then releases its source in the same update.
  AdvanceStops();
  AdvanceFades(dt);
  AdvanceRamp(Category::BGM, dt);
  AdvanceRamp(Category::SE, dt);
  AdvanceRamp(Category::Voice, dt);
}

// ---- music ----------------------------------------------------------------------------------

std::string AudioManager::PlayBGM(const std::string& path, int32_t loopTime, bool bContinue, float volume,
                                  Callback callBack, bool bFadeOutIn, float fadeTime, Ease ease) {
  // An empty path returns an empty key, and a clip that does not load still returns its key;
  // neither runs the callback. PlayBGMWithClip differs, calling it with true for a null clip.
  if (path.empty()) return "";
  std::string key = "BGM_" + path;
  AudioClip* clip = LoadClip(path);
  if (!clip) return key;
  DoPlayBGM(bContinue, key, clip, volume, loopTime, std::move(callBack), bFadeOutIn, fadeTime, ease);
  return key;
}

std::string AudioManager::PlayBGMWithClip(bool bContinue, int32_t track, AudioClip* clip, float volume,
                                          int32_t loopTime, Callback callBack, bool bFadeOutIn, float fadeTime,
                                          Ease ease) {
  if (!clip) {
    if (callBack) callBack(true);
    return "";
  }
  // Music started by path is keyed by the path instead, so the functions taking a track number
  // reach the sounds started with that number.
  std::string key = "BGM_" + std::to_string(track);
  DoPlayBGM(bContinue, key, clip, volume, loopTime, std::move(callBack), bFadeOutIn, fadeTime, ease);
  return key;
}

void AudioManager::DoPlayBGM(bool bContinue, const std::string& key, AudioClip* clip, float volume, int32_t loopTime,
                             Callback callBack, bool bFadeOutIn, float fadeTime, Ease /*ease*/) {
  if (!clip) {
    if (callBack) callBack(true);
    return;
  }
  bool havePrevious = false;
  double fraction = 0;
  if (AudioInfo* old = LiveInfo(Category::BGM, key)) {
    AudioSource* s = old->snd.get();
    // The position is read before the old sound is stopped, because releasing the source clears
    // its clip. It is kept as a fraction so it carries over to a clip of another length: 30000 of
    // 120000 samples is 0.25, which starts a clip of 200000 samples at 50000.
    if (s->clip() && s->clip()->samples() > 0) fraction = double(s->timeSamples()) / double(s->clip()->samples());
    havePrevious = true;
    // With a fade the old source stays in use until it is silent, so the new music gets another
    // one and the two overlap. Without it the source is released at once and can be taken again
    // just below. The old entry must not be used after either call.
    if (bFadeOutIn)
      StopBGM(key, fadeTime, false);
    else
      StopKey(Category::BGM, key, false);
  }
  AudioSource* snd = CreateSoundObject(nullptr, Category::BGM, loopTime);
  const int64_t start = bContinue && havePrevious ? int64_t(fraction * double(clip->samples())) : 0;

  AudioInfo& info = audioBGM[key];
  info = AudioInfo{};
  info.snd = snd;
  __SetAudioWeight();
  info.volume = volume;
  info.callBack = std::move(callBack);
  // New music starts at the target weight; the ramp applies to sounds already playing.
  info.weight = _toBGMWeightRatio;
  snd->setSpatialBlend(0.f);
  snd->setVolume(volume * info.weight * defaultBGMVolume);
  snd->setMute(defaultBGMMute);
  snd->setClip(clip);
  snd->setTimeSamples(start);
  snd->setPitch(1.f);
  snd->play();
  // Three plays of a 20 s clip stop after 60 s. The action finds the sound by key, so replacing or
  // stopping the sound has to cancel it. Music that reaches this end reports true to its callback,
  // while the public stop functions report false.
  if (loopTime > 0) Schedule(info, double(loopTime) * clip->length(), [this, key] { StopBGM(key, 0.f, true); });
  if (bFadeOutIn) {
    snd->setVolume(0.f);
    FadeAudio(snd, volume * defaultBGMVolume, fadeTime, nullptr);
  }
}

void AudioManager::StopBGM(const std::string& key, float fadeTime, bool value) {
  AudioInfo* found = LiveInfo(Category::BGM, key);
  // The fade's completion needs the entry after it has left the map, so the lambda shares
  // ownership of it. The callback therefore waits for the end of the fade, even though the key is
  // free for new music at once.
  if (!found) return;
  // The key ends now; its source fades out and is released (with the callback) at the end.
  auto info = std::make_shared<AudioInfo>(std::move(*found));
  audioBGM.erase(key);
  Cancel(*info);
  __SetAudioWeight();
  FadeAudio(info->snd.get(), 0.f, fadeTime, [this, info, value] { FreeSoundSource(*info, value); });
}

void AudioManager::StopBGMWithTrack(int32_t track, float fadeTime, Ease) {
  StopBGM("BGM_" + std::to_string(track), fadeTime, false);
}

void AudioManager::StopBGMWithKey(const std::string& key, float fadeTime, Ease) { StopBGM(key, fadeTime, false); }

void AudioManager::PauseBGM(int32_t track) { PauseBGM("BGM_" + std::to_string(track)); }
void AudioManager::PauseBGM(const std::string& key) {
  if (AudioInfo* info = LiveInfo(Category::BGM, key)) info->snd->pause();
}
void AudioManager::ResumBGM(int32_t track) { ResumBGM("BGM_" + std::to_string(track)); }
void AudioManager::ResumBGM(const std::string& key) {
  if (AudioInfo* info = LiveInfo(Category::BGM, key)) info->snd->unPause();
}

// Goes through StopKey and not StopBGM, so the music ends without a fade and its callbacks run
// during the call.
void AudioManager::StopAllBGM() { StopAll(Category::BGM); }

// ---- effects and voices ---------------------------------------------------------------------

namespace {
// The object's id is part of the key, so one track number can sound on several objects at once:
// track 3 on object 1204 gives "Sound_1204_3". Sounds without an object use the root's id.
std::string effectKey(const char* prefix, GameObject* obj, GameObject* root, int32_t track) {
  int32_t id = obj ? obj->instanceId() : root ? root->instanceId() : 0;
  return std::string(prefix) + std::to_string(id) + "_" + std::to_string(track);
}
}  // namespace

std::string AudioManager::playEffectPath(Category c, const char* prefix, int32_t track, const std::string& path,
                                         float volume, int32_t loopTime, Callback callBack, GameObject* Obj,
                                         bool bFadeOutIn, float fadeTime) {
  if (path.empty()) return "";
  // The root has to exist before the key is built; otherwise the key would carry id 0 and later
  // plays on the same track would not match it.
  if (!audioRoot) awake();
  std::string key = effectKey(prefix, Obj, audioRoot.get(), track);
  AudioClip* clip = LoadClip(path);
  if (!clip) return key;
  DoPlayEffect(c, key, clip, volume, loopTime, std::move(callBack), Obj, bFadeOutIn, fadeTime);
  return key;
}

std::string AudioManager::playEffectClip(Category c, const char* prefix, int32_t track, AudioClip* clip, float volume,
                                         int32_t loopTime, Callback callBack, GameObject* Obj, bool bFadeOutIn,
                                         float fadeTime) {
  if (!clip) {
    if (callBack) callBack(true);
    return "";
  }
  if (!audioRoot) awake();
  std::string key = effectKey(prefix, Obj, audioRoot.get(), track);
  DoPlayEffect(c, key, clip, volume, loopTime, std::move(callBack), Obj, bFadeOutIn, fadeTime);
  return key;
}

std::string AudioManager::PlaySound(int32_t track, const std::string& path, float volume, int32_t loopTime,
                                    Callback callBack, GameObject* Obj, bool bFadeOutIn, float fadeTime, Ease) {
  return playEffectPath(Category::SE, "Sound_", track, path, volume, loopTime, std::move(callBack), Obj, bFadeOutIn,
                        fadeTime);
}

std::string AudioManager::PlaySoundWithClip(int32_t track, AudioClip* clip, float volume, int32_t loopTime,
                                            Callback callBack, GameObject* Obj, bool bFadeOutIn, float fadeTime, Ease) {
  return playEffectClip(Category::SE, "Sound_", track, clip, volume, loopTime, std::move(callBack), Obj, bFadeOutIn,
                        fadeTime);
}

void AudioManager::DoPlaySound(const std::string& key, AudioClip* clip, float volume, int32_t loopTime,
                               Callback callBack, GameObject* Obj, bool bFadeOutIn, float fadeTime, Ease) {
  DoPlayEffect(Category::SE, key, clip, volume, loopTime, std::move(callBack), Obj, bFadeOutIn, fadeTime);
}

std::string AudioManager::PlayUIAudio(AudioClip* clip, float volume) {
  // Each call takes a fresh track number, so interface sounds overlap instead of replacing one
  // another. The fade of length 0 passed below sets the full volume at once.
  const int32_t track = soundTrack++;
  return PlaySoundWithClip(track, clip, volume, 1, nullptr, nullptr, true, 0.f, Ease::Linear);
}

std::string AudioManager::PlayVoice(int32_t track, const std::string& path, float volume, int32_t loopTime,
                                    Callback callBack, GameObject* Obj, bool bFadeOutIn, float fadeTime, Ease) {
  return playEffectPath(Category::Voice, "Voice_", track, path, volume, loopTime, std::move(callBack), Obj, bFadeOutIn,
                        fadeTime);
}

std::string AudioManager::PlayVoiceWithClip(int32_t track, AudioClip* clip, float volume, int32_t loopTime,
                                            Callback callBack, GameObject* Obj, bool bFadeOutIn, float fadeTime, Ease) {
  return playEffectClip(Category::Voice, "Voice_", track, clip, volume, loopTime, std::move(callBack), Obj, bFadeOutIn,
                        fadeTime);
}

void AudioManager::DoPlayVoice(const std::string& key, AudioClip* clip, float volume, int32_t loopTime,
                               Callback callBack, GameObject* Obj, bool bFadeOutIn, float fadeTime, Ease) {
  DoPlayEffect(Category::Voice, key, clip, volume, loopTime, std::move(callBack), Obj, bFadeOutIn, fadeTime);
}

// Starts an effect or voice, replacing what plays under the key. With a fade the old sound is
// detached and dies away on its own source; without one its source is taken over and restarted,
// and its callback gets false.
void AudioManager::DoPlayEffect(Category c, const std::string& key, AudioClip* clip, float volume, int32_t loopTime,
                                Callback callBack, GameObject* Obj, bool bFadeOutIn, float fadeTime) {
  if (!clip) {
    if (callBack) callBack(true);
    return;
  }
  auto& m = map(c);
  if (bFadeOutIn) {
    if (AudioInfo* playing = LiveInfo(c, key)) {
      // The old sound fades out on its own; its callback is not called.
      auto old = std::make_shared<AudioInfo>(std::move(*playing));
      m.erase(key);
      Cancel(*old);
      old->callBack = nullptr;
      FadeAudio(old->snd.get(), 0.f, fadeTime, [this, old] { FreeSoundSource(*old, false); });
    }
  }
  AudioSource* snd = nullptr;
  Callback previous;
  if (AudioInfo* existing = LiveInfo(c, key)) {
    snd = existing->snd.get();
    Cancel(*existing);
    previous = std::move(existing->callBack);
    // Its fades would keep changing the restarted sound.
    std::erase_if(fadeAudios, [snd](const AudioFadeInfo& f) { return f.snd.get() == snd; });
  } else {
    snd = CreateSoundObject(Obj, c, loopTime);
  }
  // The entry goes in before the weights are computed, because the first effect or voice changes
  // the ratio read below. By default a lone effect gets 80/80 = 1, where the level without it
  // would be 80/50 = 1.6.
  AudioInfo& info = m[key];
  info = AudioInfo{};
  info.snd = snd;
  __SetAudioWeight();
  const float ratio = c == Category::SE ? _toSoundWeightRatio : _toVoiceWeightRatio;
  info.volume = volume;
  info.weight = ratio;
  info.callBack = std::move(callBack);
  // Runs once the new entry is in place, so a callback that stops this key stops the new sound.
  // The reference info may dangle afterwards, which is why the entry is looked up again.
  if (previous) previous(false);
  // The old callback may have stopped this very key.
  AudioInfo* live = LiveInfo(c, key);
  if (!live || live->snd.get() != snd) return;
  // A source taken over from the previous sound still has that sound's loop setting, so it is set
  // here as well as in CreateSoundObject.
  snd->setLoop(loopTime == -1 || loopTime > 1);
  snd->setSpatialBlend(Obj ? 1.f : 0.f);
  snd->setVolume(volume * ratio * categoryVolume(c));
  snd->setMute(categoryMute(c));
  snd->setClip(clip);
  snd->setTimeSamples(0);
  snd->setPitch(c == Category::SE ? soundSpeed : 1.f);
  snd->play();
  // An effect or voice that completes its plays reports false, the same value as an explicit stop.
  if (loopTime > 0) Schedule(*live, double(loopTime) * clip->length(), [this, c, key] { StopKey(c, key, false); });
  if (bFadeOutIn) {
    // FadeAudio takes the source's current volume as its starting point, so the volume is set to 0
    // first.
    snd->setVolume(0.f);
    FadeAudio(snd, volume * categoryVolume(c), fadeTime, nullptr);
  }
}

void AudioManager::StopKey(Category c, const std::string& key, bool value) {
  auto& m = map(c);
  AudioInfo* found = LiveInfo(c, key);
  if (!found) return;
  // The entry is moved out and erased before the release, whose callback may play under the same
  // key and must find it free.
  AudioInfo info = std::move(*found);
  m.erase(key);
  __SetAudioWeight();
  FreeSoundSource(info, value);
}

void AudioManager::StopAll(Category c) {
  // The keys are copied because stopping erases entries and callbacks may add some. A sound that a
  // callback starts under a key not still ahead in this list keeps playing.
  std::vector<std::string> keys;
  for (auto& [k, _] : map(c)) keys.push_back(k);
  for (const std::string& k : keys) StopKey(c, k, false);
}

void AudioManager::StopSE(const std::string& key) { StopKey(Category::SE, key, false); }
void AudioManager::StopAllSE() { StopAll(Category::SE); }
void AudioManager::StopVoice(const std::string& key) { StopKey(Category::Voice, key, false); }
void AudioManager::StopAllVoice() { StopAll(Category::Voice); }

void AudioManager::clear() {
  soundSpeed = 1.f;
  StopAllBGM();
  StopAllSE();
  StopAllVoice();
  // Fades still running (sounds stopped or replaced with a fade) end now, releasing their sources
  // with their callbacks, before the pool goes.
  for (AudioFadeInfo& f : fadeAudios) f.passTime = f.fadeTime;
  AdvanceFades(0.f);
  // Drops fades that those callbacks may have started.
  fadeAudios.clear();
  // Both lists hold pooled sources; sources under scene objects stay with their objects.
  for (auto* list : {&activeAudioSource, &freeAudioSource}) {
    for (auto& r : *list)
      if (r) {
        r->stop();
        engine::destroy(r->gameObject());
      }
    list->clear();
  }
}

void AudioManager::OnClear(GameObject*) { clear(); }

float AudioManager::GetAudioLength(const std::string& path) {
  if (path.empty()) return -1.f;
  AudioClip* clip = LoadClip(path);
  return clip ? clip->length() : -1.f;
}

}  // namespace halvorn
