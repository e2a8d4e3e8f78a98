#pragma once
// INI documents: named sections of key=value lines, read and written as UTF-8.
//
// Format: a line whose first non-blank character is '[' opens the section named by the trimmed
// text up to the first ']' (a later section of the same name replaces the earlier one); inside a
// section, a line is split at its first '=' into a trimmed key and the value, kept exactly as
// written. Lines starting with ';' (after blanks), blank lines, lines without '=' or starting
// with '=', and value lines before the first section are ignored.

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/IniSection.h"

namespace halvorn {

// How Save(path, mode) opens the file. Every mode except Append leaves the file holding exactly
// the document.
enum class IniFileMode {
  CreateNew,     // fails if the file exists
  Create,        // creates or replaces
  Open,          // fails if the file does not exist
  OpenOrCreate,  // opens or creates
  Truncate,      // fails if the file does not exist
  Append,        // adds the document at the end
};

class IniFile {
 public:
  using SectionPtr = std::shared_ptr<IniSection>;

  static const IniComparerPtr& DefaultComparer() { return CaseInsensitiveStringComparer::Instance(); }

  IniFile() : IniFile(DefaultComparer()) {}
  explicit IniFile(IniComparerPtr comparer);

  // Parses a document into this one; with `ordered` every section read is ordered. A byte-order
  // mark (UTF-8, UTF-16 or UTF-32) is honoured. On a read error what was read so far is kept.
  engine::Status Load(const std::string& path, bool ordered = false);
  engine::Status Load(std::istream& stream, bool ordered = false);
  // Parses text that is already decoded.
  void LoadText(std::string_view text, bool ordered = false);

  engine::Status Save(const std::string& path, IniFileMode mode = IniFileMode::Create) const;
  engine::Status Save(std::ostream& stream) const;
  // The text Save writes: per section "[name]", its "key=value" lines and an empty line; a
  // section without values only when SaveEmptySections.
  std::string GetContents() const;

  bool ContainsSection(std::string_view name) const { return sections_.find(name) != sections_.npos; }
  bool TryGetSection(std::string_view name, SectionPtr& out) const;
  bool Remove(std::string_view name) { return sections_.erase(name); }
  void Clear() { sections_.clear(); }
  size_t Count() const { return sections_.size(); }
  std::vector<std::string> Keys() const;
  std::vector<SectionPtr> Values() const;
  // (name, section) pairs in the document's order.
  const std::vector<std::pair<std::string, SectionPtr>>& Sections() const { return sections_.entries(); }

  // Each fails (Argument) when the name exists.
  engine::Result<SectionPtr> Add(std::string_view name, bool ordered = false);
  engine::Result<SectionPtr> Add(std::string_view name, const IniPairs& values, bool ordered = false);
  // Stores `section` itself, or an unordered copy with this document's comparer when the
  // section compares keys differently.
  engine::Result<SectionPtr> Add(std::string_view name, SectionPtr section);

  // The section of that name; a missing one is created empty (unordered), stored and returned.
  SectionPtr operator[](std::string_view name);
  // Stores the section (adapted as for Add), replacing any of that name.
  engine::Status Set(std::string_view name, SectionPtr section);

  const IniComparerPtr& StringComparer() const { return sections_.comparer(); }
  bool SaveEmptySections = false;

 private:
  SectionPtr Adopt(SectionPtr section) const;

  ini_detail::OrderedDictionary<SectionPtr> sections_;
};

}  // namespace halvorn
