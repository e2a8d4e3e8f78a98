// QuickLZ level 1. The two sides share one rule that the stream never spells out: both keep a
// table of 4096 positions indexed by a hash of the 3 bytes found there, and a match names its
// source by table slot, not by distance. The decoder can hash a position only once its 3 bytes
// are out, so when it meets a match at position p its table holds positions up to p - 3 (and
// none inside earlier matches, except each match's first byte). The compressor keeps its table
// exactly in step with that view, so every slot it names holds the same position on both sides.
#include "util/QuickLZ.h"

#include <array>
#include <cstring>

namespace halvorn {

namespace {

constexpr uint8_t kFlagCompressed = 0x01;
constexpr uint8_t kFlagLongHeader = 0x02;
constexpr uint8_t kLevelShift = 2;
constexpr uint8_t kLevelMask = 0x0C;
constexpr uint8_t kStreamingMask = 0x30;  // streaming-buffer setting; ours is 0 (self-contained)
constexpr uint8_t kAlwaysSet = 0x40;
constexpr size_t kShortHeader = 3, kLongHeader = 9;

constexpr size_t kHashSlots = 4096;
constexpr size_t kMinMatch = 3, kMaxMatch = 255, kMaxShortMatch = 17;
// The last 11 bytes are always literals: the reference decoder copies them without looking at
// the control bits.
constexpr size_t kLiteralTail = 11;
constexpr uint32_t kControlTop = 0x80000000u;
constexpr int kItemsPerControl = 31;

constexpr size_t kNoPosition = SIZE_MAX;

uint32_t HashAt(const uint8_t* p) {
  uint32_t fetch = p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
  return ((fetch >> 12) ^ fetch) & (kHashSlots - 1);
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLe32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Writes the header in front of `body` (which starts with room for a long header).
std::vector<uint8_t> Finish(std::vector<uint8_t> body, size_t bodySize, size_t rawSize, bool compressed) {
  uint8_t flags = kAlwaysSet | (QuickLZ::Level << kLevelShift) | (compressed ? kFlagCompressed : 0);
  if (bodySize + kShortHeader <= 255 && rawSize <= 255) {
    body.erase(body.begin(), body.begin() + (kLongHeader - kShortHeader));
    body[0] = flags;
    body[1] = static_cast<uint8_t>(bodySize + kShortHeader);
    body[2] = static_cast<uint8_t>(rawSize);
    body.resize(kShortHeader + bodySize);
    return body;
  }
  body[0] = flags | kFlagLongHeader;
  PutLe32(&body[1], static_cast<uint32_t>(bodySize + kLongHeader));
  PutLe32(&body[5], static_cast<uint32_t>(rawSize));
  body.resize(kLongHeader + bodySize);
  return body;
}

std::vector<uint8_t> Stored(std::span<const uint8_t> source) {
  std::vector<uint8_t> out(kLongHeader + source.size());
  if (!source.empty()) std::memcpy(out.data() + kLongHeader, source.data(), source.size());
  return Finish(std::move(out), source.size(), source.size(), false);
}

struct Header {
  bool compressed;
  size_t headerSize, total, rawSize;
};

enum class HeaderStatus { Ok, Short, Invalid };

HeaderStatus ReadHeader(std::span<const uint8_t> s, Header& h) {
  if (s.empty()) return HeaderStatus::Short;
  const uint8_t flags = s[0];
  if ((flags & kLevelMask) >> kLevelShift != QuickLZ::Level || (flags & kStreamingMask) != 0)
    return HeaderStatus::Invalid;
  h.compressed = flags & kFlagCompressed;
  h.headerSize = (flags & kFlagLongHeader) ? kLongHeader : kShortHeader;
  if (s.size() < h.headerSize) return HeaderStatus::Short;
  if (h.headerSize == kLongHeader) {
    h.total = GetLe32(&s[1]);
    h.rawSize = GetLe32(&s[5]);
  } else {
    h.total = s[1];
    h.rawSize = s[2];
  }
  if (h.total < h.headerSize) return HeaderStatus::Invalid;
  return HeaderStatus::Ok;
}

}  // namespace

engine::Result<std::vector<uint8_t>> QuickLZ::Compress(std::span<const uint8_t> source) {
  const size_t n = source.size();
  if (n > MaxInput) return engine::Error::invalidArgument("input too large for a QuickLZ stream");
  if (n < kLiteralTail + kMinMatch) return Stored(source);

  const uint8_t* in = source.data();
  // Worst case: every byte a literal, plus a control word per 31 items. Past that size the
  // stored form is smaller and compression stops early.
  std::vector<uint8_t> out(kLongHeader + 4 + n + n / kItemsPerControl * 4 + 8);
  uint8_t* base = out.data() + kLongHeader;
  const size_t budget = n;  // body bytes beyond which storing wins
  size_t pos = 4;           // body write position; the first control word goes at 0
  size_t controlAt = 0;
  uint32_t control = 0;
  int items = 0;

  auto flushControl = [&] { PutLe32(base + controlAt, control | kControlTop); };
  auto nextItem = [&](bool match) {
    if (items == kItemsPerControl) {
      flushControl();
      controlAt = pos;
      pos += 4;
      control = 0;
      items = 0;
    }
    if (match) control |= 1u << items;
    ++items;
  };

  // The table as the decoder will have it at each position (see the top of this file).
  std::array<size_t, kHashSlots> table;
  table.fill(kNoPosition);
  size_t hashed = 0;
  auto hashUpTo = [&](size_t last) {
    for (; hashed <= last; ++hashed) table[HashAt(in + hashed)] = hashed;
  };
  const size_t matchEndLimit = n - kLiteralTail;  // no match reaches past this
  size_t p = 0;
  while (p < n) {
    if (pos > budget) return Stored(source);
    if (p + kMinMatch <= matchEndLimit) {
      if (p >= kMinMatch) hashUpTo(p - kMinMatch);
      const uint32_t h = HashAt(in + p);
      const size_t o = table[h];
      if (o != kNoPosition && std::memcmp(in + o, in + p, kMinMatch) == 0) {
        const size_t maxLen = std::min(kMaxMatch, matchEndLimit - p);
        size_t len = kMinMatch;
        while (len < maxLen && in[o + len] == in[p + len]) ++len;
        nextItem(true);
        if (len <= kMaxShortMatch) {
          const uint32_t code = h << 4 | static_cast<uint32_t>(len - 2);
          base[pos++] = static_cast<uint8_t>(code);
          base[pos++] = static_cast<uint8_t>(code >> 8);
        } else {
          const uint32_t code = h << 4;
          base[pos++] = static_cast<uint8_t>(code);
          base[pos++] = static_cast<uint8_t>(code >> 8);
          base[pos++] = static_cast<uint8_t>(len);
        }
        // The decoder hashes up to the match's first byte and skips the rest of it.
        hashUpTo(p);
        hashed = p + len;
        p += len;
        continue;
      }
    }
    nextItem(false);
    base[pos++] = in[p++];
  }
  flushControl();
  if (pos >= n) return Stored(source);
  return Finish(std::move(out), pos, n, true);
}

engine::Result<std::vector<uint8_t>> QuickLZ::Decompress(std::span<const uint8_t> stream) {
  Header h{};
  switch (ReadHeader(stream, h)) {
    case HeaderStatus::Short: return engine::Error::invalidData("QuickLZ stream is truncated");
    case HeaderStatus::Invalid: return engine::Error::invalidData("not a QuickLZ level-1 stream");
    case HeaderStatus::Ok: break;
  }
  if (h.total > stream.size()) return engine::Error::invalidData("QuickLZ stream is truncated");
  const uint8_t* in = stream.data() + h.headerSize;
  const size_t inSize = h.total - h.headerSize;
  const size_t n = h.rawSize;

  if (!h.compressed) {
    if (inSize != n) return engine::Error::invalidData("QuickLZ stored stream has the wrong size");
    return std::vector<uint8_t>(in, in + n);
  }
  // Every item takes at least one byte and yields at most 255 (a 3-byte match code), so a size
  // beyond 85 times the body is damage; checked before the output is allocated.
  if (n > inSize * (kMaxMatch / 3)) return engine::Error::invalidData("QuickLZ stream is damaged");

  std::vector<uint8_t> out(n);
  uint8_t* dst = out.data();
  std::array<size_t, kHashSlots> table;
  table.fill(kNoPosition);
  size_t hashed = 0;  // positions below this are in the table (or inside a match)
  auto hashUpTo = [&](size_t last) {
    for (; hashed <= last && hashed + kMinMatch <= n; ++hashed) table[HashAt(dst + hashed)] = hashed;
  };
  const size_t tailStart = n > kLiteralTail ? n - kLiteralTail : 0;

  size_t src = 0, d = 0;
  uint32_t control = 1;
  const char* damaged = "QuickLZ stream is damaged";
  const char* truncated = "QuickLZ stream is truncated";
  while (d < n) {
    if (control == 1) {
      if (inSize - src < 4) return engine::Error::invalidData(truncated);
      control = GetLe32(in + src);
      src += 4;
      if (!(control & kControlTop)) return engine::Error::invalidData(damaged);
    }
    if (control & 1) {
      if (inSize - src < 2) return engine::Error::invalidData(truncated);
      const uint32_t code = in[src] | static_cast<uint32_t>(in[src + 1]) << 8;
      const uint32_t slot = code >> 4 & (kHashSlots - 1);
      size_t len;
      if (code & 0xf) {
        len = (code & 0xf) + 2;
        src += 2;
      } else {
        if (inSize - src < 3) return engine::Error::invalidData(truncated);
        len = in[src + 2];
        src += 3;
      }
      const size_t from = table[slot];
      if (len < kMinMatch || from == kNoPosition || len > n - d) return engine::Error::invalidData(damaged);
      for (size_t i = 0; i < len; ++i) dst[d + i] = dst[from + i];  // may overlap forwards
      hashUpTo(d);
      hashed = d + len;
      d += len;
      control >>= 1;
      continue;
    }
    if (d >= tailStart) {
      // The closing literals: the control bits no longer matter, only their words' places.
      while (d < n) {
        if (control == 1) {
          if (inSize - src < 4) return engine::Error::invalidData(truncated);
          src += 4;
          control = kControlTop;
        }
        if (src == inSize) return engine::Error::invalidData(truncated);
        dst[d++] = in[src++];
        control >>= 1;
      }
      break;
    }
    if (src == inSize) return engine::Error::invalidData(truncated);
    dst[d++] = in[src++];
    control >>= 1;
    if (d >= kMinMatch) hashUpTo(d - kMinMatch);
  }
  return out;
}

int64_t QuickLZ::SizeCompressed(std::span<const uint8_t> stream) {
  Header h{};
  return ReadHeader(stream, h) == HeaderStatus::Ok ? static_cast<int64_t>(h.total) : -1;
}

int64_t QuickLZ::SizeDecompressed(std::span<const uint8_t> stream) {
  Header h{};
  return ReadHeader(stream, h) == HeaderStatus::Ok ? static_cast<int64_t>(h.rawSize) : -1;
}

}  // namespace halvorn
