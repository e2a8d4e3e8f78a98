#pragma once
// Records to and from JSON files (the JSON form of engine/core/Json.h: the public fields listed
// with ENGINE_JSON_FIELDS, indented).
//
// A save writes a temporary file beside the target and renames it over the target only once it
// is complete, so a failed save leaves the earlier file as it was. Any thread; two saves to the
// same path at once leave one of the two complete files.
#include <string>

#include "engine/core/Json.h"
#include "engine/core/Result.h"

namespace halvorn {

class ObjectSaver {
 public:
  // Writes `obj` to `path`. When `ensureDirectory`, a missing folder of `path` is created first;
  // otherwise a missing folder is an I/O error.
  template <class T>
  static engine::Status SaveToJsonFile(const T& obj, const std::string& path, bool ensureDirectory) {
    return WriteFileReplacing(path, engine::toJson(obj, true), ensureDirectory);
  }

  // The object read from the JSON file at `path` (fields absent from the file keep T's defaults).
  template <class T>
  static engine::Result<T> LoadFromJsonFile(const std::string& path) {
    auto text = ReadWholeFile(path);
    if (!text) return text.error();
    T obj{};
    if (auto read = engine::fromJson(*text, obj); !read) return read.error().in(path);
    return obj;
  }

  // As LoadFromJsonFile: true with `obj` set, or false with `obj` reset to an empty T.
  template <class T>
  static bool TryLoadFromJsonFile(const std::string& path, T& obj) {
    auto loaded = LoadFromJsonFile<T>(path);
    if (!loaded) {
      obj = T{};
      return false;
    }
    obj = std::move(*loaded);
    return true;
  }

  // `content` into `path` through a temporary name in the same folder.
  static engine::Status WriteFileReplacing(const std::string& path, const std::string& content, bool ensureDirectory);
  static engine::Result<std::string> ReadWholeFile(const std::string& path);
};

}  // namespace halvorn
