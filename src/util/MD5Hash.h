#pragma once
// MD5 digests as 32 lower-case hexadecimal digits (device identifiers, file checks).
// Stateless; callable from any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/Result.h"

namespace halvorn {

class MD5Hash {
 public:
  // MD5 of the UTF-8 bytes of `input`.
  static std::string Get(std::string_view input);
  static std::string Get(std::span<const uint8_t> bytes);
  // MD5 of a file's whole content, read in chunks (the file is never held in memory whole).
  // A missing or unreadable file is an error naming the path and the reason.
  static engine::Result<std::string> GetFileHash(const std::string& filePath);
  // True when Get(input) equals `hash`, ignoring letter case.
  static bool Verify(std::string_view input, std::string_view hash);
};

}  // namespace halvorn
