/*
 * Runs buffers of different size and redundancy through lzma::compressBuffer and back through
 * lzma::decompressBuffer, with and without the header. The header is checked by reading its fields
 * directly and by exchanging files with the xz program in both directions. Damaged copies of one
 * good buffer must either fail with a message or decode to something other than the original. The
 * text functions of DCompress get a shorter round trip at the end.
 */
#include <gtest/gtest.h>

#include "util/CompressPlugin.h"
#include "util/DCompress.h"
#include "util_support.h"

namespace halvorn {
namespace {

std::string AsText(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

struct Input {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<Input> Inputs() {
  return {
      {"empty", {}},
      {"one byte", {'x'}},
      {"text", test::Bytes("local a = 1 -- \xe4\xb8\xad")},
      {"log-like 300 KiB", test::TextBytes(300 * 1024, 2)},
      {"repetitive 1 MiB", std::vector<uint8_t>(1 << 20, 'z')},
      {"random 64 KiB", test::RandomBytes(64 * 1024, 4)},
  };
}

// Reads from the highest byte down, so the byte at "at" ends up lowest: 2C 01 followed by six
// zeros gives 300. The caller must make sure that eight bytes are there, as nothing is checked
// here.
uint64_t Le64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

TEST(LzmaBuffer, RoundTripsWithHeader) {
  for (const auto& [name, bytes] : Inputs()) {
    SCOPED_TRACE(name);
    auto packed = lzma::compressBuffer(bytes, true);
    ASSERT_TRUE(packed.ok()) << packed.message();
    ASSERT_GE(packed->size(), lzma::HeaderSize);
    EXPECT_EQ((*packed)[0], 0x5D);  // lc=3, lp=0, pb=2
    // The length follows the properties byte and the four dictionary bytes, hence offset 5. The
    // size assertion above must come first, since it guards these reads.
    EXPECT_EQ(Le64(*packed, 5), bytes.size());
    auto back = lzma::decompressBuffer(*packed, true, 0);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, bytes);
  }
}

TEST(LzmaBuffer, RoundTripsWithoutHeader) {
  for (const auto& [name, bytes] : Inputs()) {
    SCOPED_TRACE(name);
    auto packed = lzma::compressBuffer(bytes, false);
    ASSERT_TRUE(packed.ok()) << packed.message();
    auto back = lzma::decompressBuffer(*packed, false, 0);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, bytes);
    // An empty input would pass 0 as the known length, which is the same call as the one just
    // made.
    if (!bytes.empty()) {
      auto known = lzma::decompressBuffer(*packed, false, static_cast<int64_t>(bytes.size()));
      ASSERT_TRUE(known.ok()) << known.message();
      EXPECT_EQ(*known, bytes);
    }
  }
}

TEST(LzmaBuffer, SmallInputsUseASmallDictionary) {
  auto packed = lzma::compressBuffer(test::Bytes("tiny"), true);
  ASSERT_TRUE(packed.ok());
  // Bytes 1 to 4 hold the dictionary size, low byte first, so 4096 is stored as 00 10 00 00. The
  // top byte is widened to unsigned before its shift because a promoted int could overflow into
  // the sign bit.
  const uint32_t dict =
      (*packed)[1] | (*packed)[2] << 8 | (*packed)[3] << 16 | static_cast<uint32_t>((*packed)[4]) << 24;
  EXPECT_EQ(dict, 4096u);
}

TEST(LzmaBuffer, TheHeaderIsThatOfALzmaFile) {
  if (!test::HaveProgram("xz")) GTEST_SKIP() << "xz is not installed";
  testsupport::TempDir dir;
  for (const auto& [name, bytes] : Inputs()) {
    SCOPED_TRACE(name);
    auto packed = lzma::compressBuffer(bytes, true);
    ASSERT_TRUE(packed.ok());
    test::WriteBytes(dir / "buffer.lzma", *packed);
    auto r = test::Run({"xz", "--format=lzma", "-d", "-c", (dir / "buffer.lzma").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, AsText(bytes));
  }
  // And the other way round: a .lzma file written by xz.
  auto text = test::TextBytes(100000, 8);
  test::WriteBytes(dir / "plain", text);
  // The -k option keeps the input file; xz writes its result beside it with .lzma appended, which
  // is the name read next.
  ASSERT_EQ(test::Run({"xz", "--format=lzma", "-k", (dir / "plain").string()}).exitCode, 0);
  auto back = lzma::decompressBuffer(test::ReadBytes(dir / "plain.lzma"), true, 0);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, text);
}

TEST(LzmaBuffer, DamageIsAnError) {
  auto bytes = test::TextBytes(50000, 3);
  auto packed = *lzma::compressBuffer(bytes, true);
  struct Case {
    const char* name;
    std::vector<uint8_t> buffer;
  };
  // Returns a copy with only header bytes 5 to 12 replaced, low byte first, so the stream itself
  // stays intact and just the stated length lies. A length of 49990 (0xC346) becomes 46 C3 and six
  // zeros.
  auto withLength = [&](uint64_t length) {
    auto b = packed;
    for (int i = 0; i < 8; ++i) b[5 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    return b;
  };
  std::vector<Case> cases = {
      {"shorter than the header", std::vector<uint8_t>(packed.begin(), packed.begin() + 7)},
      {"cut stream", std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2))},
      {"bad properties",
       [&] {
         auto b = packed;
         // The properties byte packs lc, lp and pb as (pb * 5 + lp) * 9 + lc, so its largest legal
         // value is 224 and 255 is out of range.
         b[0] = 0xFF;
         return b;
       }()},
      {"length too small", withLength(bytes.size() - 10)},
      {"length too large", withLength(bytes.size() + 10)},
      {"absurd length", withLength(uint64_t{1} << 50)},
      {"flipped byte",
       [&] {
         auto b = packed;
         // XOR with a nonzero value is sure to change the byte, whatever it was; assigning a
         // constant could leave it as it was.
         b[packed.size() / 2] ^= 0x55;
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = lzma::decompressBuffer(c.buffer, true, 0);
    if (r.ok()) {
      // A flipped byte can, rarely, still decode; it then cannot give the original back.
      EXPECT_NE(*r, bytes);
    } else {
      EXPECT_FALSE(r.message().empty());
    }
  }
  // The loop above also accepts a successful decode with different output. These three cases must
  // fail outright, so they are asserted again without that allowance.
  EXPECT_FALSE(lzma::decompressBuffer(withLength(bytes.size() - 10), true, 0).ok());
  EXPECT_FALSE(lzma::decompressBuffer(withLength(bytes.size() + 10), true, 0).ok());
  EXPECT_FALSE(lzma::decompressBuffer(std::vector<uint8_t>(packed.begin(), packed.begin() + 7), true, 0).ok());
}

TEST(DCompressLzma, TextRoundTrips) {
  for (const std::string& text : {std::string(), std::string("hello"), std::string("\xe4\xb8\xad\xe6\x96\x87 text"),
                                  AsText(test::TextBytes(120000, 1))}) {
    auto packed = DCompress::compress_lzma(text);
    ASSERT_TRUE(packed.ok()) << packed.message();
    auto back = DCompress::decompress_lzma(*packed);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, text);
  }
  EXPECT_FALSE(DCompress::decompress_lzma(test::Bytes("not lzma at all")).ok());
}

}  // namespace
}  // namespace halvorn
