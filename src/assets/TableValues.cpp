/*
 * Reads the text of table cells and the type names that describe them. columnType maps a type name
 * to a kind, falling back to a registry of enumerations, and the header's assignCell uses that
 * kind to pick a parser. The number parsers share one pattern: numberText strips blanks and a plus
 * sign, and from_chars must then consume the whole rest. The registry is guarded by a mutex and
 * holds bare pointers, so a registered TableEnumInfo has to outlive its use.
 */
#include "assets/TableValues.h"

#include <cxxabi.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "engine/core/Text.h"

namespace halvorn {

namespace {

constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct EnumRegistry {
  std::mutex mutex;
  std::map<std::string, const TableEnumInfo*, std::less<>> byName;
};

EnumRegistry& enumRegistry() {
  // Made on first use, because registrations run while globals are initialised and may come before
  // this file's own.
  static EnumRegistry registry;
  return registry;
}

// The text of a number: trimmed, with one leading "+" dropped when a digit or "." follows.
std::string_view numberText(std::string_view text) {
  text = tables::trim(text);
  // from_chars takes a minus but no plus. "+5" becomes "5", while "+-5", "++5" and a lone "+" stay
  // as they are and fail to parse.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

}  // namespace

// Names match exactly, case included, and are tried before numbers. A number is not checked
// against the members, so "7" gives 7 even where no member has that value.
std::optional<int64_t> TableEnumInfo::valueOf(std::string_view text) const {
  text = tables::trim(text);
  for (const auto& [member, value] : members)
    if (member == text) return value;
  std::string_view number = numberText(text);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc() && end == number.data() + number.size() && !number.empty()) return value;
  return std::nullopt;
}

namespace tables {

std::string_view trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

void registerEnum(const TableEnumInfo* info) {
  EnumRegistry& r = enumRegistry();
  std::lock_guard lock(r.mutex);
  r.byName[info->name] = info;
}

const TableEnumInfo* findEnum(std::string_view typeName) {
  EnumRegistry& r = enumRegistry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.byName.find(typeName); it != r.byName.end()) return it->second;
  std::string qualified = "Halvorn." + std::string(typeName);
  if (auto it = r.byName.find(qualified); it != r.byName.end()) return it->second;
  return nullptr;
}

const TableEnumInfo& localStrEnumInfo() { return halvornTableEnum(static_cast<LocalStrEnum*>(nullptr)); }

ColumnType columnType(std::string_view typeName, bool settings) {
  ColumnType c;
  c.name = std::string(trim(typeName));
  static const std::pair<const char*, ValueKind> kCommon[] = {
      {"int", ValueKind::Int},       {"float", ValueKind::Float},
      {"string", ValueKind::String}, {"string[]", ValueKind::StringList},
      {"int[]", ValueKind::IntList}, {"float[]", ValueKind::FloatList},
      {"bool", ValueKind::Bool},
  };
  static const std::pair<const char*, ValueKind> kTableOnly[] = {
      {"ulong", ValueKind::ULong}, {"ulong[]", ValueKind::ULongList}, {"LocalStrEnum[]", ValueKind::LocalStrList}};
  for (const auto& [name, kind] : kCommon)
    if (c.name == name) {
      c.kind = kind;
      return c;
    }
  if (!settings)
    for (const auto& [name, kind] : kTableOnly)
      if (c.name == name) {
        c.kind = kind;
        return c;
      }
  // Reached by names the lists above did not match, which in settings includes "ulong". A name
  // that is no enumeration either keeps the kind Unknown, for which assignCell fails.
  if (const TableEnumInfo* e = findEnum(c.name)) {
    c.kind = ValueKind::Enum;
    c.enumInfo = e;
  }
  return c;
}

std::optional<int32_t> parseInt32(std::string_view text) {
  std::string_view n = numberText(text);
  int32_t v = 0;
  auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
  if (n.empty() || ec != std::errc() || end != n.data() + n.size()) return std::nullopt;
  return v;
}

std::optional<uint64_t> parseUInt64(std::string_view text) {
  // from_chars reads no minus sign for an unsigned type, so "-1" fails instead of wrapping around.
  std::string_view n = numberText(text);
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
  if (n.empty() || ec != std::errc() || end != n.data() + n.size()) return std::nullopt;
  return v;
}

std::optional<float> parseFloat(std::string_view text) {
  std::string_view n = numberText(text);
  float v = 0;
  auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
  // Trailing text is rejected before the error code is looked at, since from_chars moves end past
  // an out-of-range number too.
  if (n.empty() || end != n.data() + n.size()) return std::nullopt;
  // A number too large for a float fails; one too small to be represented reads as zero.
  if (ec == std::errc::result_out_of_range) {
    if (std::isinf(v) || std::fabs(v) >= 1.0f) return std::nullopt;
    return 0.0f;
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

bool parseBool(std::string_view text) { return engine::text::equalsIgnoreCase(text, "true"); }

std::string expandLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The bounds test keeps a lone backslash at the end as it is. A backslash cannot itself be
    // escaped: two of them before an n give one backslash and a line break.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The parts are views into `text`, which must outlive them. Empty text gives one empty part, and a
// bar at the end adds an empty last part.
std::vector<std::string_view> splitBars(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find('|', start);
    if (bar == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
}

std::string typeName(const char* mangled) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

std::string_view shortName(std::string_view fullName) {
  // Template arguments may hold "::" too; look only before the first "<".
  size_t cut = fullName.find('<');
  // For "ns::Box<ns::Item>" the head is "ns::Box", and the result is "Box<ns::Item>", template
  // arguments included.
  std::string_view head = fullName.substr(0, cut);
  size_t colon = head.rfind("::");
  return colon == std::string_view::npos ? fullName : fullName.substr(colon + 2);
}

// The index also fits `assign` and the list from memberAddresses, which follow the same field
// order.
int RecordMembers::find(std::string_view name) const {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

}  // namespace tables
}  // namespace halvorn
