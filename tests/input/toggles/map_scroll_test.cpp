// The map scroll view on the frame clock: the smallest zoom, DoScale keeping the view's origin,
// pinch zoom against both bounds, fingers at one point, the wheel, and dragging on with the
// finger that is left after a pinch (lifted, or gone from the snapshot without ending).
#include <cmath>
#include <string>

#include "../input_test_support.h"
#include "engine/ui/Image.h"
#include "input/toggles/MapScrollController.h"

namespace {

using engine::GameObject;
using engine::Vector2;
using engine::PointerInput::pointerDown;
using engine::PointerInput::pointerMove;
using engine::PointerInput::pointerUp;
using halvorn::MapScrollController;

// Pinch steps are made exact in binary: 4 pixels of distance are 1/64 of scale.
constexpr float kDisToScale = 1.f / 256;

struct MapTest : inputtest::ClickFixture {
  MapScrollController* map = nullptr;
  engine::RectTransform* content = nullptr;

  // A 400 x 300 view at the screen's centre over an 800 x 600 map: the smallest zoom is 0.5.
  void SetUp() override {
    ClickFixture::SetUp();
    GameObject* view = GameObject::create("Map", true);
    view->transform()->setParent(canvasObj->transform(), false);
    auto* r = static_cast<engine::RectTransform*>(view->transform());
    r->setSizeDelta({400, 300});
    r->setPosition({400, 300, 0});
    view->addComponent<engine::ui::Image>();
    GameObject* c = GameObject::create("Content", true);
    c->transform()->setParent(view->transform(), false);
    content = static_cast<engine::RectTransform*>(c->transform());
    content->setSizeDelta({800, 600});
    map = view->addComponent<MapScrollController>();
    map->setContent(content);
    map->inertia = false;
    map->disToScale = kDisToScale;
    frame();
  }
  float scale() const { return content->localScale().x; }
};

TEST_F(MapTest, TheSmallestZoomJustCoversTheView) {
  EXPECT_FLOAT_EQ(map->minScale, 0.5f);
  EXPECT_FLOAT_EQ(scale(), 1.f);
  // A content smaller than the view is zoomed up at once.
  content->setSizeDelta({200, 100});
  map->CalcMinScale();
  EXPECT_FLOAT_EQ(map->minScale, 3.f);
  EXPECT_FLOAT_EQ(scale(), 3.f);
  // A content without size sets no bound and keeps the last one.
  content->setSizeDelta({0, 0});
  map->CalcMinScale();
  EXPECT_FLOAT_EQ(map->minScale, 3.f);
  EXPECT_TRUE(std::isfinite(scale()));
}

TEST_F(MapTest, DoScaleKeepsThePointUnderTheViewsOrigin) {
  content->setAnchoredPosition({40, -20});
  map->DoScale(0.75f);
  EXPECT_EQ(content->localScale(), (engine::Vector3{0.75f, 0.75f, 0}));
  EXPECT_FLOAT_EQ(content->anchoredPosition().x, 30);
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, -15);
  map->ToMinScale();
  EXPECT_FLOAT_EQ(scale(), 0.5f);
  EXPECT_FLOAT_EQ(content->anchoredPosition().x, 20);
}

TEST_F(MapTest, ARequestBeyondABoundIsDroppedNotClamped) {
  const struct {
    float from, delta, to;
  } cases[] = {
      {1, 0.0625f, 1.0625f}, {1.0625f, 0.0625f, 1.0625f}, {0.5625f, -0.0625f, 0.5f}, {0.5f, -0.0625f, 0.5f}, {1, 0, 1}};
  for (const auto& c : cases) {
    map->DoScale(c.from);
    map->ScaleRect(c.delta);
    EXPECT_FLOAT_EQ(scale(), c.to) << c.from << " + " << c.delta;
  }
  map->CanScale = false;
  map->DoScale(1);
  map->ScaleRect(0.0625f);
  EXPECT_FLOAT_EQ(scale(), 1.f);
}

// Pinching out by 4 pixels a frame adds 1/64 until the next step would pass 1.1; pinching in
// stops above 0.5 the same way.
TEST_F(MapTest, PinchingStopsAtTheLastAcceptedScaleOnBothSides) {
  pointerDown(0, {200, 300});
  pointerDown(1, {600, 300});
  frame();
  EXPECT_TRUE(map->isScaling);
  EXPECT_FLOAT_EQ(map->lastDistance, 400);
  EXPECT_EQ(map->startPos1, (Vector2{200, 300}));
  EXPECT_EQ(map->startPos2, (Vector2{600, 300}));
  for (int i = 1; i <= 10; ++i) {
    pointerMove(1, {600.f + 4.f * float(i), 300});
    frame();
  }
  EXPECT_FLOAT_EQ(scale(), 1.f + 6.f / 64);  // 1.09375; 1.109375 would pass 1.1
  EXPECT_FLOAT_EQ(map->lastDistance, 440);
  // Pinching in by 16 pixels (1/16) a frame.
  for (int i = 1; i <= 12; ++i) {
    pointerMove(0, {200.f + 8.f * float(i), 300});
    pointerMove(1, {640.f - 8.f * float(i), 300});
    frame();
    EXPECT_GE(scale(), 0.5f);
  }
  EXPECT_FLOAT_EQ(scale(), 1.f + 6.f / 64 - 9.f / 16);  // 0.53125; 0.46875 would pass 0.5
  pointerUp(0, {296, 300});
  pointerUp(1, {544, 300});
  frame();
  EXPECT_FALSE(map->isScaling);
}

TEST_F(MapTest, TwoFingersAtOnePointZoomFromNothing) {
  pointerDown(0, {400, 300});
  pointerDown(1, {400, 300});
  frame();
  EXPECT_FLOAT_EQ(map->lastDistance, 0);
  frame();  // still together: nothing changes
  EXPECT_FLOAT_EQ(scale(), 1.f);
  pointerMove(1, {408, 300});
  frame();
  EXPECT_FLOAT_EQ(scale(), 1.f + 2.f / 64);
  EXPECT_TRUE(std::isfinite(content->anchoredPosition().x));
  pointerUp(0, {400, 300});
  pointerUp(1, {408, 300});
  frame();
}

TEST_F(MapTest, TheWheelZoomsAndDoesNotScroll) {
  content->setAnchoredPosition({40, 20});
  engine::PointerInput::setMouse(true, {400, 300});
  frame();
  engine::PointerInput::scroll(-1, {0, 0.625f});
  frame();
  EXPECT_FLOAT_EQ(scale(), 1.0625f);
  EXPECT_FLOAT_EQ(content->anchoredPosition().x, 40 * 1.0625f);
  EXPECT_FLOAT_EQ(content->anchoredPosition().y, 20 * 1.0625f);
}

// After a pinch the finger that is left drags on from where it is: the content moves by that
// finger's moves from then on, with no jump. The other finger is lifted (in a frame of its own,
// or in the frame where the one left moves on), or disappears from the snapshot without ending,
// which counts as lifted.
TEST_F(MapTest, AfterLiftingOnePinchFingerTheOtherDragsOnSmoothly) {
  enum class Lift { Alone, WhileTheOtherMoves, Vanishes };
  for (Lift lift : {Lift::Alone, Lift::WhileTheOtherMoves, Lift::Vanishes}) {
    SCOPED_TRACE(int(lift));
    map->DoScale(1);
    content->setAnchoredPosition({0, 0});
    pointerDown(0, {350, 300});
    pointerDown(1, {450, 300});
    frame();
    // Both fingers travel right together (past the drag threshold) and apart a little.
    for (int i = 1; i <= 5; ++i) {
      pointerMove(0, {350.f + 8.f * float(i), 300});
      pointerMove(1, {450.f + 12.f * float(i), 300});
      frame();
    }
    EXPECT_TRUE(map->isScaling);
    EXPECT_FLOAT_EQ(content->anchoredPosition().x, 0);  // the pinch did not drag the map
    Vector2 before = content->anchoredPosition();
    float s = scale();
    switch (lift) {
      case Lift::Alone:
        pointerUp(1, {510, 300});
        frame();
        break;
      case Lift::WhileTheOtherMoves: break;
      case Lift::Vanishes: {
        engine::PointerSnapshot next = engine::PointerInput::current().carriedOver();
        std::erase_if(next.pointers, [](const engine::PointerState& p) { return p.id == 1; });
        engine::PointerInput::setNext(next);
        frame();
        break;
      }
    }
    pointerMove(0, {400, 300});  // the first move restarts the drag here
    if (lift == Lift::WhileTheOtherMoves) pointerUp(1, {510, 300});
    frame();
    EXPECT_FALSE(map->isScaling);
    EXPECT_FLOAT_EQ(content->anchoredPosition().x, before.x);
    pointerMove(0, {430, 310});
    frame();
    EXPECT_NEAR(content->anchoredPosition().x, before.x + 30, 1e-3);
    EXPECT_NEAR(content->anchoredPosition().y, before.y + 10, 1e-3);
    EXPECT_FLOAT_EQ(scale(), s);
    pointerUp(0, {430, 310});
    frame();
    EXPECT_EQ(map->touchNum, 1);
    EXPECT_FALSE(map->dragging());
  }
}

TEST_F(MapTest, TheNormalisedPositionIsKeptWithinTheMap) {
  content->setAnchoredPosition({1000, -1000});
  frame();
  engine::Vector2 p = map->normalizedPosition();
  EXPECT_GE(p.x, 0.f);
  EXPECT_LE(p.x, 1.f);
  EXPECT_GE(p.y, 0.f);
  EXPECT_LE(p.y, 1.f);
  EXPECT_EQ(map->clampedPos, p);
  EXPECT_LT(content->anchoredPosition().x, 1000);
}

}  // namespace
