#pragma once
// Converting the text of one cell of a data table into a member of a record.
//
// A column's type name ("int", "string[]", an enumeration's name, ...) says how its text is read;
// the record member's C++ type says what it accepts. A value that does not parse, or a member
// whose type does not take the column's kind of value, fails the assignment and leaves the
// member as it was.
//
// Enumerations are found by name at run time, so an enumeration used in tables declares its name
// and members once, at namespace scope in its own namespace:
//
//   enum class Quality { Common, Rare };
//   HALVORN_TABLE_ENUM(Quality, "Halvorn.Quality", Common, Rare)
//
// A column type name is looked up as given and then as "Halvorn." followed by the name, so the
// type row may say "Quality" or "Halvorn.Quality".
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Json.h"

namespace halvorn {

// The host's localised string keys (the string table itself is left empty).
enum class LocalStrEnum : int32_t { Chapter1 = 0, LocalStrEnumCount = 1 };

struct TableEnumInfo {
  std::string name;  // full name, for example "Halvorn.Quality"
  std::vector<std::pair<std::string, int64_t>> members;

  // The value of a member name (surrounding blanks ignored) or of a decimal number.
  std::optional<int64_t> valueOf(std::string_view text) const;
};

namespace tables {

// Makes an enumeration known by its name; HALVORN_TABLE_ENUM calls it. Thread-safe.
void registerEnum(const TableEnumInfo* info);
// The enumeration named `typeName`, else the one named "Halvorn." + typeName; null when neither.
const TableEnumInfo* findEnum(std::string_view typeName);

const TableEnumInfo& localStrEnumInfo();

// What a column type name stands for.
enum class ValueKind {
  Int,
  ULong,
  Float,
  String,
  StringList,
  IntList,
  FloatList,
  ULongList,
  Bool,
  LocalStrList,
  Enum,
  Unknown
};

struct ColumnType {
  ValueKind kind = ValueKind::Unknown;
  std::string name;                         // as written (trimmed)
  const TableEnumInfo* enumInfo = nullptr;  // for Enum
};

// The column type of a type name in a table file, or in a settings file when `settings` (which
// knows neither "ulong", "ulong[]" nor "LocalStrEnum[]").
ColumnType columnType(std::string_view typeName, bool settings);

// Parsers: blanks around the number are allowed, as is a leading "+".
std::optional<int32_t> parseInt32(std::string_view text);
std::optional<uint64_t> parseUInt64(std::string_view text);
std::optional<float> parseFloat(std::string_view text);
// "true" in any case.
bool parseBool(std::string_view text);
// Every two-character sequence backslash-n becomes a line break.
std::string expandLineBreaks(std::string_view text);
// The parts between vertical bars, empty parts kept ("a||b" has three parts).
std::vector<std::string_view> splitBars(std::string_view text);

std::string_view trim(std::string_view text);

// The demangled name of a type, "game::Hero".
std::string typeName(const char* mangled);
// The part after the last "::".
std::string_view shortName(std::string_view fullName);

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E* e) {
  { halvornTableEnum(e) } -> std::same_as<const TableEnumInfo&>;
};

template <class F, class Parse>
bool assignList(F& member, std::string_view text, Parse parse) {
  std::vector<typename F::value_type> values;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find('|', start);
    auto v = parse(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (!v) return false;
    values.push_back(static_cast<typename F::value_type>(*v));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  member = std::move(values);
  return true;
}

// Converts `text` by `column` and assigns it to `member`; false (member untouched) when the
// text does not parse or the member does not take that kind of value. `tableText` applies the
// table files' line-break escape to "string".
template <class F>
bool assignCell(F& member, const ColumnType& column, std::string_view text, bool tableText) {
  switch (column.kind) {
    case ValueKind::Int:
      if constexpr (std::is_same_v<F, int32_t> || std::is_same_v<F, int64_t> || std::is_same_v<F, float> ||
                    std::is_same_v<F, double>) {
        auto v = parseInt32(text);
        if (!v) return false;
        member = static_cast<F>(*v);
        return true;
      }
      return false;
    case ValueKind::ULong:
      if constexpr (std::is_same_v<F, uint64_t>) {
        auto v = parseUInt64(text);
        if (!v) return false;
        member = *v;
        return true;
      }
      return false;
    case ValueKind::Float:
      if constexpr (std::is_same_v<F, float> || std::is_same_v<F, double>) {
        auto v = parseFloat(text);
        if (!v) return false;
        member = static_cast<F>(*v);
        return true;
      }
      return false;
    case ValueKind::String:
      if constexpr (std::is_same_v<F, std::string>) {
        if (tableText && text.find("\\n") != std::string_view::npos)
          member = expandLineBreaks(text);
        else
          member.assign(text);
        return true;
      }
      return false;
    case ValueKind::Bool:
      if constexpr (std::is_same_v<F, bool>) {
        member = parseBool(text);
        return true;
      }
      return false;
    case ValueKind::StringList:
      if constexpr (std::is_same_v<F, std::vector<std::string>>) {
        return assignList(member, text, [](std::string_view p) { return std::optional<std::string_view>(p); });
      }
      return false;
    case ValueKind::IntList:
      if constexpr (std::is_same_v<F, std::vector<int32_t>>) return assignList(member, text, parseInt32);
      return false;
    case ValueKind::FloatList:
      if constexpr (std::is_same_v<F, std::vector<float>>) return assignList(member, text, parseFloat);
      return false;
    case ValueKind::ULongList:
      if constexpr (std::is_same_v<F, std::vector<uint64_t>>) return assignList(member, text, parseUInt64);
      return false;
    case ValueKind::LocalStrList:
      if constexpr (std::is_same_v<F, std::vector<LocalStrEnum>>) {
        return assignList(member, text, [](std::string_view p) { return localStrEnumInfo().valueOf(p); });
      }
      return false;
    case ValueKind::Enum:
      if constexpr (NamedEnum<F>) {
        if (&halvornTableEnum(static_cast<F*>(nullptr)) != column.enumInfo) return false;
        auto v = column.enumInfo->valueOf(text);
        if (!v) return false;
        member = static_cast<F>(*v);
        return true;
      }
      return false;
    case ValueKind::Unknown: return false;
  }
  return false;
}

// One record type's members as the JSON field list describes them: names in order and, for each,
// the cell assignment for its C++ type.
struct RecordMembers {
  using Assign = bool (*)(void* member, const ColumnType& column, std::string_view text, bool tableText);
  std::vector<std::string> names;
  std::vector<Assign> assign;

  // Index of the member named `name`, or -1.
  int find(std::string_view name) const;
};

template <class F>
bool assignErased(void* member, const ColumnType& column, std::string_view text, bool tableText) {
  return assignCell(*static_cast<F*>(member), column, text, tableText);
}

template <class T>
RecordMembers describeMembers(T& record) {
  RecordMembers out;
  engineJsonVisit(record, [&out](const char* name, auto& field) {
    out.names.emplace_back(name);
    out.assign.push_back(&assignErased<std::remove_cvref_t<decltype(field)>>);
  });
  return out;
}

// The addresses of a record's members, in field order.
template <class T>
void memberAddresses(T& record, std::vector<void*>& out) {
  out.clear();
  engineJsonVisit(record, [&out](const char*, auto& field) { out.push_back(&field); });
}

}  // namespace tables
}  // namespace halvorn

#define HALVORN_TABLE_ENUM_MEMBER(member) {#member, static_cast<int64_t>(HalvornTableEnumSelf::member)},

// Declares an enumeration's table name and members (see the top of this file).
#define HALVORN_TABLE_ENUM(Type, FullName, ...)                                                                 \
  inline const ::halvorn::TableEnumInfo& halvornTableEnum(Type*) {                                              \
    using HalvornTableEnumSelf = Type;                                                                          \
    static const ::halvorn::TableEnumInfo info{FullName,                                                        \
                                               {ENGINE_JSON_FOR_EACH(HALVORN_TABLE_ENUM_MEMBER, __VA_ARGS__)}}; \
    return info;                                                                                                \
  }                                                                                                             \
  inline const bool halvornTableEnumRegistered_##Type =                                                         \
      (::halvorn::tables::registerEnum(&halvornTableEnum(static_cast<Type*>(nullptr))), true);

namespace halvorn {
HALVORN_TABLE_ENUM(LocalStrEnum, "LocalStrEnum", Chapter1, LocalStrEnumCount)
}
