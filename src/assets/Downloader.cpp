/*
 * Fetches bundles and files over the web and tracks their progress singly and in batches. A
 * downloader passes through two one-way states, headers fetched and downloaded; OnHeadFetched and
 * OnDownloaded enter them and call the registered handlers. Work is built as deferred streams, so
 * state is examined on subscription, and completion is recorded before the request is delivered. A
 * batch listens to its downloaders to keep counts and sizes, and turns the unfinished ones into
 * weighted tasks for the task queue.
 */
#include "assets/Downloader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "assets/AssetLoader.h"
#include "engine/bundles/BundleDownloadCache.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/core/Time.h"

namespace halvorn {

namespace fs = std::filesystem;
namespace rx = engine::rx;
using rx::Error;
using rx::Observable;
using rx::Observer;
using rx::Unit;

namespace {

// Runs `fn`; an exception it throws becomes the stream's error.
template <class F>
bool guarded(const Observer<WebRequestPtr>& o, F&& fn) {
  // The return value tells the caller whether to go on: after false the stream has already ended
  // with an error and must get nothing more.
  try {
    fn();
    return true;
  } catch (...) {
    o.onError(Error::fromCurrentException());
    return false;
  }
}

// Delivers `request` after running `record`, which may throw.
Observable<WebRequestPtr> recordThen(Observable<WebRequestPtr> source,
                                     std::function<void(const WebRequestPtr&)> record) {
  // `record` runs before onNext, so a subscriber sees the downloader's new state. Delivery stays
  // outside guarded(), so an exception from a subscriber is not taken for a failure of `record`.
  return source.selectMany([record](const WebRequestPtr& request) {
    return Observable<WebRequestPtr>([record, request](Observer<WebRequestPtr> o) {
      if (guarded(o, [&] { record(request); })) {
        o.onNext(request);
        o.onCompleted();
      }
      return rx::Disposable{};
    });
  });
}

// A file URL whose path steps out of its folder, which no downloader follows.
bool isEscapingFileUrl(std::string_view url) {
  if (!engine::text::startsWithIgnoreCase(url, "file:")) return false;
  size_t start = 5;
  while (start <= url.size()) {
    size_t end = url.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = url.size();
    std::string_view seg = url.substr(start, end - start);
    // Whole segments are compared, so "a..b" is an ordinary name. "%2e" is the percent-encoded
    // dot, hence the three further spellings of "..".
    if (seg == ".." || engine::text::equalsIgnoreCase(seg, "%2e%2e") || engine::text::equalsIgnoreCase(seg, ".%2e") ||
        engine::text::equalsIgnoreCase(seg, "%2e."))
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// ---- Downloader -------------------------------------------------------------------------------

Observable<WebRequestPtr> Downloader::ReturnNull() { return rx::just(WebRequestPtr{}); }

// Reports full progress even though nothing is transferred, so a step that was already done does
// not hold back a combined total.
Observable<WebRequestPtr> Downloader::ReturnNullReporting(const ProgressSink& progress) {
  if (!progress) return ReturnNull();
  return ReturnNull().doOnCompleted([progress] { progress(1.f); });
}

void Downloader::OnHeadFetched(const engine::WebRequest* request) {
  if (isHeadFetched_) return;
  // Set before any handler runs, because OnHeadFetched and OnDownloaded call each other. On a 304
  // answer this method calls OnDownloaded, whose call back here returns at once.
  isHeadFetched_ = true;
  // A null request, as for a cached bundle, leaves the size as it was.
  if (request) size_ = GetContentLengthNum(*request);
  // A handler may add handlers; iterate over a copy.
  auto handlers = headFetched_;
  for (auto& h : handlers) h(*this);
  if (request && request->responseCode() == 304) OnDownloaded(request);
}

void Downloader::OnDownloaded(const engine::WebRequest* request) {
  if (isDownloaded_) return;
  isDownloaded_ = true;
  // Makes the header handlers run before the download handlers even when no headers were
  // requested. BatchDownloader relies on this order: it adds a size in the first and takes it off
  // in the second.
  OnHeadFetched(request);
  auto handlers = downloaded_;
  for (auto& h : handlers) h(*this);
}

// ---- AssetBundleDownloader ----------------------------------------------------------------------

Observable<WebRequestPtr> AssetBundleDownloader::FetchHead(ProgressSink progress) {
  // The downloader must be owned by a shared_ptr. The captured `self` keeps it alive while the
  // stream is in use.
  auto self = std::static_pointer_cast<AssetBundleDownloader>(shared_from_this());
  return rx::defer([self, progress]() -> Observable<WebRequestPtr> {
    if (self->IsHeadFetched()) return ReturnNullReporting(progress);
    auto afterCache = [self, progress]() -> Observable<WebRequestPtr> {
      // A cached bundle needs no request: it goes straight to downloaded, which also marks its
      // headers as fetched, and a null request is delivered.
      if (self->Hash.isValid() && engine::BundleDownloadCache::instance().isCached(self->Url, self->Hash)) {
        return recordThen(ReturnNull(), [self](const WebRequestPtr&) { self->OnDownloaded(nullptr); })
            .doOnCompleted([progress] {
              if (progress) progress(1.f);
            });
      }
      return recordThen(SendAsObservable(engine::WebRequest::head(self->Url), progress),
                        [self](const WebRequestPtr& r) { self->OnHeadFetched(r.get()); });
    };
    // Without a valid hash the cache is not consulted, so there is no reason to wait for it.
    if (!self->Hash.isValid()) return afterCache();
    return AssetLoader::WhenCacheReady().continueWith([afterCache](const Unit&) { return afterCache(); });
  });
}

Observable<WebRequestPtr> AssetBundleDownloader::Download(ProgressSink progress) {
  auto self = std::static_pointer_cast<AssetBundleDownloader>(shared_from_this());
  return rx::defer([self, progress]() -> Observable<WebRequestPtr> {
    // The bundle is opened from the stored copy and let go at once; the copy stays in the cache.
    auto fetch = self->Hash.isValid() ? engine::BundleDownloadCache::instance().load(self->Url, self->Hash)
                                      : engine::BundleDownloadCache::loadUncached(self->Url);
    return fetch.selectMany([self, progress](const std::shared_ptr<engine::AssetBundle>& bundle) {
      if (bundle) bundle->unload(false);
      if (progress) progress(1.f);
      // The bundle loader yields no web request, so a null one is delivered and the size stays
      // what FetchHead found, if it ran.
      return recordThen(ReturnNull(), [self](const WebRequestPtr&) { self->OnDownloaded(nullptr); });
    });
  });
}

// ---- FileDownloader -----------------------------------------------------------------------------

Observable<WebRequestPtr> FileDownloader::FetchHead(ProgressSink progress) {
  auto self = std::static_pointer_cast<FileDownloader>(shared_from_this());
  return rx::defer([self, progress]() -> Observable<WebRequestPtr> {
    if (self->IsHeadFetched()) return ReturnNullReporting(progress);
    if (isEscapingFileUrl(self->Url))
      return rx::throwError<WebRequestPtr>(Error::argument("The file URL leaves its folder: " + self->Url, "Url"));
    return recordThen(SendAsObservable(engine::WebRequest::head(self->Url), progress), [self](const WebRequestPtr& r) {
      self->OnHeadFetched(r.get());
      // A 304 answer has already marked the file as downloaded inside OnHeadFetched, so there is
      // no ETag left to compare.
      if (self->IsDownloaded()) return;
      auto answer = GetETag(*r);
      // An absent or empty ETag on either side proves nothing about the copy on disk.
      if (answer && !answer->empty() && !self->ETag.empty() && *answer == self->ETag) self->OnDownloaded(r.get());
    });
  });
}

Observable<WebRequestPtr> FileDownloader::Download(ProgressSink progress) {
  auto self = std::static_pointer_cast<FileDownloader>(shared_from_this());
  return rx::defer([self, progress]() -> Observable<WebRequestPtr> {
    // Evaluated only after the headers are in, because FetchHead may itself find the file current;
    // then no body is requested.
    auto rest = [self, progress]() -> Observable<WebRequestPtr> {
      if (self->IsDownloaded()) return ReturnNullReporting(progress);
      return self->DoDownload(progress);
    };
    if (self->IsHeadFetched()) return rest();
    // The caller's sink is not passed on, so the header request does not move the progress meant
    // for the body.
    return self->FetchHead().continueWith([rest](const WebRequestPtr&) { return rest(); });
  });
}

Observable<WebRequestPtr> FileDownloader::DoDownload(ProgressSink progress) {
  auto self = std::static_pointer_cast<FileDownloader>(shared_from_this());
  return rx::defer([self, progress]() -> Observable<WebRequestPtr> {
    // Repeated from FetchHead, because Download comes straight here when the headers are already
    // marked as fetched.
    if (isEscapingFileUrl(self->Url))
      return rx::throwError<WebRequestPtr>(Error::argument("The file URL leaves its folder: " + self->Url, "Url"));
    if (self->SavePath.empty()) return rx::throwError<WebRequestPtr>(Error::argumentMissing("SavePath"));
    const std::string temp = self->EffectiveTempPath();
    std::error_code ec;
    if (fs::path(temp).has_parent_path()) fs::create_directories(fs::path(temp).parent_path(), ec);
    auto request = engine::WebRequest::get(self->Url);
    // The web layer writes the body beside `temp` and renames it there only once it is whole, so
    // the writer is closed by the time the request is delivered.
    request->setDownloadFile(temp);
    return recordThen(SendAsObservable(request, progress), [self, temp](const WebRequestPtr& r) {
      CallbackParam param{self.get(), r};
      std::error_code ec;
      if (r->responseCode() == 304) {
        // Nothing new arrived: the copy at SavePath stays, a stale temporary file goes.
        fs::remove(temp, ec);
        self->OnDownloaded(r.get());
        return;
      }
      // At this point the new body is at `temp` and any old copy still at SavePath. An exception
      // from the hook becomes the stream's error and leaves SavePath untouched.
      if (self->BeforeSave) self->BeforeSave(param);
      fs::path save(self->SavePath);
      // A failure here is not tested on its own: the rename below then fails and sets `ec` anew.
      if (save.has_parent_path()) fs::create_directories(save.parent_path(), ec);
      // rename() replaces an existing file in one step, so SavePath holds the old copy or the new.
      fs::rename(temp, save, ec);
      // recordThen turns this into the stream's error. OnDownloaded is not reached, so the
      // downloader stays pending and Download may be tried again. A rename generally cannot cross
      // file systems, so `temp` and SavePath should share one.
      if (ec) throw std::runtime_error("Cannot move " + temp + " to " + self->SavePath + ": " + ec.message());
      if (self->AfterSave) self->AfterSave(param);
      self->OnDownloaded(r.get());
    });
  });
}

// ---- BatchDownloader ----------------------------------------------------------------------------

void BatchDownloader::Add(DownloaderPtr downloader) {
  if (!downloader) return;
  // The batch owns its downloaders and they own these handlers, so a strong capture would keep
  // both alive forever. The batch itself must be held by a shared_ptr, or lock() yields null and
  // nothing is counted.
  std::weak_ptr<BatchDownloader> weak = weak_from_this();
  downloader->OnHeadFetchedEvent([weak](Downloader& d) {
    if (auto self = weak.lock()) self->onHeadFetched(d);
  });
  downloader->OnDownloadedEvent([weak](Downloader& d) {
    if (auto self = weak.lock()) self->onDownloaded(d);
  });
  downloaders_.push_back(std::move(downloader));
  ++pendingCount_;
}

void BatchDownloader::onHeadFetched(Downloader& d) {
  ++fetchedCount_;
  if (auto size = d.Size(); size && *size > 0) {
    fetchedSize_ += static_cast<uint64_t>(*size);
    pendingSize_ += static_cast<uint64_t>(*size);
    // The address serves only as an identity; `downloaders_` keeps the object alive.
    sizedPending_.insert(&d);
  }
}

void BatchDownloader::onDownloaded(Downloader& d) {
  // OnDownloaded calls its handlers once per downloader, so each one is subtracted a single time.
  --pendingCount_;
  auto size = d.Size();
  // Only a size that was added comes off again (one added to the batch after its headers were
  // fetched never was), and the counter stays at zero or above.
  if (size && *size > 0 && sizedPending_.erase(&d) > 0)
    pendingSize_ -= std::min(pendingSize_, static_cast<uint64_t>(*size));
}

std::vector<DownloadTaskItem> BatchDownloader::FetchHeadTasks() const {
  std::vector<DownloadTaskItem> tasks;
  for (const auto& d : downloaders_) {
    if (d->IsHeadFetched()) continue;
    // The task holds its own reference to the downloader, so it can outlive the batch.
    tasks.push_back({[d](ProgressSink progress) { return d->FetchHead(std::move(progress)).asUnit(); }, std::nullopt});
  }
  return tasks;
}

std::vector<DownloadTaskItem> BatchDownloader::DownloadTasks() const {
  std::optional<float> average;
  // Divides by every downloader with fetched headers, including those that gave no size.
  if (fetchedCount_ > 0) average = static_cast<float>(fetchedSize_) / static_cast<float>(fetchedCount_);
  std::vector<DownloadTaskItem> tasks;
  for (const auto& d : downloaders_) {
    if (d->IsDownloaded()) continue;
    std::optional<float> weight = average;
    // A known size is its own weight, at least 1 so that an empty file still counts. With fetched
    // sizes 300 and 100, a third of unknown size weighs 200; before any headers are fetched it has
    // no weight.
    if (auto size = d->Size(); size && *size >= 0) weight = std::max(1.f, static_cast<float>(*size));
    tasks.push_back({[d](ProgressSink progress) { return d->Download(std::move(progress)).asUnit(); }, weight});
  }
  return tasks;
}

// ---- running tasks ------------------------------------------------------------------------------

namespace {
TaskQueue queueOf(std::vector<DownloadTaskItem> items) {
  TaskQueue queue;
  for (DownloadTaskItem& item : items) {
    queue.Add(
        [task = std::move(item.Task)](ProgressPtr progress) {
          ProgressSink sink;
          // Without a reporter the sink stays empty, which the downloaders test for before calling
          // it.
          if (progress) sink = [progress](float v) { progress->Report(v); };
          return task(std::move(sink));
        },
        item.Weight);
  }
  return queue;
}
}  // namespace

// Both queues are snapshots: a downloader added or finished later does not change a queue already
// built.
TaskQueue BatchDownloader::FetchHeadTask() const { return queueOf(FetchHeadTasks()); }
TaskQueue BatchDownloader::DownloadTask() const { return queueOf(DownloadTasks()); }

// A limit below 1 is raised to 1, so that tasks can run at all.
Observable<Unit> RunDownloadTasks(std::vector<DownloadTaskItem> tasks, int maxConcurrent, ProgressSink progress) {
  // The task queue's runner, so a batch combines its progress and caps its work one way only.
  return queueOf(std::move(tasks))
      .ToObservable(progress ? MakeProgress(std::move(progress)) : nullptr, {}, std::max(1, maxConcurrent));
}

}  // namespace halvorn
