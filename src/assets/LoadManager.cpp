/*
 * Turns content paths into the bundle and asset names that the asset loader takes, and passes
 * loads and unloads on to it. Initialise gives the loader the manifest's URL and fills
 * assetBundleMap from the asset list. In bundle mode fixBundleAndAsset consults that map before a
 * load, so a path resolved before the map is filled gets its prefix but no listed bundle. The
 * ResourceLoad methods take another way: they read built-in resources directly, past both the
 * loader and the map.
 */
#include "assets/LoadManager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "assets/InstalledBundles.h"
#include "base/EngineGlobal.h"
#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Text.h"
#include "engine/web/Url.h"
#include "engine/web/WebRequest.h"
#include "util/DcmDLL.h"

namespace halvorn {
namespace fs = std::filesystem;
using engine::Object;

namespace {
// Keeps the separator, so a file name can be appended directly: "x/y/P" gives "x/y/". A path
// without a separator gives an empty string, which makes the appended name relative to the working
// directory.
std::string folderOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}
}  // namespace

std::string LoadManager::GetStreamingAssetsPath() {
  // On iOS the packaged files are the application's "/Raw/" folder; the engine reports that
  // folder as its packaged-files folder there, so one answer serves every platform.
  return engine::App::streamingAssetsPath();
}

bool LoadManager::CopyFileFromSteamingAssetToPersistentPath(const std::string& srcName, const std::string& dstName) {
  const std::string& dst = dstName.empty() ? srcName : dstName;
  // Script-given names must not reach outside the two folders.
  if (!IsSafeBundleName(srcName) || !IsSafeBundleName(dst)) {
    engine::Log::error("CopyFileFromSteamingAssetToPersistentPath error: refused path " + srcName + " -> " + dst, this);
    return false;
  }
  // Joining with an absolute right-hand path drops the left one in std::filesystem, so both names
  // have to pass the check above before they are joined.
  fs::path source = fs::path(GetStreamingAssetsPath()) / srcName;
  fs::path target = fs::path(engine::App::persistentDataPath()) / dst;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  auto request = engine::WebRequest::get(engine::fileUrlFromPath(source));
  // Holds up the calling thread until the request ends; the whole file is then in memory for the
  // write below.
  request->sendBlocking();
  if (request->result() != engine::WebResult::Success) {
    engine::Log::error("CopyFileFromSteamingAssetToPersistentPath error:" + request->error(), this);
    return false;
  }
  if (auto written = engine::writeFileAtomic(target, request->data()); !written) {
    engine::Log::error("CopyFileFromSteamingAssetToPersistentPath error:" + written.message(), this);
    return false;
  }
  return true;
}

bool LoadManager::Initialise() {
  // No separator is added here because InstalledBundleFolder ends with one; the folder must have
  // been set before this runs. The same string serves twice: as the manifest bundle's path, and
  // for loadAssetList, which cuts it back to the folder.
  std::string base = InstalledBundleFolder + EngineGlobal::GetPlatformName();
  // A real path-to-URL conversion: the data folder may hold spaces, '#' or '%', and it is
  // absolute, so "file:///" + path would double the slash.
  std::string url = engine::fileUrlFromPath(base);
  if (!AssetLoader::Instance()) {
    engine::Log::error("LoadManager.Initialise: no AssetLoaderInstance.", this);
    return false;
  }
  AssetLoader::SetPresetManifestUrl(url);
  engine::Log::info("AssetLoader.PresetManifestUrl " + url, this);
  // The manifest URL is already set at this point and stays set when the list cannot be read.
  auto list = AssetsMapUtility::loadAssetList(base, "assetlist");
  if (!list) {
    engine::Log::error("LoadManager.Initialise: cannot read the asset list: " + list.message(), this);
    return false;
  }
  // Entries are merged into the map, which is not cleared first: a path listed again takes the
  // newer bundle name, and among several records naming one path the last wins.
  for (const auto& record : list->list)
    for (const auto& path : record.assetsPath) assetBundleMap[path] = record.bundleName;
  return true;
}

void LoadManager::LoadManifest(std::function<void()> callBack) { AssetLoader::LoadManifest(std::move(callBack)); }

void LoadManager::UnloadUnusedBundles(bool unloadAllLoadedAssets) {
  AssetLoader::UnloadUnusedBundles(unloadAllLoadedAssets);
}

// The argument is an asset path, resolved as for a load; the loader then gets just the bundle
// name. Two paths listed under one bundle therefore unload the same bundle.
void LoadManager::UnloadBundle(std::string bundleName, bool unloadAllLoadedAssets) {
  std::string asset;
  fixBundleAndAsset(bundleName, asset);
  AssetLoader::UnloadBundle(bundleName, unloadAllLoadedAssets);
}

// With "Origin/DownLoad.prefab" the prefix gives "assets/Resources/Origin/DownLoad.prefab", whose
// lower-case form is the key. When the key is listed, assetName becomes the key and bundleName the
// listed bundle; otherwise bundleName keeps the prefixed path in its own case and assetName is
// left alone. In resources mode neither changes. Resolve a path just once, since a second pass
// would add another prefix.
void LoadManager::fixBundleAndAsset(std::string& bundleName, std::string& assetName) const {
  if (AssetLoader::UseResourceOnly) return;
  // "Origin/" counts anywhere in the path and is case-sensitive: "ui/Origin/a.prefab" goes to
  // assets/Resources/, "origin/a.prefab" to assets/RawResources/.
  bundleName =
      (bundleName.find("Origin/") != std::string::npos ? "assets/Resources/" : "assets/RawResources/") + bundleName;
  // The client's loader always reports AssetGraph, so the asset list is always consulted.
  if (auto* loader = AssetLoader::Instance(); loader && loader->Simulation() != AssetSimulation::AssetGraph) return;
  std::string key = engine::text::lower(bundleName);
  auto it = assetBundleMap.find(key);
  if (it == assetBundleMap.end()) return;
  assetName = key;
  bundleName = it->second;
}

// Without a LoadManager instance the path goes to the loader unresolved. A null object from the
// loader becomes the not-found error, worded for the current mode.
engine::Result<Object*> resolveTemplateAsset(const std::string& path, const engine::TypeInfo& type) {
  std::string bundle = path, asset;
  if (auto* manager = LoadManager::Instance()) manager->fixBundleAndAsset(bundle, asset);
  Object* o = AssetLoader::LoadSync(bundle, asset, &type);
  if (!o)
    return engine::Error::notFound(
        std::string(AssetLoader::UseResourceOnly ? "no built-in resource" : "no bundled asset") + " '" + path +
        "' of type " + type.name);
  return o;
}

// The path is taken by value because resolving rewrites it in place. The subscription holds its
// own copy of callBack, so it can still be called after this method has returned.
void LoadManager::LoadAsync(std::string bundleName, std::function<void(Object*)> callBack,
                            const engine::TypeInfo* assetType) {
  std::string asset;
  fixBundleAndAsset(bundleName, asset);
  AssetLoader::Load(bundleName, asset, assetType).subscribe([callBack](Object* const& o) {
    if (callBack) callBack(o);
  });
}

Object* LoadManager::LoadSync(std::string bundleName, const engine::TypeInfo* assetType) {
  std::string asset;
  fixBundleAndAsset(bundleName, asset);
  return AssetLoader::LoadSync(bundleName, asset, assetType);
}

void LoadManager::LoadMultiAsync(std::string bundleName, std::function<void(Object*)> callBack,
                                 const engine::TypeInfo* assetType) {
  std::string asset;
  fixBundleAndAsset(bundleName, asset);
  AssetLoader::LoadMulti(bundleName, asset, assetType).subscribe([callBack](Object* const& o) {
    if (callBack) callBack(o);
  });
}

namespace {
// The resource's bytes, deciphered when asked; the resource is released either way.
std::optional<std::vector<uint8_t>> readResource(const std::string& path, bool isEncrypt, std::string* plainText,
                                                 const Object* context) {
  engine::TextAsset* asset = engine::Resources::loadText(path);
  if (!asset) return std::nullopt;
  // Stays empty when deciphering fails, while an empty plain resource gives a present but empty
  // vector.
  std::optional<std::vector<uint8_t>> out;
  if (isEncrypt) {
    const std::string& bytes = asset->bytes();
    auto r =
        DcmDLL::decryptFile(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (r)
      out = std::move(r).value();
    else
      engine::Log::error("ResourceLoad: cannot decipher " + path + ": " + r.message(), context);
  } else {
    // plainText is just a switch: non-null picks the engine's decoded text, null the raw bytes.
    // Nothing is written through it, and the encrypted branch ignores it.
    const std::string& bytes = plainText ? asset->text() : asset->bytes();
    out.emplace(bytes.begin(), bytes.end());
  }
  // Comes after the bytes have been copied or deciphered into out, because the views taken above
  // refer to the asset's own data.
  engine::Resources::unloadAsset(asset);
  return out;
}
}  // namespace

std::optional<std::string> LoadManager::ResourceLoadText(const std::string& path, bool isEncrypt) {
  std::string marker;
  // The address of marker selects the decoded text; the string itself stays empty.
  auto bytes = readResource(path, isEncrypt, &marker, this);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<std::vector<uint8_t>> LoadManager::ResourceLoadBytes(const std::string& path, bool isEncrypt) {
  return readResource(path, isEncrypt, nullptr, this);
}

// "x/P" with "assetlist" reads "x/assetlist"; a path ending in a separator names the folder
// itself.
engine::Result<AssetsMapUtility::Wrapper> AssetsMapUtility::loadAssetList(const std::string& path,
                                                                          const std::string& assetFileName) {
  return engine::readAssetList(fs::path(folderOf(path) + assetFileName));
}

engine::Status AssetsMapUtility::LoadManifest(const std::string& path, const std::string& assetFileName) {
  return engine::writeAssetList(fs::path(path), assetFileName);
}

}  // namespace halvorn
