#pragma once
// The asset loader: the bundle manifest (kept current across restarts with a stored version and
// ETag), bundle naming, routing of load requests to bundles or to the built-in resources, and the
// bundle registry with counted references. AssetLoaderInstance is the scene component; the static
// front AssetLoader is how everything else reaches it.
//
// Main thread only. Asynchronous operations are deferred streams: nothing starts before a
// subscription, every delivery happens on the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/AssetEntry.h"
#include "assets/BundleCache.h"
#include "assets/WebRequestExtensions.h"
#include "base/Singletons.h"
#include "engine/bundles/Bundle.h"
#include "engine/core/Result.h"
#include "engine/rx/Rx.h"

namespace halvorn {

class BatchDownloader;

// The manifest request's result: the finished request and the version it was fetched under.
// `Save` marks a fresh download whose version and ETag are to be stored once the manifest from it
// has been installed.
struct ReqVerPair {
  BundleRequest Request;
  int32_t Version = 1;
  bool Save = false;
};

// Where bundles come from: by default the engine's download cache (an all-zero hash bypasses it).
// Tests and tools may put another source in place.
struct BundleSource {
  std::function<engine::rx::Observable<std::shared_ptr<engine::AssetBundle>>(const std::string& url,
                                                                             const engine::Hash128& hash)>
      load;
  std::function<engine::BundleOpenResult(const std::string& url, const engine::Hash128& hash)> loadBlocking;

  static BundleSource Default();
};

class AssetLoaderInstance : public SingletonComponent<AssetLoaderInstance> {
  ENGINE_OBJECT(AssetLoaderInstance, engine::Behaviour)

 public:
  static constexpr const char* ManifestVersionKey = "AssetLoader.ManifestVersion";
  static constexpr const char* ManifestETagKey = "AssetLoader.ManifestETag";
  static constexpr char Delimiters[2] = {'/', '\\'};

  // Configured in the scene.
  AssetSimulation m_Simulation = AssetSimulation::AssetDatabase;
  bool LoadManifestOnDemand = true;
  std::string EditorManifestUrl, StandaloneManifestUrl, AndroidManifestUrl, IosManifestUrl;

  // ---- naming -------------------------------------------------------------------------------
  static std::string NormBundleName(std::string_view bundleName) { return halvorn::NormBundleName(bundleName); }
  static std::string DefaultAssetName(std::string_view normBundleName) {
    return halvorn::DefaultAssetName(normBundleName);
  }
  std::string NormToActualName(const std::string& normBundleName) const;
  // False unless the status is Loaded (*error then says why).
  bool ManifestContains(const BundleEntry& entry, engine::rx::Error* error = nullptr) const;
  bool ManifestContains(const std::string& normBundleName, engine::rx::Error* error = nullptr) const;
  // The invalid-operation error "AssetBundleManifest not loaded." unless the status is Loaded.
  engine::StatusOf<engine::rx::Error> ThrowIfManifestNotLoaded() const;

  // ---- manifest -----------------------------------------------------------------------------
  // One unit value once the manifest at `url` (default: the preset, else "/") is installed. Only
  // the latest of several loads installs its manifest.
  engine::rx::Observable<engine::rx::Unit> LoadManifest(std::string url = {}, std::optional<bool> setRootUrl = {});
  // One unit value once the status is Loaded; `load` overrides LoadManifestOnDemand. Fails with
  // "No AssetBundleManifest loading or loaded." when none is loaded or loading; completes without a
  // value when the loader is destroyed first.
  engine::rx::Observable<engine::rx::Unit> WhenManifestLoaded(std::optional<bool> load = {});
  // Whether the status is Loaded now (a load it starts cannot finish within the call).
  bool WhenManifestSyncLoaded(std::optional<bool> load = {});
  // Calls `callBack` once the manifest is loaded; a failure goes to the engine log instead.
  void loadManifest(std::function<void()> callBack);
  // Installs a manifest. A missing manifest, or two hash-suffixed names with one norm name, fail
  // and leave everything as it was. Names that would leave the bundle folder are left out.
  engine::StatusOf<engine::rx::Error> SetManifest(const engine::AssetBundleManifest* manifest, int32_t version);

  static engine::rx::Observable<engine::rx::Unit> WhenCacheReady();
  static engine::rx::Observable<ReqVerPair> SendManifestRequest(std::string url);
  static ReqVerPair CreateReqVerPair(BundleRequest request, int32_t version, bool save = false);
  // Stores the version and ETag of a pair marked for saving.
  static void SaveReqVerPair(const ReqVerPair& pair);
  static engine::Hash128 VersionToHash(int32_t version) {
    return engine::Hash128::fromWords(0, 0, 0, uint32_t(version));
  }

  ManifestStatus GetManifestStatus() const { return m_ManifestStatus.value(); }
  void SetManifestStatus(ManifestStatus status) { m_ManifestStatus.setValue(status); }
  engine::rx::Observable<ManifestStatus> ManifestStatusStream() const { return m_ManifestStatus.asObservable(); }
  const engine::AssetBundleManifest* Manifest() const { return m_Manifest.get(); }
  int32_t ManifestVersion() const { return m_ManifestVersion; }
  const std::string& RootUrl() const { return m_RootUrl; }
  void SetRootUrl(std::string url) { m_RootUrl = std::move(url); }
  const std::string& PresetManifestUrl() const { return AndroidManifestUrl; }
  void SetPresetManifestUrl(std::string url) { AndroidManifestUrl = std::move(url); }
  const LoadDelegate& Load() const { return m_Load; }
  void SetLoad(LoadDelegate load) { m_Load = std::move(load); }
  const LoadSyncDelegate& SyncLoad() const { return m_SyncLoad; }
  void SetSyncLoad(LoadSyncDelegate load) { m_SyncLoad = std::move(load); }
  bool IsSimulationEnabled() const;
  // Always AssetGraph in the client, whatever m_Simulation holds.
  AssetSimulation Simulation() const { return AssetSimulation::AssetGraph; }
  void UpdateLoadMethod();

  // ---- bundles ------------------------------------------------------------------------------
  engine::rx::Observable<std::shared_ptr<engine::AssetBundle>> GetAssetBundleCore(const std::string& actualName);
  std::shared_ptr<engine::AssetBundle> GetAssetBundleSyncCore(const std::string& actualName);
  // A counted reference; requests made while a fetch runs share it.
  engine::rx::Observable<BundleReferencePtr> GetAssetBundle(const std::string& actualName);
  std::shared_ptr<engine::AssetBundle> GetAssetBundleSync(const std::string& actualName);
  engine::rx::Observable<BundleReferencePtr> GetAssetBundle(const BundleEntry& entry);
  // One reference whose release releases the bundle and all its dependencies.
  engine::rx::Observable<BundleReferencePtr> GetAssetBundleWithDependencies(const BundleEntry& entry,
                                                                            int maxConcurrent = 8);
  std::shared_ptr<engine::AssetBundle> GetAssetBundleSyncWithDependencies(const BundleEntry& entry,
                                                                          int maxConcurrent = 8);
  engine::rx::Observable<engine::Object*> LoadCore(const AssetEntry& entry);
  engine::Object* LoadSyncCore(const AssetEntry& entry);
  void UnloadUnusedBundles(bool unloadAllLoadedAssets = false);
  void UnloadBundle(const std::string& bundlePath, bool unloadAllLoadedAssets = false);
  // A batch of downloaders for the named bundles (and their dependencies) that the bundle cache
  // does not hold at the manifest's hash; with `yieldInterval` (seconds of real time) the building
  // pauses a frame whenever it used up that budget. Defined beside the downloaders.
  engine::rx::Observable<std::shared_ptr<BatchDownloader>> Download(std::vector<std::string> bundleNames,
                                                                    bool includeDependencies = true,
                                                                    std::optional<double> yieldInterval = {});

  void SetBundleSource(BundleSource source) { m_Source = std::move(source); }
  // For tests and diagnostics.
  const std::map<std::string, std::shared_ptr<BundleCache>>& BundleCaches() const { return m_BundleCaches; }
  const std::map<std::string, std::shared_ptr<engine::AssetBundle>>& LoadedBundles() const { return m_Bundles; }
  int32_t ManifestLoadCount() const { return m_ManifestLoadCount; }

 protected:
  void SingletonAwake() override;
  void SingletonOnDestroy() override;

 private:
  // The URL a bundle of the installed manifest is fetched from; fails while no manifest is loaded
  // and for a name outside the bundle folder.
  engine::Result<std::string, engine::rx::Error> CheckFetch(const std::string& actualName) const;
  // The installed manifest's hash of a bundle (all zero when unknown).
  engine::Hash128 BundleHash(const std::string& actualName) const;

  engine::rx::ReactiveProperty<ManifestStatus> m_ManifestStatus{ManifestStatus::NotLoaded};
  std::set<std::string> m_ActualNames;
  std::map<std::string, std::string> m_NormToActual;
  std::map<std::string, std::shared_ptr<BundleCache>> m_BundleCaches;
  std::map<std::string, std::shared_ptr<engine::AssetBundle>> m_Bundles;
  LoadDelegate m_Load;
  LoadSyncDelegate m_SyncLoad;
  std::shared_ptr<const engine::AssetBundleManifest> m_Manifest;
  int32_t m_ManifestVersion = 0;
  std::string m_RootUrl;
  int32_t m_ManifestLoadCount = 0;
  BundleSource m_Source = BundleSource::Default();
  int m_SceneListener = -1;
  // Fetches under way, ended when the loader goes away.
  std::map<uint64_t, std::pair<std::weak_ptr<BundleCache>, engine::rx::Disposable>> m_Fetches;
  uint64_t m_NextFetchId = 0;
};

// The built-in resources as a load source. The path is the entry's norm bundle name.
struct AssetResourcesLoader {
  static constexpr bool IsAvailable = true;
  static engine::rx::Observable<engine::Object*> Load(const AssetEntry& entry);
  static engine::Object* LoadSync(const AssetEntry& entry);
};

// The authoring-environment back ends; absent from the client.
struct AssetDatabaseLoader {
  static constexpr bool IsAvailable = false;
  static engine::rx::Error ToLoadDelegate(const GetAssetPathsDelegate& getAssetPaths);
  static engine::rx::Error ToLoadSync(const AssetEntry& entry);
};
struct AssetGraphLoader {
  static constexpr bool IsAvailable = false;
};

// The static front.
class AssetLoader {
 public:
  static AssetLoaderInstance* Instance() { return AssetLoaderInstance::Instance(); }

  static inline bool UseResourceOnly = false;

  static bool LoadManifestOnDemand();
  static void SetLoadManifestOnDemand(bool value);
  static std::string PresetManifestUrl();
  static void SetPresetManifestUrl(std::string url);
  static std::string RootUrl();
  static void SetRootUrl(std::string url);
  static const engine::AssetBundleManifest* Manifest();
  static int32_t ManifestVersion();
  static ManifestStatus GetManifestStatus();
  static bool IsSimulationEnabled();

  static engine::rx::Observable<engine::rx::Unit> WhenCacheReady() { return AssetLoaderInstance::WhenCacheReady(); }
  template <class T>
  static engine::rx::Observable<T> WhenCacheReady(std::function<engine::rx::Observable<T>()> factory) {
    return WhenCacheReady().continueWith([factory](const engine::rx::Unit&) { return factory(); });
  }

  static void LoadManifest(std::function<void()> callBack);
  static engine::rx::Observable<engine::rx::Unit> LoadManifest(std::string url = {},
                                                               std::optional<bool> setRootUrl = {});
  static engine::rx::Observable<engine::rx::Unit> WhenManifestLoaded(std::optional<bool> load = {});
  static bool ManifestContains(std::string_view bundleName);

  static engine::rx::Observable<engine::Object*> Load(std::string_view bundleName, std::string_view assetName = {},
                                                      const engine::TypeInfo* assetType = nullptr);
  static engine::rx::Observable<engine::Object*> Load(std::string_view bundleName, const engine::TypeInfo* assetType) {
    return Load(bundleName, {}, assetType);
  }
  // Fails with a loader error "InvalidCastException" for an object of another type.
  template <class T>
  static engine::rx::Observable<T*> Load(std::string_view bundleName, std::string_view assetName = {}) {
    return Cast<T>(Load(bundleName, assetName, &T::staticType()));
  }

  static engine::Object* LoadSync(std::string_view bundleName, std::string_view assetName = {},
                                  const engine::TypeInfo* assetType = nullptr);
  static engine::Object* LoadSync(std::string_view bundleName, const engine::TypeInfo* assetType) {
    return LoadSync(bundleName, {}, assetType);
  }
  // Null when the object is not a T.
  template <class T>
  static T* LoadSync(std::string_view bundleName, std::string_view assetName = {}) {
    engine::Object* o = LoadSync(bundleName, assetName, &T::staticType());
    return o && o->type().isA(T::staticType()) ? static_cast<T*>(o) : nullptr;
  }

  static engine::rx::Observable<engine::Object*> LoadMulti(std::string_view bundleName, std::string_view assetName = {},
                                                           const engine::TypeInfo* assetType = nullptr);
  static engine::rx::Observable<engine::Object*> LoadMulti(std::string_view bundleName,
                                                           const engine::TypeInfo* assetType) {
    return LoadMulti(bundleName, {}, assetType);
  }
  template <class T>
  static engine::rx::Observable<T*> LoadMulti(std::string_view bundleName, std::string_view assetName = {}) {
    return Cast<T>(LoadMulti(bundleName, assetName, &T::staticType()));
  }

  static engine::rx::Observable<BundleReferencePtr> GetAssetBundle(std::string_view bundleName);
  static engine::rx::Observable<BundleReferencePtr> GetAssetBundleWithDependencies(std::string_view bundleName);
  static void UnloadUnusedBundles(bool unloadAllLoadedAssets = false);
  static void UnloadBundle(const std::string& bundlePath, bool unloadAllLoadedAssets = false);
  static engine::rx::Observable<std::shared_ptr<BatchDownloader>> Download(std::vector<std::string> bundleNames,
                                                                           bool includeDependencies = true,
                                                                           std::optional<double> yieldInterval = {});

  static engine::rx::Error CastError(const engine::Object& object, const engine::TypeInfo& type);

 private:
  static engine::rx::Observable<engine::Object*> Route(std::string_view bundleName, std::string_view assetName,
                                                       const engine::TypeInfo* assetType, LoadMethod method);
  template <class T>
  static engine::rx::Observable<T*> Cast(engine::rx::Observable<engine::Object*> source) {
    return source.selectMany([](engine::Object* const& o) {
      if (o && !o->type().isA(T::staticType())) return engine::rx::throwError<T*>(CastError(*o, T::staticType()));
      return engine::rx::just<T*>(static_cast<T*>(o));
    });
  }
};

}  // namespace halvorn
