#include <gtest/gtest.h>

#include <random>

#include "util/QuickLZ.h"
#include "util_support.h"

namespace halvorn {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& in) {
  auto r = QuickLZ::Compress(in);
  EXPECT_TRUE(r.ok()) << r.message();
  return r.ok() ? *r : Bytes{};
}

// Worked out by hand from the format:
//   "abc" x 8 then "0123456789A" (35 bytes). Positions 0-2 are literals; at 3, "abc" hashes to
//   slot ((0x636261 >> 12) ^ 0x636261) & 0xfff = 0x457, which holds position 0, so a match
//   starts; it runs 21 bytes (to position 24, the last at which a match may end, 35 - 11).
//   Length 21 > 17 needs the 3-byte code: (0x457 << 4) = 0x4570 little-endian, then 21.
//   The 11 closing bytes are literals. 15 items, one control word with only bit 3 set.
//   Body: 4 + 3 + 3 + 11 = 21 bytes; with the short header 24 = 0x18; 35 = 0x23.
//   Header byte: 0x40 | level 1 << 2 | compressed = 0x45.
TEST(QuickLZ, GoldenBytesOfAShortInput) {
  const Bytes input = test::Bytes("abcabcabcabcabcabcabcabc0123456789A");
  const Bytes expected = {0x45, 0x18, 0x23,        // header
                          0x08, 0x00, 0x00, 0x80,  // control word
                          'a',  'b',  'c',         // literals
                          0x70, 0x45, 0x15,        // match, 21 bytes
                          '0',  '1',  '2',  '3',  '4', '5', '6', '7', '8', '9', 'A'};
  EXPECT_EQ(Compress(input), expected);
  auto back = QuickLZ::Decompress(expected);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, input);
}

TEST(QuickLZ, GoldenBytesOfAStoredInput) {
  // Too short to gain anything: stored, short header, flag byte without the compressed bit.
  EXPECT_EQ(Compress(test::Bytes("hi!")), (Bytes{0x44, 0x06, 0x03, 'h', 'i', '!'}));
  EXPECT_EQ(Compress({}), (Bytes{0x44, 0x03, 0x00}));
}

struct Input {
  const char* name;
  Bytes bytes;
};

std::vector<Input> Inputs() {
  Bytes runs;
  for (int i = 0; i < 4000; ++i) runs.insert(runs.end(), static_cast<size_t>(i % 300 + 1), static_cast<uint8_t>(i));
  return {
      {"empty", {}},
      {"one byte", {7}},
      {"13 bytes", test::Bytes("aaaaaaaaaaaaa")},
      {"14 bytes", test::Bytes("aaaaaaaaaaaaaa")},
      {"tiny text", test::Bytes("hello hello hello hello")},
      {"incompressible 64 KiB", test::RandomBytes(64 * 1024, 1)},
      {"highly repetitive 1 MiB", Bytes(1 << 20, 0)},
      {"runs of every length", runs},
      {"log-like 1 MiB", test::TextBytes(1 << 20, 3)},
      {"random then text",
       [] {
         Bytes b = test::RandomBytes(3000, 2);
         Bytes t = test::TextBytes(3000, 2);
         b.insert(b.end(), t.begin(), t.end());
         return b;
       }()},
  };
}

TEST(QuickLZ, RoundTripsAndHeaders) {
  for (const auto& [name, bytes] : Inputs()) {
    SCOPED_TRACE(name);
    Bytes stream = Compress(bytes);
    ASSERT_FALSE(stream.empty());
    const uint8_t flags = stream[0];
    EXPECT_EQ(flags & 0x40, 0x40);
    EXPECT_EQ((flags >> 2) & 3, 1);  // level 1
    EXPECT_EQ(flags & 0x30, 0);
    const bool longHeader = flags & 2;
    EXPECT_EQ(longHeader, stream.size() > 255 || bytes.size() > 255);
    EXPECT_EQ(QuickLZ::SizeCompressed(stream), static_cast<int64_t>(stream.size()));
    EXPECT_EQ(QuickLZ::SizeDecompressed(stream), static_cast<int64_t>(bytes.size()));
    // Never more than the stored form.
    EXPECT_LE(stream.size(), bytes.size() + (longHeader ? 9u : 3u));
    auto back = QuickLZ::Decompress(stream);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, bytes);
  }
}

// Inputs of every size up to 600 bytes (across the short/long header and the closing-literal
// boundaries) made of runs, copies from near and far back, and noise.
TEST(QuickLZ, RoundTripsMixedInputsOfEverySize) {
  std::mt19937 rng(99);
  for (size_t size = 0; size <= 600; ++size) {
    Bytes in;
    while (in.size() < size) {
      switch (rng() % 4) {
        case 0: in.insert(in.end(), 1 + rng() % 40, static_cast<uint8_t>(rng() % 4)); break;
        case 1:
          if (!in.empty()) {
            size_t from = rng() % in.size(), len = 3 + rng() % 60;
            for (size_t i = 0; i < len; ++i) in.push_back(in[from + i]);
          }
          break;
        case 2: in.push_back(static_cast<uint8_t>(rng())); break;
        default: in.insert(in.end(), {'a', 'b', 'c'}); break;
      }
    }
    in.resize(size);
    SCOPED_TRACE(size);
    auto back = QuickLZ::Decompress(Compress(in));
    ASSERT_TRUE(back.ok()) << back.message();
    ASSERT_EQ(*back, in);
  }
}

TEST(QuickLZ, CompressesWhatRepeatsAndStoresWhatDoesNot) {
  EXPECT_EQ(Compress(test::RandomBytes(64 * 1024, 1))[0] & 1, 0);
  Bytes zeros = Compress(Bytes(1 << 20, 0));
  EXPECT_EQ(zeros[0] & 1, 1);
  EXPECT_LT(zeros.size(), (1u << 20) / 50);
  Bytes text = Compress(test::TextBytes(1 << 20, 3));
  EXPECT_LT(text.size(), (1u << 20) * 2 / 3);
}

TEST(QuickLZ, ClosingLiteralsIgnoreTheirControlBits) {
  // The decoder takes the last 11 bytes as literals whatever their control bits say; a stream
  // with those bits set still decodes (as the reference decoder would).
  const Bytes input = test::Bytes("abcabcabcabcabcabcabcabc0123456789A");
  Bytes stream = Compress(input);
  stream[3 + 1] |= 0xF0;  // bits 12-15: items 12-14 are closing literals (positions 32-34)
  auto back = QuickLZ::Decompress(stream);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, input);
}

TEST(QuickLZ, DamagedStreamsAreErrorsAndNeverOverrun) {
  const Bytes input = test::TextBytes(20000, 9);
  const Bytes stream = Compress(input);
  ASSERT_EQ(stream[0] & 1, 1);
  struct Case {
    const char* name;
    Bytes stream;
  };
  auto edited = [&](size_t at, uint8_t value) {
    Bytes s = stream;
    s[at] = value;
    return s;
  };
  const std::vector<Case> hard = {
      {"empty", {}},
      {"level 3 header", edited(0, 0x4F)},
      {"streaming buffer flag", edited(0, static_cast<uint8_t>(stream[0] | 0x10))},
      {"cut header", Bytes(stream.begin(), stream.begin() + 5)},
      {"cut body", Bytes(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2))},
      {"size smaller than the header",
       [&] {
         Bytes s = stream;
         s[1] = 2;
         s[2] = s[3] = s[4] = 0;
         return s;
       }()},
      {"control word without its top bit", edited(12, 0x00)},
  };
  for (const auto& c : hard) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(QuickLZ::Decompress(c.stream).ok());
  }
  // A stored stream whose sizes disagree.
  Bytes stored = Compress(test::Bytes("hi!"));
  stored[2] = 4;
  EXPECT_FALSE(QuickLZ::Decompress(stored).ok());
  // Claimed size far beyond what the body could produce.
  Bytes huge = stream;
  huge[5] = huge[6] = huge[7] = 0xFF;
  huge[8] = 0x7F;
  EXPECT_FALSE(QuickLZ::Decompress(huge).ok());

  // Random damage: an error or some output of the stated size, never a crash or overrun
  // (the sanitizer builds check the latter).
  std::mt19937 rng(12345);
  for (int i = 0; i < 2000; ++i) {
    Bytes s = stream;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) s[9 + rng() % (s.size() - 9)] = static_cast<uint8_t>(rng());
    auto r = QuickLZ::Decompress(s);
    if (r.ok()) {
      EXPECT_EQ(r->size(), input.size());
    }
  }
  // Trailing bytes after the stated size are not part of the stream.
  Bytes padded = stream;
  padded.insert(padded.end(), {1, 2, 3});
  auto r = QuickLZ::Decompress(padded);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, input);
}

}  // namespace
}  // namespace halvorn
