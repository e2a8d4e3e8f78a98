// 100 concurrent asynchronous loads of assets spread over 20 bundles with shared dependencies.
// Bundles arrive one per frame (a source that holds each fetch until the benchmark lets it go and
// counts how often each bundle is opened). Checked in every round: each bundle is opened exactly
// once, and the batch completes within 3 frames of the last bundle becoming available.
//
// Reference, measured in the same run: the same 100 asset loads straight from the 20 bundles,
// opened by hand, with no sharing, counting or dependency work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/AssetLoader.h"
#include "engine/bundles/BundleBuilder.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/core/Runtime.h"

namespace fs = std::filesystem;
using namespace halvorn;
namespace rx = engine::rx;

namespace {

constexpr int kBundles = 20;
constexpr int kShared = 4;  // shared0..3: every other bundle needs two of them; shared1 needs shared0
constexpr int kAssetsPerBundle = 5;
constexpr int kLoads = kBundles * kAssetsPerBundle;

struct Fixture {
  fs::path root;
  fs::path out;
  std::vector<std::pair<std::string, std::string>> loads;  // (bundle, asset)

  Fixture() {
    root = fs::temp_directory_path() / ("halvorn-assets-bench-" + std::to_string(getpid()));
    out = root / "data" / "D" / "Bundle";
    std::vector<engine::BundleSpec> plan;
    for (int b = 0; b < kBundles; ++b) {
      std::string name = b < kShared ? "shared" + std::to_string(b) : "ui/window" + std::to_string(b);
      std::vector<std::string> deps;
      if (b == 1) deps = {"shared0"};
      if (b >= kShared) deps = {"shared" + std::to_string(b % 2), "shared" + std::to_string(2 + b % 2)};
      std::string folder = "Assets/B" + std::to_string(b);
      for (int a = 0; a < kAssetsPerBundle; ++a) {
        std::string asset = "item" + std::to_string(a);
        fs::path p = root / "in" / folder / (asset + ".txt");
        fs::create_directories(p.parent_path());
        std::ofstream(p) << std::string(2048, char('a' + a)) << b;
        loads.push_back({name, asset});
      }
      plan.push_back({name, {folder}, deps});
    }
    engine::BundleBuildOptions o;
    o.input = root / "in";
    o.output = out;
    auto r = engine::buildBundles(plan, o);
    if (!r.ok()) std::fprintf(stderr, "bundle build failed: %s\n", r.message().c_str());
    engine::AppConfig config;
    config.dataPath = (root / "data").string();
    config.packagedPath = (root / "packaged").string();
    engine::App::configure(config);
    engine::Log::setEcho(false);
  }
  void cleanUp() {
    engine::Prefs::close();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Never destroyed: the engine's own statics may be gone by then; main() removes the files.
Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

// Holds every fetch until released; counts opens per URL.
struct HeldSource {
  struct Pending {
    std::string url;
    engine::Hash128 hash;
    rx::Observer<std::shared_ptr<engine::AssetBundle>> out;
  };
  std::vector<Pending> pending;
  std::map<std::string, int> opens;

  BundleSource source() {
    BundleSource s;
    s.load = [this](const std::string& url, const engine::Hash128& hash) {
      return rx::Observable<std::shared_ptr<engine::AssetBundle>>([this, url, hash](auto o) {
        pending.push_back({url, hash, o});
        return rx::Disposable{};
      });
    };
    s.loadBlocking = [](const std::string& url, const engine::Hash128& hash) {
      return BundleSource::Default().loadBlocking(url, hash);
    };
    return s;
  }
  void releaseOne() {
    Pending p = pending.front();
    pending.erase(pending.begin());
    ++opens[p.url];
    auto r = engine::AssetBundle::openFile(engine::pathFromFileUrl(p.url).value(), engine::bundleNameFromUrl(p.url));
    p.out.onNext(r.valueOr(nullptr));
    p.out.onCompleted();
  }
};

void BM_LoaderBatch(benchmark::State& state) {
  Fixture& f = fixture();
  engine::Runtime rt;
  auto* loader = engine::GameObject::create("AssetLoader")->addComponent<AssetLoaderInstance>();
  bool ready = false;
  loader->LoadManifest(engine::fileUrlFromPath(f.out / "Android")).subscribe([&](const rx::Unit&) { ready = true; });
  for (int i = 0; i < 100 && !ready; ++i) rt.loop().step(1.0 / 60);
  if (!ready) return state.SkipWithError("manifest did not load");

  int64_t worstFramesAfter = 0, maxOpens = 0, minOpens = 1 << 30, rounds = 0;
  for (auto _ : state) {
    loader->UnloadUnusedBundles(true);
    HeldSource held;
    loader->SetBundleSource(held.source());
    int done = 0, failed = 0;
    std::vector<rx::Disposable> subs;
    subs.reserve(kLoads);
    for (const auto& [bundle, asset] : f.loads)
      subs.push_back(AssetLoader::Load(bundle, asset)
                         .subscribe([](engine::Object* const& o) { benchmark::DoNotOptimize(o); },
                                    [&](const rx::Error&) { ++failed; }, [&] { ++done; }));
    int64_t frame = 0, lastArrival = -1;
    while (done + failed < kLoads && frame < 1000) {
      // One bundle becomes available per frame while any is held.
      if (!held.pending.empty()) {
        held.releaseOne();
        lastArrival = frame;
      }
      rt.loop().step(1.0 / 60);
      ++frame;
    }
    if (failed || done != kLoads) return state.SkipWithError("loads failed");
    // Frames stepped from the one in which the last bundle became available (counted) to the end.
    worstFramesAfter = std::max(worstFramesAfter, frame - lastArrival);
    for (const auto& [url, n] : held.opens) {
      maxOpens = std::max<int64_t>(maxOpens, n);
      minOpens = std::min<int64_t>(minOpens, n);
    }
    if (int64_t(held.opens.size()) != kBundles || maxOpens != 1 || minOpens != 1)
      return state.SkipWithError("a bundle was not opened exactly once");
    if (worstFramesAfter > 3) return state.SkipWithError("batch took more than 3 frames after the last bundle");
    ++rounds;
  }
  state.counters["bundles_opened"] = double(kBundles);
  state.counters["max_opens_per_bundle"] = double(maxOpens);
  state.counters["frames_after_last_bundle"] = double(worstFramesAfter);
  state.counters["loads_per_s"] = benchmark::Counter(double(rounds) * kLoads, benchmark::Counter::kIsRate);
}

void BM_ReferenceDirectBundleLoads(benchmark::State& state) {
  Fixture& f = fixture();
  engine::Runtime rt;
  int64_t rounds = 0;
  for (auto _ : state) {
    std::map<std::string, std::shared_ptr<engine::AssetBundle>> open;
    for (const auto& [bundle, asset] : f.loads)
      if (!open.count(bundle)) open[bundle] = engine::AssetBundle::openFile(f.out / bundle, bundle).valueOr(nullptr);
    int done = 0;
    std::vector<rx::Disposable> subs;
    for (const auto& [bundle, asset] : f.loads)
      subs.push_back(open[bundle]->loadAssetAsync(asset).subscribe(
          [](engine::Object* const& o) { benchmark::DoNotOptimize(o); }, {}, [&] { ++done; }));
    while (done < kLoads) rt.loop().step(1.0 / 60);
    for (auto& [n, b] : open) b->unload(true);
    ++rounds;
  }
  state.counters["loads_per_s"] = benchmark::Counter(double(rounds) * kLoads, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_LoaderBatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceDirectBundleLoads)->Unit(benchmark::kMicrosecond);
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixture().cleanUp();
  return 0;
}
