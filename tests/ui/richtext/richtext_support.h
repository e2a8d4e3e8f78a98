#pragma once
// The rich-text tests' fixture: a runtime, a packaged resources folder for sprites and fonts, the
// loading facade in resources mode, and a RichText on its own object measuring with the
// fixed-metrics test font (ASCII 0.5 × size, other code units 1.0 × size, a low surrogate 0,
// lines 1.25 × size), so that at size 20 a Latin letter is 10 wide, a CJK character 20 and a line
// 25 high.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "assets/LoadManager.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/core/Runtime.h"
#include "support/MediaFiles.h"
#include "support/TestSupport.h"
#include "ui/richtext/FontResMgr.h"
#include "ui/richtext/RichText.h"

namespace richtexttest {

using namespace halvorn::MyRichText;

class RichTextFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setEcho(false);
    engine::AppConfig config;
    config.dataPath = (tmp_.path / "data").string();
    config.packagedPath = (tmp_.path / "packaged").string();
    std::filesystem::create_directories(config.dataPath);
    std::filesystem::create_directories(tmp_.path / "packaged" / "Resources");
    engine::App::configure(config);
    rt_ = std::make_unique<engine::Runtime>();
    halvorn::LoadManager::SetUseResourceOnly(true);
    engine::GameObject::create("LoadManager")->addComponent<halvorn::LoadManager>();
    rich = makeRich();
  }
  void TearDown() override {
    rt_.reset();
    halvorn::LoadManager::SetUseResourceOnly(false);
    engine::Prefs::close();
    engine::App::reset();
    engine::Log::setEcho(true);
  }

  RichText* makeRich(float maxWidth = 100) {
    engine::GameObject* go = engine::GameObject::create("Rich", true);
    auto* r = go->addComponent<RichText>();
    r->setFontName("Halvorn Test");
    r->setFontSize(20);
    r->setMaxWidth(maxWidth);
    return r;
  }

  // A sprite file of w × h pixels at Resources/<rel>.
  void writeSprite(const std::string& rel, uint32_t w, uint32_t h) {
    tmp_.write("packaged/Resources/" + rel, testsupport::pngHeader(w, h));
  }

  void frame(float dt = 0.1f) { rt_->loop().step(dt); }

  // The texts shown on line i (in order), an empty string for an object without a text widget.
  std::vector<std::string> lineTexts(size_t i) const {
    std::vector<std::string> out;
    for (const auto& o : rich->lines().at(i).objs) out.push_back(o.text() ? o.text()->text() : "");
    return out;
  }
  static int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  }

  testsupport::TempDir tmp_{"halvorn-richtext"};
  std::unique_ptr<engine::Runtime> rt_;
  RichText* rich = nullptr;
};

}  // namespace richtexttest
