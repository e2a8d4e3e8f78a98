// The audio service on the frame-driven mixer clock: plays counted in game time, fades read from
// the source and from the mixed output, ducking ramps, category volumes, replacement on a key,
// pooling, clear, keys whose source was destroyed, and the service through its script bindings.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioBindings.h"
#include "audio/AudioManager.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/lua/LuaState.h"

namespace {

using engine::AudioClip;
using engine::GameObject;
using engine::audio::AudioSource;
using engine::audio::AudioSystem;
using halvorn::AudioManager;
using Ease = engine::tween::Ease;

// At 48 kHz one such frame mixes 960 sample frames, and 50 of them make a second.
constexpr double kDt = 0.02;

// Gives each test a runtime, its audio system and one AudioManager. The members stand in
// dependency order: the runtime has to exist before the audio system is looked up and before a
// game object is created.
struct Service : ::testing::Test {
  engine::Runtime rt;
  AudioSystem* sys = AudioSystem::current();
  AudioManager* am = GameObject::create("AudioManager")->addComponent<AudioManager>();
  std::vector<std::string> calls;

  Service() { sys->startCapture(); }
  // These values are static and outlive the fixture, so a test that changed one would otherwise
  // affect the next.
  ~Service() override {
    AudioManager::defaultBGMVolume = 0.8f;
    AudioManager::defaultSceneVolume = 1.f;
    AudioManager::defaultVoiceVolume = 1.f;
    AudioManager::soundSpeed = 1.f;
  }
  // A mono 48 kHz clip of constant `value`.
  std::unique_ptr<AudioClip> clip(double seconds, float value = 0.5f) {
    // The duration is turned into a whole number of samples, so 0.5 s gives 24000.
    return AudioClip::fromSamples("c", 1, 48000, std::vector<float>(size_t(seconds * 48000), value));
  }
  // Logs the flag together with the name, because the tests tell apart endings that pass true and
  // endings that pass false.
  AudioManager::Callback note(const std::string& name) {
    return [this, name](bool v) { calls.push_back(name + (v ? ":true" : ":false")); };
  }
  void frames(int n, double dt = kDt) {
    for (int i = 0; i < n; ++i) rt.loop().step(dt);
  }
  // Null when the key is not in the map, which is why tests fetch the source before they stop it.
  AudioSource* bgm(const std::string& key) {
    auto it = am->audioBGM.find(key);
    return it == am->audioBGM.end() ? nullptr : it->second.snd.get();
  }
  // Mean level of the left channel over what was mixed since the last call.
  float level() {
    // Taking the samples empties the capture, so tests also call this just to discard what came
    // before a measurement.
    auto out = sys->takeCaptured();
    double sum = 0;
    // The two channels are interleaved, so every second value belongs to the left one.
    for (size_t i = 0; i < out.size(); i += 2) sum += out[i];
    return out.empty() ? 0.f : float(sum / double(out.size() / 2));
  }
};

TEST_F(Service, MusicWithLoopTimeTwoEndsAfterExactlyTwiceItsLength) {
  auto c = clip(0.5);
  std::string key = am->PlayBGMWithClip(false, 1, c.get(), 1.f, 2, note("bgm"), false, 0.f, Ease::Linear);
  EXPECT_EQ(key, "BGM_1");
  AudioSource* s = bgm(key);
  ASSERT_TRUE(s);
  // The source itself loops without end; the service counts the plays and stops it.
  EXPECT_TRUE(s->loop());
  frames(49);  // 0.98 s
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(s->isPlaying());
  frames(1);  // 1.00 s mixed: the stop falls due in the next update, before its samples
  EXPECT_TRUE(calls.empty());
  frames(1);
  EXPECT_EQ(calls, std::vector<std::string>{"bgm:true"});
  EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(am->audioBGM.empty());
  // Exactly two plays went out: 1 s of the clip's level, then silence.
  auto out = sys->takeCaptured();
  // 51 frames of 960 samples in two channels.
  ASSERT_EQ(out.size(), size_t(51 * 960 * 2));
  // The last sample of the first second carries 0.5 at the default music volume 0.8, and the next
  // one is already silent.
  EXPECT_FLOAT_EQ(out[2 * (48000 - 1)], 0.5f * 0.8f);
  EXPECT_EQ(out[2 * 48000], 0.f);
}

TEST_F(Service, AnEffectWithLoopTimeTwoEndsWithFalse) {
  auto c = clip(0.2);
  am->PlaySoundWithClip(3, c.get(), 1.f, 2, note("se"), nullptr, false, 0.f, Ease::Linear);
  // Two plays of 0.2 s take exactly these 20 frames, and the stop falls due in the update after
  // them.
  frames(20);
  EXPECT_TRUE(calls.empty());
  frames(2);
  EXPECT_EQ(calls, std::vector<std::string>{"se:false"});
  EXPECT_TRUE(am->audioSE.empty());
}

TEST_F(Service, AOneSecondFadeIsLinearInTheSourceAndInTheMix) {
  auto a = clip(5, 1.f), b = clip(5, 1.f);
  // Two tracks play side by side. Only a is faded, while b stays at full level as a steady part of
  // the mix.
  am->PlayBGMWithClip(false, 1, a.get(), 0.5f, -1, note("a"), false, 0.f, Ease::Linear);
  am->PlayBGMWithClip(false, 2, b.get(), 0.5f, -1, nullptr, false, 0.f, Ease::Linear);
  AudioSource* s = bgm("BGM_1");
  frames(1, 0.025);
  level();
  am->StopBGMWithTrack(1, 1.f, Ease::Linear);
  const float full = 0.5f * 0.8f;  // volume x weight 1 x BGMVolume
  int done = 0;
  for (float at : {0.25f, 0.5f, 0.75f}) {
    SCOPED_TRACE(at);
    // Whole frames from the start of the fade: 0.25 s is 10 frames of 0.025 s.
    const int until = int(std::lround(at / 0.025));
    // Runs to one frame before the checkpoint and discards that sound, so the level below covers a
    // single frame.
    frames(until - done - 1, 0.025);
    level();
    frames(1, 0.025);
    done = until;
    // At 0.25 s the source is at 0.4 x 0.75 = 0.3, and with b's 0.4 the mix is at 0.7.
    EXPECT_NEAR(s->volume(), full * (1 - at), 1e-4f);
    // The frame's samples were mixed after its update, at the volume the fade set in it.
    EXPECT_NEAR(level(), full + full * (1 - at), 1e-4f);
  }
  EXPECT_TRUE(calls.empty());
  // These bring the fade to 40 frames, one full second, where the callback is due.
  frames(10, 0.025);
  EXPECT_EQ(calls, std::vector<std::string>{"a:false"});
  EXPECT_FALSE(s->isPlaying());
}

TEST_F(Service, AFadeOfLengthZeroAppliesAtOnce) {
  auto a = clip(1);
  am->PlayBGMWithClip(false, 1, a.get(), 1.f, -1, note("a"), true, 0.f, Ease::Linear);
  AudioSource* s = bgm("BGM_1");
  // The full volume is there before a frame has run.
  EXPECT_FLOAT_EQ(s->volume(), 0.8f);
  frames(1);
  EXPECT_TRUE(am->fadeAudios.empty());
  EXPECT_FLOAT_EQ(s->volume(), 0.8f);
  am->StopBGMWithKey("BGM_1", 0.f, Ease::Linear);
  // The volume falls inside the stop call, while the callback and the emptied fade list are looked
  // at after the next frame.
  EXPECT_EQ(s->volume(), 0.f);
  frames(1);
  EXPECT_EQ(calls, std::vector<std::string>{"a:false"});
  EXPECT_TRUE(am->fadeAudios.empty());
}

TEST_F(Service, AVoiceDucksMusicToHalfOverHalfASecondAndBack) {
  auto m = clip(5), v = clip(5);
  am->PlayBGMWithClip(false, 1, m.get(), 1.f, -1, nullptr, false, 0.f, Ease::Linear);
  AudioSource* music = bgm("BGM_1");
  frames(30);  // the ramp of the music's own start is over
  EXPECT_FLOAT_EQ(music->volume(), 0.8f);
  std::string key = am->PlayVoiceWithClip(1, v.get(), 1.f, -1, nullptr, nullptr, false, 0.f, Ease::Linear);
  frames(12);
  // 12 frames are 0.24 s of the 0.5 s ramp, so the ratio has gone from 1 to 0.76 and the volume is
  // 0.608.
  EXPECT_NEAR(music->volume(), 0.8f * (1 - 0.5f * 12 * 0.02f / 0.5f), 1e-4f);
  frames(13);  // 0.5 s
  EXPECT_NEAR(music->volume(), 0.4f, 1e-5f);
  EXPECT_FLOAT_EQ(am->_currBGMWeightRatio, 0.5f);
  level();
  frames(1);
  // Music at volume 0.4 and voice at volume 1, both playing a clip of level 0.5, add up to 0.7.
  EXPECT_NEAR(level(), 0.4f * 0.5f + 0.5f, 1e-4f);
  am->StopVoice(key);
  // The way back takes the same 25 frames, or 0.5 s.
  frames(25);
  EXPECT_NEAR(music->volume(), 0.8f, 1e-5f);
}

TEST_F(Service, EffectsLowerOnlyTheMusic) {
  auto m = clip(5), e = clip(5);
  am->PlayBGMWithClip(false, 1, m.get(), 1.f, -1, nullptr, false, 0.f, Ease::Linear);
  am->PlaySoundWithClip(1, e.get(), 1.f, -1, nullptr, nullptr, false, 0.f, Ease::Linear);
  frames(30);
  // A playing effect brings the music to 0.625 of its volume, here 0.5. The effect keeps its own
  // full volume.
  EXPECT_NEAR(bgm("BGM_1")->volume(), 0.8f * 0.625f, 1e-5f);
  EXPECT_NEAR(am->audioSE.begin()->second.snd->volume(), 1.f, 1e-5f);
}

TEST_F(Service, CategoryVolumeAppliesToEveryKeyAndRaisesItsEvent) {
  auto a = clip(5), b = clip(5);
  float seen = -1;
  // The handler refers to a local variable and the event is static, so it has to be cleared before
  // the test returns.
  AudioManager::BGMVolumeChanged = [&](float v) { seen = v; };
  am->PlayBGMWithClip(false, 1, a.get(), 0.6f, -1, nullptr, false, 0.f, Ease::Linear);
  am->PlayBGMWithClip(false, 2, b.get(), 0.4f, -1, nullptr, false, 0.f, Ease::Linear);
  frames(30);
  AudioManager::SetBGMVolume(0.5f);
  EXPECT_EQ(seen, 0.5f);
  // The new category volume is multiplied by the volume each track was started with, giving 0.3
  // and 0.2.
  EXPECT_FLOAT_EQ(bgm("BGM_1")->volume(), 0.5f * 0.6f);
  EXPECT_FLOAT_EQ(bgm("BGM_2")->volume(), 0.5f * 0.4f);
  AudioManager::SetBGMMute(true);
  EXPECT_TRUE(bgm("BGM_1")->mute());
  AudioManager::SetBGMMute(false);
  AudioManager::BGMVolumeChanged = nullptr;
}

TEST_F(Service, ReplacingMusicWithContinueKeepsTheFraction) {
  auto a = clip(2), b = clip(4);
  for (bool fade : {false, true}) {
    SCOPED_TRACE(fade);
    am->PlayBGMWithClip(false, 1, a.get(), 1.f, -1, nullptr, false, 0.f, Ease::Linear);
    frames(25);  // 0.5 s of 2 s: a quarter
    // The first argument asks the new clip to continue at the old one's fraction of its length.
    // The loop tries this with an immediate switch and with a fade.
    am->PlayBGMWithClip(true, 1, b.get(), 1.f, -1, nullptr, fade, 0.5f, Ease::Linear);
    EXPECT_EQ(bgm("BGM_1")->timeSamples(), 48000);  // a quarter of 4 s
    // Stops the music and lets 0.6 s pass, so that the second round starts its own first track.
    am->StopAllBGM();
    frames(30);
  }
}

TEST_F(Service, TheSameTrackOnTheSameObjectRestartsOnTheSameSource) {
  auto c = clip(1);
  GameObject* hero = GameObject::create("hero");
  std::string k1 = am->PlaySoundWithClip(2, c.get(), 1.f, -1, note("first"), hero, false, 0.f, Ease::Linear);
  AudioSource* s = am->audioSE[k1].snd.get();
  // The key combines the object's instance id with the track number, so the same track on another
  // object gets another key.
  EXPECT_EQ(k1, "Sound_" + std::to_string(hero->instanceId()) + "_2");
  // The source sits on a child object named "audio" below hero, not on hero itself.
  EXPECT_EQ(s->gameObject()->transform()->parent()->gameObject()->name(), "audio");
  EXPECT_FLOAT_EQ(s->spatialBlend(), 1.f);
  frames(10);
  std::string k2 = am->PlaySoundWithClip(2, c.get(), 1.f, -1, note("second"), hero, false, 0.f, Ease::Linear);
  EXPECT_EQ(k1, k2);
  EXPECT_EQ(am->audioSE[k2].snd.get(), s);
  // The restart ends the first sound with false, and then the same source begins again at sample
  // 0.
  EXPECT_EQ(calls, std::vector<std::string>{"first:false"});
  EXPECT_EQ(s->timeSamples(), 0);
}

TEST_F(Service, UiSoundsUseConsecutiveTracksAndPlayToTheirEnd) {
  auto c = clip(0.1);
  am->soundTrack = 7;
  std::string a = am->PlayUIAudio(c.get(), 0.5f);
  std::string b = am->PlayUIAudio(c.get(), 0.25f);
  const std::string root = std::to_string(AudioManager::AudioRoot()->instanceId());
  EXPECT_EQ(a, "Sound_" + root + "_7");
  EXPECT_EQ(b, "Sound_" + root + "_8");
  // The counter moves on by one per sound, so quick repeats get different keys and overlap instead
  // of replacing each other.
  EXPECT_EQ(am->soundTrack, 9);
  frames(1);
  // Both at their own volume (fade-in of length 0) times the effect ratio 1.
  EXPECT_NEAR(level(), 0.5f * 0.5f + 0.25f * 0.5f, 1e-5f);
  // The 0.1 s clip fills five frames, and the sixth update finds both sounds finished.
  frames(5);
  EXPECT_TRUE(am->audioSE.empty());
}

TEST_F(Service, SoundSpeedSetsThePitchOfLaterEffectsOnly) {
  auto c = clip(1);
  AudioManager::soundSpeed = 2.f;
  am->PlaySoundWithClip(1, c.get(), 1.f, -1, nullptr, nullptr, false, 0.f, Ease::Linear);
  am->PlayVoiceWithClip(1, c.get(), 1.f, -1, nullptr, nullptr, false, 0.f, Ease::Linear);
  am->PlayBGMWithClip(false, 1, c.get(), 1.f, -1, nullptr, false, 0.f, Ease::Linear);
  EXPECT_EQ(am->audioSE.begin()->second.snd->pitch(), 2.f);
  EXPECT_EQ(am->audioVoice.begin()->second.snd->pitch(), 1.f);
  EXPECT_EQ(bgm("BGM_1")->pitch(), 1.f);
  frames(5);
  // Five frames of 960 samples, read at double speed, move the position by 9600.
  EXPECT_EQ(am->audioSE.begin()->second.snd->timeSamples(), 2 * 5 * 960);
}

TEST_F(Service, MissingClipsAndPaths) {
  EXPECT_EQ(am->PlaySoundWithClip(1, nullptr, 1.f, 1, note("none"), nullptr, false, 0.f, Ease::Linear), "");
  // Without a clip the caller still hears back at once, with true, and gets an empty key.
  EXPECT_EQ(calls, std::vector<std::string>{"none:true"});
  EXPECT_EQ(am->PlayBGM("", -1, false, 1.f, note("empty"), false, 0.f, Ease::Linear), "");
  // An unknown path still returns its key, but nothing is stored under it and the callback stays
  // silent.
  EXPECT_EQ(am->PlayBGM("No/such/clip", -1, false, 1.f, note("missing"), false, 0.f, Ease::Linear), "BGM_No/such/clip");
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(am->audioBGM.empty());
  EXPECT_EQ(am->GetAudioLength(""), -1.f);
  EXPECT_EQ(am->GetAudioLength("No/such/clip"), -1.f);
}

TEST_F(Service, ClearDestroysThePooledSources) {
  auto c = clip(1);
  am->PlaySoundWithClip(1, c.get(), 1.f, -1, nullptr, nullptr, false, 0.f, Ease::Linear);
  am->PlayBGMWithClip(false, 1, c.get(), 1.f, -1, note("fading"), false, 0.f, Ease::Linear);
  am->StopBGMWithTrack(1, 1.f, Ease::Linear);  // still fading when the clear comes
  // Engine references rather than plain pointers, because they can be tested after the objects are
  // destroyed.
  std::vector<engine::Ref<AudioSource>> pooled(am->activeAudioSource.begin(), am->activeAudioSource.end());
  ASSERT_EQ(pooled.size(), 2u);
  AudioManager::soundSpeed = 3.f;
  am->clear();
  EXPECT_EQ(AudioManager::soundSpeed, 1.f);
  // The interrupted fade ends with false, as a completed fade-out does.
  EXPECT_EQ(calls, std::vector<std::string>{"fading:false"});
  EXPECT_TRUE(am->activeAudioSource.empty());
  EXPECT_TRUE(am->freeAudioSource.empty());
  frames(1);
  for (auto& r : pooled) EXPECT_FALSE(r);
  EXPECT_EQ(sys->mixer().voiceCount(), 0);
}

TEST_F(Service, PooledSourcesUnderTheRootAreReused) {
  auto c = clip(1);
  std::string k = am->PlaySoundWithClip(1, c.get(), 1.f, -1, nullptr, nullptr, false, 0.f, Ease::Linear);
  AudioSource* first = am->audioSE[k].snd.get();
  am->StopSE(k);
  // Stopping moves the source to the free list and deactivates its object, ready for the next
  // sound.
  EXPECT_EQ(am->freeAudioSource.size(), 1u);
  EXPECT_FALSE(first->gameObject()->activeSelf());
  k = am->PlaySoundWithClip(2, c.get(), 1.f, -1, nullptr, nullptr, false, 0.f, Ease::Linear);
  // The new sound has another track and key, yet it takes the freed source.
  EXPECT_EQ(am->audioSE[k].snd.get(), first);
  EXPECT_TRUE(am->freeAudioSource.empty());
}

TEST_F(Service, AKeyWhoseSourceWasDestroyedIsDroppedWhereverItIsMet) {
  auto c = clip(5);
  GameObject* hero = GameObject::create("hero");
  std::string k = am->PlaySoundWithClip(1, c.get(), 1.f, 3, note("hero"), hero, false, 0.f, Ease::Linear);
  // Destroying hero takes the sound's child object with it, while the manager still holds the key.
  engine::destroyImmediate(hero);
  // A stop: nothing is touched, the key goes, no callback of a destroyed sound.
  am->StopSE(k);
  EXPECT_TRUE(am->audioSE.empty());
  EXPECT_TRUE(calls.empty());

  // A replacement with fade, and a scheduled stop, after the object went away.
  GameObject* other = GameObject::create("other");
  k = am->PlaySoundWithClip(1, c.get(), 1.f, 2, note("other"), other, false, 0.f, Ease::Linear);
  engine::destroyImmediate(other);
  // Two plays of 5 s are due to end after 500 frames, so 600 frames go past the scheduled stop.
  frames(600);  // its scheduled stop meets it
  EXPECT_TRUE(am->audioSE.empty());
  EXPECT_TRUE(calls.empty());

  // Music whose pooled source was destroyed: a fade-out finds nothing to fade.
  am->PlayBGMWithClip(false, 1, c.get(), 1.f, -1, note("bgm"), false, 0.f, Ease::Linear);
  engine::destroyImmediate(bgm("BGM_1")->gameObject());
  am->StopBGMWithTrack(1, 1.f, Ease::Linear);
  EXPECT_TRUE(am->fadeAudios.empty());
  EXPECT_TRUE(am->audioBGM.empty());
}

TEST_F(Service, ScriptsUseTheServiceThroughItsBindings) {
  engine::lua::LuaState L;
  halvorn::RegisterAudioBindings(L);
  auto c = clip(0.5);
  L.setGlobal("clip", c.get());
  // The script leaves out the trailing fade arguments and calls methods on the instance, but
  // reaches volumes, events and soundSpeed through the class table.
  L.doString(R"(
    am = MonoSingleton_AudioManager.Instance
    ended = nil
    key = am:PlayBGMWithClip(false, 4, clip, 1, 2, function(v) ended = v end)
    changed = nil
    AudioManager.SEVolumeChanged = function(v) changed = v end
    AudioManager.SEVolume = 0.5
    ui = am:PlayUIAudio(clip, 1)
    speed = AudioManager.soundSpeed
  )");
  EXPECT_EQ(L.doString("return key")[0].toString(), "BGM_4");
  EXPECT_EQ(L.doString("return changed")[0].toNumber(-1), 0.5);
  EXPECT_EQ(L.doString("return am.BGM_Weight + am.Voice_Weight")[0].toNumber(-1), 150);
  // Two plays of 0.5 s fill 50 frames, and the callback comes in the update of the next one.
  frames(51);
  EXPECT_TRUE(L.doString("return ended")[0].toBoolean());
  // The handler is a Lua function held by a static event, so it is removed while the Lua state
  // still exists.
  L.doString("am:clear() AudioManager.SEVolumeChanged = nil");
  EXPECT_TRUE(am->audioSE.empty());
}

}  // namespace
