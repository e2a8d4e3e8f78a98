// UIClickEffect: a trail spawned from the pool while the mouse is held, kept after release and
// returned to the pool once a newer one was released; none with the global switch off.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "assets/AssetLoader.h"
#include "assets/LoadManager.h"
#include "assets/pools/PoolManager.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/PointerInput.h"
#include "engine/core/Prefs.h"
#include "engine/core/Runtime.h"
#include "engine/ui/EventSystem.h"
#include "input/DClick.h"
#include "input/effects/UIClickEffect.h"
#include "support/TestSupport.h"

namespace {

using engine::GameObject;
using halvorn::PoolManager;
using halvorn::UIClickEffect;
namespace pi = engine::PointerInput;

// Steps a runtime frame by frame with mouse events (pointer -1) and checks the effect through its
// public state: dragObj is the trail in hand, freeList holds released ones. SetUp writes the trail
// prefab before configuring the app, then creates the loader, the pool and the event system ahead
// of the effect. The click switch, the pool's lists and UseResourceOnly are static, so TearDown
// puts them back for later tests.
class ClickEffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setEcho(false);
    engine::AppConfig config;
    config.dataPath = (tmp_.path / "data").string();
    config.packagedPath = (tmp_.path / "packaged").string();
    std::filesystem::create_directories(config.dataPath);
    tmp_.write("packaged/Resources/Origin/effect_UI_dianji.prefab", R"({"name": "Trail"})");
    engine::App::configure(config);
    engine::Prefs::close();
    rt_ = std::make_unique<engine::Runtime>();
    halvorn::AssetLoader::UseResourceOnly = true;
    PoolManager::ForgetAll();
    GameObject::create("LoadManager")->addComponent<halvorn::LoadManager>();
    GameObject::create("Pools")->addComponent<PoolManager>();
    GameObject::create("EventSystem")->addComponent<engine::ui::EventSystem>();
    halvorn::DClick::ClickUpdate();
    UIClickEffect::SetClickEffectEnable(true);
    fx_ = GameObject::create("Trails")->addComponent<UIClickEffect>();
    frames(3);  // start and the template's load
  }
  void TearDown() override {
    rt_.reset();
    PoolManager::ForgetAll();
    UIClickEffect::SetClickEffectEnable(true);
    engine::Prefs::close();
    engine::App::reset();
    halvorn::AssetLoader::UseResourceOnly = false;
    engine::Log::setEcho(true);
  }
  void frames(int n = 1, double dt = 0.1) {
    for (int i = 0; i < n; ++i) rt_->loop().step(dt);
  }
  // Takes two frames: the button goes down, then the pointer moves 20 pixels while held. The trail
  // stays in hand until release() lifts the button at the moved position.
  void press() {
    pi::pointerDown(-1, {100, 100});
    frames();
    pi::pointerMove(-1, {120, 100});
    frames();
  }
  void release() {
    pi::pointerUp(-1, {120, 100});
    frames();
  }

  // Declared before rt_ and so destroyed after it, which keeps the folder in place for as long as
  // a runtime exists.
  testsupport::TempDir tmp_{"halvorn-clickfx"};
  std::unique_ptr<engine::Runtime> rt_;
  UIClickEffect* fx_ = nullptr;
};

TEST_F(ClickEffectTest, HoldingShowsATrailAndReleasedOnesReturnToThePool) {
  ASSERT_NE(fx_->effectGo, nullptr);
  press();
  ASSERT_NE(fx_->dragObj, nullptr);
  // Kept in a separate reference because release() empties dragObj, and the later checks need to
  // recognise this trail.
  engine::Ref<GameObject> first = fx_->dragObj;
  EXPECT_TRUE(first->activeSelf());
  EXPECT_EQ(first->name(), "Trail_1");
  release();
  EXPECT_EQ(fx_->dragObj, nullptr);
  EXPECT_FALSE(fx_->pressed);
  ASSERT_EQ(fx_->freeList.size(), 1u);
  press();
  engine::Ref<GameObject> second = fx_->dragObj;
  ASSERT_NE(second, nullptr);
  // The first trail still waits in freeList and is not back in the pool, so the second press has
  // to get another object.
  EXPECT_NE(second, first);
  release();
  // Twelve frames of 0.1 s give the clean-ups 1.2 s.
  frames(12);  // both clean-ups ran: all but the newest went back to the pool
  ASSERT_EQ(fx_->freeList.size(), 1u);
  EXPECT_EQ(fx_->freeList[0], second);
  EXPECT_FALSE(first->activeSelf());
  press();
  EXPECT_EQ(fx_->dragObj, first);  // reused from the pool
}

TEST_F(ClickEffectTest, WithTheSwitchOffNoTrailIsShown) {
  UIClickEffect::SetClickEffectEnable(false);
  press();
  EXPECT_EQ(fx_->dragObj, nullptr);
  // Shows that no trail was taken from the pool at all, not merely that dragObj was left empty.
  EXPECT_TRUE(PoolManager::activeList.empty());
  release();
  UIClickEffect::SetClickEffectEnable(true);
  press();
  EXPECT_NE(fx_->dragObj, nullptr);
}

}  // namespace
