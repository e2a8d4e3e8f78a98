/*
 * Passes buffers through a native cipher library reached by a table of function pointers that can
 * be swapped at run time. The file-level calls first settle the cases that need no cipher, empty
 * input and, when deciphering, input without the magic, and send the rest to Transform. Transform
 * fetches the key, calls the library, copies the result into a vector and frees the native buffer.
 * The key is loaded once per process, while the table pointer is read anew for each call.
 */
#include "util/DcmDLL.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/LargeBuffers.h"
#include "util/dcm.h"

namespace halvorn {

namespace {

// Deployment default of the key; a build for another deployment sets HALVORN_DCM_KEY instead of
// changing this.
constexpr DcmDLL::Key kBuiltInKey = {
    0x3e, 0x72, 0xd0, 0x8b, 0x88, 0xd9, 0x57, 0x97, 0x87, 0xc9, 0xa8, 0x55, 0x13, 0x01, 0x99, 0x7c, 0x5c, 0x6c, 0x55,
    0x6d, 0x18, 0xe4, 0x75, 0xf3, 0x4d, 0x82, 0xc2, 0x12, 0xb1, 0xdf, 0xef, 0x35, 0xd7, 0xe0, 0x91, 0x68, 0x8a, 0xb8,
    0xe2, 0x95, 0x2b, 0xcd, 0xa0, 0x78, 0x93, 0xca, 0xf7, 0x6c, 0xc8, 0xe1, 0xb1, 0x8a, 0x94, 0x8d, 0x15, 0x25, 0xf5,
    0x63, 0xc1, 0x87, 0x64, 0x46, 0x6a, 0x40, 0xbd, 0x56, 0x44, 0xd3, 0xe6, 0x93, 0xbe, 0x84, 0x05,
};

const DcmLibrary kLinked = {::Encrypt_d, ::Decrypt_d, ::Free_d};
// Never null: it starts at the linked table, and UseLibrary puts that table in place of a null
// argument.
std::atomic<const DcmLibrary*> g_library{&kLinked};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

using Bytes = std::vector<uint8_t>;

// One pass through the native library: call, copy out, free.
using EntryPoint = unsigned char* (*)(const unsigned char*, int32_t*, const unsigned char*, int32_t);

// The size variable works both ways: it carries the input length in, and comes back with the
// output length or, when the call returns null, with the code for the error text. A null `entry`
// selects the table's function by `encrypt`.
engine::Result<Bytes> Transform(std::span<const uint8_t> input, bool encrypt, EntryPoint entry = nullptr) {
  const engine::Result<DcmDLL::Key>& key = DcmDLL::key();
  if (!key) return key.error();
  // The native interface counts in int32_t, so a length above 2147483647 would not survive the
  // cast below.
  if (input.size() > static_cast<size_t>(INT32_MAX))
    return engine::Error::invalidArgument("data too large for the cipher");
  // Loaded once, so that the table whose function is called also frees the buffer, even if
  // UseLibrary runs in between.
  const DcmLibrary* lib = g_library.load(std::memory_order_acquire);
  const auto preSize = static_cast<int32_t>(input.size());
  int32_t size = preSize;
  if (!entry) entry = encrypt ? lib->Encrypt_d : lib->Decrypt_d;
  unsigned char* out = entry(input.data(), &size, key->data(), static_cast<int32_t>(DcmDLL::KeySize));
  if (!out) return engine::Error::invalidData(std::string(encrypt ? "encipher: " : "decipher: ") + Dcm_ErrorText(size));
  Bytes result;
  // Reserving first fixes the buffer's address for the page advice, and the assign then fills that
  // same buffer without reallocating.
  result.reserve(static_cast<size_t>(size));
  detail::AdviseHugePages(result.data(), static_cast<size_t>(size));
  result.assign(out, out + size);
  // The input length was kept in preSize because the call overwrote `size`.
  lib->Free_d(out, preSize, size);
  return result;
}

}  // namespace

const DcmDLL::Key& DcmDLL::BuiltInKey() { return kBuiltInKey; }

// Blanks are trimmed only at the ends; one between digits fails as a bad digit or a wrong length.
// The error names the setting and the expected form but does not repeat the given text.
engine::Result<DcmDLL::Key> DcmDLL::ParseKey(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string expected = std::string(KeySetting) + " must hold " + std::to_string(2 * KeySize) +
                         " hexadecimal digits (" + std::to_string(KeySize) + " bytes)";
  // This exact length also keeps the digit pairs below in range: the last one reads positions 144
  // and 145.
  if (text.size() != 2 * KeySize) return engine::Error::invalidArgument(expected);
  Key k{};
  for (size_t i = 0; i < KeySize; ++i) {
    int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return engine::Error::invalidArgument(expected);
    // The first digit is the high half: "3e" gives 3 and 14, so 3 * 16 + 14 = 62.
    k[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return k;
}

// The static is initialised once, even with several threads calling, so later changes to the
// environment have no effect and a malformed setting stays an error for the whole run. A variable
// that is set but empty counts as malformed, not as absent.
const engine::Result<DcmDLL::Key>& DcmDLL::key() {
  static const engine::Result<Key> loaded = [] {
    const char* setting = std::getenv(KeySetting);
    return setting ? ParseKey(setting) : engine::Result<Key>(kBuiltInKey);
  }();
  return loaded;
}

// The length test comes first so that the comparison cannot read past the end; fewer than four
// bytes count as plain.
bool DcmDLL::IsEnciphered(std::span<const uint8_t> bytes) {
  return bytes.size() >= Magic.size() && std::equal(Magic.begin(), Magic.end(), bytes.begin());
}

engine::Result<std::vector<uint8_t>> DcmDLL::decryptFile(std::vector<uint8_t>&& bytes) {
  if (bytes.empty() || !IsEnciphered(bytes)) return bytes;
  return Transform(bytes, false);
}

// A span does not own its bytes, so plain input has to be copied here.
engine::Result<std::vector<uint8_t>> DcmDLL::decryptFile(std::span<const uint8_t> bytes) {
  if (bytes.empty() || !IsEnciphered(bytes)) return Bytes(bytes.begin(), bytes.end());
  return Transform(bytes, false);
}

// The magic is not looked for, so input that is already enciphered goes through the cipher again.
engine::Result<std::vector<uint8_t>> DcmDLL::encryptFile(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return Bytes();
  return Transform(bytes, true);
}

// Empty input succeeds even while another table is installed, because it is answered before the
// table is looked at.
engine::Result<std::vector<uint8_t>> DcmDLL::encryptFileStable(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return Bytes();
  // The linked library's buffer is released by the linked library, whatever table is installed.
  const DcmLibrary* previous = g_library.load(std::memory_order_acquire);
  if (previous != &kLinked) return engine::Error::notSupported("stable encipherment needs the linked cipher library");
  return Transform(bytes, true, ::Encrypt_d_stable);
}

// A bare forward without the key lookup, length check or error text of Transform. A buffer
// obtained here should go to Free_d before another table is installed, since Free_d uses whichever
// table is current.
unsigned char* DcmDLL::Encrypt_d(const unsigned char* str, int32_t* size, const unsigned char* customKey,
                                 int32_t customKeySize) {
  return g_library.load(std::memory_order_acquire)->Encrypt_d(str, size, customKey, customKeySize);
}

unsigned char* DcmDLL::Decrypt_d(const unsigned char* str, int32_t* size, const unsigned char* customKey,
                                 int32_t customKeySize) {
  return g_library.load(std::memory_order_acquire)->Decrypt_d(str, size, customKey, customKeySize);
}

void DcmDLL::Free_d(unsigned char* ptr, int32_t preSize, int32_t retSize) {
  g_library.load(std::memory_order_acquire)->Free_d(ptr, preSize, retSize);
}

// The previous table is returned so that a caller can put it back later. The exchange pairs with
// the acquire loads, so a thread that sees the new pointer also sees the table's contents as they
// were filled in before.
const DcmLibrary* DcmDLL::UseLibrary(const DcmLibrary* library) {
  return g_library.exchange(library ? library : &kLinked);
}

const DcmLibrary& DcmDLL::LinkedLibrary() { return kLinked; }

}  // namespace halvorn
