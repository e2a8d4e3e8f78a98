#include "engine/bundles/BundleDownloadCache.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "engine/bundles/BundleBuilder.h"
#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

engine::Error networkError(const std::string& what, const std::string& url) {
  return engine::Error::network(what + " [GET] " + url);
}

Result<std::string> readLocal(const std::string& url) {
  auto path = pathFromFileUrl(url);
  if (!path) return networkError("Refused file path", url);
  std::ifstream in(*path, std::ios::binary);
  std::error_code ec;
  if (!in || fs::is_directory(*path, ec)) return networkError("Cannot read file", url);
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return networkError("Cannot read file", url);
  return std::move(s).str();
}

class FileFetcher : public BundleFetcher {
 public:
  rx::Observable<std::string> fetch(const std::string& url) override {
    return rx::Observable<std::string>([url](rx::Observer<std::string> o) {
      rx::MainThreadScheduler::post([url, o] {
        if (o.isStopped()) return;
        Result<std::string> r = readLocal(url);
        if (!r) return o.onError(fetchError(r.error()));
        o.onNext(*r);
        o.onCompleted();
      });
      return rx::Disposable{};
    });
  }
  Result<std::string> fetchBlocking(const std::string& url) override { return readLocal(url); }
};

struct Fetchers {
  std::mutex mutex;
  std::shared_ptr<BundleFetcher> file = std::make_shared<FileFetcher>();
  std::shared_ptr<BundleFetcher> http = defaultHttpFetcher();
};

Fetchers& fetchers() {
  static Fetchers f;
  return f;
}

bool isHttp(std::string_view url) {
  return engine::text::startsWithIgnoreCase(url, "http://") || engine::text::startsWithIgnoreCase(url, "https://");
}

bool hasScheme(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;  // "C:" style drive letters are paths
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

// Errors found while starting are delivered at the next update too, never during the call.
template <class T>
void failLater(const rx::Observer<T>& o, rx::Error e) {
  rx::MainThreadScheduler::post([o, e] { o.onError(e); });
}

rx::Error invalidBundle(const std::string& url, const std::string& why) {
  return rx::Error::invalidData("Invalid AssetBundle. " + url + (why.empty() ? "" : ": " + why));
}

}  // namespace

#if HALVORN_BUNDLES_WEB
std::shared_ptr<BundleFetcher> webFetcher();  // WebFetcher.cpp
std::shared_ptr<BundleFetcher> defaultHttpFetcher() {
  static const std::shared_ptr<BundleFetcher> web = webFetcher();
  return web;
}
#else
std::shared_ptr<BundleFetcher> defaultHttpFetcher() { return nullptr; }
#endif

std::shared_ptr<BundleFetcher> fileFetcher() {
  std::lock_guard lock(fetchers().mutex);
  return fetchers().file;
}

rx::Error fetchError(const Error& error) {
  return rx::Error::loader(error.is(ErrorKind::Http) ? "HttpException" : "NetworkException", error.message);
}

void setHttpFetcher(std::shared_ptr<BundleFetcher> fetcher) {
  std::lock_guard lock(fetchers().mutex);
  fetchers().http = std::move(fetcher);
}

std::shared_ptr<BundleFetcher> fetcherFor(std::string_view url) {
  std::lock_guard lock(fetchers().mutex);
  if (isHttp(url)) return fetchers().http;
  if (engine::text::startsWithIgnoreCase(url, "file:") || !hasScheme(url)) return fetchers().file;
  return nullptr;
}

std::optional<fs::path> pathFromFileUrl(std::string_view url) {
  std::string_view rest = url;
  if (engine::text::startsWithIgnoreCase(url, "file:")) {
    rest.remove_prefix(5);
    if (rest.substr(0, 2) == "//") {
      rest.remove_prefix(2);
      // An authority: empty or "localhost"; anything else names another machine.
      size_t slash = rest.find('/');
      if (slash == std::string_view::npos) return std::nullopt;
      std::string_view host = rest.substr(0, slash);
      if (!host.empty() && !(host.size() == 9 && engine::text::startsWithIgnoreCase(host, "localhost")))
        return std::nullopt;
      rest.remove_prefix(slash);
    }
    std::string decoded;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
        decoded.push_back(char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2])));
        i += 2;
      } else {
        decoded.push_back(rest[i]);
      }
    }
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    fs::path p(decoded);
    for (const auto& part : p)
      if (part == "..") return std::nullopt;
    return p;
  }
  if (hasScheme(url) || url.empty() || url.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path p{std::string(url)};
  for (const auto& part : p)
    if (part == "..") return std::nullopt;
  return p;
}

std::string bundleNameFromUrl(std::string_view url) {
  size_t end = url.find_first_of("?#");
  if (end != std::string_view::npos) url = url.substr(0, end);
  size_t slash = url.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// ---- the cache ----------------------------------------------------------------------------------

BundleDownloadCache::BundleDownloadCache(fs::path root) : root_(std::move(root)) {}

BundleDownloadCache& BundleDownloadCache::instance() {
  static BundleDownloadCache cache{fs::path()};
  fs::path want = fs::path(App::persistentDataPath()) / "BundleCache";
  if (cache.root_ != want) cache.root_ = want;
  return cache;
}

bool BundleDownloadCache::ready() const {
  std::error_code ec;
  if (root_.empty()) return false;
  if (fs::is_directory(root_, ec)) return true;
  fs::create_directories(root_, ec);
  return !ec && fs::is_directory(root_, ec);
}

fs::path BundleDownloadCache::entryDir(std::string_view url) const { return root_ / Hash128::ofBytes(url).toString(); }

fs::path BundleDownloadCache::entryFile(std::string_view url, const Hash128& hash) const {
  return entryDir(url) / hash.toString();
}

bool BundleDownloadCache::isCached(std::string_view url, const Hash128& hash) const {
  if (!hash.isValid()) return false;
  std::error_code ec;
  if (!fs::is_regular_file(entryFile(url, hash), ec)) return false;
  // The folder is named by the URL's digest; the URL stored beside the copy settles a collision.
  std::ifstream in(entryDir(url) / "url", std::ios::binary);
  std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return stored == url;
}

bool BundleDownloadCache::clear() {
  std::error_code ec;
  if (!fs::exists(root_, ec)) return true;
  bool ok = true;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code rm;
    fs::remove_all(it->path(), rm);
    if (rm) ok = false;
  }
  return ok && !ec;
}

BundleOpenResult BundleDownloadCache::openStored(const std::string& url, const Hash128& hash) {
  auto r = AssetBundle::openFile(entryFile(url, hash), bundleNameFromUrl(url));
  if (!r.ok()) {
    Log::warning("Bundle cache: dropping a stored copy that does not open: " + r.message());
    std::error_code ec;
    fs::remove(entryFile(url, hash), ec);
  }
  return r;
}

BundleOpenResult BundleDownloadCache::store(const std::string& url, const Hash128& hash, const std::string& bytes) {
  if (!ready()) return rx::Error::invalidOperation("The bundle cache folder " + root_.string() + " is not usable.");
  fs::path file = entryFile(url, hash);
  std::string why;
  // Checked before it is stored, so a broken download never counts as cached.
  {
    auto check = AssetBundle::openMemory(bytes, bundleNameFromUrl(url));
    if (!check.ok()) return invalidBundle(url, check.message());
    (*check)->unload(true);
  }
  Status written = writeFileAtomic(entryDir(url) / "url", url);
  if (written) written = writeFileAtomic(file, bytes);
  if (!written) return rx::Error::invalidOperation("Bundle cache: " + written.message());
  auto r = AssetBundle::openFile(file, bundleNameFromUrl(url));
  std::error_code ec;
  if (!r.ok()) {
    fs::remove(file, ec);
    return invalidBundle(url, r.message());
  }
  // One copy per URL: the older hashes go.
  for (fs::directory_iterator it(entryDir(url), ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (n != "url" && n != hash.toString()) {
      std::error_code rm;
      fs::remove_all(it->path(), rm);
    }
  }
  return r;
}

rx::Observable<std::shared_ptr<AssetBundle>> BundleDownloadCache::load(std::string url, Hash128 hash) {
  using B = std::shared_ptr<AssetBundle>;
  if (!hash.isValid()) return loadUncached(std::move(url));
  BundleDownloadCache self = *this;  // a cache is its folder; the copy keeps the operation independent
  return rx::Observable<B>([self, url, hash](rx::Observer<B> o) mutable {
    auto fetchAndStore = [self, url, hash, o]() mutable -> rx::Disposable {
      auto fetcher = fetcherFor(url);
      if (!fetcher) {
        failLater(o, rx::Error::notSupported("No fetcher for " + url));
        return {};
      }
      return fetcher->fetch(url).subscribe(
          [self, url, hash, o](const std::string& bytes) mutable {
            auto r = self.store(url, hash, bytes);
            if (!r.ok()) return o.onError(r.error());
            o.onNext(*r);
            o.onCompleted();
          },
          [o](const rx::Error& e) { o.onError(e); }, [o] { o.onCompleted(); });
    };
    if (!self.isCached(url, hash)) return fetchAndStore();
    // Served from the stored copy at the next update, like any other bundle request.
    auto inner = std::make_shared<rx::Disposable>();
    rx::MainThreadScheduler::post([self, url, hash, o, fetchAndStore, inner]() mutable {
      if (o.isStopped()) return;
      auto r = self.openStored(url, hash);
      if (r.ok()) {
        o.onNext(*r);
        return o.onCompleted();
      }
      *inner = fetchAndStore();
    });
    return rx::Disposable([inner] { inner->dispose(); });
  });
}

BundleOpenResult BundleDownloadCache::loadBlocking(const std::string& url, const Hash128& hash) {
  if (!hash.isValid()) return loadUncachedBlocking(url);
  if (isCached(url, hash)) {
    auto r = openStored(url, hash);
    if (r.ok()) return r;
  }
  auto fetcher = fetcherFor(url);
  if (!fetcher) return rx::Error::notSupported("No fetcher for " + url);
  Result<std::string> f = fetcher->fetchBlocking(url);
  if (!f) return fetchError(f.error());
  return store(url, hash, *f);
}

rx::Observable<std::shared_ptr<AssetBundle>> BundleDownloadCache::loadUncached(std::string url) {
  using B = std::shared_ptr<AssetBundle>;
  return rx::Observable<B>([url](rx::Observer<B> o) {
    auto fetcher = fetcherFor(url);
    if (!fetcher) {
      failLater(o, rx::Error::notSupported("No fetcher for " + url));
      return rx::Disposable{};
    }
    return fetcher->fetch(url).subscribe(
        [url, o](const std::string& bytes) {
          auto r = AssetBundle::openMemory(bytes, bundleNameFromUrl(url));
          if (!r.ok()) return o.onError(invalidBundle(url, r.message()));
          o.onNext(*r);
          o.onCompleted();
        },
        [o](const rx::Error& e) { o.onError(e); }, [o] { o.onCompleted(); });
  });
}

BundleOpenResult BundleDownloadCache::loadUncachedBlocking(const std::string& url) {
  auto fetcher = fetcherFor(url);
  if (!fetcher) return rx::Error::notSupported("No fetcher for " + url);
  Result<std::string> f = fetcher->fetchBlocking(url);
  if (!f) return fetchError(f.error());
  auto r = AssetBundle::openMemory(std::move(*f), bundleNameFromUrl(url));
  if (!r.ok()) return invalidBundle(url, r.message());
  return r;
}

}  // namespace engine
