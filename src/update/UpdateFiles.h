#pragma once
// The update file lists, version codes and the small JSON records that the installer, the update
// pipeline, the pack tools and the update server exchange. The stored forms are a contract with
// the server and the tools (docs/formats.md). Plain data; any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Json.h"
#include "engine/core/Result.h"

namespace halvorn {

// One file of the content.
struct UpdateFileUnit {
  std::string version;   // update folder on the server that holds the file
  std::string name;      // path relative to the install folder
  std::string hash;      // MD5, 32 lower-case hex digits
  int64_t size = 0;      // bytes
  bool delete_ = false;  // remove instead of fetch ("delete" in the stored form)

  // A name that can safely be placed under a folder: relative, no "..", no backslash or NUL,
  // not empty.
  static bool IsSafeName(std::string_view name);
};

struct UpdateFileList {
  std::string DateTime;  // "yyyy-MM-dd HH-mm-ss ffff"
  std::vector<UpdateFileUnit> UpdateList;

  // An error (InvalidData) for empty text, text that does not parse, or a list holding a name
  // that is not safe to place (a list may come from a server).
  static engine::Result<UpdateFileList> Create(std::string_view content);
  // The indented JSON form.
  std::string ToString() const;
  // The same text in parts, for a writer that keeps what it wrote of a list that only grows:
  // ToString() == HeadText() + UnitsText(0, n) + CloseText(), and UnitsText(0, k) + UnitsText(k, n)
  // == UnitsText(0, n).
  std::string HeadText() const;
  std::string UnitsText(size_t from, size_t to) const;
  std::string CloseText() const { return CloseTextOf(UpdateList.size()); }
  // The closing of a list of `units` units.
  static std::string CloseTextOf(size_t units) { return units ? "\n    ]\n}" : "]\n}"; }
  // Appends a unit (its version stays empty).
  void Add(std::string name, std::string hash, int64_t size, bool deleteFile);
  // The current local time in the list's DateTime format.
  static std::string Now();
};

// A string-to-string dictionary in insertion order, stored as {"keys": [...], "values": [...]}.
using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Reads a keys/values map; pairs by position up to the shorter array. A repeated key is an error.
engine::Result<KeyValues> ParseKeyValues(std::string_view content);
std::string WriteKeyValues(const KeyValues& map);
const std::string* FindKey(const KeyValues& map, std::string_view key);
// A list wrapped as {"target": [...]}.
engine::Result<std::vector<std::string>> ParseTargetList(std::string_view content);
std::string WriteTargetList(const std::vector<std::string>& list);

struct ConfigSrcData {
  std::string resHost, secretId, secretKey;
  static std::optional<ConfigSrcData> Create(std::string_view content);
  std::string ToString() const;  // compact JSON
};

struct ConfigSrc {
  std::optional<ConfigSrcData> commonCfg;
  // Main version ("a.b.c") to its record; a value that does not parse is kept as nullopt.
  std::optional<std::vector<std::pair<std::string, std::optional<ConfigSrcData>>>> specialCfg;
};

struct ConfigSrcUtil {
  // The keys/values map with "commonCfg" and "specialCfg"; an error when either map is malformed.
  static engine::Result<ConfigSrc> Create(std::string_view content);
  static std::string ToString(const std::optional<ConfigSrcData>& commonCfg,
                              const std::vector<std::pair<std::string, ConfigSrcData>>* specialCfg);
};

// The version file of the update server.
struct UpdateVersion {
  std::string version, resVer2, DateTime, update, down, resPath, scriptPath, resListPathZip, resListPath,
      scriptListPathZip, scriptListPath, resHash, scriptHash;

  static std::optional<UpdateVersion> Create(std::string_view content);
  std::string ToString() const;  // indented JSON
  void SetVerion(int v1, int v2, int v3, int v4, int v5, int res2);
  std::string getMainVersion() const;  // first three numbers of "version"
  // Fourth number of "version" and "resVer2".
  std::pair<std::string, std::string> getResVersion() const;
  std::string getChannelVersion() const;  // fifth number
};

// "{0}.{1}.{2}.{3}.{4}".
std::string MakeVerCode(int code1, int code2, int code3, int code4, int code6);
struct VerCode {
  bool ok = false;
  int code1 = 0, code2 = 0, code3 = 0, code4 = 0, code6 = 0;
};
// Four or five decimal 32-bit parts; parsing stops at the first bad part (later parts stay 0).
VerCode ParseVerCode(std::string_view verCode);

// Files to remove (marked delete, in source order; the source units are marked too), then files to
// fetch (new or changed size/hash, in new-list order).
UpdateFileList GetShouldUpdateFileList(UpdateFileList& srcFileList, const UpdateFileList& newFileList);
// Null when the file is missing, empty or does not parse.
std::optional<UpdateFileList> ReadUpdateList(const std::filesystem::path& path);
UpdateFileList GetShouldUpdateFileList(const std::filesystem::path& srcUpdateFile,
                                       const std::filesystem::path& newUpdateFile);

// `folder / name` when the name is safe and stays inside `folder` after normalisation.
std::optional<std::filesystem::path> PlaceUnder(const std::filesystem::path& folder, std::string_view name);

// Writes `bytes` to `path` through a temporary file in the same folder and a rename, so the file
// is at every moment either the old one or the new one. False on any failure (the old file stays).
// `durable` also flushes the bytes to the disk before the rename (what survives a power cut);
// without it the file is still always whole for any reader and after any process crash.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool durable = true);

}  // namespace halvorn
