/*
 * Stores the keys and values of one section and, on request, an explicit order of the keys. The
 * pairs live in values_, and orderedKeys_ exists only while the section is ordered; it then lists
 * the same keys in the order chosen by the caller. Methods that add or remove keys must update
 * both, or positions and lookups drift apart. Methods taking a position find the key in the list
 * and then its value in values_, and they return an error on an unordered section. Key equality
 * comes from the comparer throughout.
 */
#include "util/IniSection.h"

#include <algorithm>

namespace halvorn {

namespace {

// Folds ASCII letters only, independent of locale. Bytes of multi-byte UTF-8 characters pass
// unchanged, so accented letters that differ in case stay different keys.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// With `lower` set, the bytes are folded by the same Lower that the case-insensitive Equals uses.
// Keys that compare equal must hash equal, so the two have to change together.
size_t Fnv1a(std::string_view s, bool lower) {
  uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(lower ? Lower(c) : c);
    h *= 1099511628211ull;
  }
  // Mixes the upper half into the lower, so that it still counts where size_t has 32 bits.
  return static_cast<size_t>(h ^ (h >> 32));
}

const char kIndexError[] = "Index must be within the bounds.\nParameter name: index";
const char kCountError[] = "Count cannot be less than zero.\nParameter name: count";
const char kRangeError[] =
    "Index and count were out of bounds for the array or count is greater than the number of elements from index "
    "to the end of the source collection.";
const char kNullCollection[] = "Value cannot be null.\nParameter name: collection";
const char kDuplicateKey[] = "An item with the same key has already been added.";
const char kIntegerIndexer[] = "Cannot index IniSection using integer key: section was not ordered.";

engine::Error IndexError() { return engine::Error::invalidArgument(kIndexError); }

// Bounds of an (index, count) range over `size` elements.
engine::Status CheckRange(int index, int count, size_t size) {
  // An index equal to the size is accepted and denotes the empty range at the end.
  if (index < 0 || static_cast<size_t>(index) > size) return IndexError();
  if (count < 0) return engine::Error::invalidArgument(kCountError);
  // Added as size_t, because the sum of two large ints could overflow. With 5 elements, index 3
  // and count 2 pass, while index 3 and count 3 give 6 and fail.
  if (static_cast<size_t>(index) + static_cast<size_t>(count) > size)
    return engine::Error::invalidArgument(kRangeError);
  return {};
}

}  // namespace

bool CaseInsensitiveStringComparer::Equals(std::string_view a, std::string_view b) const {
  // Lengths can be compared first because folding maps one byte to one byte.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

size_t CaseInsensitiveStringComparer::Hash(std::string_view key) const { return Fnv1a(key, true); }

// A single shared object, created on first use. IniFile::Adopt compares comparers by pointer, so
// sections using this instance can be stored without copying.
const IniComparerPtr& CaseInsensitiveStringComparer::Instance() {
  static const IniComparerPtr instance = std::make_shared<CaseInsensitiveStringComparer>();
  return instance;
}

size_t OrdinalStringComparer::Hash(std::string_view key) const { return Fnv1a(key, false); }

const IniComparerPtr& OrdinalStringComparer::Instance() {
  static const IniComparerPtr instance = std::make_shared<OrdinalStringComparer>();
  return instance;
}

// ---------------------------------------------------------------------------------------------

IniSection::IniSection(IniComparerPtr comparer) : values_(comparer ? std::move(comparer) : DefaultComparer()) {}

// A null comparer becomes the default one through the delegated constructor. If two keys are equal
// under the comparer, the later value stays. The section starts unordered.
IniSection::IniSection(const IniPairs& values, IniComparerPtr comparer) : IniSection(std::move(comparer)) {
  for (const auto& [k, v] : values) values_.set(k, v);
}

// Takes the pairs in storage order and leaves the other section's key order behind, so the copy is
// unordered. Keys the other comparer kept apart may merge: "Key" and "key" become one entry under
// a case-insensitive comparer, with the later value.
IniSection::IniSection(const IniSection& other, IniComparerPtr comparer) : IniSection(std::move(comparer)) {
  for (const auto& [k, v] : other.values_.entries()) values_.set(k, v);
}

engine::Status IniSection::Add(std::string_view key, IniValue value) {
  // Checked before anything is stored, so a refused key leaves both containers as they were.
  if (ContainsKey(key)) return engine::Error::invalidArgument(kDuplicateKey);
  values_.set(key, std::move(value));
  if (orderedKeys_) orderedKeys_->emplace_back(key);
  return {};
}

// A missing key yields the default value and is not added. Use TryGetValue to tell it from a
// stored value that equals the default.
IniValue IniSection::operator[](std::string_view key) const {
  const IniValue* v = values_.get(key);
  return v ? *v : IniValue::Default();
}

void IniSection::Set(std::string_view key, IniValue value) {
  values_.set(key, std::move(value));
  // A result equal to the list size means the key is new, and it goes to the end; a known key
  // keeps its position. The scan is linear, so each Set on an ordered section costs time in
  // proportion to its keys.
  if (orderedKeys_ && FindInOrder(key, 0, orderedKeys_->size()) == orderedKeys_->size())
    orderedKeys_->emplace_back(key);
}

bool IniSection::Remove(std::string_view key) {
  if (!values_.erase(key)) return false;
  if (orderedKeys_) {
    // Searched with the comparer, as the list may hold the key in a different spelling from the
    // one passed in.
    size_t i = FindInOrder(key, 0, orderedKeys_->size());
    if (i < orderedKeys_->size()) orderedKeys_->erase(orderedKeys_->begin() + static_cast<std::ptrdiff_t>(i));
  }
  return true;
}

bool IniSection::TryGetValue(std::string_view key, IniValue& out) const {
  const IniValue* v = values_.get(key);
  out = v ? *v : IniValue::Default();
  return v != nullptr;
}

void IniSection::Clear() {
  values_.clear();
  // The list is emptied but not dropped, so the section remains ordered.
  if (orderedKeys_) orderedKeys_->clear();
}

std::vector<std::string> IniSection::Keys() const {
  if (orderedKeys_) return *orderedKeys_;
  std::vector<std::string> keys;
  keys.reserve(values_.size());
  for (const auto& entry : values_.entries()) keys.push_back(entry.first);
  return keys;
}

// Follows storage order even in an ordered section; GetOrderedValues follows the key list.
std::vector<IniValue> IniSection::Values() const {
  std::vector<IniValue> values;
  values.reserve(values_.size());
  for (const auto& entry : values_.entries()) values.push_back(entry.second);
  return values;
}

// An ordered section is read through its key list, which is how a saved document comes to show the
// chosen order.
IniPairs IniSection::Pairs() const {
  if (!orderedKeys_) return values_.entries();
  IniPairs pairs;
  pairs.reserve(orderedKeys_->size());
  for (const auto& k : *orderedKeys_) pairs.emplace_back(k, (*this)[k]);
  return pairs;
}

void IniSection::SetOrdered(bool ordered) {
  // Asking for the present state does nothing, so an order already chosen survives.
  if (ordered == Ordered()) return;
  if (!ordered) {
    orderedKeys_.reset();
    return;
  }
  // The list starts from storage order. With a and b stored, Reverse gives b, a; switching the
  // order off and on again gives a, b.
  orderedKeys_.emplace();
  for (const auto& entry : values_.entries()) orderedKeys_->push_back(entry.first);
}

// --- ordered part

engine::Error IniSection::NotOrdered(const char* signature) const {
  return engine::Error::invalidOperation(std::string("Cannot call ") + signature +
                                         " on IniSection: section was not ordered.");
}

// Looks at positions from `from` up to but not including `to`. Not found is reported as the size
// of the whole list, not as `to`. The section must be ordered, since the list is used unchecked.
size_t IniSection::FindInOrder(std::string_view key, size_t from, size_t to) const {
  const auto& keys = *orderedKeys_;
  for (size_t i = from; i < to; ++i)
    if (Comparer()->Equals(keys[i], key)) return i;
  return keys.size();
}

size_t IniSection::FindInOrderLast(std::string_view key, size_t from, size_t to) const {
  const auto& keys = *orderedKeys_;
  // i stands one past the position examined, because an unsigned counter could not drop below zero
  // to end the loop.
  for (size_t i = to; i > from; --i)
    if (Comparer()->Equals(keys[i - 1], key)) return i - 1;
  return keys.size();
}

// Common end of all the IndexOf and LastIndexOf forms. A missing key is a successful -1, while an
// unordered section or a bad range is an error. With index 1 and count 3 it examines positions 1,
// 2 and 3, and the result counts from the start of the list, not of the range.
engine::Result<int> IniSection::SearchRange(std::string_view key, int index, int count, bool last,
                                            const char* signature) const {
  if (!orderedKeys_) return NotOrdered(signature);
  if (engine::Status range = CheckRange(index, count, orderedKeys_->size()); !range) return range.error();
  const auto from = static_cast<size_t>(index), to = from + static_cast<size_t>(count);
  size_t i = last ? FindInOrderLast(key, from, to) : FindInOrder(key, from, to);
  return i == orderedKeys_->size() ? -1 : static_cast<int>(i);
}

engine::Result<int> IniSection::IndexOf(std::string_view key) const {
  // Must come before the call below, whose argument already reads the size of the list.
  if (!orderedKeys_) return NotOrdered("IndexOf(string)");
  return SearchRange(key, 0, static_cast<int>(orderedKeys_->size()), false, "IndexOf(string)");
}

engine::Result<int> IniSection::IndexOf(std::string_view key, int index) const {
  const char* sig = "IndexOf(string, int)";
  if (!orderedKeys_) return NotOrdered(sig);
  // An index equal to the size is valid: nothing is searched and the result is -1.
  if (index < 0 || static_cast<size_t>(index) > orderedKeys_->size()) return IndexError();
  return SearchRange(key, index, static_cast<int>(orderedKeys_->size()) - index, false, sig);
}

engine::Result<int> IniSection::IndexOf(std::string_view key, int index, int count) const {
  return SearchRange(key, index, count, false, "IndexOf(string, int, int)");
}

engine::Result<int> IniSection::LastIndexOf(std::string_view key) const {
  if (!orderedKeys_) return NotOrdered("LastIndexOf(string)");
  return SearchRange(key, 0, static_cast<int>(orderedKeys_->size()), true, "LastIndexOf(string)");
}

// The range runs from index to the end of the list and is searched backwards: for a, b, c and
// index 1, c is examined first and then b.
engine::Result<int> IniSection::LastIndexOf(std::string_view key, int index) const {
  const char* sig = "LastIndexOf(string, int)";
  if (!orderedKeys_) return NotOrdered(sig);
  if (index < 0 || static_cast<size_t>(index) > orderedKeys_->size()) return IndexError();
  return SearchRange(key, index, static_cast<int>(orderedKeys_->size()) - index, true, sig);
}

engine::Result<int> IniSection::LastIndexOf(std::string_view key, int index, int count) const {
  return SearchRange(key, index, count, true, "LastIndexOf(string, int, int)");
}

// All checks come before the first change, so a failed call alters nothing. An index equal to the
// size appends. The position is recorded in the key list alone.
engine::Status IniSection::Insert(int index, std::string_view key, IniValue value) {
  if (!orderedKeys_) return NotOrdered("Insert(int, string, IniValue)");
  if (index < 0 || static_cast<size_t>(index) > orderedKeys_->size()) return IndexError();
  if (ContainsKey(key)) return engine::Error::invalidArgument(kDuplicateKey);
  values_.set(key, std::move(value));
  orderedKeys_->emplace(orderedKeys_->begin() + index, key);
  return {};
}

engine::Status IniSection::InsertRange(int index, const IniPairs* pairs) {
  if (!orderedKeys_) return NotOrdered("InsertRange(int, IEnumerable<KeyValuePair<string, IniValue>>)");
  // A null collection is an error, whereas an empty one succeeds without a change.
  if (!pairs) return engine::Error::invalidArgument(kNullCollection);
  if (index < 0 || static_cast<size_t>(index) > orderedKeys_->size()) return IndexError();
  // All or nothing: a duplicate found half-way must not leave half the pairs inserted.
  ini_detail::OrderedDictionary<bool> seen(Comparer());
  for (const auto& [k, v] : *pairs) {
    // The pairs are checked against the section and against each other, under the section's
    // comparer: "A" and "a" in one call clash when case is ignored.
    if (ContainsKey(k) || !seen.set(k, true)) return engine::Error::invalidArgument(kDuplicateKey);
  }
  for (const auto& [k, v] : *pairs) {
    values_.set(k, v);
    // Advancing the index keeps the pairs in their given order: x and y inserted at 1 into a, b
    // give a, x, y, b.
    orderedKeys_->emplace(orderedKeys_->begin() + index++, k);
  }
  return {};
}

engine::Status IniSection::RemoveAt(int index) {
  if (!orderedKeys_) return NotOrdered("RemoveAt(int)");
  // Unlike Insert, the index must name an existing key, so one equal to the size is refused.
  if (index < 0 || static_cast<size_t>(index) >= orderedKeys_->size()) return IndexError();
  // The value goes first because its key is read from the list entry that the next line removes.
  values_.erase((*orderedKeys_)[static_cast<size_t>(index)]);
  orderedKeys_->erase(orderedKeys_->begin() + index);
  return {};
}

engine::Status IniSection::RemoveRange(int index, int count) {
  if (!orderedKeys_) return NotOrdered("RemoveRange(int, int)");
  if (engine::Status range = CheckRange(index, count, orderedKeys_->size()); !range) return range;
  // The keys must still be in the list while their values are erased; only then is the whole range
  // cut out at once.
  for (int i = index; i < index + count; ++i) values_.erase((*orderedKeys_)[static_cast<size_t>(i)]);
  orderedKeys_->erase(orderedKeys_->begin() + index, orderedKeys_->begin() + index + count);
  return {};
}

engine::Status IniSection::Reverse() {
  if (!orderedKeys_) return NotOrdered("Reverse()");
  // Reordering touches only the key list. Values are found by key, so values_ needs no change.
  std::reverse(orderedKeys_->begin(), orderedKeys_->end());
  return {};
}

engine::Status IniSection::Reverse(int index, int count) {
  if (!orderedKeys_) return NotOrdered("Reverse(int, int)");
  if (engine::Status range = CheckRange(index, count, orderedKeys_->size()); !range) return range;
  // For a, b, c, d, index 1 and count 2 give a, c, b, d.
  std::reverse(orderedKeys_->begin() + index, orderedKeys_->begin() + index + count);
  return {};
}

// The value at each position belongs to the key at the same position in Keys() of this ordered
// section.
engine::Result<std::vector<IniValue>> IniSection::GetOrderedValues() const {
  if (!orderedKeys_) return NotOrdered("GetOrderedValues()");
  std::vector<IniValue> values;
  values.reserve(orderedKeys_->size());
  for (const auto& k : *orderedKeys_) values.push_back((*this)[k]);
  return values;
}

engine::Result<IniValue> IniSection::At(int index) const {
  if (!orderedKeys_) return engine::Error::invalidOperation(kIntegerIndexer);
  if (index < 0 || static_cast<size_t>(index) >= orderedKeys_->size()) return IndexError();
  return (*this)[(*orderedKeys_)[static_cast<size_t>(index)]];
}

engine::Status IniSection::SetAt(int index, IniValue value) {
  if (!orderedKeys_) return engine::Error::invalidOperation(kIntegerIndexer);
  if (index < 0 || static_cast<size_t>(index) >= orderedKeys_->size()) return IndexError();
  // Replaces the value only; the key and its position stay, and an index equal to the size does
  // not append.
  values_.set((*orderedKeys_)[static_cast<size_t>(index)], std::move(value));
  return {};
}

}  // namespace halvorn
