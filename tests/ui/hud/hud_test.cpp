// Floating texts on their curves and their reuse, follow targets over scene objects (projection,
// distance scaling, destroyed targets and cameras), head bars and the depth order of siblings.
#include <cmath>
#include <string>
#include <vector>

#include "hud_support.h"
#include "support/TestSupport.h"
#include "ui/hud/HudBindings.h"

namespace {

using engine::GameObject;
using engine::Ref;
using engine::Vector3;
using halvorn::UHeadUI;
using halvorn::UHudText;
using halvorn::UHudTextEntry;
using halvorn::UIZOrderForSiblingIndex;
using halvorn::UUIFollowTarget;

using HudTest = hudtest::HudFixture;

// Exact steps on the virtual clock: four of them make a quarter second.
constexpr double kStep = 0.0625;

// The default curves with zero tangents ease in and out: at a quarter of the way (t = 0.25 of
// 1 s) the smoothstep is 3 (1/4)^2 - 2 (1/4)^3 = 0.15625.
TEST_F(HudTest, AOneSecondTextAtAQuarterSecondAndAtItsEnd) {
  UHudText* hud = emitter(worldObject("Monster", {0, 0, 10}));
  hud->NewText("-42", engine::Color{1, 0.5f, 0, 1}, 24, 1, 2, 1, 1, 1);
  ASSERT_EQ(hud->mList.size(), 1u);
  UHudTextEntry* e = hud->mList[0].get();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text->text(), "-42");
  EXPECT_EQ(e->text->fontSize(), 24);
  EXPECT_FLOAT_EQ(e->Duration(), 1.f);
  // Parked off screen until its first update, under the container under the scene-UI root.
  EXPECT_EQ(e->obj->localPosition(), (Vector3{5000, 5000, 0}));
  ASSERT_NE(hud->HudTextParent.get(), nullptr);
  EXPECT_EQ(hud->HudTextParent->name(), "MyHudText");
  EXPECT_EQ(hud->HudTextParent->parent(), halvorn::UIManager::sceneRoot->transform());
  EXPECT_EQ(e->transform()->parent(), hud->HudTextParent.get());
  EXPECT_NE(hud->HudTextParent->gameObject()->getComponent<UUIFollowTarget>(), nullptr);

  frames(4, kStep);
  EXPECT_NEAR(e->obj->localPosition().x, 50 * 0.15625 * 2, 1e-3);
  EXPECT_NEAR(e->obj->localPosition().y, 50 * 0.15625, 1e-3);
  EXPECT_NEAR(e->obj->localScale().x, 1.5f, 1e-5);
  EXPECT_NEAR(e->obj->localScale().y, 1.5f, 1e-5);
  EXPECT_NEAR(e->text->color().a, 1 - 0.15625, 1e-4);
  EXPECT_FLOAT_EQ(e->text->color().r, 1.f);  // the colour itself is kept
  EXPECT_FLOAT_EQ(e->text->color().g, 0.5f);
  EXPECT_FLOAT_EQ(e->text->color().b, 0.f);

  // At 1 s it has arrived, transparent, and still at 1.5 (past the scale curve's last key).
  frames(12, kStep);
  EXPECT_NEAR(e->obj->localPosition().x, 100, 1e-3);
  EXPECT_NEAR(e->obj->localPosition().y, 50, 1e-3);
  EXPECT_NEAR(e->text->color().a, 0, 1e-5);
  EXPECT_NEAR(e->obj->localScale().x, 1.5f, 1e-5);
  EXPECT_TRUE(e->gameObject()->activeSelf());

  // Past the end it is put away for reuse.
  frames(2, kStep);
  EXPECT_FALSE(e->gameObject()->activeSelf());
  EXPECT_FALSE(e->isEntryDelete);
  EXPECT_TRUE(hud->mList.empty());
  ASSERT_EQ(hud->mUnused.size(), 1u);

  // The next text takes it instead of a new copy.
  hud->NewText("7", engine::Color::white(), 0, 1, 1, 1, 1, 1);
  ASSERT_EQ(hud->mList.size(), 1u);
  EXPECT_EQ(hud->mList[0].get(), e);
  EXPECT_TRUE(hud->mUnused.empty());
  EXPECT_TRUE(e->gameObject()->activeSelf());
  EXPECT_TRUE(e->isEntryDelete);
  EXPECT_EQ(e->text->text(), "7");
  EXPECT_EQ(e->text->fontSize(), 24);  // a size of 0 keeps the font size
  EXPECT_EQ(e->obj->localPosition(), (Vector3{5000, 5000, 0}));
  EXPECT_EQ(hud->HudTextParent->childCount(), 1);
}

TEST_F(HudTest, WithoutTheCacheAFinishedTextIsDestroyedAndDropped) {
  UHudText* hud = emitter(worldObject("Monster", {0, 0, 10}), false);
  hud->NewText("1", engine::Color::white(), 0, 1, 1, 1, 1, 1);
  Ref<UHudTextEntry> first = hud->mList.at(0);
  EXPECT_TRUE(first->canDestroy);
  frames(18, kStep);
  EXPECT_FALSE(first.alive());
  EXPECT_TRUE(hud->mList.empty());
  EXPECT_TRUE(hud->mUnused.empty());
  hud->NewText("2", engine::Color::white(), 0, 1, 1, 1, 1, 1);
  ASSERT_EQ(hud->mList.size(), 1u);
  EXPECT_NE(hud->mList[0].get(), nullptr);
}

TEST_F(HudTest, WithTheCacheNewerTextsDrawOnTop) {
  UHudText* hud = emitter(worldObject("Monster", {0, 0, 10}));
  hud->NewText("a", engine::Color::white(), 0, 1, 1, 1, 1, 1);
  frame(kStep);
  hud->NewText("b", engine::Color::white(), 0, 1, 1, 1, 1, 1);
  frame(kStep);
  hud->NewText("c", engine::Color::white(), 0, 1, 1, 1, 1, 1);
  ASSERT_EQ(hud->mList.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(hud->mList[size_t(i)]->obj->getSiblingIndex(), i);
  EXPECT_EQ(hud->mList[2]->text->text(), "c");
}

// The container of an emitter follows its target on the scene canvas.
TEST_F(HudTest, TheContainerFollowsTheTargetOnScreen) {
  engine::Transform* target = worldObject("Monster", {0, 0, 10});
  UHudText* hud = emitter(target);
  hud->NewText("1", engine::Color::white(), 0, 1, 1, 1, 1, 1);
  frame();
  auto* container = static_cast<engine::RectTransform*>(hud->HudTextParent.get());
  // On the camera's axis: the middle of the canvas.
  EXPECT_NEAR(container->anchoredPosition().x, 0, 1e-2);
  EXPECT_NEAR(container->anchoredPosition().y, 0, 1e-2);
  // Up and to the right in the world: up and to the right on the canvas.
  target->setPosition({2, 1, 10});
  frame();
  EXPECT_GT(container->anchoredPosition().x, 10);
  EXPECT_GT(container->anchoredPosition().y, 5);
  // The canvas point maps back to the target's screen point.
  Vector3 screen = camera_->worldToScreenPoint(target->position());
  Vector3 back = halvorn::UIManager::sceneCanvas->eventCamera()->worldToScreenPoint(container->position());
  EXPECT_NEAR(back.x, screen.x, 0.05);
  EXPECT_NEAR(back.y, screen.y, 0.05);
}

TEST_F(HudTest, DistanceScalingIsRelativeToTheDistanceAtInit) {
  engine::Transform* target = worldObject("Monster", {0, 0, 10});
  GameObject* widget = GameObject::create("Widget", true);
  widget->transform()->setParent(halvorn::UIManager::sceneRoot->transform(), false);
  auto* follow = widget->addComponent<UUIFollowTarget>();
  follow->target = engine::ref(target);
  follow->canvas = halvorn::UIManager::sceneCanvas;
  follow->changeScaleForDistance = true;
  frame();
  // Init filled the cameras with the main camera and the widget with its own transform.
  EXPECT_EQ(follow->targetCamera.get(), camera_);
  EXPECT_EQ(follow->uiCamera.get(), camera_);
  EXPECT_EQ(follow->ui.get(), widget->transform());
  EXPECT_FLOAT_EQ(follow->Fomat, 10.f);
  EXPECT_NEAR(widget->transform()->localScale().x, 1.f, 1e-5);
  target->setPosition({0, 0, 20});
  frame();
  EXPECT_NEAR(widget->transform()->localScale().x, 0.5f, 1e-5);
  EXPECT_NEAR(widget->transform()->localScale().z, 0.5f, 1e-5);
  // At the camera itself the distance is 0: the scale stays as it was.
  target->setPosition({0, 0, 0});
  frame();
  EXPECT_NEAR(widget->transform()->localScale().x, 0.5f, 1e-5);
  EXPECT_TRUE(std::isfinite(widget->transform()->localScale().y));
}

// A destroyed target leaves the widget where it was, or with destroyUIWhenTargetDestroy takes it
// along; texts kept for reuse go with the container, and the next text is made afresh.
TEST_F(HudTest, ADestroyedTargetStopsTheFollowing) {
  for (bool destroyWidget : {false, true}) {
    SCOPED_TRACE(destroyWidget ? "destroy the widget" : "keep the widget");
    engine::Transform* target = worldObject("Monster", {1, 1, 10});
    UHudText* hud = emitter(target);
    hud->uiRootName = destroyWidget ? "HudA" : "HudB";
    hud->destroyUIWhenTargetDestroy = destroyWidget;
    hud->NewText("1", engine::Color::white(), 0, 1, 1, 1, 1, 1);
    frames(18, kStep);
    ASSERT_EQ(hud->mUnused.size(), 1u);
    Ref<engine::Transform> container = hud->HudTextParent;
    engine::Vector2 where = static_cast<engine::RectTransform*>(container.get())->anchoredPosition();

    testsupport::LogCapture log;
    engine::destroy(target->gameObject());
    frames(3);
    EXPECT_EQ(log.count(engine::LogType::Error) + log.count(engine::LogType::Exception), 0) << log.lines().size();
    if (!destroyWidget) {
      ASSERT_TRUE(container.alive());
      EXPECT_EQ(static_cast<engine::RectTransform*>(container.get())->anchoredPosition(), where);
    } else {
      EXPECT_FALSE(container.alive());
    }
    hud->NewText("2", engine::Color::white(), 0, 1, 1, 1, 1, 1);
    ASSERT_EQ(hud->mList.size(), 1u);
    ASSERT_TRUE(hud->mList[0].alive());
    EXPECT_EQ(hud->mList[0]->text->text(), "2");
    ASSERT_TRUE(hud->HudTextParent.alive());
    EXPECT_EQ(hud->mList[0]->transform()->parent(), hud->HudTextParent.get());
    frames(2);
    EXPECT_EQ(log.count(engine::LogType::Error) + log.count(engine::LogType::Exception), 0);
  }
}

TEST_F(HudTest, ADestroyedCameraStopsTheFollowingWithoutAnError) {
  engine::Transform* target = worldObject("Monster", {1, 1, 10});
  UHudText* hud = emitter(target);
  hud->destroyUIWhenTargetDestroy = true;
  hud->NewText("1", engine::Color::white(), 0, 1, 1, 1, 1, 1);
  frames(2);
  auto* container = static_cast<engine::RectTransform*>(hud->HudTextParent.get());
  engine::Vector2 where = container->anchoredPosition();
  EXPECT_GT(where.x, 10);  // it did follow
  testsupport::LogCapture log;
  engine::destroy(camera_);
  frame();
  target->setPosition({-3, -2, 10});
  frames(2);
  EXPECT_EQ(log.count(engine::LogType::Error) + log.count(engine::LogType::Exception), 0);
  ASSERT_TRUE(hud->HudTextParent.alive());
  EXPECT_EQ(container->anchoredPosition(), where);
}

TEST_F(HudTest, AHeadBarIsMadeOnceFillsAndGoesWithItsTarget) {
  engine::Transform* target = worldObject("Monster", {0, 0, 10});
  auto* head = GameObject::create("Monster HUD")->addComponent<UHeadUI>();
  head->headUIPrefab = engine::ref(barTemplate());
  head->uiRootName = "Heads/Bars";
  head->target = engine::ref(target);
  GameObject* bar = head->Init();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(head->Init(), bar);
  EXPECT_TRUE(bar->activeSelf());
  engine::Transform* container = bar->transform()->parent();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->name(), "Bars");
  EXPECT_EQ(container->parent()->name(), "Heads");
  EXPECT_NE(container->gameObject()->getComponent<UIZOrderForSiblingIndex>(), nullptr);
  auto* follow = bar->getComponent<UUIFollowTarget>();
  ASSERT_NE(follow, nullptr);
  EXPECT_TRUE(follow->destroyUIWhenTargetDestroy);
  EXPECT_EQ(follow->ui.get(), bar->transform());
  ASSERT_NE(head->headUIEntry.get(), nullptr);
  EXPECT_EQ(head->headUIEntry->gameObject(), bar);
  head->HpChange(0.25f);
  head->MpChange(0.75f);
  EXPECT_FLOAT_EQ(head->headUIEntry->hp->fillAmount(), 0.25f);
  EXPECT_FLOAT_EQ(head->headUIEntry->mp->fillAmount(), 0.75f);
  frame();
  Ref<GameObject> barRef(bar);
  engine::destroy(target->gameObject());
  frames(2);
  EXPECT_FALSE(barRef.alive());
  // Fills on a bar that is gone do nothing.
  head->HpChange(0.5f);
}

TEST_F(HudTest, WithoutATemplateOrPathInitReturnsTheCurrentBar) {
  auto* head = GameObject::create("Monster HUD")->addComponent<UHeadUI>();
  head->uiRootName = "Heads";
  EXPECT_EQ(head->Init(), nullptr);
  head->headUIPrefab = engine::ref(barTemplate());
  head->uiRootName.clear();
  EXPECT_EQ(head->Init(), nullptr);
}

// Siblings are put farther (larger local z) first; equal depths keep their order.
TEST_F(HudTest, SiblingsAreOrderedByDepthAndEqualDepthsKeepTheirOrder) {
  struct Case {
    std::vector<float> z;  // of children "0", "1", ... in their first order
    std::string order;     // the names after one frame
  };
  const Case cases[] = {
      {{0, 0, 0}, "012"},
      {{0, 5, 0, 5}, "1302"},
      {{-1, 3, 2}, "120"},
      {{2, 2, 9, 2}, "2013"},
  };
  for (const Case& c : cases) {
    GameObject* parent = GameObject::create("Parent", true);
    parent->addComponent<UIZOrderForSiblingIndex>();
    for (size_t i = 0; i < c.z.size(); ++i) {
      GameObject* child = GameObject::create(std::to_string(i), true);
      child->transform()->setParent(parent->transform(), false);
      child->transform()->setLocalPosition({0, 0, c.z[i]});
    }
    frame();
    std::string got;
    for (auto* t : parent->transform()->children()) got += t->name();
    EXPECT_EQ(got, c.order);
    frame();  // stable from frame to frame
    got.clear();
    for (auto* t : parent->transform()->children()) got += t->name();
    EXPECT_EQ(got, c.order);
    engine::destroyImmediate(parent);
  }
}

TEST_F(HudTest, TwoHeadBarsAtEqualDepthKeepTheirOrder) {
  std::vector<GameObject*> bars;
  for (const char* name : {"First", "Second"}) {
    auto* head = GameObject::create(name)->addComponent<UHeadUI>();
    head->headUIPrefab = engine::ref(barTemplate());
    head->uiRootName = "Heads";
    head->target = engine::ref(worldObject(name, {0, 0, 10}));
    bars.push_back(head->Init());
    bars.back()->setName(name);
  }
  frames(3);
  engine::Transform* container = bars[0]->transform()->parent();
  ASSERT_EQ(container, bars[1]->transform()->parent());
  EXPECT_EQ(bars[0]->transform()->getSiblingIndex(), 0);
  EXPECT_EQ(bars[1]->transform()->getSiblingIndex(), 1);
  // The first one farther away now: it draws first still; the second, farther still, moves ahead.
  bars[0]->transform()->setLocalPosition({0, 0, 1});
  frame();
  EXPECT_EQ(bars[0]->transform()->getSiblingIndex(), 0);
  bars[1]->transform()->setLocalPosition({0, 0, 4});
  frame();
  EXPECT_EQ(bars[1]->transform()->getSiblingIndex(), 0);
  EXPECT_EQ(bars[0]->transform()->getSiblingIndex(), 1);
}

TEST(HudTextValue, NumbersAndOtherValuesAsText) {
  struct Case {
    engine::lua::LuaValue value;
    std::string text;
  };
  const Case cases[] = {
      {engine::lua::LuaValue(120), "120"},       {engine::lua::LuaValue(-7.0), "-7"},
      {engine::lua::LuaValue(12.5), "12.5"},     {engine::lua::LuaValue(0.1), "0.1"},
      {engine::lua::LuaValue("Crit!"), "Crit!"}, {engine::lua::LuaValue(true), "true"},
  };
  for (const Case& c : cases) EXPECT_EQ(halvorn::HudTextValue(c.value), c.text);
}

}  // namespace
