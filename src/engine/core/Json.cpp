/*
 * Reads JSON text into nlohmann values and writes such values back as text with its own writer.
 * parseJson measures the nesting first and turns the library's exceptions into Result errors. Both
 * dumpJson overloads feed one recursive template, which appends to a single string and leaves
 * numbers and strings to helpers. The json_detail functions convert between float and double so
 * that a float keeps its short decimal form.
 */
#include "engine/core/Json.h"

#include <charconv>
#include <cstring>

namespace engine {
namespace {

// 512 open levels are accepted; the 513th opening bracket is refused.
constexpr int kMaxDepth = 512;

// The parser itself is not recursive, but everything that walks the result is; refuse absurd
// nesting up front instead of running out of stack later.
bool nestingWithin(std::string_view text, int limit) {
  int depth = 0;
  // Brackets inside strings are text and must not count: ["[[["] has depth 1.
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      // Unmatched closers can take this below zero; the parser then rejects such text anyway.
      --depth;
    }
  }
  return true;
}

void writeDouble(double d, std::string& out) {
  if (!std::isfinite(d)) {
    out += "null";  // JSON has no NaN or infinity
    return;
  }
  // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308, so
  // the conversion cannot run out of room.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d);  // shortest form that reads back exactly
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  out += s;
  // Keep numbers that were floating point recognisable as such ("2.0", not "2").
  if (s.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
size_t utf8Length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // The bounds test makes a sequence cut off by the end of the text invalid, and it lets the range
  // checks below read b(i + 1).
  auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(i + 1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && b(i + 1) > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// Quoted and escaped; bytes that are not UTF-8 become U+FFFD so that the output stays valid JSON.
void writeString(std::string_view s, std::string& out) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t n = utf8Length(s, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        // One byte is skipped, so the next is judged afresh: E2 82 followed by 'A' gives two
        // replacement characters and then the 'A'.
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xf];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

// A template because json and ordered_json are distinct types that share the same value_t. The
// depth argument serves indentation alone.
template <class J>
void writeValue(const J& j, bool pretty, int depth, std::string& out) {
  auto newline = [&](int d) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<size_t>(d) * 4, ' ');
  };
  switch (j.type()) {
    case nlohmann::json::value_t::boolean: out += j.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(j.template get<int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(j.template get<uint64_t>()); break;
    case nlohmann::json::value_t::number_float: writeDouble(j.template get<double>(), out); break;
    case nlohmann::json::value_t::string: writeString(j.template get_ref<const std::string&>(), out); break;
    case nlohmann::json::value_t::array: {
      // Empty containers stay on one line even in pretty mode.
      if (j.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& e : j) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        writeValue(e, pretty, depth + 1, out);
      }
      // The closing bracket goes back to the container's own depth: at depth 1 the elements are
      // indented by 8 spaces and the bracket by 4.
      newline(depth);
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      if (j.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        writeString(it.key(), out);
        out += pretty ? ": " : ":";
        writeValue(it.value(), pretty, depth + 1, out);
      }
      newline(depth);
      out += '}';
      break;
    }
    default: out += "null"; break;  // null, discarded, binary
  }
}

}  // namespace

void appendJsonString(std::string_view text, std::string& out) { writeString(text, out); }

Result<nlohmann::json> parseJson(std::string_view text) {
  if (!nestingWithin(text, kMaxDepth))
    return Error::invalidData("JSON nests deeper than " + std::to_string(kMaxDepth) + " levels");
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    std::string_view what = e.what();
    if (!what.empty() && what.front() == '[') {
      auto close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return Error::invalidData(std::string(what));
  }
}

// ordered_json keeps keys in insertion order, and the output follows it; the json overload below
// writes them sorted.
std::string dumpJson(const nlohmann::ordered_json& value, bool pretty) {
  std::string out;
  writeValue(value, pretty, 0, out);
  return out;
}

std::string dumpJson(const nlohmann::json& value, bool pretty) {
  std::string out;
  writeValue(value, pretty, 0, out);
  return out;
}

namespace json_detail {

// Goes through the float's shortest text, so 0.1f becomes the double 0.1, where a plain cast would
// give 0.10000000149011612.
double floatForOutput(float f) {
  if (!std::isfinite(f)) return static_cast<double>(f);
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

float floatFromInput(double d) {
  float f = static_cast<float>(d);
  // Infinity, NaN and values too large for a float have no neighbours worth trying.
  if (!std::isfinite(d) || !std::isfinite(f)) return f;
  // Decimal -> double -> float rounds twice; when that lands on a neighbour, the float whose
  // written form is this double is the one meant.
  if (floatForOutput(f) == d) return f;
  // The neighbour of the largest float is infinity, hence the test for finite candidates.
  for (float c : {std::nextafter(f, -INFINITY), std::nextafter(f, INFINITY)})
    if (std::isfinite(c) && floatForOutput(c) == d) return c;
  // A double that is no float's short form, such as one with more digits, keeps the plain
  // conversion.
  return f;
}

// An empty path means the top-level value, which the message shows as (root).
Error fail(const std::string& path, std::string_view what) {
  return Error::invalidData((path.empty() ? std::string("(root)") : path) + ": " + std::string(what));
}

}  // namespace json_detail
}  // namespace engine
