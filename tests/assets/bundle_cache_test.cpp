// The bundle cache: shared fetches, counted references, dependencies, unloading and the blocking
// path, over real bundle files (file URLs) with a source that counts and can hold back fetches.
#include <map>

#include "engine/core/Scene.h"

#include "assets_test_support.h"

namespace {
using namespace assetstest;

// Counts fetches per URL; while gated, holds each fetch until the test releases it.
struct GatedSource {
  struct Pending {
    std::string url;
    engine::Hash128 hash;
    rx::Observer<std::shared_ptr<engine::AssetBundle>> out;
  };
  std::map<std::string, int> fetches;
  std::vector<Pending> pending;
  std::vector<std::string> started;  // in order
  bool gated = false;
  int blocking = 0;

  BundleSource source() {
    BundleSource s;
    s.load = [this](const std::string& url, const engine::Hash128& hash) {
      ++fetches[url];
      started.push_back(name(url));
      if (!gated) return BundleSource::Default().load(url, hash);
      return rx::Observable<std::shared_ptr<engine::AssetBundle>>([this, url, hash](auto o) {
        pending.push_back({url, hash, o});
        return rx::Disposable{};
      });
    };
    s.loadBlocking = [this](const std::string& url, const engine::Hash128& hash) {
      ++blocking;
      ++fetches[url];
      return BundleSource::Default().loadBlocking(url, hash);
    };
    return s;
  }
  static std::string name(const std::string& url) { return url.substr(url.find("/D/Bundle/") + 10); }
  int fetchCount(const std::string& bundle) const {
    int n = 0;
    for (const auto& [url, c] : fetches)
      if (name(url) == bundle) n += c;
    return n;
  }
  // Delivers the held fetch of `bundle` (or fails it with `error`).
  bool release(const std::string& bundle, std::optional<rx::Error> error = {}) {
    for (size_t i = 0; i < pending.size(); ++i) {
      if (name(pending[i].url) != bundle) continue;
      Pending p = pending[i];
      pending.erase(pending.begin() + long(i));
      if (error) {
        p.out.onError(*error);
        return true;
      }
      auto r = BundleSource::Default().loadBlocking(p.url, p.hash);
      if (!r.ok()) {
        p.out.onError(r.error());
      } else {
        p.out.onNext(*r);
        p.out.onCompleted();
      }
      return true;
    }
    return false;
  }
  void releaseAll() {
    while (!pending.empty()) release(name(pending.front().url));
  }
};

class BundleCacheTest : public AssetsFixture {
 protected:
  void SetUp() override {
    AssetsFixture::SetUp();
    writeInputs({{"Assets/Common/common.txt", "common"},
                 {"Assets/Ui/Login/login.txt", "login text"},
                 {"Assets/Ui/Login/hello.txt", "hello text"},
                 {"Assets/Ui/Shop/shop.txt", "shop text"},
                 {"Assets/Ui/Broken/broken.txt", "broken"}});
    build({{"common", {"Assets/Common"}, {}},
           {"ui/login", {"Assets/Ui/Login"}, {"common"}},
           {"ui/shop", {"Assets/Ui/Shop"}, {"common"}},
           {"ui/broken", {"Assets/Ui/Broken"}, {"ui/missing"}},
           {"ui/missing", {}, {}}});
    fs::remove(bundleDir() / "ui" / "missing");
    loader_ = makeLoader();
    auto r = run(loader_->LoadManifest(fileManifestUrl()));
    ASSERT_TRUE(r.completed) << (r.error ? r.error->describe() : "");
    loader_->SetBundleSource(src_.source());
  }

  int refCount(const std::string& name) const {
    auto it = loader_->BundleCaches().find(name);
    return it == loader_->BundleCaches().end() ? -1 : it->second->RefCount();
  }
  static std::string text(engine::Object* o) {
    return o ? static_cast<engine::TextAsset*>(o)->text() : std::string("<null>");
  }

  AssetLoaderInstance* loader_ = nullptr;
  GatedSource src_;
};

TEST_F(BundleCacheTest, LoadsFromOneBundleShareOneFetchAndCountReferences) {
  src_.gated = true;
  Watch<engine::Object*> a(AssetLoader::Load("UI/Login", "login"));
  Watch<engine::Object*> b(AssetLoader::Load("ui/login", "hello"));
  frame();
  EXPECT_EQ(src_.fetchCount("ui/login"), 1);
  EXPECT_EQ(src_.fetchCount("common"), 1);
  EXPECT_EQ(refCount("ui/login"), 2);
  EXPECT_EQ(refCount("common"), 2);
  // The bundle itself is started first, then its dependency.
  ASSERT_EQ(src_.started.size(), 2u);
  EXPECT_EQ(src_.started[0], "ui/login");

  // The assets are taken only once the dependency is there as well.
  src_.release("ui/login");
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(a->values.empty());
  src_.release("common");
  runUntil([&] { return a->ended() && b->ended(); });
  ASSERT_EQ(a->values.size(), 1u);
  ASSERT_EQ(b->values.size(), 1u);
  EXPECT_EQ(text(a->values[0]), "login text");
  EXPECT_EQ(text(b->values[0]), "hello text");
  EXPECT_EQ(refCount("ui/login"), 0);
  EXPECT_EQ(refCount("common"), 0);

  // The bundles stay loaded: another asset costs no fetch.
  src_.gated = false;
  auto again = run(AssetLoader::Load("ui/login", "hello"));
  ASSERT_EQ(again.values.size(), 1u);
  EXPECT_EQ(src_.fetchCount("ui/login"), 1);
  EXPECT_EQ(src_.fetchCount("common"), 1);

  // Until they are unloaded; the next load fetches again.
  auto bundle = loader_->LoadedBundles().at("ui/login");
  loader_->UnloadUnusedBundles(false);
  EXPECT_TRUE(bundle->isUnloaded());
  EXPECT_TRUE(loader_->LoadedBundles().empty());
  EXPECT_TRUE(loader_->BundleCaches().empty());
  auto fresh = run(AssetLoader::Load("ui/login", "login"));
  ASSERT_EQ(fresh.values.size(), 1u);
  EXPECT_EQ(text(fresh.values[0]), "login text");
  EXPECT_EQ(src_.fetchCount("ui/login"), 2);
  // A missing asset in an existing bundle is no error.
  auto none = run(AssetLoader::Load("ui/login", "nothing"));
  ASSERT_EQ(none.values.size(), 1u);
  EXPECT_EQ(none.values[0], nullptr);
}

TEST_F(BundleCacheTest, AHeldReferenceKeepsItsBundle) {
  auto held = run(AssetLoader::GetAssetBundleWithDependencies("ui/login"));
  ASSERT_EQ(held.values.size(), 1u);
  BundleReferencePtr ref = held.values[0];
  auto login = ref->Bundle();
  auto common = loader_->LoadedBundles().at("common");
  EXPECT_EQ(refCount("ui/login"), 1);
  EXPECT_EQ(refCount("common"), 1);

  loader_->UnloadUnusedBundles(false);
  EXPECT_FALSE(login->isUnloaded());
  EXPECT_FALSE(common->isUnloaded());
  EXPECT_EQ(refCount("ui/login"), 1);

  // A reference handed out for a bundle already in the loaded map is counted as well.
  auto plain = run(loader_->GetAssetBundle(std::string("common")));
  ASSERT_EQ(plain.values.size(), 1u);
  EXPECT_EQ(refCount("common"), 2);

  ref->Dispose();
  ref->Dispose();  // once only
  EXPECT_EQ(refCount("ui/login"), 0);
  EXPECT_EQ(refCount("common"), 1);
  loader_->UnloadUnusedBundles(false);
  EXPECT_TRUE(login->isUnloaded());
  EXPECT_FALSE(common->isUnloaded());

  // Dropping the last copy of a reference releases it too.
  held = {};
  plain = {};
  watches_.clear();
  loader_->UnloadUnusedBundles(false);
  EXPECT_TRUE(common->isUnloaded());
  EXPECT_TRUE(loader_->BundleCaches().empty());
}

TEST_F(BundleCacheTest, FailuresFailEveryWaitingLoadAndAreForgotten) {
  src_.gated = true;
  Watch<engine::Object*> a(AssetLoader::Load("ui/login", "login"));
  Watch<engine::Object*> b(AssetLoader::Load("ui/shop", "shop"));
  frame();
  EXPECT_EQ(src_.fetchCount("common"), 1);
  src_.release("ui/login");
  src_.release("ui/shop");
  src_.release("common", rx::Error::loader("NetworkException", "Refused [GET] common"));
  runUntil([&] { return a->ended() && b->ended(); });
  ASSERT_TRUE(a->error);
  ASSERT_TRUE(b->error);
  EXPECT_EQ(a->error->message, "Refused [GET] common");
  EXPECT_EQ(b->error->message, "Refused [GET] common");
  EXPECT_EQ(refCount("common"), -1);   // forgotten
  EXPECT_EQ(refCount("ui/login"), 0);  // released, still cached
  EXPECT_EQ(refCount("ui/shop"), 0);

  src_.gated = false;
  auto retry = run(AssetLoader::Load("ui/login", "login"));
  ASSERT_EQ(retry.values.size(), 1u);
  EXPECT_EQ(src_.fetchCount("common"), 2);
  EXPECT_EQ(src_.fetchCount("ui/login"), 1);

  // A dependency whose file is gone: the real error of the file fetch.
  auto broken = run(AssetLoader::Load("ui/broken", "broken"));
  ASSERT_TRUE(broken.error);
  EXPECT_EQ(broken.error->typeName(), "NetworkException");

  // A name the manifest does not list: nothing goes out.
  int before = int(src_.started.size());
  auto unknown = run(AssetLoader::Load("ui/none"));
  ASSERT_TRUE(unknown.error);
  EXPECT_EQ(unknown.error->message, "AssetBundle not found. ui/none");
  EXPECT_EQ(int(src_.started.size()), before);
}

TEST_F(BundleCacheTest, AtMostEightAcquisitionsRunAtOnce) {
  std::vector<engine::BundleSpec> plan;
  std::vector<std::string> deps;
  for (int i = 0; i < 20; ++i) {
    std::string n = "dep" + std::to_string(i);
    writeInputs({{"Assets/" + n + "/a.txt", n}});
    plan.push_back({n, {"Assets/" + n}, {}});
    deps.push_back(n);
  }
  writeInputs({{"Assets/Top/top.txt", "top"}});
  plan.push_back({"top", {"Assets/Top"}, deps});
  build(plan, false, bundleDir() / "wide");
  auto m = run(loader_->LoadManifest(engine::fileUrlFromPath(bundleDir() / "wide" / "Android")));
  ASSERT_TRUE(m.completed);
  src_.gated = true;
  src_.started.clear();
  Watch<engine::Object*> load(AssetLoader::Load("top", "top"));
  frame();
  ASSERT_EQ(src_.started.size(), 8u);
  EXPECT_EQ(src_.started[0].substr(src_.started[0].rfind('/') + 1), "top");
  size_t most = 0;
  while (!src_.pending.empty()) {
    most = std::max(most, src_.pending.size());
    src_.release(GatedSource::name(src_.pending.front().url));
    frame();
  }
  runUntil([&] { return load->ended(); });
  EXPECT_EQ(most, 8u);
  EXPECT_EQ(src_.started.size(), 21u);
}

TEST_F(BundleCacheTest, CancellingAndUnloadingWhileFetching) {
  src_.gated = true;
  Watch<engine::Object*> load(AssetLoader::Load("ui/login", "login"));
  frame();
  src_.release("common");
  frame();
  EXPECT_EQ(refCount("ui/login"), 1);
  EXPECT_EQ(refCount("common"), 1);
  load.sub.dispose();  // releases the reference that arrived and the pending one
  EXPECT_EQ(refCount("ui/login"), 0);
  EXPECT_EQ(refCount("common"), 0);

  // The entry of the fetch still running is dropped; its bundle is unloaded as soon as it arrives.
  loader_->UnloadUnusedBundles(false);
  EXPECT_TRUE(loader_->BundleCaches().empty());
  ASSERT_EQ(src_.pending.size(), 1u);
  auto p = src_.pending.front();
  src_.pending.clear();
  auto r = BundleSource::Default().loadBlocking(p.url, p.hash);
  ASSERT_TRUE(r.ok());
  p.out.onNext(*r);
  p.out.onCompleted();
  EXPECT_TRUE((*r)->isUnloaded());
}

TEST_F(BundleCacheTest, TheBlockingPath) {
  // Blocking loads fetch at once, uncounted, and stay until UnloadBundle.
  auto* hello = AssetLoader::LoadSync("ui/login", "hello");
  EXPECT_EQ(text(hello), "hello text");
  EXPECT_EQ(src_.blocking, 2);
  EXPECT_TRUE(loader_->BundleCaches().empty());
  EXPECT_EQ(loader_->LoadedBundles().size(), 2u);
  loader_->UnloadUnusedBundles(false);
  EXPECT_EQ(loader_->LoadedBundles().size(), 2u);
  auto login = loader_->LoadedBundles().at("ui/login");
  loader_->UnloadBundle("ui/login");
  EXPECT_TRUE(login->isUnloaded());
  EXPECT_EQ(loader_->LoadedBundles().count("ui/login"), 0u);

  // While an asynchronous fetch of the bundle runs, the blocking path gives null.
  src_.gated = true;
  Watch<engine::Object*> pending(AssetLoader::Load("ui/shop", "shop"));
  frame();
  EXPECT_EQ(AssetLoader::LoadSync("ui/shop", "shop"), nullptr);
  src_.releaseAll();
  runUntil([&] { return pending->ended(); });
  EXPECT_EQ(text(pending->values.at(0)), "shop text");

  // A dependency that cannot be fetched: null, the ones fetched before it stay.
  EXPECT_EQ(AssetLoader::LoadSync("ui/broken", "broken"), nullptr);
  EXPECT_EQ(loader_->LoadedBundles().count("ui/broken"), 0u);

  // Not while the manifest is not loaded.
  loader_->SetManifestStatus(ManifestStatus::Loading);
  EXPECT_EQ(AssetLoader::LoadSync("ui/shop", "shop"), nullptr);
  loader_->SetManifestStatus(ManifestStatus::Loaded);
  EXPECT_EQ(text(AssetLoader::LoadSync("ui/shop", "shop")), "shop text");
}

TEST_F(BundleCacheTest, TakingAssetsFromABundle) {
  auto entry = *AssetEntry::Create("ui/login", "login", &engine::TextAsset::staticType(), LoadMethod::Multi);
  auto noBundle = run(entry.LoadFrom(nullptr));
  ASSERT_TRUE(noBundle.error);
  EXPECT_EQ(noBundle.error->param, "bundle");
  auto held = run(AssetLoader::GetAssetBundleWithDependencies("ui/login"));
  ASSERT_EQ(held.values.size(), 1u);
  auto multi = run(entry.LoadFrom(held.values[0]->Bundle()));
  ASSERT_EQ(multi.values.size(), 1u);
  EXPECT_EQ(text(multi.values[0]), "login text");
  entry.Method = static_cast<LoadMethod>(9);
  auto bad = run(entry.LoadFrom(held.values[0]->Bundle()));
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->message, "Unknown LoadMethod. 9");
  // Fetching while the manifest is not loaded leaves no registry entry.
  held.values[0]->Dispose();
  loader_->UnloadUnusedBundles();
  loader_->SetManifestStatus(ManifestStatus::Loading);
  auto early = run(loader_->GetAssetBundle(std::string("ui/shop")));
  ASSERT_TRUE(early.error);
  EXPECT_EQ(early.error->message, "AssetBundleManifest not loaded.");
  EXPECT_TRUE(loader_->BundleCaches().empty());
}

TEST_F(BundleCacheTest, SceneChangesUnloadAndAGoneLoaderEndsItsFetches) {
  auto done = run(AssetLoader::Load("ui/shop", "shop"));
  ASSERT_EQ(done.values.size(), 1u);
  auto shop = loader_->LoadedBundles().at("ui/shop");
  engine::SceneManager::registerScene("next", [](engine::Scene) {});
  engine::SceneManager::loadScene("next");
  frame();
  EXPECT_TRUE(shop->isUnloaded());
  EXPECT_TRUE(loader_->BundleCaches().empty());
  ASSERT_EQ(AssetLoader::Instance(), loader_);  // it survives scene loads

  // Requests waiting on a fetch fail when the loader goes away; nothing arrives later.
  src_.gated = true;
  Watch<engine::Object*> waiting(AssetLoader::Load("ui/login", "login"));
  frame();
  ASSERT_FALSE(src_.pending.empty());
  engine::destroyImmediate(loader_->gameObject());
  ASSERT_TRUE(waiting->error);
  EXPECT_EQ(waiting->error->message, "The AssetLoaderInstance is destroyed.");
  src_.releaseAll();
  frame();
  EXPECT_TRUE(waiting->values.empty());
}

}  // namespace
