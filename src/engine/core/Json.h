#pragma once
// Records with public fields to and from JSON text, and a generic JSON reader.
//
// A record lists its fields, in order, with ENGINE_JSON_FIELDS at namespace scope, in the
// record's own namespace:
//
//   struct Endpoint { std::string host; int port = 0; std::vector<std::string> tags; };
//   ENGINE_JSON_FIELDS(Endpoint, host, port, tags)
//
// Writing keeps the field order. Reading matches keys exactly; a key that is absent keeps the
// record's current value (nested records are filled in place), keys the record does not have are
// ignored, and a value of the wrong type fails the whole read with an error naming the field,
// leaving the record as it was. Lists and maps are replaced as a whole.
//
// Field types: bool, integers of any width, float, double, std::string, records, enums (written as
// their integer value), std::optional<X> (null when empty), std::vector<X> and
// std::map<std::string, X>. Floats and doubles are written in the shortest form that reads back
// to the same value; NaN and infinities are written as null, and null reads back as NaN.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Result.h"

// --- field lists ---------------------------------------------------------------------------------

#define ENGINE_JSON_PARENS ()
#define ENGINE_JSON_EXPAND(...) ENGINE_JSON_EXPAND3(ENGINE_JSON_EXPAND3(ENGINE_JSON_EXPAND3(__VA_ARGS__)))
#define ENGINE_JSON_EXPAND3(...) ENGINE_JSON_EXPAND2(ENGINE_JSON_EXPAND2(ENGINE_JSON_EXPAND2(__VA_ARGS__)))
#define ENGINE_JSON_EXPAND2(...) ENGINE_JSON_EXPAND1(ENGINE_JSON_EXPAND1(ENGINE_JSON_EXPAND1(__VA_ARGS__)))
#define ENGINE_JSON_EXPAND1(...) __VA_ARGS__
#define ENGINE_JSON_FOR_EACH(macro, ...) __VA_OPT__(ENGINE_JSON_EXPAND(ENGINE_JSON_FOR_EACH_STEP(macro, __VA_ARGS__)))
#define ENGINE_JSON_FOR_EACH_STEP(macro, first, ...) \
  macro(first) __VA_OPT__(ENGINE_JSON_FOR_EACH_AGAIN ENGINE_JSON_PARENS(macro, __VA_ARGS__))
#define ENGINE_JSON_FOR_EACH_AGAIN() ENGINE_JSON_FOR_EACH_STEP
#define ENGINE_JSON_VISIT_FIELD(field) engineJsonVisitor(#field, engineJsonSelf.field);

// Declares the JSON fields of `Type`, in order. Defines two overloads of `engineJsonVisit`, which
// the reader and writer find by argument-dependent lookup.
#define ENGINE_JSON_FIELDS(Type, ...)                                                       \
  template <class EngineJsonVisitor>                                                        \
  void engineJsonVisit(Type& engineJsonSelf, EngineJsonVisitor&& engineJsonVisitor) {       \
    ENGINE_JSON_FOR_EACH(ENGINE_JSON_VISIT_FIELD, __VA_ARGS__)                              \
  }                                                                                         \
  template <class EngineJsonVisitor>                                                        \
  void engineJsonVisit(const Type& engineJsonSelf, EngineJsonVisitor&& engineJsonVisitor) { \
    ENGINE_JSON_FOR_EACH(ENGINE_JSON_VISIT_FIELD, __VA_ARGS__)                              \
  }

namespace engine {

// Parses any JSON text; an invalid-data error when it is not valid JSON or nests deeper than 512
// levels.
Result<nlohmann::json> parseJson(std::string_view text);

// Writes a JSON value: compact, or indented by 4 spaces with one member or element per line.
// Object members are written in the value's own order.
std::string dumpJson(const nlohmann::ordered_json& value, bool pretty = false);
std::string dumpJson(const nlohmann::json& value, bool pretty = false);
// Appends `text` as a JSON string, quoted and escaped exactly as dumpJson writes strings (invalid
// UTF-8 becomes U+FFFD), for writers that make a fixed shape of JSON without building a value.
void appendJsonString(std::string_view text, std::string& out);

namespace json_detail {

struct NoVisit {
  template <class F>
  void operator()(const char*, F&) const {}
};

template <class T>
concept Record = requires(T& t) {
  engineJsonVisit(t, NoVisit{});
};

template <class T>
struct IsVector : std::false_type {};
template <class X, class A>
struct IsVector<std::vector<X, A>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class X, class C, class A>
struct IsStringMap<std::map<std::string, X, C, A>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class X>
struct IsOptional<std::optional<X>> : std::true_type {};

template <class>
inline constexpr bool kUnsupported = false;

// The double whose shortest decimal form is the float's shortest form, so that a float 0.1f is
// written "0.1" and not "0.10000000149011612".
double floatForOutput(float f);
// The float written as `d` by floatForOutput (or the nearest float to d).
float floatFromInput(double d);

// The invalid-data error of the value at `path`: "<path>: <what>", "(root)" for the whole value.
Error fail(const std::string& path, std::string_view what);

template <class T>
nlohmann::ordered_json write(const T& v) {
  using nlohmann::ordered_json;
  if constexpr (std::is_same_v<T, bool>) {
    return ordered_json(v);
  } else if constexpr (std::is_enum_v<T>) {
    return write(static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>)
      return ordered_json(static_cast<int64_t>(v));
    else
      return ordered_json(static_cast<uint64_t>(v));
  } else if constexpr (std::is_same_v<T, float>) {
    return ordered_json(floatForOutput(v));
  } else if constexpr (std::is_same_v<T, double>) {
    return ordered_json(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return ordered_json(v);
  } else if constexpr (IsOptional<T>::value) {
    return v ? write(*v) : ordered_json(nullptr);
  } else if constexpr (IsVector<T>::value) {
    ordered_json out = ordered_json::array();
    for (const auto& e : v) out.push_back(write<typename T::value_type>(e));
    return out;
  } else if constexpr (IsStringMap<T>::value) {
    ordered_json out = ordered_json::object();
    for (const auto& [k, e] : v) out[k] = write(e);
    return out;
  } else if constexpr (Record<T>) {
    ordered_json out = ordered_json::object();
    engineJsonVisit(v, [&out](const char* name, const auto& field) { out[name] = write(field); });
    return out;
  } else {
    static_assert(kUnsupported<T>, "type has no JSON form (missing ENGINE_JSON_FIELDS?)");
  }
}

template <class I, class J>
Status readInteger(const J& j, I& out, const std::string& path) {
  using L = std::numeric_limits<I>;
  if (j.is_number_unsigned()) {
    uint64_t u = j.template get<uint64_t>();
    if (!std::in_range<I>(u)) return fail(path, "integer " + std::to_string(u) + " out of range");
    out = static_cast<I>(u);
  } else if (j.is_number_integer()) {
    int64_t s = j.template get<int64_t>();
    if (!std::in_range<I>(s)) return fail(path, "integer " + std::to_string(s) + " out of range");
    out = static_cast<I>(s);
  } else if (j.is_number_float()) {
    // Writers that know only doubles send 3.0 or 1e3 for an integer; accept what is exact.
    double d = j.template get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d) return fail(path, "expected an integer, got " + j.dump());
    if (!(d >= static_cast<double>(L::min()) && d < static_cast<double>(L::max()) + 1.0))
      return fail(path, "integer " + j.dump() + " out of range");
    out = static_cast<I>(d);
  } else {
    return fail(path, std::string("expected an integer, got ") + j.type_name());
  }
  return {};
}

template <class T, class J>
Status read(const J& j, T& out, std::string& path) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return fail(path, std::string("expected a boolean, got ") + j.type_name());
    out = j.template get<bool>();
    return {};
  } else if constexpr (std::is_enum_v<T>) {
    std::underlying_type_t<T> raw{};
    if (auto r = readInteger(j, raw, path); !r) return r;
    out = static_cast<T>(raw);
    return {};
  } else if constexpr (std::is_integral_v<T>) {
    return readInteger(j, out, path);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (j.is_null()) {
      out = std::numeric_limits<T>::quiet_NaN();
      return {};
    }
    if (!j.is_number()) return fail(path, std::string("expected a number, got ") + j.type_name());
    double d = j.template get<double>();
    if constexpr (std::is_same_v<T, float>) {
      float f = floatFromInput(d);
      if (std::isfinite(d) && !std::isfinite(f)) return fail(path, "number " + j.dump() + " out of range for a float");
      out = f;
    } else {
      out = d;
    }
    return {};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return fail(path, std::string("expected a string, got ") + j.type_name());
    out = j.template get_ref<const std::string&>();
    return {};
  } else if constexpr (IsOptional<T>::value) {
    if (j.is_null()) {
      out.reset();
      return {};
    }
    typename T::value_type v{};
    if (out) v = *out;
    if (auto r = read(j, v, path); !r) return r;
    out = std::move(v);
    return {};
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) return fail(path, std::string("expected a list, got ") + j.type_name());
    T result;
    result.reserve(j.size());
    size_t base = path.size();
    for (size_t i = 0; i < j.size(); ++i) {
      path += "[" + std::to_string(i) + "]";
      typename T::value_type v{};
      if (auto r = read(j[i], v, path); !r) return r;
      result.push_back(std::move(v));
      path.resize(base);
    }
    out = std::move(result);
    return {};
  } else if constexpr (IsStringMap<T>::value) {
    if (!j.is_object()) return fail(path, std::string("expected an object, got ") + j.type_name());
    T result;
    size_t base = path.size();
    for (auto it = j.begin(); it != j.end(); ++it) {
      path += "[\"" + it.key() + "\"]";
      typename T::mapped_type v{};
      if (auto r = read(it.value(), v, path); !r) return r;
      result.emplace(it.key(), std::move(v));
      path.resize(base);
    }
    out = std::move(result);
    return {};
  } else if constexpr (Record<T>) {
    if (!j.is_object()) return fail(path, std::string("expected an object, got ") + j.type_name());
    Status result;
    size_t base = path.size();
    engineJsonVisit(out, [&](const char* name, auto& field) {
      if (!result) return;
      auto it = j.find(name);
      if (it == j.end()) return;
      if (!path.empty()) path += '.';
      path += name;
      result = read(*it, field, path);
      path.resize(base);
    });
    return result;
  } else {
    static_assert(kUnsupported<T>, "type has no JSON form (missing ENGINE_JSON_FIELDS?)");
  }
}

}  // namespace json_detail

// The JSON value of a record (or of any supported field type), members in field order.
template <class T>
nlohmann::ordered_json toJsonValue(const T& value) {
  return json_detail::write(value);
}

// Fills `out` from a parsed value. On failure returns an invalid-data error naming the field and
// leaves `out` as it was.
template <class T, class BasicJson>
Status fromJsonValue(const BasicJson& value, T& out) {
  T copy = out;
  std::string path;
  Status read = json_detail::read(value, copy, path);
  if (read) out = std::move(copy);
  return read;
}

template <class T>
std::string toJson(const T& value, bool pretty = false) {
  return dumpJson(toJsonValue(value), pretty);
}

template <class T>
Status fromJson(std::string_view text, T& out) {
  auto parsed = parseJson(text);
  if (!parsed) return parsed.error();
  return fromJsonValue(*parsed, out);
}

}  // namespace engine
