// gzip members (zlib, raw deflate with our own header and footer) and LZMA buffers (liblzma).
// The 7z operations live in SevenZip.cpp.
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "util/CompressPlugin.h"

namespace halvorn {

namespace {

// Two magic bytes, method, flags, four bytes of time, extra flags and system; optional fields come
// after these.
constexpr size_t kGzipHeaderSize = 10;
// The CRC-32 of the plain data, then its length, four bytes each.
constexpr size_t kGzipFooterSize = 8;
constexpr uint8_t kOsLengthInTime = 0xFE;  // marks a header whose time field holds the member size
constexpr uint8_t kOsUnknown = 0xFF;

// Flags of the gzip header (RFC 1952, 2.3.1).
constexpr uint8_t kFlagHcrc = 0x02, kFlagExtra = 0x04, kFlagName = 0x08, kFlagComment = 0x10;
// unGzip refuses a header with one of these bits set, since it cannot know what they would add.
constexpr uint8_t kFlagReserved = 0xE0;

// Written byte by byte, so neither byte order nor alignment matters: 0x01020304 is stored as 04 03
// 02 01.
void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetLe32(const uint8_t* p) {
  // Each byte is widened first; as a plain int, p[3] << 24 could run into the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLe64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// zlib counts in uInt; long buffers are fed in pieces of at most this much.
constexpr size_t kZChunk = UINT_MAX;

// Cuts a long size instead of wrapping it: 5 GiB gives 4 GiB - 1 now, and the calling loop feeds
// the rest in later rounds.
uInt ZAvail(size_t n) { return static_cast<uInt>(std::min(n, kZChunk)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// gzip

int64_t lzip::gzip(std::span<const uint8_t> source, std::span<uint8_t> outBuffer, int level, bool addHeader,
                   bool addFooter, bool overrideDateTimeWithLength) {
  // Levels out of range are pulled in, not refused. zlib gets 9 at most; MaxLevel also raises
  // memLevel from 8 to 9, which spends more memory on compression.
  level = std::clamp(level, 0, MaxLevel);
  const int zlevel = std::min(level, 9);
  const int memLevel = level == MaxLevel ? 9 : 8;

  z_stream zs{};
  // Negative window bits select raw deflate, so zlib adds no header or trailer of its own to those
  // written below.
  if (deflateInit2(&zs, zlevel, Z_DEFLATED, -MAX_WBITS, memLevel, Z_DEFAULT_STRATEGY) != Z_OK) return -1;

  const size_t head = addHeader ? kGzipHeaderSize : 0;
  const size_t foot = addFooter ? kGzipFooterSize : 0;
  // Stays 0 where the subtraction would wrap: 12 bytes with header and footer (18) leave no room,
  // and the whole output goes to the scratch buffer.
  const size_t room = outBuffer.size() > head + foot ? outBuffer.size() - head - foot : 0;

  // Deflate straight into the caller's buffer; if that runs out, go on into a scratch buffer
  // only to learn the size needed.
  uint8_t scratch[64 * 1024];
  size_t inPos = 0, outPos = 0, overflow = 0;
  for (;;) {
    if (zs.avail_in == 0 && inPos < source.size()) {
      zs.next_in = const_cast<Bytef*>(source.data() + inPos);
      zs.avail_in = ZAvail(source.size() - inPos);
      inPos += zs.avail_in;
    }
    bool intoCaller = outPos < room;
    if (intoCaller) {
      zs.next_out = outBuffer.data() + head + outPos;
      zs.avail_out = ZAvail(room - outPos);
    } else {
      zs.next_out = scratch;
      zs.avail_out = sizeof scratch;
    }
    uInt before = zs.avail_out;
    // Z_FINISH starts once the last piece is handed over, and from then on each call repeats it,
    // as zlib requires. An empty source finishes from the first round.
    int flush = inPos == source.size() ? Z_FINISH : Z_NO_FLUSH;
    int rc = deflate(&zs, flush);
    size_t produced = before - zs.avail_out;
    (intoCaller ? outPos : overflow) += produced;
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR only says that this round made no progress; the next one brings new room or
    // input.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      deflateEnd(&zs);
      return -1;
    }
  }
  deflateEnd(&zs);

  const uint64_t total = head + outPos + overflow + foot;
  // The result is then larger than outBuffer.size(), which is how a caller tells "too small" from
  // success; it is also the size to retry with. The buffer may already hold part of the data.
  if (overflow > 0 || total > outBuffer.size()) return static_cast<int64_t>(total);

  // Comes after the deflate data because the time field can hold the total, which is not known
  // earlier.
  if (addHeader) {
    uint8_t* h = outBuffer.data();
    h[0] = 0x1f;
    h[1] = 0x8b;
    h[2] = Z_DEFLATED;
    h[3] = 0;  // no name, comment, extra field or header CRC
    // The size fits the 4-byte field for anything below 4 GiB; larger members stay unmarked.
    bool marked = overrideDateTimeWithLength && total <= UINT32_MAX;
    PutLe32(h + 4, marked ? static_cast<uint32_t>(total) : 0);
    // The extra flags: 2 for the strongest compression, 4 for the fastest.
    h[8] = zlevel >= 9 ? 2 : (zlevel == 1 ? 4 : 0);
    h[9] = marked ? kOsLengthInTime : kOsUnknown;
  }
  if (addFooter) {
    uLong crc = crc32_z(0L, Z_NULL, 0);
    crc = crc32_z(crc, source.data(), source.size());
    uint8_t* f = outBuffer.data() + head + outPos;
    PutLe32(f, static_cast<uint32_t>(crc));
    // gzip keeps the length modulo 2^32: a source of 5 GiB is recorded as 1 GiB.
    PutLe32(f + 4, static_cast<uint32_t>(source.size()));
  }
  return static_cast<int64_t>(total);
}

int64_t lzip::gzipCompressedSize(std::span<const uint8_t> source, size_t offset) {
  // The offset is checked first, so the subtraction cannot wrap.
  if (offset > source.size() || source.size() - offset < kGzipHeaderSize) return 0;
  const uint8_t* h = source.data() + offset;
  if (h[0] != 0x1f || h[1] != 0x8b || h[9] != kOsLengthInTime) return 0;
  // The stored total includes header and footer, so offset plus this value is where a following
  // member would start. Headers without the mark give 0 above.
  return GetLe32(h + 4);
}

int64_t lzip::gzipUncompressedSize(std::span<const uint8_t> source) {
  if (source.size() < 4) return -1;
  // Takes the last four bytes as the footer's length field without looking at the header, so the
  // buffer must end with the member. Lengths of 4 GiB and more come out modulo 2^32.
  return GetLe32(source.data() + source.size() - 4);
}

int64_t lzip::unGzip(std::span<const uint8_t> source, std::span<uint8_t> outBuffer, bool hasHeader, bool hasFooter) {
  size_t pos = 0;
  if (hasHeader) {
    // A lone 0x1f may be the start of a gzip header, so it counts as cut short; another single
    // byte is wrong already.
    if (source.size() < 2) return source.empty() || source[0] == 0x1f ? Truncated : BadHeader;
    if (source[0] != 0x1f || source[1] != 0x8b) return BadHeader;
    if (source.size() < kGzipHeaderSize) return Truncated;
    if (source[2] != Z_DEFLATED || (source[3] & kFlagReserved)) return BadHeader;
    const uint8_t flags = source[3];
    pos = kGzipHeaderSize;
    // The optional parts have a fixed order: extra field, name, comment, header CRC. `pos` must
    // pass each one present to find the next.
    if (flags & kFlagExtra) {
      if (source.size() - pos < 2) return Truncated;
      // Low byte first: 05 01 means 261 bytes.
      size_t xlen = source[pos] | static_cast<size_t>(source[pos + 1]) << 8;
      pos += 2;
      if (source.size() - pos < xlen) return Truncated;
      pos += xlen;
    }
    for (uint8_t f : {kFlagName, kFlagComment}) {
      if (!(flags & f)) continue;
      const uint8_t* end = static_cast<const uint8_t*>(std::memchr(source.data() + pos, 0, source.size() - pos));
      if (!end) return Truncated;
      pos = static_cast<size_t>(end - source.data()) + 1;
    }
    if (flags & kFlagHcrc) {
      if (source.size() - pos < 2) return Truncated;
      // Covers the header up to the CRC field itself, so it is taken before `pos` moves on; only
      // the low 16 bits are stored.
      uint32_t crc = static_cast<uint32_t>(crc32_z(0L, source.data(), pos));
      uint32_t stored = source[pos] | static_cast<uint32_t>(source[pos + 1]) << 8;
      if ((crc & 0xffff) != stored) return BadHeader;
      pos += 2;
    }
  }

  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return CorruptData;
  size_t inPos = pos, outPos = 0;
  int rc = Z_OK;
  for (;;) {
    if (zs.avail_in == 0 && inPos < source.size()) {
      zs.next_in = const_cast<Bytef*>(source.data() + inPos);
      zs.avail_in = ZAvail(source.size() - inPos);
      inPos += zs.avail_in;
    }
    uint8_t probe;
    bool full = outPos == outBuffer.size();
    // With the caller's buffer full, one more byte of room tells "ended exactly here" apart
    // from "there is more".
    zs.next_out = full ? &probe : outBuffer.data() + outPos;
    zs.avail_out = full ? 1 : ZAvail(outBuffer.size() - outPos);
    uInt before = zs.avail_out;
    rc = inflate(&zs, Z_NO_FLUSH);
    size_t produced = before - zs.avail_out;
    if (full && produced > 0) {
      inflateEnd(&zs);
      return BufferTooSmall;
    }
    outPos += produced;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
      inflateEnd(&zs);
      return CorruptData;
    }
    // Z_BUF_ERROR alone is not final, as the next round may bring input or room. With all input
    // used up and no end seen, the stream is cut short.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inPos == source.size()) {
      inflateEnd(&zs);
      return Truncated;
    }
  }
  // `inPos` counts what zlib was given, not what it used: 100 given with 8 left over puts the
  // footer at 92.
  const size_t consumed = inPos - zs.avail_in;
  inflateEnd(&zs);

  if (hasFooter) {
    if (source.size() - consumed < kGzipFooterSize) return Truncated;
    const uint8_t* f = source.data() + consumed;
    uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), outBuffer.data(), outPos);
    if (GetLe32(f) != static_cast<uint32_t>(crc)) return CrcMismatch;
    // Compared modulo 2^32, as gzip() writes it. Without a footer neither the CRC nor the length
    // is checked.
    if (GetLe32(f + 4) != static_cast<uint32_t>(outPos)) return SizeMismatch;
  }
  return static_cast<int64_t>(outPos);
}

// ---------------------------------------------------------------------------------------------
// LZMA buffers

namespace {

// Buffers without a header do not record their properties; decompressBuffer rebuilds them from
// this preset, so both directions must share it.
constexpr uint32_t kLzmaPreset = 6;
constexpr uint64_t kUnknownLength = UINT64_MAX;

// The dictionary never needs to be larger than the data; a small one keeps the encoder's memory
// (about 10 times the dictionary) in proportion to short texts.
lzma_options_lzma EncoderOptions(size_t inputSize) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, kLzmaPreset);
  // Doubles from the minimum of 4096 until it covers the input, at most to the preset's size:
  // 10000 bytes get 16384.
  uint32_t dict = LZMA_DICT_SIZE_MIN;
  while (dict < inputSize && dict < opt.dict_size) dict <<= 1;
  opt.dict_size = std::min(dict, opt.dict_size);
  return opt;
}

const char* LzmaError(lzma_ret rc) {
  switch (rc) {
    case LZMA_MEM_ERROR: return "out of memory";
    case LZMA_OPTIONS_ERROR: return "unsupported LZMA properties";
    case LZMA_DATA_ERROR: return "LZMA data is damaged";
    case LZMA_BUF_ERROR: return "LZMA data is truncated";
    default: return "LZMA error";
  }
}

struct LzmaStream {
  lzma_stream s = LZMA_STREAM_INIT;
  // Frees the coder on each way out, early error returns included.
  ~LzmaStream() { lzma_end(&s); }
};

}  // namespace

engine::Result<std::vector<uint8_t>> lzma::compressBuffer(std::span<const uint8_t> inBuffer, bool makeHeader) {
  lzma_options_lzma opt = EncoderOptions(inBuffer.size());
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};

  std::vector<uint8_t> out;
  size_t pos = 0;
  if (makeHeader) {
    // The five property bytes come first, then the plain length in eight bytes.
    out.resize(HeaderSize);
    if (lzma_properties_encode(&filters[0], out.data()) != LZMA_OK)
      return engine::Error::invalidData("unsupported LZMA properties");
    PutLe64(out.data() + 5, inBuffer.size());
    pos = HeaderSize;
  }

  LzmaStream stream;
  if (lzma_ret rc = lzma_raw_encoder(&stream.s, filters); rc != LZMA_OK)
    return engine::Error::invalidData(LzmaError(rc));
  // Slack for data that does not shrink: 6400 bytes get 6400 + 100 + 256 after the header. The
  // loop enlarges the buffer if that is not enough.
  out.resize(pos + inBuffer.size() + inBuffer.size() / 64 + 256);
  stream.s.next_in = inBuffer.data();
  stream.s.avail_in = inBuffer.size();
  for (;;) {
    if (pos == out.size()) out.resize(out.size() * 3 / 2);
    stream.s.next_out = out.data() + pos;
    stream.s.avail_out = out.size() - pos;
    lzma_ret rc = lzma_code(&stream.s, LZMA_FINISH);
    pos = out.size() - stream.s.avail_out;
    if (rc == LZMA_STREAM_END) break;
    if (rc != LZMA_OK) return engine::Error::invalidData(LzmaError(rc));
  }
  out.resize(pos);
  return out;
}

engine::Result<std::vector<uint8_t>> lzma::decompressBuffer(std::span<const uint8_t> inBuffer, bool useHeader,
                                                            int64_t customLength) {
  uint8_t props[5];
  uint64_t expected = kUnknownLength;
  std::span<const uint8_t> data = inBuffer;
  if (useHeader) {
    if (inBuffer.size() < HeaderSize) return engine::Error::invalidData("LZMA buffer is shorter than its header");
    std::memcpy(props, inBuffer.data(), 5);
    expected = GetLe64(inBuffer.data() + 5);
    data = inBuffer.subspan(HeaderSize);
  } else {
    // SIZE_MAX yields the preset's full dictionary, which is at least as large as the one
    // compressBuffer chose.
    lzma_options_lzma opt = EncoderOptions(SIZE_MAX);
    lzma_filter f{LZMA_FILTER_LZMA1, &opt};
    lzma_properties_encode(&f, props);
  }
  // A positive length from the caller overrides the header's; 0 or less leaves that in force, or
  // the length unknown.
  if (customLength > 0) expected = static_cast<uint64_t>(customLength);

  lzma_filter filters[] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, props, sizeof props) != LZMA_OK)
    return engine::Error::invalidData("unsupported LZMA properties");
  auto* opt = static_cast<lzma_options_lzma*>(filters[0].options);
  // liblzma allocated the options with malloc, as no allocator was given, so they are released
  // with free.
  std::unique_ptr<void, void (*)(void*)> optOwner(opt, std::free);
  if (expected != kUnknownLength) {
    // A known length lets the decoder stop there (an end marker is accepted too) and bounds
    // the dictionary, whatever the header claims.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    opt->ext_size_low = static_cast<uint32_t>(expected);
    opt->ext_size_high = static_cast<uint32_t>(expected >> 32);
    // A stated length of 1000 gives 4096, the minimum; 1 MiB under a claimed 8 MiB gives 1 MiB.
    // The inner max keeps the upper bound from falling below the lower, which clamp requires.
    opt->dict_size = static_cast<uint32_t>(
        std::clamp<uint64_t>(expected, LZMA_DICT_SIZE_MIN, std::max<uint64_t>(opt->dict_size, LZMA_DICT_SIZE_MIN)));
  }

  LzmaStream stream;
  if (lzma_ret rc = lzma_raw_decoder(&stream.s, filters); rc != LZMA_OK)
    return engine::Error::invalidData(LzmaError(rc));

  std::vector<uint8_t> out;
  // Trust the stated length only so far: a damaged header must not allocate gigabytes up front.
  constexpr uint64_t kMaxReserve = 64u << 20;
  // At least one byte, so that the decoder has room to write even when the stated length is 0.
  out.resize(expected != kUnknownLength ? std::max<uint64_t>(std::min(expected, kMaxReserve), 1)
                                        : std::max<size_t>(data.size() * 4, 4096));
  stream.s.next_in = data.data();
  stream.s.avail_in = data.size();
  size_t pos = 0;
  for (;;) {
    if (pos == out.size()) {
      size_t grow = out.size() * 2;
      // Stops one byte past the stated length, enough for the check below to see output that is
      // too long: 100 MiB starts at 64 MiB and grows to 100 MiB + 1.
      if (expected != kUnknownLength) grow = static_cast<size_t>(std::min<uint64_t>(grow, expected + 1));
      out.resize(std::max(grow, pos + 1));
    }
    stream.s.next_out = out.data() + pos;
    stream.s.avail_out = out.size() - pos;
    lzma_ret rc = lzma_code(&stream.s, LZMA_FINISH);
    pos = out.size() - stream.s.avail_out;
    if (expected != kUnknownLength && pos > expected)
      return engine::Error::invalidData("LZMA data is longer than its stated length");
    if (rc == LZMA_STREAM_END) break;
    if (rc != LZMA_OK) return engine::Error::invalidData(LzmaError(rc));
  }
  // An end marker can close the stream early, so a clean end alone does not prove the length.
  if (expected != kUnknownLength && pos != expected)
    return engine::Error::invalidData("LZMA data is shorter than its stated length");
  out.resize(pos);
  return out;
}

}  // namespace halvorn
