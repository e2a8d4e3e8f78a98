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
  std::string encoded;
  // A drive letter ("C:/...") keeps its colon.
  if (generic.size() >= 2 && std::isalpha(static_cast<unsigned char>(generic[0])) && generic[1] == ':') {
    encoded = "/" + generic.substr(0, 2) + encodeUrlPath(generic.substr(2));
  } else {
    encoded = encodeUrlPath(generic);
    if (encoded.empty() || encoded.front() != '/') encoded.insert(encoded.begin(), '/');
  }
  // A folder keeps its trailing separator.
  std::string text = path.generic_string();
  if (!text.empty() && (text.back() == '/' || text.back() == '\\') && encoded.back() != '/') encoded.push_back('/');
  return "file://" + encoded;
}

}  // namespace engine
