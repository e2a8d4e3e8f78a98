#pragma once
// Fixture of the visual-effect tests: a runtime on the virtual clock with an overlay canvas of
// 400 by 200 screen units and helpers for texts and images on it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Font.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace effectstest {

class EffectsFixture : public ::testing::Test {
 protected:
  std::unique_ptr<engine::Runtime> rt_;
  engine::GameObject* canvas_ = nullptr;

  void SetUp() override {
    engine::Log::setEcho(false);
    rt_ = std::make_unique<engine::Runtime>();
    engine::App::setScreenSize(400, 200);
    canvas_ = engine::GameObject::create("Canvas", true);
    canvas_->addComponent<engine::ui::Canvas>();
  }
  void TearDown() override {
    rt_.reset();
    engine::Log::setEcho(true);
  }
  void frames(int n = 1, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i) rt_->loop().step(dt);
  }
  // A widget under the canvas centred at `at` (canvas units from the centre) of `size`.
  engine::GameObject* widget(const std::string& name, engine::Vector2 at, engine::Vector2 size) {
    auto* g = engine::GameObject::create(name, true);
    g->transform()->setParent(canvas_->transform(), false);
    auto* rt = static_cast<engine::RectTransform*>(g->transform());
    rt->setSizeDelta(size);
    rt->setAnchoredPosition(at);
    return g;
  }
  engine::ui::Text* text(const std::string& name, const std::string& content, engine::Vector2 at, engine::Vector2 size,
                         int fontSize = 20) {
    auto* t = widget(name, at, size)->addComponent<engine::ui::Text>();
    t->setFont(engine::ui::testFont());
    t->setFontSize(fontSize);
    t->setText(content);
    return t;
  }
};

}  // namespace effectstest
