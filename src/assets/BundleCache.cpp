/*
 * Fetches asset bundles for the loader, shares one fetch between concurrent requests for the same
 * bundle, and counts the references handed out so that unused bundles can be unloaded. An
 * asynchronous load waits for the manifest, turns the entry into an actual name, collects
 * references to the bundle and its dependencies, and gives them back once the asset load ends. The
 * blocking path runs the same name and manifest checks but returns plain bundle pointers without
 * counting them. The paths meet in two maps keyed by actual name: m_BundleCaches holds the counted
 * registry, m_Bundles the bundles the blocking path can return at once. Nothing here locks, so
 * both maps and the counts belong to one thread.
 */
#include "assets/BundleCache.h"

#include "assets/AssetLoader.h"
#include "engine/core/Log.h"
#include "engine/web/Url.h"

namespace halvorn {
using engine::AssetBundle;
using engine::Object;
using engine::rx::Disposable;
using engine::rx::Error;
using engine::rx::Observable;
using engine::rx::Observer;
using engine::rx::Unit;

BundleReference::BundleReference(std::shared_ptr<AssetBundle> bundle, std::function<void()> release)
    : bundle_(std::move(bundle)), release_(std::move(release)) {}

BundleReference::~BundleReference() { Dispose(); }

// Only the release action runs here; bundle_ stays set, so Bundle() still returns the pointer
// after disposal although the count no longer covers it.
void BundleReference::Dispose() { release_.dispose(); }

BundleCache::BundleCache(std::string name) : name_(std::move(name)) {}

// The count rises when the observable is subscribed to, not when this is called, and two
// subscriptions count as two references. The observable itself holds the cache strongly, so the
// cache must already be owned by a shared_ptr.
Observable<BundleReferencePtr> BundleCache::GetReference() {
  auto self = shared_from_this();
  return Observable<BundleReferencePtr>([self](Observer<BundleReferencePtr> o) {
    ++self->refCount_;
    // Weak: a reference request waiting in the cache's own subject must not keep the cache alive
    // (a fetch that never ends would otherwise pin both).
    Disposable release([weak = std::weak_ptr<BundleCache>(self)] {
      if (auto cache = weak.lock()) --cache->refCount_;
    });
    // Shared by the callbacks and the cancel action, because a finished subject delivers during
    // subscribe, before the cancel action exists. It decides who gives the count back: the
    // subscription before delivery, the reference after it.
    auto delivered = std::make_shared<bool>(false);
    Disposable sub = self->subject_.asObservable().subscribe(
        [o, release, delivered](const std::shared_ptr<AssetBundle>& bundle) {
          *delivered = true;
          o.onNext(std::make_shared<BundleReference>(bundle, [release] { release.dispose(); }));
        },
        [o, release](const Error& e) {
          release.dispose();
          o.onError(e);
        },
        [o, release, delivered] {
          if (!*delivered) release.dispose();
          o.onCompleted();
        });
    return Disposable([sub, release, delivered] {
      sub.dispose();
      // Once delivered, only the reference itself releases.
      if (!*delivered) release.dispose();
    });
  });
}

// ---- the loader's bundle part -------------------------------------------------------------------

engine::Result<std::string, Error> AssetLoaderInstance::CheckFetch(const std::string& actualName) const {
  // The manifest is checked before the name, so a request made too early reports the manifest's
  // error and not a missing bundle. The root and the encoded name are joined as they are, with no
  // separator added.
  if (auto loaded = ThrowIfManifestNotLoaded(); !loaded) return loaded.error();
  // A name that would leave the bundle folder is not a bundle of ours.
  if (!IsSafeBundleName(actualName)) return AssetNotFoundException(BundleEntry{actualName}).ToError();
  return m_RootUrl + engine::encodeUrlPath(actualName);
}

engine::Hash128 AssetLoaderInstance::BundleHash(const std::string& actualName) const {
  return m_Manifest ? m_Manifest->getAssetBundleHash(actualName) : engine::Hash128{};
}

Observable<std::shared_ptr<AssetBundle>> AssetLoaderInstance::GetAssetBundleCore(const std::string& actualName) {
  engine::Ref<AssetLoaderInstance> self(this);
  // Deferred so that the manifest check, URL and hash are worked out at each subscription, and a
  // loader destroyed in the meantime gives an error instead of a stale access.
  return engine::rx::defer([self, actualName]() -> Observable<std::shared_ptr<AssetBundle>> {
    AssetLoaderInstance* me = self.get();
    if (!me)
      return engine::rx::throwError<std::shared_ptr<AssetBundle>>(
          Error::invalidOperation("The AssetLoaderInstance is destroyed."));
    auto url = me->CheckFetch(actualName);
    if (!url) return engine::rx::throwError<std::shared_ptr<AssetBundle>>(url.error());
    return me->m_Source.load(*url, me->BundleHash(actualName));
  });
}

// Every failure is logged here and becomes null, so callers can test the pointer but cannot tell
// the causes apart.
std::shared_ptr<AssetBundle> AssetLoaderInstance::GetAssetBundleSyncCore(const std::string& actualName) {
  auto url = CheckFetch(actualName);
  if (!url) {
    engine::Log::error(url.error().describe(), this);
    return nullptr;
  }
  engine::BundleOpenResult r = m_Source.loadBlocking(*url, BundleHash(actualName));
  if (!r.ok()) {
    engine::Log::error(r.error().describe(), this);
    return nullptr;
  }
  return *r;
}

Observable<BundleReferencePtr> AssetLoaderInstance::GetAssetBundle(const std::string& actualName) {
  engine::Ref<AssetLoaderInstance> self(this);
  return engine::rx::defer([self, actualName]() -> Observable<BundleReferencePtr> {
    AssetLoaderInstance* me = self.get();
    if (!me)
      return engine::rx::throwError<BundleReferencePtr>(
          Error::invalidOperation("The AssetLoaderInstance is destroyed."));
    // A registry entry counts every reference handed out for its bundle, also when the bundle is
    // already in the loaded map, so that UnloadUnusedBundles never unloads a bundle in use.
    if (auto it = me->m_BundleCaches.find(actualName); it != me->m_BundleCaches.end())
      return it->second->GetReference();
    if (auto it = me->m_Bundles.find(actualName); it != me->m_Bundles.end()) {
      // Loaded by the blocking path: not in the registry, and not unloaded by UnloadUnusedBundles.
      auto cache = std::make_shared<BundleCache>(actualName);
      // The subject hands out its last value only on completion, so both calls are needed before a
      // reference can arrive. This cache stays out of the registry and lives only as long as the
      // observable needs it.
      cache->OnNext(it->second);
      cache->OnCompleted();
      return cache->GetReference();
    }
    auto cache = std::make_shared<BundleCache>(actualName);
    // Registered before the fetch starts, so a second request during the fetch finds this cache
    // and joins it.
    me->m_BundleCaches[actualName] = cache;
    uint64_t id = me->m_NextFetchId++;
    auto ended = [self, id] {
      if (AssetLoaderInstance* me = self.get()) me->m_Fetches.erase(id);
    };
    // The slot must exist before subscribing, since the fetch can end inside subscribe. If
    // CheckFetch rejects the name for id 7, ended() erases slot 7 at once, the lookup after
    // subscribe finds nothing, and the finished subscription is not stored.
    me->m_Fetches[id] = {cache, Disposable{}};
    Disposable fetch = me->GetAssetBundleCore(actualName)
                           .subscribe([cache](const std::shared_ptr<AssetBundle>& b) { cache->OnNext(b); },
                                      [self, actualName, cache, ended](const Error& e) {
                                        ended();
                                        // Forget the failed fetch so that the next request fetches again.
                                        if (AssetLoaderInstance* me = self.get()) {
                                          auto it = me->m_BundleCaches.find(actualName);
                                          // UnloadBundle may have dropped this cache and a later
                                          // request registered a new one under the same name;
                                          // comparing the pointers keeps that newer entry.
                                          if (it != me->m_BundleCaches.end() && it->second == cache)
                                            me->m_BundleCaches.erase(it);
                                        }
                                        // Sent last, so a subscriber that retries from its error
                                        // handler no longer finds the failed cache and starts a
                                        // new fetch.
                                        cache->OnError(e);
                                      },
                                      [cache, ended] {
                                        ended();
                                        cache->OnCompleted();
                                      });
    if (auto it = me->m_Fetches.find(id); it != me->m_Fetches.end()) it->second.second = fetch;
    return cache->GetReference();
  });
}

std::shared_ptr<AssetBundle> AssetLoaderInstance::GetAssetBundleSync(const std::string& actualName) {
  if (auto it = m_Bundles.find(actualName); it != m_Bundles.end()) return it->second;
  // An asynchronous fetch of it is under way; the blocking path does not wait for it.
  if (m_BundleCaches.count(actualName)) return nullptr;
  auto bundle = GetAssetBundleSyncCore(actualName);
  // Only successes are stored, so a failed blocking load is tried again on the next call.
  if (bundle) m_Bundles[actualName] = bundle;
  return bundle;
}

Observable<BundleReferencePtr> AssetLoaderInstance::GetAssetBundle(const BundleEntry& entry) {
  engine::Ref<AssetLoaderInstance> self(this);
  // The name can be mapped only once the manifest is there. If the loader is gone by then, the
  // result completes without a value.
  return WhenManifestLoaded().continueWith([self, entry](const Unit&) -> Observable<BundleReferencePtr> {
    AssetLoaderInstance* me = self.get();
    if (!me) return engine::rx::empty<BundleReferencePtr>();
    return me->GetAssetBundle(me->NormToActualName(entry.NormName));
  });
}

Observable<BundleReferencePtr> AssetLoaderInstance::GetAssetBundleWithDependencies(const BundleEntry& entry,
                                                                                   int maxConcurrent) {
  engine::Ref<AssetLoaderInstance> self(this);
  return WhenManifestLoaded().continueWith([self, entry, maxConcurrent](const Unit&) -> Observable<BundleReferencePtr> {
    AssetLoaderInstance* me = self.get();
    if (!me) return engine::rx::empty<BundleReferencePtr>();
    Error error;
    if (!me->ManifestContains(entry, &error)) {
      // ManifestContains also fails when the manifest itself is not loaded; that error is passed
      // on, and not-found is kept for a loaded manifest that lacks the entry.
      if (me->GetManifestStatus() != ManifestStatus::Loaded) return engine::rx::throwError<BundleReferencePtr>(error);
      return engine::rx::throwError<BundleReferencePtr>(AssetNotFoundException(entry).ToError());
    }
    std::string actual = me->NormToActualName(entry.NormName);
    std::vector<std::string> dependencies = me->m_Manifest->getAllDependencies(actual);
    return Observable<BundleReferencePtr>([self, actual, dependencies, maxConcurrent](Observer<BundleReferencePtr> o) {
      AssetLoaderInstance* me = self.get();
      if (!me) {
        o.onCompleted();
        return Disposable{};
      }
      // Owns the references gathered so far until they are handed over as one, so that an error or
      // a cancellation partway can give all of them back.
      struct Group {
        std::vector<BundleReferencePtr> refs;
        BundleReferencePtr entryRef;
        bool handedOver = false;
        void release() {
          // The list is moved out before disposing, so a second or nested call finds an empty
          // group and does nothing.
          auto held = std::move(refs);
          refs.clear();
          entryRef.reset();
          for (auto& r : held) r->Dispose();
        }
      };
      auto group = std::make_shared<Group>();
      group->refs.reserve(dependencies.size() + 1);
      auto acquire = [self, group](const std::string& name, bool isEntry) {
        return self->GetAssetBundle(name).map([self, group, name, isEntry](const BundleReferencePtr& ref) {
          if (isEntry) group->entryRef = ref;
          group->refs.push_back(ref);
          // Also published to the plain map, where GetAssetBundleSync can find a bundle that was
          // fetched asynchronously.
          if (AssetLoaderInstance* me = self.get()) me->m_Bundles[name] = ref->Bundle();
          return Unit{};
        });
      };
      std::vector<Observable<Unit>> acquisitions;
      acquisitions.push_back(acquire(actual, true));
      for (const auto& d : dependencies) acquisitions.push_back(acquire(d, false));
      // The limit applies to the entry and its dependencies together. With ten dependencies and a
      // limit of 8 there are eleven acquisitions: eight start at once and the other three as
      // earlier ones finish.
      Disposable sub = engine::rx::merge(std::move(acquisitions), maxConcurrent)
                           .subscribe(
                               {},
                               [o, group](const Error& e) {
                                 group->release();
                                 o.onError(e);
                               },
                               [o, group] {
                                 // The entry's fetch ended without a bundle, so the dependencies
                                 // are given back and the result is empty, not an error.
                                 if (!group->entryRef) {
                                   group->release();
                                   return o.onCompleted();
                                 }
                                 // Ownership moves from the group to the combined reference before
                                 // onNext, so a subscriber that cancels on receipt does not
                                 // release what it was just given. For an entry with two
                                 // dependencies, held has three references, and disposing the
                                 // combined one lowers three counts by one each.
                                 auto held = std::make_shared<std::vector<BundleReferencePtr>>(std::move(group->refs));
                                 group->refs.clear();
                                 auto bundle = group->entryRef->Bundle();
                                 group->entryRef.reset();
                                 group->handedOver = true;
                                 o.onNext(std::make_shared<BundleReference>(bundle, [held] {
                                   for (auto& r : *held) r->Dispose();
                                   held->clear();
                                 }));
                                 o.onCompleted();
                               });
      return Disposable([sub, group] {
        sub.dispose();
        if (!group->handedOver) group->release();
      });
    });
  });
}

// The unnamed int is ignored, since bundles load one after another. Dependencies come before the
// entry, and the first null stops the sequence; those already loaded stay in m_Bundles for later
// calls.
std::shared_ptr<AssetBundle> AssetLoaderInstance::GetAssetBundleSyncWithDependencies(const BundleEntry& entry, int) {
  if (!WhenManifestSyncLoaded()) return nullptr;
  std::string actual = NormToActualName(entry.NormName);
  for (const auto& d : m_Manifest->getAllDependencies(actual))
    if (!GetAssetBundleSync(d)) return nullptr;
  return GetAssetBundleSync(actual);
}

Observable<Object*> AssetLoaderInstance::LoadCore(const AssetEntry& entry) {
  return GetAssetBundleWithDependencies(entry.Bundle, 8).continueWith([entry](const BundleReferencePtr& ref) {
    // The reference is held while the asset loads and released when the load ends, fails or is
    // cancelled; until then UnloadUnusedBundles leaves these bundles alone.
    return entry.LoadFrom(ref->Bundle()).finally([ref] { ref->Dispose(); });
  });
}

Object* AssetLoaderInstance::LoadSyncCore(const AssetEntry& entry) {
  if (!WhenManifestSyncLoaded()) return nullptr;
  auto bundle = GetAssetBundleSyncWithDependencies(entry.Bundle);
  if (!bundle) return nullptr;
  // The blocking path loads one asset whatever the entry's method.
  return bundle->loadAsset(entry.AssetName, entry.AssetType);
}

void AssetLoaderInstance::UnloadUnusedBundles(bool unloadAllLoadedAssets) {
  if (m_BundleCaches.empty()) return;
  // The registry is emptied first and entries still in use are put back, so callbacks that run
  // during the loop cannot disturb the iteration, and a new request for a dropped name starts its
  // own fetch.
  auto old = std::move(m_BundleCaches);
  m_BundleCaches = {};
  for (auto& [name, cache] : old) {
    if (cache->RefCount() >= 1) {
      m_BundleCaches.emplace(name, cache);
      continue;
    }
    // Removed before the unload, so the blocking path cannot return a bundle that has been
    // unloaded.
    m_Bundles.erase(name);
    // Loaded bundles go now; one still being fetched goes when it arrives; a failed one is forgotten.
    cache->GetReference().subscribe(
        [unloadAllLoadedAssets](const BundleReferencePtr& ref) {
          if (ref->Bundle()) ref->Bundle()->unload(unloadAllLoadedAssets);
          ref->Dispose();
        },
        [](const Error&) {});
  }
  old.clear();
}

// Takes the actual name, the key of both maps, and unloads whatever the reference count is;
// references already handed out keep pointing to the unloaded bundle.
void AssetLoaderInstance::UnloadBundle(const std::string& bundlePath, bool unloadAllLoadedAssets) {
  if (auto it = m_Bundles.find(bundlePath); it != m_Bundles.end()) {
    auto bundle = it->second;
    m_Bundles.erase(it);
    if (bundle) bundle->unload(unloadAllLoadedAssets);
  }
  // Dropping the entry does not stop a fetch in progress: its callbacks hold the cache and still
  // serve the requests waiting on it, while the next request fetches anew.
  m_BundleCaches.erase(bundlePath);
}

}  // namespace halvorn
