#include "engine/bundles/BundleDownloadCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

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

// ---- stored entries ----------------------------------------------------------------------------

namespace {

// An entry file: a header naming what it holds, then the bundle file's bytes unchanged.
//   8 bytes "HVBCACHE", u32 version, u32 URL length, 32 bytes hash text, the URL, u32 CRC-32C of
//   everything before it (integers little-endian).
constexpr char kEntryMagic[8] = {'H', 'V', 'B', 'C', 'A', 'C', 'H', 'E'};
constexpr uint32_t kEntryVersion = 1;
constexpr size_t kEntryFixed = 8 + 4 + 4 + 32;
constexpr uint32_t kMaxUrlBytes = 1u << 20;

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}
uint32_t get32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint32_t(static_cast<unsigned char>(p[i]));
  return v;
}

std::string entryHeader(std::string_view url, const Hash128& hash) {
  std::string h(kEntryMagic, sizeof kEntryMagic);
  put32(h, kEntryVersion);
  put32(h, uint32_t(url.size()));
  h += hash.toString();
  h += url;
  put32(h, bundle_format::crc32c(h));
  return h;
}

struct EntryHeader {
  Hash128 hash;
  std::string url;
  uint64_t size = 0;      // of the header itself: where the bundle starts
  bool complete = false;  // the file holds as many bytes as the bundle's own header announces
};

bool readAt(int fd, uint64_t offset, size_t n, char* out) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, out + done, n - done, off_t(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += size_t(r);
  }
  return true;
}

// The header of the entry at `path`; nullopt when there is none or it is not intact.
std::optional<EntryHeader> readEntryHeader(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<EntryHeader> out;
  std::string head(kEntryFixed, '\0');
  if (readAt(fd, 0, kEntryFixed, head.data()) && std::memcmp(head.data(), kEntryMagic, 8) == 0 &&
      get32(head.data() + 8) == kEntryVersion) {
    const uint32_t urlBytes = get32(head.data() + 12);
    auto hash = Hash128::parse(std::string_view(head).substr(16, 32));
    if (hash && urlBytes <= kMaxUrlBytes) {
      head.resize(kEntryFixed + urlBytes + 4);
      if (readAt(fd, kEntryFixed, urlBytes + 4, head.data() + kEntryFixed) &&
          get32(head.data() + kEntryFixed + urlBytes) ==
              bundle_format::crc32c(std::string_view(head).substr(0, kEntryFixed + urlBytes)))
        out = EntryHeader{*hash, head.substr(kEntryFixed, urlBytes), kEntryFixed + urlBytes + 4};
    }
  }
  if (out) {
    // A torn write (cut before it reached the disk whole) never counts as cached.
    std::string bundleHead(bundle_format::kHeaderSize, '\0');
    struct stat st {};
    if (::fstat(fd, &st) == 0 && readAt(fd, out->size, bundleHead.size(), bundleHead.data()))
      if (auto announced = bundle_format::announcedSize(bundleHead))
        out->complete = uint64_t(st.st_size) >= out->size && uint64_t(st.st_size) - out->size == *announced;
  }
  ::close(fd);
  return out;
}

Status syncError(const std::string& what, const fs::path& path, int err) {
  return Error::io("cannot " + what + " " + path.string() + ": " + std::strerror(err));
}

// fsync of a folder, shared by the callers of one moment: whoever arrives while a sync runs waits
// for the next one, which then covers every rename made before it started. Any thread.
Status syncFolder(const fs::path& folder) {
  struct Round {
    bool done = false;
    int error = 0;
  };
  struct Group {
    std::shared_ptr<Round> open;  // the round that starts next
    bool running = false;
  };
  struct Groups {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Group> byFolder;
  };
  static Groups groups;
  if (folder.empty()) return {};  // a call that only makes the shared state
  std::mutex& mutex = groups.mutex;
  std::condition_variable& changed = groups.changed;

  std::unique_lock lock(mutex);
  Group& g = groups.byFolder[folder.string()];
  if (!g.open) g.open = std::make_shared<Round>();
  std::shared_ptr<Round> mine = g.open;
  while (!mine->done) {
    if (g.running) {
      changed.wait(lock);
      continue;
    }
    // This caller runs the round it joined; later arrivals form the next one.
    std::shared_ptr<Round> round = std::exchange(g.open, nullptr);
    g.running = true;
    lock.unlock();
    int error = 0;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) error = errno;
    if (fd >= 0) ::close(fd);
    lock.lock();
    round->done = true;
    round->error = error;
    g.running = false;
    changed.notify_all();
  }
  if (mine->error != 0) return syncError("sync", folder, mine->error);
  return {};
}

bool writeAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Entry files being written: they may already stand under their name, but do not count as stored
// before they are on disk.
struct InFlight {
  std::mutex mutex;
  std::multiset<std::string> paths;

  static InFlight& get() {
    static InFlight f;
    return f;
  }
  bool contains(const fs::path& path) {
    std::lock_guard lock(mutex);
    return paths.count(path.string()) > 0;
  }
};

class InFlightMark {
 public:
  explicit InFlightMark(const fs::path& path) : path_(path.string()) {
    std::lock_guard lock(InFlight::get().mutex);
    InFlight::get().paths.insert(path_);
  }
  ~InFlightMark() {
    std::lock_guard lock(InFlight::get().mutex);
    auto& paths = InFlight::get().paths;
    paths.erase(paths.find(path_));
  }
  InFlightMark(const InFlightMark&) = delete;
  InFlightMark& operator=(const InFlightMark&) = delete;

 private:
  std::string path_;
};

// Writes `head` and `body` to `path` so that the new content is on disk (data and folder entry)
// when this returns; until then `path` holds its old content, or a new file that is not whole yet.
// Readers tell the latter by its size (see EntryHeader::complete) and by InFlight. Any thread.
Status writeDurably(const fs::path& path, std::string_view head, std::string_view body) {
  InFlightMark mark(path);
  // A new name is written in place: one file to sync, no rename. An existing one is replaced
  // through a temporary name, so that it holds either copy whole.
  fs::path written = path;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) {
    static std::atomic<uint64_t> serial{0};
    written += ".part" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  }
  if (fd < 0) return syncError("write", written, errno);
  auto fail = [&](const char* what, bool open) {
    Status s = syncError(what, written, errno);
    if (open) ::close(fd);
    ::unlink(written.c_str());
    return s;
  };
  if (!writeAll(fd, head) || !writeAll(fd, body)) return fail("write", true);
  // The data is on disk before a name points at it for good.
  if (::fsync(fd) != 0) return fail("sync", true);
  if (::close(fd) != 0) return fail("write", false);
  if (written != path && ::rename(written.c_str(), path.c_str()) != 0) return fail("replace", false);
  return syncFolder(path.parent_path());
}

// Threads that write entries, so the main thread never waits for a disk and the syncs of several
// entries are under way at once (the disk serves them together, and they share folder syncs).
class EntryWriters {
 public:
  static EntryWriters& get() {
    static EntryWriters writers;
    return writers;
  }
  void submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (threads_.empty())
      for (unsigned i = 0; i < kThreads; ++i) threads_.emplace_back([this] { work(); });
    jobs_.push_back(std::move(job));
    wake_.notify_one();
  }
  ~EntryWriters() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  static constexpr unsigned kThreads = 8;

  // What the jobs use must outlive these threads, which finish the jobs handed over before the
  // process ends: constructed first, it is destroyed after them.
  EntryWriters() {
    (void)rx::MainThreadScheduler::pendingCount();
    (void)InFlight::get();
    (void)syncFolder(fs::path());
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and every job handed over is done
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A job reports its own failures; nothing may leave the thread.
      }
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

bool ensureFolder(const fs::path& root) {
  std::error_code ec;
  if (root.empty()) return false;
  if (fs::is_directory(root, ec)) return true;
  fs::path existing = root.parent_path();
  while (!existing.empty() && !fs::exists(existing, ec) && existing != existing.parent_path())
    existing = existing.parent_path();
  fs::create_directories(root, ec);
  if (ec || !fs::is_directory(root, ec)) return false;
  // The folders just made are on disk too, or a crash could take every entry with them.
  for (fs::path made = root; made != existing && made.has_parent_path(); made = made.parent_path())
    if (!syncFolder(made.parent_path())) return false;
  return true;
}

Status unusableFolder(const fs::path& root) {
  return Error::invalidOperation("The bundle cache folder " + root.string() + " is not usable.");
}

// Stores an entry: the folder, the durable write, and the folder an older layout kept for the
// URL removed. Any thread.
Status writeEntry(const fs::path& root, const fs::path& file, std::string_view url, const Hash128& hash,
                  std::string_view bytes) {
  if (!ensureFolder(root)) return unusableFolder(root);
  Status written = writeDurably(file, entryHeader(url, hash), bytes);
  if (!written) return Error::invalidOperation("Bundle cache: " + written.message());
  std::error_code ec;
  fs::path older = file;
  older.replace_extension();
  fs::remove_all(older, ec);
  return {};
}

// The bundle check made before anything is stored, so a broken download never counts as cached.
std::optional<rx::Error> checkDownload(const std::string& url, const std::string& bytes) {
  auto check = AssetBundle::openMemory(bytes, bundleNameFromUrl(url));
  if (!check.ok()) return invalidBundle(url, check.message());
  (*check)->unload(true);
  return std::nullopt;
}

}  // namespace

// ---- the cache ----------------------------------------------------------------------------------

BundleDownloadCache::BundleDownloadCache(fs::path root) : root_(std::move(root)) {}

BundleDownloadCache& BundleDownloadCache::instance() {
  static BundleDownloadCache cache{fs::path()};
  fs::path want = fs::path(App::persistentDataPath()) / "BundleCache";
  if (cache.root_ != want) cache.root_ = want;
  return cache;
}

bool BundleDownloadCache::ready() const { return ensureFolder(root_); }

fs::path BundleDownloadCache::entryFile(std::string_view url) const {
  return root_ / (Hash128::ofBytes(url).toString() + ".bundle");
}

bool BundleDownloadCache::isCached(std::string_view url, const Hash128& hash) const {
  if (!hash.isValid()) return false;
  // The file is named by the URL's digest; the URL in its header settles a collision.
  const fs::path file = entryFile(url);
  if (InFlight::get().contains(file)) return false;
  auto header = readEntryHeader(file);
  return header && header->complete && header->hash == hash && header->url == url;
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

BundleOpenResult BundleDownloadCache::openEntry(const std::string& url, const Hash128& hash, bool justWritten) {
  const fs::path file = entryFile(url);
  auto header = readEntryHeader(file);
  if (!header || header->hash != hash || header->url != url)
    return rx::Error::invalidOperation("Bundle cache: no stored copy of " + url + " under " + hash.toString());
  auto r = AssetBundle::openFileAt(file, header->size, bundleNameFromUrl(url));
  if (!r.ok()) {
    if (!justWritten) Log::warning("Bundle cache: dropping a stored copy that does not open: " + r.message());
    std::error_code ec;
    fs::remove(file, ec);
    if (justWritten) return invalidBundle(url, r.message());
  }
  return r;
}

BundleOpenResult BundleDownloadCache::store(const std::string& url, const Hash128& hash, const std::string& bytes) {
  if (!ready()) return rx::Error::invalidOperation(unusableFolder(root_).message());
  if (auto bad = checkDownload(url, bytes)) return *bad;
  Status written = writeEntry(root_, entryFile(url), url, hash, bytes);
  if (!written) return rx::Error::invalidOperation(written.message());
  return openEntry(url, hash, true);
}

rx::Observable<std::shared_ptr<AssetBundle>> BundleDownloadCache::load(std::string url, Hash128 hash) {
  using B = std::shared_ptr<AssetBundle>;
  if (!hash.isValid()) return loadUncached(std::move(url));
  BundleDownloadCache self = *this;  // a cache is its folder; the copy keeps the operation independent
  return rx::Observable<B>([self, url, hash](rx::Observer<B> o) mutable {
    // Set when the subscriber lets go; a write in flight then ends unseen.
    auto cancelled = std::make_shared<bool>(false);
    auto fetchAndStore = [self, url, hash, o, cancelled]() mutable -> rx::Disposable {
      auto fetcher = fetcherFor(url);
      if (!fetcher) {
        failLater(o, rx::Error::notSupported("No fetcher for " + url));
        return {};
      }
      auto arrived = std::make_shared<bool>(false);
      return fetcher->fetch(url).subscribe(
          [self, url, hash, o, cancelled, arrived](const std::string& bytes) mutable {
            *arrived = true;
            if (!self.ready()) return o.onError(rx::Error::invalidOperation(unusableFolder(self.root_).message()));
            if (auto bad = checkDownload(url, bytes)) return o.onError(*bad);
            // Written and synced on a writer thread; delivered on the main thread once on disk
            // (a post from another thread does not attach the scheduler to the loop itself).
            rx::MainThreadScheduler::attach();
            EntryWriters::get().submit([self, url, hash, o, cancelled, bytes]() mutable {
              Status written = writeEntry(self.root_, self.entryFile(url), url, hash, bytes);
              rx::MainThreadScheduler::post([self, url, hash, o, cancelled, written]() mutable {
                if (*cancelled || o.isStopped()) return;
                if (!written) return o.onError(rx::Error::invalidOperation(written.message()));
                auto r = self.openEntry(url, hash, true);
                if (!r.ok()) return o.onError(r.error());
                o.onNext(*r);
                o.onCompleted();
              });
            });
          },
          [o](const rx::Error& e) { o.onError(e); },
          [o, arrived] {
            if (!*arrived) o.onCompleted();
          });
    };
    auto inner = std::make_shared<rx::Disposable>();
    if (!self.isCached(url, hash)) {
      *inner = fetchAndStore();
    } else {
      // Served from the stored copy at the next update, like any other bundle request.
      rx::MainThreadScheduler::post([self, url, hash, o, fetchAndStore, inner]() mutable {
        if (o.isStopped()) return;
        auto r = self.openEntry(url, hash, false);
        if (r.ok()) {
          o.onNext(*r);
          return o.onCompleted();
        }
        *inner = fetchAndStore();
      });
    }
    return rx::Disposable([inner, cancelled] {
      *cancelled = true;
      inner->dispose();
    });
  });
}

BundleOpenResult BundleDownloadCache::loadBlocking(const std::string& url, const Hash128& hash) {
  if (!hash.isValid()) return loadUncachedBlocking(url);
  if (isCached(url, hash)) {
    auto r = openEntry(url, hash, false);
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
