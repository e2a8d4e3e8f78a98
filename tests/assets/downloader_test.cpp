// The download pipeline against the loopback storage server with scripted faults: file and bundle
// downloaders, batch counters and task weights, and the loader's batch building.
#include <gtest/gtest.h>

#include <map>

#include "assets/Downloader.h"
#include "assets_test_support.h"

namespace assetstest {
namespace {

using testsupport::readFile;

std::string sized(size_t n, char c = 'x') { return std::string(n, c); }

// Serves files from one folder under tmp_ and saves into another, so a file found under saved()
// was put there by a downloader or by the test itself. A test writes its files, calls faulty() to
// start the server, and only then url() or file(), because url() dereferences store_.
class DownloaderTest : public AssetsFixture {
 protected:
  fs::path served() const { return tmp_ / "srv"; }
  fs::path saved() const { return tmp_ / "out"; }

  // The keys of faults are request paths with their leading slash, such as "/e.txt". Calling it
  // again replaces store_, so request counts taken from the earlier server don't carry over.
  devserver::Server& faulty(std::map<std::string, devserver::Fault> faults = {}) {
    devserver::Options o;
    o.root = served().string();
    o.signedReads = false;
    o.faults = std::move(faults);
    fs::create_directories(served());
    store_ = testsupport::startDevServer(o);
    return *store_;
  }
  std::string url(const std::string& path) const { return store_->baseUrl() + "/" + path; }

  // One path names both the URL and the place under saved(), so two downloaders made for the same
  // path share a SavePath. An empty etag stands for a caller that has nothing stored to compare
  // with.
  std::shared_ptr<FileDownloader> file(const std::string& path, std::string etag = {}) {
    auto d = std::make_shared<FileDownloader>();
    d->Url = url(path);
    d->SavePath = (saved() / path).string();
    d->ETag = std::move(etag);
    return d;
  }

  // Works without a server too, since a test that never called faulty() still passes through
  // TearDown. It leaves store_ set, so the stopped server stays allocated until it is replaced or
  // reset.
  void stopStore() {
    // Idle kept-alive connections would hold the server's stop for its keep-alive time.
    engine::WebRequest::closeIdleConnections();
    if (store_) store_->stop();
  }
  // The server goes first because its root lies under tmp_, which belongs to the base fixture.
  void TearDown() override {
    stopStore();
    store_.reset();
    AssetsFixture::TearDown();
  }

  std::unique_ptr<devserver::Server> store_;
};

// Records the order and count of a downloader's events.
struct EventLog {
  std::vector<std::string> events;
  // The callbacks keep the address of this log, so it must neither move nor go out of scope while
  // the downloader can still raise events.
  void follow(Downloader& d) {
    d.OnHeadFetchedEvent([this](Downloader&) { events.push_back("head"); });
    d.OnDownloadedEvent([this](Downloader&) { events.push_back("done"); });
  }
};

TEST_F(DownloaderTest, FileIsFetchedWithItsSizeAndReplacesTheOldCopy) {
  writeFile(served() / "a.bin", sized(5000, 'n'));
  faulty();
  auto d = file("a.bin");
  writeFile(d->SavePath, "old copy");
  EventLog log;
  log.follow(*d);

  std::vector<float> progress;
  auto r = run(d->Download([&](float v) { progress.push_back(v); }));
  ASSERT_TRUE(r.completed) << (r.error ? r.error->describe() : "");
  EXPECT_EQ(readFile(d->SavePath), sized(5000, 'n'));
  // The body is collected at the temporary path and moved onto SavePath once complete, so nothing
  // may remain there after a successful run.
  EXPECT_FALSE(fs::exists(d->EffectiveTempPath()));
  EXPECT_TRUE(d->IsHeadFetched());
  EXPECT_TRUE(d->IsDownloaded());
  EXPECT_EQ(d->Size(), 5000);
  EXPECT_EQ(log.events, (std::vector<std::string>{"head", "done"}));
  // Has to stop the test when empty, because back() on an empty vector is undefined.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.f);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(store_->headCount(), 1);
  // requestCount() includes header requests: one HEAD plus one GET makes 2.
  EXPECT_EQ(store_->requestCount(), 2);

  // Current now: a second download sends nothing and only reports completion.
  progress.clear();
  auto again = run(d->Download([&](float v) { progress.push_back(v); }));
  EXPECT_TRUE(again.completed);
  // The skipped download still delivers one value, a null request, so subscribers waiting for a
  // value are served, but they must check it before use.
  ASSERT_EQ(again.values.size(), 1u);
  EXPECT_EQ(again.values[0], nullptr);
  EXPECT_EQ(progress, std::vector<float>{1.f});
  EXPECT_EQ(store_->requestCount(), 2);
}

TEST_F(DownloaderTest, SaveCallbacksSeeTheRequestAndTheirFailureLeavesTheItemNotCurrent) {
  writeFile(served() / "b.txt", "body");
  faulty();
  auto d = file("b.txt");
  std::vector<std::string> calls;
  std::string storedETag;
  // Runs while the new body is still at the temporary path. SavePath shows the state before the
  // move, hence "none" on a first download.
  d->BeforeSave = [&](const FileDownloader::CallbackParam& p) {
    calls.push_back("before:" + std::string(fs::exists(p.Downloader->SavePath) ? "old" : "none"));
  };
  // Runs after the move, so SavePath already reads as the new body, and the request is still there
  // to give its response headers.
  d->AfterSave = [&](const FileDownloader::CallbackParam& p) {
    calls.push_back("after:" + readFile(p.Downloader->SavePath));
    storedETag = GetETag(*p.Request).value_or("");
  };
  ASSERT_TRUE(run(d->Download()).completed);
  EXPECT_EQ(calls, (std::vector<std::string>{"before:none", "after:body"}));
  EXPECT_FALSE(storedETag.empty());

  // The ETag stored by AfterSave makes the next downloader skip the body.
  auto next = file("b.txt", storedETag);
  ASSERT_TRUE(run(next->Download()).completed);
  EXPECT_TRUE(next->IsDownloaded());
  EXPECT_EQ(store_->requestCount(), 3);  // HEAD + GET, then one HEAD

  auto failing = file("b.txt");
  // The first download left b.txt under saved(), so this item needs a path of its own for the
  // check that no file appeared to mean anything.
  failing->SavePath = (saved() / "c.txt").string();
  // An exception thrown in the callback comes out as the stream's error with its message kept, and
  // not as a throw from Download().
  failing->BeforeSave = [](const FileDownloader::CallbackParam&) { throw std::runtime_error("disk full"); };
  auto r = run(failing->Download());
  ASSERT_TRUE(r.error.has_value());
  EXPECT_NE(r.error->message.find("disk full"), std::string::npos);
  // The flags are independent: the header step had succeeded before the save failed, so it stays
  // marked, and only IsDownloaded() is withheld.
  EXPECT_TRUE(failing->IsHeadFetched());
  EXPECT_FALSE(failing->IsDownloaded());
  EXPECT_FALSE(fs::exists(failing->SavePath));

  // A move that fails leaves the old copy where it was, whole.
  auto unmoved = file("b.txt");
  writeFile(unmoved->SavePath, "old");
  // Deleting the temporary file just before the move leaves the move without a source. Had
  // SavePath been cleared in advance, "old" would be lost here.
  unmoved->BeforeSave = [](const FileDownloader::CallbackParam& p) { fs::remove(p.Downloader->EffectiveTempPath()); };
  auto m = run(unmoved->Download());
  ASSERT_TRUE(m.error.has_value());
  EXPECT_FALSE(unmoved->IsDownloaded());
  EXPECT_EQ(readFile(unmoved->SavePath), "old");
}

TEST_F(DownloaderTest, ETagComparison) {
  struct Case {
    const char* name;
    std::optional<devserver::Fault> fault;
    bool useServerETag;  // the caller's ETag is the one the server answers now
    bool downloaded;     // the body was fetched
  };
  // A body is skipped only when the caller's ETag equals the one in the header answer. The last
  // two rows cover the traps: an ETag that differs on each answer, and two missing values, which
  // must not count as equal.
  const Case cases[] = {
      {"same ETag skips the body", std::nullopt, true, false},
      {"other ETag fetches", std::nullopt, false, true},
      {"changing ETag never matches", devserver::Fault::ChangingETag, true, true},
      {"absent answer and empty ETag never match", devserver::Fault::NoETag, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults are handed over when a server starts, so each row needs a server of its own.
    stopStore();
    writeFile(served() / "e.txt", "etag body");
    std::map<std::string, devserver::Fault> faults;
    if (c.fault) faults["/e.txt"] = *c.fault;
    faulty(faults);
    std::string etag;
    if (c.useServerETag) {
      // This extra HEAD reads the ETag as a caller would have stored it. In the changing row the
      // downloader's own HEAD then gets a different one, so even a value taken moments ago doesn't
      // match.
      auto head = run(SendAsObservable(engine::WebRequest::head(url("e.txt"))));
      ASSERT_EQ(head.values.size(), 1u);
      etag = GetETag(*head.values[0]).value_or("");
      // An empty value would quietly turn this row into the one without an ETag.
      ASSERT_FALSE(etag.empty());
    } else if (!c.fault) {
      // The NoETag row reaches neither branch and keeps etag empty, which is the case it is about.
      etag = "\"something-else\"";
    }
    // Every row saves to the same path, so a file left by the previous row would pass for a
    // fetched body.
    fs::remove_all(saved());
    auto d = file("e.txt", etag);
    ASSERT_TRUE(run(d->Download()).completed);
    // True in all rows, because a matching ETag also makes the item current. Only the file's
    // presence tells a skipped body from a fetched one.
    EXPECT_TRUE(d->IsDownloaded());
    EXPECT_EQ(fs::exists(d->SavePath), c.downloaded);
  }
}

TEST_F(DownloaderTest, NotModifiedMarksCurrentAndKeepsTheFile) {
  writeFile(served() / "n.txt", "new body");
  faulty({{"/n.txt", devserver::Fault::NotModified}});

  // The header step's 304 marks the item current; no body is asked for.
  auto d = file("n.txt");
  writeFile(d->SavePath, "kept");
  EventLog log;
  log.follow(*d);
  ASSERT_TRUE(run(d->Download()).completed);
  EXPECT_TRUE(d->IsDownloaded());
  EXPECT_EQ(log.events, (std::vector<std::string>{"head", "done"}));
  // The single request is the HEAD; a GET would make it 2.
  EXPECT_EQ(store_->requestCount(), 1);
  EXPECT_EQ(readFile(d->SavePath), "kept");

  // A 304 to the body request keeps SavePath and discards a leftover temporary file.
  auto direct = file("n.txt");
  writeFile(direct->SavePath, "kept");
  writeFile(direct->EffectiveTempPath(), "stale half body");
  // Calling DoDownload() directly leaves out the header step. Through Download() the 304 to the
  // HEAD would end the work before any body request was made.
  auto r = run(direct->DoDownload());
  ASSERT_TRUE(r.completed) << (r.error ? r.error->describe() : "");
  EXPECT_TRUE(direct->IsDownloaded());
  EXPECT_EQ(readFile(direct->SavePath), "kept");
  EXPECT_FALSE(fs::exists(direct->EffectiveTempPath()));
}

TEST_F(DownloaderTest, FailuresLeaveTheFlagsAndTheOldCopy) {
  writeFile(served() / "cut.bin", sized(200000, 'c'));
  writeFile(served() / "gone.txt", "gone");
  faulty({{"/cut.bin", devserver::Fault::CutBody}, {"/gone.txt", devserver::Fault::NotFound}});

  auto cut = file("cut.bin");
  writeFile(cut->SavePath, "previous");
  auto r = run(cut->Download());
  ASSERT_TRUE(r.error.has_value());
  // A transfer that breaks off is a NetworkException, while an error status from the server, as
  // for gone.txt below, is an HttpException.
  EXPECT_EQ(r.error->typeName(), "NetworkException");
  // The HEAD was answered in full before the body was cut, so its flag and the size of 200000 stay
  // although the download failed.
  EXPECT_TRUE(cut->IsHeadFetched());
  EXPECT_EQ(cut->Size(), 200000);
  EXPECT_FALSE(cut->IsDownloaded());
  EXPECT_EQ(readFile(cut->SavePath), "previous");

  auto gone = file("gone.txt");
  auto g = run(gone->FetchHead());
  ASSERT_TRUE(g.error.has_value());
  EXPECT_EQ(g.error->typeName(), "HttpException");
  EXPECT_FALSE(gone->IsHeadFetched());
  EXPECT_FALSE(gone->IsDownloaded());
}

TEST_F(DownloaderTest, FileUrlLeavingItsFolderIsRefusedWithoutARequest) {
  auto d = std::make_shared<FileDownloader>();
  // The two ".." steps take off "packaged" and "tmp", so the path would resolve to /etc/passwd,
  // outside the folder it starts in.
  d->Url = "file:///tmp/packaged/../../etc/passwd";
  d->SavePath = (saved() / "p").string();
  // No server runs in this test. Both steps are tried because either can be called without the
  // other, so each has to refuse the URL by itself.
  auto head = run(d->FetchHead());
  ASSERT_TRUE(head.error.has_value());
  EXPECT_EQ(head.error->kind, rx::ErrorKind::Argument);
  auto body = run(d->DoDownload());
  ASSERT_TRUE(body.error.has_value());
  EXPECT_FALSE(d->IsHeadFetched());
  EXPECT_FALSE(fs::exists(d->SavePath));
}

// A downloader whose header step reports nothing and whose download succeeds without a request.
class SilentDownloader : public Downloader {
 public:
  // The event is raised during the call itself, not on subscription, and the null request means
  // that no size becomes known.
  rx::Observable<WebRequestPtr> FetchHead(ProgressSink) override {
    OnHeadFetched(nullptr);
    return ReturnNull();
  }
  // Announces completion only. The head event that listeners expect first has to come from the
  // base class, and the batch counters depend on it.
  rx::Observable<WebRequestPtr> Download(ProgressSink) override {
    OnDownloaded(nullptr);
    return ReturnNull();
  }
};

TEST_F(DownloaderTest, BatchCountsSizesExactlyAndWeighsDownloads) {
  writeFile(served() / "k1", sized(1000));
  writeFile(served() / "k3", sized(3000));
  faulty();
  auto batch = BatchDownloader::Create();
  auto a = file("k1");
  auto b = file("k3");
  auto missing = file("nothing-here");
  batch->Add(a);
  // A null entry is ignored, so the count below is 3 and not 4.
  batch->Add(nullptr);
  batch->Add(b);
  batch->Add(missing);
  EXPECT_EQ(batch->Count(), 3);
  EXPECT_EQ(batch->PendingCount(), 3);

  // Before any header step every weight is 1.
  auto before = batch->DownloadTasks();
  ASSERT_EQ(before.size(), 3u);
  for (const auto& t : before) EXPECT_EQ(t.GetWeightOrDefault(), 1.f);

  std::vector<float> progress;
  auto heads = batch->FetchHeadTasks();
  ASSERT_EQ(heads.size(), 3u);
  // One at a time: the run ends with the first failure, so the missing item (last) must not
  // overtake the others' answers.
  auto r = run(RunDownloadTasks(heads, 1, [&](float v) { progress.push_back(v); }));
  ASSERT_TRUE(r.error.has_value());  // the missing one
  EXPECT_EQ(r.error->typeName(), "HttpException");
  EXPECT_EQ(batch->FetchedCount(), 2);
  EXPECT_EQ(batch->FetchedSize(), 4000u);
  EXPECT_EQ(batch->PendingSize(), 4000u);
  // Fetching headers doesn't finish an item, so all three are still pending, including the one
  // whose header step failed.
  EXPECT_EQ(batch->PendingCount(), 3);

  // Only the item whose header step failed is asked again; the one without a size weighs the average.
  EXPECT_EQ(batch->FetchHeadTasks().size(), 1u);
  // The missing file has no size, so it takes the mean of the known ones: (1000 + 3000) / 2 =
  // 2000.
  auto weighted = batch->DownloadTasks();
  ASSERT_EQ(weighted.size(), 3u);
  EXPECT_EQ(weighted[0].GetWeightOrDefault(), 1000.f);
  EXPECT_EQ(weighted[1].GetWeightOrDefault(), 3000.f);
  EXPECT_EQ(weighted[2].GetWeightOrDefault(), 2000.f);

  int64_t headsSent = store_->headCount();
  // Drops the values of the header run, which would otherwise break the check that progress never
  // falls.
  progress.clear();
  // The third task is left out because its 404 would end the run with an error.
  auto two = std::vector<DownloadTaskItem>{weighted[0], weighted[1]};
  auto d = run(RunDownloadTasks(two, 8, [&](float v) { progress.push_back(v); }));
  ASSERT_TRUE(d.completed) << (d.error ? d.error->describe() : "");
  EXPECT_EQ(store_->headCount(), headsSent);  // no header step again
  EXPECT_EQ(batch->PendingCount(), 1);
  // Each finished item takes its size off the pending sum: 4000 - 1000 - 3000 = 0. FetchedSize()
  // counts what the header steps reported and stays at 4000.
  EXPECT_EQ(batch->PendingSize(), 0u);
  EXPECT_EQ(batch->FetchedSize(), 4000u);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.f);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(readFile(a->SavePath), sized(1000));
  EXPECT_EQ(readFile(b->SavePath), sized(3000));
  EXPECT_EQ(batch->DownloadTasks().size(), 1u);
}

TEST_F(DownloaderTest, TheBatchRunsThroughTheTaskQueueWithTheHeaderStepsWeights) {
  writeFile(served() / "q1", sized(1000));
  writeFile(served() / "q3", sized(3000));
  faulty();
  auto batch = BatchDownloader::Create();
  auto a = file("q1");
  auto b = file("q3");
  batch->Add(a);
  batch->Add(b);

  TaskQueue heads = batch->FetchHeadTask();
  ASSERT_EQ(heads.Count(), 2);
  for (const auto& t : heads.All()) EXPECT_EQ(t.GetWeightOrDefault(), 1.f);
  ASSERT_TRUE(run(heads.ToObservable()).completed);
  // The queue is built anew on each call from the items that still lack their headers, so it is
  // empty once both have them.
  EXPECT_EQ(batch->FetchHeadTask().Count(), 0);

  // Has to be asked for after the header tasks have run; earlier, the sizes are unknown and both
  // weights would be 1.
  TaskQueue downloads = batch->DownloadTask();
  std::vector<float> weights;
  for (const auto& t : downloads.All()) weights.push_back(t.GetWeightOrDefault());
  EXPECT_EQ(weights, (std::vector<float>{1000.f, 3000.f}));
  std::vector<float> progress;
  auto r = run(downloads.ToObservable(MakeProgress([&](float v) { progress.push_back(v); })));
  ASSERT_TRUE(r.completed) << (r.error ? r.error->describe() : "");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.f);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(readFile(a->SavePath), sized(1000));
  EXPECT_EQ(readFile(b->SavePath), sized(3000));
  EXPECT_EQ(batch->DownloadTask().Count(), 0);
  EXPECT_EQ(batch->PendingCount(), 0);
}

TEST_F(DownloaderTest, PendingSizeNeverGoesBelowZero) {
  writeFile(served() / "s", sized(700));
  faulty();
  // Headers fetched before the batch saw the downloader: its size was never added.
  auto early = file("s");
  ASSERT_TRUE(run(early->FetchHead()).completed);
  auto batch = BatchDownloader::Create();
  // The batch counts through events, and this item's head event has already passed, so its 700
  // bytes are in neither sum.
  batch->Add(early);
  auto silent = std::make_shared<SilentDownloader>();
  batch->Add(silent);
  // Finishing the early item would take 700 from a pending sum of 0. In an unsigned count that
  // would wrap to a huge number, so the result has to stop at zero.
  ASSERT_TRUE(run(RunDownloadTasks(batch->DownloadTasks())).completed);
  EXPECT_EQ(batch->PendingCount(), 0);
  EXPECT_EQ(batch->PendingSize(), 0u);
  EXPECT_EQ(batch->FetchedCount(), 1);  // the silent one; the early one was counted by nobody
  EXPECT_EQ(batch->FetchedSize(), 0u);
}

TEST(DownloaderEvents, EachEventOnceHeadBeforeDone) {
  SilentDownloader d;
  std::vector<std::string> events;
  d.OnHeadFetchedEvent([&](Downloader&) { events.push_back("head"); });
  d.OnDownloadedEvent([&](Downloader&) { events.push_back("done"); });
  // Completion without a header step raises "head" first and then "done". The two calls after it
  // find both events already raised and add nothing.
  d.OnDownloaded(nullptr);
  d.OnHeadFetched(nullptr);
  d.OnDownloaded(nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"head", "done"}));
  EXPECT_FALSE(d.Size().has_value());
}

// ---- bundles ----------------------------------------------------------------------------------

class BundleBatchTest : public DownloaderTest {
 protected:
  // Login and shop share the dependency common, while solo has none, so tests can tell a bundle
  // that was named from one that was pulled in. The server must be running before the manifest is
  // loaded, since the loader fetches it by URL.
  void SetUp() override {
    DownloaderTest::SetUp();
    writeInputs({{"Assets/Common/common.txt", "common"},
                 {"Assets/Ui/Login/login.txt", "login text"},
                 {"Assets/Ui/Shop/shop.txt", "shop text"},
                 {"Assets/Solo/solo.txt", "solo"}});
    build({{"common", {"Assets/Common"}, {}},
           {"ui/login", {"Assets/Ui/Login"}, {"common"}},
           {"ui/shop", {"Assets/Ui/Shop"}, {"common"}},
           {"solo", {"Assets/Solo"}, {}}},
          false, served() / "Bundle");
    faulty();
    loader_ = makeLoader();
    auto m = run(loader_->LoadManifest(url("Bundle/Android")));
    ASSERT_TRUE(m.completed) << (m.error ? m.error->describe() : "");
    // The root is the manifest's URL without its last segment, and bundle names are appended to
    // it.
    ASSERT_EQ(loader_->RootUrl(), url("Bundle/"));
  }
  // The static_cast is unchecked, so pass only batches that hold nothing but AssetBundleDownloader
  // items.
  static std::vector<std::string> urls(const BatchDownloader& b) {
    std::vector<std::string> out;
    for (const auto& d : b.Downloaders()) out.push_back(static_cast<AssetBundleDownloader&>(*d).Url);
    return out;
  }
  // Returns null after recording a failure when no batch came, so callers assert on the result
  // before they use it.
  BatchDownloaderPtr batchOf(std::vector<std::string> names, bool deps = true, std::optional<double> interval = {}) {
    auto r = run(AssetLoader::Download(std::move(names), deps, interval));
    EXPECT_EQ(r.values.size(), 1u) << (r.error ? r.error->describe() : "");
    return r.values.empty() ? nullptr : r.values[0];
  }

  AssetLoaderInstance* loader_ = nullptr;
};

TEST_F(BundleBatchTest, NamesAndDependenciesYieldOneDownloaderEach) {
  // "UI/Login" is lower-cased and brings ui/login, then common. "ui/shop" adds only itself, as
  // common is already there, the next two names are repeats, and the unknown "no/such" is left out
  // without failing the batch.
  auto b = batchOf({"UI/Login", "ui/shop", "common", "ui/login", "no/such"});
  ASSERT_TRUE(b);
  EXPECT_EQ(urls(*b), (std::vector<std::string>{url("Bundle/ui/login"), url("Bundle/common"), url("Bundle/ui/shop")}));
  EXPECT_EQ(b->PendingCount(), 3);

  auto noDeps = batchOf({"ui/login"}, false);
  ASSERT_TRUE(noDeps);
  EXPECT_EQ(urls(*noDeps), std::vector<std::string>{url("Bundle/ui/login")});
}

TEST_F(BundleBatchTest, FetchesIntoTheCacheAndLeavesCachedBundlesOut) {
  auto b = batchOf({"ui/login"});
  ASSERT_TRUE(b);
  ASSERT_TRUE(run(RunDownloadTasks(b->FetchHeadTasks())).completed);
  EXPECT_EQ(b->FetchedCount(), 2);
  uint64_t expected =
      fs::file_size(served() / "Bundle" / "ui" / "login") + fs::file_size(served() / "Bundle" / "common");
  EXPECT_EQ(b->FetchedSize(), expected);
  EXPECT_EQ(b->PendingSize(), expected);

  std::vector<float> progress;
  auto d = run(RunDownloadTasks(b->DownloadTasks(), 8, [&](float v) { progress.push_back(v); }));
  ASSERT_TRUE(d.completed) << (d.error ? d.error->describe() : "");
  EXPECT_EQ(b->PendingCount(), 0);
  EXPECT_EQ(b->PendingSize(), 0u);
  EXPECT_EQ(progress.back(), 1.f);
  auto& cache = engine::BundleDownloadCache::instance();
  const auto* manifest = loader_->Manifest();
  // The cache is asked with URL and hash together, the same pair a bundle downloader is built
  // from.
  EXPECT_TRUE(cache.isCached(url("Bundle/ui/login"), manifest->getAssetBundleHash("ui/login")));
  EXPECT_TRUE(cache.isCached(url("Bundle/common"), manifest->getAssetBundleHash("common")));

  // Cached bundles are not queued again.
  auto again = batchOf({"ui/login", "ui/shop"});
  ASSERT_TRUE(again);
  EXPECT_EQ(urls(*again), std::vector<std::string>{url("Bundle/ui/shop")});

  // A downloader that finds its bundle cached at the header step is current without a request.
  auto late = std::make_shared<AssetBundleDownloader>(url("Bundle/common"), manifest->getAssetBundleHash("common"));
  auto batch = BatchDownloader::Create();
  batch->Add(late);
  int64_t sent = store_->requestCount();
  std::vector<float> headProgress;
  ASSERT_TRUE(run(late->FetchHead([&](float v) { headProgress.push_back(v); })).completed);
  EXPECT_EQ(store_->requestCount(), sent);
  EXPECT_TRUE(late->IsDownloaded());
  // The head event still fires for a cached bundle, so it counts as fetched, but no answer gave a
  // size and the sum stays 0.
  EXPECT_EQ(batch->FetchedCount(), 1);
  EXPECT_EQ(batch->FetchedSize(), 0u);
  EXPECT_EQ(batch->PendingCount(), 0);
  EXPECT_EQ(headProgress, std::vector<float>{1.f});
}

TEST_F(BundleBatchTest, YieldIntervalPausesAFrameAfterEachNameThatUsedTheBudget) {
  // Without an interval the batch is there within the first delivery after the manifest.
  auto w = Watch<BatchDownloaderPtr>(AssetLoader::Download({"ui/login", "solo", "ui/shop"}));
  EXPECT_EQ(w->values.size(), 1u);

  // A zero budget is used up by every name: one frame per name after the first.
  auto z = Watch<BatchDownloaderPtr>(AssetLoader::Download({"ui/login", "solo", "ui/shop"}, true, 0.0));
  int frames = 0;
  // The limit of 10 makes a batch that never arrives fail the check below and not hang the test.
  while (z->values.empty() && frames < 10) {
    frame();
    ++frames;
  }
  ASSERT_EQ(z->values.size(), 1u);
  // Three names give two pauses: one between ui/login and solo, one between solo and ui/shop.
  EXPECT_EQ(frames, 2);
  EXPECT_TRUE(z->completed);
  // The three named bundles plus common, which ui/login and ui/shop share.
  EXPECT_EQ(z->values[0]->Count(), 4);
}

}  // namespace
}  // namespace assetstest
