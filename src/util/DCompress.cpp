/*
 * Converts text to gzip members or LZMA buffers and back by handing byte views of the text to lzip
 * and lzma. The gzip path manages its own buffers: packing retries once when the first guess is
 * too small, and unpacking sizes the string from the member's last four bytes before inflating
 * into it. The LZMA path leaves sizing to the plugin and passes its errors on.
 */
#include "util/DCompress.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "util/CompressPlugin.h"

namespace halvorn {

namespace {

// The span only borrows the text's memory, so the text must outlive it.
std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Deflate cannot expand data by more than this factor (a 258-byte match in about 2 bits of code
// stays below 1032:1), so a size field claiming more is damage, not data.
constexpr uint64_t kMaxDeflateRatio = 1032;

// The wording for BufferTooSmall fits decompress_gz, whose buffer is exactly as long as the size
// field says.
const char* GzipError(int64_t code) {
  switch (code) {
    case lzip::BadHeader: return "not a gzip member";
    case lzip::CorruptData: return "gzip data is damaged";
    case lzip::BufferTooSmall: return "gzip member holds more than its size field says";
    case lzip::CrcMismatch: return "gzip CRC mismatch";
    case lzip::SizeMismatch: return "gzip size mismatch";
    case lzip::Truncated: return "gzip member is truncated";
    default: return "gzip error";
  }
}

}  // namespace

std::vector<uint8_t> DCompress::compress_gz(std::string_view content) {
  const std::span<const uint8_t> input = AsBytes(content);
  const size_t n = input.size();
  engine::Log::info("input.Length " + std::to_string(n));
  // n + 30 holds the member of any ordinary text in one pass.
  std::vector<uint8_t> buffer(n + 30);
  int64_t size = lzip::gzip(input, buffer, lzip::MaxLevel, true, true, true);
  // A result beyond the buffer is the size needed, not a size written, so the second call gets
  // exactly that much room.
  if (size > static_cast<int64_t>(buffer.size())) {
    buffer.assign(static_cast<size_t>(size), 0);
    size = lzip::gzip(input, buffer, lzip::MaxLevel, true, true, true);
  }
  // Cuts off the unused tail. The clamp keeps a negative result from turning into a huge size_t.
  buffer.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  engine::Log::info("compressed size " + std::to_string(buffer.size()));
  engine::Log::info("file size " + std::to_string(lzip::gzipCompressedSize(buffer, 0)));
  return buffer;
}

engine::Result<std::string> DCompress::decompress_gz(std::span<const uint8_t> bytes) {
  const int64_t size = lzip::gzipUncompressedSize(bytes);
  if (size < 0) return engine::Error::invalidData("gzip member is truncated");
  // Checked before the string is allocated, because a damaged field could ask for almost 4 GiB. A
  // 100-byte member may claim at most 103200 bytes.
  if (static_cast<uint64_t>(size) > kMaxDeflateRatio * bytes.size())
    return engine::Error::invalidData("gzip size field is larger than the data can hold");
  std::string text(static_cast<size_t>(size), '\0');
  std::span<uint8_t> out(reinterpret_cast<uint8_t*>(text.data()), text.size());
  const int64_t written = lzip::unGzip(bytes, out, true, true);
  if (written < 0) return engine::Error::invalidData(GzipError(written));
  // The string was allocated at the claimed size, so a shorter result would leave zero bytes at
  // its end.
  if (written != size) return engine::Error::invalidData(GzipError(lzip::SizeMismatch));
  return text;
}

engine::Result<std::vector<uint8_t>> DCompress::compress_lzma(std::string_view content) {
  return lzma::compressBuffer(AsBytes(content), true);
}

engine::Result<std::string> DCompress::decompress_lzma(std::span<const uint8_t> bytes) {
  auto out = lzma::decompressBuffer(bytes, true, 0);
  if (!out) return out.error();
  return std::string(out->begin(), out->end());
}

}  // namespace halvorn
