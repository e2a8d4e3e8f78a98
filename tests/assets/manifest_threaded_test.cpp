// The manifest request against the loopback storage server (http) and against file URLs: stored
// version and ETag, HEAD requests, supersession, root URLs. The servers run on their own threads.
#include <httplib.h>

#include <atomic>

#include "assets_test_support.h"
#include "support/LoopbackHttp.h"

namespace {
using namespace assetstest;

enum class UrlKind { Http, File };

class ManifestTest : public AssetsFixture, public ::testing::WithParamInterface<UrlKind> {
 protected:
  void buildVersion(int n) {
    writeInputs({{"Assets/Ui/v.txt", "version " + std::to_string(n)}});
    std::vector<engine::BundleSpec> plan = {{"ui", {"Assets/Ui"}, {}}};
    if (n > 1) {
      writeInputs({{"Assets/Extra/e.txt", "extra"}});
      plan.push_back({"extra" + std::to_string(n), {"Assets/Extra"}, {}});
    }
    build(plan);
  }
  std::string url() { return GetParam() == UrlKind::Http ? httpManifestUrl() : fileManifestUrl(); }
  int64_t requests() { return GetParam() == UrlKind::Http ? server().requestCount() : -1; }
  void expectRequests(int64_t before, int64_t added) {
    if (GetParam() == UrlKind::Http) {
      EXPECT_EQ(server().requestCount() - before, added);
    }
  }
  std::optional<std::string> currentETag() {
    if (GetParam() == UrlKind::File) return FileETag(bundleDir() / "Android");
    httplib::Client c("127.0.0.1", server().port());
    auto res = c.Head("/D/Bundle/Android");
    if (!res || !res->has_header("ETag")) return std::nullopt;
    return res->get_header_value("ETag");
  }
};

TEST_P(ManifestTest, VersionAndETagFollowTheServer) {
  buildVersion(1);
  std::string u = url();
  auto* loader = makeLoader();

  // First start: nothing cached, version 1 is fetched and stored with the ETag.
  int64_t before = requests();
  auto first = run(loader->LoadManifest(u));
  ASSERT_FALSE(first.error) << first.error->describe();
  EXPECT_EQ(first.values.size(), 1u);
  expectRequests(before, 1);  // one GET, no HEAD
  EXPECT_EQ(loader->GetManifestStatus(), ManifestStatus::Loaded);
  EXPECT_EQ(loader->ManifestVersion(), 1);
  EXPECT_EQ(engine::Prefs::getInt(AssetLoaderInstance::ManifestVersionKey, 0), 1);
  EXPECT_EQ(engine::Prefs::getString(AssetLoaderInstance::ManifestETagKey), currentETag().value_or("?"));
  EXPECT_TRUE(loader->ManifestContains("ui"));
  EXPECT_EQ(loader->RootUrl(), u.substr(0, u.size() - std::string("Android").size()));

  // Next start, unchanged ETag: one HEAD, the copy comes from the cache, nothing is stored.
  loader = restartLoader();
  before = requests();
  auto second = run(loader->LoadManifest(u));
  ASSERT_FALSE(second.error) << second.error->describe();
  expectRequests(before, 1);
  EXPECT_EQ(loader->ManifestVersion(), 1);
  EXPECT_TRUE(loader->ManifestContains("ui"));

  // Next start with a changed manifest: version 2 is fetched and stored with the new ETag.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  buildVersion(2);
  loader = restartLoader();
  before = requests();
  auto third = run(loader->LoadManifest(u));
  ASSERT_FALSE(third.error) << third.error->describe();
  expectRequests(before, 2);  // HEAD, then GET
  EXPECT_EQ(loader->ManifestVersion(), 2);
  EXPECT_TRUE(loader->ManifestContains("extra2"));
  EXPECT_EQ(engine::Prefs::getInt(AssetLoaderInstance::ManifestVersionKey, 0), 2);
  EXPECT_EQ(engine::Prefs::getString(AssetLoaderInstance::ManifestETagKey), currentETag().value_or("?"));
  EXPECT_TRUE(engine::BundleDownloadCache::instance().isCached(u, AssetLoaderInstance::VersionToHash(2)));
}

TEST_P(ManifestTest, ABundleWithoutManifestIsNotRememberedAsCurrent) {
  // A valid bundle at the manifest URL that holds no manifest asset.
  writeInputs({{"Assets/Ui/v.txt", "v"}});
  auto r = build({{"ui", {"Assets/Ui"}, {}}}, false, tmp_ / "other");
  fs::create_directories(bundleDir());
  fs::copy_file(r.bundles[0].path, bundleDir() / "Android", fs::copy_options::overwrite_existing);
  std::string u = url();
  auto* loader = makeLoader();
  auto broken = run(loader->LoadManifest(u));
  ASSERT_TRUE(broken.error);
  EXPECT_EQ(broken.error->param, "manifest");
  EXPECT_EQ(loader->GetManifestStatus(), ManifestStatus::NotLoaded);
  EXPECT_FALSE(engine::Prefs::hasKey(AssetLoaderInstance::ManifestVersionKey));
  EXPECT_FALSE(engine::Prefs::hasKey(AssetLoaderInstance::ManifestETagKey));

  // Once the server has a real manifest, the next load fetches it afresh instead of the copy.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fs::remove(bundleDir() / "Android");
  buildVersion(1);
  loader = restartLoader();
  auto fixed = run(loader->LoadManifest(u));
  ASSERT_FALSE(fixed.error) << fixed.error->describe();
  EXPECT_TRUE(loader->ManifestContains("ui"));
  EXPECT_EQ(loader->ManifestVersion(), 2);
}

TEST_P(ManifestTest, OnlyTheLatestLoadInstalls) {
  buildVersion(1);
  // The second manifest lives elsewhere and lists another bundle.
  writeInputs({{"Assets/Other/o.txt", "o"}});
  build({{"other", {"Assets/Other"}, {}}}, false, tmp_ / "data" / "D" / "Other");
  std::string first = url();
  std::string second = GetParam() == UrlKind::Http ? server().baseUrl() + "/D/Other/Android"
                                                   : engine::fileUrlFromPath(tmp_ / "data" / "D" / "Other" / "Android");
  auto* loader = makeLoader();
  Watch<rx::Unit> a(loader->LoadManifest(first));
  Watch<rx::Unit> b(loader->LoadManifest(second, false));
  runUntil([&] { return a->ended() && b->ended(); });
  EXPECT_TRUE(a->completed);
  EXPECT_TRUE(b->completed);
  EXPECT_EQ(loader->GetManifestStatus(), ManifestStatus::Loaded);
  EXPECT_TRUE(loader->ManifestContains("other"));
  EXPECT_FALSE(loader->ManifestContains("ui"));
  EXPECT_EQ(loader->RootUrl(), "");  // the later load keeps the earlier root URL (none)

  // With root URLs: the folder of the manifest URL.
  auto c = run(loader->LoadManifest(first));
  ASSERT_TRUE(c.completed);
  EXPECT_EQ(loader->RootUrl(), first.substr(0, first.rfind('/') + 1));
  auto d = run(loader->LoadManifest(second, false));
  ASSERT_TRUE(d.completed);
  EXPECT_EQ(loader->RootUrl(), first.substr(0, first.rfind('/') + 1));
}

INSTANTIATE_TEST_SUITE_P(Urls, ManifestTest, ::testing::Values(UrlKind::Http, UrlKind::File),
                         [](const auto& info) { return info.param == UrlKind::Http ? "Http" : "File"; });

// A server whose HEAD answers carry no ETag: every start counts as a change.
TEST_F(AssetsFixture, HeadWithoutETagCountsAsChanged) {
  writeInputs({{"Assets/Ui/v.txt", "v"}});
  build({{"ui", {"Assets/Ui"}, {}}});
  std::string bytes;
  {
    std::ifstream in(bundleDir() / "Android", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  testsupport::LoopbackHttpServer srv;
  std::atomic<int> heads{0}, gets{0};
  srv->Get("/Android", [&](const httplib::Request&, httplib::Response& res) {
    ++gets;
    res.set_content(bytes, "application/octet-stream");
  });
  ASSERT_TRUE(srv.start());
  std::string u = srv.baseUrl() + "/Android";

  auto* loader = makeLoader();
  for (int start = 1; start <= 3; ++start) {
    auto r = run(loader->LoadManifest(u));
    ASSERT_FALSE(r.error) << r.error->describe();
    EXPECT_EQ(loader->ManifestVersion(), start);
    EXPECT_EQ(engine::Prefs::getInt(AssetLoaderInstance::ManifestVersionKey, 0), start);
    loader = restartLoader();
  }
  EXPECT_EQ(gets.load(), 3 + 2);  // cpp-httplib answers HEAD through the GET handler, without the ETag
  srv.stop();
}

TEST_F(AssetsFixture, SendAsObservableReportsOutcomes) {
  writeInputs({{"Assets/Ui/v.txt", "v"}});
  build({{"ui", {"Assets/Ui"}, {}}});
  std::string base = server().baseUrl();
  auto etag = [&] {
    httplib::Client c("127.0.0.1", server().port());
    return c.Head("/D/Bundle/Android")->get_header_value("ETag");
  }();
  struct Case {
    std::string url;
    std::optional<std::string> eTag;
    std::string errorType;  // empty: success
    int64_t code;
  } cases[] = {
      {base + "/D/Bundle/Android", std::nullopt, "", 200},
      {base + "/D/Bundle/Android", etag, "", 304},
      {base + "/D/Bundle/Missing", std::nullopt, "HttpException", 404},
      {"http://127.0.0.1:1/x", std::nullopt, "NetworkException", 0},
  };
  for (const auto& c : cases) {
    auto request = engine::WebRequest::get(c.url);
    float last = -1;
    auto r = run(SendAsObservable(
        request, [&](float p) { last = p; }, c.eTag));
    if (c.errorType.empty()) {
      ASSERT_EQ(r.values.size(), 1u) << c.url;
      EXPECT_EQ(r.values[0]->responseCode(), c.code);
      EXPECT_FLOAT_EQ(last, 1.f);
      if (c.eTag) {
        EXPECT_EQ(GetIfNoneMatch(*request), c.eTag);
      }
      if (c.code == 200) {
        EXPECT_EQ(GetContentLengthNum(*request), int64_t(r.values[0]->data().size()));
        EXPECT_EQ(GetETag(*request), etag);
        EXPECT_TRUE(GetLastModified(*request));
      }
    } else {
      ASSERT_TRUE(r.error) << c.url;
      EXPECT_EQ(r.error->typeName(), c.errorType);
      if (c.code == 404) {
        EXPECT_EQ(r.error->message, "HTTP404 [GET] " + c.url);
      }
      if (c.code == 0) {
        EXPECT_NE(r.error->message.find(" [GET] " + c.url), std::string::npos);
      }
    }
  }
  auto missing = run(SendAsObservable(nullptr));
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->param, "request");
  // Without the error flags a 404 is delivered as a finished request.
  auto quiet = run(SendAsObservable(engine::WebRequest::get(base + "/nothing"), {}, {}, {}, false, false));
  ASSERT_EQ(quiet.values.size(), 1u);
  EXPECT_EQ(quiet.values[0]->responseCode(), 404);
}

// Bundles over http go through the web fetcher and the download cache: fetched once while their
// hashes hold, also across restarts.
TEST_F(AssetsFixture, BundlesOverHttpAreFetchedOnce) {
  writeInputs({{"Assets/Common/c.txt", "common"}, {"Assets/Ui/Login/login.txt", "login text"}});
  build({{"common", {"Assets/Common"}, {}}, {"ui/login", {"Assets/Ui/Login"}, {"common"}}}, true);
  std::string u = httpManifestUrl();
  auto* loader = makeLoader();
  loader->SetPresetManifestUrl(u);
  int64_t before = server().requestCount();
  auto first = run(AssetLoader::Load("ui/login", "login"));  // loads the manifest on demand
  ASSERT_EQ(first.values.size(), 1u) << (first.error ? first.error->describe() : "");
  ASSERT_NE(first.values[0], nullptr);
  EXPECT_EQ(static_cast<engine::TextAsset*>(first.values[0])->text(), "login text");
  EXPECT_EQ(server().requestCount() - before, 3);  // manifest and two bundles

  loader = restartLoader();
  loader->SetPresetManifestUrl(u);
  before = server().requestCount();
  auto second = run(AssetLoader::Load("ui/login", "login"));
  ASSERT_EQ(second.values.size(), 1u);
  EXPECT_EQ(server().requestCount() - before, 1);  // the manifest's HEAD only

  // A bundle the server does not have fails with the HTTP status.
  fs::remove_all(bundleDir() / "ui");
  loader->UnloadUnusedBundles();
  engine::BundleDownloadCache::instance().clear();
  auto gone = run(AssetLoader::Load("ui/login", "login"));
  ASSERT_TRUE(gone.error);
  EXPECT_EQ(gone.error->typeName(), "HttpException");
  EXPECT_EQ(gone.error->message.rfind("HTTP404 [GET] " + server().baseUrl() + "/D/Bundle/ui/login_", 0), 0u);
}

}  // namespace
