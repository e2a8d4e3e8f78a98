// DCompress as the scripts see it: the decoders raise their failure as a script error.
#include <stdexcept>
#include <string>
#include <vector>

#include "util/DCompress.h"
#include "util/UtilBindings.h"

namespace halvorn {
namespace {

std::vector<uint8_t> compressLzma(const std::string& content) {
  auto out = DCompress::compress_lzma(content);
  // The prefix names the function as scripts know it, so the error text shows which call failed.
  if (!out) throw std::runtime_error("DCompress.compress_lzma: " + out.message());
  // Moving the result out hands the buffer on without copying it.
  return std::move(out).value();
}
std::string decompressLzma(const std::vector<uint8_t>& bytes) {
  auto out = DCompress::decompress_lzma(bytes);
  if (!out) throw std::runtime_error("DCompress.decompress_lzma: " + out.message());
  return std::move(out).value();
}
// Returns the bytes directly: unlike its three neighbours, this call gives no result object to
// test.
std::vector<uint8_t> compressGz(const std::string& content) { return DCompress::compress_gz(content); }
std::string decompressGz(const std::vector<uint8_t>& bytes) {
  auto out = DCompress::decompress_gz(bytes);
  if (!out) throw std::runtime_error("DCompress.decompress_gz: " + out.message());
  return std::move(out).value();
}

}  // namespace

void RegisterUtilBindings(engine::lua::LuaState& s) {
  // A false return ends the registration before the class is declared.
  if (!s.registerOnce("util")) return;
  // Binds the wrappers above rather than DCompress's own functions, so scripts receive plain
  // values or an error and do not see a Result.
  s.beginClass<DCompress>("DCompress")
      .staticFunction<&compressLzma>("compress_lzma")
      .staticFunction<&decompressLzma>("decompress_lzma")
      .staticFunction<&compressGz>("compress_gz")
      .staticFunction<&decompressGz>("decompress_gz")
      .endClass();
}

}  // namespace halvorn
