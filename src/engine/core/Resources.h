#pragma once
// Built-in resources: the "Resources" folder inside the packaged files
// (App::streamingAssetsPath() + "/Resources"), addressed by "/"-separated paths without the file
// extension ("Origin/config" finds "Origin/config.txt").
//
// Loaded assets are owned by the cache: loading the same file again gives the same object until it
// is unloaded, and unloading destroys it, so every Ref to it then reads null. Main thread only.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

// A packaged file's contents. The name is the file name without its extension.
class TextAsset : public Object {
  ENGINE_OBJECT(TextAsset, Object)

 public:
  TextAsset() = default;
  TextAsset(std::string name, std::string bytes);

  // The contents without a leading UTF-8 byte order mark.
  const std::string& text() const { return hasBom_ ? text_ : bytes_; }
  // The contents exactly as stored.
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::string text_;  // only used when bytes_ starts with a byte order mark
  bool hasBom_ = false;
};

class Resources {
 public:
  // The resources folder as currently configured.
  static std::filesystem::path folder();

  // The file for a resource path: in the folder named by the path's directory part, a regular file
  // whose name without its extension is the last part. Extensions listed in preferredExtensions
  // (with the dot, compared without regard to case) win in their order; otherwise the first such
  // file by name. Absolute paths, "..", backslashes and files reached through links that lead
  // outside the folder are refused (nullopt). "*.meta" files are never resources.
  static std::optional<std::filesystem::path> find(
      std::string_view path, std::span<const std::string_view> preferredExtensions = {});

  // Prefers .txt, then .bytes, then .json, then any other file. Null when there is none.
  static TextAsset* loadText(std::string_view path);
  static bool exists(std::string_view path);
  // Every file under the folder (its subfolders included), ordered by path; a path naming a file
  // gives that one asset.
  static std::vector<TextAsset*> loadAllText(std::string_view folder);

  // Destroys one cached asset. False when the object is not one of the cache's.
  static bool unloadAsset(Object* asset);
  // Destroys the cached assets nobody holds a Ref to, except those marked
  // HideFlags::DontUnloadUnusedAsset. Returns how many were destroyed.
  static size_t unloadUnused();
  // Destroys every cached asset.
  static void clearCache();
};

}  // namespace engine
