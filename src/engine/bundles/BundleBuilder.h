#pragma once
// Building bundles from a folder of asset files, the manifest bundle and the asset list.
//
// Which files go into which bundle: the folder's "bundles.json" when it has one
//   { "bundles": [ { "name": "ui/login", "assets": ["Assets/UI/Login", "Assets/Fonts/Main.ttf"],
//                    "dependencies": ["ui/common"] } ] }
// ("assets" lists files or folders, relative to the input folder; folders count with everything
// under them), otherwise one bundle per folder that directly holds files, named by its path
// relative to the input folder ("." gets the input folder's own name). Bundle and asset names are
// lower-cased; an asset's name is its path relative to the input folder ("assets/ui/login.prefab").
// A PNG with a sprite sheet beside it ("icons.sheet" next to "icons.png") gets one sub-asset per
// sprite: { "sprites": [ { "name": "close", "x": 0, "y": 0, "width": 16, "height": 16 } ] }.
// "*.meta", "*.sheet" and "bundles.json" are never assets.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/bundles/Bundle.h"
#include "engine/core/Json.h"
#include "engine/core/Result.h"

namespace engine {

struct BundleSpec {
  std::string name;
  std::vector<std::string> assets;  // files or folders relative to the input folder
  std::vector<std::string> dependencies;
};

struct BundleBuildOptions {
  std::filesystem::path input;
  std::filesystem::path output;
  // File name of the manifest bundle (the platform's name, as the loading facade expects).
  std::string manifestName = "Android";
  // Appends "_" and the bundle's 32-digit hash to each bundle's file name (its actual name).
  bool hashSuffix = false;
  std::string assetListName = "assetlist";
};

struct BuiltBundle {
  std::string name;        // as planned, lower-cased
  std::string actualName;  // file name inside the output folder
  Hash128 hash;
  std::filesystem::path path;
  size_t assetCount = 0;
};

// What a build wrote.
struct BundleBuildOutput {
  std::vector<BuiltBundle> bundles;  // in the manifest's order
  std::filesystem::path manifestPath;
  std::filesystem::path assetListPath;
};
using BundleBuildResult = Result<BundleBuildOutput>;

// The bundles a folder describes (see above); an invalid-data error for a malformed bundles.json,
// an Io error when the folder cannot be listed.
Result<std::vector<BundleSpec>> planBundles(const std::filesystem::path& input);

// Writes every bundle, the manifest bundle and the asset list into options.output (files are
// written whole, through a temporary name). Refuses, before writing anything: with an
// invalid-argument error unknown or cyclic dependencies, an asset in two bundles and paths leaving
// the input folder; not found for a listed file that does not exist; invalid data for files that
// do not decode as their type. Io when a file cannot be read or written.
BundleBuildResult buildBundles(const std::vector<BundleSpec>& plan, const BundleBuildOptions& options);

// The asset list: one record per bundle of the manifest, in its order.
struct AssetsMap {
  std::string bundleName;
  std::vector<std::string> assetsPath;
};
ENGINE_JSON_FIELDS(AssetsMap, bundleName, assetsPath)
struct AssetListWrapper {
  std::vector<AssetsMap> list;
};
ENGINE_JSON_FIELDS(AssetListWrapper, list)

// Opens the manifest bundle at `manifestPath` and every bundle it lists (from the same folder)
// and writes their asset names as compact JSON, UTF-8 without byte-order mark, to the file
// `assetFileName` in that folder, replacing it. Invalid data when a bundle does not open, Io when
// the list cannot be written.
Status writeAssetList(const std::filesystem::path& manifestPath, const std::string& assetFileName);
// Not found when the file cannot be read, invalid data when it is no asset list.
Result<AssetListWrapper> readAssetList(const std::filesystem::path& path);

// Writes a file whole: to a temporary name in the same folder, flushed, then renamed over `path`.
// An Io error (nothing replaced) when any step fails.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace engine
