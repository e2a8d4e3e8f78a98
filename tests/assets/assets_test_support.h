#pragma once
// Fixture pieces for the asset loading tests: a temporary data and packaged folder, a runtime, a
// bundle build into the installed bundle folder, the loopback storage server serving it (the
// shared fixtures of tests/support), and helpers that run operations frame by frame.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "assets/AssetLoader.h"
#include "engine/bundles/BundleBuilder.h"
#include "engine/bundles/BundleDownloadCache.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/core/Resources.h"
#include "engine/core/Runtime.h"
#include "support/LoopbackDevServer.h"
#include "support/TestSupport.h"

namespace assetstest {

namespace fs = std::filesystem;
using namespace halvorn;
namespace rx = engine::rx;

using testsupport::writeFile;

// What an operation did by the time it was run to its end (or the frame budget ran out).
template <class T>
struct Outcome {
  std::vector<T> values;
  std::optional<rx::Error> error;
  bool completed = false;
  bool ended() const { return completed || error.has_value(); }
};

template <class T>
struct Watch {
  std::shared_ptr<Outcome<T>> out = std::make_shared<Outcome<T>>();
  rx::Disposable sub;
  explicit Watch(const rx::Observable<T>& op) {
    auto o = out;
    sub = op.subscribe([o](const T& v) { o->values.push_back(v); }, [o](const rx::Error& e) { o->error = e; },
                       [o] { o->completed = true; });
  }
  const Outcome<T>& operator*() const { return *out; }
  const Outcome<T>* operator->() const { return out.get(); }
};

class AssetsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setEcho(false);
    engine::AppConfig config;
    config.dataPath = (tmp_ / "data").string();
    config.packagedPath = (tmp_ / "packaged").string();
    fs::create_directories(config.dataPath);
    fs::create_directories(tmp_ / "packaged" / "Resources");
    engine::App::configure(config);
    engine::Prefs::close();
    rt_ = std::make_unique<engine::Runtime>();
    AssetLoader::UseResourceOnly = false;
  }
  void TearDown() override {
    if (server_) server_->stop();
    server_.reset();
    rt_.reset();
    engine::Prefs::close();
    engine::App::reset();
    AssetLoader::UseResourceOnly = false;
    engine::Log::setEcho(true);
  }

  fs::path bundleDir() const { return tmp_ / "data" / "D" / "Bundle"; }
  fs::path inputDir() const { return tmp_ / "in"; }

  // Writes text assets into the input folder: (relative path, contents).
  void writeInputs(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [path, text] : files) writeFile(inputDir() / path, text);
  }

  engine::BundleBuildOutput build(const std::vector<engine::BundleSpec>& plan, bool hashSuffix = false,
                                  const fs::path& out = {}) {
    engine::BundleBuildOptions o;
    o.input = inputDir();
    o.output = out.empty() ? bundleDir() : out;
    o.hashSuffix = hashSuffix;
    auto r = engine::buildBundles(plan, o);
    EXPECT_TRUE(r.ok()) << r.message();
    return r.valueOr({});
  }

  devserver::Server& server(int delayMs = 0) {
    if (!server_) {
      devserver::Options o;
      o.root = (tmp_ / "data").string();
      o.signedReads = false;
      o.delayMs = delayMs;
      server_ = testsupport::startDevServer(o);
    }
    return *server_;
  }
  std::string httpManifestUrl() { return server().baseUrl() + "/D/Bundle/Android"; }
  std::string fileManifestUrl() const { return engine::fileUrlFromPath(bundleDir() / "Android"); }

  AssetLoaderInstance* makeLoader(const std::string& name = "AssetLoader") {
    engine::GameObject* g = engine::GameObject::create(name);
    return g->addComponent<AssetLoaderInstance>();
  }
  // Destroys the loader and makes a new one, as a restart of the game would.
  AssetLoaderInstance* restartLoader() {
    if (auto* l = AssetLoader::Instance()) engine::destroyImmediate(l->gameObject());
    return makeLoader();
  }

  void frame() { rt_->loop().step(1.0 / 60); }
  // Steps frames (sleeping a little between them for work on other threads) until `done` holds.
  bool runUntil(const std::function<bool()>& done, int maxFrames = 3000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      frame();
      if (i > 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  template <class T>
  const Outcome<T>& run(const rx::Observable<T>& op, int maxFrames = 3000) {
    watches_.push_back(std::make_shared<Watch<T>>(op));
    auto w = std::static_pointer_cast<Watch<T>>(watches_.back());
    runUntil([w] { return (*w)->ended(); }, maxFrames);
    return **w;
  }

  testsupport::TempDir dir_{"halvorn-assets"};
  fs::path tmp_ = dir_.path;
  std::unique_ptr<engine::Runtime> rt_;
  std::unique_ptr<devserver::Server> server_;
  std::vector<std::shared_ptr<void>> watches_;
};

}  // namespace assetstest
