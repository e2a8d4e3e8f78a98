/*
 * Computes MD5 digests through OpenSSL, in one call for memory and block by block for files. Both
 * paths share the algorithm object from Md5() and finish in ToHex, so their results have the same
 * lower-case form. Verify relies on that form and folds only the hash it is given.
 */
#include "util/MD5Hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace halvorn {

namespace {

// Frees the context on every return path of GetFileHash; the file descriptor has no such owner and
// is closed by hand.
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// Fetched once: an implicit fetch on every digest costs more than hashing a short text.
const EVP_MD* Md5() {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return md;
}

std::string ToHex(const unsigned char* digest, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(length * 2, '0');
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xAF becomes "af".
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0f];
  }
  return out;
}

std::string DigestOf(const void* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, Md5(), nullptr);
  return ToHex(digest, length);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string MD5Hash::Get(std::string_view input) { return DigestOf(input.data(), input.size()); }

std::string MD5Hash::Get(std::span<const uint8_t> bytes) { return DigestOf(bytes.data(), bytes.size()); }

engine::Result<std::string> MD5Hash::GetFileHash(const std::string& filePath) {
  int fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return engine::Error::io("cannot open " + filePath + ": " + std::strerror(errno));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || !EVP_DigestInit_ex2(ctx.get(), Md5(), nullptr)) {
    ::close(fd);
    return engine::Error::notSupported("MD5 is not available");
  }
  // 256 KiB: large enough that the read calls cost nothing next to the hashing, small enough to
  // stay in the cache between read and hash.
  std::vector<unsigned char> buffer(256 * 1024);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // End of file; an empty file arrives here at once and gets the digest of no data.
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before it delivered data, so it is simply repeated.
      if (errno == EINTR) continue;
      // Taken before close, which may overwrite errno.
      std::string reason = std::strerror(errno);
      ::close(fd);
      return engine::Error::io("cannot read " + filePath + ": " + reason);
    }
    // A read may return less than the buffer holds, so only the n bytes delivered are hashed.
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  return ToHex(digest, length);
}

bool MD5Hash::Verify(std::string_view input, std::string_view hash) {
  std::string digest = Get(input);
  // Also keeps hash[i] in range below.
  if (digest.size() != hash.size()) return false;
  for (size_t i = 0; i < digest.size(); ++i) {
    if (digest[i] != LowerAscii(hash[i])) return false;
  }
  return true;
}

}  // namespace halvorn
