// Decoding clips: every WAV sample format to the same floats, Ogg Vorbis headers and samples,
// streamed and whole decoding of the same file mixing the same output, broken files refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "OggEncoder.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/ClipDecoder.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"

namespace {

using engine::AudioClip;
using engine::AudioEncoding;

// Appends the low bytes of v, lowest first, as RIFF stores numbers: 22050 (0x5622) in 4 bytes
// becomes 22 56 00 00.
void put(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// Wraps data in a 16-byte format chunk and a data chunk. The RIFF size counts what follows it, 36
// bytes plus the data. No pad byte is added, so data should have an even length.
std::string wav(int format, int channels, int rate, int bits, const std::string& data) {
  std::string body = "WAVEfmt ";
  put(body, 16, 4);
  put(body, uint32_t(format), 2);
  put(body, uint32_t(channels), 2);
  put(body, uint32_t(rate), 4);
  put(body, uint32_t(rate * channels * bits / 8), 4);
  put(body, uint32_t(channels * bits / 8), 2);
  put(body, uint32_t(bits), 2);
  body += "data";
  put(body, uint32_t(data.size()), 4);
  body += data;
  std::string s = "RIFF";
  put(s, uint32_t(body.size()), 4);
  return s + body;
}

// Null when the bytes are refused. On success the caller owns the clip; the downcast relies on
// having asked for AudioClip's own type.
std::unique_ptr<AudioClip> load(const std::string& bytes) {
  auto made = engine::makeAsset(AudioClip::staticType(), "clip", bytes);
  if (!made) return nullptr;
  return std::unique_ptr<AudioClip>(static_cast<AudioClip*>(made->release()));
}

TEST(AudioClipDecoding, EveryWavSampleFormatGivesTheSameFloats) {
  // Full negative, half negative, zero, half positive, as each format writes them.
  struct Case {
    const char* name;
    int format, bits;
    std::string data;
  };
  std::string f32;
  // Copied in the host's byte order, so this case assumes a little-endian machine.
  for (float v : {-1.f, -0.5f, 0.f, 0.5f}) f32.append(reinterpret_cast<const char*>(&v), 4);
  // 8-bit samples are unsigned around 0x80, so 0x40 is (64 - 128) / 128 = -0.5; the wider integers
  // are signed, lowest byte first, so 16-bit 0xC000 is -16384 / 32768 = -0.5. Brace lists keep the
  // zero bytes, where a C string literal would stop at the first.
  const std::vector<Case> cases = {
      {"8-bit", 1, 8, std::string{char(0x00), char(0x40), char(0x80), char(0xC0)}},
      {"16-bit", 1, 16, std::string{char(0x00), char(0x80), char(0x00), char(0xC0), 0, 0, char(0x00), char(0x40)}},
      {"24-bit", 1, 24, std::string{0, 0, char(0x80), 0, 0, char(0xC0), 0, 0, 0, 0, 0, char(0x40)}},
      {"32-bit", 1, 32, std::string{0, 0, 0, char(0x80), 0, 0, 0, char(0xC0), 0, 0, 0, 0, 0, 0, 0, char(0x40)}},
      {"float", 3, 32, f32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clip = load(wav(c.format, 1, 22050, c.bits, c.data));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->samples(), 4);
    EXPECT_EQ(clip->frequency(), 22050);
    auto samples = engine::audio::decodeClip(*clip);
    ASSERT_TRUE(samples) << samples.error().message;
    ASSERT_EQ((*samples)->size(), 4u);
    const float want[] = {-1.f, -0.5f, 0.f, 0.5f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR((**samples)[size_t(i)], want[i], 1e-6f) << i;
  }
}

TEST(AudioClipDecoding, UnsupportedWavEncodingsAreRefused) {
  EXPECT_FALSE(load(wav(2, 1, 8000, 4, "ab")));                    // ADPCM
  EXPECT_FALSE(load(wav(3, 1, 8000, 64, std::string(16, '\0'))));  // 64-bit float
  // Tag 1 is accepted above at 8, 16, 24 and 32 bits, so here it is the width that is refused.
  EXPECT_FALSE(load(wav(1, 1, 8000, 12, std::string(6, '\0'))));
}

std::vector<float> sine(int frames, int channels, int rate, float hz, float amp) {
  std::vector<float> s(size_t(frames) * size_t(channels));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[size_t(i * channels + c)] = amp * std::sin(6.2831853f * hz * float(i) / float(rate) + float(c));
  return s;
}

// n counts floats, not frames; a stride equal to the channel count measures one channel. An empty
// range gives 0.
double rms(const float* p, size_t n, size_t stride = 1) {
  double sum = 0;
  size_t k = 0;
  for (size_t i = 0; i < n; i += stride, ++k) sum += double(p[i]) * p[i];
  return k ? std::sqrt(sum / double(k)) : 0;
}

TEST(AudioClipDecoding, OggVorbisLoadsWithItsHeaderAndDecodesItsSamples) {
  const auto pcm = sine(22050, 2, 44100, 440.f, 0.5f);
  std::string ogg = audiotest::encodeOgg(pcm, 2, 44100);
  EXPECT_EQ(&engine::assetTypeForExtension(".OGG"), &AudioClip::staticType());
  auto clip = load(ogg);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->format().encoding, AudioEncoding::Vorbis);
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->frequency(), 44100);
  // Exact although Vorbis codes whole blocks: the last page's position tells where the samples
  // end.
  EXPECT_EQ(clip->samples(), 22050);
  EXPECT_NEAR(clip->length(), 0.5f, 1e-6f);
  EXPECT_FALSE(engine::audio::clipStreams(*clip));
  auto samples = engine::audio::decodeClip(*clip);
  ASSERT_TRUE(samples) << samples.error().message;
  ASSERT_EQ((*samples)->size(), pcm.size());
  // Lossy, but the level of a 0.5 sine (rms 0.354) survives.
  EXPECT_NEAR(rms((*samples)->data(), pcm.size()), rms(pcm.data(), pcm.size()), 0.02);

  std::string broken = ogg;
  // An Ogg page header is 27 bytes plus, here, one segment length, so the packet starts at 28 with
  // its type byte and the name at 29. The page's checksum stops matching too.
  broken[28 + 1] = 'X';  // "vorbis" of the identification header
  EXPECT_FALSE(load(broken));
  EXPECT_FALSE(load(ogg.substr(0, 20)));
}

TEST(AudioClipDecoding, ALongOggStreamsAndMixesLikeTheWholeDecodedClip) {
  engine::Runtime rt;
  const int rate = 48000;
  const auto pcm = sine(rate * 11, 1, rate, 220.f, 0.4f);
  auto clip = load(audiotest::encodeOgg(pcm, 1, rate));
  ASSERT_TRUE(clip);
  ASSERT_TRUE(engine::audio::clipStreams(*clip));
  // The reference comes from the same lossy file, not from pcm, so the coding loss cancels and the
  // tolerance can be 1e-6.
  auto whole = engine::audio::decodeClip(*clip);
  ASSERT_TRUE(whole);

  auto* sys = engine::audio::AudioSystem::current();
  sys->startCapture();
  auto* src = engine::GameObject::create("s")->addComponent<engine::audio::AudioSource>();
  src->setClip(clip.get());
  src->setTime(5.0f);  // a seek into the stream
  src->play();
  for (int i = 0; i < 10; ++i) rt.loop().step(0.1);
  std::vector<float> out = sys->takeCaptured();
  ASSERT_EQ(out.size(), size_t(rate) * 2);
  // The clip is mono, so second 5 starts at index 240000, while the captured output is stereo and
  // is read at 2 * i, its left channel.
  const float* want = (*whole)->data() + 5 * rate;
  for (size_t i = 0; i < size_t(rate); i += 997) EXPECT_NEAR(out[2 * i], want[i], 1e-6f) << i;
  EXPECT_NEAR(src->time(), 6.0f, 1e-4f);
}

}  // namespace
