#pragma once
// Fixture of the head-up text tests: a runtime on the frame clock with an 800 x 600 screen, a
// perspective main camera at the origin looking along +z, the UI manager in scene mode (so the
// scene-UI root "Canvas" is a screen-camera canvas on the main camera), and templates of a
// floating text and of a head bar built in code.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/App.h"
#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Layers.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/ui/Font.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "ui/hud/FollowTarget.h"
#include "ui/hud/HudText.h"
#include "ui/manager/UIManager.h"

namespace hudtest {

inline void resetManagerState() {
  using halvorn::UIManager;
  UIManager::sceneRoot = nullptr;
  UIManager::sceneCanvas = nullptr;
  UIManager::sceneCamera = nullptr;
  UIManager::hudCamera = nullptr;
  UIManager::uiRoot = nullptr;
  UIManager::uiCanvas = nullptr;
  UIManager::uiCamera = nullptr;
  UIManager::UIObjects.clear();
}

class HudFixture : public ::testing::Test {
 protected:
  std::unique_ptr<engine::Runtime> rt_;
  engine::Camera* camera_ = nullptr;

  void SetUp() override {
    engine::Log::setEcho(false);
    rt_ = std::make_unique<engine::Runtime>();
    engine::Layers::reset();
    engine::App::setScreenSize(800, 600);
    engine::ui::registerUiComponents();
    halvorn::RegisterHudComponents();
    resetManagerState();
    engine::GameObject* cam = engine::GameObject::create("Main Camera");
    cam->setTag("MainCamera");
    camera_ = cam->addComponent<engine::Camera>();
    halvorn::UIManager::ChangeToSceneMode();
    ASSERT_NE(halvorn::UIManager::sceneCanvas.get(), nullptr);
  }
  void TearDown() override {
    rt_.reset();
    resetManagerState();
    engine::App::reset();
    engine::Log::setEcho(true);
  }

  void frame(double dt = 1.0 / 60) { rt_->loop().step(dt); }
  void frames(int n, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i) frame(dt);
  }

  // A scene object at `at` in the world.
  engine::Transform* worldObject(const std::string& name, engine::Vector3 at) {
    engine::GameObject* g = engine::GameObject::create(name);
    g->transform()->setPosition(at);
    return g->transform();
  }

  // The template of a floating text: an inactive root carrying the entry, which moves itself, and
  // a child text of the test font.
  engine::GameObject* textTemplate() {
    engine::GameObject* root = engine::GameObject::create("HudTextItem", true);
    static_cast<engine::RectTransform*>(root->transform())->setSizeDelta({120, 40});
    engine::GameObject* label = engine::GameObject::create("Label", true);
    label->transform()->setParent(root->transform(), false);
    static_cast<engine::RectTransform*>(label->transform())->setSizeDelta({120, 40});
    auto* text = label->addComponent<engine::ui::Text>();
    text->setFont(engine::ui::testFont());
    text->setFontSize(20);
    auto* entry = root->addComponent<halvorn::UHudTextEntry>();
    entry->text = engine::ref(text);
    entry->obj = engine::ref(root->transform());
    root->setActive(false);
    return root;
  }

  // The template of a head bar: a dark back with red (health) and blue (mana) fill images.
  engine::GameObject* barTemplate() {
    engine::GameObject* root = engine::GameObject::create("HeadBar", true);
    static_cast<engine::RectTransform*>(root->transform())->setSizeDelta({100, 24});
    root->addComponent<engine::ui::Image>()->setColor(engine::Color{0.2f, 0.2f, 0.2f, 1});
    auto fill = [&](const char* name, float y, engine::Color c) {
      engine::GameObject* g = engine::GameObject::create(name, true);
      g->transform()->setParent(root->transform(), false);
      auto* r = static_cast<engine::RectTransform*>(g->transform());
      r->setSizeDelta({80, 6});
      r->setAnchoredPosition({0, y});
      auto* image = g->addComponent<engine::ui::Image>();
      image->setColor(c);
      image->setImageType(engine::ui::Image::Type::Filled);
      image->setFillMethod(engine::ui::Image::FillMethod::Horizontal);
      return image;
    };
    auto* entry = root->addComponent<halvorn::UHeadUIEntry>();
    entry->hp = engine::ref(fill("Hp", 5, engine::Color::red()));
    entry->mp = engine::ref(fill("Mp", -5, engine::Color::blue()));
    root->setActive(false);
    return root;
  }

  // An emitter on a new object with the text template and the given target.
  halvorn::UHudText* emitter(engine::Transform* target, bool useCache = true) {
    auto* hud = engine::GameObject::create("Emitter")->addComponent<halvorn::UHudText>();
    hud->TextPrefab = engine::ref(textTemplate());
    hud->FollowTarget = engine::ref(target);
    hud->FollowTargetCamera = engine::ref(camera_);
    hud->useCache = useCache;
    return hud;
  }
};

}  // namespace hudtest
