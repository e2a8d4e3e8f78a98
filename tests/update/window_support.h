#pragma once
// Fixture of the update window tests: a runtime over temporary data and packaged folders (the
// loader in resources mode, so the windows come from the packaged resources or, where those lack
// them, from the built-in copies), a UI manager with a design size, a language, and a late-update
// component standing in for the boot driver's reset of the one-click-a-frame guard.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "assets/AssetLoader.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Layers.h"
#include "engine/core/Prefs.h"
#include "engine/core/Resources.h"
#include "engine/core/Runtime.h"
#include "engine/ui/UiComponents.h"
#include "input/DClick.h"
#include "input/PointerFrame.h"
#include "support/TestSupport.h"
#include "ui/manager/UIManager.h"
#include "ui/nodes/UiNodes.h"
#include "update/UIDownload.h"
#include "update/UIErrorMsgBox.h"
#include "update/UpdateWindowFiles.h"

namespace updatewindowtest {

class ClickGuardReset : public engine::Behaviour {
  ENGINE_OBJECT(ClickGuardReset, engine::Behaviour)

 protected:
  void lateUpdate() override { halvorn::DClick::ClickUpdate(); }
};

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

class WindowFixture : public ::testing::Test {
 protected:
  testsupport::TempDir tmp_{"halvorn-update-windows"};
  std::unique_ptr<engine::Runtime> rt_;
  halvorn::UIManager* manager_ = nullptr;

  void SetUp() override {
    engine::Log::setEcho(false);
    engine::AppConfig config;
    config.dataPath = (tmp_.path / "data").string();
    config.packagedPath = (tmp_.path / "packaged").string();
    config.language = engine::SystemLanguage::ChineseSimplified;
    std::filesystem::create_directories(config.dataPath);
    std::filesystem::create_directories(tmp_.path / "packaged" / "Resources");
    engine::App::configure(config);
    engine::Prefs::close();
    engine::Resources::clearCache();
    rt_ = std::make_unique<engine::Runtime>();
    engine::Layers::reset();
    engine::ui::registerUiComponents();
    halvorn::RegisterUiManagerComponents();
    halvorn::RegisterUpdateWindowResources();
    halvorn::AssetLoader::UseResourceOnly = true;
    halvorn::DClick::clicked = 0;
    halvorn::DClick::multiTouch = 0;
    halvorn::pointer::setTouchSupported(true);
    resetManagerState();
    screen(1280, 720);
    engine::GameObject::create("Driver")->addComponent<ClickGuardReset>();
    manager_ = engine::GameObject::create("UIManager")->addComponent<halvorn::UIManager>();
    manager_->DesignWidth = 1280;
    manager_->DesignHeight = 720;
  }
  void TearDown() override {
    rt_.reset();
    engine::Resources::clearCache();
    resetManagerState();
    halvorn::pointer::resetTouchSupported();
    halvorn::DClick::clicked = 0;
    halvorn::DClick::multiTouch = 0;
    engine::Prefs::close();
    engine::App::reset();
    halvorn::AssetLoader::UseResourceOnly = false;
    engine::Log::setEcho(true);
  }

  void screen(int w, int h) { engine::App::setScreenSize(w, h); }
  void language(engine::SystemLanguage l) { engine::App::setSystemLanguage(l); }
  void frames(int n = 1) {
    for (int i = 0; i < n; ++i) rt_->loop().step(1.0 / 60);
  }
  // Writes a file into the packaged resources ("Origin/ErrorMsg.txt").
  void writeResource(const std::string& path, const std::string& text) {
    tmp_.write("packaged/Resources/" + path, text);
  }
  // Loads a window through the UI manager (a new instance each time) and runs frames until it
  // arrives.
  engine::GameObject* loadWindow(const std::string& path) {
    bool called = false;
    engine::Ref<engine::GameObject> window;
    halvorn::UIManager::LoadUI(
        path,
        [&](engine::GameObject* w) {
          called = true;
          window = w;
        },
        true);
    for (int i = 0; i < 20 && !called; ++i) frames();
    EXPECT_TRUE(called) << path;
    return window.get();
  }
  template <class T>
  T* loadComponent(const std::string& path) {
    engine::GameObject* w = loadWindow(path);
    return w ? w->getComponent<T>() : nullptr;
  }
};

}  // namespace updatewindowtest
