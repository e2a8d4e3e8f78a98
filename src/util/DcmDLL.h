#pragma once
// The file cipher through which enciphered scripts and packaged resources pass before use.
// Callable from any thread. Format and key setting: docs/formats-cipher.md.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace halvorn {

// The native cipher library's entry points. DcmDLL calls the linked "dcm" library unless another
// table is installed (tests count the calls through one).
struct DcmLibrary {
  unsigned char* (*Encrypt_d)(const unsigned char* str, int32_t* size, const unsigned char* customKey,
                              int32_t customKeySize);
  unsigned char* (*Decrypt_d)(const unsigned char* str, int32_t* size, const unsigned char* customKey,
                              int32_t customKeySize);
  void (*Free_d)(unsigned char* ptr, int32_t preSize, int32_t retSize);
};

class DcmDLL {
 public:
  static constexpr const char* DLL = "dcm";
  static constexpr size_t KeySize = 73;
  // Environment variable holding the key as 146 hexadecimal digits; when unset, the key built
  // into the program is used.
  static constexpr const char* KeySetting = "HALVORN_DCM_KEY";
  // The first bytes of every enciphered file.
  static constexpr std::array<uint8_t, 4> Magic = {0x89, 'D', 'C', 'M'};

  using Key = std::array<uint8_t, KeySize>;

  // The key of every call, read from the setting when first used. An error when the setting is
  // present but malformed: the program must not quietly fall back to another key.
  static const engine::Result<Key>& key();
  // The key that applies when the setting is absent.
  static const Key& BuiltInKey();
  // Parses the setting's text: exactly 146 hexadecimal digits (surrounding blanks ignored).
  static engine::Result<Key> ParseKey(std::string_view text);

  // True when `bytes` begin with the cipher's magic.
  static bool IsEnciphered(std::span<const uint8_t> bytes);

  // The deciphered bytes. Empty input and input without the magic (plain development files)
  // come back unchanged without a native call; handed over as an rvalue, in the very same
  // buffer. Altered, truncated or differently keyed input is an error, never garbage.
  static engine::Result<std::vector<uint8_t>> decryptFile(std::vector<uint8_t>&& bytes);
  static engine::Result<std::vector<uint8_t>> decryptFile(std::span<const uint8_t> bytes);
  // The enciphered bytes; empty input comes back empty without a native call.
  static engine::Result<std::vector<uint8_t>> encryptFile(std::span<const uint8_t> bytes);
  // As encryptFile, but the same bytes always give the same enciphered bytes (the nonce is derived
  // from the key and the bytes), so content builds are reproducible and an unchanged script keeps
  // its hash. Only with the linked library.
  static engine::Result<std::vector<uint8_t>> encryptFileStable(std::span<const uint8_t> bytes);

  // The native entry points, through the installed library table.
  static unsigned char* Encrypt_d(const unsigned char* str, int32_t* size, const unsigned char* customKey,
                                  int32_t customKeySize);
  static unsigned char* Decrypt_d(const unsigned char* str, int32_t* size, const unsigned char* customKey,
                                  int32_t customKeySize);
  static void Free_d(unsigned char* ptr, int32_t preSize, int32_t retSize);

  // Installs another entry-point table (nullptr: the linked library) and returns the previous
  // one. The table must outlive its use.
  static const DcmLibrary* UseLibrary(const DcmLibrary* library);
  static const DcmLibrary& LinkedLibrary();
};

}  // namespace halvorn
