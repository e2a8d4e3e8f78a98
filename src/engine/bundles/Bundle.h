#pragma once
// Asset bundles: one file holding named, typed assets (format in docs/formats.md), and the
// manifest asset "AssetBundleManifest" that lists the bundles of a build with their content hashes
// and dependencies.
//
// Opening a bundle checks its header and table (a corrupt or truncated file is refused with an
// error that says what is wrong); each asset's bytes are checked when it is loaded. Loaded assets
// belong to the bundle: loading the same asset again gives the same object. unload(true) destroys
// them (every Ref reads null); unload(false) keeps them alive, detached, until
// AssetBundle::destroyDetachedAssets(). Main thread only.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Result.h"
#include "engine/rx/Rx.h"

namespace engine {

// A 128-bit hash as four 32-bit words; its text form is the words in order, each as 8 lower-case
// hex digits (32 digits in all).
struct Hash128 {
  std::array<uint32_t, 4> words{};

  static Hash128 fromWords(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return {{a, b, c, d}}; }
  // Parses 32 hex digits (either case); nullopt otherwise.
  static std::optional<Hash128> parse(std::string_view text);
  // The MD5 digest of `bytes`, its 16 bytes read as four big-endian words.
  static Hash128 ofBytes(std::string_view bytes);

  std::string toString() const;
  // Not all zero.
  bool isValid() const { return words[0] || words[1] || words[2] || words[3]; }
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

// The list of a build's bundles. Names are the bundles' actual names (with a hash suffix when the
// build added one), in the build's order.
class AssetBundleManifest : public Object {
  ENGINE_OBJECT(AssetBundleManifest, Object)

 public:
  struct Entry {
    std::string name;
    Hash128 hash;
    std::vector<std::string> dependencies;  // direct ones, as the build listed them
  };

  AssetBundleManifest() = default;
  AssetBundleManifest(std::string name, std::vector<Entry> entries);

  // Parses the manifest's JSON form; an invalid-data error when malformed, when a name repeats or
  // a dependency names no bundle of the manifest.
  static Result<std::unique_ptr<AssetBundleManifest>> parse(std::string name, std::string_view json);
  std::string toJson() const;

  std::vector<std::string> getAllAssetBundles() const;
  // The bundle's hash; all zero for an unknown name.
  Hash128 getAssetBundleHash(std::string_view bundle) const;
  std::vector<std::string> getDirectDependencies(std::string_view bundle) const;
  // Every bundle the bundle needs, directly or through others, each once, in the manifest's order;
  // the bundle itself is never listed (even in a cycle).
  std::vector<std::string> getAllDependencies(std::string_view bundle) const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::map<std::string, size_t, std::less<>> index_;
};

// The name of the manifest asset inside a manifest bundle, and its type name in the bundle table.
inline constexpr std::string_view kManifestAssetName = "AssetBundleManifest";

class AssetBundle;

// An opened bundle (never null), or InvalidData (corrupt, truncated) or InvalidOperation
// (unreadable), with the type names scripts see.
using BundleOpenResult = Result<std::shared_ptr<AssetBundle>, rx::Error>;

class AssetBundle : public Object, public std::enable_shared_from_this<AssetBundle> {
  ENGINE_OBJECT(AssetBundle, Object)

 public:
  struct AssetInfo {
    std::string name;
    std::string typeName;
    int32_t mainIndex = -1;  // sub-assets: index of their main asset in the table
    uint64_t offset = 0;     // from the start of the data section
    uint64_t size = 0;
    uint32_t crc = 0;
  };

  AssetBundle();
  ~AssetBundle() override;

  // Opens a bundle file; its name is the file name unless `name` is given. The file stays open
  // until the bundle is unloaded.
  static BundleOpenResult openFile(const std::filesystem::path& path, std::string name = {});
  // Opens the bundle that starts `offset` bytes into a file and runs to its end (a bundle stored
  // behind a header of its own, as the download cache keeps them).
  static BundleOpenResult openFileAt(const std::filesystem::path& path, uint64_t offset, std::string name);
  // Opens a bundle from its bytes (a download).
  static BundleOpenResult openMemory(std::string bytes, std::string name);

  // Names of the main assets, in table order (sub-assets are reached through their main asset).
  std::vector<std::string> getAllAssetNames() const;
  const std::vector<AssetInfo>& table() const { return table_; }
  bool contains(std::string_view name) const;
  bool isUnloaded() const { return unloaded_; }

  // The asset named `name` (a full name, or a file name without folders and extension; case does
  // not matter) whose type is `type` or derives from it (null type: any). Null when there is none,
  // after unload, or when its bytes fail their check or do not decode (both logged).
  Object* loadAsset(std::string_view name, const TypeInfo* type = nullptr);
  template <class T>
  T* loadAsset(std::string_view name) {
    return static_cast<T*>(loadAsset(name, &T::staticType()));
  }
  // The main asset named `name` followed by its sub-assets, those of `type` only.
  std::vector<Object*> loadAssetWithSubAssets(std::string_view name, const TypeInfo* type = nullptr);
  std::vector<Object*> loadAllAssets(const TypeInfo* type = nullptr);

  // The same loads as operations: the result arrives at the next update, never during the call;
  // one value (null when there is no such asset), or each object in order, then completion. A
  // damaged asset fails with an invalid-data error; an unloaded bundle with an invalid-operation
  // error.
  rx::Observable<Object*> loadAssetAsync(std::string_view name, const TypeInfo* type = nullptr);
  rx::Observable<Object*> loadAssetWithSubAssetsAsync(std::string_view name, const TypeInfo* type = nullptr);

  // The raw bytes of table entry `index`, checked against its CRC (invalid data when it fails, not
  // found for an index past the table, an invalid operation once unloaded, Io when unreadable).
  Result<std::string> readAssetBytes(size_t index) const;

  // Releases the bundle's data. With `unloadAllLoadedAssets` the assets loaded from it are
  // destroyed; without, they stay valid (detached).
  void unload(bool unloadAllLoadedAssets);

  // Destroys the detached assets nobody holds a Ref to (all of them with `all`). Returns how many.
  static size_t destroyDetachedAssets(bool all = false);

  // Bundles opened for scripts, which hold them by handle only: they stay open, in the list of
  // loaded bundles, until unloadLoaded(). Null (logged) when the bundle cannot be opened.
  static AssetBundle* loadFromFile(const std::filesystem::path& path);
  static AssetBundle* loadFromMemory(std::string bytes, std::string name);
  static std::vector<AssetBundle*> getAllLoadedAssetBundles();
  // unload() and then ends the bundle (every handle to it reads null); a bundle not in the list
  // is only unloaded.
  static void unloadLoaded(AssetBundle* bundle, bool unloadAllLoadedAssets);
  // Unloads and ends every bundle in the list (the runtime's end, a restart).
  static void unloadAllLoaded(bool unloadAllLoadedAssets);

  struct Source;

 private:
  static BundleOpenResult open(std::unique_ptr<Source> source, std::string name);
  // Index of the entry a name and type select, or -1.
  int32_t find(std::string_view name, const TypeInfo* type) const;
  Result<Object*> loadIndex(size_t index);

  std::unique_ptr<Source> source_;
  uint64_t dataStart_ = 0;
  std::vector<AssetInfo> table_;
  std::map<std::string, std::vector<size_t>, std::less<>> byName_;  // lower-cased full and short names
  std::map<size_t, std::unique_ptr<Object>> loaded_;
  bool unloaded_ = false;
};

// Format constants (docs/formats.md).
namespace bundle_format {
inline constexpr char kMagic[8] = {'H', 'V', 'B', 'U', 'N', 'D', 'L', 'E'};
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kHeaderSize = 40;
inline constexpr uint32_t kNoMain = 0xFFFFFFFFu;
// The type name of a sprite cut from a sheet: its blob is four 32-bit little-endian integers
// (x, y, width, height in pixels) and its image is its main asset's.
inline constexpr std::string_view kSheetSpriteType = "Sprite";

// Writes a bundle file's bytes from its assets; sub-assets name their main asset by table index.
struct Item {
  std::string name;
  std::string typeName;
  int32_t mainIndex = -1;
  std::string bytes;
};
std::string write(const std::vector<Item>& items);
// CRC-32C of the bytes (hardware-assisted where the CPU allows), and the same by table alone.
uint32_t crc32c(std::string_view bytes);
uint32_t crc32cPortable(std::string_view bytes);
// The size of the whole bundle whose first kHeaderSize bytes are `header`; nullopt when they are
// not an intact bundle header (too short, bad magic or header checksum).
std::optional<uint64_t> announcedSize(std::string_view header);
}  // namespace bundle_format

}  // namespace engine
