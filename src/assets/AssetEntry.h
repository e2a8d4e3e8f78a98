#pragma once
// The asset loader's request types: enumerations, bundle and asset entries, the not-found error
// and the load routine types.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundles/Bundle.h"
#include "engine/core/Object.h"
#include "engine/core/Result.h"
#include "engine/rx/Rx.h"

namespace halvorn {

enum class ManifestStatus : int32_t { NotLoaded = 0, Loading = 1, Loaded = 2 };
enum class AssetSimulation : int32_t { Disable = 0, AssetDatabase = 1, AssetGraph = 2 };
// Single: one asset. Multi: an asset with all its sub-assets (the sprites of a sheet).
enum class LoadMethod : int32_t { Single = 0, Multi = 1 };

// "Single", "Multi", or the number for any other value.
std::string LoadMethodName(LoadMethod method);
// The argument error for a load method other than Single and Multi.
engine::rx::Error UnknownLoadMethod(LoadMethod method);

// A bundle as callers name it. There is no absent string here: an empty name counts as missing.
struct BundleEntry {
  std::string NormName;  // lower-cased

  // Fails with an argument-missing error naming "bundleName" for an empty name.
  static engine::Result<BundleEntry, engine::rx::Error> Create(std::string_view bundleName);
  const std::string& ToString() const { return NormName; }
};

// A load request. Defaults: the bundle's default asset name, the base object type (any asset),
// Single.
struct AssetEntry {
  BundleEntry Bundle;
  std::string AssetName;
  const engine::TypeInfo* AssetType = &engine::Object::staticType();
  LoadMethod Method = LoadMethod::Single;

  // Fails like BundleEntry::Create. An empty asset name or a null type takes the default.
  static engine::Result<AssetEntry, engine::rx::Error> Create(std::string_view bundleName,
                                                              std::string_view assetName = {},
                                                              const engine::TypeInfo* assetType = nullptr,
                                                              LoadMethod method = LoadMethod::Single);

  const std::string& NormBundleName() const { return Bundle.NormName; }
  // "<norm bundle name><<type name>><asset name>".
  std::string ToString() const;

  // The asset (Single) or the asset with its sub-assets (Multi) from `bundle`, delivered at the
  // next update. Null when the bundle has no such asset. A null bundle fails with an
  // argument-missing error naming "bundle".
  engine::rx::Observable<engine::Object*> LoadFrom(std::shared_ptr<engine::AssetBundle> bundle) const;
};

// An asset or bundle that the loader cannot find. Consumers receive it as a loader error of type
// "AssetNotFoundException".
struct AssetNotFoundException {
  std::optional<AssetEntry> Asset;
  BundleEntry Bundle;
  std::string Message;

  explicit AssetNotFoundException(const AssetEntry& entry);    // "Asset not found. <entry>"
  explicit AssetNotFoundException(const BundleEntry& bundle);  // "AssetBundle not found. <name>"
  engine::rx::Error ToError() const;
};

using LoadDelegate = std::function<engine::rx::Observable<engine::Object*>(const AssetEntry&)>;
using LoadSyncDelegate = std::function<engine::Object*(const AssetEntry&)>;
using GetAssetPathsDelegate =
    std::function<std::vector<std::string>(const std::string& bundleName, const std::string& assetName)>;

// Lower-cased (ASCII).
std::string NormBundleName(std::string_view bundleName);
// The part after the last '/' or '\' (the whole name without either).
std::string DefaultAssetName(std::string_view normBundleName);

}  // namespace halvorn
