#pragma once
// The content tool: turns a game team's content folder into the packaged files an installed game
// starts from, and into the static update tree an update server publishes for a newer version.
// Used by the `content` command, the tests, the benches and the demo build. Plain files; any
// thread, one call at a time per output folder.
//
// Content folder: Lua/ (scripts, any depth; only ".lua" and ".pb" files), Bundles/ (bundle build
// output), optional Resources/ (built-in resources, copied as they are), optional config.json
// (the start-up configuration, written enciphered as Resources/Origin/config.txt with the
// package's version numbers in it).
//
// Nothing half-made is ever left as the result: the output is built in a temporary folder beside
// it and moved into place at the end; on any error the temporary folder is removed and the output
// stays as it was.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace content {

// Progress on long work: what is being done ("scripts", "bundle pack 2"), units done, total.
using Progress = std::function<void(std::string_view stage, int64_t done, int64_t total)>;

struct PackageOptions {
  std::filesystem::path content;       // the game's content folder
  std::filesystem::path out;           // the packaged folder to write (made, or refreshed)
  std::string platform = "Android";    // EngineGlobal::GetPlatformName() of the target
  std::string version;                 // five numbers "1.0.3.12.2" (main.main.main.res.resVer2)
  int channel = 1;                     // channel of the version folder named in the lists
  int64_t bundlePackBytes = 64 << 20;  // split bundles into numbered packs of about this size
  std::string dateTime;                // fixed list DateTime ("yyyy-MM-dd HH-mm-ss ffff"); empty: now
  Progress progress;                   // optional
};

struct PackageSummary {
  std::filesystem::path out;
  std::string versionFolder;                 // e.g. "1.0.3.12.1.2", written into each list unit
  int64_t scriptFiles = 0, bundleFiles = 0;  // files in the script pack and in the bundle packs
  std::vector<std::filesystem::path> packs;  // the packs written, in order (script pack first)
  bool wroteConfig = false;                  // Resources/Origin/config.txt written from config.json
  bool wroteWindows = false;                 // the update windows' three files are in Resources/Origin
  std::vector<std::string> notes;            // things the team should know (nothing failed)
};

// Refreshing an existing folder replaces what the tool owns there (the packs and lists of this
// platform, and Resources/ as a whole) and leaves every other file alone.
engine::Result<PackageSummary> makePackage(const PackageOptions& options);

struct UpdateOptions {
  std::filesystem::path content;  // the NEW content folder
  std::filesystem::path tree;     // the update tree (made, or extended when it exists)
  std::filesystem::path base;     // a packaged folder or an update tree holding an older version
  std::string platform = "Android";
  std::string version;  // the new version code "1.0.3.13.2" (as PackageOptions)
  int channel = 1;
  // The host configuration record's values: all three, or none (an existing record is kept, a
  // new tree gets a record that changes nothing on the client).
  std::string resHost, secretId, secretKey;
  std::string uploadUrl;  // empty: no log upload asked for
  std::string down;       // the record's "down" (new-package entries); empty: kept from the tree
  std::string dateTime;   // fixed list DateTime; empty: now
  Progress progress;      // optional
};

struct UpdateSummary {
  std::filesystem::path tree;
  std::string versionFolder;                       // {V}: the folder the changed files went to
  std::string baseVersion;                         // the version code found in the base
  int64_t changedScripts = 0, changedBundles = 0;  // written under {V}
  int64_t deletedScripts = 0, deletedBundles = 0;  // marked delete in the new lists
  int64_t unchanged = 0;                           // units that keep their older folder
};

// The base must hold the same main version (first three numbers) and an older resource version;
// a version folder that already exists in the tree is never overwritten.
engine::Result<UpdateSummary> makeUpdate(const UpdateOptions& options);

// The five numbers of a version code; an error for any other text.
struct VersionCode {
  int code1 = 0, code2 = 0, code3 = 0, code4 = 0, code6 = 0;
};
engine::Result<VersionCode> parseVersion(std::string_view version);

// The version folder name {V} for a version code and channel: "1.0.3.13.2", 1 -> "1.0.3.13.1.2".
// An error for a version text that is not five decimal numbers.
engine::Result<std::string> versionFolderName(std::string_view version, int channel);

}  // namespace content
