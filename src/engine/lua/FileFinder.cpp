/*
 * Turns script names into file paths by testing each stored pattern against the disk, and lists
 * the same candidates as text. find() and placesTried() each repeat the same steps (lowering,
 * rooted check, dropping ".lua"), so a change to one must be made in the other, or the text will
 * name paths that were not tried.
 */
#include "engine/lua/FileFinder.h"
#include "engine/core/Text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace engine::lua {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string substitute(std::string_view pattern, std::string_view name) {
  std::string out;
  // Only the first "?" is replaced. addSearchPath() refuses patterns without one, so q is a real
  // position here; with npos, q + 1 would wrap to 0 and append the whole pattern again.
  size_t q = pattern.find('?');
  out.append(pattern.substr(0, q));
  out.append(name);
  out.append(pattern.substr(q + 1));
  return out;
}

bool isFile(const std::string& path) {
  // With an error_code, a failed check counts as "not a file" instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

FileFinder& FileFinder::instance() {
  static FileFinder* finder = new FileFinder();
  return *finder;
}

bool FileFinder::isRooted(std::string_view path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  // The cast matters because isalpha is undefined for negative char values.
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

bool FileFinder::addSearchPath(std::string pattern, bool front) {
  if (pattern.find('?') == std::string::npos) return false;
  // A duplicate keeps its present place, even when front is true.
  if (std::find(patterns_.begin(), patterns_.end(), pattern) != patterns_.end()) return false;
  if (front)
    patterns_.insert(patterns_.begin(), std::move(pattern));
  else
    patterns_.push_back(std::move(pattern));
  return true;
}

bool FileFinder::removeSearchPath(std::string_view pattern) {
  auto it = std::find(patterns_.begin(), patterns_.end(), pattern);
  if (it == patterns_.end()) return false;
  patterns_.erase(it);
  return true;
}

std::optional<std::string> FileFinder::find(std::string_view rawName) const {
  std::string name = lowerCase_ ? engine::text::lower(rawName) : std::string(rawName);
  if (name.empty()) return name;
  if (isRooted(name)) return endsWith(name, ".lua") ? name : name + ".lua";
  // With "/game/Script/?.lua", "ui/main.lua" is cut to "ui/main" and gives
  // "/game/Script/ui/main.lua" rather than a doubled ending.
  if (endsWith(name, ".lua")) name.resize(name.size() - 4);
  for (const auto& pattern : patterns_) {
    std::string path = substitute(pattern, name);
    if (isFile(path)) return path;
  }
  return std::nullopt;
}

std::string FileFinder::placesTried(std::string_view rawName) const {
  std::string name = lowerCase_ ? engine::text::lower(rawName) : std::string(rawName);
  std::string out;
  if (name.empty()) return out;
  if (isRooted(name)) {
    out += "\n\tno file '" + (endsWith(name, ".lua") ? name : name + ".lua") + "'";
    return out;
  }
  if (endsWith(name, ".lua")) name.resize(name.size() - 4);
  for (const auto& pattern : patterns_) out += "\n\tno file '" + substitute(pattern, name) + "'";
  return out;
}

}  // namespace engine::lua
