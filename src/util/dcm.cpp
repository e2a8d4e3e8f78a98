// The "dcm" cipher: AES-256-GCM over OpenSSL EVP.
#include "util/dcm.h"

#include "util/LargeBuffers.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr unsigned char kMagic[4] = {0x89, 'D', 'C', 'M'};
constexpr unsigned char kVersion = 1;
constexpr size_t kNonceSize = 12;
constexpr size_t kKeyBytes = 32;
// Ties the public macro to the layout written by Encipher: 4 + 1 + 12 = 17 bytes. Changing a
// field's size without the macro stops the build.
static_assert(DCM_HEADER_SIZE == sizeof kMagic + 1 + kNonceSize);

// Domain separation for the key derivation: the same deployment key may serve other purposes.
constexpr char kKdfSalt[] = "halvorn dcm file cipher";
// Salt and info both feed the derived key, so changing a character of either gives another key and
// files made before then fail with DCM_ERR_AUTH.
constexpr char kKdfInfo[] = "aes-256-gcm key v1";
// The key of the derived nonces of Encrypt_d_stable, apart from the cipher key.
constexpr char kNonceKdfInfo[] = "stable nonce key v1";

// Fetched once, on the first call, and kept for the life of the process; the initialisation of a
// function static is thread-safe. A failed fetch is kept too, so later calls also return null and
// end in DCM_ERR_CRYPTO.
const EVP_CIPHER* Aes256Gcm() {
  static const EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return cipher;
}

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// Derives 32 bytes from the given key. The default info yields the cipher key; StableNonce passes
// another one, so its key is unrelated although the source key is the same. The sizes leave out
// the terminating zero of the string constants.
bool Hkdf(const unsigned char* key, size_t keySize, unsigned char out[kKeyBytes], const char* info = kKdfInfo,
          size_t infoSize = sizeof kKdfInfo - 1) {
  static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (!kdf) return false;
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  if (!ctx) return false;
  // A writable array because the parameter constructor takes a non-const char pointer; the size 0
  // passed for it below makes OpenSSL measure the string itself.
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string("digest", digest, 0),
      OSSL_PARAM_construct_octet_string("key", const_cast<unsigned char*>(key), keySize),
      OSSL_PARAM_construct_octet_string("salt", const_cast<char*>(kKdfSalt), sizeof kKdfSalt - 1),
      OSSL_PARAM_construct_octet_string("info", const_cast<char*>(info), infoSize),
      OSSL_PARAM_construct_end(),
  };
  bool ok = EVP_KDF_derive(ctx, out, kKeyBytes, params) == 1;
  EVP_KDF_CTX_free(ctx);
  return ok;
}

// The derived key of the last key seen on this thread; every call normally uses the same key.
struct DerivedKey {
  // A copy of the caller's key, against which the next call is compared. Empty means that no valid
  // derived key is held.
  std::vector<unsigned char> source;
  unsigned char key[kKeyBytes];
  // Runs when the thread ends and wipes both the derived key and the copy of the source key before
  // their memory is released.
  ~DerivedKey() {
    OPENSSL_cleanse(key, sizeof key);
    if (!source.empty()) OPENSSL_cleanse(source.data(), source.size());
  }
};

// Returns a pointer into this thread's cache, valid until the thread derives from a different key
// or ends, so it must not be stored or handed to another thread. Callers have already checked the
// minimum length of 16, so the empty source of a fresh cache cannot match.
const unsigned char* Derive(const unsigned char* key, int32_t keySize) {
  thread_local DerivedKey cache;
  auto size = static_cast<size_t>(keySize);
  if (cache.source.size() == size && std::memcmp(cache.source.data(), key, size) == 0) return cache.key;
  if (!Hkdf(key, size, cache.key)) {
    // The failed derivation may have overwritten the key bytes, so the old source must not match
    // them on a later call.
    cache.source.clear();
    return nullptr;
  }
  // Recorded only after the derivation succeeded, so a matching source implies a complete key.
  cache.source.assign(key, key + size);
  return cache.key;
}

// malloc(0) may return null, which callers would take for lack of memory. Deciphering an empty
// file therefore still yields a real one-byte buffer to release.
unsigned char* Allocate(size_t size) {
  auto* p = static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
  if (p) halvorn::detail::AdviseHugePages(p, size);
  return p;
}

// The size pointer may itself be the invalid argument; then the null return is the only sign of
// failure.
unsigned char* Fail(int32_t* size, int32_t code) {
  if (size) *size = code;
  return nullptr;
}

// The nonce of a stable encipherment: HMAC-SHA256 of the plain bytes under a key of its own,
// cut to the nonce's size. Different files get different nonces (up to the HMAC's collisions);
// the same file always gets the same one.
bool StableNonce(const unsigned char* key, size_t keySize, const unsigned char* str, size_t n,
                 unsigned char nonce[kNonceSize]) {
  unsigned char nonceKey[kKeyBytes];
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t macSize = 0;
  static const unsigned char kEmpty = 0;
  // An empty input may come with a null pointer, so the MAC is then given the address of a dummy
  // byte and length 0.
  bool ok = Hkdf(key, keySize, nonceKey, kNonceKdfInfo, sizeof kNonceKdfInfo - 1) &&
            EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, nonceKey, sizeof nonceKey, n ? str : &kEmpty, n, mac,
                      sizeof mac, &macSize) != nullptr &&
            macSize >= kNonceSize;
  // The first 12 of the 32 MAC bytes become the nonce.
  if (ok) std::memcpy(nonce, mac, kNonceSize);
  OPENSSL_cleanse(nonceKey, sizeof nonceKey);
  OPENSSL_cleanse(mac, sizeof mac);
  return ok;
}

// A null input is accepted only with length 0. The key's length is checked separately, as it has
// its own error code.
bool ValidArguments(const unsigned char* str, const int32_t* size, const unsigned char* key) {
  return size && *size >= 0 && (str || *size == 0) && key;
}

unsigned char* Encipher(const unsigned char* str, int32_t* size, const unsigned char* customKey, int32_t customKeySize,
                        bool stable) {
  if (!ValidArguments(str, size, customKey)) return Fail(size, DCM_ERR_ARGUMENT);
  if (customKeySize < DCM_MIN_KEY_SIZE) return Fail(size, DCM_ERR_KEY);
  const int32_t n = *size;
  // Subtracting from the limit avoids the signed overflow that adding to n could cause. The
  // largest accepted input is 2147483647 - 17 - 16 = 2147483614 bytes.
  if (n > INT32_MAX - DCM_HEADER_SIZE - DCM_TAG_SIZE) return Fail(size, DCM_ERR_TOO_LARGE);
  // For example, 100 plain bytes give 17 + 100 + 16 = 133.
  const int32_t total = n + DCM_HEADER_SIZE + DCM_TAG_SIZE;

  const unsigned char* key = Derive(customKey, customKeySize);
  const EVP_CIPHER* cipher = Aes256Gcm();
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!key || !cipher || !ctx) return Fail(size, DCM_ERR_CRYPTO);

  unsigned char* out = Allocate(static_cast<size_t>(total));
  if (!out) return Fail(size, DCM_ERR_MEMORY);
  std::memcpy(out, kMagic, sizeof kMagic);
  out[sizeof kMagic] = kVersion;
  unsigned char* nonce = out + sizeof kMagic + 1;
  unsigned char* body = out + DCM_HEADER_SIZE;
  int len = 0;
  // The order matters: the nonce must be in the header before it initialises the cipher and before
  // the header is authenticated. The update with a null output feeds the 17 header bytes as
  // additional data, which GCM takes ahead of the plain text. The final call adds no bytes in GCM,
  // and only after it can the tag be read, into the 16 bytes behind the body.
  bool ok = (stable ? StableNonce(customKey, static_cast<size_t>(customKeySize), str, static_cast<size_t>(n), nonce)
                    : RAND_bytes(nonce, kNonceSize) == 1) &&
            EVP_EncryptInit_ex2(ctx.get(), cipher, key, nonce, nullptr) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, out, DCM_HEADER_SIZE) == 1 &&
            (n == 0 || EVP_EncryptUpdate(ctx.get(), body, &len, str, n) == 1) &&
            EVP_EncryptFinal_ex(ctx.get(), body + n, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, DCM_TAG_SIZE, body + n) == 1;
  if (!ok) {
    std::free(out);
    return Fail(size, DCM_ERR_CRYPTO);
  }
  *size = total;
  return out;
}

}  // namespace

extern "C" {

unsigned char* Encrypt_d(const unsigned char* str, int32_t* size, const unsigned char* customKey,
                         int32_t customKeySize) {
  return Encipher(str, size, customKey, customKeySize, false);
}

unsigned char* Encrypt_d_stable(const unsigned char* str, int32_t* size, const unsigned char* customKey,
                                int32_t customKeySize) {
  return Encipher(str, size, customKey, customKeySize, true);
}

unsigned char* Decrypt_d(const unsigned char* str, int32_t* size, const unsigned char* customKey,
                         int32_t customKeySize) {
  if (!ValidArguments(str, size, customKey)) return Fail(size, DCM_ERR_ARGUMENT);
  if (customKeySize < DCM_MIN_KEY_SIZE) return Fail(size, DCM_ERR_KEY);
  const int32_t n = *size;
  // The length is tested before the comparison so that short input is not read past its end. Empty
  // input also counts as not enciphered.
  if (n < static_cast<int32_t>(sizeof kMagic) || std::memcmp(str, kMagic, sizeof kMagic) != 0)
    return Fail(size, DCM_ERR_NOT_ENCIPHERED);
  // Below 33 bytes the input cannot be complete. If a version byte is present and unknown, that is
  // reported first, since another version might have another minimum length; with the magic alone
  // the result is DCM_ERR_TRUNCATED.
  if (n < DCM_HEADER_SIZE + DCM_TAG_SIZE) {
    if (n > static_cast<int32_t>(sizeof kMagic) && str[sizeof kMagic] != kVersion) return Fail(size, DCM_ERR_VERSION);
    return Fail(size, DCM_ERR_TRUNCATED);
  }
  if (str[sizeof kMagic] != kVersion) return Fail(size, DCM_ERR_VERSION);
  const int32_t plain = n - DCM_HEADER_SIZE - DCM_TAG_SIZE;

  const unsigned char* key = Derive(customKey, customKeySize);
  const EVP_CIPHER* cipher = Aes256Gcm();
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!key || !cipher || !ctx) return Fail(size, DCM_ERR_CRYPTO);

  unsigned char* out = Allocate(static_cast<size_t>(plain));
  if (!out) return Fail(size, DCM_ERR_MEMORY);
  const unsigned char* nonce = str + sizeof kMagic + 1;
  const unsigned char* body = str + DCM_HEADER_SIZE;
  int len = 0;
  // Mirrors Encipher: the same header bytes must be fed as additional data before the body, and
  // the expected tag must be set before the final call. The const_cast only satisfies the control
  // function's signature; setting the tag reads the bytes.
  bool setup =
      EVP_DecryptInit_ex2(ctx.get(), cipher, key, nonce, nullptr) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, str, DCM_HEADER_SIZE) == 1 &&
      (plain == 0 || EVP_DecryptUpdate(ctx.get(), out, &len, body, plain) == 1) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, DCM_TAG_SIZE, const_cast<unsigned char*>(body + plain)) == 1;
  if (!setup) {
    std::free(out);
    return Fail(size, DCM_ERR_CRYPTO);
  }
  // The tag is compared here, after the whole body has been deciphered into the buffer. A changed
  // nonce, body or tag, or another key, ends in this branch.
  if (EVP_DecryptFinal_ex(ctx.get(), out + plain, &len) != 1) {
    // Nothing of an unauthenticated plaintext leaves the library.
    OPENSSL_cleanse(out, static_cast<size_t>(plain));
    std::free(out);
    return Fail(size, DCM_ERR_AUTH);
  }
  *size = plain;
  return out;
}

// Matches the malloc in Allocate; the two sizes are ignored, so a caller's mistake in them has no
// effect.
void Free_d(unsigned char* ptr, int32_t /*preSize*/, int32_t /*retSize*/) { std::free(ptr); }

// The texts are static literals, which must not be passed to Free_d.
const char* Dcm_ErrorText(int32_t code) {
  switch (code) {
    case DCM_ERR_ARGUMENT: return "invalid argument";
    case DCM_ERR_KEY: return "key too short";
    case DCM_ERR_TOO_LARGE: return "data too large";
    case DCM_ERR_NOT_ENCIPHERED: return "data is not enciphered";
    case DCM_ERR_VERSION: return "unknown cipher format version";
    case DCM_ERR_TRUNCATED: return "enciphered data is truncated";
    case DCM_ERR_AUTH: return "enciphered data was altered or truncated, or the key differs";
    case DCM_ERR_CRYPTO: return "cipher failure";
    case DCM_ERR_MEMORY: return "out of memory";
    default: return "unknown error";
  }
}

}  // extern "C"
