#pragma once
// Code point boundaries in UTF-8 text, for cutting and deleting whole characters: a character is
// one code point (never half of one); a byte that does not start a valid sequence counts as one
// character of its own, so any byte string can be walked.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn::MyRichText::utf8 {

// The length in bytes of the character starting at `i`.
inline size_t charLength(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// The byte offset of every character.
inline std::vector<size_t> starts(std::string_view s) {
  std::vector<size_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i += charLength(s, i)) out.push_back(i);
  return out;
}

inline size_t count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += charLength(s, i)) ++n;
  return n;
}

// The text without its first / last character.
inline std::string dropFirst(std::string_view s) {
  return s.empty() ? std::string() : std::string(s.substr(charLength(s, 0)));
}
inline std::string dropLast(std::string_view s) {
  if (s.empty()) return {};
  size_t last = 0;
  for (size_t i = 0; i < s.size(); i += charLength(s, i)) last = i;
  return std::string(s.substr(0, last));
}

}  // namespace halvorn::MyRichText::utf8
