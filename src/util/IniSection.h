#pragma once
// A section of an INI document: key -> value, optionally with its keys in an explicit order
// (then it also supports list operations by position).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Result.h"
#include "util/IniValue.h"

namespace halvorn {

// How section names and keys are compared.
class IniKeyComparer {
 public:
  virtual ~IniKeyComparer() = default;
  virtual bool Equals(std::string_view a, std::string_view b) const = 0;
  virtual size_t Hash(std::string_view key) const = 0;
};
using IniComparerPtr = std::shared_ptr<const IniKeyComparer>;

// Equal when equal ignoring the case of ASCII letters; the hash is that of the lower-cased name.
// Other characters compare exactly.
class CaseInsensitiveStringComparer final : public IniKeyComparer {
 public:
  bool Equals(std::string_view a, std::string_view b) const override;
  size_t Hash(std::string_view key) const override;
  static const IniComparerPtr& Instance();
};

// Exact byte comparison.
class OrdinalStringComparer final : public IniKeyComparer {
 public:
  bool Equals(std::string_view a, std::string_view b) const override { return a == b; }
  size_t Hash(std::string_view key) const override;
  static const IniComparerPtr& Instance();
};

// INI operations fail with engine::Error: InvalidOperation (an ordered-only call on an unordered
// section), InvalidArgument (an index or count out of range, a repeated key, a null collection),
// Io (reading or writing a file). The message is the exact text the scripts see.

using IniPairs = std::vector<std::pair<std::string, IniValue>>;

namespace ini_detail {

// Dictionary in insertion order with a runtime comparer. Replacing a value keeps the key as it
// was first written.
template <class V>
class OrderedDictionary {
 public:
  explicit OrderedDictionary(IniComparerPtr comparer) : comparer_(std::move(comparer)) {}

  const IniComparerPtr& comparer() const { return comparer_; }
  size_t size() const { return entries_.size(); }
  const std::vector<std::pair<std::string, V>>& entries() const { return entries_; }

  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t find(std::string_view key) const {
    if (entries_.empty()) return npos;
    size_t b = bucket(key);
    for (size_t i = heads_[b]; i != npos; i = next_[i])
      if (comparer_->Equals(entries_[i].first, key)) return i;
    return npos;
  }
  const V* get(std::string_view key) const {
    size_t i = find(key);
    return i == npos ? nullptr : &entries_[i].second;
  }
  V* get(std::string_view key) {
    size_t i = find(key);
    return i == npos ? nullptr : &entries_[i].second;
  }
  // Inserts or replaces; returns true when the key was new.
  bool set(std::string_view key, V value) {
    if (V* v = get(key)) {
      *v = std::move(value);
      return false;
    }
    entries_.emplace_back(std::string(key), std::move(value));
    if (entries_.size() > heads_.size() * 2)
      rehash(heads_.empty() ? 16 : heads_.size() * 4);
    else
      link(entries_.size() - 1);
    return true;
  }
  bool erase(std::string_view key) {
    size_t i = find(key);
    if (i == npos) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    rehash(heads_.size());
    return true;
  }
  void clear() {
    entries_.clear();
    heads_.clear();
    next_.clear();
  }

 private:
  size_t bucket(std::string_view key) const { return comparer_->Hash(key) & (heads_.size() - 1); }
  void link(size_t i) {
    size_t b = bucket(entries_[i].first);
    next_.resize(entries_.size(), npos);
    next_[i] = heads_[b];
    heads_[b] = i;
  }
  void rehash(size_t buckets) {
    heads_.assign(buckets, npos);
    next_.assign(entries_.size(), npos);
    for (size_t i = 0; i < entries_.size(); ++i) link(i);
  }

  IniComparerPtr comparer_;
  std::vector<std::pair<std::string, V>> entries_;
  std::vector<size_t> heads_;  // power-of-two bucket count
  std::vector<size_t> next_;
};

}  // namespace ini_detail

class IniSection {
 public:
  static const IniComparerPtr& DefaultComparer() { return CaseInsensitiveStringComparer::Instance(); }

  explicit IniSection(IniComparerPtr comparer = DefaultComparer());
  // A section holding `values` (a later duplicate key replaces an earlier value).
  explicit IniSection(const IniPairs& values, IniComparerPtr comparer = DefaultComparer());
  // An unordered section holding a copy of other's values, compared with `comparer` (pass
  // DefaultComparer() for the default). The plain copy constructor copies the order as well.
  IniSection(const IniSection& other, IniComparerPtr comparer);
  IniSection(const IniSection&) = default;
  IniSection& operator=(const IniSection&) = default;
  IniSection(IniSection&&) = default;
  IniSection& operator=(IniSection&&) = default;

  // --- dictionary part

  const IniComparerPtr& Comparer() const { return values_.comparer(); }
  size_t Count() const { return values_.size(); }
  // Fails (Argument) when the key exists; an ordered section appends the key.
  engine::Status Add(std::string_view key, IniValue value);
  // The value, or Default when the key is missing.
  IniValue operator[](std::string_view key) const;
  // Sets the value; an ordered section appends a key it does not hold yet.
  void Set(std::string_view key, IniValue value);
  // Removes the value and, in an ordered section, the first matching key of the order.
  bool Remove(std::string_view key);
  bool ContainsKey(std::string_view key) const { return values_.find(key) != values_.npos; }
  bool TryGetValue(std::string_view key, IniValue& out) const;
  void Clear();
  // The keys in order for an ordered section, otherwise in dictionary order.
  std::vector<std::string> Keys() const;
  // The values in dictionary order (not in the section's order).
  std::vector<IniValue> Values() const;
  // The (key, value) pairs in the section's order when ordered, dictionary order otherwise.
  IniPairs Pairs() const;

  bool Ordered() const { return orderedKeys_.has_value(); }
  // Turning it on records the current keys in dictionary order; turning it off drops the order.
  void SetOrdered(bool ordered);

  // --- ordered part: each fails with InvalidOperation on an unordered section

  engine::Result<int> IndexOf(std::string_view key) const;
  engine::Result<int> IndexOf(std::string_view key, int index) const;
  engine::Result<int> IndexOf(std::string_view key, int index, int count) const;
  // Searches positions index+count-1 down to index.
  engine::Result<int> LastIndexOf(std::string_view key) const;
  engine::Result<int> LastIndexOf(std::string_view key, int index) const;
  engine::Result<int> LastIndexOf(std::string_view key, int index, int count) const;
  engine::Status Insert(int index, std::string_view key, IniValue value);
  // Inserts the pairs at index, index+1, ...; `pairs` may not be null. Nothing is inserted when
  // any key is already present (or repeated).
  engine::Status InsertRange(int index, const IniPairs* pairs);
  engine::Status RemoveAt(int index);
  engine::Status RemoveRange(int index, int count);
  engine::Status Reverse();
  engine::Status Reverse(int index, int count);
  engine::Result<std::vector<IniValue>> GetOrderedValues() const;
  // The integer indexer: the value at a position, and setting it.
  engine::Result<IniValue> At(int index) const;
  engine::Status SetAt(int index, IniValue value);

 private:
  engine::Error NotOrdered(const char* signature) const;
  size_t FindInOrder(std::string_view key, size_t from, size_t to) const;      // first in [from, to)
  size_t FindInOrderLast(std::string_view key, size_t from, size_t to) const;  // last in [from, to)
  engine::Result<int> SearchRange(std::string_view key, int index, int count, bool last, const char* signature) const;

  ini_detail::OrderedDictionary<IniValue> values_;
  std::optional<std::vector<std::string>> orderedKeys_;
};

}  // namespace halvorn
