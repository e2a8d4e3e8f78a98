// 1,000 small bundles fetched ahead of use through the download pipeline: the loader builds a
// batch for every name of the manifest, and the batch's download tasks (8 at once) fetch them into
// the engine's bundle download cache, which is emptied before each round. Checked in every round:
// every bundle ends up cached and the batch's pending counters reach zero.
//
// Reference, measured in the same run: the curl program fetching the same 1,000 files from the same
// loopback storage server in one invocation (one kept-alive connection). curl only writes its
// files, while the pipeline has each bundle on disk (synced) before it counts as ready. The goal is
// at most 1.5x curl's time; the ratio is printed as the counter "x_curl" of the pipeline's row.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DevServer.h"
#include "assets/AssetLoader.h"
#include "assets/Downloader.h"
#include "engine/bundles/BundleBuilder.h"
#include "engine/bundles/BundleDownloadCache.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/core/Runtime.h"
#include "engine/web/WebRequest.h"
#include "support/BenchSupport.h"

namespace fs = std::filesystem;
using namespace halvorn;
namespace rx = engine::rx;
extern char** environ;

namespace {

constexpr int kBundles = 1000;

struct Fixture {
  fs::path root;
  std::unique_ptr<devserver::Server> server;
  std::vector<std::string> names;
  double curlSeconds = 0;  // the reference's mean time per round, once measured

  Fixture() {
    std::random_device rd;
    root =
        fs::temp_directory_path() / ("halvorn-dlpipe-bench-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::vector<engine::BundleSpec> plan;
    for (int b = 0; b < kBundles; ++b) {
      std::string name = "pack/b" + std::to_string(b);
      std::string folder = "Assets/B" + std::to_string(b);
      fs::path p = root / "in" / folder / "item.txt";
      fs::create_directories(p.parent_path());
      std::ofstream(p) << std::string(1024 + b % 512, char('a' + b % 26));
      plan.push_back({name, {folder}, {}});
      names.push_back(name);
    }
    engine::BundleBuildOptions o;
    o.input = root / "in";
    o.output = root / "served" / "Bundle";
    auto built = engine::buildBundles(plan, o);
    if (!built.ok()) std::fprintf(stderr, "bundle build failed: %s\n", built.message().c_str());
    devserver::Options so;
    so.root = (root / "served").string();
    so.signedReads = false;
    server = std::make_unique<devserver::Server>(so);
    server->start();
  }
  ~Fixture() {
    server.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string url(const std::string& name) const { return server->baseUrl() + "/Bundle/" + name; }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_CurlOneConnection(benchmark::State& state) {
  auto& f = fixture();
  fs::path out = f.root / "curl";
  fs::path config = f.root / "curl.cfg";
  {
    std::ofstream cfg(config);
    for (int b = 0; b < kBundles; ++b)
      cfg << "url = \"" << f.url(f.names[b]) << "\"\noutput = \"" << (out / std::to_string(b)).string() << "\"\n";
  }
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> args = {"curl", "-s", "--fail", "--create-dirs", "-K", config.string()};
    const int rc = halvorn::bench::RunQuiet(args);
    if (rc < 0) {
      state.SkipWithError("curl could not be run");
      break;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) state.SkipWithError("curl failed");
  }
  if (state.iterations() > 0) f.curlSeconds = total / static_cast<double>(state.iterations());
}

void BM_PipelinePrefetch(benchmark::State& state) {
  auto& f = fixture();
  engine::Log::setEcho(false);
  engine::AppConfig config;
  config.dataPath = (f.root / "data").string();
  config.packagedPath = (f.root / "packaged").string();
  fs::create_directories(config.dataPath);
  fs::create_directories(f.root / "packaged" / "Resources");
  engine::App::configure(config);
  engine::Prefs::close();
  {
    engine::Runtime rt;
    auto* loader = engine::GameObject::create("AssetLoader")->addComponent<AssetLoaderInstance>();
    auto step = [&rt](const auto& done) {
      // Frames run back to back; a time limit rather than a frame count, since frames that only
      // wait for the network or the disk are short.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!done() && std::chrono::steady_clock::now() < limit) rt.loop().step(1.0 / 60);
      return done();
    };
    bool ready = false;
    auto m = loader->LoadManifest(f.url("Android"))
                 .subscribe([&](const rx::Unit&) { ready = true; }, [](const rx::Error&) {});
    if (!step([&] { return ready; })) {
      state.SkipWithError("manifest did not load");
      return;
    }
    double total = 0;
    for (auto _ : state) {
      state.PauseTiming();
      engine::BundleDownloadCache::instance().clear();
      state.ResumeTiming();
      auto start = std::chrono::steady_clock::now();
      BatchDownloaderPtr batch;
      bool ended = false;
      std::optional<rx::Error> error;
      auto sub = AssetLoader::Download(f.names)
                     .selectMany([&batch](const BatchDownloaderPtr& b) {
                       batch = b;
                       return RunDownloadTasks(b->DownloadTasks(), 8);
                     })
                     .subscribe(
                         {}, [&](const rx::Error& e) { error = e; }, [&] { ended = true; });
      step([&] { return ended || error.has_value(); });
      total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      state.PauseTiming();
      if (error || !batch || batch->Count() != kBundles || batch->PendingCount() != 0) {
        state.SkipWithError(error ? error->describe().c_str() : "the batch did not finish");
        break;
      }
      const auto* manifest = loader->Manifest();
      for (const auto& name : f.names) {
        if (!engine::BundleDownloadCache::instance().isCached(f.url(name), manifest->getAssetBundleHash(name))) {
          state.SkipWithError("a bundle is not cached");
          break;
        }
      }
      state.ResumeTiming();
    }
    if (f.curlSeconds > 0 && state.iterations() > 0)
      state.counters["x_curl"] = (total / static_cast<double>(state.iterations())) / f.curlSeconds;
    engine::WebRequest::closeIdleConnections();
    engine::destroyImmediate(loader->gameObject());
  }
  engine::Prefs::close();
  engine::App::reset();
}

}  // namespace

BENCHMARK(BM_CurlOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PipelinePrefetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_MAIN();
