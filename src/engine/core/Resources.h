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
  static std::optional<std::filesystem::path> find(std::string_view path,
                                                   std::span<const std::string_view> preferredExtensions = {});

  // Prefers .txt, then .bytes, then .json, then any other file. Null when there is none.
  static TextAsset* loadText(std::string_view path);
  static bool exists(std::string_view path);
  // Every file under the folder (its subfolders included), ordered by path; a path naming a file
  // gives that one asset.
  static std::vector<TextAsset*> loadAllText(std::string_view folder);

  // The asset at a path. Without a type (or with Object) it is made as the type its file's
  // extension names (Assets.h: .png Sprite, .wav/.ogg AudioClip, .ttf/.otf/.ttc Font, .prefab TemplateAsset,
  // else TextAsset); with a type, from a file that loads as that type (a TextAsset from any file,
  // as loadText chooses; a TemplateAsset from .prefab, then .json). Null when there is none or the
  // file does not decode as the type (logged). The same file asked for as two types gives two
  // assets.
  static Object* load(std::string_view path, const TypeInfo* type = nullptr);
  template <class T>
  static T* load(std::string_view path) {
    return static_cast<T*>(load(path, &T::staticType()));
  }
  // Every asset under the folder at `path` (its subfolders included), ordered by path, each made as
  // its extension says; with a type, only the files whose extension loads as that type. A path
  // naming a file gives that one asset. Files that do not decode are left out (logged).
  static std::vector<Object*> loadAll(std::string_view path, const TypeInfo* type = nullptr);
  template <class T>
  static std::vector<T*> loadAll(std::string_view path) {
    std::vector<T*> out;
    for (Object* o : loadAll(path, &T::staticType())) out.push_back(static_cast<T*>(o));
    return out;
  }

  // A resource built into the program, used where the resources folder holds no file for its
  // path: `path` with its extension ("Origin/DownLoad.prefab"), matched without regard to case and
  // without the extension, like a file; the extension gives its asset type. A later call for the
  // same path replaces the bytes (assets already loaded from the older bytes stay as they are).
  static void addBuiltin(std::string_view path, std::string bytes);
  static bool hasBuiltin(std::string_view path);

  // Destroys one cached asset. False when the object is not one of the cache's.
  static bool unloadAsset(Object* asset);
  // Destroys the cached assets nobody holds a Ref to, except those marked
  // HideFlags::DontUnloadUnusedAsset. Returns how many were destroyed.
  static size_t unloadUnused();
  // Destroys every cached asset.
  static void clearCache();
};

}  // namespace engine
