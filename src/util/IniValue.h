#pragma once
// One value of an INI document: a text (possibly absent) with typed conversions. Numbers are
// read and written in the invariant form: '.' as decimal point, no group separators.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvorn {

class IniValue {
 public:
  // The value without text (`Default`).
  IniValue() = default;
  static IniValue Default() { return IniValue(); }

  // Texts are stored unchanged; numbers and booleans as their invariant text ("True", "False").
  IniValue(std::string value) : value_(std::move(value)) {}
  IniValue(std::string_view value) : value_(std::string(value)) {}
  IniValue(const char* value) : value_(value ? std::optional<std::string>(value) : std::nullopt) {}
  IniValue(bool value) : value_(value ? "True" : "False") {}
  IniValue(int8_t value) : value_(std::to_string(value)) {}
  IniValue(uint8_t value) : value_(std::to_string(value)) {}
  IniValue(int16_t value) : value_(std::to_string(value)) {}
  IniValue(uint16_t value) : value_(std::to_string(value)) {}
  IniValue(int32_t value) : value_(std::to_string(value)) {}
  IniValue(uint32_t value) : value_(std::to_string(value)) {}
  IniValue(float value);
  IniValue(double value);

  const std::optional<std::string>& Value() const { return value_; }
  bool IsNull() const { return !value_.has_value(); }

  // "true" / "false" in any letter case, after trimming; anything else is invalid.
  bool ToBool(bool fallback = false) const;
  bool TryConvertBool(bool& out) const;
  // A 32-bit decimal integer with optional sign; on failure `out` is 0.
  int32_t ToInt(int32_t fallback = 0) const;
  bool TryConvertInt(int32_t& out) const;
  // A number with optional sign, decimal point and exponent, or Infinity / NaN; on failure
  // `out` is NaN (0 for a value without text).
  double ToDouble(double fallback = 0) const;
  bool TryConvertDouble(double& out) const;

  // "" without text. With allowOuterQuotes, a trimmed text of at least two characters that
  // starts and ends with '"' gives what lies between the quotes; otherwise the text itself.
  // Either is trimmed unless preserveWhitespace.
  std::string GetString(bool allowOuterQuotes, bool preserveWhitespace) const;
  std::string GetString() const { return GetString(true, false); }
  std::string GetString(bool preserveWhitespace) const { return GetString(true, preserveWhitespace); }

  // The raw text ("" without text).
  std::string ToString() const { return value_.value_or(std::string()); }

  static bool TryParseInt(std::string_view text, int32_t& out);
  static bool TryParseDouble(std::string_view text, double& out);

  friend bool operator==(const IniValue&, const IniValue&) = default;

 private:
  std::optional<std::string> value_;
};

// Blanks that INI texts trim: space, tab, line breaks, vertical tab, form feed.
std::string_view IniTrim(std::string_view text);

}  // namespace halvorn
