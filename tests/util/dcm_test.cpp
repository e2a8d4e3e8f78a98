/*
 * Checks the sealed file format at two levels: the `DcmDLL` wrapper, which takes and returns byte
 * vectors, and the native calls below it, which take raw pointers and report through an in-out
 * size. Most wrapper tests run on the linked library, while the `DcmCalls` fixture swaps in a
 * counting table to see how often the native calls happen and how their buffers are freed. The
 * byte positions used here follow one layout: version at 4, nonce at 5 to 16, then the ciphertext,
 * then a 16-byte tag. The last tests cover how a key setting is parsed and which key applies
 * without one.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "util/DcmDLL.h"
#include "util/dcm.h"
#include "util_support.h"

namespace halvorn {
namespace {

using Bytes = std::vector<uint8_t>;

// Seals with the configured key. A failure is recorded but does not stop the caller, which then
// gets an empty vector, so callers that index into the result depend on the sealing having worked.
Bytes Encipher(const Bytes& plain) {
  auto r = DcmDLL::encryptFile(plain);
  EXPECT_TRUE(r.ok()) << r.message();
  return r.ok() ? *r : Bytes{};
}

TEST(DcmDLL, RoundTripsAndIsItsOwnInverse) {
  // 15, 16 and 17 sit around a 16-byte block boundary, and 1 and 1 << 20 cover a tiny and a large
  // input. The size also seeds the random bytes, so a failing size can be repeated exactly.
  for (size_t size : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1000}, size_t{1 << 20}}) {
    SCOPED_TRACE(size);
    Bytes plain = test::RandomBytes(size, static_cast<uint32_t>(size));
    Bytes sealed = Encipher(plain);
    ASSERT_EQ(sealed.size(), size + DCM_HEADER_SIZE + DCM_TAG_SIZE);
    EXPECT_TRUE(DcmDLL::IsEnciphered(sealed));
    auto opened = DcmDLL::decryptFile(sealed);
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(*opened, plain);
  }
}

TEST(DcmDLL, EveryFileGetsAFreshNonce) {
  Bytes plain = test::Bytes("return { level = 3 }");
  Bytes a = Encipher(plain), b = Encipher(plain);
  EXPECT_NE(a, b);
  // Compares the 12 nonce bytes alone (5 up to but not including 17). The whole files would also
  // differ if just the tag changed, so the check above is not enough.
  EXPECT_NE(Bytes(a.begin() + 5, a.begin() + 17), Bytes(b.begin() + 5, b.begin() + 17));
  // The plaintext does not show through.
  std::string sealed(a.begin(), a.end());
  EXPECT_EQ(sealed.find("level"), std::string::npos);
}

// Content builds: the same file gives the same bytes every time, still readable by the player,
// and different files never share a nonce.
TEST(DcmDLL, StableEncipheringRepeatsItselfAndReadsBack) {
  for (size_t size : {size_t{1}, size_t{17}, size_t{5000}}) {
    SCOPED_TRACE(size);
    Bytes plain = test::RandomBytes(size, static_cast<uint32_t>(size) + 7);
    auto a = DcmDLL::encryptFileStable(plain);
    auto b = DcmDLL::encryptFileStable(plain);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, *b);
    ASSERT_EQ(a->size(), size + DCM_HEADER_SIZE + DCM_TAG_SIZE);
    auto opened = DcmDLL::decryptFile(*a);
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(*opened, plain);
    Bytes other = plain;
    // One flipped bit at the same length must already change the nonce, so the nonce has to depend
    // on the content and not just on the size.
    other.back() ^= 1;
    auto c = DcmDLL::encryptFileStable(other);
    ASSERT_TRUE(c.ok());
    EXPECT_NE(Bytes(a->begin() + 5, a->begin() + 17), Bytes(c->begin() + 5, c->begin() + 17));
  }
  // The wrapper hands empty input back as empty output, without header or tag. The native call
  // behaves differently, see NativeEntryPointsCheckTheirArguments.
  auto empty = DcmDLL::encryptFileStable(Bytes{});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // Another key gives another nonce for the same bytes.
  const Bytes plain = test::Bytes("return { level = 3 }");
  Bytes k1(73, 1), k2(73, 2);
  // The size is in-out: the plain length goes in, the sealed length comes out. Each call therefore
  // needs its own variable, or the second would start from the first one's result.
  int32_t n1 = int32_t(plain.size()), n2 = n1;
  unsigned char* s1 = Encrypt_d_stable(plain.data(), &n1, k1.data(), 73);
  unsigned char* s2 = Encrypt_d_stable(plain.data(), &n2, k2.data(), 73);
  ASSERT_TRUE(s1 && s2);
  EXPECT_NE(Bytes(s1 + 5, s1 + 17), Bytes(s2 + 5, s2 + 17));
  Free_d(s1, 0, n1);
  Free_d(s2, 0, n2);
}

TEST(DcmDLL, AlteredOrCutInputIsAClearErrorNeverGarbage) {
  const Bytes plain = test::TextBytes(4096, 5);
  const Bytes sealed = Encipher(plain);
  struct Case {
    std::string name;
    Bytes input;
    int code;
  };
  std::vector<Case> cases;
  // Returns a fresh copy with one bit changed, so the cases do not build on each other.
  auto flipped = [&](size_t at) {
    Bytes b = sealed;
    b[at] ^= 0x01;
    return b;
  };
  cases.push_back({"version", flipped(4), DCM_ERR_VERSION});
  // Hits both ends of each part. With 4096 plain bytes the file has 4129: the nonce is 5 to 16,
  // the ciphertext 17 to 4112 (size - 17), and the tag 4113 (size - 16) to 4128. The tag must
  // cover all of them.
  for (size_t at :
       {size_t{5}, size_t{16}, size_t{17}, size_t{2000}, sealed.size() - 17, sealed.size() - 16, sealed.size() - 1})
    cases.push_back({"flip at " + std::to_string(at), flipped(at), DCM_ERR_AUTH});
  // Header and tag need 17 + 16 = 33 bytes, so 32 is the longest input that is still reported as
  // truncated.
  for (size_t keep : {size_t{4}, size_t{5}, size_t{20}, size_t{32}})
    cases.push_back(
        {"cut to " + std::to_string(keep), Bytes(sealed.begin(), sealed.begin() + keep), DCM_ERR_TRUNCATED});
  // From 33 bytes on a cut file has a possible shape, so the length alone cannot expose it and the
  // tag check has to. The same goes for the extra byte added below.
  for (size_t keep : {size_t{33}, sealed.size() / 2, sealed.size() - 1})
    cases.push_back({"cut to " + std::to_string(keep), Bytes(sealed.begin(), sealed.begin() + keep), DCM_ERR_AUTH});
  Bytes extended = sealed;
  extended.push_back(0);
  cases.push_back({"extended", extended, DCM_ERR_AUTH});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = DcmDLL::decryptFile(c.input);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find(Dcm_ErrorText(c.code)), std::string::npos) << r.message();
    // The native call overwrites the size with the error code, so the length is copied into a
    // variable for each case.
    int32_t size = static_cast<int32_t>(c.input.size());
    const auto& key = *DcmDLL::key();
    EXPECT_EQ(Decrypt_d(c.input.data(), &size, key.data(), 73), nullptr);
    EXPECT_EQ(size, c.code);
  }
}

TEST(DcmDLL, AnotherKeyCannotDecipher) {
  const Bytes plain = test::Bytes("secret script");
  Bytes otherKey(73, 0x42);
  int32_t size = static_cast<int32_t>(plain.size());
  unsigned char* sealed = Encrypt_d(plain.data(), &size, otherKey.data(), 73);
  ASSERT_NE(sealed, nullptr);
  // Copied out before the native buffer is released, because the bytes are used twice more below.
  Bytes sealedCopy(sealed, sealed + size);
  Free_d(sealed, static_cast<int32_t>(plain.size()), size);

  auto r = DcmDLL::decryptFile(sealedCopy);  // the configured key
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("key"), std::string::npos);

  // The same bytes open with the key that sealed them, which shows that the failure above came
  // from the key and not from a bad file.
  size = static_cast<int32_t>(sealedCopy.size());
  unsigned char* opened = Decrypt_d(sealedCopy.data(), &size, otherKey.data(), 73);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(Bytes(opened, opened + size), plain);
  Free_d(opened, static_cast<int32_t>(sealedCopy.size()), size);
}

TEST(DcmDLL, NativeEntryPointsCheckTheirArguments) {
  const Bytes key(73, 1);
  const unsigned char data[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    const unsigned char* str;
    int32_t size;
    const unsigned char* key;
    int32_t keySize;
    int code;
  };
  const Case cases[] = {
      {"null input with a length", nullptr, 4, key.data(), 73, DCM_ERR_ARGUMENT},
      {"negative length", data, -1, key.data(), 73, DCM_ERR_ARGUMENT},
      {"null key", data, 4, nullptr, 73, DCM_ERR_ARGUMENT},
      {"short key", data, 4, key.data(), 15, DCM_ERR_KEY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both functions share one signature and must reject the same arguments with the same code.
    // The size is reset for each, as the first call leaves its error code there.
    for (auto fn : {&Encrypt_d, &Decrypt_d}) {
      int32_t size = c.size;
      EXPECT_EQ(fn(c.str, &size, c.key, c.keySize), nullptr);
      EXPECT_EQ(size, c.code);
    }
  }
  // Without a size pointer there is nowhere to put a code, so the null result is the whole report.
  EXPECT_EQ(Encrypt_d(data, nullptr, key.data(), 73), nullptr);
  int32_t size = 4;
  EXPECT_EQ(Decrypt_d(data, &size, key.data(), 73), nullptr);
  EXPECT_EQ(size, DCM_ERR_NOT_ENCIPHERED);
  Free_d(nullptr, 0, 0);  // harmless
  // An empty input enciphers to header and tag, and deciphers back to nothing.
  size = 0;
  // A null input is accepted here because the length is 0; with length 4 it is an argument error
  // above.
  unsigned char* sealed = Encrypt_d(nullptr, &size, key.data(), 73);
  ASSERT_NE(sealed, nullptr);
  ASSERT_EQ(size, DCM_HEADER_SIZE + DCM_TAG_SIZE);
  // Kept aside because Decrypt_d overwrites `size`, while both frees below still need the sealed
  // length.
  int32_t sealedSize = size;
  unsigned char* opened = Decrypt_d(sealed, &size, key.data(), 73);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(size, 0);
  Free_d(opened, sealedSize, 0);
  Free_d(sealed, 0, sealedSize);
}

// Counts the native calls and checks each Free_d against what the call returned.
struct Counting {
  // Static, since the table below is filled with functions that have no object to keep state in.
  // The fixture resets the counters before each test.
  static inline std::atomic<int> encrypts{0}, decrypts{0}, frees{0}, badFrees{0};
  // Just the latest call is remembered, so a free counts as good when it follows its own call
  // directly, before another encrypt or decrypt.
  static inline unsigned char* lastOut = nullptr;
  static inline int32_t lastIn = 0, lastOutSize = 0;
  static unsigned char* Encrypt(const unsigned char* s, int32_t* n, const unsigned char* k, int32_t ks) {
    ++encrypts;
    // Read before the call, which replaces *n with the output size.
    lastIn = *n;
    // Forwards to the linked library explicitly, because the library in use during these tests is
    // this very table.
    lastOut = DcmDLL::LinkedLibrary().Encrypt_d(s, n, k, ks);
    lastOutSize = *n;
    return lastOut;
  }
  static unsigned char* Decrypt(const unsigned char* s, int32_t* n, const unsigned char* k, int32_t ks) {
    ++decrypts;
    lastIn = *n;
    lastOut = DcmDLL::LinkedLibrary().Decrypt_d(s, n, k, ks);
    lastOutSize = *n;
    return lastOut;
  }
  static void Free(unsigned char* p, int32_t pre, int32_t ret) {
    ++frees;
    if (p != lastOut || pre != lastIn || ret != lastOutSize) ++badFrees;
    DcmDLL::LinkedLibrary().Free_d(p, pre, ret);
  }
  static void Reset() { encrypts = decrypts = frees = badFrees = 0; }
};
const DcmLibrary kCounting = {Counting::Encrypt, Counting::Decrypt, Counting::Free};

class DcmCalls : public testing::Test {
 protected:
  void SetUp() override {
    Counting::Reset();
    // The previous table is kept so that TearDown can put it back; otherwise later tests would run
    // through the counters.
    previous_ = DcmDLL::UseLibrary(&kCounting);
  }
  void TearDown() override { DcmDLL::UseLibrary(previous_); }
  const DcmLibrary* previous_ = nullptr;
};

TEST_F(DcmCalls, EmptyInputComesBackUnchangedWithoutANativeCall) {
  const Bytes empty;
  auto moved = DcmDLL::decryptFile(Bytes{});
  auto viewed = DcmDLL::decryptFile(std::span<const uint8_t>(empty));
  auto sealed = DcmDLL::encryptFile(empty);
  for (const auto* r : {&moved, &viewed, &sealed}) {
    ASSERT_TRUE(r->ok());
    EXPECT_TRUE((*r)->empty());
  }
  EXPECT_EQ(Counting::encrypts + Counting::decrypts + Counting::frees, 0);
}

TEST_F(DcmCalls, PlainBytesComeBackInTheSameBufferWithoutANativeCall) {
  // The last literal is split because D and C are hex digits and would otherwise be read as part
  // of the \x89 escape.
  for (const std::string& text : {std::string("print('dev script')"), std::string("{\"a\":1}"), std::string("\x89"),
                                  std::string("\x89"
                                              "DC")}) {
    SCOPED_TRACE(text);
    Bytes plain = test::Bytes(text);
    // Taken before the move, so that the check below can prove the buffer was handed through and
    // not copied.
    const uint8_t* storage = plain.data();
    auto r = DcmDLL::decryptFile(std::move(plain));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, test::Bytes(text));
    EXPECT_EQ(r->data(), storage);
    // Through a view the bytes come back as an equal copy.
    const Bytes again = test::Bytes(text);
    auto copy = DcmDLL::decryptFile(std::span<const uint8_t>(again));
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(*copy, again);
  }
  EXPECT_EQ(Counting::decrypts, 0);
}

TEST_F(DcmCalls, OneFreePerSuccessfulCallWithTheCallsSizes) {
  Bytes plain = test::TextBytes(10000, 1);
  auto sealed = DcmDLL::encryptFile(plain);
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(Counting::encrypts, 1);
  EXPECT_EQ(Counting::frees, 1);
  auto opened = DcmDLL::decryptFile(*sealed);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(*opened, plain);
  EXPECT_EQ(Counting::decrypts, 1);
  EXPECT_EQ(Counting::frees, 2);
  EXPECT_EQ(Counting::badFrees, 0);
  // A failed call has nothing to free.
  Bytes broken = *sealed;
  // The last byte belongs to the tag, so the input still reaches Decrypt_d and fails there:
  // decrypts rises to 2 and frees stays at 2.
  broken.back() ^= 1;
  EXPECT_FALSE(DcmDLL::decryptFile(broken).ok());
  EXPECT_EQ(Counting::decrypts, 2);
  EXPECT_EQ(Counting::frees, 2);
}

TEST(DcmKey, SettingIsParsedStrictly) {
  // 146 hex digits for 73 bytes, counting up from 00 to 48, so each parsed byte must equal its
  // index.
  const std::string hex =
      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f"
      "303132333435363738393a3b3c3d3e3f404142434445464748";
  auto k = DcmDLL::ParseKey(hex);
  ASSERT_TRUE(k.ok()) << k.message();
  for (size_t i = 0; i < DcmDLL::KeySize; ++i) EXPECT_EQ((*k)[i], i);
  std::string upper = hex;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(DcmDLL::ParseKey(" " + upper + "\n").ok());
  // In order: empty, one byte short, one byte long, the right length with one bad digit, and the
  // right length with no valid digit.
  for (const std::string& bad :
       {std::string(), hex.substr(2), hex + "00", hex.substr(1) + "g", std::string(146, 'x')}) {
    auto r = DcmDLL::ParseKey(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_NE(r.message().find("HALVORN_DCM_KEY"), std::string::npos);
  }
}

TEST(DcmKey, WithoutTheSettingTheBuiltInKeyIsUsed) {
  // A key from the environment would replace the built-in one, so the comparison would mean
  // nothing there.
  if (std::getenv(DcmDLL::KeySetting)) GTEST_SKIP() << "HALVORN_DCM_KEY is set in this environment";
  ASSERT_TRUE(DcmDLL::key().ok());
  EXPECT_EQ(*DcmDLL::key(), DcmDLL::BuiltInKey());
}

}  // namespace
}  // namespace halvorn
