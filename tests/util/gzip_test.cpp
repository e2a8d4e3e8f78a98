/*
 * Checks gzip members made and read by DCompress, which manages its own buffers, and by the lzip
 * functions, which fill the caller's buffer and return a size or an error code. A shared list of
 * texts is compressed, read back, and checked against the header and footer fields, zlib's own
 * checksum and, where installed, the gzip program. Members can carry their total size in the
 * header's time field, which lets one be measured inside a longer buffer. Damaged copies of one
 * good member must give an error from both interfaces, and the last test follows the sizes written
 * to the log.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <mutex>

#include "support/TestSupport.h"
#include "util/CompressPlugin.h"
#include "util/DCompress.h"
#include "util_support.h"

namespace halvorn {
namespace {

using test::Bytes;

// Reads four bytes, lowest first: 2c 01 00 00 gives 300. The top byte is made unsigned before the
// shift, since a byte of 0x80 or more shifted by 24 would reach the sign bit of an int. The caller
// must make sure that at + 3 is inside the vector.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

std::string AsText(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

struct Texts {
  const char* name;
  std::string text;
};

std::vector<Texts> RoundTripTexts() {
  return {
      {"empty", ""},
      {"short", "hello"},
      {"utf8", "\xe6\x9b\xb4\xe6\x96\xb0\xe5\xa4\xb1\xe8\xb4\xa5 error 42"},
      {"log-like", AsText(test::TextBytes(200000, 7))},
      // Random bytes do not shrink, so the member outgrows the first buffer of n + 30.
      {"larger-than-first-buffer", AsText(test::RandomBytes(100000, 3))},
  };
}

TEST(DCompressGzip, RoundTrips) {
  for (const auto& [name, text] : RoundTripTexts()) {
    SCOPED_TRACE(name);
    auto member = DCompress::compress_gz(text);
    auto back = DCompress::decompress_gz(member);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, text);
  }
}

TEST(DCompressGzip, HeaderAndFooterFields) {
  for (const auto& [name, text] : RoundTripTexts()) {
    SCOPED_TRACE(name);
    auto m = DCompress::compress_gz(text);
    // Ten header bytes and eight footer bytes make 18, the size of a member before any data; the
    // check also keeps the fixed offsets below within bounds.
    ASSERT_GE(m.size(), 18u);
    EXPECT_EQ(m[0], 0x1f);
    EXPECT_EQ(m[1], 0x8b);
    EXPECT_EQ(m[2], 8);               // deflate
    EXPECT_EQ(m[3], 0);               // no optional fields
    EXPECT_EQ(Le32(m, 4), m.size());  // the time field carries the member size
    EXPECT_EQ(m[8], 2);               // highest level
    EXPECT_EQ(m[9], 0xFE);            // marks the size in the time field
    // Computed straight with zlib, so the footer is checked against a value that does not come
    // from the code under test.
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    EXPECT_EQ(Le32(m, m.size() - 8), crc);
    EXPECT_EQ(Le32(m, m.size() - 4), text.size());
    EXPECT_EQ(lzip::gzipCompressedSize(m, 0), static_cast<int64_t>(m.size()));
    EXPECT_EQ(lzip::gzipUncompressedSize(m), static_cast<int64_t>(text.size()));
  }
}

TEST(DCompressGzip, SystemGzipAcceptsTheMember) {
  if (!test::HaveProgram("gzip")) GTEST_SKIP() << "gzip is not installed";
  testsupport::TempDir dir;
  for (const auto& [name, text] : RoundTripTexts()) {
    SCOPED_TRACE(name);
    auto path = dir / "member.gz";
    test::WriteBytes(path, DCompress::compress_gz(text));
    auto r = test::Run({"gzip", "-d", "-c", path.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, text);
    EXPECT_EQ(test::Run({"gzip", "-t", path.string()}).exitCode, 0);
  }
}

TEST(DCompressGzip, ReadsMembersOfTheSystemGzipWithOptionalFields) {
  if (!test::HaveProgram("gzip")) GTEST_SKIP() << "gzip is not installed";
  testsupport::TempDir dir;
  auto text = test::TextBytes(50000, 11);
  test::WriteBytes(dir / "named.txt", text);
  // -N stores the file name (FNAME) and time in the header.
  ASSERT_EQ(test::Run({"gzip", "-N", "-9", (dir / "named.txt").string()}).exitCode, 0);
  // gzip has replaced named.txt with named.txt.gz. The next check makes sure the name really is in
  // the header, so that the reader has a variable-length field to step over before the data.
  auto member = test::ReadBytes(dir / "named.txt.gz");
  ASSERT_TRUE(member[3] & 0x08);
  EXPECT_EQ(lzip::gzipCompressedSize(member, 0), 0);  // not one of ours
  auto back = DCompress::decompress_gz(member);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, AsText(text));
}

TEST(LzipGzip, TooSmallBufferReportsTheSizeNeeded) {
  // Random bytes do not shrink, so 100 bytes cannot hold the member. A result larger than the
  // buffer is the size needed, not a count of bytes written, and a second call with exactly that
  // size succeeds.
  auto input = test::RandomBytes(5000, 1);
  std::vector<uint8_t> small(100);
  const int64_t needed = lzip::gzip(input, small, lzip::MaxLevel, true, true, true);
  ASSERT_GT(needed, 100);
  std::vector<uint8_t> exact(static_cast<size_t>(needed));
  ASSERT_EQ(lzip::gzip(input, exact, lzip::MaxLevel, true, true, true), needed);
  std::vector<uint8_t> out(input.size());
  EXPECT_EQ(lzip::unGzip(exact, out, true, true), static_cast<int64_t>(input.size()));
  EXPECT_EQ(out, input);
  // Asking with no buffer at all works the same.
  EXPECT_EQ(lzip::gzip(input, {}, lzip::MaxLevel, true, true, true), needed);
}

TEST(LzipGzip, EveryLevelAndFramingRoundTrips) {
  auto input = test::TextBytes(30000, 5);
  for (int level : {0, 1, 6, 9, 10}) {
    for (bool header : {true, false}) {
      for (bool footer : {true, false}) {
        SCOPED_TRACE(testing::Message() << "level " << level << " header " << header << " footer " << footer);
        std::vector<uint8_t> member(input.size() + 1000);
        int64_t n = lzip::gzip(input, member, level, header, footer, false);
        ASSERT_GT(n, 0);
        // A larger result would mean the buffer was too small, and the resize below would then add
        // bytes that were never written.
        ASSERT_LE(n, static_cast<int64_t>(member.size()));
        member.resize(static_cast<size_t>(n));
        if (header) {
          EXPECT_EQ(lzip::gzipCompressedSize(member, 0), 0);  // time override off
        }
        std::vector<uint8_t> out(input.size());
        EXPECT_EQ(lzip::unGzip(member, out, header, footer), static_cast<int64_t>(input.size()));
        EXPECT_EQ(out, input);
      }
    }
  }
}

TEST(LzipGzip, CompressedSizeAtAnOffsetOfConcatenatedMembers) {
  auto a = DCompress::compress_gz("first member");
  auto b = DCompress::compress_gz(std::string(5000, 'x'));
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_EQ(lzip::gzipCompressedSize(both, 0), static_cast<int64_t>(a.size()));
  EXPECT_EQ(lzip::gzipCompressedSize(both, a.size()), static_cast<int64_t>(b.size()));
  // Three bytes are too few for a header and the next offset lies past the end; both give 0. The
  // uncompressed size reports -1 instead, because 0 is a real length there.
  EXPECT_EQ(lzip::gzipCompressedSize(both, both.size() - 3), 0);
  EXPECT_EQ(lzip::gzipCompressedSize(both, both.size() + 10), 0);
  EXPECT_EQ(lzip::gzipUncompressedSize(std::vector<uint8_t>{1, 2}), -1);
}

TEST(LzipGzip, DamagedMembersAreReportedNotReturned) {
  const std::string text = AsText(test::TextBytes(20000, 9));
  const auto good = DCompress::compress_gz(text);
  struct Case {
    const char* name;
    std::vector<uint8_t> member;
    // A list, because a flipped bit in the middle of the deflate data can surface at different
    // stages of reading; the other cases expect a single code.
    std::vector<int64_t> accepted;  // unGzip results that count as a correct report
  };
  // Changes one bit in a copy. At offset 2 the method 8 becomes 0x48; at size - 6 the change falls
  // in the checksum, which takes up size - 8 to size - 5.
  auto flip = [&](size_t at) {
    auto m = good;
    m[at] ^= 0x40;
    return m;
  };
  std::vector<Case> cases = {
      {"not gzip", Bytes("plain text, not a member"), {lzip::BadHeader}},
      {"wrong method", flip(2), {lzip::BadHeader}},
      {"reserved flag",
       [&] {
         auto m = good;
         m[3] = 0x20;
         return m;
       }(),
       {lzip::BadHeader}},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 10), {lzip::Truncated}},
      {"cut in the data", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), {lzip::Truncated}},
      {"cut in the footer", std::vector<uint8_t>(good.begin(), good.end() - 3), {lzip::Truncated}},
      {"flipped data",
       flip(good.size() / 2),
       {lzip::CorruptData, lzip::CrcMismatch, lzip::BufferTooSmall, lzip::Truncated, lzip::SizeMismatch}},
      {"flipped crc", flip(good.size() - 6), {lzip::CrcMismatch}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(text.size());
    int64_t rc = lzip::unGzip(c.member, out, true, true);
    EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), rc), c.accepted.end()) << "got " << rc;
    EXPECT_FALSE(DCompress::decompress_gz(c.member).ok());
  }
  // A buffer smaller than the data is refused, never overrun.
  std::vector<uint8_t> small(text.size() - 1);
  EXPECT_EQ(lzip::unGzip(good, small, true, true), lzip::BufferTooSmall);
  // A size field that no deflate stream of this length could reach is refused before allocating.
  auto lying = good;
  // Sets the top byte of the little-endian length: 20000 (0x4e20) becomes 0x7f004e20, over two
  // billion bytes.
  lying[lying.size() - 1] = 0x7f;
  auto r = DCompress::decompress_gz(lying);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("size field"), std::string::npos);
}

// The sizes reach the engine log, where the game's log listeners see them.
TEST(DCompressGzip, LogsInputAndCompressedSizes) {
  testsupport::LogCapture log;
  auto member = DCompress::compress_gz("hello hello hello");
  const std::string size = std::to_string(member.size());
  // The text has 17 characters (three times 5 plus two spaces); both other lines carry the size of
  // the finished member.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"input.Length 17", "compressed size " + size, "file size " + size}));
}

}  // namespace
}  // namespace halvorn
