// Press feedback: ColorContrast's darkening and greying, Scaling's press-down scale, driven
// directly and through DClick's interactable flag.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/render/TrailRenderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "input/DClick.h"
#include "input/effects/PressEffects.h"
#include "input/effects/UIEffectParticle.h"
#include "support/TestSupport.h"

namespace {

using engine::GameObject;
using halvorn::ColorContrast;
using halvorn::Scaling;

// Calls the effects' OnDown and OnUp directly, or flips DClick's interactable flag, then steps the
// loop by hand and reads the outcome from transforms, material values and particle systems. No
// pointer input is involved. The runtime is a member initialiser, so it exists before SetUp
// creates the canvas that button() uses as the default parent. ParticleEffectTest builds on the
// same fixture.
class PressEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setEcho(false);
    canvas_ = GameObject::create("Canvas", true);
    canvas_->addComponent<engine::ui::Canvas>();
  }
  void TearDown() override {
    // The runtime goes first, while echo is still off, so anything logged during its destruction
    // stays out of the test output.
    rt_.reset();
    engine::Log::setEcho(true);
  }
  void frames(int n, double dt = 0.01) {
    for (int i = 0; i < n; ++i) rt_->loop().step(dt);
  }
  GameObject* button(const char* name, GameObject* parent = nullptr) {
    auto* g = GameObject::create(name, true);
    g->transform()->setParent((parent ? parent : canvas_)->transform(), false);
    g->addComponent<engine::ui::Image>();
    return g;
  }
  // Needs an Image on the object, which button() adds. Reading through the graphic returns the
  // value of its own material copy once an effect has made one.
  static float rate(GameObject* g) { return g->getComponent<engine::ui::Image>()->material()->getFloat("_Rate"); }
  static float gray(GameObject* g) { return g->getComponent<engine::ui::Image>()->material()->getFloat("_ShowGray"); }

  std::unique_ptr<engine::Runtime> rt_ = std::make_unique<engine::Runtime>();
  GameObject* canvas_ = nullptr;
};

TEST_F(PressEffectsTest, PressingShrinksTo95PercentIn50MsAndReleasingRestores) {
  GameObject* b = button("Ok");
  b->transform()->setLocalScale({2, 2, 1});
  auto* s = b->addComponent<Scaling>();
  EXPECT_EQ(s->srcScale, (engine::Vector3{2, 2, 1}));
  s->OnDown();
  ASSERT_NE(s->outTween, nullptr);
  // The first of these 10 ms frames does not move the tween, so about 20 of its 50 ms have passed
  // and the scale lies strictly between 2 and 2 * 0.95 = 1.9.
  frames(3);  // tweens start moving in the frame after they were made
  float mid = b->transform()->localScale().x;
  EXPECT_LT(mid, 2.f);
  EXPECT_GT(mid, 1.9f);
  // Eight frames in total, seven of them moving, make 70 ms, which is past the end of the tween.
  frames(5);
  EXPECT_NEAR(b->transform()->localScale().x, 1.9f, 1e-4f);
  EXPECT_NEAR(b->transform()->localScale().y, 1.9f, 1e-4f);
  // The pressed scale sets z to 0 instead of shrinking it; the release below brings back the 1
  // from srcScale.
  EXPECT_EQ(b->transform()->localScale().z, 0.f);
  EXPECT_EQ(s->outTween, nullptr);  // dropped once complete
  s->OnUp();
  frames(8);
  EXPECT_NEAR(b->transform()->localScale().x, 2.f, 1e-4f);
  EXPECT_EQ(b->transform()->localScale().z, 1.f);

  // A time of 0 applies at once.
  s->time = 0;
  s->OnDown();
  EXPECT_NEAR(b->transform()->localScale().x, 1.9f, 1e-4f);
}

TEST_F(PressEffectsTest, ADestroyedTargetEndsItsEffectQuietly) {
  testsupport::LogCapture log;
  GameObject* b = button("Ok");
  auto* s = b->addComponent<Scaling>();
  auto* c = b->addComponent<ColorContrast>();
  s->OnDown();
  c->OnDown();
  c->OnUp();
  frames(1);
  // Destroyed after a single frame, while the scale tween and the colour fade are both still
  // running. The ten frames that follow outlast both, so a step that touched the dead target would
  // show up in the log.
  engine::destroy(b);
  frames(10);
  EXPECT_EQ(log.count(engine::LogType::Error), 0);
  EXPECT_EQ(log.count(engine::LogType::Exception), 0);
}

TEST_F(PressEffectsTest, ColorContrastDarkensOnPressAndFadesBackOnRelease) {
  GameObject* b = button("Ok");
  GameObject* icon = button("Icon", b);
  auto* c = b->addComponent<ColorContrast>();
  c->OnDown();
  EXPECT_FLOAT_EQ(rate(b), 0.35f);  // at once
  // The effect sits on the button only, yet the child's graphic darkens too.
  EXPECT_FLOAT_EQ(rate(icon), 0.35f);
  // Each graphic has its own copy now: the shared default is untouched.
  EXPECT_EQ(engine::ui::Graphic::defaultMaterial()->getFloat("_Rate"), 0.f);
  EXPECT_EQ(c->mDict.size(), 2u);
  c->OnUp();
  // The way back is gradual, unlike the press: after three frames the rate is between 0 and 0.35,
  // and after five more it is 0.
  frames(3);
  EXPECT_GT(rate(b), 0.f);
  EXPECT_LT(rate(b), 0.35f);
  frames(5);
  EXPECT_FLOAT_EQ(rate(b), 0.f);
  EXPECT_FLOAT_EQ(rate(icon), 0.f);
}

TEST_F(PressEffectsTest, NotInteractableGreysEveryGraphicThatSupportsIt) {
  GameObject* b = button("Ok");
  GameObject* icon = button("Icon", b);
  GameObject* plain = button("Plain", b);
  engine::Material opaque("Unlit/Texture");  // no "_ShowGray"
  plain->getComponent<engine::ui::Image>()->setMaterial(&opaque);
  b->addComponent<ColorContrast>();
  auto* click = b->addComponent<halvorn::DClick>();
  // The flag reaches ColorContrast within this call; no frame runs before the checks.
  click->setInteractable(false);
  EXPECT_FLOAT_EQ(gray(b), 1.f);
  EXPECT_FLOAT_EQ(gray(icon), 1.f);
  // A graphic whose material lacks the property keeps that very material and gets no copy.
  EXPECT_EQ(plain->getComponent<engine::ui::Image>()->material(), &opaque);
  EXPECT_FALSE(opaque.hasProperty("_ShowGray"));
  EXPECT_TRUE(icon->activeSelf());  // refreshed, still active
  click->setInteractable(true);
  EXPECT_FLOAT_EQ(gray(b), 0.f);
  EXPECT_FLOAT_EQ(gray(icon), 0.f);
}

}  // namespace

namespace {

// Adds nothing to the fixture; it only gives the particle tests a suite name of their own.
class ParticleEffectTest : public PressEffectsTest {};

TEST_F(ParticleEffectTest, ASecondPressWithinTheCooldownPlaysNoNewBurst) {
  engine::Time::setFixedDeltaTime(0.02f);
  GameObject* fxTemplate = GameObject::create("Sparks");
  auto* sparks = fxTemplate->addComponent<engine::render::ParticleSystem>();
  canvas_->getComponent<engine::ui::Canvas>()->setSortingOrder(7);
  GameObject* b = button("Ok");
  auto* click = b->addComponent<halvorn::DClick>();
  auto* fx = b->addComponent<halvorn::UIEffectParticle>();
  fx->ParentObject = canvas_;
  fx->ParticleClickDown = sparks;
  fx->DownCDTime = 0.1f;  // five fixed steps
  fx->ParticX = 3;
  frames(1);  // start makes the burst instance
  GameObject* inst = fx->PicParentOnDown.get();
  ASSERT_NE(inst, nullptr);
  EXPECT_FALSE(inst->activeSelf());
  // The burst hangs under the button itself, while ParentObject supplies the sorting order.
  EXPECT_EQ(inst->transform()->parent(), b->transform());
  EXPECT_EQ(inst->layer(), 5);
  EXPECT_EQ(inst->transform()->localPosition(), (engine::Vector3{3, 0, 0}));
  // The copy is laid out as an interface element, though its template has a plain transform.
  EXPECT_NE(dynamic_cast<engine::RectTransform*>(inst->transform()), nullptr);
  EXPECT_EQ(dynamic_cast<engine::RectTransform*>(fxTemplate->transform()), nullptr);
  auto* ps = inst->getComponent<engine::render::ParticleSystem>();
  // One above the canvas: 7 + 1 = 8.
  EXPECT_EQ(ps->sortingOrder, 8);
  // Looping and play-on-awake are switched off on the template itself, not just on the copy.
  EXPECT_FALSE(sparks->main.loop);
  EXPECT_FALSE(sparks->main.playOnAwake);

  fx->OnDown();
  EXPECT_TRUE(inst->activeSelf());
  EXPECT_TRUE(ps->isPlaying());
  frames(2);
  // Stopped by hand so that isPlaying() tells whether the second press started the burst again.
  ps->stop();
  fx->OnDown();  // within the cooldown
  EXPECT_FALSE(ps->isPlaying());
  frames(4);  // the cooldown has run out: put away
  EXPECT_FALSE(inst->activeSelf());
  fx->OnDown();
  EXPECT_TRUE(inst->activeSelf());
  EXPECT_TRUE(ps->isPlaying());

  // Not interactable: no burst.
  frames(6);
  // The frames before this let the last burst be put away, so an inactive instance after the press
  // means that the press was ignored. OnDown is called directly, so the effect has to check the
  // flag itself.
  click->setInteractable(false);
  fx->OnDown();
  EXPECT_FALSE(inst->activeSelf());

  // A destroyed burst is skipped without an error.
  click->setInteractable(true);
  engine::destroyImmediate(inst);
  fx->OnDown();
  frames(2);
}

// The effect's own particle system and the trail beside it are drawn just above the parent canvas;
// without a canvas they keep their order.
TEST_F(ParticleEffectTest, ItsOwnParticlesAndTrailDrawAboveTheParentCanvas) {
  canvas_->getComponent<engine::ui::Canvas>()->setSortingOrder(40);
  GameObject* loose = GameObject::create("Loose");  // no canvas on it
  struct Case {
    const char* what;
    GameObject* parent;
    int32_t order;
  };
  const Case cases[] = {{"under the canvas", canvas_, 41}, {"without a canvas", loose, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject* b = button("Glow");
    auto* own = b->addComponent<engine::render::ParticleSystem>();
    // Both renderers start at 3, so an untouched order can be told from 40 + 1 = 41.
    own->sortingOrder = 3;
    auto* trail = b->addComponent<engine::render::TrailRenderer>();
    trail->sortingOrder = 3;
    auto* fx = b->addComponent<halvorn::UIEffectParticle>();
    // The button lies under canvas_ in both cases; only ParentObject differs, so the order must
    // come from there and not from the hierarchy.
    fx->ParentObject = c.parent;
    frames(1);
    EXPECT_EQ(own->sortingOrder, c.order);
    EXPECT_EQ(trail->sortingOrder, c.order);
  }
}

// A cooldown of 0 lets the very next press play the burst again.
TEST_F(ParticleEffectTest, ACooldownOfZeroLetsTheNextPressPlayAtOnce) {
  GameObject* fxTemplate = GameObject::create("Sparks");
  auto* sparks = fxTemplate->addComponent<engine::render::ParticleSystem>();
  GameObject* b = button("Ok");
  b->addComponent<halvorn::DClick>();
  auto* fx = b->addComponent<halvorn::UIEffectParticle>();
  fx->ParticleClickDown = sparks;
  // One template serves both directions, yet press and release each get an instance of their own,
  // which can be stopped and checked separately.
  fx->ParticleClickUp = sparks;
  fx->DownCDTime = 0;
  fx->UpCDTime = 0;
  frames(1);
  auto* down = fx->PicParentOnDown->getComponent<engine::render::ParticleSystem>();
  auto* up = fx->PicParentOnUp->getComponent<engine::render::ParticleSystem>();
  fx->OnDown();
  fx->OnUp();
  ASSERT_TRUE(down->isPlaying());
  ASSERT_TRUE(up->isPlaying());
  // Both bursts are stopped and emptied, so a system found playing below was started by the second
  // press or release.
  down->stop(true, engine::render::ParticleSystemStopBehavior::StopEmittingAndClear);
  up->stop(true, engine::render::ParticleSystemStopBehavior::StopEmittingAndClear);
  fx->OnDown();  // no frame in between
  fx->OnUp();
  EXPECT_TRUE(down->isPlaying());
  EXPECT_TRUE(up->isPlaying());
}

}  // namespace
