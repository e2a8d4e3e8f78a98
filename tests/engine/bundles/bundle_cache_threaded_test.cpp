// The bundle download cache against real files and a loopback HTTP server that counts requests.
// The server runs on its own thread, hence "threaded".
#include <gtest/gtest.h>

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/bundles/Bundle.h"
#include "engine/bundles/BundleBuilder.h"
#include "engine/bundles/BundleDownloadCache.h"
#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Runtime.h"
#if HALVORN_BUNDLES_WEB
#include "engine/web/WebRequest.h"
#include "support/LoopbackHttp.h"
#include "support/TestSupport.h"
#endif

namespace fs = std::filesystem;
using namespace engine;

namespace {

// Reads raw bytes, so bundles can be compared exactly. A file that cannot be opened gives an empty
// string, not an exception.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An http fetcher for the test over cpp-httplib: blocking GET, result handed to the main thread.
class LoopbackFetcher : public BundleFetcher {
 public:
  // The GET blocks the thread that subscribes, but its outcome is posted to the main thread, so
  // the subscriber hears nothing until a later frame. run() checks exactly that.
  rx::Observable<std::string> fetch(const std::string& url) override {
    return rx::Observable<std::string>([this, url](rx::Observer<std::string> o) {
      engine::Result<std::string> r = fetchBlocking(url);
      rx::MainThreadScheduler::post([r, o] {
        // An error ends the sequence, so onNext and onCompleted have to be skipped after it.
        if (!r) return o.onError(fetchError(r.error()));
        o.onNext(*r);
        o.onCompleted();
      });
      return rx::Disposable{};
    });
  }
  engine::Result<std::string> fetchBlocking(const std::string& url) override {
    size_t hostStart = url.find("//") + 2;
    size_t pathStart = url.find('/', hostStart);
    httplib::Client client(url.substr(0, pathStart));
    auto res = client.Get(url.substr(pathStart));
    // Without a response there is no status to read, so this test has to come first.
    if (!res) return engine::Error::network("Cannot connect [GET] " + url);
    // The tests compare this text whole, so it must match what the engine's own web requests
    // report.
    if (res->status >= 400) return engine::Error::http("HTTP" + std::to_string(res->status) + " [GET] " + url);
    return res->body;
  }
};

// Builds one real bundle holding hello.txt, serves it over loopback and counts the requests, so a
// test can tell a stored copy from a download. Each test gets a folder and a server of its own.
class BundleCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_ / "in" / "Assets" / "Data");
    std::ofstream(tmp_ / "in" / "Assets" / "Data" / "hello.txt") << "hello";
    BundleBuildOptions o;
    o.input = tmp_ / "in";
    o.output = tmp_ / "out";
    auto r = buildBundles({{"data", {"Assets/Data"}, {}}}, o);
    ASSERT_TRUE(r.ok()) << r.message();
    bundlePath_ = r->bundles[0].path;
    hash_ = r->bundles[0].hash;
    bytes_ = readAll(bundlePath_);

    // Handlers run off the test's thread, hence the atomic counter and the lock around served_.
    // The ETag comes from the body's length, so serving a body of another length changes it.
    srv_->Get("/bundles/data", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      std::lock_guard lock(servedMutex_);
      res.set_content(served_, "application/octet-stream");
      res.set_header("ETag", "\"v" + std::to_string(served_.size()) + "\"");
    });
    // The body is longer than a bundle header, so it is refused for its magic and not as
    // truncated.
    srv_->Get("/bundles/bad", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.set_content("this is not a bundle, though it is long enough for a header", "text/plain");
    });
    ASSERT_TRUE(srv_.start());
    base_ = srv_.baseUrl();
    serve(bytes_);
    // The engine's own web requests when the build has them; a cpp-httplib client otherwise.
    auto web = defaultHttpFetcher();
    setHttpFetcher(web ? web : std::make_shared<LoopbackFetcher>());
    Log::setEcho(false);
  }
  void TearDown() override {
    Log::setEcho(true);
    // The fetcher is a global setting, which one test sets to null, so the default is put back for
    // whatever runs next.
    setHttpFetcher(defaultHttpFetcher());
#if HALVORN_BUNDLES_WEB
    WebRequest::closeIdleConnections();  // else the server waits out their keep-alive
#endif
    // The handlers use requests_, which is declared after srv_ and so destroyed before it. The
    // server has to stop here and not in its destructor.
    srv_.stop();
    App::reset();
  }

  // Runs a load to its end; the bundle, or null with the error's description in *error.
  std::shared_ptr<AssetBundle> run(const rx::Observable<std::shared_ptr<AssetBundle>>& op,
                                   std::string* error = nullptr) {
    std::shared_ptr<AssetBundle> got;
    bool done = false;
    // A missing bundle and a failed load both leave got null. *error is written only on failure,
    // so after a success it still holds the text of an earlier load.
    op.subscribe([&](const std::shared_ptr<AssetBundle>& b) { got = b; },
                 [&](const rx::Error& e) {
                   done = true;
                   if (error) *error = e.describe();
                 },
                 [&] { done = true; });
    // Even a load answered from the stored copy must wait for a frame, so callers see one order of
    // events whatever the source.
    EXPECT_FALSE(done) << "delivered during the call";
    // Web transfers move on in the frames' poll phase; give them real time between frames.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The limit is in real time, so a load that never ends fails the test after ten seconds and
    // does not hang it. Each step advances the loop by 0.02.
    while (!done && std::chrono::steady_clock::now() < until) {
      rt_.loop().step(0.02);
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(done);
    return got;
  }
  // Swaps the body for later requests, under the lock because a handler may be copying it.
  void serve(std::string bytes) {
    std::lock_guard lock(servedMutex_);
    served_ = std::move(bytes);
  }
  // Counts regular files at any depth, leaving out those named "url". A folder that does not exist
  // sets ec and gives 0; increment(ec) ends the walk on an error where ++ would throw.
  size_t storedFiles(const BundleDownloadCache& cache) {
    size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(cache.root(), ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file() && it->path().filename() != "url") ++n;
    return n;
  }

  Runtime rt_;
  // Must stay above tmp_, which is initialised from its path.
  testsupport::TempDir dir_{"halvorn-bcache"};
  fs::path tmp_ = dir_.path, bundlePath_;
  Hash128 hash_;
  std::string bytes_;
  std::mutex servedMutex_;
  std::string served_;
  testsupport::LoopbackHttpServer srv_;
  std::string base_;
  // Counts only the two routes registered in SetUp; a 404 for another path does not show here.
  std::atomic<int> requests_{0};
};

TEST_F(BundleCacheTest, SecondRequestIsServedWithoutNetwork) {
  BundleDownloadCache cache(tmp_ / "cache");
  EXPECT_TRUE(cache.ready());
  const std::string url = base_ + "/bundles/data";
  EXPECT_FALSE(cache.isCached(url, hash_));

  auto first = run(cache.load(url, hash_));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name(), "data");
  EXPECT_EQ(first->loadAsset<TextAsset>("hello")->text(), "hello");
  EXPECT_EQ(requests_, 1);
  EXPECT_TRUE(cache.isCached(url, hash_));
  first->unload(true);

  auto second = run(cache.load(url, hash_));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->loadAsset<TextAsset>("hello")->text(), "hello");
  EXPECT_EQ(requests_, 1);  // from the stored copy
  second->unload(true);
  auto blocking = cache.loadBlocking(url, hash_);
  ASSERT_TRUE(blocking.ok()) << blocking.message();
  EXPECT_EQ(requests_, 1);
  (*blocking)->unload(true);

  // Another hash for the URL fetches again and replaces the stored copy.
  Hash128 next = Hash128::fromWords(0, 0, 0, 2);
  EXPECT_FALSE(cache.isCached(url, next));
  // The server still sends the same bytes, whose hash is not next, and the load succeeds: the hash
  // tells versions apart and is not checked against the content.
  ASSERT_NE(run(cache.load(url, next)), nullptr);
  EXPECT_EQ(requests_, 2);
  EXPECT_TRUE(cache.isCached(url, next));
  EXPECT_FALSE(cache.isCached(url, hash_));
  // One file, not two: the copy under the old hash is gone.
  EXPECT_EQ(storedFiles(cache), 1u);

  // No hash: no cache.
  ASSERT_NE(run(cache.load(url, Hash128{})), nullptr);
  // A default hash is not valid, so the load goes to the server although a copy for this URL is
  // stored.
  EXPECT_EQ(requests_, 3);
  ASSERT_TRUE(BundleDownloadCache::loadUncachedBlocking(url).ok());
  EXPECT_EQ(requests_, 4);

  EXPECT_TRUE(cache.clear());
  EXPECT_FALSE(cache.isCached(url, next));
  // Loading the same URL and hash after clear() costs a request again, the fifth.
  ASSERT_NE(run(cache.load(url, next)), nullptr);
  EXPECT_EQ(requests_, 5);
}

TEST_F(BundleCacheTest, BadDownloadsAreNotStored) {
  BundleDownloadCache cache(tmp_ / "cache");
  std::string error;
  const std::string bad = base_ + "/bundles/bad";
  EXPECT_EQ(run(cache.load(bad, hash_), &error), nullptr);
  // The text is layered: the error kind, the cache's message with the URL, then the reader's own
  // message, which calls the bundle "bad" after the last part of the URL.
  EXPECT_EQ(error,
            "InvalidData: Invalid AssetBundle. " + bad + ": Invalid AssetBundle bad: not a bundle file (bad magic)");
  EXPECT_FALSE(cache.isCached(bad, hash_));
  EXPECT_EQ(storedFiles(cache), 0u);

  const std::string missing = base_ + "/bundles/none";
  // No handler is registered for this path, so the server answers 404.
  EXPECT_EQ(run(cache.load(missing, hash_), &error), nullptr);
  EXPECT_EQ(error, "HttpException: HTTP404 [GET] " + missing);
  auto blocking = cache.loadBlocking(missing, hash_);
  EXPECT_FALSE(blocking.ok());
  EXPECT_EQ(blocking.error().typeName(), "HttpException");

  // A truncated download is refused the same way.
  serve(bytes_.substr(0, bytes_.size() / 2));
  EXPECT_EQ(run(cache.load(base_ + "/bundles/data", hash_), &error), nullptr);
  // Only one word is compared, since the full message holds byte counts that depend on the built
  // bundle.
  EXPECT_NE(error.find("truncated"), std::string::npos) << error;
  EXPECT_FALSE(cache.isCached(base_ + "/bundles/data", hash_));

  // Without an http fetcher, http is not supported.
  setHttpFetcher(nullptr);
  // The refusal too arrives in a frame and not during the call, as run() insists.
  EXPECT_EQ(run(cache.load(base_ + "/bundles/data", hash_), &error), nullptr);
  EXPECT_EQ(error, "NotSupported: No fetcher for " + base_ + "/bundles/data");
}

#if HALVORN_BUNDLES_WEB
// The engine's fetcher keeps the ETag of each URL's last answer, in both forms; a failure keeps
// the one before.
TEST_F(BundleCacheTest, TheWebFetcherKeepsEachUrlsLastETag) {
  auto web = defaultHttpFetcher();
  const std::string url = base_ + "/bundles/data";
  EXPECT_EQ(web->lastETag(url), std::nullopt);
  ASSERT_NE(run(BundleDownloadCache::loadUncached(url)), nullptr);
  EXPECT_EQ(web->lastETag(url), "\"v" + std::to_string(bytes_.size()) + "\"");
  // One more byte makes the length, and so the ETag, differ. The body is no longer a valid bundle,
  // which does not matter to fetchBlocking: it hands over bytes without opening them.
  serve(bytes_ + "x");
  ASSERT_TRUE(web->fetchBlocking(url));
  EXPECT_EQ(web->lastETag(url), "\"v" + std::to_string(bytes_.size() + 1) + "\"");
  auto missing = web->fetchBlocking(base_ + "/bundles/none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(engine::ErrorKind::Http));
  EXPECT_EQ(missing.message(), "HTTP404 [GET] " + base_ + "/bundles/none");
  EXPECT_EQ(web->lastETag(base_ + "/bundles/none"), std::nullopt);
  EXPECT_EQ(web->lastETag(url), "\"v" + std::to_string(bytes_.size() + 1) + "\"");
}
#endif

TEST_F(BundleCacheTest, FileUrlsAndPaths) {
  BundleDownloadCache cache(tmp_ / "cache");
  const std::string url = "file://" + bundlePath_.string();
  auto b = run(cache.load(url, hash_));
  ASSERT_NE(b, nullptr);
  b->unload(true);
  fs::remove(bundlePath_);  // served from the stored copy now
  b = run(cache.load(url, hash_));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->loadAsset<TextAsset>("hello")->text(), "hello");
  b->unload(true);
  std::string error;
  // No copy is stored under this hash, so the cache must go to the source file, which was removed
  // above.
  EXPECT_EQ(run(cache.load(url, Hash128::fromWords(0, 0, 0, 9)), &error), nullptr);
  EXPECT_EQ(error, "NetworkException: Cannot read file [GET] " + url);

  // A stored copy damaged on disk is dropped and fetched again.
  std::ofstream(bundlePath_, std::ios::binary) << bytes_;
  fs::path stored;
  // The copy is still found here, so the failed load under another hash did not remove it.
  for (auto& e : fs::directory_iterator(cache.root()))
    if (e.is_regular_file()) stored = e.path();
  ASSERT_FALSE(stored.empty());
  std::ofstream(stored, std::ios::binary | std::ios::trunc) << "garbage";
  // The answer depends on what the stored file contains, not just on its being there.
  EXPECT_FALSE(cache.isCached(url, hash_));
  b = run(cache.load(url, hash_));
  ASSERT_NE(b, nullptr);
  // Compares only the end, because the stored file starts with a header of the cache's own before
  // the bundle's bytes.
  EXPECT_TRUE(readAll(stored).ends_with(bytes_));
  b->unload(true);

  // A plain path, uncached and blocking.
  auto plain = BundleDownloadCache::loadUncachedBlocking(bundlePath_.string());
  ASSERT_TRUE(plain.ok()) << plain.message();
  (*plain)->unload(true);
}

TEST(BundleCacheUrlTest, FileUrlsToPaths) {
  // A null path means the URL must be refused. An empty host and localhost both mean this machine,
  // percent escapes are decoded, and "..", a foreign host or an encoded zero byte gives no path.
  const std::pair<const char*, const char*> table[] = {
      {"file:///data/D/Bundle/Android", "/data/D/Bundle/Android"},
      {"file://localhost/data/x", "/data/x"},
      {"file:/data/x", "/data/x"},
      {"file:///data/with%20space", "/data/with space"},
      {"/plain/path", "/plain/path"},
      {"relative/path", "relative/path"},
      {"file:///data/../etc/passwd", nullptr},
      {"../up", nullptr},
      {"file://otherhost/data/x", nullptr},
      {"http://127.0.0.1/x", nullptr},
      {"file:///a%00b", nullptr},
  };
  for (const auto& [url, path] : table) {
    auto p = pathFromFileUrl(url);
    if (!path) {
      EXPECT_FALSE(p) << url;
    } else {
      ASSERT_TRUE(p) << url;
      EXPECT_EQ(p->string(), path) << url;
    }
  }
  // The folders and the query are dropped, but a suffix such as "_abc" stays in the name.
  EXPECT_EQ(bundleNameFromUrl("http://h/D/Bundle/ui/login_abc?x=1"), "login_abc");
  EXPECT_NE(fetcherFor("file:///x"), nullptr);
  EXPECT_NE(fetcherFor("/x"), nullptr);
  EXPECT_EQ(fetcherFor("ftp://h/x"), nullptr);
#if HALVORN_BUNDLES_WEB
  // With the web module built in, http and https go through engine web requests by default.
  ASSERT_NE(defaultHttpFetcher(), nullptr);
  EXPECT_EQ(fetcherFor("https://h/x"), defaultHttpFetcher());
  // The scheme is matched without regard to case.
  EXPECT_EQ(fetcherFor("HTTP://h/x"), defaultHttpFetcher());
#endif
}

TEST(BundleCacheReadyTest, ReadyOnceItsFolderIsUsable) {
  // The process id keeps test processes running at the same time out of each other's folder.
  auto tmp = fs::temp_directory_path() / ("halvorn-bcache-ready-" + std::to_string(getpid()));
  fs::create_directories(tmp);
  std::ofstream(tmp / "file") << "x";
  // The parent is a regular file, so the cache folder cannot be created under it.
  EXPECT_FALSE(BundleDownloadCache(tmp / "file" / "cache").ready());
  EXPECT_TRUE(BundleDownloadCache(tmp / "cache").ready());
  EXPECT_FALSE(BundleDownloadCache(fs::path()).ready());

  AppConfig config;
  config.dataPath = (tmp / "data").string();
  // Comes before the first use of instance(), whose root lies under the configured data path.
  App::configure(config);
  EXPECT_EQ(BundleDownloadCache::instance().root(), fs::path(App::persistentDataPath()) / "BundleCache");
  EXPECT_TRUE(BundleDownloadCache::instance().ready());
  App::reset();
  std::error_code ec;
  // With an error code, a failed clean-up neither throws nor fails the test.
  fs::remove_all(tmp, ec);
}

}  // namespace
