#pragma once
// Fixture of the UI manager tests: a runtime over temporary data and packaged folders whose
// built-in resources hold the window templates, the loader in resources mode, a UIManager
// component with the design size of the case, and the manager's process-wide state reset.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "assets/AssetLoader.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Layers.h"
#include "engine/core/Prefs.h"
#include "engine/core/Runtime.h"
#include "engine/ui/UiComponents.h"
#include "support/TestSupport.h"
#include "ui/manager/UIManager.h"

namespace uimanagertest {

inline void resetManagerState() {
  using halvorn::UIManager;
  UIManager::sceneRoot = nullptr;
  UIManager::sceneCanvas = nullptr;
  UIManager::sceneCamera = nullptr;
  UIManager::hudCamera = nullptr;
  UIManager::uiRoot = nullptr;
  UIManager::uiCanvas = nullptr;
  UIManager::uiCamera = nullptr;
  UIManager::touchIndex = 0;
  UIManager::UIObjects.clear();
  UIManager::maxAdjustWidth = 0;
  UIManager::TopLayer = 30000;
  halvorn::AutoAdjustCanvasRoot::Inst = nullptr;
}

class ManagerFixture : public ::testing::Test {
 protected:
  testsupport::TempDir tmp_{"halvorn-uimanager"};
  std::unique_ptr<engine::Runtime> rt_;
  halvorn::UIManager* manager_ = nullptr;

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
    engine::Layers::reset();
    engine::ui::registerUiComponents();
    halvorn::RegisterUiManagerComponents();
    halvorn::AssetLoader::UseResourceOnly = true;
    resetManagerState();
    screen(1600, 720);
    manager_ = engine::GameObject::create("UIManager")->addComponent<halvorn::UIManager>();
    manager_->DesignWidth = 1280;
    manager_->DesignHeight = 720;
  }
  void TearDown() override {
    rt_.reset();
    resetManagerState();
    engine::Prefs::close();
    engine::App::reset();
    halvorn::AssetLoader::UseResourceOnly = false;
    engine::Log::setEcho(true);
  }

  void screen(int w, int h) { engine::App::setScreenSize(w, h); }
  void frames(int n = 1) {
    for (int i = 0; i < n; ++i) rt_->loop().step(1.0 / 60);
  }
  // Writes a template into the built-in resources at `path` ("UI/Login.prefab").
  void writeTemplate(const std::string& path, const std::string& json) {
    tmp_.write("packaged/Resources/" + path, json);
  }
};

}  // namespace uimanagertest
