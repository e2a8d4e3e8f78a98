#pragma once
// Data tables: comma-separated text files into typed records.
//
//  - DataCollection<K,T>: a table of records of one type T, in file order, indexed by the first of
//    T's fields "id", "ID", "Id", "KEY" (when T has one). Line 1 of the file names T's members,
//    line 2 gives each column's type name, and every further line is one record.
//  - DataConfig<T>: one settings record, the object itself, filled from name / type / value lines
//    after two skipped lines.
//  - ListAsset<T> and TableAsset<K,T>: lists and keyed lists of records kept in data assets.
//
// A record type has a parameterless constructor and lists its members with ENGINE_JSON_FIELDS
// (engine/core/Json.h); the loaders find columns by those names. Enumerations used in tables are
// declared with HALVORN_TABLE_ENUM (assets/TableValues.h). The cell conversions are listed there.
//
// Loading never stops at a bad line: unknown members and types, values that do not convert,
// fields beyond the named columns and lines with an unclosed quote are logged (naming the table
// and the line) and skipped, and the index is built after every load. Records live in `elements`;
// `table` maps a key to the record's position there, so Add only ever appends.
//
// No thread of its own; a load touches only the object being loaded.
#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "assets/CsvReader.h"
#include "assets/TableValues.h"
#include "base/HalvornBase.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Result.h"

namespace halvorn {

// The operations every table and table asset offers.
class IDataCollection {
 public:
  virtual ~IDataCollection() = default;
  // Adds one record given as an untyped object; an invalid-argument error when it holds another
  // type.
  virtual engine::Status Add(std::any data) = 0;
  // Loads the file's bytes. `tableName` names the table in log messages (default: the record
  // type's name).
  virtual engine::Status Load(std::string_view bytes, std::string_view tableName = {}) = 0;
  // Builds the indexes after loading.
  virtual engine::Status OnLoaded() = 0;
};

namespace tables {

template <class T>
const std::string& fullTypeName() {
  static const std::string name = typeName(typeid(T).name());
  return name;
}

template <class T>
std::string_view recordName() {
  return shortName(fullTypeName<T>());
}

template <class K>
std::string keyText(const K& key) {
  if constexpr (std::is_same_v<K, std::string>)
    return key;
  else if constexpr (std::is_enum_v<K>)
    return std::to_string(static_cast<std::underlying_type_t<K>>(key));
  else
    return std::to_string(key);
}

// The value of the field named `name` as a K; nothing when T has no such field or it is not a K.
template <class K, class T>
std::optional<K> fieldAsKey(const T& record, std::string_view name) {
  std::optional<K> out;
  engineJsonVisit(record, [&](const char* fieldName, const auto& field) {
    using F = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<F, K> ||
                  (std::is_integral_v<F> && std::is_integral_v<K> && !std::is_same_v<F, bool>)) {
      if (!out && name == fieldName) out = static_cast<K>(field);
    }
  });
  return out;
}

// Assigns one cell to member `index` of a record; logs as the loaders do.
void applyCell(const RecordMembers& members, const std::vector<void*>& addresses, int index, const ColumnType& column,
               std::string_view memberName, std::string_view value, bool tableText, std::string_view typeName);

void logUnknownMember(std::string_view memberName, std::string_view typeName);
void logMalformed(std::string_view tableName, const engine::Error& error);
void logSurplus(std::string_view tableName, size_t line, size_t count);

// Reads the next record, logging and skipping malformed ones; false at the end.
bool nextRecord(CsvReader& reader, std::vector<std::string>& fields, std::string_view tableName);

}  // namespace tables

// A table of records of type T keyed by K.
template <class K, class T>
class DataCollection : public HalvornObject, public IDataCollection {
 public:
  std::vector<T> elements;
  std::unordered_map<K, size_t> table;  // key -> position in elements

  using IDataCollection::Add;
  void Add(T record) { elements.push_back(std::move(record)); }
  engine::Status Add(std::any data) override {
    if (T* record = std::any_cast<T>(&data)) {
      Add(std::move(*record));
      return {};
    }
    return engine::Error::invalidArgument("not a " + tables::fullTypeName<T>());
  }

  T& operator[](size_t index) { return elements[index]; }
  const T& operator[](size_t index) const { return elements[index]; }
  size_t size() const { return elements.size(); }
  auto begin() { return elements.begin(); }
  auto end() { return elements.end(); }
  auto begin() const { return elements.begin(); }
  auto end() const { return elements.end(); }

  // Appends the file's records. An invalid-data error when it lacks the name and type lines;
  // every other problem is logged and skipped. The index is rebuilt in all cases.
  engine::Status Load(std::string_view bytes, std::string_view tableName = {}) override;

  // Rebuilds `table` over all elements. On a repeated key the earlier record stays and
  // "Key conflict : <key>" is logged.
  engine::Status OnLoaded() override;

  // The record stored under `id`, or null after a warning "<type> item not find, id:<id>".
  const T* GetByKey(const K& id) const;
  T* GetByKey(const K& id) { return const_cast<T*>(std::as_const(*this).GetByKey(id)); }
};

// A settings record: T derives from DataConfig<T>, and the object loaded is the object itself.
// Constructing one makes it Instance (until another is constructed or it is destroyed).
template <class T>
class DataConfig : public HalvornScriptableObject, public IDataCollection {
 public:
  // The base is remembered, not T: during construction and destruction there is no T yet.
  DataConfig() { instance() = this; }
  ~DataConfig() override {
    if (instance() == this) instance() = nullptr;
  }

  static T* Instance() { return static_cast<T*>(instance()); }

  // Lines 1 and 2 are skipped; every further line is name, type, value. Lines with an empty or
  // missing value are skipped, fields after the third are ignored with a warning.
  engine::Status Load(std::string_view bytes, std::string_view tableName = {}) override;
  // These do nothing.
  engine::Status LoadPath(std::string_view) { return {}; }
  engine::Status Add(std::any) override { return {}; }
  engine::Status OnLoaded() override { return {}; }

 private:
  static DataConfig*& instance() {
    static DataConfig* current = nullptr;
    return current;
  }
};

// A list of records kept in a data asset.
template <class T>
class ListAsset : public HalvornScriptableObject, public IDataCollection {
 public:
  std::vector<T> elements;

  using IDataCollection::Add;
  virtual engine::Status Add(T record) {
    elements.push_back(std::move(record));
    return {};
  }
  engine::Status Add(std::any data) override {
    if (T* record = std::any_cast<T>(&data)) return Add(std::move(*record));
    return engine::Error::invalidArgument("not a " + tables::fullTypeName<T>());
  }
  T& operator[](size_t index) { return elements[index]; }
  const T& operator[](size_t index) const { return elements[index]; }
  size_t size() const { return elements.size(); }
  auto begin() { return elements.begin(); }
  auto end() { return elements.end(); }
  auto begin() const { return elements.begin(); }
  auto end() const { return elements.end(); }

  // List assets are filled by the engine, never from text.
  engine::Status Load(std::string_view, std::string_view = {}) override {
    return engine::Error::notSupported("ListAsset.Load is not implemented");
  }
  engine::Status OnLoaded() override { return {}; }
};

// A keyed list asset: records are entered under their "id" field and again under their "Id"
// field, where T has them. A key already present is an error (the record stays in the list).
template <class K, class T>
class TableAsset : public ListAsset<T> {
 public:
  std::unordered_map<K, size_t> table;  // key -> position in elements

  using ListAsset<T>::Add;
  engine::Status Add(T record) override {
    this->elements.push_back(std::move(record));
    const size_t index = this->elements.size() - 1;
    if (auto s = enter(index, "id"); !s) return s;
    return enter(index, "Id");
  }
  // Enters every element under "id", then every element under "Id"; stops at a repeated key.
  engine::Status OnLoaded() override {
    for (const char* field : {"id", "Id"})
      for (size_t i = 0; i < this->elements.size(); ++i)
        if (auto s = enter(i, field); !s) return s;
    return {};
  }
  const T* GetByKey(const K& id) const;
  T* GetByKey(const K& id) { return const_cast<T*>(std::as_const(*this).GetByKey(id)); }

 private:
  engine::Status enter(size_t index, std::string_view field) {
    std::optional<K> key = tables::fieldAsKey<K>(this->elements[index], field);
    if (!key) return {};
    if (!table.emplace(*key, index).second)
      return engine::Error::invalidArgument("duplicate key " + tables::keyText(*key));
    return {};
  }
};

// A dictionary stored as two parallel lists.
template <class K, class V>
class SerializableDictionary : public std::map<K, V> {
 public:
  std::vector<K> m_Keys;
  std::vector<V> m_Values;

  // Before storing: the lists hold every entry, in key order.
  void OnBeforeSerialize() {
    m_Keys.clear();
    m_Values.clear();
    for (const auto& [k, v] : *this) {
      m_Keys.push_back(k);
      m_Values.push_back(v);
    }
  }
  // After loading: the entries are the pairs of the lists up to the shorter one; a repeated key
  // is an error (the pairs before it stay).
  engine::Status OnAfterDeserialize() {
    this->clear();
    size_t n = std::min(m_Keys.size(), m_Values.size());
    for (size_t i = 0; i < n; ++i)
      if (!this->emplace(m_Keys[i], m_Values[i]).second)
        return engine::Error::invalidData("duplicate key " + tables::keyText(m_Keys[i]));
    return {};
  }
};

template <class K, class V, class Visitor>
void engineJsonVisit(SerializableDictionary<K, V>& d, Visitor&& visit) {
  visit("m_Keys", d.m_Keys);
  visit("m_Values", d.m_Values);
}
template <class K, class V, class Visitor>
void engineJsonVisit(const SerializableDictionary<K, V>& d, Visitor&& visit) {
  visit("m_Keys", d.m_Keys);
  visit("m_Values", d.m_Values);
}

using IntIntDictionary = SerializableDictionary<int32_t, int32_t>;
using IntStringDictionary = SerializableDictionary<int32_t, std::string>;
using StringStringDictionary = SerializableDictionary<std::string, std::string>;

// A settings asset with one shared instance per T (T lists its fields with ENGINE_JSON_FIELDS).
template <class T>
class CustomSettings : public HalvornScriptableObject {
 public:
  static constexpr const char* SettingsDirectory = "Assets/Resources";

  static T* Instance() { return instance().get(); }
  // When there is no instance yet: the built-in resource named after T (a JSON text of its
  // fields), or a new empty T when there is none or it does not read. Main thread only.
  static T* Load() {
    std::unique_ptr<T>& current = instance();
    if (current) return current.get();
    auto loaded = std::make_unique<T>();
    if (engine::TextAsset* text = engine::Resources::loadText(tables::recordName<T>())) {
      if (!engine::fromJson(text->text(), *loaded)) loaded = std::make_unique<T>();
    }
    current = std::move(loaded);
    return current.get();
  }
  // Drops the shared instance (the next Load makes a new one).
  static void Reset() { instance().reset(); }

 private:
  static std::unique_ptr<T>& instance() {
    static std::unique_ptr<T> current;
    return current;
  }
};

// An equality comparer made of two functions.
template <class T>
class CustomEqualityComparer {
 public:
  CustomEqualityComparer(std::function<bool(const T&, const T&)> equals, std::function<int32_t(const T&)> getHashCode)
      : equals_(std::move(equals)), getHashCode_(std::move(getHashCode)) {}

  bool Equals(const T& x, const T& y) const { return equals_(x, y); }
  int32_t GetHashCode(const T& obj) const { return getHashCode_(obj); }

 private:
  std::function<bool(const T&, const T&)> equals_;
  std::function<int32_t(const T&)> getHashCode_;
};

// --- implementation ------------------------------------------------------------------------------

template <class K, class T>
engine::Status DataCollection<K, T>::Load(std::string_view bytes, std::string_view tableName) {
  const std::string_view typeName = tables::recordName<T>();
  const std::string name(tableName.empty() ? typeName : tableName);
  CsvReader reader(bytes);
  std::vector<std::string> names, types, fields;
  if (!tables::nextRecord(reader, names, name) || !tables::nextRecord(reader, types, name)) {
    (void)OnLoaded();
    return engine::Error::invalidData(name + ": the member name and type lines are missing");
  }
  if (types.size() != names.size()) engine::Log::error("error type column num : " + std::to_string(types.size()));
  const size_t columns = std::min(names.size(), types.size());
  std::vector<tables::ColumnType> columnTypes;
  for (size_t i = 0; i < columns; ++i) {
    names[i] = std::string(tables::trim(names[i]));
    columnTypes.push_back(tables::columnType(types[i], false));
  }

  // One record per remaining line at most (quoted line breaks make fewer).
  elements.reserve(elements.size() + static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  tables::RecordMembers members;
  std::vector<int> memberOf;  // column -> member index, -1 when T has none of that name
  std::vector<void*> addresses;
  while (tables::nextRecord(reader, fields, name)) {
    T record{};
    if (memberOf.empty() && columns > 0) {
      members = tables::describeMembers(record);
      for (size_t i = 0; i < columns; ++i) memberOf.push_back(members.find(names[i]));
    }
    tables::memberAddresses(record, addresses);
    size_t surplus = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string& value = fields[i];
      if (value.empty()) continue;
      if (i >= columns) {
        ++surplus;
        continue;
      }
      if (memberOf[i] < 0) {
        tables::logUnknownMember(names[i], typeName);
        continue;
      }
      tables::applyCell(members, addresses, memberOf[i], columnTypes[i], names[i], value, true, typeName);
    }
    if (surplus > 0) tables::logSurplus(name, reader.line(), surplus);
    Add(std::move(record));
  }
  return OnLoaded();
}

template <class K, class T>
engine::Status DataCollection<K, T>::OnLoaded() {
  table.clear();
  if (elements.empty()) return {};
  const tables::RecordMembers members = tables::describeMembers(elements.front());
  const char* keyName = nullptr;
  for (const char* candidate : {"id", "ID", "Id", "KEY"})
    if (members.find(candidate) >= 0) {
      keyName = candidate;
      break;
    }
  if (!keyName) return {};
  table.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    std::optional<K> key = tables::fieldAsKey<K>(elements[i], keyName);
    if (!key) return {};  // the key field is not a K: no index
    if (!table.emplace(*key, i).second) engine::Log::error("Key conflict : " + tables::keyText(*key));
  }
  return {};
}

template <class K, class T>
const T* DataCollection<K, T>::GetByKey(const K& id) const {
  if (auto it = table.find(id); it != table.end()) return &elements[it->second];
  engine::Log::warning(tables::fullTypeName<T>() + " item not find, id:" + tables::keyText(id));
  return nullptr;
}

template <class K, class T>
const T* TableAsset<K, T>::GetByKey(const K& id) const {
  if (auto it = table.find(id); it != table.end()) return &this->elements[it->second];
  engine::Log::warning(tables::fullTypeName<T>() + " item not find, id:" + tables::keyText(id));
  return nullptr;
}

template <class T>
engine::Status DataConfig<T>::Load(std::string_view bytes, std::string_view tableName) {
  T& self = *static_cast<T*>(this);
  const std::string_view typeName = tables::recordName<T>();
  const std::string name(tableName.empty() ? typeName : tableName);
  const tables::RecordMembers members = tables::describeMembers(self);
  std::vector<void*> addresses;
  tables::memberAddresses(self, addresses);
  CsvReader reader(bytes);
  std::vector<std::string> fields;
  for (int skip = 0; skip < 2; ++skip)
    if (!tables::nextRecord(reader, fields, name)) return {};
  while (tables::nextRecord(reader, fields, name)) {
    // A line whose value is empty, or missing because the reader dropped an empty last field,
    // sets nothing.
    if (fields.size() < 3 || fields[2].empty()) continue;
    if (fields.size() > 3) tables::logSurplus(name, reader.line(), fields.size() - 3);
    const std::string_view member = fields[0];
    int index = members.find(member);
    if (index < 0) {
      tables::logUnknownMember(member, typeName);
      continue;
    }
    tables::applyCell(members, addresses, index, tables::columnType(fields[1], true), member, fields[2], false,
                      typeName);
  }
  return {};
}

}  // namespace halvorn
