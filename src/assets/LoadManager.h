#pragma once
// The loading facade: the one door through which the host's components and the scripts load
// assets by their path in the game's content ("Origin/DownLoad.prefab"). In bundle mode a path is
// resolved through the asset list (which bundle holds which asset) and loaded by the asset loader;
// in resources mode the loader reads the built-in resources. Also sets up the loader at boot and
// reads small, possibly enciphered, texts and bytes from the built-in resources. Main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assets/AssetLoader.h"
#include "base/Singletons.h"
#include "engine/bundles/BundleBuilder.h"
#include "engine/core/Assets.h"
#include "engine/core/Json.h"

namespace halvorn {

class LoadManager : public SingletonComponent<LoadManager> {
  ENGINE_OBJECT(LoadManager, engine::Behaviour)

 public:
  // Asset path (lower case, as the asset list writes it) → name of the bundle that holds it.
  std::map<std::string, std::string> assetBundleMap;

  static bool UseResourceOnly() { return AssetLoader::UseResourceOnly; }
  static void SetUseResourceOnly(bool on) { AssetLoader::UseResourceOnly = on; }
  // The read-only packaged-files folder.
  static std::string GetStreamingAssetsPath();

  // Copies one packaged file into the writable data folder (to `dstName`, or to `srcName` when
  // that is empty), creating folders. Names must be relative and stay inside their folders. False
  // (logged) on any failure; nothing is written then.
  bool CopyFileFromSteamingAssetToPersistentPath(const std::string& srcName, const std::string& dstName = {});

  // Points the loader at the installed bundles (a file URL of the platform's manifest bundle in
  // the bundle folder) and reads the asset list beside it. False (logged) when there is no loader
  // component (nothing is changed then), or when the list is missing or unreadable (the map then
  // stays as it was).
  bool Initialise();
  void LoadManifest(std::function<void()> callBack);
  void UnloadUnusedBundles(bool unloadAllLoadedAssets = false);
  void UnloadBundle(std::string bundleName, bool unloadAllLoadedAssets = false);

  // `bundleName` is the asset path. The callbacks receive each loaded object (null when the
  // bundle has no such asset); a failure goes to the engine log and the callback is not called.
  void LoadAsync(std::string bundleName, std::function<void(engine::Object*)> callBack,
                 const engine::TypeInfo* assetType = nullptr);
  template <class T>
  void LoadAsync(std::string bundleName, std::function<void(T*)> callBack) {
    std::string asset;
    fixBundleAndAsset(bundleName, asset);
    AssetLoader::Load<T>(bundleName, asset).subscribe([callBack](T* const& o) {
      if (callBack) callBack(o);
    });
  }
  engine::Object* LoadSync(std::string bundleName, const engine::TypeInfo* assetType = nullptr);
  template <class T>
  T* LoadSync(std::string bundleName) {
    std::string asset;
    fixBundleAndAsset(bundleName, asset);
    return AssetLoader::LoadSync<T>(bundleName, asset);
  }
  void LoadSpriteAsync(std::string fileName, std::function<void(engine::Sprite*)> callBack) {
    LoadAsync<engine::Sprite>(std::move(fileName), std::move(callBack));
  }
  engine::Sprite* LoadSpriteSync(std::string bundleName) { return LoadSync<engine::Sprite>(std::move(bundleName)); }
  void LoadMultiAsync(std::string bundleName, std::function<void(engine::Object*)> callBack,
                      const engine::TypeInfo* assetType = nullptr);
  template <class T>
  void LoadMultiAsync(std::string bundleName, std::function<void(T*)> callBack) {
    std::string asset;
    fixBundleAndAsset(bundleName, asset);
    AssetLoader::LoadMulti<T>(bundleName, asset).subscribe([callBack](T* const& o) {
      if (callBack) callBack(o);
    });
  }

  // The built-in text resource at `path` (no extension), deciphered when `isEncrypt`; nullopt
  // when there is none or it does not decipher (logged). A deciphered text keeps a leading
  // byte-order mark; a plain one is taken as the engine decodes it (without the mark).
  std::optional<std::string> ResourceLoadText(const std::string& path, bool isEncrypt);
  std::optional<std::vector<uint8_t>> ResourceLoadBytes(const std::string& path, bool isEncrypt);

  // Resolves an asset path in place: the "assets/Resources/" (paths holding "Origin/") or
  // "assets/RawResources/" prefix, then the asset list.
  void fixBundleAndAsset(std::string& bundleName, std::string& assetName) const;
};

// The asset resolver of templates loaded through the loader: loads `path` as a `type` the way the
// template came (the built-in resources in resources mode, the asset list and the bundles in bundle
// mode). Not found when there is no such asset.
engine::Result<engine::Object*> resolveTemplateAsset(const std::string& path, const engine::TypeInfo& type);

// The asset list: reading it, and writing it from built bundles (build tooling).
struct AssetsMapUtility {
  using AssetsMap = engine::AssetsMap;
  using Wrapper = engine::AssetListWrapper;

  // Reads the file `assetFileName` in the folder of `path` (up to its last '/' or '\').
  static engine::Result<Wrapper> loadAssetList(const std::string& path, const std::string& assetFileName);
  // Writes the asset list for the manifest bundle at `path`.
  static engine::Status LoadManifest(const std::string& path, const std::string& assetFileName);

  template <class T>
  static std::string JsonStringSerializer(const T& value) {
    return engine::toJson(value);
  }
  template <class T>
  static std::optional<T> DeJsonSerializer(std::string_view text) {
    T out{};
    if (!engine::fromJson(text, out)) return std::nullopt;
    return out;
  }
};

}  // namespace halvorn
