// Keyboard navigation: neighbours found by direction, moves / submit / cancel sent by the
// standalone input module from injected keys, value changes of sliders and scrollbars on moves,
// the button's submit flash, update-selected, and held presses beside a scrollbar's handle.
#include <gtest/gtest.h>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/KeyInput.h"
#include "engine/core/PointerInput.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputModule.h"
#include "engine/ui/Raycaster.h"
#include "engine/ui/Slider.h"

using namespace engine;
using namespace engine::ui;

namespace {

class Box : public MaskableGraphic {
  ENGINE_OBJECT(Box, MaskableGraphic)
};

// Counts what the selection is sent.
class Probe : public Behaviour, public ICancelHandler, public IUpdateSelectedHandler {
  ENGINE_OBJECT(Probe, Behaviour)

 public:
  int cancels = 0;
  int updates = 0;
  void onCancel(BaseEventData&) override { ++cancels; }
  void onUpdateSelected(BaseEventData&) override { ++updates; }
};

constexpr double kDt = 1.0 / 64;  // exact in binary: frame times add up without rounding

// The canvas fills the 800 x 600 screen; an object's anchored position is its centre's offset
// from the screen centre (400, 300).
struct NavFixture : ::testing::Test {
  Runtime rt;
  GameObject* root = nullptr;
  EventSystem* es = nullptr;
  StandaloneInputModule* module = nullptr;
  void SetUp() override {
    App::setScreenSize(800, 600);
    root = GameObject::create("Canvas", true);
    root->addComponent<Canvas>();
    root->addComponent<GraphicRaycaster>();
    GameObject* esObj = GameObject::create("EventSystem", true);
    es = esObj->addComponent<EventSystem>();
    module = esObj->addComponent<StandaloneInputModule>();
    frame();
  }
  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) rt.loop().step(kDt);
  }
  GameObject* child(GameObject* parent, const char* name, Vector2 size, Vector2 at = {}) {
    GameObject* g = GameObject::create(name, true);
    g->transform()->setParent(parent->transform(), false);
    rect(g)->setSizeDelta(size);
    rect(g)->setAnchoredPosition(at);
    return g;
  }
  Button* button(const char* name, Vector2 at, Vector2 size = {100, 30}) {
    GameObject* g = child(root, name, size, at);
    g->addComponent<Box>();
    return g->addComponent<Button>();
  }
  static RectTransform* rect(GameObject* g) { return static_cast<RectTransform*>(g->transform()); }
  static void stretch(GameObject* g) {
    rect(g)->setAnchorMin({0, 0});
    rect(g)->setAnchorMax({1, 1});
    rect(g)->setSizeDelta({0, 0});
  }
  static AxisEventData move(MoveDirection d) {
    AxisEventData e;
    e.moveDir = d;
    return e;
  }
  GameObject* selected() const { return es->currentSelectedGameObject(); }
};

}  // namespace

// From C's edge in the direction to each candidate's centre: along / (along² + side²).
//   C (0, 0), 100 x 30: right edge (50, 0), top edge (0, 15), left edge (-50, 0)
//   R1 (200, 0):  right: (150, 0)  -> 150 / 22500        = 0.00667
//   R3 (110, 60): right: (60, 60)  -> 60 / 7200          = 0.00833  (nearer beats straighter)
//                 up:    (110, 45) -> 45 / 14125         = 0.00319
//   U (0, 100):   up:    (0, 85)   -> 85 / 7225          = 0.01176
//                 right: along -50, behind: skipped
// From R3 (edges: left (60, 60), bottom (110, 45)):
//   left:  C (-60, -60) -> 60 / 7200 = 0.00833;  U (-60, 40) -> 60 / 5200 = 0.01154
//   down:  C (-110, -45) -> 45 / 14125 = 0.00319; R1 (90, -45) -> 45 / 10125 = 0.00444
TEST_F(NavFixture, NeighboursByDirectionAndMode) {
  Button* c = button("C", {0, 0});
  Button* r1 = button("R1", {200, 0});
  Button* r3 = button("R3", {110, 60});
  Button* u = button("U", {0, 100});
  frame();

  struct Case {
    const char* what;
    Selectable* from;
    Selectable* (Selectable::*find)() const;
    Selectable* expected;
  } cases[] = {
      {"C right", c, &Selectable::findSelectableOnRight, r3},
      {"C up", c, &Selectable::findSelectableOnUp, u},
      {"C left", c, &Selectable::findSelectableOnLeft, nullptr},
      {"C down", c, &Selectable::findSelectableOnDown, nullptr},
      {"R3 left", r3, &Selectable::findSelectableOnLeft, u},
      {"R3 down", r3, &Selectable::findSelectableOnDown, r1},
      {"R1 left", r1, &Selectable::findSelectableOnLeft, r3},  // from (150, 0): (-40, 60) 40 / 5200 = .00769
                                                               // beats C (-150, 0) .00667
      {"U down", u, &Selectable::findSelectableOnDown, c},
  };
  for (const Case& k : cases) EXPECT_EQ((k.from->*k.find)(), k.expected) << k.what;

  // Modes: horizontal only, vertical only, none, explicit.
  Navigation nav;
  nav.mode = Navigation::Mode::Horizontal;
  c->setNavigation(nav);
  EXPECT_EQ(c->findSelectableOnRight(), r3);
  EXPECT_EQ(c->findSelectableOnUp(), nullptr);
  nav.mode = Navigation::Mode::Vertical;
  c->setNavigation(nav);
  EXPECT_EQ(c->findSelectableOnRight(), nullptr);
  EXPECT_EQ(c->findSelectableOnUp(), u);
  nav.mode = Navigation::Mode::None;
  c->setNavigation(nav);
  EXPECT_EQ(c->findSelectableOnUp(), nullptr);
  nav.mode = Navigation::Mode::Explicit;
  nav.selectOnLeft = r1;
  c->setNavigation(nav);
  EXPECT_EQ(c->findSelectableOnLeft(), r1);
  EXPECT_EQ(c->findSelectableOnRight(), nullptr);
  c->setNavigation({});

  // Candidates that cannot be used are passed over: not interactable, or navigation off.
  r3->setInteractable(false);
  EXPECT_EQ(c->findSelectableOnRight(), r1);
  r3->setInteractable(true);
  Navigation off;
  off.mode = Navigation::Mode::None;
  r3->setNavigation(off);
  EXPECT_EQ(c->findSelectableOnRight(), r1);
  r3->setNavigation({});

  // Directions turn with the selectable: C turned a quarter (counter-clockwise) has its right
  // pointing up; its edge there is 50 above its centre, so U at (0, 50) scores 1 / 50.
  c->transform()->setLocalRotation(Quaternion::euler(0, 0, 90));
  EXPECT_EQ(c->findSelectableOnRight(), u);
  EXPECT_EQ(c->findSelectableOnDown(), r3);  // its down is world right
}

// Nearness alone does not decide: from P's right edge (50, 0), Side at (30, -110) is nearer
// (13000 against 22500 squared) than Straight at (150, 0), but scores 30 / 13000 = .0023 against
// 150 / 22500 = .0067.
TEST_F(NavFixture, AStraightNeighbourBeatsANearerOneFarOffTheLine) {
  Button* p = button("P", {0, 0});
  Button* straight = button("Straight", {200, 0});
  button("Side", {80, -110});
  frame();
  EXPECT_EQ(p->findSelectableOnRight(), straight);
}

TEST_F(NavFixture, ArrowKeysMoveTheSelectionWithRepeatDelayAndRate) {
  std::vector<Button*> row;
  for (int i = 0; i < 6; ++i) row.push_back(button("B", {-375.f + 150.f * float(i), 0}));
  frame();
  auto at = [&](size_t i) { return row[i]->gameObject(); };
  row[0]->select();
  EXPECT_EQ(selected(), at(0));

  // A press moves at once; held, the next move comes 0.5 s (32 frames) after it, then every
  // 0.1 s: the first frame at least 0.1 s on is 7 frames (0.109 s) later.
  KeyInput::injectKeyDown(KeyCode::RightArrow);
  frame();
  EXPECT_EQ(selected(), at(1));
  frame(31);
  EXPECT_EQ(selected(), at(1));
  frame();
  EXPECT_EQ(selected(), at(2));
  frame(6);
  EXPECT_EQ(selected(), at(2));
  frame();
  EXPECT_EQ(selected(), at(3));
  frame(7);
  EXPECT_EQ(selected(), at(4));
  KeyInput::injectKeyUp(KeyCode::RightArrow);
  frame(40);
  EXPECT_EQ(selected(), at(4));

  // A tap (pressed and released between frames) moves once; a new press in the other direction
  // moves at once.
  KeyInput::injectKey(KeyCode::RightArrow);
  frame();
  EXPECT_EQ(selected(), at(5));
  frame(40);
  EXPECT_EQ(selected(), at(5));
  // No neighbour further right: the selection stays.
  KeyInput::injectKey(KeyCode::RightArrow);
  frame();
  EXPECT_EQ(selected(), at(5));
  KeyInput::injectKey(KeyCode::LeftArrow);
  frame();
  EXPECT_EQ(selected(), at(4));

  // The module's own settings: a shorter delay and a faster rate.
  module->repeatDelay = 0.25f;         // 16 frames
  module->inputActionsPerSecond = 32;  // every 2 frames
  KeyInput::injectKeyDown(KeyCode::LeftArrow);
  frame();
  EXPECT_EQ(selected(), at(3));
  frame(16);
  EXPECT_EQ(selected(), at(2));
  frame(2);
  EXPECT_EQ(selected(), at(1));
  KeyInput::injectKeyUp(KeyCode::LeftArrow);

  // Navigation events off: keys move nothing.
  es->sendNavigationEvents = false;
  KeyInput::injectKey(KeyCode::RightArrow);
  frame();
  EXPECT_EQ(selected(), at(1));
}

TEST_F(NavFixture, MoveDirectionFromTheVector) {
  struct Case {
    Vector2 v;
    MoveDirection d;
  } cases[] = {
      {{1, 0}, MoveDirection::Right},       {{-1, 0}, MoveDirection::Left},      {{0, 1}, MoveDirection::Up},
      {{0, -1}, MoveDirection::Down},       {{1, 1}, MoveDirection::Up},         {{-1, -1}, MoveDirection::Down},
      {{0.9f, 0.2f}, MoveDirection::Right}, {{0.3f, 0.3f}, MoveDirection::None}, {{0, 0}, MoveDirection::None},
  };
  for (const Case& k : cases) EXPECT_EQ(moveDirectionOf(k.v), k.d) << k.v.x << "," << k.v.y;
}

TEST_F(NavFixture, SubmitClicksAndFlashesPressedCancelGoesToTheSelection) {
  Sprite selectedSprite("selected", 4, 4), pressedSprite("pressed", 4, 4);
  GameObject* g = child(root, "Button", {100, 30});
  Image* img = g->addComponent<Image>();
  Button* b = g->addComponent<Button>();
  Probe* probe = g->addComponent<Probe>();
  b->setTransition(Transition::SpriteSwap);
  SpriteState ss;
  ss.selectedSprite = &selectedSprite;
  ss.pressedSprite = &pressedSprite;
  b->setSpriteState(ss);
  ColorBlock cb;
  cb.fadeDuration = 0.25f;  // 16 frames
  b->setColors(cb);
  int clicks = 0;
  b->onClick().addListener([&] { ++clicks; });
  b->select();
  frame();
  EXPECT_EQ(img->overrideSprite(), &selectedSprite);

  KeyInput::injectKey(KeyCode::Return);
  frame();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(img->overrideSprite(), &pressedSprite);
  frame(15);
  EXPECT_EQ(img->overrideSprite(), &pressedSprite);
  frame();
  EXPECT_EQ(img->overrideSprite(), &selectedSprite);
  EXPECT_EQ(b->currentSelectionState(), SelectionState::Selected);

  KeyInput::injectKey(KeyCode::KeypadEnter);
  KeyInput::injectKey(KeyCode::Escape);
  frame();
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(probe->cancels, 1);

  // Not interactable: no click, no flash.
  b->setInteractable(false);
  b->select();
  BaseEventData submit;
  b->onSubmit(submit);
  EXPECT_EQ(clicks, 2);

  // Update-selected reaches the selection once a frame, and only the selection.
  b->setInteractable(true);
  b->select();
  int before = probe->updates;
  frame(5);
  EXPECT_EQ(probe->updates - before, 5);
  es->setSelectedGameObject(nullptr);
  frame(3);
  EXPECT_EQ(probe->updates - before, 5);
}

TEST_F(NavFixture, ToggleFlipsOnSubmit) {
  GameObject* g = child(root, "Toggle", {100, 30});
  g->addComponent<Box>();
  Toggle* t = g->addComponent<Toggle>();
  t->select();
  KeyInput::injectKey(KeyCode::Return);
  frame();
  EXPECT_TRUE(t->isOn());
  KeyInput::injectKey(KeyCode::Return);
  frame();
  EXPECT_FALSE(t->isOn());
}

TEST_F(NavFixture, SlidersAndScrollbarsStepOnMovesAlongTheirAxis) {
  GameObject* sg = child(root, "Slider", {200, 20});
  Slider* s = sg->addComponent<Slider>();
  s->setMaxValue(10);
  s->setValue(5);
  Button* above = button("Above", {0, 100});
  frame();

  struct Case {
    Slider::Direction dir;
    bool whole;
    MoveDirection move;
    float expected;  // from 5 in 0..10: a step is 1 (a tenth of the range, or a whole number)
  } cases[] = {
      {Slider::Direction::LeftToRight, false, MoveDirection::Right, 6},
      {Slider::Direction::LeftToRight, false, MoveDirection::Left, 4},
      {Slider::Direction::RightToLeft, false, MoveDirection::Right, 4},
      {Slider::Direction::RightToLeft, true, MoveDirection::Left, 6},
      {Slider::Direction::BottomToTop, false, MoveDirection::Up, 6},
      {Slider::Direction::TopToBottom, false, MoveDirection::Up, 4},
      {Slider::Direction::TopToBottom, false, MoveDirection::Down, 6},
  };
  for (const Case& k : cases) {
    s->setDirection(k.dir);
    s->setWholeNumbers(k.whole);
    s->setValue(5);
    s->select();
    AxisEventData e = move(k.move);
    s->onMove(e);
    EXPECT_FLOAT_EQ(s->value(), k.expected) << int(k.dir) << " " << int(k.move);
    EXPECT_TRUE(e.used());
    EXPECT_EQ(selected(), sg);
  }
  // A range of 0..3 steps by 0.3.
  s->setDirection(Slider::Direction::LeftToRight);
  s->setWholeNumbers(false);
  s->setMaxValue(3);
  s->setValue(1);
  AxisEventData right = move(MoveDirection::Right);
  s->onMove(right);
  EXPECT_FLOAT_EQ(s->value(), 1.3f);

  // Across the axis it navigates: up to the button above.
  AxisEventData up = move(MoveDirection::Up);
  s->onMove(up);
  EXPECT_EQ(selected(), above->gameObject());
  EXPECT_FLOAT_EQ(s->value(), 1.3f);

  // With explicit navigation a neighbour set along the axis takes the move.
  Navigation nav;
  nav.mode = Navigation::Mode::Explicit;
  nav.selectOnRight = above;
  s->setNavigation(nav);
  s->select();
  AxisEventData right2 = move(MoveDirection::Right);
  s->onMove(right2);
  EXPECT_EQ(selected(), above->gameObject());
  EXPECT_FLOAT_EQ(s->value(), 1.3f);
  s->select();
  AxisEventData left = move(MoveDirection::Left);  // none set to the left: the value steps
  s->onMove(left);
  EXPECT_NEAR(s->value(), 1.0f, 1e-6f);

  // A scrollbar steps by one of its steps (or 0.1), through the input module's keys.
  GameObject* bg = child(root, "Scrollbar", {20, 200}, {-200, 0});
  Scrollbar* bar = bg->addComponent<Scrollbar>();
  bar->setDirection(Scrollbar::Direction::BottomToTop);
  bar->setNumberOfSteps(5);
  bar->select();
  frame();
  KeyInput::injectKey(KeyCode::UpArrow);
  frame();
  EXPECT_FLOAT_EQ(bar->value(), 0.25f);
  EXPECT_EQ(selected(), bg);
  bar->setDirection(Scrollbar::Direction::TopToBottom);
  KeyInput::injectKey(KeyCode::DownArrow);
  frame();
  EXPECT_FLOAT_EQ(bar->value(), 0.5f);
  bar->setNumberOfSteps(0);
  KeyInput::injectKey(KeyCode::UpArrow);
  frame();
  EXPECT_FLOAT_EQ(bar->value(), 0.4f);
  // Right from the vertical bar navigates: from its edge (-190, 0) the slider (190, 0) scores
  // 1 / 190, the button above (190, 100) 190 / 46100.
  KeyInput::injectKey(KeyCode::RightArrow);
  frame();
  EXPECT_EQ(selected(), sg);
}

// A 100 x 20 bar across screen x 350..450 whose handle covers a fifth. Held at x 440, the handle
// pages towards it: at the press, 0.5 s later, then every 0.1 s, until it covers the pointer.
// Value v puts the handle at 350 + 80 v .. 370 + 80 v: it covers 440 from v = 1 (430..450).
TEST_F(NavFixture, HeldPressBesideTheHandleRepeatsPagingUntilTheHandleIsThere) {
  GameObject* g = child(root, "Scrollbar", {100, 20});
  g->addComponent<Box>();
  Scrollbar* bar = g->addComponent<Scrollbar>();
  GameObject* area = child(g, "Sliding Area", {0, 0});
  stretch(area);
  GameObject* handle = child(area, "Handle", {0, 0});
  bar->setHandleRect(rect(handle));
  bar->setSize(0.2f);
  bar->setValue(0);
  frame();

  // Frames after the press: the repeats are due at 0.5 (32 frames), 0.6 (39), 0.7 (45), 0.8 (52).
  struct Step {
    int frames;
    float value;
  } steps[] = {{31, 0.2f}, {1, 0.4f}, {6, 0.4f}, {1, 0.6f}, {5, 0.6f}, {1, 0.8f}, {6, 0.8f}, {1, 1.0f}, {30, 1.0f}};
  Time::setTimeScale(0);  // real time: a stopped game clock does not hold it
  PointerInput::pointerDown(0, {440, 300});
  frame();
  EXPECT_FLOAT_EQ(bar->value(), 0.2f);
  int at = 0;
  for (const Step& s : steps) {
    frame(s.frames);
    at += s.frames;
    EXPECT_NEAR(bar->value(), s.value, 1e-6f) << "frame " << at;
  }
  Time::setTimeScale(1);
  PointerInput::pointerUp(0, {440, 300});
  frame();

  // Released before the delay: one page only. Paging down from 1 towards x 360.
  PointerInput::pointerDown(0, {360, 300});
  frame();
  EXPECT_NEAR(bar->value(), 0.8f, 1e-6f);
  frame(20);
  PointerInput::pointerUp(0, {360, 300});
  frame(40);
  EXPECT_NEAR(bar->value(), 0.8f, 1e-6f);

  // Dragging takes over from paging: the handle follows the pointer, no more pages.
  PointerInput::pointerDown(0, {360, 300});
  frame();
  EXPECT_NEAR(bar->value(), 0.6f, 1e-6f);
  PointerInput::pointerMove(0, {361, 300});
  frame();
  // Pressed beside the handle, the drag puts the handle's centre at the pointer: corner at 351.
  EXPECT_NEAR(bar->value(), 1.f / 80.f, 1e-5f);
  frame(40);
  EXPECT_NEAR(bar->value(), 1.f / 80.f, 1e-5f);
  PointerInput::pointerUp(0, {361, 300});
  frame();
}
