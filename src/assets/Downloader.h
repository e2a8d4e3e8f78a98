#pragma once
// Fetching content ahead of use. A downloader stands for one item: a bundle that should land in
// the engine's bundle download cache (AssetBundleDownloader) or a file that should land at a path
// on disk (FileDownloader). Each can first ask for the item's headers (HEAD: its size and, for a
// file, its ETag) and then download it; either step may find the item current and mark it done
// without a transfer. A BatchDownloader collects downloaders, counts them and their sizes as their
// events arrive, and hands out the weighted tasks that fetch every header and every missing item.
//
// Main thread only. Every operation is a deferred stream: nothing is sent before a subscription.
// A failed step leaves the downloader's flags as they were, so running the same tasks again
// retries exactly the items that are not done. An exception thrown by an event handler or a save
// callback fails the step that ran it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assets/TaskQueue.h"
#include "assets/WebRequestExtensions.h"
#include "engine/bundles/Bundle.h"
#include "engine/rx/Rx.h"

namespace halvorn {

class Downloader : public std::enable_shared_from_this<Downloader> {
 public:
  using Handler = std::function<void(Downloader&)>;

  virtual ~Downloader() = default;

  // The item's headers are known, or it needed none.
  bool IsHeadFetched() const { return isHeadFetched_; }
  // The item is current; nothing more to fetch.
  bool IsDownloaded() const { return isDownloaded_; }
  // The "Content-Length" of the answer that recorded the headers; absent when not known.
  std::optional<int64_t> Size() const { return size_; }

  // Raised at most once each, HeadFetched always before Downloaded.
  void OnHeadFetchedEvent(Handler handler) { headFetched_.push_back(std::move(handler)); }
  void OnDownloadedEvent(Handler handler) { downloaded_.push_back(std::move(handler)); }

  // Delivers one null request and completes.
  static engine::rx::Observable<WebRequestPtr> ReturnNull();

  // Each delivers one finished request, or null when no request was needed. `progress` (may be
  // empty) receives 0..1.
  virtual engine::rx::Observable<WebRequestPtr> FetchHead(ProgressSink progress = {}) = 0;
  virtual engine::rx::Observable<WebRequestPtr> Download(ProgressSink progress = {}) = 0;

  // Record a step's outcome. `request` may be null. A 304 answer to the header step also marks the
  // item current; a download without a header step still records the size first.
  void OnHeadFetched(const engine::WebRequest* request);
  void OnDownloaded(const engine::WebRequest* request);

 protected:
  // `ReturnNull` with 1 reported to `progress` on completion.
  static engine::rx::Observable<WebRequestPtr> ReturnNullReporting(const ProgressSink& progress);

 private:
  bool isHeadFetched_ = false;
  bool isDownloaded_ = false;
  std::optional<int64_t> size_;
  std::vector<Handler> headFetched_;
  std::vector<Handler> downloaded_;
};

using DownloaderPtr = std::shared_ptr<Downloader>;

// A bundle that should end up in the engine's bundle download cache under `Hash` (an all-zero hash
// goes around the cache and is not kept).
class AssetBundleDownloader : public Downloader {
 public:
  AssetBundleDownloader(std::string url, engine::Hash128 hash) : Url(std::move(url)), Hash(hash) {}

  std::string Url;
  engine::Hash128 Hash;

  // With a valid hash: waits for the bundle cache and marks the item current without a request
  // when the cache already holds (Url, Hash). Otherwise a HEAD request for Url.
  engine::rx::Observable<WebRequestPtr> FetchHead(ProgressSink progress = {}) override;
  // Fetches the bundle into the cache and lets it go again; delivers null. It does not look at
  // IsDownloaded (a batch only queues items that are not current).
  engine::rx::Observable<WebRequestPtr> Download(ProgressSink progress = {}) override;
};

// A file that should end up at `SavePath`.
class FileDownloader : public Downloader {
 public:
  // What the save callbacks get.
  struct CallbackParam {
    FileDownloader* Downloader = nullptr;
    WebRequestPtr Request;
  };
  using SaveCallback = std::function<void(const CallbackParam&)>;

  std::string Url;
  // The ETag of the copy already on disk. A HEAD answer with the same, non-empty ETag means the copy
  // is current; an absent or empty ETag on either side never matches.
  std::string ETag;
  std::string SavePath;
  // Where the body is written while it arrives; SavePath + ".tmp" when not set.
  std::optional<std::string> TempPath;
  SaveCallback BeforeSave;
  SaveCallback AfterSave;

  // A HEAD request for Url (refused without a request for a file URL with a ".." segment).
  engine::rx::Observable<WebRequestPtr> FetchHead(ProgressSink progress = {}) override;
  // Runs the header step first when it has not run; then downloads unless the item is current.
  engine::rx::Observable<WebRequestPtr> Download(ProgressSink progress = {}) override;
  // GET Url into the temporary file, then BeforeSave, the temporary file renamed over SavePath in
  // one step (SavePath never holds half a body), AfterSave, and the item marked current. A 304
  // answer keeps the file at SavePath and removes the temporary one. The new copy's ETag is not
  // kept here; an AfterSave that wants to skip the next download reads it from the request.
  engine::rx::Observable<WebRequestPtr> DoDownload(ProgressSink progress = {});

  std::string EffectiveTempPath() const { return TempPath ? *TempPath : SavePath + ".tmp"; }
};

// One task of a download batch: run it with a progress sink (may be empty); it is done when the
// stream completes. `Weight` is the task's share of the overall progress (absent: 1).
struct DownloadTaskItem {
  std::function<engine::rx::Observable<engine::rx::Unit>(ProgressSink)> Task;
  std::optional<float> Weight;
  float GetWeightOrDefault() const { return Weight.value_or(1.f); }
};

class BatchDownloader : public std::enable_shared_from_this<BatchDownloader> {
 public:
  static std::shared_ptr<BatchDownloader> Create() { return std::shared_ptr<BatchDownloader>(new BatchDownloader()); }

  // Ignored when `downloader` is null. The batch follows the downloader's events from now on.
  void Add(DownloaderPtr downloader);

  const std::vector<DownloaderPtr>& Downloaders() const { return downloaders_; }
  int32_t Count() const { return static_cast<int32_t>(downloaders_.size()); }
  // Downloaders whose headers have been fetched, and the sum of their known positive sizes.
  int32_t FetchedCount() const { return fetchedCount_; }
  uint64_t FetchedSize() const { return fetchedSize_; }
  // Downloaders added and not yet current, and the known positive sizes of those among them whose
  // headers are known (never below zero).
  int32_t PendingCount() const { return pendingCount_; }
  uint64_t PendingSize() const { return pendingSize_; }

  // For each downloader in order whose headers are not known: a task running its FetchHead; every
  // weight 1.
  std::vector<DownloadTaskItem> FetchHeadTasks() const;
  // For each downloader in order that is not current: a task running its Download, weighted by its
  // size (at least 1) when known, else by the average fetched size, else 1.
  std::vector<DownloadTaskItem> DownloadTasks() const;
  // The same tasks, with the same weights, as a new task queue to run with its progress and cap.
  TaskQueue FetchHeadTask() const;
  TaskQueue DownloadTask() const;

 private:
  BatchDownloader() = default;
  void onHeadFetched(Downloader& d);
  void onDownloaded(Downloader& d);

  std::vector<DownloaderPtr> downloaders_;
  // Downloaders whose size went into pendingSize_, so only those take it out again.
  std::set<const Downloader*> sizedPending_;
  int32_t fetchedCount_ = 0;
  uint64_t fetchedSize_ = 0;
  int32_t pendingCount_ = 0;
  uint64_t pendingSize_ = 0;
};

using BatchDownloaderPtr = std::shared_ptr<BatchDownloader>;

// Runs tasks with at most `maxConcurrent` at once, each with a progress sink of its own (none when
// `progress` is empty); the overall progress is the tasks' progress weighted by their weights
// (equal shares when the weights sum to 0 or less). Fails with the first failing task.
engine::rx::Observable<engine::rx::Unit> RunDownloadTasks(std::vector<DownloadTaskItem> tasks, int maxConcurrent = 8,
                                                          ProgressSink progress = {});

}  // namespace halvorn
