/*
 * Turns local paths into percent-encoded file URLs: the path is made absolute, a drive letter is
 * set apart, and the rest goes through encodeUrlPath.
 */
#include "engine/web/Url.h"

#include <cctype>

namespace engine {
namespace fs = std::filesystem;

namespace {
bool unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
}  // namespace

std::string encodeUrlPath(std::string_view path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  // Read as unsigned, so bytes from 0x80 up give a valid table index: the UTF-8 bytes C3 A9 become
  // %C3%A9.
  for (unsigned char c : path) {
    if (unreserved(c) || c == '/') {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string fileUrlFromPath(const fs::path& path) {
  std::error_code ec;
  fs::path abs = path.is_absolute() ? path : fs::absolute(path, ec);
  std::string generic = abs.generic_string();
  std::string url = "file://";
  // A drive letter ("C:/...") keeps its colon.
  std::string_view rest = generic;
  if (generic.size() >= 2 && std::isalpha(static_cast<unsigned char>(generic[0])) && generic[1] == ':') {
    url += '/';
    url.append(generic, 0, 2);
    rest.remove_prefix(2);
  } else if (generic.empty() || generic.front() != '/') {
    url += '/';
  }
  url += encodeUrlPath(rest);
  // A folder keeps its trailing separator.
  std::string text = path.generic_string();
  if (!text.empty() && (text.back() == '/' || text.back() == '\\') && url.back() != '/') url.push_back('/');
  return url;
}

}  // namespace engine
