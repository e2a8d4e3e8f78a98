#pragma once
// QuickLZ 1.5.0 streams at compression level 1 (the format of log files sent to the update
// server), written from the format: docs/quicklz.md. Stateless; callable from any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/Result.h"

namespace halvorn {

class QuickLZ {
 public:
  static constexpr int Level = 1;
  // Largest input whose sizes fit the 32-bit header fields with room for the stream overhead.
  static constexpr uint64_t MaxInput = 0xFFFFFFFFull - 400;

  // One stream holding `source`: compressed when that is smaller, otherwise stored.
  static engine::Result<std::vector<uint8_t>> Compress(std::span<const uint8_t> source);
  // The bytes of one stream. Damaged or truncated streams are errors; bytes after the stream's
  // stated size are ignored.
  static engine::Result<std::vector<uint8_t>> Decompress(std::span<const uint8_t> stream);

  // The sizes a stream's header states (total stream size including the header, and the
  // uncompressed size), or -1 when `stream` does not start with a complete level-1 header.
  static int64_t SizeCompressed(std::span<const uint8_t> stream);
  static int64_t SizeDecompressed(std::span<const uint8_t> stream);
};

}  // namespace halvorn
