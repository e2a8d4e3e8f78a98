// Widgets driven through their handler methods with hand-made pointer events, frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/PointerInput.h"
#include "engine/core/Runtime.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/InputModule.h"
#include "engine/ui/Raycaster.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "support/TestSupport.h"

using namespace engine;
using namespace engine::ui;

namespace {

class Box : public MaskableGraphic {
  ENGINE_OBJECT(Box, MaskableGraphic)
};

constexpr double kDt = 1.0 / 64;

struct WidgetFixture : ::testing::Test {
  Runtime rt;
  GameObject* root = nullptr;
  void SetUp() override {
    App::setScreenSize(800, 600);
    root = GameObject::create("Canvas", true);
    root->addComponent<Canvas>();
    frame();
  }
  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) rt.loop().step(kDt);
  }
  GameObject* child(GameObject* parent, const char* name, Vector2 size) {
    GameObject* g = GameObject::create(name, true);
    g->transform()->setParent(parent->transform(), false);
    rect(g)->setSizeDelta(size);
    return g;
  }
  static RectTransform* rect(GameObject* g) { return static_cast<RectTransform*>(g->transform()); }
  // Stretches `g` over its parent.
  static void stretch(GameObject* g) {
    rect(g)->setAnchorMin({0, 0});
    rect(g)->setAnchorMax({1, 1});
    rect(g)->setSizeDelta({0, 0});
  }
  static PointerEventData pointer(Vector2 at, PointerButton b = PointerButton::Left) {
    PointerEventData e;
    e.button = b;
    e.position = at;
    e.pressPosition = at;
    return e;
  }
};

void expectColor(Color got, Color want, float eps = 1e-5f) {
  EXPECT_NEAR(got.r, want.r, eps);
  EXPECT_NEAR(got.g, want.g, eps);
  EXPECT_NEAR(got.b, want.b, eps);
  EXPECT_NEAR(got.a, want.a, eps);
}

}  // namespace

// ---- UIEvent

TEST(UIEventTest, ListenersRunInOrderAndRemovalDuringInvokeIsSafe) {
  UIEvent<int> ev;
  std::vector<std::string> log;
  UIEvent<int>::ListenerId second = 0;
  ev.addListener([&](int v) { log.push_back("a" + std::to_string(v)); });
  second = ev.addListener([&](int v) {
    log.push_back("b" + std::to_string(v));
    ev.removeListener(second);  // itself
    ev.addListener([&](int w) { log.push_back("new" + std::to_string(w)); });
  });
  ev.addListener([&](int) { throw std::runtime_error("listener failed"); });
  ev.addListener([&](int v) { log.push_back("d" + std::to_string(v)); });
  testsupport::LogCapture capture;
  ev.invoke(1);
  EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1", "d1"}));
  bool logged = false;
  for (auto& line : capture.lines()) logged |= line.find("listener failed") != std::string::npos;
  EXPECT_TRUE(logged);
  log.clear();
  ev.invoke(2);
  EXPECT_EQ(log, (std::vector<std::string>{"a2", "d2", "new2"}));
  EXPECT_FALSE(ev.removeListener(second));
  ev.removeAllListeners();
  log.clear();
  ev.invoke(3);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(ev.addListener(nullptr), 0u);
}

TEST(UIEventTest, ListenerRemovedByAnotherDuringInvokeIsNotCalled) {
  UIEvent<> ev;
  int calls = 0;
  UIEvent<>::ListenerId victim = 0;
  ev.addListener([&] { ev.removeListener(victim); });
  victim = ev.addListener([&] { ++calls; });
  ev.invoke();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ev.listenerCount(), 1u);
}

// ---- Selectable

TEST_F(WidgetFixture, ColorTintFollowsTheStatesWithCrossFades) {
  GameObject* g = child(root, "Button", {100, 30});
  Box* box = g->addComponent<Box>();
  Button* b = g->addComponent<Button>();
  ColorBlock cb;
  cb.normalColor = {1, 1, 1, 1};
  cb.highlightedColor = {0.5f, 0.5f, 0.5f, 1};
  cb.pressedColor = {0.2f, 0.4f, 0.6f, 1};
  cb.disabledColor = {0.5f, 0.5f, 0.5f, 0.5f};
  cb.fadeDuration = 0.25f;  // 16 frames of 1/64 s
  b->setColors(cb);
  EXPECT_EQ(b->targetGraphic(), box);
  frame();
  expectColor(box->rendererColor(), cb.normalColor);
  EXPECT_EQ(b->currentSelectionState(), SelectionState::Normal);

  auto e = pointer({400, 300});
  b->onPointerEnter(e);
  EXPECT_EQ(b->currentSelectionState(), SelectionState::Highlighted);
  frame(4);  // a quarter of the fade: 1 + (0.5 - 1) * 0.25
  expectColor(box->rendererColor(), {0.875f, 0.875f, 0.875f, 1});
  frame(12);
  expectColor(box->rendererColor(), cb.highlightedColor);

  // The fade runs on real time: a stopped game clock does not hold it.
  Time::setTimeScale(0);
  b->onPointerDown(e);
  EXPECT_EQ(b->currentSelectionState(), SelectionState::Pressed);
  frame(8);  // half way from the highlighted colour
  expectColor(box->rendererColor(), {0.35f, 0.45f, 0.55f, 1});
  Time::setTimeScale(1);
  frame(8);
  expectColor(box->rendererColor(), cb.pressedColor);

  // Without an event system nothing is selected: up while inside is highlighted again.
  b->onPointerUp(e);
  EXPECT_EQ(b->currentSelectionState(), SelectionState::Highlighted);
  b->onPointerExit(e);
  EXPECT_EQ(b->currentSelectionState(), SelectionState::Normal);
  frame(16);
  expectColor(box->rendererColor(), cb.normalColor);

  b->setInteractable(false);
  EXPECT_EQ(b->currentSelectionState(), SelectionState::Disabled);
  frame(16);
  expectColor(box->rendererColor(), cb.disabledColor);
  // Pointer events do not bring a disabled widget out of Disabled.
  b->onPointerEnter(e);
  EXPECT_EQ(b->currentSelectionState(), SelectionState::Disabled);
}

TEST_F(WidgetFixture, ColorMultiplierAndInstantChanges) {
  GameObject* g = child(root, "Button", {100, 30});
  Box* box = g->addComponent<Box>();
  Button* b = g->addComponent<Button>();
  ColorBlock cb;
  cb.pressedColor = {0.4f, 0.3f, 0.2f, 0.5f};
  cb.colorMultiplier = 2;
  cb.fadeDuration = 0;
  b->setColors(cb);
  auto e = pointer({0, 0});
  b->onPointerDown(e);
  expectColor(box->rendererColor(), {0.8f, 0.6f, 0.4f, 1.0f});
  // The right button does not press.
  b->onPointerUp(e);
  auto right = pointer({0, 0}, PointerButton::Right);
  b->onPointerDown(right);
  EXPECT_EQ(b->currentSelectionState(), SelectionState::Normal);
  // Switching the transition off leaves the plain colour.
  b->onPointerDown(e);
  b->setTransition(Transition::None);
  expectColor(box->rendererColor(), Color::white());
}

TEST_F(WidgetFixture, CanvasGroupMakesSelectablesDisabledAndBack) {
  GameObject* panel = child(root, "Panel", {300, 300});
  CanvasGroup* group = panel->addComponent<CanvasGroup>();
  GameObject* g = child(panel, "Button", {100, 30});
  g->addComponent<Box>();
  Button* b = g->addComponent<Button>();
  EXPECT_TRUE(b->isInteractable());
  group->setInteractable(false);
  EXPECT_FALSE(b->isInteractable());
  EXPECT_EQ(b->currentSelectionState(), SelectionState::Disabled);
  group->setInteractable(true);
  EXPECT_EQ(b->currentSelectionState(), SelectionState::Normal);
  EXPECT_EQ(Selectable::allSelectableCount(), 1);
  g->setActive(false);
  EXPECT_EQ(Selectable::allSelectableCount(), 0);
}

// ---- Button

TEST_F(WidgetFixture, ButtonClicksOnlyWithTheLeftButtonWhileInteractable) {
  GameObject* panel = child(root, "Panel", {300, 300});
  CanvasGroup* group = panel->addComponent<CanvasGroup>();
  GameObject* g = child(panel, "Button", {100, 30});
  Button* b = g->addComponent<Button>();
  int clicks = 0;
  b->onClick().addListener([&] { ++clicks; });
  struct Case {
    const char* what;
    PointerButton button;
    bool interactable, groupInteractable;
    int clicks;
  } cases[] = {
      {"left", PointerButton::Left, true, true, 1},
      {"right", PointerButton::Right, true, true, 0},
      {"middle", PointerButton::Middle, true, true, 0},
      {"not interactable", PointerButton::Left, false, true, 0},
      {"group not interactable", PointerButton::Left, true, false, 0},
  };
  for (const Case& c : cases) {
    clicks = 0;
    b->setInteractable(c.interactable);
    group->setInteractable(c.groupInteractable);
    auto e = pointer({400, 300}, c.button);
    b->onPointerClick(e);
    EXPECT_EQ(clicks, c.clicks) << c.what;
  }
  b->setInteractable(true);
  group->setInteractable(true);
  clicks = 0;
  BaseEventData submit;
  b->onSubmit(submit);
  EXPECT_EQ(clicks, 1);
  b->setEnabled(false);
  auto e = pointer({400, 300});
  b->onPointerClick(e);
  EXPECT_EQ(clicks, 1);
}

// ---- Toggle and ToggleGroup

namespace {
struct ToggleSet {
  ToggleGroup* group;
  Toggle* t[3];
  std::vector<std::pair<int, bool>> events;
};
}  // namespace

TEST_F(WidgetFixture, ToggleGroupKeepsOneOnUnlessSwitchOffIsAllowed) {
  ToggleSet s;
  GameObject* panel = child(root, "Group", {300, 300});
  s.group = panel->addComponent<ToggleGroup>();
  for (int i = 0; i < 3; ++i) {
    GameObject* g = child(panel, "Toggle", {20, 20});
    s.t[i] = g->addComponent<Toggle>();
    s.t[i]->setGroup(s.group);
    s.t[i]->onValueChanged().addListener([&s, i](bool on) { s.events.emplace_back(i, on); });
  }
  frame();  // the group starts with its first toggle on
  EXPECT_TRUE(s.t[0]->isOn());
  EXPECT_TRUE(s.group->anyTogglesOn());
  s.events.clear();

  auto click = pointer({0, 0});
  s.t[1]->onPointerClick(click);
  EXPECT_FALSE(s.t[0]->isOn());
  EXPECT_TRUE(s.t[1]->isOn());
  EXPECT_EQ(s.events, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}}));
  EXPECT_EQ(s.group->activeToggles(), (std::vector<Toggle*>{s.t[1]}));

  // Clicking the one that is on does nothing while switching off is not allowed.
  s.events.clear();
  s.t[1]->onPointerClick(click);
  EXPECT_TRUE(s.t[1]->isOn());
  EXPECT_TRUE(s.events.empty());

  s.group->setAllowSwitchOff(true);
  s.t[1]->onPointerClick(click);
  EXPECT_FALSE(s.t[1]->isOn());
  EXPECT_FALSE(s.group->anyTogglesOn());
  EXPECT_EQ(s.events, (std::vector<std::pair<int, bool>>{{1, false}}));

  s.t[2]->setIsOn(true);
  s.t[0]->setIsOn(true);
  EXPECT_EQ(s.group->activeToggles(), (std::vector<Toggle*>{s.t[0]}));
  s.events.clear();
  s.group->setAllTogglesOff();
  EXPECT_FALSE(s.group->anyTogglesOn());
  EXPECT_EQ(s.events, (std::vector<std::pair<int, bool>>{{0, false}}));

  // Without notification nothing is reported, but the group still switches the others off.
  s.group->setAllowSwitchOff(false);
  s.t[2]->setIsOn(true);
  s.events.clear();
  s.t[1]->setIsOnWithoutNotify(true);
  EXPECT_TRUE(s.events.empty());
  EXPECT_TRUE(s.t[1]->isOn());
  EXPECT_FALSE(s.t[2]->isOn());
}

TEST_F(WidgetFixture, ToggleGraphicFadesWithTheValue) {
  GameObject* g = child(root, "Toggle", {20, 20});
  Toggle* t = g->addComponent<Toggle>();
  GameObject* check = child(g, "Checkmark", {20, 20});
  Box* mark = check->addComponent<Box>();
  t->setGraphic(mark);
  EXPECT_FLOAT_EQ(mark->rendererColor().a, 0);  // off: hidden at once
  frame();                                      // started: the mark shows the value at once
  EXPECT_FLOAT_EQ(mark->rendererColor().a, 0);
  t->setIsOn(true);
  frame(3);  // 3/64 s of a 0.1 s fade
  EXPECT_NEAR(mark->rendererColor().a, 0.46875f, 1e-5f);
  frame(4);
  EXPECT_FLOAT_EQ(mark->rendererColor().a, 1);
  t->setToggleTransition(Toggle::ToggleTransition::None);
  t->setIsOn(false);
  EXPECT_FLOAT_EQ(mark->rendererColor().a, 0);
  // Not interactable: a click leaves it.
  t->setInteractable(false);
  auto click = pointer({0, 0});
  t->onPointerClick(click);
  EXPECT_FALSE(t->isOn());
}

// ---- Slider

namespace {
// A 200 x 20 slider in the middle of an 800 x 600 overlay: screen x 300..500, y 290..310.
struct SliderParts {
  Slider* slider;
  RectTransform* fill;
  RectTransform* handle;
};
}  // namespace

static SliderParts makeSlider(WidgetFixture& f, GameObject* root) {
  GameObject* g = f.child(root, "Slider", {200, 20});
  Slider* s = g->addComponent<Slider>();
  GameObject* fillArea = f.child(g, "Fill Area", {0, 0});
  WidgetFixture::stretch(fillArea);
  GameObject* fill = f.child(fillArea, "Fill", {0, 0});
  GameObject* handleArea = f.child(g, "Handle Slide Area", {0, 0});
  WidgetFixture::stretch(handleArea);
  GameObject* handle = f.child(handleArea, "Handle", {20, 0});
  s->setFillRect(WidgetFixture::rect(fill));
  s->setHandleRect(WidgetFixture::rect(handle));
  s->setMinValue(0);
  s->setMaxValue(10);
  return {s, WidgetFixture::rect(fill), WidgetFixture::rect(handle)};
}

TEST_F(WidgetFixture, SliderValueFromThePointer) {
  SliderParts p = makeSlider(*this, root);
  Slider* s = p.slider;
  std::vector<float> changes;
  s->onValueChanged().addListener([&](float v) { changes.push_back(v); });
  frame();
  // A press at x 353, away from the handle (at 290..310): (353 - 300) / 200 of the range.
  auto e = pointer({353, 300});
  s->onPointerDown(e);
  EXPECT_FLOAT_EQ(s->value(), 2.65f);
  EXPECT_FLOAT_EQ(s->normalizedValue(), 0.265f);
  EXPECT_FLOAT_EQ(p.fill->anchorMax().x, 0.265f);
  EXPECT_FLOAT_EQ(p.fill->anchorMin().x, 0);
  EXPECT_FLOAT_EQ(p.handle->anchorMin().x, 0.265f);
  EXPECT_FLOAT_EQ(p.handle->anchorMax().x, 0.265f);
  EXPECT_FLOAT_EQ(p.handle->anchorMin().y, 0);
  EXPECT_FLOAT_EQ(p.handle->anchorMax().y, 1);
  // Dragging past the end clamps.
  e.position = {900, 300};
  s->onDrag(e);
  EXPECT_FLOAT_EQ(s->value(), 10);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_FLOAT_EQ(changes[0], 2.65f);
  EXPECT_FLOAT_EQ(changes[1], 10.f);

  // A press on the handle keeps the grab offset: the handle does not jump to the pointer.
  s->setValue(5);  // handle centred at x 400
  auto onHandle = pointer({405, 300});
  s->onPointerDown(onHandle);
  EXPECT_FLOAT_EQ(s->value(), 5);
  onHandle.position = {455, 300};  // (455 - 5 - 300) / 200 = 0.75
  s->onDrag(onHandle);
  EXPECT_FLOAT_EQ(s->value(), 7.5f);

  // Right button and not interactable do nothing.
  auto right = pointer({320, 300}, PointerButton::Right);
  s->onPointerDown(right);
  EXPECT_FLOAT_EQ(s->value(), 7.5f);
  s->setInteractable(false);
  auto left = pointer({320, 300});
  s->onPointerDown(left);
  EXPECT_FLOAT_EQ(s->value(), 7.5f);
}

TEST_F(WidgetFixture, SliderWholeNumbersDirectionsAndClamping) {
  SliderParts p = makeSlider(*this, root);
  Slider* s = p.slider;
  frame();
  s->setWholeNumbers(true);
  auto e = pointer({353, 300});
  s->onPointerDown(e);
  EXPECT_FLOAT_EQ(s->value(), 3);  // 2.65 rounded
  s->setValue(2.5f);
  EXPECT_FLOAT_EQ(s->value(), 2);  // halves go to the even neighbour
  s->setWholeNumbers(false);

  // Right to left: the same point is 1 - 0.265 of the way; the fill hangs from the right.
  s->setDirection(Slider::Direction::RightToLeft);
  auto e2 = pointer({353, 300});
  s->onPointerDown(e2);
  EXPECT_FLOAT_EQ(s->value(), 7.35f);
  EXPECT_FLOAT_EQ(p.fill->anchorMin().x, 0.265f);
  EXPECT_FLOAT_EQ(p.fill->anchorMax().x, 1);
  EXPECT_FLOAT_EQ(p.handle->anchorMin().x, 0.265f);

  // Bottom to top along a 20 high bar: y 295 is a quarter of the way up from 290.
  s->setDirection(Slider::Direction::BottomToTop);
  auto e3 = pointer({10, 295});
  s->onPointerDown(e3);
  EXPECT_FLOAT_EQ(s->normalizedValue(), 0.25f);
  EXPECT_FLOAT_EQ(p.handle->anchorMin().y, 0.25f);
  EXPECT_FLOAT_EQ(p.handle->anchorMin().x, 0);
  s->setDirection(Slider::Direction::TopToBottom);
  EXPECT_FLOAT_EQ(p.handle->anchorMin().y, 0.75f);

  int notified = 0;
  s->onValueChanged().addListener([&](float) { ++notified; });
  s->setValue(-4);
  EXPECT_FLOAT_EQ(s->value(), 0);
  s->setValue(NAN);
  EXPECT_FLOAT_EQ(s->value(), 0);
  s->setNormalizedValue(0.5f);
  EXPECT_FLOAT_EQ(s->value(), 5);
  s->setValueWithoutNotify(6);
  EXPECT_FLOAT_EQ(s->value(), 6);
  EXPECT_EQ(notified, 2);
  // A narrower range clamps the value and reports it.
  s->setMaxValue(4);
  EXPECT_FLOAT_EQ(s->value(), 4);
  EXPECT_EQ(notified, 3);
}

// ---- Scrollbar

TEST_F(WidgetFixture, ScrollbarHandleCoversItsSizeAtTheValue) {
  GameObject* g = child(root, "Scrollbar", {200, 20});
  Scrollbar* bar = g->addComponent<Scrollbar>();
  GameObject* area = child(g, "Sliding Area", {0, 0});
  stretch(area);
  GameObject* handle = child(area, "Handle", {0, 0});
  bar->setHandleRect(rect(handle));
  bar->setSize(0.25f);
  bar->setValue(0.4f);
  // The handle moves over the 75 % of the bar it does not cover.
  EXPECT_FLOAT_EQ(rect(handle)->anchorMin().x, 0.3f);
  EXPECT_FLOAT_EQ(rect(handle)->anchorMax().x, 0.55f);
  bar->setNumberOfSteps(5);  // 0, .25, .5, .75, 1
  EXPECT_FLOAT_EQ(bar->value(), 0.5f);
  bar->setNumberOfSteps(0);
  // Dragging the handle by its middle: centre to x 450 leaves (450 - 25 - 300) / 150 = 5/6.
  bar->setValue(0);  // handle at 300..350
  auto e = pointer({325, 300});
  bar->onBeginDrag(e);
  e.position = {450, 300};
  bar->onDrag(e);
  EXPECT_NEAR(bar->value(), (450.f - 25.f - 300.f) / 150.f, 1e-5f);
  bar->setDirection(Scrollbar::Direction::RightToLeft);
  EXPECT_NEAR(rect(handle)->anchorMax().x, 1 - bar->value() * 0.75f, 1e-5f);
}

// ---- ScrollRect

namespace {
// A 200 x 200 view (screen 300..500 x 200..400) with a 200 x 600 content hung from its top.
struct ScrollParts {
  ScrollRect* scroll;
  RectTransform* content;
};
}  // namespace

static ScrollParts makeScroll(WidgetFixture& f, GameObject* root) {
  GameObject* g = f.child(root, "Scroll View", {200, 200});
  ScrollRect* s = g->addComponent<ScrollRect>();
  GameObject* content = f.child(g, "Content", {200, 600});
  RectTransform* c = WidgetFixture::rect(content);
  c->setAnchorMin({0.5f, 1});
  c->setAnchorMax({0.5f, 1});
  c->setPivot({0.5f, 1});
  c->setAnchoredPosition({0, 0});
  s->setContent(c);
  return {s, c};
}

TEST_F(WidgetFixture, ScrollRectBoundsAndNormalizedPositionRoundTrip) {
  ScrollParts p = makeScroll(*this, root);
  frame();
  p.scroll->updateBounds();
  EXPECT_FLOAT_EQ(p.scroll->contentBounds().min.y, -500);
  EXPECT_FLOAT_EQ(p.scroll->contentBounds().max.y, 100);
  EXPECT_FLOAT_EQ(p.scroll->verticalNormalizedPosition(), 1);  // at the top
  // Content as wide as the view cannot scroll sideways: it reads as the start.
  EXPECT_FLOAT_EQ(p.scroll->horizontalNormalizedPosition(), 0);

  for (float v : {0.f, 0.25f, 0.5f, 1.f}) {
    p.scroll->setVerticalNormalizedPosition(v);
    // 400 units hidden: the content's bottom edge sits 400 * v below the view's.
    EXPECT_FLOAT_EQ(p.content->anchoredPosition().y, 400 * (1 - v)) << v;
    EXPECT_FLOAT_EQ(p.scroll->verticalNormalizedPosition(), v) << v;
  }
  p.scroll->setNormalizedPosition({0.5f, 0.75f});
  EXPECT_FLOAT_EQ(p.content->anchoredPosition().y, 100);
  EXPECT_FLOAT_EQ(p.content->anchoredPosition().x, 0);
}

TEST_F(WidgetFixture, ScrollRectDragThenInertiaFollowsTheDecelerationFormula) {
  ScrollParts p = makeScroll(*this, root);
  p.scroll->movementType = ScrollRect::MovementType::Unrestricted;
  frame();
  auto e = pointer({400, 300});
  p.scroll->onInitializePotentialDrag(e);
  p.scroll->onBeginDrag(e);
  e.position = {400, 350};
  p.scroll->onDrag(e);
  EXPECT_FLOAT_EQ(p.content->anchoredPosition().y, 50);
  frame();  // dragging: velocity eases towards 50 / dt by dt * 10 of the way
  const float dt = float(kDt);
  float v = 0 + (50 / dt - 0) * (dt * 10);
  EXPECT_NEAR(p.scroll->velocity().y, v, 1e-3f);
  p.scroll->onEndDrag(e);

  float y = 50;
  for (int n = 1; n <= 20; ++n) {
    frame();
    v *= std::pow(0.135f, dt);
    y += v * dt;
    EXPECT_NEAR(p.scroll->velocity().y, v, 1e-2f) << n;
    EXPECT_NEAR(p.content->anchoredPosition().y, y, 1e-2f) << n;
  }
  EXPECT_FLOAT_EQ(p.scroll->velocity().x, 0);
  p.scroll->stopMovement();
  float stopped = p.content->anchoredPosition().y;
  frame();
  EXPECT_FLOAT_EQ(p.content->anchoredPosition().y, stopped);
}

TEST_F(WidgetFixture, ScrollRectSurvivesBadSettings) {
  ScrollParts p = makeScroll(*this, root);
  p.scroll->movementType = ScrollRect::MovementType::Unrestricted;
  p.scroll->decelerationRate = NAN;
  p.scroll->setVelocity({0, 100});
  frame();
  EXPECT_EQ(p.scroll->velocity(), (Vector2{0, 0}));
  EXPECT_TRUE(std::isfinite(p.content->anchoredPosition().y));
  p.scroll->movementType = ScrollRect::MovementType::Elastic;
  p.scroll->elasticity = NAN;
  p.content->setAnchoredPosition({0, -50});
  frame(3);
  EXPECT_NEAR(p.content->anchoredPosition().y, 0, 1e-3f);  // springs back almost at once
  p.scroll->setVerticalNormalizedPosition(NAN);
  EXPECT_TRUE(std::isfinite(p.content->anchoredPosition().y));
  // A view of zero size neither divides by zero nor moves the content.
  rect(p.scroll->gameObject())->setSizeDelta({0, 0});
  frame(2);
  EXPECT_TRUE(std::isfinite(p.content->anchoredPosition().y));
}

TEST_F(WidgetFixture, ScrollRectElasticPullAndSpringBack) {
  ScrollParts p = makeScroll(*this, root);
  p.scroll->elasticity = 0.125f;  // 8 frames
  frame();
  auto e = pointer({400, 300});
  p.scroll->onBeginDrag(e);
  e.position = {400, 200};  // pull the top edge 100 down
  p.scroll->onDrag(e);
  // Pulled 100 past the edge of a 200 view, it moves (1 - 1 / (100 * 0.55 / 200 + 1)) * 200.
  float pulled = (1 - 1 / (100 * 0.55f / 200 + 1)) * 200;
  EXPECT_NEAR(p.content->anchoredPosition().y, -pulled, 1e-3f);
  p.scroll->onEndDrag(e);

  // A critically damped spring from rest: x(t) = x0 (1 + w t) e^(-w t), w = 2 / elasticity.
  const float w = 2 / 0.125f;
  float lastGap = pulled;
  for (int n = 1; n <= 16; ++n) {
    frame();
    float t = n * float(kDt);
    float expected = -pulled * (1 + w * t) * std::exp(-w * t);
    EXPECT_NEAR(p.content->anchoredPosition().y, expected, 0.01f * pulled) << n;
    float gap = -p.content->anchoredPosition().y;
    EXPECT_GE(gap, 0) << "never overshoots";
    EXPECT_LE(gap, lastGap);
    lastGap = gap;
  }
  frame(64);
  EXPECT_NEAR(p.content->anchoredPosition().y, 0, 0.05f);
}

TEST_F(WidgetFixture, ScrollRectClampedNeverPassesTheEdges) {
  ScrollParts p = makeScroll(*this, root);
  p.scroll->movementType = ScrollRect::MovementType::Clamped;
  frame();
  auto e = pointer({400, 300});
  p.scroll->onBeginDrag(e);
  e.position = {400, 200};
  p.scroll->onDrag(e);
  EXPECT_FLOAT_EQ(p.content->anchoredPosition().y, 0);
  e.position = {400, 900};  // 600 up: only the 400 hidden units can go
  p.scroll->onDrag(e);
  EXPECT_FLOAT_EQ(p.content->anchoredPosition().y, 400);
  EXPECT_FLOAT_EQ(p.scroll->verticalNormalizedPosition(), 0);
  p.scroll->onEndDrag(e);
  frame(10);
  EXPECT_FLOAT_EQ(p.content->anchoredPosition().y, 400);
  // The wheel: a turn towards the user moves the content up, still within the limits.
  auto wheel = pointer({400, 300});
  wheel.scrollDelta = {0, 1};
  p.scroll->scrollSensitivity = 30;
  p.scroll->onScroll(wheel);
  EXPECT_FLOAT_EQ(p.content->anchoredPosition().y, 370);
  wheel.scrollDelta = {0, -5};
  p.scroll->onScroll(wheel);
  EXPECT_FLOAT_EQ(p.content->anchoredPosition().y, 400);
}

TEST_F(WidgetFixture, ScrollRectValueChangedOncePerFrameFromLateUpdate) {
  ScrollParts p = makeScroll(*this, root);
  p.scroll->inertia = false;
  frame();
  std::vector<Vector2> seen;
  p.scroll->onValueChanged().addListener([&](Vector2 v) { seen.push_back(v); });
  p.scroll->setVerticalNormalizedPosition(0.5f);
  p.scroll->setVerticalNormalizedPosition(0.25f);
  EXPECT_TRUE(seen.empty());  // not during the calls
  frame();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FLOAT_EQ(seen[0].y, 0.25f);
  frame(3);
  EXPECT_EQ(seen.size(), 1u);           // nothing moved
  p.content->setSizeDelta({200, 800});  // the bounds changed
  frame();
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(WidgetFixture, ScrollRectDrivesAndFollowsItsScrollbar) {
  ScrollParts p = makeScroll(*this, root);
  GameObject* g = child(root, "Scrollbar", {20, 200});
  Scrollbar* bar = g->addComponent<Scrollbar>();
  bar->setDirection(Scrollbar::Direction::BottomToTop);
  GameObject* handle = child(g, "Handle", {0, 0});
  bar->setHandleRect(rect(handle));
  p.scroll->setVerticalScrollbar(bar);
  p.scroll->verticalScrollbarVisibility = ScrollRect::ScrollbarVisibility::AutoHide;
  p.scroll->setVerticalNormalizedPosition(0.5f);
  frame();
  EXPECT_FLOAT_EQ(bar->size(), 200.f / 600.f);
  EXPECT_FLOAT_EQ(bar->value(), 0.5f);
  bar->setValue(0);
  EXPECT_FLOAT_EQ(p.content->anchoredPosition().y, 400);
  // Content that fits hides an auto-hiding bar.
  p.content->setSizeDelta({200, 100});
  frame();
  EXPECT_FALSE(g->activeSelf());
}

// A 200 x 200 scroll view with a 20 wide bar on its right and a 20 high bar along its bottom,
// spacings 5 (vertical) and 4 (horizontal): a shown vertical bar takes 25 off the viewport's
// width, a shown horizontal one 24 off its height, and each shortens the other bar by as much.
TEST_F(WidgetFixture, ExpandingViewportGivesHiddenBarsAreaBackToTheView) {
  GameObject* g = child(root, "Scroll View", {200, 200});
  ScrollRect* s = g->addComponent<ScrollRect>();
  GameObject* view = child(g, "Viewport", {0, 0});
  rect(view)->setPivot({0, 1});
  GameObject* content = child(view, "Content", {150, 150});
  rect(content)->setAnchorMin({0, 1});
  rect(content)->setAnchorMax({0, 1});
  rect(content)->setPivot({0, 1});
  auto makeBar = [&](const char* name, Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot, Vector2 size,
                     Scrollbar::Direction d) {
    GameObject* b = child(g, name, size);
    rect(b)->setAnchorMin(anchorMin);
    rect(b)->setAnchorMax(anchorMax);
    rect(b)->setPivot(pivot);
    rect(b)->setSizeDelta(size);
    Scrollbar* bar = b->addComponent<Scrollbar>();
    bar->setDirection(d);
    GameObject* h = child(b, "Handle", {0, 0});
    bar->setHandleRect(rect(h));
    return bar;
  };
  Scrollbar* vbar = makeBar("V", {1, 0}, {1, 1}, {1, 1}, {20, 0}, Scrollbar::Direction::BottomToTop);
  Scrollbar* hbar = makeBar("H", {0, 0}, {1, 0}, {0, 0}, {0, 20}, Scrollbar::Direction::LeftToRight);
  s->setViewport(rect(view));
  s->setContent(rect(content));
  s->setVerticalScrollbar(vbar);
  s->setHorizontalScrollbar(hbar);
  s->verticalScrollbarVisibility = ScrollRect::ScrollbarVisibility::AutoHideAndExpandViewport;
  s->horizontalScrollbarVisibility = ScrollRect::ScrollbarVisibility::AutoHideAndExpandViewport;
  s->verticalScrollbarSpacing = 5;
  s->horizontalScrollbarSpacing = 4;

  struct Case {
    Vector2 content;
    float viewW, viewH;
    bool v, h;
  } cases[] = {
      {{150, 150}, 200, 200, false, false}, {{150, 400}, 175, 200, true, false}, {{400, 150}, 200, 176, false, true},
      {{190, 400}, 175, 176, true, true},    // the vertical bar narrows the view below 190
      {{400, 190}, 175, 176, true, true},    // the horizontal bar lowers it below 190
      {{180, 180}, 200, 200, false, false},  // both go again: the view grows back
      {{190, 190}, 200, 200, false, false},  // fits the full view: no bar is needed
      {{201, 150}, 200, 176, false, true},
  };
  for (const Case& c : cases) {
    rect(content)->setSizeDelta(c.content);
    frame(2);
    Rect vr = rect(view)->rect();
    EXPECT_FLOAT_EQ(vr.width, c.viewW) << c.content.x << "x" << c.content.y;
    EXPECT_FLOAT_EQ(vr.height, c.viewH) << c.content.x << "x" << c.content.y;
    EXPECT_EQ(vbar->gameObject()->activeSelf(), c.v) << c.content.x << "x" << c.content.y;
    EXPECT_EQ(hbar->gameObject()->activeSelf(), c.h) << c.content.x << "x" << c.content.y;
    // The bars leave the corner to each other; the view stays at the top left.
    EXPECT_FLOAT_EQ(rect(hbar->gameObject())->sizeDelta().x, c.v ? -25.f : 0.f);
    EXPECT_FLOAT_EQ(rect(vbar->gameObject())->sizeDelta().y, c.h ? -24.f : 0.f);
    EXPECT_FLOAT_EQ(rect(vbar->gameObject())->sizeDelta().x, 20);
    EXPECT_EQ(rect(view)->anchoredPosition(), Vector2{});
  }
  // The scrolling follows the smaller view: 400 high in 176 leaves 224 to scroll.
  rect(content)->setSizeDelta({400, 400});
  frame(2);
  s->setVerticalNormalizedPosition(0);
  EXPECT_FLOAT_EQ(rect(content)->anchoredPosition().y, 400 - 176);
  // A permanent horizontal bar does not take part: the view keeps its full height.
  s->horizontalScrollbarVisibility = ScrollRect::ScrollbarVisibility::Permanent;
  frame(2);
  EXPECT_FLOAT_EQ(rect(view)->rect().height, 200);
  EXPECT_FLOAT_EQ(rect(view)->rect().width, 175);
  EXPECT_TRUE(hbar->gameObject()->activeSelf());
}

// ---- selection, sprite swap, templates

TEST_F(WidgetFixture, SelectionThroughTheEventSystemShowsSelected) {
  GameObject* esObj = GameObject::create("EventSystem", true);
  EventSystem* es = esObj->addComponent<EventSystem>();
  GameObject* g = child(root, "Button", {100, 30});
  Box* box = g->addComponent<Box>();
  Button* b = g->addComponent<Button>();
  ColorBlock cb;
  cb.selectedColor = {0, 1, 0, 1};
  cb.pressedColor = {1, 0, 0, 1};
  cb.fadeDuration = 0;
  b->setColors(cb);
  auto e = pointer({400, 300});
  b->onPointerDown(e);
  EXPECT_EQ(es->currentSelectedGameObject(), g);
  expectColor(box->rendererColor(), cb.pressedColor);  // pressed wins over selected
  b->onPointerUp(e);
  EXPECT_EQ(b->currentSelectionState(), SelectionState::Selected);
  expectColor(box->rendererColor(), cb.selectedColor);
  // Navigation off: a press does not take the selection.
  GameObject* g2 = child(root, "Other", {100, 30});
  Button* other = g2->addComponent<Button>();
  Navigation none;
  none.mode = Navigation::Mode::None;
  other->setNavigation(none);
  other->onPointerDown(e);
  EXPECT_EQ(es->currentSelectedGameObject(), g);
  other->select();
  EXPECT_EQ(es->currentSelectedGameObject(), g2);
  EXPECT_EQ(b->currentSelectionState(), SelectionState::Normal);
  // Made non-interactable while selected, it gives the selection up.
  other->setInteractable(false);
  EXPECT_EQ(es->currentSelectedGameObject(), nullptr);
}

TEST_F(WidgetFixture, SpriteSwapShowsTheStateSpriteOnTheImage) {
  Sprite normal("normal", 10, 10), pressed("pressed", 10, 10), disabled("disabled", 10, 10);
  GameObject* g = child(root, "Button", {100, 30});
  Image* img = g->addComponent<Image>();
  img->setSprite(&normal);
  Button* b = g->addComponent<Button>();
  SpriteState ss;
  ss.pressedSprite = &pressed;
  ss.disabledSprite = &disabled;
  b->setSpriteState(ss);
  b->setTransition(Transition::SpriteSwap);
  EXPECT_EQ(img->activeSprite(), &normal);
  auto e = pointer({400, 300});
  b->onPointerDown(e);
  EXPECT_EQ(img->activeSprite(), &pressed);
  b->onPointerEnter(e);
  b->onPointerUp(e);  // highlighted: no sprite given, its own
  EXPECT_EQ(img->activeSprite(), &normal);
  b->setInteractable(false);
  EXPECT_EQ(img->activeSprite(), &disabled);
  b->setTransition(Transition::ColorTint);
  EXPECT_EQ(img->activeSprite(), &normal);
}

TEST_F(WidgetFixture, TemplatesHoldWidgetsWithTheirFieldsAndReferences) {
  registerWidgetComponents();  // what a player does once before loading windows
  registerTextComponents();
  const char* text = R"({ "name": "Window", "rect": true,
    "components": [ { "type": "ToggleGroup", "fields": { "allowSwitchOff": true } } ],
    "children": [
      { "name": "Ok", "rect": true, "components": [
        { "type": "Image" },
        { "type": "Button", "fields": { "interactable": false, "targetGraphic": { "path": "Ok", "component": "Image" },
                                        "colors": { "pressedColor": [1, 0, 0, 1], "fadeDuration": 0.5 } } } ] },
      { "name": "Check", "rect": true, "components": [
        { "type": "Toggle", "fields": { "isOn": true, "group": { "path": "", "component": "ToggleGroup" },
                                        "toggleTransition": 0 } } ] },
      { "name": "Volume", "rect": true, "components": [
        { "type": "Slider", "fields": { "minValue": 0, "maxValue": 20, "wholeNumbers": true, "value": 7.4,
                                        "direction": 2, "fillRect": { "path": "Volume/Fill", "component": "RectTransform" } } } ],
        "children": [ { "name": "Fill", "rect": true } ] },
      { "name": "List", "rect": true, "components": [
        { "type": "ScrollRect", "fields": { "movementType": 2, "horizontal": false, "decelerationRate": 0.5,
                                            "content": { "path": "List/Content", "component": "RectTransform" } } } ],
        "children": [ { "name": "Content", "rect": true } ] },
      { "name": "Name", "rect": true, "components": [
        { "type": "InputField", "fields": { "contentType": 2, "characterLimit": 3, "text": "12345",
                                            "textComponent": { "path": "Name/Label", "component": "Text" } } } ],
        "children": [ { "name": "Label", "rect": true, "components": [ { "type": "Text" } ] } ] } ] })";
  auto parsed = parseTemplate("Window", text);
  ASSERT_TRUE(parsed.ok());
  auto made = instantiate((*parsed)->root());
  ASSERT_TRUE(made.ok()) << made.error().message;
  GameObject* w = *made;
  auto kid = [&](int i) { return w->transform()->getChild(i)->gameObject(); };
  auto* ok = kid(0)->getComponent<Button>();
  EXPECT_FALSE(ok->interactable());
  EXPECT_EQ(ok->targetGraphic(), kid(0)->getComponent<Image>());
  EXPECT_EQ(ok->colors().pressedColor, (Color{1, 0, 0, 1}));
  EXPECT_EQ(ok->colors().fadeDuration, 0.5f);
  EXPECT_EQ(ok->colors().normalColor, ColorBlock{}.normalColor);  // absent keys keep the default
  auto* check = kid(1)->getComponent<Toggle>();
  EXPECT_TRUE(check->isOn());
  EXPECT_EQ(check->group(), w->getComponent<ToggleGroup>());
  EXPECT_TRUE(w->getComponent<ToggleGroup>()->allowSwitchOff());
  EXPECT_EQ(check->toggleTransition(), Toggle::ToggleTransition::None);
  auto* volume = kid(2)->getComponent<Slider>();
  EXPECT_EQ(volume->maxValue(), 20);
  EXPECT_EQ(volume->value(), 7);
  EXPECT_EQ(volume->direction(), Slider::Direction::BottomToTop);
  EXPECT_EQ(volume->fillRect(), kid(2)->transform()->getChild(0));
  auto* list = kid(3)->getComponent<ScrollRect>();
  EXPECT_EQ(list->movementType, ScrollRect::MovementType::Clamped);
  EXPECT_FALSE(list->horizontal);
  EXPECT_EQ(list->decelerationRate, 0.5f);
  EXPECT_EQ(list->content(), kid(3)->transform()->getChild(0));
  auto* name = kid(4)->getComponent<InputField>();
  EXPECT_EQ(name->contentType(), InputField::ContentType::IntegerNumber);
  EXPECT_EQ(name->characterLimit(), 3);
  EXPECT_EQ(name->text(), "123");
  ASSERT_NE(name->textComponent(), nullptr);
  EXPECT_EQ(name->textComponent()->text(), "123");
  // Written back, the fields read the same.
  auto json = serialize(*w);
  EXPECT_EQ(json["children"][2]["components"][0]["fields"]["maxValue"], 20);
  auto& target = json["children"][0]["components"][1]["fields"]["targetGraphic"];
  EXPECT_EQ(target["component"], "Image");
  EXPECT_EQ(target["indexPath"], nlohmann::json::array({0}));
}

// ---- through the input module

TEST_F(WidgetFixture, PressAndDragOverAScrollViewInsideAButton) {
  root->addComponent<GraphicRaycaster>();
  GameObject* esObj = GameObject::create("EventSystem", true);
  esObj->addComponent<EventSystem>();
  esObj->addComponent<StandaloneInputModule>();
  ScrollParts p = makeScroll(*this, root);
  p.scroll->gameObject()->addComponent<Box>();  // the view is hit where the content is not
  p.scroll->inertia = false;
  GameObject* item = child(p.content->gameObject(), "Item", {200, 50});
  auto* ir = rect(item);
  ir->setAnchorMin({0.5f, 1});
  ir->setAnchorMax({0.5f, 1});
  ir->setPivot({0.5f, 1});  // the top 50 of the content: screen y 350..400
  item->addComponent<Box>();
  Button* b = item->addComponent<Button>();
  int clicks = 0;
  b->onClick().addListener([&] { ++clicks; });
  frame();

  // A tap on the item clicks it.
  PointerInput::pointerDown(0, {400, 380});
  frame();
  PointerInput::pointerUp(0, {400, 380});
  frame();
  EXPECT_EQ(clicks, 1);

  // A press that drags past the threshold scrolls the view instead, and the release clicks nothing.
  PointerInput::pointerDown(0, {400, 380});
  frame();
  PointerInput::pointerMove(0, {400, 420});
  frame();
  PointerInput::pointerMove(0, {400, 440});
  frame();
  PointerInput::pointerUp(0, {400, 440});
  frame();
  EXPECT_EQ(clicks, 1);
  // The content follows the pointer from where the drag began (at 420, past the threshold).
  EXPECT_FLOAT_EQ(p.content->anchoredPosition().y, 20);
  EXPECT_FALSE(p.scroll->dragging());
}

// The input module selects what a press lands on; a widget that cannot take the selection (not
// interactable, or navigation off) refuses, and the press clears the selection instead.
TEST_F(WidgetFixture, APressThroughTheInputModuleSelectsOnlyWidgetsThatMayBeSelected) {
  root->addComponent<GraphicRaycaster>();
  GameObject* esObj = GameObject::create("EventSystem", true);
  EventSystem* es = esObj->addComponent<EventSystem>();
  esObj->addComponent<StandaloneInputModule>();
  GameObject* left = child(root, "Left", {100, 30});
  rect(left)->setAnchoredPosition({-200, 0});
  left->addComponent<Box>();
  Button* ok = left->addComponent<Button>();
  GameObject* right = child(root, "Right", {100, 30});
  rect(right)->setAnchoredPosition({200, 0});
  right->addComponent<Box>();
  Button* off = right->addComponent<Button>();
  frame();
  auto tap = [&](Vector2 p) {
    PointerInput::pointerDown(0, p);
    frame();
    PointerInput::pointerUp(0, p);
    frame();
  };
  tap({200, 300});
  EXPECT_EQ(es->currentSelectedGameObject(), left);
  EXPECT_EQ(ok->currentSelectionState(), SelectionState::Selected);
  off->setInteractable(false);
  tap({600, 300});
  EXPECT_EQ(es->currentSelectedGameObject(), nullptr);
  EXPECT_FALSE(off->hasSelection());
  EXPECT_EQ(off->currentSelectionState(), SelectionState::Disabled);
}
