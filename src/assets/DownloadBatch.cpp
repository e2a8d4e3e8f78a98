// Building a download batch for a list of bundle names: the loader's Download operation.
#include <memory>
#include <set>

#include "assets/AssetLoader.h"
#include "assets/Downloader.h"
#include "engine/bundles/BundleDownloadCache.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace halvorn {

namespace rx = engine::rx;
using rx::Error;
using rx::Observable;
using rx::Observer;
using rx::Unit;

namespace {

// The state of one building routine; it walks the names and pauses a frame when its budget is
// used up.
struct BatchBuild : std::enable_shared_from_this<BatchBuild> {
  std::vector<std::string> names;
  bool includeDependencies = true;
  std::optional<double> yieldInterval;
  Observer<BatchDownloaderPtr> out;
  BatchDownloaderPtr batch = BatchDownloader::Create();
  // Names already considered, whatever came of them, so a dependency shared by two bundles is
  // looked at once.
  std::set<std::string> offered;
  size_t next = 0;
  double deadline = 0;
  rx::Disposable pause;
  bool cancelled = false;

  // True when the offer was new.
  bool offer(AssetLoaderInstance& loader, const std::string& actualName) {
    // False only for a repeat. A cached bundle still gives true, because its dependencies may not
    // be cached and run() must go on to them.
    if (!offered.insert(actualName).second) return false;
    if (!IsSafeBundleName(actualName)) {
      engine::Log::warning("Download: the bundle name leaves the bundle folder and is skipped: " + actualName);
      return true;
    }
    const engine::Hash128 hash = loader.Manifest()->getAssetBundleHash(actualName);
    std::string url = loader.RootUrl() + actualName;
    // The cache is keyed by the URL the bundle is fetched from, so that is what is asked.
    if (hash.isValid() && engine::BundleDownloadCache::instance().isCached(url, hash)) return true;
    batch->Add(std::make_shared<AssetBundleDownloader>(std::move(url), hash));
    return true;
  }

  // Starts the walk and also resumes it after a pause: `next` keeps the position. The loader is
  // looked up on each entry, since frames may have passed since the last one.
  void run() {
    auto* loader = AssetLoaderInstance::Instance();
    if (!loader || !loader->Manifest()) {
      out.onError(Error::invalidOperation("AssetBundleManifest not loaded."));
      return;
    }
    while (next < names.size()) {
      const std::string norm = AssetLoaderInstance::NormBundleName(names[next++]);
      if (loader->ManifestContains(norm)) {
        const std::string actual = loader->NormToActualName(norm);
        // A name met before, even as a dependency, is not expanded again.
        if (offer(*loader, actual) && includeDependencies) {
          for (const auto& dep : loader->Manifest()->getAllDependencies(actual)) offer(*loader, dep);
        }
      }
      // The budget is tested after each name, so every entry handles at least one even when the
      // deadline has passed. After the last name there is no pause, and without an interval the
      // whole list runs in one go.
      if (yieldInterval && engine::Time::realtimeSinceStartupAsDouble() >= deadline && next < names.size()) {
        // This object owns `pause`, so a strong capture in the callback would form a cycle. The
        // disposable returned to the subscriber is what keeps the build alive between frames.
        std::weak_ptr<BatchBuild> weak = weak_from_this();
        pause = rx::everyUpdate().first().subscribe(
            [weak](int64_t) {
              auto self = weak.lock();
              if (!self || self->cancelled) return;
              // The budget restarts on resuming, so the wait is not charged to it: resuming at 5.0
              // with an interval of 0.01 gives a deadline of 5.01.
              self->deadline = engine::Time::realtimeSinceStartupAsDouble() + *self->yieldInterval;
              self->run();
            },
            [weak](const Error& e) {
              if (auto self = weak.lock()) self->out.onError(e);
            });
        return;
      }
    }
    offered.clear();
    out.onNext(batch);
    out.onCompleted();
  }
};

}  // namespace

Observable<BatchDownloaderPtr> AssetLoaderInstance::Download(std::vector<std::string> bundleNames,
                                                             bool includeDependencies,
                                                             std::optional<double> yieldInterval) {
  auto start =
      Observable<BatchDownloaderPtr>([bundleNames, includeDependencies, yieldInterval](Observer<BatchDownloaderPtr> o) {
        // Made inside the subscribe function, so each subscription walks the names afresh and gets
        // its own batch.
        auto build = std::make_shared<BatchBuild>();
        build->names = bundleNames;
        build->includeDependencies = includeDependencies;
        build->yieldInterval = yieldInterval;
        build->out = o;
        if (yieldInterval) build->deadline = engine::Time::realtimeSinceStartupAsDouble() + *yieldInterval;
        build->run();
        return rx::Disposable([build] {
          // The flag stops a callback already under way, the dispose one still to come.
          build->cancelled = true;
          build->pause.dispose();
        });
      });
  // The walk needs the manifest for hashes and dependencies, so it is chained behind the manifest
  // load.
  return WhenManifestLoaded().continueWith([start](const Unit&) { return start; });
}

Observable<BatchDownloaderPtr> AssetLoader::Download(std::vector<std::string> bundleNames, bool includeDependencies,
                                                     std::optional<double> yieldInterval) {
  if (auto* i = Instance()) return i->Download(std::move(bundleNames), includeDependencies, yieldInterval);
  return rx::throwError<BatchDownloaderPtr>(Error::invalidOperation("No AssetLoaderInstance."));
}

}  // namespace halvorn
