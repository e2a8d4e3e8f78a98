#pragma once
// Texts to compressed bytes and back, as gzip members and as LZMA buffers with the plugin's
// header. Texts are UTF-8 without a byte-order mark. Stateless; callable from any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace halvorn {

class DCompress {
 public:
  // A gzip member of `content` at the plugin's highest level, its total size in the header's
  // time field (see lzip::gzip).
  static std::vector<uint8_t> compress_gz(std::string_view content);
  // The text a gzip member holds. Damaged or truncated members are errors.
  static engine::Result<std::string> decompress_gz(std::span<const uint8_t> bytes);
  // An LZMA buffer (header with properties and length, then the stream) of `content`.
  static engine::Result<std::vector<uint8_t>> compress_lzma(std::string_view content);
  // The text of such a buffer.
  static engine::Result<std::string> decompress_lzma(std::span<const uint8_t> bytes);
};

}  // namespace halvorn
