#pragma once
// The process-wide script file finder: an ordered list of search patterns, each holding one "?"
// that stands for the name looked for ("/game/Script/?.lua"). Outlives every Lua state.
// Main thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::lua {

class FileFinder {
 public:
  static FileFinder& instance();

  // Appends a pattern unless it is already listed (or holds no "?"). Returns whether it was added.
  bool addSearchPath(std::string pattern, bool front = false);
  bool removeSearchPath(std::string_view pattern);
  const std::vector<std::string>& searchPaths() const { return patterns_; }
  void clear() { patterns_.clear(); }

  // Installed scripts all have lower-case names; with this on, names are lowered before lookup.
  void setLowerCaseNames(bool on) { lowerCase_ = on; }
  bool lowerCaseNames() const { return lowerCase_; }

  // Finds a script:
  //  - with lower-case names on, the name is lowered first;
  //  - an empty name comes back unchanged (empty);
  //  - a rooted name comes back with ".lua" appended unless it already ends so (no lookup);
  //  - otherwise a trailing ".lua" is removed and each pattern is tried in order with "?"
  //    replaced by the name; the first path naming an existing file is returned.
  // Nothing when no pattern gives an existing file.
  std::optional<std::string> find(std::string_view name) const;

  // The places find() tries for a name, one "\n\tno file '<path>'" line each, as Lua prints them.
  std::string placesTried(std::string_view name) const;

  // "/a", "\\a", "C:/a", "C:\\a".
  static bool isRooted(std::string_view path);

 private:
  std::vector<std::string> patterns_;
  bool lowerCase_ = false;
};

}  // namespace engine::lua
