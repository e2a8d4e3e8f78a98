// DClick on elements under an overlay canvas, fed by pointer snapshots on the frame clock: clicks
// and the once-per-frame guard, the single holder, long press, the drag threshold, gestures, the
// release tolerance outside the rectangle, effects, sounds, the mouse as the source, and the
// cases where the pointer or the element goes away in the middle of a press.
#include <cmath>
#include <memory>

#include "audio/AudioManager.h"
#include "engine/audio/AudioSystem.h"
#include "input/UIEffectShow.h"
#include "input_test_support.h"
#include "ui/manager/UIManager.h"

using engine::GameObject;
using engine::PointerInput::pointerDown;
using engine::PointerInput::pointerMove;
using engine::PointerInput::pointerUp;
using halvorn::DClick;
using Lines = std::vector<std::string>;

namespace {

// An effect that journals the notifications it gets.
class JournalEffect : public halvorn::UIEffectShow {
  ENGINE_OBJECT(JournalEffect, halvorn::UIEffectShow)

 public:
  std::vector<std::string>* journal = nullptr;
  void OnDown() override { journal->push_back("fx:down"); }
  void OnUp() override { journal->push_back("fx:up"); }
  void SetShowState(bool show) override { journal->push_back(show ? "fx:show" : "fx:hide"); }
};

struct DClickTest : inputtest::ClickFixture {
  // A finger tap: down in one frame, up in the next.
  void tap(int32_t finger, engine::Vector2 p) {
    pointerDown(finger, p);
    frame();
    pointerUp(finger, p);
    frame();
  }
};

TEST_F(DClickTest, ATapReportsDownUpAndClickAtTheFingersPosition) {
  DClick* a = element("A");
  tap(0, {410, 290});
  EXPECT_EQ(take(), (Lines{"A:down@410,290", "A:up@410,290", "A:click@410,290"}));
  EXPECT_FALSE(a->isPointDown());
  EXPECT_EQ(DClick::multiTouch, 0);
  EXPECT_EQ(a->fingerId(), -1);
  // The next frame's late update cleared the guard.
  EXPECT_TRUE(DClick::CanClick());
}

TEST_F(DClickTest, OnlyTheFirstClickOfAFrameIsReported) {
  DClick* a = element("A", {200, 300});
  DClick* b = element("B", {600, 300});
  pointerDown(0, {200, 300});
  frame();
  // Enabling an element lets the pointer go for everyone, so B can be pressed while A is.
  element("C", {400, 100})->setEnabled(false);
  pointerDown(1, {600, 300});
  frame();
  ASSERT_TRUE(a->isPointDown());
  ASSERT_TRUE(b->isPointDown());
  take();
  pointerUp(0, {200, 300});
  pointerUp(1, {600, 300});
  frame();
  Lines got = take();
  EXPECT_EQ(count(got, "A:click"), 1);
  EXPECT_EQ(count(got, "B:click"), 0);
  EXPECT_EQ(count(got, "B:up"), 1);
  // In the next frame clicks work again.
  tap(2, {600, 300});
  EXPECT_EQ(count(take(), "B:click"), 1);
}

TEST_F(DClickTest, BlockClickStopsClicksUntilTheLateUpdate) {
  element("A");
  pointerDown(0, {400, 300});
  frame();
  DClick::BlockClick();
  EXPECT_FALSE(DClick::CanClick());
  pointerUp(0, {400, 300});
  // The block set outside a frame lasts into it: the late update comes after the release.
  frame();
  EXPECT_EQ(count(take(), "A:click"), 0);
  EXPECT_TRUE(DClick::CanClick());
  tap(0, {400, 300});
  EXPECT_EQ(count(take(), "A:click"), 1);
}

TEST_F(DClickTest, APressOnAnotherElementIsIgnoredWhileOneHoldsThePointer) {
  DClick* a = element("A", {200, 300});
  DClick* b = element("B", {600, 300});
  pointerDown(0, {200, 300});
  frame();
  EXPECT_EQ(DClick::multiTouch, a->instanceId());
  pointerDown(1, {600, 300});
  frame();
  EXPECT_FALSE(b->isPointDown());
  pointerUp(1, {600, 300});
  frame();
  pointerUp(0, {200, 300});
  frame();
  EXPECT_EQ(take(), (Lines{"A:down@200,300", "A:up@200,300", "A:click@200,300"}));
  tap(1, {600, 300});
  EXPECT_EQ(take(), (Lines{"B:down@600,300", "B:up@600,300", "B:click@600,300"}));
}

TEST_F(DClickTest, LongPressAndItsRelease) {
  struct Case {
    bool isBtn;
    engine::Vector2 releaseAt;
    Lines afterRelease;
  };
  const Case cases[] = {
      // Released where it was held: the long-press click, and no click.
      {false, {400, 300}, {"A:up@400,300", "A:longclick@400,300"}},
      // A button clicks after a long press as well.
      {true, {400, 300}, {"A:up@400,300", "A:longclick@400,300", "A:click@400,300"}},
      // 19 pixels away is still within the tolerance.
      {false, {419, 300}, {"A:up@419,300", "A:longclick@419,300"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isBtn);
    DClick* a = element("A");
    a->isBtn = c.isBtn;
    pointerDown(0, {400, 300});
    frame(0.05);
    frames(3, 0.05);  // 0.15 s held
    EXPECT_EQ(take(), Lines{"A:down@400,300"});
    EXPECT_FALSE(a->isLongPressed());
    frames(2, 0.05);  // 0.25 s
    EXPECT_EQ(take(), Lines{"A:long@400,300"});
    EXPECT_TRUE(a->isLongPressed());
    pointerUp(0, c.releaseAt);
    frame(0.05);
    EXPECT_EQ(take(), c.afterRelease);
    engine::destroyImmediate(a->gameObject());
    frame();
  }
}

TEST_F(DClickTest, MovingAfterALongPressReportsPressDragAndNoLongPressClick) {
  DClick* a = element("A");
  pointerDown(0, {400, 300});
  frames(6, 0.05);
  ASSERT_TRUE(a->isLongPressed());
  take();
  pointerMove(0, {425, 300});
  frame(0.05);
  EXPECT_EQ(take(), (Lines{"A:begindrag@425,300", "A:pressdrag@425,300"}));
  pointerUp(0, {425, 300});
  frame(0.05);
  EXPECT_EQ(take(), (Lines{"A:up@425,300", "A:enddrag@425,300"}));
}

TEST_F(DClickTest, APressShorterThanPressTimeIsNoLongPress) {
  DClick* a = element("A");
  a->SetPressTime(0.5f);
  pointerDown(0, {400, 300});
  frames(8, 0.05);  // 0.4 s
  pointerUp(0, {400, 300});
  frame(0.05);
  EXPECT_EQ(take(), (Lines{"A:down@400,300", "A:up@400,300", "A:click@400,300"}));
}

TEST_F(DClickTest, DragStartsAtTheThreshold) {
  struct Case {
    float move;
    bool drags;
  };
  for (Case c : {Case{19, false}, Case{20, true}, Case{-20, true}}) {
    SCOPED_TRACE(c.move);
    DClick* a = element("A");
    pointerDown(0, {400, 300});
    frame();
    pointerMove(0, {400, 300 + c.move});
    frame();
    EXPECT_EQ(a->isDraged(), c.drags);
    pointerUp(0, {400, 300 + c.move});
    frame();
    Lines got = take();
    EXPECT_EQ(count(got, "A:begindrag"), c.drags ? 1 : 0);
    EXPECT_EQ(count(got, "A:enddrag"), c.drags ? 1 : 0);
    // A drag is no click; a short move inside the element is.
    EXPECT_EQ(count(got, "A:click"), c.drags ? 0 : 1);
    engine::destroyImmediate(a->gameObject());
  }
}

TEST_F(DClickTest, ADragRecognisesItsGestureOnceAndReportsItOnEveryLaterDragFrame) {
  DClick* a = element("A", {400, 300}, 300);
  std::vector<float> degrees;
  a->onBeginGesture = [&](DClick::Gesture g, engine::Vector2 p, float degree) {
    journal.push_back("A:begingesture" + std::to_string(int(g)) + "@" + inputtest::at(p));
    degrees.push_back(degree);
  };
  pointerDown(0, {400, 300});
  frame();
  pointerMove(0, {430, 295});  // begins the drag
  frame();
  pointerMove(0, {460, 290});  // 60 right, 10 down
  frame();
  pointerMove(0, {470, 330});
  frame();
  frame();  // a frame without movement is still a drag frame
  EXPECT_EQ(take(), (Lines{"A:down@400,300", "A:begindrag@430,295", "A:drag@460,290", "A:begingesture4@460,290",
                           "A:drag@470,330", "A:gesture4@470,330", "A:drag@470,330", "A:gesture4@470,330"}));
  EXPECT_EQ(a->gesture(), DClick::Gesture::RightDown);
  ASSERT_EQ(degrees.size(), 1u);
  EXPECT_NEAR(degrees[0], 9.46f, 0.01f);
  EXPECT_NEAR(a->degree(), 9.46f, 0.01f);
}

TEST_F(DClickTest, TheGestureFollowsTheQuadrantOfTheFirstMovePastFiftyPixels) {
  struct Case {
    engine::Vector2 to;
    DClick::Gesture gesture;
    float degree;
  };
  const Case cases[] = {
      {{451, 310}, DClick::Gesture::RightUp, 11.09f}, {{451, 300}, DClick::Gesture::RightDown, 0.f},
      {{350, 351}, DClick::Gesture::LeftUp, 45.56f},  {{400, 249}, DClick::Gesture::LeftDown, 90.f},
      {{450, 340}, DClick::Gesture::None, 0.f},  // 50 pixels is not past 50
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(inputtest::at(c.to));
    DClick* a = element("A", {400, 300}, 300);
    pointerDown(0, {400, 300});
    frame();
    pointerMove(0, {400, 325});
    frame();
    pointerMove(0, c.to);
    frame();
    EXPECT_EQ(a->isGestured(), c.gesture != DClick::Gesture::None);
    EXPECT_EQ(a->gesture(), c.gesture);
    EXPECT_NEAR(a->degree(), c.degree, 0.01f);
    pointerUp(0, c.to);
    frame();
    engine::destroyImmediate(a->gameObject());
    take();
  }
}

TEST_F(DClickTest, AReleaseJustOutsideTheRectangleStillClicksNearThePress) {
  struct Case {
    float releaseX;
    bool clicks;
  };
  // The element spans x 350..450; pressed on its right edge.
  for (Case c : {Case{452, true}, Case{455, false}, Case{453, false}, Case{448, true}}) {
    SCOPED_TRACE(c.releaseX);
    element("A");
    pointerDown(0, {450, 300});
    frame();
    pointerUp(0, {c.releaseX, 300});
    frame();
    Lines got = take();
    EXPECT_EQ(count(got, "A:click"), c.clicks ? 1 : 0);
    EXPECT_EQ(count(got, "A:up"), 1);
    engine::destroyImmediate(GameObject::find("A"));
  }
}

TEST_F(DClickTest, EffectsFollowPressReleaseAndInteractable) {
  DClick* a = element("A");
  auto* fx = a->gameObject()->addComponent<JournalEffect>();
  fx->journal = &journal;
  tap(0, {400, 300});
  EXPECT_EQ(take(), (Lines{"A:down@400,300", "fx:down", "A:up@400,300", "A:click@400,300", "fx:up"}));

  a->setInteractable(false);
  EXPECT_EQ(take(), Lines{"fx:hide"});
  tap(0, {400, 300});
  // Not interactable: no effects and no click, the rest as usual.
  EXPECT_EQ(take(), (Lines{"A:down@400,300", "A:up@400,300"}));
  a->setInteractable(true);
  EXPECT_EQ(take(), Lines{"fx:show"});
}

TEST_F(DClickTest, GuideCallbacksRunOnceAroundTheClick) {
  DClick* a = element("A");
  a->onGuideFinish = [&](engine::Vector2) { journal.push_back("finish"); };
  a->onGuideTrigger = [&](engine::Vector2) { journal.push_back("trigger"); };
  tap(0, {400, 300});
  EXPECT_EQ(take(), (Lines{"A:down@400,300", "A:up@400,300", "finish", "A:click@400,300", "trigger"}));
  EXPECT_FALSE(a->onGuideFinish);
  EXPECT_FALSE(a->onGuideTrigger);
  tap(0, {400, 300});
  EXPECT_EQ(take(), (Lines{"A:down@400,300", "A:up@400,300", "A:click@400,300"}));
}

TEST_F(DClickTest, ClearDropsEveryCallbackEvenFromInsideOne) {
  DClick* a = element("A");
  a->onGuideTrigger = [](engine::Vector2) {};
  const std::string label = "click, then cleared";  // owned by the callback
  a->onClick = [&, label](engine::Vector2) {
    a->clear();  // drops the callback that is running
    journal.push_back(label);
  };
  tap(0, {400, 300});
  EXPECT_EQ(take(), (Lines{"A:down@400,300", "A:up@400,300", "click, then cleared"}));
  EXPECT_FALSE(a->onClick || a->onDown || a->onUp || a->onGuideTrigger || a->onBeginGesture || a->onGesture);
  a->onDown = [&](engine::Vector2) { journal.push_back("down"); };
  a->OnClear(a->gameObject());
  tap(0, {400, 300});
  EXPECT_TRUE(take().empty());
}

TEST_F(DClickTest, TheMouseDrivesElementsWithoutATouchScreen) {
  halvorn::pointer::setTouchSupported(false);
  DClick* a = element("A");
  engine::PointerInput::setMouse(true, {380, 300});
  pointerDown(-1, {380, 300});
  frame();
  engine::PointerInput::setMouse(true, {405, 300});
  frame();
  EXPECT_TRUE(a->isDraged());
  pointerUp(-1, {405, 300});
  frame();
  EXPECT_EQ(take(), (Lines{"A:down@380,300", "A:begindrag@405,300", "A:up@405,300", "A:enddrag@405,300"}));
  // A finger on a device without a touch screen never releases the element: the mouse does.
  pointerDown(0, {400, 300});
  frame();
  pointerUp(0, {400, 300});
  frame();
  EXPECT_TRUE(a->isPointDown());
}

// A desktop window of a touch-screen game: no finger is ever down, the mouse presses the element
// and it follows the mouse to the click (a press with the mouse used to wait for a finger that
// never came, at the element's own position, and never clicked).
TEST_F(DClickTest, TheMouseClicksOnATouchPlatform) {
  halvorn::pointer::setTouchSupported(true);
  DClick* a = element("A");
  engine::PointerInput::setMouse(true, {380, 300});
  pointerDown(-1, {380, 300});
  frame();
  engine::PointerInput::setMouse(false, {382, 300});
  pointerUp(-1, {382, 300});
  frame();
  EXPECT_EQ(take(), (Lines{"A:down@380,300", "A:up@382,300", "A:click@382,300"}));
  EXPECT_FALSE(a->isPointDown());
}

TEST_F(DClickTest, ATapWithinOneFrameClicks) {
  element("A");
  pointerDown(0, {400, 300});
  pointerUp(0, {400, 300});
  frame();
  EXPECT_EQ(take(), (Lines{"A:down@400,300", "A:up@400,300", "A:click@400,300"}));
  EXPECT_EQ(DClick::multiTouch, 0);
}

TEST_F(DClickTest, ATapWithinOneFrameClicksWhenTheElementUpdatesBeforeTheEventSystem) {
  engine::destroyImmediate(eventSystem);
  element("A");
  makeEventSystem();  // now after the element in the update order
  pointerDown(0, {400, 300});
  pointerUp(0, {400, 300});
  frame();
  frame();
  EXPECT_EQ(take(), (Lines{"A:down@400,300", "A:up@400,300", "A:click@400,300"}));
  EXPECT_EQ(DClick::multiTouch, 0);
}

// A finger that leaves the touch list without ending: the press is cancelled.
TEST_F(DClickTest, AVanishedFingerCancelsThePressWithoutClickLongPressOrDragEnd) {
  struct Case {
    const char* name;
    float moveBy;    // before the finger vanishes
    int heldFrames;  // of 0.05 s
  };
  for (Case c : {Case{"tap", 0, 1}, Case{"drag", 30, 1}, Case{"before long press", 0, 3}}) {
    SCOPED_TRACE(c.name);
    DClick* a = element("A");
    auto* fx = a->gameObject()->addComponent<JournalEffect>();
    fx->journal = &journal;
    pointerDown(0, {400, 300});
    frame(0.05);
    if (c.moveBy != 0) {
      pointerMove(0, {400 + c.moveBy, 300});
      frame(0.05);
    }
    frames(c.heldFrames, 0.05);
    // The application lost focus: the next snapshot has no finger at all.
    engine::PointerInput::setNext({});
    frames(10, 0.05);
    Lines got = take();
    EXPECT_EQ(count(got, "A:click"), 0);
    EXPECT_EQ(count(got, "A:long"), 0);
    EXPECT_EQ(count(got, "A:enddrag"), 0);
    EXPECT_EQ(count(got, "A:up@" + inputtest::at({400 + c.moveBy, 300})), 1);
    EXPECT_EQ(count(got, "fx:up"), 1);  // the press look does not stick
    EXPECT_FALSE(a->isPointDown());
    EXPECT_EQ(DClick::multiTouch, 0);
    engine::destroyImmediate(a->gameObject());
  }
  // Nothing holds the pointer: another element takes the next press.
  element("B", {600, 300});
  tap(0, {600, 300});
  EXPECT_EQ(count(take(), "B:click"), 1);
}

TEST_F(DClickTest, ADestroyedHolderLetsThePointerGo) {
  struct Case {
    bool immediate;
  };
  for (Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.immediate);
    DClick* a = element("A", {200, 300});
    pointerDown(0, {200, 300});
    frame();
    ASSERT_EQ(DClick::multiTouch, a->instanceId());
    if (c.immediate)
      engine::destroyImmediate(a->gameObject());
    else
      engine::destroy(a->gameObject());
    frame();
    EXPECT_EQ(DClick::multiTouch, 0);
    pointerUp(0, {200, 300});
    frame();
    DClick* b = element("B", {600, 300});
    tap(1, {600, 300});
    EXPECT_EQ(count(take(), "B:click"), 1);
    engine::destroyImmediate(b->gameObject());
  }
}

TEST_F(DClickTest, ACallbackThatDestroysItsElementEndsTheRelease) {
  DClick* a = element("A");
  a->onClick = [&](engine::Vector2) {
    journal.push_back("click");
    engine::destroyImmediate(a->gameObject());
  };
  tap(0, {400, 300});
  EXPECT_EQ(take(), (Lines{"A:down@400,300", "A:up@400,300", "click"}));
  EXPECT_EQ(DClick::multiTouch, 0);
}

TEST_F(DClickTest, DisablingThePressedElementResetsItAndLetsThePointerGo) {
  DClick* a = element("A");
  pointerDown(0, {400, 300});
  frame();
  pointerMove(0, {440, 300});
  frame();
  ASSERT_TRUE(a->isDraged());
  a->setEnabled(false);
  EXPECT_FALSE(a->isPointDown());
  EXPECT_FALSE(a->isDraged());
  EXPECT_EQ(a->fingerId(), -1);
  EXPECT_EQ(DClick::multiTouch, 0);
  a->setEnabled(true);
  pointerUp(0, {440, 300});
  frame();
  EXPECT_EQ(count(take(), "A:up"), 0);
}

TEST_F(DClickTest, ClickAndLongPressPlayTheElementsUiSounds) {
  auto* sys = engine::audio::AudioSystem::current();
  sys->startCapture();
  auto* am = GameObject::create("AudioManager")->addComponent<halvorn::AudioManager>();
  auto clickClip = engine::AudioClip::fromSamples("click", 1, 48000, std::vector<float>(4800, 0.5f));
  auto longClip = engine::AudioClip::fromSamples("long", 1, 48000, std::vector<float>(4800, 0.5f));
  DClick* a = element("A");
  auto* sounds = a->gameObject()->addComponent<halvorn::UIAudio>();
  sounds->click = clickClip.get();
  sounds->longPress = longClip.get();
  auto playing = [&] {
    std::vector<std::string> names;
    for (auto& [key, info] : am->audioSE)
      if (info.snd && info.snd->clip()) names.push_back(info.snd->clip()->name());
    return names;
  };
  tap(0, {400, 300});
  EXPECT_EQ(playing(), Lines{"click"});
  frames(10, 0.05);
  EXPECT_TRUE(playing().empty());
  pointerDown(0, {400, 300});
  frames(6, 0.05);
  EXPECT_EQ(playing(), Lines{"long"});
  pointerUp(0, {400, 300});
  frames(10, 0.05);
  // Without onLongpress there is no long-press sound.
  a->onLongpress = nullptr;
  pointerDown(0, {400, 300});
  frames(6, 0.05);
  EXPECT_TRUE(a->isLongPressed());
  EXPECT_TRUE(playing().empty());
  pointerUp(0, {400, 300});
  frame();
}

TEST_F(DClickTest, TargetCameraDefaultsToTheUiCamera) {
  auto* camObj = GameObject::create("UICamera");
  auto* cam = camObj->addComponent<engine::Camera>();
  halvorn::UIManager::uiCamera = cam;
  DClick* a = element("A");
  frame();
  EXPECT_EQ(a->targetCamera.get(), cam);
  halvorn::UIManager::uiCamera = nullptr;
  DClick* b = element("B");
  frame();
  EXPECT_EQ(b->targetCamera.get(), nullptr);
}

}  // namespace
