/*
 * Loads and installs the bundle manifest, and routes asset requests to bundles or to the packaged
 * resources. The static front builds an entry and passes it to AssetResourcesLoader when
 * UseResourceOnly is set, otherwise to the instance's load delegate, which SingletonAwake puts in
 * place through UpdateLoadMethod. A manifest load runs from SendManifestRequest through
 * SetManifest to SaveReqVerPair, and a load counter decides which of several overlapping loads may
 * install. The manifest, its name maps, the root URL and the status are shared state, and name
 * lookups need the status to be Loaded.
 */
#include "assets/AssetLoader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "assets/LoadManager.h"
#include "engine/bundles/BundleDownloadCache.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/core/Resources.h"
#include "engine/core/Scene.h"
#include "engine/core/Template.h"
#include "engine/core/Text.h"

namespace halvorn {
using engine::AssetBundle;
using engine::AssetBundleManifest;
using engine::Object;
using engine::rx::Disposable;
using engine::rx::Error;
using engine::rx::Observable;
using engine::rx::Observer;
using engine::rx::Unit;

namespace {

Error destroyedError() { return Error::invalidOperation("The AssetLoaderInstance is destroyed."); }
Error noInstanceError() { return Error::invalidOperation("No AssetLoaderInstance."); }

// The URL up to and including its last separator; empty without one.
std::string folderOfUrl(const std::string& url) {
  // "cdn/android/manifest" gives "cdn/android/": the separator at index 11 is kept. A URL that
  // ends in a separator comes back whole.
  size_t cut = url.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : url.substr(0, cut + 1);
}

}  // namespace

BundleSource BundleSource::Default() {
  BundleSource s;
  s.load = [](const std::string& url, const engine::Hash128& hash) {
    return hash.isValid() ? engine::BundleDownloadCache::instance().load(url, hash)
                          : engine::BundleDownloadCache::loadUncached(url);
  };
  // Makes the same choice as load above, so blocking and asynchronous requests for one hash go to
  // the same cache.
  s.loadBlocking = [](const std::string& url, const engine::Hash128& hash) {
    return hash.isValid() ? engine::BundleDownloadCache::instance().loadBlocking(url, hash)
                          : engine::BundleDownloadCache::loadUncachedBlocking(url);
  };
  return s;
}

// ---- lifetime -----------------------------------------------------------------------------------

void AssetLoaderInstance::SingletonAwake() {
  UpdateLoadMethod();
  engine::dontDestroyOnLoad(gameObject());
  engine::Ref<AssetLoaderInstance> self(this);
  // The listener holds a Ref and tests it on each call, so a scene change that arrives after the
  // component is gone does nothing.
  m_SceneListener = engine::SceneManager::onActiveSceneChanged([self](engine::Scene, engine::Scene) {
    if (auto* me = self.get()) me->UnloadUnusedBundles(false);
  });
}

void AssetLoaderInstance::SingletonOnDestroy() {
  if (m_SceneListener >= 0) engine::SceneManager::removeListener(m_SceneListener);
  // -1 means no listener is registered, so a repeated call does not remove a listener twice.
  m_SceneListener = -1;
  // Fetches still running end here: their requests would otherwise outlive the loader, and every
  // request waiting on one learns that it will not arrive.
  auto fetches = std::move(m_Fetches);
  // The contents of a moved-from map are unspecified, hence the explicit clear. The loop walks the
  // local map because disposing a fetch or reporting an error can run callbacks that reach
  // m_Fetches.
  m_Fetches.clear();
  for (auto& [id, fetch] : fetches) {
    // The fetch is stopped before its waiters are told, so it cannot deliver a bundle after the
    // error. The cache is held weakly and may already be gone, in which case nobody is left to
    // notify.
    fetch.second.dispose();
    if (auto cache = fetch.first.lock()) cache->OnError(destroyedError());
  }
  UnloadUnusedBundles(false);
  // Ends the status stream, which completes WhenManifestLoaded subscribers that are still waiting.
  m_ManifestStatus.dispose();
}

bool AssetLoaderInstance::IsSimulationEnabled() const {
  // Both IsAvailable constants are false, so the result is false for every value of m_Simulation.
  return (m_Simulation == AssetSimulation::AssetGraph && AssetGraphLoader::IsAvailable) ||
         (m_Simulation == AssetSimulation::AssetDatabase && AssetDatabaseLoader::IsAvailable);
}

// Replaces whatever SetLoad or SetSyncLoad installed before. The delegates can be copied and
// outlive the component, so they go through a Ref: after destruction the asynchronous one fails
// with an error and the blocking one returns null.
void AssetLoaderInstance::UpdateLoadMethod() {
  // The simulation back ends are never available in the client, so the bundle-backed routines
  // are always the ones in use.
  engine::Ref<AssetLoaderInstance> self(this);
  m_Load = [self](const AssetEntry& entry) -> Observable<Object*> {
    if (auto* me = self.get()) return me->LoadCore(entry);
    return engine::rx::throwError<Object*>(destroyedError());
  };
  m_SyncLoad = [self](const AssetEntry& entry) -> Object* {
    if (auto* me = self.get()) return me->LoadSyncCore(entry);
    return nullptr;
  };
}

// ---- naming -------------------------------------------------------------------------------------

std::string AssetLoaderInstance::NormToActualName(const std::string& normBundleName) const {
  auto it = m_NormToActual.find(normBundleName);
  // A name without a mapping is returned as it is. This covers bundles with no hash suffix,
  // because SetManifest maps only suffixed names.
  return it == m_NormToActual.end() ? normBundleName : it->second;
}

engine::StatusOf<Error> AssetLoaderInstance::ThrowIfManifestNotLoaded() const {
  if (GetManifestStatus() != ManifestStatus::Loaded) return Error::invalidOperation("AssetBundleManifest not loaded.");
  return {};
}

bool AssetLoaderInstance::ManifestContains(const BundleEntry& entry, Error* error) const {
  return ManifestContains(entry.NormName, error);
}

bool AssetLoaderInstance::ManifestContains(const std::string& normBundleName, Error* error) const {
  // *error is written only in this case. A false result that leaves *error untouched means that
  // the manifest is loaded but does not list the name.
  if (auto loaded = ThrowIfManifestNotLoaded(); !loaded) {
    if (error) *error = loaded.error();
    return false;
  }
  // A hash-suffixed bundle is found by its short lower-case name in the first map. The second
  // lookup accepts full names exactly as the manifest spells them.
  return m_NormToActual.count(normBundleName) > 0 || m_ActualNames.count(normBundleName) > 0;
}

// ---- manifest -----------------------------------------------------------------------------------

engine::StatusOf<Error> AssetLoaderInstance::SetManifest(const AssetBundleManifest* manifest, int32_t version) {
  if (!manifest) return Error::argumentMissing("manifest");
  // The maps are built aside and installed only when complete, so a refused manifest leaves the
  // installed one fully usable.
  std::set<std::string> actualNames;
  std::map<std::string, std::string> normToActual;
  for (const std::string& name : manifest->getAllAssetBundles()) {
    if (!IsSafeBundleName(name)) {
      engine::Log::warning("AssetBundleManifest: ignored bundle name outside the bundle folder: " + name, this);
      continue;
    }
    // Holds all accepted names, suffixed or not; the map below gets only the suffixed ones.
    actualNames.insert(name);
    std::string hashText = manifest->getAssetBundleHash(name).toString();
    // The size test leaves at least one character for the short name. With a 32-character hash
    // text, "ui/home_" plus the hash has 40 characters; 40 is more than 33, and the first 40 - 32
    // - 1 = 7 characters give "ui/home". A name of exactly 33 characters is not treated as
    // suffixed.
    if (name.size() > hashText.size() + 1 && engine::text::endsWithIgnoreCase(name, hashText)) {
      std::string norm = halvorn::NormBundleName(name.substr(0, name.size() - hashText.size() - 1));
      // Names that differ only in case or in their hash end up with the same key. The second one
      // refuses the whole manifest, since the short name could no longer be resolved to one
      // bundle.
      if (!normToActual.emplace(norm, name).second)
        return Error::argument("An item with the same key has already been added. Key: " + norm, "key");
    }
  }
  // Placed after the last point of failure, so a refused manifest unloads nothing, and before the
  // swap, so the cleanup still runs against the old manifest.
  UnloadUnusedBundles(false);
  // Manifest() hands out a raw pointer to this object. A pointer kept by a caller dangles once the
  // next manifest is installed here, unless something else shares ownership.
  m_Manifest = std::make_shared<AssetBundleManifest>(manifest->name(), manifest->entries());
  m_ManifestVersion = version;
  m_ActualNames = std::move(actualNames);
  m_NormToActual = std::move(normToActual);
  return {};
}

Observable<Unit> AssetLoaderInstance::WhenCacheReady() {
  // Deferred, so readiness is tested when someone subscribes and not when the stream is built. If
  // the cache is not ready, it is polled at each update until the first positive answer.
  return engine::rx::defer([]() -> Observable<Unit> {
    if (engine::BundleDownloadCache::instance().ready()) return engine::rx::justUnit();
    return engine::rx::everyUpdate()
        .first([](int64_t) { return engine::BundleDownloadCache::instance().ready(); })
        .asUnit();
  });
}

ReqVerPair AssetLoaderInstance::CreateReqVerPair(BundleRequest request, int32_t version, bool save) {
  return ReqVerPair{std::move(request), version, save};
}

void AssetLoaderInstance::SaveReqVerPair(const ReqVerPair& pair) {
  // Save is false when the cached manifest was still current; the stored version and ETag already
  // describe it.
  if (!pair.Save) return;
  engine::Prefs::setInt(ManifestVersionKey, pair.Version);
  // A response without an ETag overwrites the stored one with empty text, so the ETag of an older
  // download is not kept beside the new version.
  engine::Prefs::setString(ManifestETagKey, pair.Request.ETag.value_or(""));
  engine::Prefs::save();
}

// Decides under which version the manifest is fetched. The version becomes the cache hash, so a
// higher number forces a new download. With 4 stored: if version 4 is not cached, it is fetched as
// 4 and marked for saving; if it is cached and the server's ETag equals the stored one, 4 is
// served without saving; otherwise 5 is fetched and marked for saving. Nothing is stored here,
// that is left to LoadManifest.
Observable<ReqVerPair> AssetLoaderInstance::SendManifestRequest(std::string url) {
  return WhenCacheReady().continueWith([url](const Unit&) -> Observable<ReqVerPair> {
    // On a first start nothing is stored and counting begins at 1. The cache is queried only after
    // WhenCacheReady has delivered.
    int32_t version = engine::Prefs::getInt(ManifestVersionKey, 1);
    engine::Hash128 hash = VersionToHash(version);
    if (!engine::BundleDownloadCache::instance().isCached(url, hash)) {
      return RequestBundle(url, hash).map(
          [version](const BundleRequest& r) { return CreateReqVerPair(r, version, true); });
    }
    // A failed head request does not end the load. It is logged and turned into an empty answer,
    // which then takes the branch for a changed manifest.
    return SendHeadRequest(url)
        .map([](const HeadAnswer& a) { return std::optional<HeadAnswer>(a); })
        .catchError([](const Error& e) {
          engine::Log::info("SendManifestRequest error: " + e.message);
          return engine::rx::just(std::optional<HeadAnswer>());
        })
        .continueWith([url, version, hash](const std::optional<HeadAnswer>& answer) -> Observable<ReqVerPair> {
          std::string stored = engine::Prefs::getString(ManifestETagKey, "");
          // An answer without an ETag proves nothing about the cached copy and counts as a change.
          if (answer && answer->ETag && *answer->ETag == stored) {
            return RequestBundle(url, hash).map(
                [version](const BundleRequest& r) { return CreateReqVerPair(r, version, false); });
          }
          int32_t next = version + 1;
          return RequestBundle(url, VersionToHash(next)).map([next](const BundleRequest& r) {
            return CreateReqVerPair(r, next, true);
          });
        });
  });
}

Observable<Unit> AssetLoaderInstance::LoadManifest(std::string url, std::optional<bool> setRootUrl) {
  engine::Ref<AssetLoaderInstance> self(this);
  return Observable<Unit>([self, url, setRootUrl](Observer<Unit> o) -> Disposable {
    AssetLoaderInstance* me = self.get();
    if (!me) {
      o.onError(destroyedError());
      return {};
    }
    std::string target = url.empty() ? me->PresetManifestUrl() : url;
    if (target.empty()) target = "/";
    // Identifies this load. If load 1 is still running when load 2 starts, the counter becomes 2;
    // when load 1 reaches the install step, 1 no longer matches and it completes without changing
    // anything.
    int32_t number = ++me->m_ManifestLoadCount;
    me->SetManifestStatus(ManifestStatus::Loading);

    // Both holders are shared between the steps below. taken lets the final step unload the bundle
    // even when reading the manifest asset from it fails; pair carries the version and ETag past
    // the asset load, whose stream delivers only the object.
    auto taken = std::make_shared<std::shared_ptr<AssetBundle>>();
    auto pair = std::make_shared<ReqVerPair>();
    auto work =
        SendManifestRequest(target)
            .continueWith([taken, pair](const ReqVerPair& p) {
              *pair = p;
              return LoadAssetBundle(engine::rx::just(p.Request))
                  .continueWith([taken](const std::shared_ptr<AssetBundle>& bundle) {
                    *taken = bundle;
                    return bundle->loadAssetAsync(engine::kManifestAssetName, &AssetBundleManifest::staticType());
                  });
            })
            .continueWith([self, number, pair, target, setRootUrl](Object* const& asset) -> Observable<Unit> {
              // The loader may have been destroyed during the download, so the pointer from the
              // start of the subscription is not reused.
              AssetLoaderInstance* me = self.get();
              // A superseded load installs nothing and stores nothing.
              if (!me || number != me->m_ManifestLoadCount) return engine::rx::justUnit();
              // The type is tested before the downcast. A missing asset or one of another type
              // becomes null, which SetManifest answers with its argument-missing error.
              const AssetBundleManifest* manifest = asset && asset->type().isA(AssetBundleManifest::staticType())
                                                        ? static_cast<const AssetBundleManifest*>(asset)
                                                        : nullptr;
              if (auto set = me->SetManifest(manifest, pair->Version); !set)
                return engine::rx::throwError<Unit>(set.error());
              // Stored only now: a download that did not give a usable manifest must not be
              // served from the cache on the next start.
              SaveReqVerPair(*pair);
              // An unset option counts as true; only an explicit false keeps the current root URL.
              if (setRootUrl.value_or(true)) me->m_RootUrl = folderOfUrl(target);
              // Comes after the manifest and the root URL are in place, because this change wakes
              // the subscribers of WhenManifestLoaded, and they may request bundles at once.
              me->SetManifestStatus(ManifestStatus::Loaded);
              return engine::rx::justUnit();
            })
            .finally([self, number, taken] {
              // The manifest was copied when installed, so its bundle can go with everything in it.
              if (*taken) (*taken)->unload(true);
              taken->reset();
              AssetLoaderInstance* me = self.get();
              // Still Loading at this point means that this load failed or was cancelled. The
              // status goes back to Loaded if an earlier manifest is still installed, otherwise to
              // NotLoaded. A superseded load leaves the status to the newer one.
              if (me && number == me->m_ManifestLoadCount && me->GetManifestStatus() == ManifestStatus::Loading)
                me->SetManifestStatus(me->m_Manifest ? ManifestStatus::Loaded : ManifestStatus::NotLoaded);
            });
    return work.subscribeWith(o);
  });
}

Observable<Unit> AssetLoaderInstance::WhenManifestLoaded(std::optional<bool> load) {
  engine::Ref<AssetLoaderInstance> self(this);
  return Observable<Unit>([self, load](Observer<Unit> o) -> Disposable {
    AssetLoaderInstance* me = self.get();
    if (!me) {
      o.onCompleted();
      return {};
    }
    if (me->GetManifestStatus() == ManifestStatus::Loaded) {
      o.onNext(Unit{});
      o.onCompleted();
      return {};
    }
    // Must precede the subscription to the status below. Subscribing to the load sets the status
    // to Loading during the call; without that, the status stream would begin with NotLoaded and
    // fail the caller.
    if (me->GetManifestStatus() == ManifestStatus::NotLoaded && load.value_or(me->LoadManifestOnDemand))
      me->LoadManifest().subscribe();  // errors land in the engine log
    // The stream begins with the current status. Loading matches neither branch, so the subscriber
    // keeps waiting until the load succeeds or falls back.
    return me->m_ManifestStatus.asObservable().subscribe(
        [o](const ManifestStatus& s) {
          if (s == ManifestStatus::Loaded) {
            o.onNext(Unit{});
            o.onCompleted();
          } else if (s == ManifestStatus::NotLoaded) {
            o.onError(Error::invalidOperation("No AssetBundleManifest loading or loaded."));
          }
        },
        [o](const Error& e) { o.onError(e); }, [o] { o.onCompleted(); });
  });
}

bool AssetLoaderInstance::WhenManifestSyncLoaded(std::optional<bool> load) {
  if (GetManifestStatus() == ManifestStatus::Loaded) return true;
  if (GetManifestStatus() == ManifestStatus::NotLoaded && load.value_or(LoadManifestOnDemand))
    LoadManifest().subscribe();
  // A load started above has already moved the status to Loading, so this reports the case in
  // which none was allowed to start.
  if (GetManifestStatus() == ManifestStatus::NotLoaded)
    engine::Log::error("No AssetBundleManifest loading or loaded.", this);
  return false;
}

void AssetLoaderInstance::loadManifest(std::function<void()> callBack) {
  WhenManifestLoaded().subscribe([callBack](const Unit&) {
    if (callBack) callBack();
  });
}

// ---- built-in resources -------------------------------------------------------------------------

namespace {
// The base object type is the entry's default and stands for any asset, so it is passed on as null
// and not as a type to match.
const engine::TypeInfo* resourceType(const engine::TypeInfo* t) { return t == &Object::staticType() ? nullptr : t; }

// Resource paths reach the loader lower-cased, while the packaged folder keeps the case the game
// was authored with: each segment is matched against the folder ignoring case (an exact match
// wins). The path is returned unchanged when nothing matches.
std::string resolveResourcePath(const std::string& path) {
  namespace fs = std::filesystem;
  // The error code variants are used so that a missing or unreadable folder ends the scan without
  // an exception; the segment then counts as not found.
  std::error_code ec;
  fs::path dir = engine::Resources::folder();
  // Built from the names on disk. For "ui/logo" and a folder "UI" that holds "Logo.png", the first
  // round finds "UI", the second "Logo", and the result is "UI/Logo".
  std::string out;
  size_t start = 0;
  // The comparison includes the end of the path, so a trailing '/' yields one more, empty segment.
  // That one finds nothing, and the path is returned unchanged.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    bool last = end == std::string::npos;
    std::string part = path.substr(start, last ? std::string::npos : end - start);
    std::string found;
    // Empty, "." and ".." segments are not looked up, so a path that contains one comes back as it
    // was given.
    if (!part.empty() && part != "." && part != "..") {
      for (fs::directory_iterator it(dir, ec), stop; !ec && it != stop; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Only a file in the last position is compared without its extension. Folders keep their
        // full name, dots included.
        std::string key = last && !it->is_directory(ec) ? it->path().stem().string() : name;
        if (key == part) {
          found = key;
          break;
        }
        // Remembers the first match that ignores case but keeps scanning, because an exact match
        // may still follow.
        if (found.empty() && engine::text::equalsIgnoreCase(key, part)) found = key;
      }
    }
    if (found.empty()) return path;
    out += (out.empty() ? "" : "/") + found;
    if (last) break;
    dir /= found;
    start = end + 1;
  }
  return out;
}
}  // namespace

Observable<Object*> AssetResourcesLoader::Load(const AssetEntry& entry) {
  return Observable<Object*>([entry](Observer<Object*> o) {
    // Results arrive at the next update, never during the call.
    engine::rx::MainThreadScheduler::post([entry, o] {
      // The returned Disposable is empty and does not withdraw the posted task, so a subscriber
      // that has gone in the meantime is detected here.
      if (o.isStopped()) return;
      // Create refuses empty names, but Route cuts the extension afterwards: ".png" becomes empty
      // and ends up here.
      if (entry.NormBundleName().empty()) return o.onError(AssetNotFoundException(entry).ToError());
      std::string path = resolveResourcePath(entry.NormBundleName());
      switch (entry.Method) {
        case LoadMethod::Single:
          o.onNext(engine::Resources::load(path, resourceType(entry.AssetType)));
          return o.onCompleted();
        case LoadMethod::Multi: {
          std::vector<Object*> found;
          // The asset found directly by the path goes first. loadAll may return it again, so
          // objects already in the list are skipped by comparing pointers.
          if (Object* first = engine::Resources::load(path)) found.push_back(first);
          for (Object* each : engine::Resources::loadAll(path))
            if (std::find(found.begin(), found.end(), each) == found.end()) found.push_back(each);
          // Neither call above was given a type, so the filter is applied here. If nothing passes
          // it, the stream completes without a value and without an error.
          for (Object* each : found)
            if (each->type().isA(*entry.AssetType)) o.onNext(each);
          return o.onCompleted();
        }
      }
      o.onError(UnknownLoadMethod(entry.Method));
    });
    return Disposable{};
  });
}

// Multi is accepted but handled like Single, since one pointer is all that can be returned. An
// unknown method is logged, while an empty path gives null without a log entry.
Object* AssetResourcesLoader::LoadSync(const AssetEntry& entry) {
  if (entry.Method != LoadMethod::Single && entry.Method != LoadMethod::Multi) {
    engine::Log::error(UnknownLoadMethod(entry.Method).describe());
    return nullptr;
  }
  if (entry.NormBundleName().empty()) return nullptr;
  return engine::Resources::load(resolveResourcePath(entry.NormBundleName()), resourceType(entry.AssetType));
}

Error AssetDatabaseLoader::ToLoadDelegate(const GetAssetPathsDelegate&) {
  return Error::notSupported("AssetDatabaseLoader is not available in the client.");
}
Error AssetDatabaseLoader::ToLoadSync(const AssetEntry&) {
  return Error::notSupported("AssetDatabaseLoader is not available in the client.");
}

// ---- static front -------------------------------------------------------------------------------

bool AssetLoader::LoadManifestOnDemand() {
  // The accessors of this front tolerate a missing instance: getters answer with a neutral value
  // such as false, empty, null or NotLoaded, and setters drop what they are given.
  auto* i = Instance();
  return i ? i->LoadManifestOnDemand : false;
}
void AssetLoader::SetLoadManifestOnDemand(bool value) {
  if (auto* i = Instance()) i->LoadManifestOnDemand = value;
}
std::string AssetLoader::PresetManifestUrl() {
  auto* i = Instance();
  return i ? i->PresetManifestUrl() : std::string();
}
void AssetLoader::SetPresetManifestUrl(std::string url) {
  if (auto* i = Instance()) i->SetPresetManifestUrl(std::move(url));
}
std::string AssetLoader::RootUrl() {
  auto* i = Instance();
  return i ? i->RootUrl() : std::string();
}
void AssetLoader::SetRootUrl(std::string url) {
  if (auto* i = Instance()) i->SetRootUrl(std::move(url));
}
const AssetBundleManifest* AssetLoader::Manifest() {
  auto* i = Instance();
  return i ? i->Manifest() : nullptr;
}
int32_t AssetLoader::ManifestVersion() {
  auto* i = Instance();
  return i ? i->ManifestVersion() : 0;
}
ManifestStatus AssetLoader::GetManifestStatus() {
  auto* i = Instance();
  return i ? i->GetManifestStatus() : ManifestStatus::NotLoaded;
}
bool AssetLoader::IsSimulationEnabled() {
  auto* i = Instance();
  return i ? i->IsSimulationEnabled() : false;
}

void AssetLoader::LoadManifest(std::function<void()> callBack) {
  if (auto* i = Instance()) return i->loadManifest(std::move(callBack));
  // This overload returns no stream that could carry the error, so it goes to the handler for
  // unhandled errors and callBack is not called.
  engine::rx::reportUnhandled(noInstanceError());
}
Observable<Unit> AssetLoader::LoadManifest(std::string url, std::optional<bool> setRootUrl) {
  if (auto* i = Instance()) return i->LoadManifest(std::move(url), setRootUrl);
  return engine::rx::throwError<Unit>(noInstanceError());
}
Observable<Unit> AssetLoader::WhenManifestLoaded(std::optional<bool> load) {
  if (auto* i = Instance()) return i->WhenManifestLoaded(load);
  return engine::rx::throwError<Unit>(noInstanceError());
}
bool AssetLoader::ManifestContains(std::string_view bundleName) {
  auto* i = Instance();
  // False covers a missing instance, a manifest that is not loaded and a name that is not listed.
  // Callers who need to tell these apart can check GetManifestStatus.
  if (!i || i->GetManifestStatus() != ManifestStatus::Loaded) return false;
  return i->ManifestContains(NormBundleName(bundleName));
}

namespace {
// Resource paths have no extension: the part after the last '.' of the last path segment goes.
void cutExtension(std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of("/\\");
  // The dot must come after the last separator: "ui/logo.png" becomes "ui/logo", while "v1.2/logo"
  // stays whole because its dot belongs to a folder.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
}
}  // namespace

namespace {
// A template loaded through the loader finds the assets it names through the loading facade too:
// the built-in resources in resources mode, the asset list and the same bundles otherwise.
void attachAssetResolver(Object* o) {
  // The cast gives null for a null object and for other asset types, so failed loads pass through.
  // A resolver that is already set is kept.
  if (auto* t = dynamic_cast<engine::TemplateAsset*>(o); t && !t->assetResolver())
    t->setAssetResolver(resolveTemplateAsset);
}
}  // namespace

Observable<Object*> AssetLoader::Route(std::string_view bundleName, std::string_view assetName,
                                       const engine::TypeInfo* assetType, LoadMethod method) {
  // Runs at the call, not at subscription. The names are copied into the entry, so the caller's
  // string views need not outlive this call.
  auto entry = AssetEntry::Create(bundleName, assetName, assetType, method);
  if (!entry) return engine::rx::throwError<Object*>(entry.error());
  if (UseResourceOnly) {
    // AssetName was derived before this cut and may keep its extension. The resources loader takes
    // its path from the bundle name alone.
    cutExtension(entry->Bundle.NormName);
    return AssetResourcesLoader::Load(*entry).tap(attachAssetResolver);
  }
  auto* i = Instance();
  // The delegate is tested as well, because SetLoad accepts an empty function and calling one
  // would throw.
  if (!i || !i->Load()) return engine::rx::throwError<Object*>(noInstanceError());
  // The resolver is attached as each object passes, before the subscriber receives it.
  return i->Load()(*entry).tap(attachAssetResolver);
}

Observable<Object*> AssetLoader::Load(std::string_view bundleName, std::string_view assetName,
                                      const engine::TypeInfo* assetType) {
  return Route(bundleName, assetName, assetType, LoadMethod::Single);
}

Observable<Object*> AssetLoader::LoadMulti(std::string_view bundleName, std::string_view assetName,
                                           const engine::TypeInfo* assetType) {
  return Route(bundleName, assetName, assetType, LoadMethod::Multi);
}

Object* AssetLoader::LoadSync(std::string_view bundleName, std::string_view assetName,
                              const engine::TypeInfo* assetType) {
  auto entry = AssetEntry::Create(bundleName, assetName, assetType, LoadMethod::Single);
  if (!entry) {
    engine::Log::error(entry.error().describe());
    return nullptr;
  }
  // Stays null when there is no instance or no blocking delegate; unlike a bad name above, that
  // case is not logged.
  Object* o = nullptr;
  if (UseResourceOnly) {
    cutExtension(entry->Bundle.NormName);
    o = AssetResourcesLoader::LoadSync(*entry);
  } else if (auto* i = Instance(); i && i->SyncLoad()) {
    o = i->SyncLoad()(*entry);
  }
  attachAssetResolver(o);
  return o;
}

Observable<BundleReferencePtr> AssetLoader::GetAssetBundle(std::string_view bundleName) {
  auto entry = BundleEntry::Create(bundleName);
  if (!entry) return engine::rx::throwError<BundleReferencePtr>(entry.error());
  if (auto* i = Instance()) return i->GetAssetBundle(*entry);
  return engine::rx::throwError<BundleReferencePtr>(noInstanceError());
}

Observable<BundleReferencePtr> AssetLoader::GetAssetBundleWithDependencies(std::string_view bundleName) {
  auto entry = BundleEntry::Create(bundleName);
  if (!entry) return engine::rx::throwError<BundleReferencePtr>(entry.error());
  // At most 8 is passed as maxConcurrent, the same value as the instance method's default.
  if (auto* i = Instance()) return i->GetAssetBundleWithDependencies(*entry, 8);
  return engine::rx::throwError<BundleReferencePtr>(noInstanceError());
}

void AssetLoader::UnloadUnusedBundles(bool unloadAllLoadedAssets) {
  if (auto* i = Instance()) i->UnloadUnusedBundles(unloadAllLoadedAssets);
}
void AssetLoader::UnloadBundle(const std::string& bundlePath, bool unloadAllLoadedAssets) {
  if (auto* i = Instance()) i->UnloadBundle(bundlePath, unloadAllLoadedAssets);
}

Error AssetLoader::CastError(const Object& object, const engine::TypeInfo& type) {
  // Names both the actual and the requested type. The typed stream loads in the header fail with
  // this error, whereas the typed LoadSync returns null for a mismatch.
  return Error::loader("InvalidCastException", std::string("Unable to cast object of type '") + object.type().name +
                                                   "' to type '" + type.name + "'.");
}

}  // namespace halvorn
