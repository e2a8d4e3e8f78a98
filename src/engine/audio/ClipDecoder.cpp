/*
 * Turns clip bytes into interleaved floats in one of two ways. decodeClip converts a whole clip,
 * reading PCM and float data directly and Vorbis through a temporary ClipStream, and clipSamples
 * caches the result on the clip. A ClipStream wraps a vorbisfile decoder whose callbacks read
 * shared bytes in memory; after open it is read forward in blocks or moved by seek.
 */
#include "engine/audio/ClipDecoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace engine::audio {

namespace {

// Shares ownership of the bytes, so a stream can go on reading after the clip that supplied them
// is gone. pos stays within 0..size.
struct MemoryFile {
  std::shared_ptr<const std::string> bytes;
  size_t pos = 0;
};

size_t readMemory(void* out, size_t size, size_t count, void* source) {
  auto* f = static_cast<MemoryFile*>(source);
  size_t want = size * count;
  size_t left = f->bytes->size() - f->pos;
  size_t n = std::min(want, left);
  std::memcpy(out, f->bytes->data() + f->pos, n);
  f->pos += n;
  // As with fread, the result counts whole items, and 0 tells the decoder that the data has ended.
  return size ? n / size : 0;
}

int seekMemory(void* source, ogg_int64_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(source);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(f->pos) : int64_t(f->bytes->size());
  int64_t to = base + offset;
  // The size itself is a valid target, since vorbisfile seeks to the end to learn the length. A
  // refused seek leaves pos as it was.
  if (to < 0 || to > int64_t(f->bytes->size())) return -1;
  f->pos = size_t(to);
  return 0;
}

long tellMemory(void* source) { return long(static_cast<MemoryFile*>(source)->pos); }

float pcmSample(const unsigned char* p, int32_t bits) {
  switch (bits) {
    // 8-bit PCM is unsigned with silence at 128, so 0 gives -1 and 255 gives 127/128.
    case 8: return (float(p[0]) - 128.f) / 128.f;
    case 16: return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.f;
    case 24: {
      // The bytes fill the top of the word so that the shift back down spreads the sign: FF FF FF
      // becomes 0xFFFFFF00 and then -1, not 16777215.
      int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
      return float(v) / 8388608.f;
    }
    default: {
      int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
      return float(double(v) / 2147483648.0);
    }
  }
}

}  // namespace

struct ClipStream::Impl {
  // vorbisfile keeps the address of this member as its data source, so it lives in the same heap
  // object as the decoder and must not move.
  MemoryFile file;
  OggVorbis_File vf{};
  bool opened = false;
  ~Impl() {
    // A failed open has already cleaned up after itself, so only an opened decoder is cleared.
    if (opened) ov_clear(&vf);
  }
};

Result<std::unique_ptr<ClipStream>> ClipStream::open(std::shared_ptr<const std::string> bytes) {
  if (!bytes) return Error::invalidData("no Ogg data");
  std::unique_ptr<ClipStream> s(new ClipStream());
  s->impl_ = std::make_unique<Impl>();
  s->impl_->file.bytes = std::move(bytes);
  // There is no close callback because the shared pointer owns the bytes.
  ov_callbacks cb{&readMemory, &seekMemory, nullptr, &tellMemory};
  if (ov_open_callbacks(&s->impl_->file, &s->impl_->vf, nullptr, 0, cb) != 0)
    return Error::invalidData("not a readable Ogg Vorbis stream");
  s->impl_->opened = true;
  vorbis_info* info = ov_info(&s->impl_->vf, -1);
  if (!info || info->channels <= 0) return Error::invalidData("Ogg Vorbis stream without channels");
  s->channels_ = info->channels;
  return s;
}

ClipStream::~ClipStream() = default;

// The decoder often returns fewer frames than asked for, so this loops until the request is met. A
// short count therefore means the end of the stream or an error.
int64_t ClipStream::read(float* out, int64_t frames) {
  int64_t done = 0;
  while (done < frames) {
    float** planes = nullptr;
    int section = 0;
    long n = ov_read_float(&impl_->vf, &planes, int(std::min<int64_t>(frames - done, 4096)), &section);
    // A hole is a gap in the data that decoding can continue past; other negative results end the
    // read.
    if (n == OV_HOLE) continue;
    if (n <= 0) break;
    // A chained stream may change its channel count; the extra channels are dropped, missing ones
    // repeat the last.
    vorbis_info* info = ov_info(&impl_->vf, section);
    int have = info ? info->channels : channels_;
    for (long i = 0; i < n; ++i)
      for (int c = 0; c < channels_; ++c) out[(done + i) * channels_ + c] = planes[std::min(c, have - 1)][i];
    done += n;
  }
  return done;
}

bool ClipStream::seek(int64_t frame) { return ov_pcm_seek(&impl_->vf, ogg_int64_t(std::max<int64_t>(frame, 0))) == 0; }

bool clipStreams(const AudioClip& clip) {
  // A clip of exactly 10 s is still decoded whole, and PCM or float clips never stream, whatever
  // their length.
  return clip.format().encoding == AudioEncoding::Vorbis && clip.length() > kStreamingThresholdSeconds;
}

Result<std::shared_ptr<const std::vector<float>>> decodeClip(const AudioClip& clip) {
  const AudioClipFormat& f = clip.format();
  if (f.channels <= 0) return Error::invalidData("audio clip without channels");
  const std::string& bytes = clip.data();
  auto out = std::make_shared<std::vector<float>>();
  if (f.encoding == AudioEncoding::Vorbis) {
    auto stream = ClipStream::open(clip.sharedData());
    if (!stream) return stream.error();
    const int32_t ch = (*stream)->channels();
    std::vector<float> block(size_t(4096) * size_t(ch));
    // The declared length only sizes the reservation; the real length is whatever the stream
    // yields.
    out->reserve(size_t(std::max<int64_t>(f.samples, 0)) * size_t(ch));
    while (int64_t n = (*stream)->read(block.data(), 4096))
      out->insert(out->end(), block.begin(), block.begin() + n * ch);
    // The clip's channel count is the header's; a stream that disagrees is broken.
    if (ch != f.channels) return Error::invalidData("Ogg Vorbis stream changes its channel count");
    return std::shared_ptr<const std::vector<float>>(std::move(out));
  }
  const int32_t bits = f.encoding == AudioEncoding::Float ? 32 : f.bitsPerSample;
  const size_t width = size_t(bits / 8);
  if (width == 0) return Error::invalidData("audio clip with no sample size");
  // Takes the smaller of what the bytes hold and what the format declares: 1000 bytes of 16-bit
  // stereo declared as 300 frames give min(500, 600) = 500 samples.
  const size_t count = std::min(bytes.size() / width, size_t(std::max<int64_t>(f.samples, 0)) * size_t(f.channels));
  out->resize(count);
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (f.encoding == AudioEncoding::Float) {
    std::memcpy(out->data(), p, count * sizeof(float));
    for (float& v : *out)
      if (!(v == v)) v = 0.f;  // NaN would poison every mix it enters
  } else {
    for (size_t i = 0; i < count; ++i) (*out)[i] = pcmSample(p + i * width, bits);
  }
  return std::shared_ptr<const std::vector<float>>(std::move(out));
}

Result<std::shared_ptr<const std::vector<float>>> clipSamples(AudioClip& clip) {
  if (clip.decoded()) return clip.decoded();
  auto samples = decodeClip(clip);
  // A failure is not cached, so the next call tries to decode again.
  if (!samples) return samples.error();
  clip.setDecoded(*samples);
  return *samples;
}

}  // namespace engine::audio
