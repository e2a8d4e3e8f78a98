/*
 * Checks MD5Hash on text, byte vectors and files. Published digests anchor the in-memory
 * overloads, which then serve as the reference for the file hash, with openssl as an independent
 * second opinion where it is installed. Verification is tried with both letter cases and with
 * wrong or malformed digests, and unreadable paths must give errors.
 */
#include <gtest/gtest.h>

#include "util/MD5Hash.h"
#include "util_support.h"

namespace halvorn {
namespace {

using test::Bytes;

// The digest is 32 lower-case hex digits and is compared as it stands, so Get must return lower
// case too.
struct Vector {
  const char* input;
  const char* digest;
};

// RFC 1321, appendix A.5.
const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(MD5Hash, Rfc1321VectorsAsTextAndBytes) {
  for (const auto& v : kRfc1321) {
    SCOPED_TRACE(v.input);
    // The explicit string_view selects the text overload; the next line hashes the same characters
    // as a byte vector.
    EXPECT_EQ(MD5Hash::Get(std::string_view(v.input)), v.digest);
    EXPECT_EQ(MD5Hash::Get(Bytes(v.input)), v.digest);
  }
}

TEST(MD5Hash, TextIsHashedAsUtf8) {
  // "中文" in UTF-8 is e4 b8 ad e6 96 87.
  const std::vector<uint8_t> utf8 = {0xe4, 0xb8, 0xad, 0xe6, 0x96, 0x87};
  EXPECT_EQ(MD5Hash::Get(std::string_view("\xe4\xb8\xad\xe6\x96\x87")), MD5Hash::Get(utf8));
}

TEST(MD5Hash, VerifyIgnoresLetterCase) {
  EXPECT_TRUE(MD5Hash::Verify("abc", "900150983cd24fb0d6963f7d28e17f72"));
  EXPECT_TRUE(MD5Hash::Verify("abc", "900150983CD24FB0D6963F7D28E17F72"));
  EXPECT_FALSE(MD5Hash::Verify("abd", "900150983cd24fb0d6963f7d28e17f72"));
  // One digit short: a matching 31-character prefix must not pass as a match.
  EXPECT_FALSE(MD5Hash::Verify("abc", "900150983cd24fb0d6963f7d28e17f7"));
  EXPECT_FALSE(MD5Hash::Verify("abc", ""));
}

TEST(MD5Hash, FileHashMatchesTheWholeContentAndOpenssl) {
  testsupport::TempDir dir;
  // Sizes around the read chunk (256 KiB) and well past it.
  for (size_t size : {size_t{0}, size_t{1}, size_t{256 * 1024}, size_t{256 * 1024 + 1}, size_t{3 * 1024 * 1024 + 7}}) {
    SCOPED_TRACE(size);
    // The size doubles as the seed, so each run repeats the same content. With 256 KiB chunks, the
    // last size makes twelve full reads and a 7-byte remainder.
    auto bytes = test::RandomBytes(size, static_cast<uint32_t>(size));
    auto path = dir / ("f" + std::to_string(size));
    test::WriteBytes(path, bytes);
    auto digest = MD5Hash::GetFileHash(path.string());
    ASSERT_TRUE(digest.ok()) << digest.message();
    EXPECT_EQ(*digest, MD5Hash::Get(bytes));
    if (test::HaveProgram("openssl")) {
      auto r = test::Run({"openssl", "dgst", "-md5", "-r", path.string()});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      // With -r, openssl prints the digest first and the file name after it, so the first 32
      // characters are the hex digits.
      EXPECT_EQ(r.out.substr(0, 32), *digest);
    }
  }
}

TEST(MD5Hash, MissingFileIsAnErrorNamingIt) {
  testsupport::TempDir dir;
  auto missing = (dir / "nope.bin").string();
  auto digest = MD5Hash::GetFileHash(missing);
  ASSERT_FALSE(digest.ok());
  EXPECT_NE(digest.message().find(missing), std::string::npos);
  EXPECT_FALSE(MD5Hash::GetFileHash(dir.path.string()).ok());  // a folder cannot be read
}

}  // namespace
}  // namespace halvorn
