#pragma once
// Fixture of the pool tests: a runtime over temporary data and packaged folders whose built-in
// resources hold the templates, the loader in resources mode with a LoadManager, and the pools'
// process-wide state forgotten around each case.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "assets/AssetLoader.h"
#include "assets/LoadManager.h"
#include "assets/pools/PoolManager.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Prefs.h"
#include "engine/core/Runtime.h"
#include "support/TestSupport.h"

namespace poolstest {

class PoolsFixture : public ::testing::Test {
 protected:
  testsupport::TempDir tmp_{"halvorn-pools"};
  std::unique_ptr<engine::Runtime> rt_;

  void SetUp() override {
    engine::Log::setEcho(false);
    engine::AppConfig config;
    config.dataPath = (tmp_.path / "data").string();
    config.packagedPath = (tmp_.path / "packaged").string();
    std::filesystem::create_directories(config.dataPath);
    std::filesystem::create_directories(tmp_.path / "packaged" / "Resources");
    engine::App::configure(config);
    engine::Prefs::close();
    rt_ = std::make_unique<engine::Runtime>();
    halvorn::AssetLoader::UseResourceOnly = true;
    halvorn::PoolManager::ForgetAll();
    auto* loader = engine::GameObject::create("LoadManager");
    loader->addComponent<halvorn::LoadManager>();
    engine::dontDestroyOnLoad(loader);
  }
  void TearDown() override {
    rt_.reset();
    halvorn::PoolManager::ForgetAll();
    engine::Prefs::close();
    engine::App::reset();
    halvorn::AssetLoader::UseResourceOnly = false;
    engine::Log::setEcho(true);
  }

  void frames(int n = 1) {
    for (int i = 0; i < n; ++i) rt_->loop().step(1.0 / 60);
  }
  bool runUntil(const std::function<bool()>& done, int maxFrames = 200) {
    for (int i = 0; i < maxFrames && !done(); ++i) frames();
    return done();
  }
  void writeTemplate(const std::string& path, const std::string& json) {
    tmp_.write("packaged/Resources/" + path, json);
  }
  // A PoolManager on a scene object of the active scene (it makes the root).
  halvorn::PoolManager* makeManager() {
    auto* m = engine::GameObject::create("Pools")->addComponent<halvorn::PoolManager>();
    return m;
  }
};

}  // namespace poolstest
