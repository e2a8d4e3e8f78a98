/*
 * Converts between INI texts and typed values independently of the locale. The floating-point
 * constructors store text made by InvariantText, and every later conversion parses that text
 * afresh. The instance methods deal with absent text first; the integer and double ones then hand
 * over to the static parsers, which trim and handle signs themselves. The Try methods set their
 * output even on failure, so the To methods choose their fallback by the returned flag, not by the
 * value.
 */
#include "util/IniValue.h"
#include "engine/core/Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace halvorn {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The shortest text that reads back as `value`, in the general format: plain digits while the
// number has at most `maxIntegerDigits` integer digits and is not below 0.0001, otherwise
// "d.dddE+XX".
template <class T>
std::string InvariantText(T value, int maxIntegerDigits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // Without a precision argument to_chars yields the fewest digits that read back exactly, and
  // scientific form gives one fixed shape to split at 'e'. For 1234.5 it writes "1.2345e+03":
  // digits "12345", exponent 3, so four integer digits and the result "1234.5".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (IsDigit(c)) digits += c;
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  if (digits == "0") return negative ? "-0" : "0";

  std::string out = negative ? "-" : "";
  const int integerDigits = exponent + 1;
  // 0.0001 has integerDigits -3 and stays plain; 0.00001 has -4 and becomes "1E-05".
  if (integerDigits > maxIntegerDigits || integerDigits < -3) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + exp;
  }
  if (integerDigits <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-integerDigits), '0');
    out += digits;
  } else if (static_cast<size_t>(integerDigits) >= digits.size()) {
    // Zeros fill the places the shortest digits leave out: 1500 arrives as "15" with four integer
    // digits.
    out += digits;
    out.append(static_cast<size_t>(integerDigits) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(integerDigits));
    out += '.';
    out.append(digits, static_cast<size_t>(integerDigits), std::string::npos);
  }
  return out;
}

}  // namespace

// The result views the caller's characters, so it must not outlive them.
std::string_view IniTrim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Formatting at float precision keeps 0.1f as "0.1"; widened to double first, it would show extra
// digits. The 7 only decides when exponent form starts and rounds nothing.
IniValue::IniValue(float value) : value_(InvariantText(value, 7)) {}
IniValue::IniValue(double value) : value_(InvariantText(value, 15)) {}

bool IniValue::TryConvertBool(bool& out) const {
  out = false;
  if (!value_) return false;
  std::string_view t = IniTrim(*value_);
  if (engine::text::equalsIgnoreCase(t, "true")) return out = true, true;
  if (engine::text::equalsIgnoreCase(t, "false")) return true;
  return false;
}

bool IniValue::ToBool(bool fallback) const {
  bool v;
  return TryConvertBool(v) ? v : fallback;
}

bool IniValue::TryConvertInt(int32_t& out) const {
  out = 0;
  return value_ && TryParseInt(IniTrim(*value_), out);
}

int32_t IniValue::ToInt(int32_t fallback) const {
  int32_t v;
  return TryConvertInt(v) ? v : fallback;
}

bool IniValue::TryConvertDouble(double& out) const {
  if (!value_) {
    out = 0;
    return false;
  }
  return TryParseDouble(IniTrim(*value_), out);
}

double IniValue::ToDouble(double fallback) const {
  double v;
  return TryConvertDouble(v) ? v : fallback;
}

std::string IniValue::GetString(bool allowOuterQuotes, bool preserveWhitespace) const {
  if (!value_) return std::string();
  std::string_view trimmed = IniTrim(*value_);
  // The size check stops a lone quote from serving as both ends. Blanks outside the quotes are
  // dropped even with preserveWhitespace, which then protects only those inside.
  if (allowOuterQuotes && trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
    std::string_view inner = trimmed.substr(1, trimmed.size() - 2);
    return std::string(preserveWhitespace ? inner : IniTrim(inner));
  }
  return preserveWhitespace ? *value_ : std::string(trimmed);
}

bool IniValue::TryParseInt(std::string_view text, int32_t& out) {
  out = 0;
  text = IniTrim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  int64_t v = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
    // One above the maximum is let through so that "-2147483648" can still be negated; the check
    // after the loop rejects the positive 2147483648. Stopping here also keeps v from overflowing
    // on long digit runs.
    if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool IniValue::TryParseDouble(std::string_view text, double& out) {
  // Set first so that each failing return leaves NaN; the "nan" case below also relies on it.
  out = std::numeric_limits<double>::quiet_NaN();
  text = IniTrim(text);
  bool negative = false;
  // from_chars does not accept a leading '+', so the sign is cut off here and applied to the
  // result at the end.
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (engine::text::equalsIgnoreCase(body, "infinity")) {
    out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (engine::text::equalsIgnoreCase(body, "nan")) return true;

  // sign? digits* ('.' digits*)? ([eE] sign? digits+)?, with at least one mantissa digit.
  size_t i = 0, intDigits = 0, fracDigits = 0, leadingZeros = 0;
  bool seenNonZero = false;
  while (i < body.size() && IsDigit(body[i])) {
    if (body[i] != '0') seenNonZero = true;
    ++intDigits, ++i;
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && IsDigit(body[i])) {
      if (!seenNonZero && body[i] == '0') ++leadingZeros;
      if (body[i] != '0') seenNonZero = true;
      ++fracDigits, ++i;
    }
  }
  // ".5" and "5." pass, a lone "." does not.
  if (intDigits + fracDigits == 0) return false;
  long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) expNegative = body[i++] == '-';
    size_t expStart = i;
    while (i < body.size() && IsDigit(body[i])) {
      // Growth stops at six digits to keep exponent from overflowing, while the remaining digits
      // are still consumed for the end-of-text check.
      if (exponent < 100000) exponent = exponent * 10 + (body[i] - '0');
      ++i;
    }
    if (i == expStart) return false;
    if (expNegative) exponent = -exponent;
  }
  if (i != body.size()) return false;

  double v = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // from_chars leaves v unchanged when out of range, so the decimal magnitude tells the side:
  // "1e400" gives 1 + 400 = 401 and infinity, "1e-400" gives 1 - 400 = -399 and zero.
  if (res.ec == std::errc::result_out_of_range) {
    // Too large becomes infinity, too small zero, as the invariant parser does.
    long magnitude =
        (intDigits > 0 && seenNonZero ? static_cast<long>(intDigits) : -static_cast<long>(leadingZeros)) + exponent;
    v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return false;
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace halvorn
