// A button built from a template with ColorContrast, Scaling and UIEffectParticle, pressed and
// released by an injected finger through the event system and DClick: the press darkens it,
// shrinks it to 95 % within 0.05 s and plays the down burst; the release fades and grows it back;
// a second press within the cooldown plays no new burst; not interactable greys it; and a button
// destroyed in the middle of its press ends its effects without an error.
#include <gtest/gtest.h>

#include "../input_test_support.h"
#include "engine/core/Log.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "engine/render/ParticleSystem.h"
#include "engine/ui/Image.h"
#include "input/effects/InputEffectsComponents.h"
#include "input/effects/PressEffects.h"
#include "input/effects/UIEffectParticle.h"
#include "support/TestSupport.h"

namespace {

using engine::GameObject;
using engine::PointerInput::pointerDown;
using engine::PointerInput::pointerUp;

// Sizes and places come from the test; the effects and their settings from the template.
constexpr const char* kButton = R"({
  "name": "Ok", "rect": true,
  "components": [
    { "type": "Image" },
    { "type": "DClick" },
    { "type": "ColorContrast", "fields": { "downValue": 0.5 } },
    { "type": "Scaling" },
    { "type": "UIEffectParticle", "fields": {
        "ParticleClickDown": { "path": "Sparks", "component": "ParticleSystem" },
        "DownCDTime": 0.5, "ParticX": 4, "ParticY": -2 } } ],
  "children": [ { "name": "Sparks", "components": [ { "type": "ParticleSystem" } ] } ] })";

struct PressThroughClick : inputtest::ClickFixture {
  GameObject* button = nullptr;
  halvorn::DClick* click = nullptr;
  halvorn::ColorContrast* contrast = nullptr;
  halvorn::Scaling* scaling = nullptr;
  halvorn::UIEffectParticle* particles = nullptr;

  void SetUp() override {
    ClickFixture::SetUp();
    engine::Log::setEcho(false);
    engine::Time::setFixedDeltaTime(0.02f);
    halvorn::RegisterInputEffectsComponents();
    (void)halvorn::DClick::staticType();
    (void)engine::render::ParticleSystem::staticType();
    auto made = engine::instantiate(nlohmann::json::parse(kButton), canvasObj->transform());
    ASSERT_TRUE(made) << made.message();
    button = *made;
    auto* rt = static_cast<engine::RectTransform*>(button->transform());
    rt->setSizeDelta({100, 100});
    rt->setPosition({400, 300, 0});
    click = button->getComponent<halvorn::DClick>();
    contrast = button->getComponent<halvorn::ColorContrast>();
    scaling = button->getComponent<halvorn::Scaling>();
    particles = button->getComponent<halvorn::UIEffectParticle>();
    ASSERT_TRUE(click && contrast && scaling && particles);
    particles->ParentObject = canvasObj;
    frame(0.01);  // start: the burst copy is made
  }
  void TearDown() override {
    ClickFixture::TearDown();
    engine::Log::setEcho(true);
  }
  float rate() const { return button->getComponent<engine::ui::Image>()->material()->getFloat("_Rate"); }
  float gray() const { return button->getComponent<engine::ui::Image>()->material()->getFloat("_ShowGray"); }
  float scale() const { return button->transform()->localScale().x; }
  engine::render::ParticleSystem* burst() const {
    GameObject* g = particles->PicParentOnDown.get();
    return g ? g->getComponent<engine::render::ParticleSystem>() : nullptr;
  }
};

TEST_F(PressThroughClick, APressDarkensShrinksAndBurstsAndTheReleaseRestores) {
  // The template's settings reached the components.
  EXPECT_EQ(contrast->downValue, 0.5f);
  EXPECT_EQ(particles->DownCDTime, 0.5f);
  ASSERT_NE(burst(), nullptr);
  EXPECT_EQ(particles->PicParentOnDown->transform()->localPosition(), (engine::Vector3{4, -2, 0}));
  EXPECT_FALSE(particles->PicParentOnDown->activeSelf());

  pointerDown(0, {400, 300});
  frame(0.01);
  ASSERT_TRUE(click->isPointDown());
  EXPECT_FLOAT_EQ(rate(), 0.5f);  // at once
  EXPECT_TRUE(particles->PicParentOnDown->activeSelf());
  EXPECT_TRUE(burst()->isPlaying());
  frames(3, 0.01);
  EXPECT_LT(scale(), 1.f);
  EXPECT_GT(scale(), 0.95f);  // on its way
  frames(4, 0.01);            // 0.05 s after the tween began moving
  EXPECT_FLOAT_EQ(scale(), 0.95f);
  EXPECT_FLOAT_EQ(button->transform()->localScale().y, 0.95f);

  pointerUp(0, {400, 300});
  frame(0.01);
  EXPECT_FALSE(click->isPointDown());
  frames(8, 0.01);
  EXPECT_FLOAT_EQ(scale(), 1.f);
  EXPECT_FLOAT_EQ(rate(), 0.f);

  // Pressed again 0.1 s after the first: the down burst is still cooling down.
  burst()->stop();
  pointerDown(0, {400, 300});
  frame(0.01);
  EXPECT_FLOAT_EQ(rate(), 0.5f);
  EXPECT_FALSE(burst()->isPlaying());
  pointerUp(0, {400, 300});
  frames(30, 0.01);  // the cooldown runs out and the burst is put away
  EXPECT_FALSE(particles->PicParentOnDown->activeSelf());
  pointerDown(0, {400, 300});
  frame(0.01);
  EXPECT_TRUE(burst()->isPlaying());
  pointerUp(0, {400, 300});
  frames(10, 0.01);

  // Not interactable: greyed, and a press shows nothing.
  EXPECT_FLOAT_EQ(gray(), 0.f);
  click->setInteractable(false);
  EXPECT_FLOAT_EQ(gray(), 1.f);
  click->setInteractable(true);
  EXPECT_FLOAT_EQ(gray(), 0.f);
}

TEST_F(PressThroughClick, AButtonDestroyedDuringItsPressEndsItsEffectsQuietly) {
  testsupport::LogCapture log;
  pointerDown(0, {400, 300});
  frame(0.01);
  ASSERT_TRUE(click->isPointDown());
  frames(2, 0.01);
  engine::destroy(button);
  pointerUp(0, {400, 300});
  frames(20, 0.01);
  EXPECT_EQ(log.count(engine::LogType::Error), 0);
  EXPECT_EQ(log.count(engine::LogType::Exception), 0);
}

}  // namespace
