#pragma once
// The bundle download cache: bundles requested by URL under a 128-bit hash are stored once in the
// data folder and served from there while the (URL, hash) pair matches, so a bundle fetched once is
// not downloaded again until its hash changes. Storing a new hash for a URL replaces the older
// copy. Downloads are checked as bundles before they are stored; each is written whole, through a
// temporary name, and is on disk (data and folder entry) before the load delivers it, so a bundle
// once delivered survives a crash. The asynchronous load writes on the cache's writer threads, which
// sync several entries at once, and delivers on the main thread.
//
// Bytes come from a fetcher chosen by the URL: file URLs ("file:///abs/path") and plain paths are
// read from disk here; http and https go to the web module's requests when the build has the web
// module (or to the fetcher given to setHttpFetcher), and fail with a not-supported error while
// there is none.
//
// Main thread, except the blocking fetches, which run on the calling thread.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/bundles/Bundle.h"
#include "engine/core/Result.h"
#include "engine/rx/Rx.h"

namespace engine {

// Gets the whole body at a URL. A failure is an Http error for an answer with a status of 400 or
// above (message "HTTP<code> [GET] <url>") and a Network error otherwise (no answer, unreadable
// file; message "<what> [GET] <url>"); in a stream it arrives as fetchError() makes it.
class BundleFetcher {
 public:
  virtual ~BundleFetcher() = default;
  // Delivers the body once on the main thread, never during the call.
  virtual rx::Observable<std::string> fetch(const std::string& url) = 0;
  virtual Result<std::string> fetchBlocking(const std::string& url) = 0;
  // The ETag of the last successful answer for `url`, when the fetcher keeps one. Any thread.
  virtual std::optional<std::string> lastETag(const std::string& url) const {
    (void)url;
    return std::nullopt;
  }
};

// A fetch failure as the loader error streams carry: type "HttpException" for an Http error,
// "NetworkException" for any other, the message unchanged.
rx::Error fetchError(const Error& error);

// Reads "file:" URLs (file:///abs, file://localhost/abs, file:/abs, %-escapes decoded) and plain
// paths. Paths with ".." segments are refused.
std::shared_ptr<BundleFetcher> fileFetcher();
// The fetcher for http and https URLs (null: none).
void setHttpFetcher(std::shared_ptr<BundleFetcher> fetcher);
// Engine web requests when the web module is built in, else null.
std::shared_ptr<BundleFetcher> defaultHttpFetcher();
// The fetcher a URL goes to; null when its scheme has none.
std::shared_ptr<BundleFetcher> fetcherFor(std::string_view url);
// The local path a file URL or plain path names; nullopt for other schemes or refused paths.
std::optional<std::filesystem::path> pathFromFileUrl(std::string_view url);

class BundleDownloadCache {
 public:
  explicit BundleDownloadCache(std::filesystem::path root);

  // The process's cache: App::persistentDataPath() + "/BundleCache" (it follows a change of the
  // data folder).
  static BundleDownloadCache& instance();

  const std::filesystem::path& root() const { return root_; }
  // True once the cache's folder exists and can be used.
  bool ready() const;
  bool isCached(std::string_view url, const Hash128& hash) const;
  // Removes every stored bundle. False when something could not be removed.
  bool clear();

  // The bundle at `url`: from the stored copy while (url, hash) is stored, otherwise fetched,
  // stored and opened from the stored copy. An invalid (all-zero) hash bypasses the cache. The
  // bundle arrives at the next update at the earliest. Fails with the fetcher's error, or an
  // invalid-data error "Invalid AssetBundle. <url>: <why>" when the bytes are not a bundle (nothing
  // is stored then). A stored copy that no longer opens is dropped and fetched again.
  rx::Observable<std::shared_ptr<AssetBundle>> load(std::string url, Hash128 hash);
  BundleOpenResult loadBlocking(const std::string& url, const Hash128& hash);

  // The same without the cache.
  static rx::Observable<std::shared_ptr<AssetBundle>> loadUncached(std::string url);
  static BundleOpenResult loadUncachedBlocking(const std::string& url);

 private:
  // The entry file of a URL: named by the URL's digest, it holds the URL, the hash and the bundle.
  std::filesystem::path entryFile(std::string_view url) const;
  // Opens the stored copy of (url, hash). A copy that does not open is removed: logged as dropped,
  // or, `justWritten`, failed as an invalid bundle.
  BundleOpenResult openEntry(const std::string& url, const Hash128& hash, bool justWritten);
  // Checks fetched bytes, stores them durably and opens the stored copy. Calling thread.
  BundleOpenResult store(const std::string& url, const Hash128& hash, const std::string& bytes);

  std::filesystem::path root_;
};

// The name a bundle opened from `url` gets: the URL's last path segment.
std::string bundleNameFromUrl(std::string_view url);

}  // namespace engine
