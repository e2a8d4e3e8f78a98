#pragma once
// Persistent key-value store of ints, floats and strings.
//
// Kept in the SQLite file "prefs.sqlite" in App::persistentDataPath(), opened on first use (and
// reopened when the data folder changes). Values set are visible at once; save() writes every
// change since the last save in one transaction, after which they survive a crash of the process.
// Changes not saved are lost by close() and by a crash.
//
// A key holds one value of one type; reading it as another type gives the default. Keys and
// string values are arbitrary bytes. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class Prefs {
 public:
  static int32_t getInt(std::string_view key, int32_t defaultValue = 0);
  static void setInt(std::string_view key, int32_t value);
  static float getFloat(std::string_view key, float defaultValue = 0.f);
  static void setFloat(std::string_view key, float value);
  static std::string getString(std::string_view key, std::string_view defaultValue = "");
  static void setString(std::string_view key, std::string_view value);

  static bool hasKey(std::string_view key);
  static void deleteKey(std::string_view key);
  static void deleteAll();

  // Makes every change durable. False (and logged) when the file could not be written; the
  // changes then stay pending for the next save().
  static bool save();

  // Drops the open file and every unsaved change.
  static void close();

  // Full path of the file in use (opens it if needed); empty when none could be opened.
  static std::string filePath();
};

}  // namespace engine
