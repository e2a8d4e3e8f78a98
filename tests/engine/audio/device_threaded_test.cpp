// The device output on SDL's dummy driver: SDL's audio thread mixes while the main thread keeps
// changing the sources (volume, seek, pause, stop, replay) and destroys a playing clip; the run
// under ThreadSanitizer checks that the two threads share nothing unguarded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"

namespace {

using engine::audio::AudioSource;
using engine::audio::AudioSystem;

TEST(AudioDevice, TheDummyDeviceMixesWhileTheMainThreadChangesSources) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  engine::Runtime rt;
  AudioSystem* sys = AudioSystem::current();
  auto opened = sys->useDeviceOutput();
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(sys->output().name(), "device (dummy)");

  std::vector<float> samples(4800, 0.25f);
  auto clip = engine::AudioClip::fromSamples("c", 1, 48000, samples);
  std::vector<AudioSource*> sources;
  for (int i = 0; i < 4; ++i) {
    sources.push_back(engine::GameObject::create("s")->addComponent<AudioSource>());
    sources.back()->setClip(clip.get());
    sources.back()->setLoop(true);
    sources.back()->play();
  }
  sys->startCapture();
  const int64_t before = sys->mixedFrames();
  // Until SDL's thread has mixed at least a second's worth (it runs at the device's pace).
  for (int round = 0; sys->mixedFrames() < before + 48000 && round < 20000; ++round) {
    for (size_t k = 0; k < sources.size(); ++k) {
      AudioSource* s = sources[k];
      s->setVolume(float((round + int(k)) % 10) / 10.f);
      if (round % 7 == 0) s->setTimeSamples(round % 4800);
      if (round % 11 == 0) s->pause();
      if (round % 13 == 0) s->unPause();
      if (round % 17 == 0) s->play();
      (void)s->timeSamples();
      (void)s->isPlaying();
    }
    rt.loop().step(0.001);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(sys->mixedFrames(), before + 48000);
  // What the device got never leaves [-1, 1] and is not all silence.
  std::vector<float> out = sys->takeCaptured();
  ASSERT_FALSE(out.empty());
  float peak = 0;
  for (float v : out) {
    ASSERT_LE(std::abs(v), 1.f);
    peak = std::max(peak, std::abs(v));
  }
  EXPECT_GT(peak, 0.f);
  clip.reset();  // destroyed while four voices play it
  rt.loop().step(0.001);
  for (AudioSource* s : sources) EXPECT_FALSE(s->isPlaying());
}

}  // namespace
