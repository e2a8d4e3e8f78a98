// Playback through the frame clock: after each frame the test knows exactly which samples were
// mixed, so positions, gains, pitch, loops, pauses, delays, roll-off, listener settings, clipping,
// the voice limit and clips destroyed while playing are checked against the mixed output.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "support/TestSupport.h"

namespace {

using engine::AudioClip;
using engine::GameObject;
using engine::audio::AudioListener;
using engine::audio::AudioRolloffMode;
using engine::audio::AudioSource;
using engine::audio::AudioSystem;

struct Mixing : ::testing::Test {
  engine::Runtime rt;
  AudioSystem* sys = AudioSystem::current();
  Mixing() { sys->startCapture(); }

  // A mono clip whose every sample is `value`, or a ramp 0, 1/n, 2/n ... when ramp.
  std::unique_ptr<AudioClip> clip(int frames, float value, int rate = 48000, bool ramp = false) {
    std::vector<float> s(size_t(frames), value);
    if (ramp)
      for (int i = 0; i < frames; ++i) s[size_t(i)] = float(i) / float(frames);
    return AudioClip::fromSamples("c", 1, rate, s);
  }
  AudioSource* source(AudioClip* c, engine::Vector3 at = {}) {
    GameObject* g = GameObject::create("src");
    g->transform()->setPosition(at);
    auto* s = g->addComponent<AudioSource>();
    s->setClip(c);
    return s;
  }
  std::vector<float> step(double dt) {
    rt.loop().step(dt);
    return sys->takeCaptured();
  }
};

TEST_F(Mixing, EachFrameMixesExactlyItsTimeAndThePositionFollows) {
  auto c = clip(48000, 0.5f);
  AudioSource* s = source(c.get());
  s->setVolume(0.5f);
  s->play();
  EXPECT_TRUE(s->isPlaying());
  auto out = step(0.1);
  ASSERT_EQ(out.size(), 4800u * 2);
  for (float v : out) ASSERT_FLOAT_EQ(v, 0.25f);
  EXPECT_EQ(s->timeSamples(), 4800);
  EXPECT_NEAR(s->time(), 0.1f, 1e-6f);
  EXPECT_EQ(sys->mixedFrames(), 4800);

  // A seek is read back at once, before the mixer has applied it.
  s->setTime(0.75f);
  EXPECT_EQ(s->timeSamples(), 36000);
  out = step(0.25);  // 12000 frames, the last 0.25 s of the clip
  EXPECT_FLOAT_EQ(out[2 * 11999], 0.25f);
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->timeSamples(), 0);
  out = step(0.1);
  for (float v : out) ASSERT_EQ(v, 0.f);
}

TEST_F(Mixing, PitchResamplesAndLoopWraps) {
  auto c = clip(100, 0.f, 24000, true);  // a ramp at half the output rate
  AudioSource* s = source(c.get());
  s->setLoop(true);
  s->play();
  auto out = step(1.0 / 480);  // 100 output frames = 50 clip frames, with interpolation
  EXPECT_NEAR(out[2 * 1], 0.005f, 1e-6f);
  EXPECT_NEAR(out[2 * 99], 0.495f, 1e-6f);
  s->setPitch(2.f);  // now one clip frame per output frame
  out = step(1.0 / 480);
  EXPECT_NEAR(out[0], 0.50f, 1e-6f);
  EXPECT_NEAR(out[2 * 60], 0.10f, 1e-6f);  // wrapped past frame 100
  EXPECT_TRUE(s->isPlaying());
  EXPECT_EQ(s->timeSamples(), 50);
}

TEST_F(Mixing, PauseHoldsStopRewindsAndDelayedPlayWaits) {
  auto c = clip(48000, 0.5f);
  AudioSource* s = source(c.get());
  s->play();
  step(0.1);
  s->pause();
  EXPECT_FALSE(s->isPlaying());
  auto out = step(0.1);
  for (float v : out) ASSERT_EQ(v, 0.f);
  EXPECT_EQ(s->timeSamples(), 4800);
  s->unPause();
  step(0.1);
  EXPECT_EQ(s->timeSamples(), 9600);
  s->stop();
  EXPECT_EQ(s->timeSamples(), 0);

  s->playDelayed(0.05f);
  out = step(0.1);
  EXPECT_EQ(out[2 * 2399], 0.f);
  EXPECT_FLOAT_EQ(out[2 * 2400], 0.5f);
  EXPECT_EQ(s->timeSamples(), 2400);
}

TEST_F(Mixing, DistanceRollOffAgainstTheListener) {
  struct Case {
    AudioRolloffMode mode;
    float distance, blend, gain;
  };
  const std::vector<Case> cases = {
      {AudioRolloffMode::Linear, 0.5f, 1.f, 1.f},       {AudioRolloffMode::Linear, 5.5f, 1.f, 0.5f},
      {AudioRolloffMode::Linear, 20.f, 1.f, 0.f},       {AudioRolloffMode::Linear, 5.5f, 0.5f, 0.75f},
      {AudioRolloffMode::Logarithmic, 4.f, 1.f, 0.25f}, {AudioRolloffMode::Logarithmic, 40.f, 1.f, 0.1f},
      {AudioRolloffMode::Linear, 20.f, 0.f, 1.f},
  };
  GameObject* ears = GameObject::create("ears");
  ears->transform()->setPosition({10, 0, 0});
  ears->addComponent<AudioListener>();
  auto c = clip(48000, 1.f);
  for (const Case& k : cases) {
    AudioSource* s = source(c.get(), {10 + k.distance, 0, 0});
    s->setRolloffMode(k.mode);
    s->setMinDistance(1.f);
    s->setMaxDistance(10.f);
    s->setSpatialBlend(k.blend);
    s->play();
    auto out = step(0.01);
    EXPECT_NEAR(out[10], k.gain, 1e-5f) << int(k.mode) << " at " << k.distance;
    engine::destroyImmediate(s->gameObject());
  }
  // Moving the source changes its gain at the next frame.
  AudioSource* s = source(c.get(), {10.5f, 0, 0});
  s->setRolloffMode(AudioRolloffMode::Linear);
  s->setMaxDistance(10.f);
  s->setSpatialBlend(1.f);
  s->play();
  step(0.01);
  s->transform()->setPosition({15.5f, 0, 0});
  step(0.01);  // the new gain is sent at this frame's end, before its samples
  EXPECT_NEAR(step(0.01)[0], 0.5f, 1e-5f);
}

TEST_F(Mixing, ASecondListenerIsReported) {
  testsupport::LogCapture log;
  GameObject::create("a")->addComponent<AudioListener>();
  GameObject::create("b")->addComponent<AudioListener>();
  step(0.01);
  EXPECT_EQ(log.count("There are 2 audio listeners"), 1);
}

TEST_F(Mixing, ListenerVolumePauseAndTheFinalClip) {
  auto c = clip(48000, 0.8f);
  source(c.get())->play();
  source(c.get())->play();
  auto out = step(0.01);
  EXPECT_EQ(out[0], 1.f);  // 1.6 clipped
  AudioListener::setVolume(0.25f);
  out = step(0.01);
  EXPECT_FLOAT_EQ(out[0], 0.4f);
  AudioListener::setPause(true);
  out = step(0.01);
  EXPECT_EQ(out[0], 0.f);
}

TEST_F(Mixing, BeyondTheVoiceLimitTheLeastImportantAreSilent) {
  sys->mixer().setMaxRealVoices(2);
  auto c = clip(48000, 0.1f);
  std::vector<AudioSource*> s;
  for (int p : {200, 10, 100}) {
    s.push_back(source(c.get()));
    s.back()->setPriority(p);
    s.back()->setVolume(p / 256.f);
    s.back()->play();
  }
  auto out = step(0.01);
  EXPECT_NEAR(out[0], 0.1f * (10 + 100) / 256.f, 1e-6f);
  EXPECT_EQ(s[0]->timeSamples(), 480);  // still advancing
}

TEST_F(Mixing, AClipDestroyedWhilePlayingStopsItsSourceSafely) {
  auto c = clip(48000, 0.5f);
  AudioSource* s = source(c.get());
  s->play();
  step(0.01);
  c.reset();  // the mixer may be between blocks; its voice still holds the samples
  EXPECT_FALSE(s->isPlaying());
  step(0.01);
  auto out = step(0.01);
  for (float v : out) ASSERT_EQ(v, 0.f);
  EXPECT_EQ(sys->mixer().voiceCount(), 0);
}

TEST_F(Mixing, DisablingOrChangingTheClipStops) {
  auto c = clip(48000, 0.5f);
  AudioSource* s = source(c.get());
  s->play();
  s->setEnabled(false);
  EXPECT_FALSE(s->isPlaying());
  s->setEnabled(true);  // plays on enable, as playOnAwake asks
  EXPECT_TRUE(s->isPlaying());
  auto other = clip(100, 0.1f);
  s->setClip(other.get());
  EXPECT_FALSE(s->isPlaying());
}

}  // namespace
