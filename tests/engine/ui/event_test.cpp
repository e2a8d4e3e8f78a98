// Event routing: pointers injected as snapshots, delivered by the event system's input module to
// handler components that journal what they get.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/PointerInput.h"
#include "engine/core/Runtime.h"
#include "engine/core/Template.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InputModule.h"
#include "engine/ui/Raycaster.h"

using namespace engine;
using namespace engine::ui;
using Journal = std::vector<std::string>;

namespace {

// Shared by the fixture and the handlers: addComponent takes no arguments here, so the components
// find the running test's journal through this pointer. SetUp sets it and TearDown clears it;
// while it is null, note() records nothing.
Journal* g_journal = nullptr;

class Box : public MaskableGraphic {
  ENGINE_OBJECT(Box, MaskableGraphic)
};

// Base of the handlers below. What a handler receives is kept in these fields or noted as an
// entry, because the event data belongs to the module and goes on changing with the pointer.
class Journaled : public Behaviour {
  ENGINE_OBJECT(Journaled, Behaviour)
 public:
  int32_t lastClickCount = 0;
  Vector2 lastScroll{};
  std::vector<Vector2> dragPositions;

 protected:
  // Entries read "name:event", such as "button:down", so a journal shows both the order and the
  // receiver. The name is taken at the moment of the call.
  void note(const char* what) {
    if (g_journal) g_journal->push_back(name() + ":" + what);
  }
};

// A button: down, up and click.
class Clickable : public Journaled, public IPointerDownHandler, public IPointerUpHandler, public IPointerClickHandler {
  ENGINE_OBJECT(Clickable, Journaled)
 public:
  void onPointerDown(PointerEventData&) override { note("down"); }
  void onPointerUp(PointerEventData&) override { note("up"); }
  void onPointerClick(PointerEventData& e) override {
    lastClickCount = e.clickCount;
    note("click");
  }
};

// Click only (the press is taken by the click handler when no down handler is found).
class ClickOnly : public Journaled, public IPointerClickHandler {
  ENGINE_OBJECT(ClickOnly, Journaled)
 public:
  void onPointerClick(PointerEventData& e) override {
    lastClickCount = e.clickCount;
    note("click");
  }
};

// A scroll view: drags and the wheel.
class Draggable : public Journaled,
                  public IInitializePotentialDragHandler,
                  public IBeginDragHandler,
                  public IDragHandler,
                  public IEndDragHandler,
                  public IScrollHandler {
  ENGINE_OBJECT(Draggable, Journaled)
 public:
  void onInitializePotentialDrag(PointerEventData&) override { note("init"); }
  void onBeginDrag(PointerEventData&) override { note("begin"); }
  void onDrag(PointerEventData& e) override {
    dragPositions.push_back(e.position);
    note("drag");
  }
  void onEndDrag(PointerEventData&) override { note("end"); }
  void onScroll(PointerEventData& e) override {
    lastScroll = e.scrollDelta;
    note("scroll");
  }
};

class DropTarget : public Journaled, public IDropHandler {
  ENGINE_OBJECT(DropTarget, Journaled)
 public:
  void onDrop(PointerEventData&) override { note("drop"); }
};

class Hoverable : public Journaled, public IPointerEnterHandler, public IPointerExitHandler {
  ENGINE_OBJECT(Hoverable, Journaled)
 public:
  void onPointerEnter(PointerEventData&) override { note("enter"); }
  void onPointerExit(PointerEventData&) override { note("exit"); }
};

class Selectee : public Journaled, public ISelectHandler, public IDeselectHandler {
  ENGINE_OBJECT(Selectee, Journaled)
 public:
  void onSelect(BaseEventData&) override { note("select"); }
  void onDeselect(BaseEventData&) override { note("deselect"); }
};

// A select handler that refuses to be selected by a press while `refuse` is set.
class PickySelectee : public Selectee, public ISelectOnPressFilter {
  ENGINE_OBJECT(PickySelectee, Selectee)
 public:
  bool refuse = true;
  bool selectOnPress() const override { return !refuse; }
};

// Also takes clicks, so the journal shows whether the click still follows a long press.
class LongPresser : public Journaled, public ILongPressHandler, public IPointerClickHandler {
  ENGINE_OBJECT(LongPresser, Journaled)
 public:
  void onLongPress(PointerEventData&) override { note("long"); }
  void onPointerClick(PointerEventData&) override { note("click"); }
};

// Feeds pointers into PointerInput and steps the loop; the input module then picks up the
// snapshot, finds targets through the raycasters and calls handlers, which write to the journal
// the tests compare. Pointers -1, -2 and -3 are the left, right and middle mouse buttons, and ids
// from 0 up are fingers.
struct EventFixture : ::testing::Test {
  Runtime rt;
  Journal journal;
  EventSystem* es = nullptr;
  PointerInputModule* module = nullptr;
  GameObject* root = nullptr;

  void SetUp() override {
    App::setScreenSize(800, 600);
    g_journal = &journal;
    GameObject* esObj = GameObject::create("EventSystem");
    es = esObj->addComponent<EventSystem>();
    module = esObj->addComponent<StandaloneInputModule>();
    root = canvas("Canvas", 0);
  }
  // journal is declared after rt and so destroyed before it; with the pointer cleared, a handler
  // called while the Runtime goes down writes nowhere instead of into a dead vector.
  void TearDown() override { g_journal = nullptr; }

  GameObject* canvas(const char* name, int32_t order) {
    GameObject* g = GameObject::create(name, true);
    auto* c = g->addComponent<Canvas>();
    c->setSortingOrder(order);
    c->placeOnScreen();  // so that children can be placed in screen pixels at once
    // Hits are found per canvas through its raycaster, so a canvas made without one would take no
    // pointers.
    g->addComponent<GraphicRaycaster>();
    return g;
  }
  // A graphic of `size` centred `at` screen pixels (the overlay canvas is centred on the screen).
  GameObject* box(GameObject* parent, const char* name, Vector2 at, Vector2 size) {
    GameObject* g = GameObject::create(name, true);
    g->transform()->setParent(parent->transform(), false);
    auto* rt = static_cast<RectTransform*>(g->transform());
    rt->setSizeDelta(size);
    g->addComponent<Box>();
    // A world position, set once the parent is in place; on the overlay canvas it is a screen
    // pixel. A box inside another box is therefore given in screen pixels too, not relative to its
    // parent: (250, 300) means that point even when the parent is centred at (300, 300).
    rt->setPosition({at.x, at.y, 0});
    return g;
  }
  // Tests pass a longer dt to let time go by in one step, for double clicks and long presses.
  void frame(double dt = 1.0 / 64) { rt.loop().step(dt); }
  // down, move and up each run a frame, so the journal is up to date on return. To put two
  // pointers into one frame, call PointerInput directly and step once.
  void down(int32_t id, Vector2 p) {
    PointerInput::pointerDown(id, p);
    frame();
  }
  void move(int32_t id, Vector2 p) {
    PointerInput::pointerMove(id, p);
    frame();
  }
  void up(int32_t id, Vector2 p) {
    PointerInput::pointerUp(id, p);
    frame();
  }
  void mouseTo(Vector2 p) {
    PointerInput::setMouse(true, p);
    frame();
  }
};

}  // namespace

TEST_F(EventFixture, PressAndReleaseOnTheSameObjectClicks) {
  // Three mouse buttons and two fingers; each turn builds a new button and destroys it, so the
  // turns share no target.
  for (int32_t id : {-1, -2, -3, 0, 3}) {
    SCOPED_TRACE(id);
    GameObject* b = box(root, "button", {400, 300}, {100, 40});
    b->addComponent<Clickable>();
    frame();
    journal.clear();
    down(id, {420, 310});
    EXPECT_EQ(journal, (Journal{"button:down"}));
    const PointerEventData* d = module->pointerData(id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pointerPress.get(), b);
    EXPECT_EQ(d->rawPointerPress.get(), b);
    EXPECT_TRUE(d->eligibleForClick);
    EXPECT_EQ(d->pressPosition, (Vector2{420, 310}));
    EXPECT_EQ(d->pointerPressRaycast.gameObject.get(), b);
    EXPECT_EQ(d->pointerCurrentRaycast.screenPosition, (Vector2{420, 310}));
    EXPECT_TRUE(es->isPointerOverGameObject(id));
    EXPECT_EQ(d->button, id == -2 ? PointerButton::Right : id == -3 ? PointerButton::Middle : PointerButton::Left);
    // Moved by (10, -5), about 11.2 pixels and so past the default threshold of 10, yet it clicks:
    // nothing here takes drags, and the point is still on the button.
    up(id, {430, 305});
    EXPECT_EQ(journal, (Journal{"button:down", "button:up", "button:click"}));
    EXPECT_EQ(b->getComponent<Clickable>()->lastClickCount, 1);
    destroyImmediate(b);
    frame();
  }
}

TEST_F(EventFixture, ClickCountsPressesOnTheSameObjectWithinTheDoubleClickTime) {
  GameObject* a = box(root, "a", {200, 300}, {100, 100});
  GameObject* b = box(root, "b", {600, 300}, {100, 100});
  auto* ca = a->addComponent<ClickOnly>();
  auto* cb = b->addComponent<ClickOnly>();
  frame();
  struct Case {
    const char* what;
    double wait;  // seconds between the release and the next press
    Vector2 where;
    int32_t count;
    ClickOnly* who;
  };
  const Case cases[] = {
      {"first", 0, {200, 300}, 1, ca},          {"double", 0.1, {200, 300}, 2, ca},
      {"triple", 0.1, {210, 310}, 3, ca},       {"too late", 0.5, {200, 300}, 1, ca},
      {"other object", 0.0, {600, 300}, 1, cb}, {"back again", 0.0, {200, 300}, 1, ca},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A wait of 0 adds no frame; down() itself still takes 1/64 s. The cases build on each other:
    // "triple" counts on from "double" although the point moved, 0.5 s starts again at 1, and so
    // does coming back to a after a click on b.
    if (c.wait > 0) frame(c.wait);
    down(-1, c.where);
    up(-1, c.where);
    EXPECT_EQ(c.who->lastClickCount, c.count);
    // The mouse's data outlives the release, so the count can still be read here; a finger's is
    // dropped.
    EXPECT_EQ(module->pointerData(-1)->clickCount, c.count);
  }
}

TEST_F(EventFixture, NoClickWhenReleasedOverAnotherObjectOrNothing) {
  GameObject* b = box(root, "button", {400, 300}, {100, 40});
  b->addComponent<Clickable>();
  box(root, "other", {100, 100}, {50, 50})->addComponent<Clickable>();
  frame();
  // Empty space, then another button. Both times the up goes to the object that was pressed, not
  // to the one under the pointer, and "other" hears nothing.
  for (Vector2 releaseAt : {Vector2{700, 500}, Vector2{100, 100}}) {
    journal.clear();
    down(0, {400, 300});
    move(0, releaseAt);
    up(0, releaseAt);
    EXPECT_EQ(journal, (Journal{"button:down", "button:up"}));
  }
}

TEST_F(EventFixture, DragOverAScrollViewInsideAButtonGoesToTheScrollView) {
  // The scroll view is the parent and takes drags; the button inside it takes clicks.
  struct Case {
    int32_t threshold;
    float moveBy;
    bool drags;
  };
  // The threshold is inclusive: a move of exactly 10 drags at once, and with 0 a single pixel is
  // enough.
  const Case cases[] = {{10, 9.9f, false}, {10, 10, true}, {10, 30, true}, {0, 1, true}, {40, 30, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "threshold " << c.threshold << " move " << c.moveBy);
    es->setPixelDragThreshold(c.threshold);
    GameObject* view = box(root, "view", {400, 300}, {300, 300});
    auto* drag = view->addComponent<Draggable>();
    GameObject* button = box(view, "button", {400, 300}, {100, 100});
    button->addComponent<Clickable>();
    frame();
    journal.clear();
    down(-1, {400, 300});
    // The press splits: the button takes the down, and the view, the nearest object with drag
    // handlers, is told that a drag may come.
    EXPECT_EQ(journal, (Journal{"button:down", "view:init"}));
    move(-1, {400, 300 + c.moveBy});
    move(-1, {400, 300 + c.moveBy + 1});
    up(-1, {400, 300 + c.moveBy + 1});
    // Once the drag begins the button gets its up and loses the click, so a scroll that starts on
    // a button does not press it. Two moves past the threshold give two drags; the release sends
    // the end alone.
    if (c.drags) {
      EXPECT_EQ(journal,
                (Journal{"button:down", "view:init", "view:begin", "button:up", "view:drag", "view:drag", "view:end"}));
      EXPECT_EQ(drag->dragPositions.back(), (Vector2{400, 300 + c.moveBy + 1}));
    } else {
      // Under the threshold (even on the second move, 1 px further) it stays a press and clicks.
      bool secondDrags = c.moveBy + 1 >= float(c.threshold);
      // For 9.9 the second move is at 10.9 >= 10, giving one drag; for threshold 40 it is 31,
      // giving none.
      if (secondDrags)
        EXPECT_EQ(journal, (Journal{"button:down", "view:init", "view:begin", "button:up", "view:drag", "view:end"}));
      else
        EXPECT_EQ(journal, (Journal{"button:down", "view:init", "button:up", "button:click"}));
    }
    destroyImmediate(view);
    frame();
  }
}

TEST_F(EventFixture, DropGoesToTheObjectUnderThePointerAtTheEndOfADrag) {
  GameObject* src = box(root, "src", {200, 300}, {100, 100});
  src->addComponent<Draggable>();
  box(root, "dst", {600, 300}, {100, 100})->addComponent<DropTarget>();
  frame();
  journal.clear();
  down(0, {200, 300});
  // Both moves are far past the threshold, and each yields a drag. The release repeats the last
  // position and adds none.
  move(0, {400, 300});
  move(0, {600, 300});
  up(0, {600, 300});
  // The target gets its drop before the source gets its end, so at the drop the drag is still
  // under way.
  EXPECT_EQ(journal, (Journal{"src:init", "src:begin", "src:drag", "src:drag", "dst:drop", "src:end"}));
}

TEST_F(EventFixture, EventsBubbleToTheNearestHandler) {
  GameObject* outer = box(root, "outer", {400, 300}, {400, 400});
  outer->addComponent<ClickOnly>();
  GameObject* inner = box(outer, "inner", {400, 300}, {200, 200});
  GameObject* leaf = box(inner, "leaf", {400, 300}, {50, 50});
  frame();
  // The leaf and the inner panel have no handler: the outer one gets the click.
  down(-1, {400, 300});
  // Hit and handler differ here: the raw press is the leaf, while the search for a click handler
  // climbs from it past inner to outer.
  EXPECT_EQ(module->pointerData(-1)->rawPointerPress.get(), leaf);
  EXPECT_EQ(module->pointerData(-1)->pointerPress.get(), outer);
  up(-1, {400, 300});
  EXPECT_EQ(journal, (Journal{"outer:click"}));
  // A handler on the inner panel is nearer: the outer one gets nothing.
  inner->addComponent<ClickOnly>();
  journal.clear();
  // The new handler needs no set-up, since handlers are looked up afresh for each press.
  down(-1, {400, 300});
  up(-1, {400, 300});
  EXPECT_EQ(journal, (Journal{"inner:click"}));
  // A disabled handler is passed over.
  inner->getComponent<ClickOnly>()->setEnabled(false);
  journal.clear();
  down(-1, {400, 300});
  up(-1, {400, 300});
  EXPECT_EQ(journal, (Journal{"outer:click"}));
}

TEST_F(EventFixture, AFrontGraphicBlocksUnlessItLetsRaycastsThrough) {
  enum Front { Plain, NotATarget, InNonBlockingGroup, InBlockingGroup, Disabled, Padded };
  struct Case {
    const char* what;
    Front front;
    bool buttonClicked;
  };
  const Case cases[] = {
      {"plain cover", Plain, false},
      {"not a raycast target", NotATarget, true},
      {"group that does not block", InNonBlockingGroup, true},
      {"group that blocks", InBlockingGroup, false},
      {"disabled cover", Disabled, true},
      {"padding shrinks the cover away from the point", Padded, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject* b = box(root, "button", {400, 300}, {100, 40});
    b->addComponent<Clickable>();
    // A later sibling of the button, so the cover is drawn after it and is hit first. The group
    // object has no graphic of its own and takes no hit.
    GameObject* groupObj = GameObject::create("group", true);
    groupObj->transform()->setParent(root->transform(), false);
    GameObject* cover = box(groupObj, "cover", {400, 300}, {300, 300});  // drawn after the button
    auto* g = cover->getComponent<Box>();
    if (c.front == NotATarget) g->setRaycastTarget(false);
    if (c.front == InNonBlockingGroup) groupObj->addComponent<CanvasGroup>()->setBlocksRaycasts(false);
    if (c.front == InBlockingGroup) groupObj->addComponent<CanvasGroup>();
    if (c.front == Disabled) g->setEnabled(false);
    if (c.front == Padded) g->setRaycastPadding({0, 0, 200, 0});  // right 200 px cut off: covers x 250..350
    frame();
    journal.clear();
    down(-1, {400, 300});
    up(-1, {400, 300});
    // The streamed journal.front() is evaluated only when the expectation fails, that is, when
    // there is an entry to read.
    if (c.buttonClicked)
      EXPECT_EQ(journal, (Journal{"button:down", "button:up", "button:click"}));
    else
      EXPECT_TRUE(journal.empty()) << journal.front();
    destroyImmediate(b);
    destroyImmediate(groupObj);
    frame();
  }
}

TEST_F(EventFixture, HitsAcrossCanvasesSortBySortingOrderThenDepth) {
  // Same order as root and created later, which decides the tie at the end of the test.
  GameObject* second = canvas("Second", 0);
  GameObject* a = box(root, "a", {400, 300}, {100, 100});
  GameObject* a2 = box(a, "a2", {400, 300}, {50, 50});
  GameObject* b = box(second, "b", {400, 300}, {100, 100});
  a->addComponent<ClickOnly>();
  b->addComponent<ClickOnly>();
  struct Case {
    int32_t first, second;
    std::vector<GameObject*> order;
  };
  const Case cases[] = {
      {5, 1, {a2, a, b}},
      {1, 5, {b, a2, a}},
      {-3, -2, {b, a2, a}},
  };
  // Order across canvases comes first, depth within one second: a2 is a child of a, drawn after it
  // and so listed ahead of it. Orders -3 and -2 show that negative values compare as numbers, with
  // b in front.
  for (const Case& c : cases) {
    root->getComponent<Canvas>()->setSortingOrder(c.first);
    second->getComponent<Canvas>()->setSortingOrder(c.second);
    frame();
    PointerEventData probe(es);
    probe.position = {400, 300};
    std::vector<RaycastResult> hits;
    es->raycastAll(probe, hits);
    std::vector<GameObject*> got;
    for (auto& h : hits) {
      got.push_back(h.gameObject.get());
      EXPECT_EQ(h.screenPosition, (Vector2{400, 300}));
      EXPECT_EQ(h.worldPosition, (Vector3{400, 300, 0}));
    }
    EXPECT_EQ(got, c.order);
    EXPECT_EQ(hits[0].sortingOrder, std::max(c.first, c.second));
    journal.clear();
    down(-1, {400, 300});
    up(-1, {400, 300});
    // a2 has no handler and bubbles to a.
    EXPECT_EQ(journal, (Journal{std::string(c.first > c.second ? "a" : "b") + ":click"}));
  }
  // Equal sorting: the canvas enabled later draws on top and is hit first.
  root->getComponent<Canvas>()->setSortingOrder(0);
  second->getComponent<Canvas>()->setSortingOrder(0);
  frame();
  PointerEventData probe(es);
  probe.position = {400, 300};
  std::vector<RaycastResult> hits;
  es->raycastAll(probe, hits);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].gameObject.get(), b);
}

TEST_F(EventFixture, ReversedGraphicsUnderACameraCanvasAreSkippedWhenAsked) {
  destroyImmediate(root);
  GameObject* camObj = GameObject::create("Camera");
  Camera* cam = camObj->addComponent<Camera>();
  GameObject* cv = GameObject::create("CameraCanvas", true);
  Canvas* canvasC = cv->addComponent<Canvas>();
  canvasC->setRenderMode(RenderMode::ScreenSpaceCamera);
  canvasC->setWorldCamera(cam);
  canvasC->setPlaneDistance(10);
  auto* ray = cv->addComponent<GraphicRaycaster>();
  GameObject* g = GameObject::create("flipped", true);
  g->transform()->setParent(cv->transform(), false);
  static_cast<RectTransform*>(g->transform())->setSizeDelta({200, 200});
  g->addComponent<Box>();
  g->addComponent<ClickOnly>();
  frame();
  struct Case {
    float yaw;
    bool ignoreReversed;
    bool hit;
  };
  // A graphic is reversed once it has turned more than 90 degrees away: cos 60 = 0.5 still faces
  // the camera, cos 120 = -0.5 does not. The turn is about the vertical axis through the centre,
  // where the ray passes, so the hit stays at z = 10 for each yaw.
  const Case cases[] = {{0, true, true}, {180, true, false}, {180, false, true}, {60, true, true}, {120, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "yaw " << c.yaw << " ignore " << c.ignoreReversed);
    g->transform()->setLocalRotation(Quaternion::euler(0, c.yaw, 0));
    ray->ignoreReversedGraphics = c.ignoreReversed;
    frame();
    PointerEventData probe(es);
    probe.position = {400, 300};
    std::vector<RaycastResult> hits;
    es->raycastAll(probe, hits);
    ASSERT_EQ(hits.size(), c.hit ? 1u : 0u);
    if (c.hit) {
      EXPECT_EQ(hits[0].gameObject.get(), g);
      // Along the ray from the near plane (0.3) to the canvas plane (10).
      EXPECT_NEAR(hits[0].distance, 9.7, 1e-3);
      EXPECT_NEAR(hits[0].worldPosition.z, 10, 1e-3);
      EXPECT_EQ(hits[0].module.get(), ray);
    }
  }
  // A camera sees only its viewport: on the left half of the screen, the right half hits nothing.
  // (The graphic is made far larger than the view, so that only the viewport keeps it from a hit.)
  g->transform()->setLocalRotation(Quaternion::identity());
  static_cast<RectTransform*>(g->transform())->setSizeDelta({5000, 5000});
  cam->rect = {0, 0, 0.5f, 1};
  frame();
  // The left half is x 0..400, so 200 is inside and 600 is not.
  for (auto [x, expectHits] : {std::pair{200.f, 1u}, std::pair{600.f, 0u}}) {
    PointerEventData probe(es);
    probe.position = {x, 300};
    std::vector<RaycastResult> hits;
    es->raycastAll(probe, hits);
    EXPECT_EQ(hits.size(), expectHits) << x;
  }
  // Back to the full view, or the press at x = 400 would fall on the edge of the half.
  cam->rect = {0, 0, 1, 1};
  static_cast<RectTransform*>(g->transform())->setSizeDelta({200, 200});
  // The event cameras are the canvas camera.
  frame();
  down(-1, {400, 300});
  EXPECT_EQ(module->pointerData(-1)->enterEventCamera(), cam);
  EXPECT_EQ(module->pointerData(-1)->pressEventCamera(), cam);
  up(-1, {400, 300});
}

TEST_F(EventFixture, EnterAndExitRunAlongTheTreeToTheCommonAncestor) {
  GameObject* a = box(root, "A", {300, 300}, {200, 200});
  // A spans x and y 200..400, A1 x 225..275 and A2 x 325..375, so the steps can reach A itself at
  // (300, 370), above both children.
  GameObject* a1 = box(a, "A1", {250, 300}, {50, 50});
  GameObject* a2 = box(a, "A2", {350, 300}, {50, 50});
  GameObject* b = box(root, "B", {600, 300}, {100, 100});
  for (GameObject* g : {a, a1, a2, b}) g->addComponent<Hoverable>();
  frame();
  struct Step {
    Vector2 to;
    Journal events;
    GameObject* enter;
  };
  const Step steps[] = {
      {{250, 300}, {"A1:enter", "A:enter"}, a1}, {{255, 305}, {}, a1},
      {{350, 300}, {"A1:exit", "A2:enter"}, a2}, {{300, 370}, {"A2:exit"}, a},
      {{600, 300}, {"A:exit", "B:enter"}, b},    {{10, 10}, {"B:exit"}, nullptr},
  };
  // From A1 to A2 the common ancestor A gets neither exit nor enter; from A2 to A only A2 exits.
  // Moving within A1 sends nothing. Entering goes from the inside out, A1 before A.
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.to.x << "," << s.to.y);
    journal.clear();
    mouseTo(s.to);
    EXPECT_EQ(journal, s.events);
    const PointerEventData* d = module->pointerData(-1);
    EXPECT_EQ(d->pointerEnter.get(), s.enter);
    // Hovered: the chain from the entered object up, innermost first.
    std::vector<GameObject*> expect;
    for (GameObject* g = s.enter; g; g = g->parentObject()) expect.push_back(g);
    std::vector<GameObject*> got;
    for (auto& h : d->hovered) got.push_back(h.get());
    EXPECT_EQ(got, expect);
  }
  // The mouse leaving the screen (no mouse) exits what it hovers.
  mouseTo({600, 300});
  journal.clear();
  // The position is still over B; the missing mouse alone causes the exit.
  PointerInput::setMouse(false, {600, 300});
  frame();
  EXPECT_EQ(journal, (Journal{"B:exit"}));
}

TEST_F(EventFixture, FingersEnterOnPressAndExitOnRelease) {
  GameObject* b = box(root, "B", {400, 300}, {100, 100});
  b->addComponent<Hoverable>();
  b->addComponent<ClickOnly>();
  frame();
  down(0, {400, 300});
  EXPECT_EQ(journal, (Journal{"B:enter"}));
  // A finger has no place once lifted: the exit follows the click, and the pointer's data is gone.
  up(0, {400, 300});
  EXPECT_EQ(journal, (Journal{"B:enter", "B:click", "B:exit"}));
  EXPECT_EQ(module->pointerData(0), nullptr);
}

TEST_F(EventFixture, TwoFingersAtOnceEachHaveTheirOwnPress) {
  GameObject* left = box(root, "left", {200, 300}, {100, 100});
  GameObject* right = box(root, "right", {600, 300}, {100, 100});
  left->addComponent<Clickable>();
  right->addComponent<Draggable>();
  frame();
  // Both go in before one frame; down() would have spread them over two.
  PointerInput::pointerDown(0, {200, 300});
  PointerInput::pointerDown(1, {600, 300});
  frame();
  EXPECT_EQ(journal, (Journal{"left:down", "right:init"}));
  ASSERT_NE(module->pointerData(0), nullptr);
  ASSERT_NE(module->pointerData(1), nullptr);
  EXPECT_EQ(module->pointerData(0)->pointerPress.get(), left);
  EXPECT_EQ(module->pointerData(1)->pointerDrag.get(), right);
  // Finger 1 drags while finger 0 holds still.
  move(1, {600, 250});
  EXPECT_TRUE(module->pointerData(1)->dragging);
  EXPECT_FALSE(module->pointerData(0)->dragging);
  // Deltas are kept per pointer: 250 - 300 = -50 for finger 1, zero for the one that did not move.
  EXPECT_EQ(module->pointerData(1)->delta, (Vector2{0, -50}));
  EXPECT_EQ(module->pointerData(0)->delta, (Vector2{0, 0}));
  up(0, {200, 300});
  up(1, {600, 250});
  EXPECT_EQ(journal,
            (Journal{"left:down", "right:init", "right:begin", "right:drag", "left:up", "left:click", "right:end"}));
  EXPECT_EQ(module->pointerData(0), nullptr);
  EXPECT_EQ(module->pointerData(1), nullptr);
}

TEST_F(EventFixture, ScrollGoesToTheNearestScrollHandlerUnderThePointer) {
  GameObject* view = box(root, "view", {400, 300}, {300, 300});
  auto* d = view->addComponent<Draggable>();
  box(view, "item", {400, 300}, {50, 50});
  frame();
  PointerInput::setMouse(true, {400, 300});
  PointerInput::scroll(-1, {0, 3});
  frame();
  EXPECT_EQ(journal, (Journal{"view:scroll"}));
  EXPECT_EQ(d->lastScroll, (Vector2{0, 3}));
  // The wheel delta lasts one frame; outside the view nothing scrolls.
  frame();
  PointerInput::setMouse(true, {10, 10});
  PointerInput::scroll(-1, {0, -1});
  frame();
  EXPECT_EQ(journal, (Journal{"view:scroll"}));
}

TEST_F(EventFixture, PressingMovesTheSelectionToTheNearestSelectHandler) {
  GameObject* a = box(root, "a", {200, 300}, {100, 100});
  GameObject* b = box(root, "b", {600, 300}, {100, 100});
  a->addComponent<Selectee>();
  b->addComponent<Selectee>();
  GameObject* inner = box(b, "inner", {600, 300}, {20, 20});
  frame();
  down(-1, {200, 300});
  up(-1, {200, 300});
  EXPECT_EQ(es->currentSelectedGameObject(), a);
  down(-1, {600, 300});  // on the child, which bubbles to b
  up(-1, {600, 300});
  EXPECT_EQ(es->currentSelectedGameObject(), b);
  EXPECT_EQ(module->pointerData(-1)->rawPointerPress.get(), nullptr);
  (void)inner;
  down(-1, {10, 10});  // empty space
  up(-1, {10, 10});
  EXPECT_EQ(es->currentSelectedGameObject(), nullptr);
  EXPECT_EQ(journal, (Journal{"a:select", "a:deselect", "b:select", "b:deselect"}));
  // A select handler that refuses: the press clears the selection instead.
  GameObject* picky = box(root, "picky", {400, 500}, {50, 50});
  auto* pk = picky->addComponent<PickySelectee>();
  frame();
  // Gives the refused press something to clear: a is deselected and picky gets no select.
  es->setSelectedGameObject(a);
  down(-1, {400, 500});
  up(-1, {400, 500});
  EXPECT_EQ(es->currentSelectedGameObject(), nullptr);
  pk->refuse = false;
  down(-1, {400, 500});
  up(-1, {400, 500});
  EXPECT_EQ(es->currentSelectedGameObject(), picky);
  EXPECT_EQ(journal,
            (Journal{"a:select", "a:deselect", "b:select", "b:deselect", "a:select", "a:deselect", "picky:select"}));
  es->setSelectedGameObject(nullptr);
  // Cuts the journal back to the four entries checked first, so that one further select makes
  // five.
  journal.resize(4);
  // From code, and read back through event data.
  es->setSelectedGameObject(a);
  BaseEventData e(es);
  EXPECT_EQ(e.selectedObject(), a);
  es->setSelectedGameObject(a);  // the same: nothing sent
  EXPECT_EQ(journal.back(), "a:select");
  EXPECT_EQ(journal.size(), 5u);
}

TEST_F(EventFixture, CurrentIsTheLastEnabledSystemAndADisabledOneDoesNothing) {
  GameObject* b = box(root, "button", {400, 300}, {100, 40});
  b->addComponent<ClickOnly>();
  frame();
  EXPECT_EQ(EventSystem::current(), es);
  GameObject* other = GameObject::create("Other");
  // Inactive first, so that addComponent does not enable the system yet; the first selection has
  // to be set before the enable that uses it.
  other->setActive(false);
  auto* es2 = other->addComponent<EventSystem>();
  es2->setFirstSelectedGameObject(b);
  other->setActive(true);
  EXPECT_EQ(EventSystem::current(), es2);
  EXPECT_EQ(es2->currentSelectedGameObject(), b);  // the first selection, on enable
  EventSystem::setCurrent(es);
  EXPECT_EQ(EventSystem::current(), es);
  // Makes es2 current again, so that switching it off shows the hand-over back to es.
  EventSystem::setCurrent(es2);
  EXPECT_EQ(es2->pixelDragThreshold(), 10);
  other->setActive(false);
  EXPECT_EQ(EventSystem::current(), es);
  es->setEnabled(false);
  EXPECT_EQ(EventSystem::current(), nullptr);
  // Press and release are both fed while no system is on, so nothing is held when es returns.
  down(-1, {400, 300});
  up(-1, {400, 300});
  EXPECT_TRUE(journal.empty());
  es->setEnabled(true);
  down(-1, {400, 300});
  up(-1, {400, 300});
  EXPECT_EQ(journal, (Journal{"button:click"}));
}

TEST_F(EventFixture, LongPressAfterTheHoldTimeWithinTheThreshold) {
  GameObject* b = box(root, "b", {400, 300}, {200, 200});
  b->addComponent<LongPresser>();
  module->longPressTime = 0.5f;
  frame();
  // Held still: one long press once the time is up, and the click still follows.
  down(0, {400, 300});
  // 10 * 0.04 = 0.4 s, short of the 0.5 s hold time; five more frames bring it to 0.6 s. The one
  // entry after that shows that the event is sent once, not again in the frames that follow.
  for (int i = 0; i < 10; ++i) frame(0.04);  // 0.4 s held
  EXPECT_TRUE(journal.empty());
  EXPECT_FALSE(module->pointerData(0)->longPressed);
  for (int i = 0; i < 5; ++i) frame(0.04);
  EXPECT_EQ(journal, (Journal{"b:long"}));
  EXPECT_TRUE(module->pointerData(0)->longPressed);
  up(0, {400, 300});
  EXPECT_EQ(journal, (Journal{"b:long", "b:click"}));
  // Leaving the threshold rules it out for this press, even after coming back.
  journal.clear();
  down(0, {400, 300});
  // 30 pixels is past the threshold of 10 yet still on b, which spans x 300..500. The click
  // survives because b takes no drags; the long press does not, though 20 * 0.04 = 0.8 s follow.
  move(0, {430, 300});
  move(0, {400, 300});
  for (int i = 0; i < 20; ++i) frame(0.04);
  up(0, {400, 300});
  EXPECT_EQ(journal, (Journal{"b:click"}));
  // With a zero threshold a pointer held still still long-presses.
  es->setPixelDragThreshold(0);
  journal.clear();
  // A check of moved >= threshold would read 0 >= 0 as having left, so the still pointer needs a
  // case of its own.
  down(0, {400, 300});
  for (int i = 0; i < 15; ++i) frame(0.04);
  up(0, {400, 300});
  EXPECT_EQ(journal, (Journal{"b:long", "b:click"}));
}

TEST_F(EventFixture, ObjectsDestroyedMidPressAreDroppedQuietly) {
  GameObject* view = box(root, "view", {400, 300}, {300, 300});
  view->addComponent<Draggable>();
  GameObject* b = box(view, "button", {400, 300}, {100, 40});
  b->addComponent<Clickable>();
  frame();
  down(-1, {400, 300});
  // The pressed object goes while the drag candidate, the view, lives on: the 40 pixel move still
  // begins and drags, with no button:up in between.
  destroyImmediate(b);
  move(-1, {400, 340});
  destroyImmediate(view);
  up(-1, {400, 340});
  // The drag still went to the view while it lived; its end had nobody left to go to.
  EXPECT_EQ(journal, (Journal{"button:down", "view:init", "view:begin", "view:drag"}));
  // The raycaster that found the press is gone too: no camera, no dangling module.
  destroyImmediate(root);
  frame();
  const PointerEventData* d = module->pointerData(-1);
  ASSERT_NE(d, nullptr);
  // The pointer data holds references that read as null once their objects are gone, so the old
  // press raycast can still be queried.
  EXPECT_EQ(d->pressEventCamera(), nullptr);
  EXPECT_EQ(d->pointerPressRaycast.module.get(), nullptr);
  EXPECT_FALSE(es->isPointerOverGameObject(-1));
}

TEST_F(EventFixture, DisablingTheEventSystemEndsPressesHoversAndTheSelection) {
  GameObject* b = box(root, "b", {400, 300}, {100, 100});
  b->addComponent<Clickable>();
  b->addComponent<Hoverable>();
  b->addComponent<Selectee>();
  frame();
  // First the component alone, then the whole object; both ways of switching off must give the
  // same journal.
  for (bool wholeObject : {false, true}) {
    SCOPED_TRACE(wholeObject);
    journal.clear();
    PointerInput::setMouse(true, {400, 300});
    down(-1, {400, 300});
    // For the mouse the press is handled before the hover, hence enter last, and selection comes
    // before the down.
    EXPECT_EQ(journal, (Journal{"b:select", "b:down", "b:enter"}));
    if (wholeObject)
      es->gameObject()->setActive(false);
    else
      es->setEnabled(false);
    // Checked with no frame run: switching off sends up, exit and deselect itself. There is no
    // click, since the button was not released.
    EXPECT_EQ(journal, (Journal{"b:select", "b:down", "b:enter", "b:up", "b:exit", "b:deselect"}));
    EXPECT_EQ(es->currentSelectedGameObject(), nullptr);
    // Released while off: nothing more, and back on it starts clean.
    up(-1, {400, 300});
    if (wholeObject)
      es->gameObject()->setActive(true);
    else
      es->setEnabled(true);
    frame();
    // The mouse is still over b, so the first frame back enters it again, without a down for the
    // old press.
    EXPECT_EQ(journal, (Journal{"b:select", "b:down", "b:enter", "b:up", "b:exit", "b:deselect", "b:enter"}));
    // Moves the mouse off b, so that the second turn sees an enter again.
    mouseTo({10, 10});
  }
}

TEST_F(EventFixture, EventComponentsRoundTripThroughTemplates) {
  es->setPixelDragThreshold(24);
  es->sendNavigationEvents = false;
  module->longPressTime = 0.8f;
  module->forceModuleActive = true;
  auto* gr = root->getComponent<GraphicRaycaster>();
  gr->ignoreReversedGraphics = false;
  gr->blockingObjects = BlockingObjects::TwoD;
  gr->blockingMask = 6;
  nlohmann::json esNode = serialize(*es->gameObject());
  nlohmann::json canvasNode = serialize(*root);
  // Gives a result that may hold an error; the asserts must pass before it is dereferenced.
  auto builtEs = instantiate(esNode);
  auto builtCanvas = instantiate(canvasNode);
  ASSERT_TRUE(builtEs) << builtEs.message();
  ASSERT_TRUE(builtCanvas) << builtCanvas.message();
  auto* es2 = (*builtEs)->getComponent<EventSystem>();
  auto* m2 = (*builtEs)->getComponent<StandaloneInputModule>();
  auto* gr2 = (*builtCanvas)->getComponent<GraphicRaycaster>();
  ASSERT_TRUE(es2 && m2 && gr2);
  EXPECT_EQ(es2->pixelDragThreshold(), 24);
  EXPECT_FALSE(es2->sendNavigationEvents);
  EXPECT_FLOAT_EQ(m2->longPressTime, 0.8f);
  EXPECT_TRUE(m2->forceModuleActive);
  EXPECT_FALSE(gr2->ignoreReversedGraphics);
  EXPECT_EQ(gr2->blockingObjects, BlockingObjects::TwoD);
  EXPECT_EQ(gr2->blockingMask, 6);
  // The copy was enabled last: it is the current event system.
  EXPECT_EQ(EventSystem::current(), es2);
}

namespace {
// A button whose click turns input off (a window that blocks input while it opens), or destroys
// the event system outright.
class InputBlocker : public Journaled, public IPointerClickHandler {
  ENGINE_OBJECT(InputBlocker, Journaled)
 public:
  bool destroySystem = false;
  // Acts in the middle of the module's own dispatch: the system, and with it the module that is
  // calling, is switched off or destroyed before the call returns. It is looked up through
  // current(), as the handler holds no pointer to it.
  void onPointerClick(PointerEventData&) override {
    note("click");
    EventSystem* es = EventSystem::current();
    if (!es) return;
    if (destroySystem)
      destroyImmediate(es->gameObject());
    else
      es->setEnabled(false);
  }
};
}  // namespace

TEST_F(EventFixture, AHandlerThatTurnsTheEventSystemOffEndsTheFrameCleanly) {
  // false has to come first: the other turn destroys the system, after which es and module must
  // not be touched.
  for (bool destroySystem : {false, true}) {
    SCOPED_TRACE(destroySystem);
    GameObject* b = box(root, "b", {200, 300}, {100, 100});
    b->addComponent<InputBlocker>()->destroySystem = destroySystem;
    GameObject* other = box(root, "other", {600, 300}, {100, 100});
    other->addComponent<Clickable>();
    other->addComponent<Hoverable>();
    frame();
    journal.clear();
    PointerInput::setMouse(true, {200, 300});
    PointerInput::pointerDown(-1, {200, 300});
    // A finger holds `other` while the mouse is on b, so there is a second press to end. For a
    // finger the enter comes before the down, unlike the mouse.
    PointerInput::pointerDown(4, {600, 300});
    frame();
    // The mouse clicks b and the finger still holds `other` in the same frame.
    PointerInput::pointerUp(-1, {200, 300});
    frame();
    // Both ways end finger 4's press with up and exit and no click. The module can be asked about
    // the pointer only in the branch where it survives.
    if (destroySystem) {
      EXPECT_EQ(EventSystem::current(), nullptr);
      EXPECT_EQ(journal, (Journal{"other:enter", "other:down", "b:click", "other:up", "other:exit"}));
    } else {
      EXPECT_FALSE(es->enabled());
      EXPECT_EQ(journal, (Journal{"other:enter", "other:down", "b:click", "other:up", "other:exit"}));
      EXPECT_EQ(module->pointerData(4), nullptr);
    }
    // Nothing more arrives while it is off.
    up(4, {600, 300});
    EXPECT_EQ(journal.back(), "other:exit");
    destroyImmediate(b);
    destroyImmediate(other);
    if (!destroySystem) es->setEnabled(true);
    frame();
  }
}

namespace {
// A button that destroys itself (or its parent window) at once from one of its handlers.
class SelfDestroyer : public Journaled,
                      public IPointerDownHandler,
                      public IPointerUpHandler,
                      public IPointerClickHandler,
                      public ISelectHandler {
  ENGINE_OBJECT(SelfDestroyer, Journaled)
 public:
  std::string when;
  bool parent = false;
  void onSelect(BaseEventData&) override { hit("select"); }
  void onPointerDown(PointerEventData&) override { hit("down"); }
  void onPointerUp(PointerEventData&) override { hit("up"); }
  void onPointerClick(PointerEventData&) override { hit("click"); }

 private:
  // Notes first, because note() reads the name of the object about to go. destroyImmediate may
  // delete this object, so nothing of it is touched afterwards; with parent set, the window goes
  // and b with it.
  void hit(const char* what) {
    note(what);
    if (when == what) destroyImmediate(parent ? gameObject()->parentObject() : gameObject());
  }
};
}  // namespace

TEST_F(EventFixture, HandlersThatDestroyWhatWasHitEndThePressQuietly) {
  struct Case {
    const char* when;
    bool parent;
    Journal expect;
  };
  // Each journal stops at the event that destroyed the object. A select comes before the down of
  // the same press, and an up before the click, so destroying on the up costs the click.
  const Case cases[] = {
      {"select", false, {"b:select"}},
      {"down", false, {"b:select", "b:down"}},
      {"up", false, {"b:select", "b:down", "b:up"}},
      {"click", false, {"b:select", "b:down", "b:up", "b:click"}},
      {"down", true, {"b:select", "b:down"}},
      {"up", true, {"b:select", "b:down", "b:up"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.when << (c.parent ? " (window)" : ""));
    GameObject* window = box(root, "window", {400, 300}, {300, 300});
    // A handler further up the tree: after b is gone the release must not fall to the window
    // either.
    window->addComponent<DropTarget>();
    GameObject* b = box(window, "b", {400, 300}, {100, 100});
    auto* d = b->addComponent<SelfDestroyer>();
    d->when = c.when;
    d->parent = c.parent;
    frame();
    journal.clear();
    down(-1, {400, 300});
    up(-1, {400, 300});
    EXPECT_EQ(journal, c.expect);
    // Looked up by name, since the pointer `window` dangles in the cases that destroyed it.
    if (GameObject* w = GameObject::find("window")) destroyImmediate(w);
    frame();
  }
}

TEST_F(EventFixture, WorldCanvasesWithEqualSortingGoByDistanceAndOverlaysComeFirst) {
  GameObject* camObj = GameObject::create("Camera");
  Camera* cam = camObj->addComponent<Camera>();
  // Builds a 50 by 50 canvas at depth z in front of a camera left at its starting place, with a
  // graphic of the same size on it; both lie under the centre of the screen.
  auto worldCanvas = [&](const char* name, float z) {
    GameObject* g = GameObject::create(name, true);
    auto* c = g->addComponent<Canvas>();
    c->setRenderMode(RenderMode::WorldSpace);
    c->setWorldCamera(cam);
    g->addComponent<GraphicRaycaster>();
    static_cast<RectTransform*>(g->transform())->setSizeDelta({50, 50});
    g->transform()->setPosition({0, 0, z});
    GameObject* gr = GameObject::create(std::string(name) + "-graphic", true);
    gr->transform()->setParent(g->transform(), false);
    static_cast<RectTransform*>(gr->transform())->setSizeDelta({50, 50});
    gr->addComponent<Box>();
    return g;
  };
  // Both creation orders must give the same result, or the tie would be going to the later canvas
  // rather than to the nearer one.
  for (bool farFirst : {true, false}) {
    SCOPED_TRACE(farFirst);
    GameObject* far = nullptr;
    GameObject* near = nullptr;
    if (farFirst) far = worldCanvas("far", 20);
    near = worldCanvas("near", 10);
    if (!farFirst) far = worldCanvas("far", 20);
    frame();
    PointerEventData probe(es);
    probe.position = {400, 300};
    std::vector<RaycastResult> hits;
    es->raycastAll(probe, hits);
    // The overlay button of the fixture is not there: the overlay canvas is empty.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].gameObject->name(), "near-graphic");
    EXPECT_EQ(hits[1].gameObject->name(), "far-graphic");
    EXPECT_NEAR(hits[0].distance, 9.7f, 1e-3);  // from the near plane at 0.3
    EXPECT_NEAR(hits[1].distance, 19.7f, 1e-3);
    // An overlay graphic with the same sorting draws over both.
    GameObject* over = box(root, "overlay", {400, 300}, {20, 20});
    frame();
    // hits still holds two results from before; a size of 3 shows that raycastAll replaces the
    // contents.
    es->raycastAll(probe, hits);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].gameObject.get(), over);
    EXPECT_EQ(hits[1].gameObject->name(), "near-graphic");
    // A higher sorting order puts the far canvas in front after all.
    far->getComponent<Canvas>()->setSortingOrder(1);
    frame();
    es->raycastAll(probe, hits);
    ASSERT_EQ(hits.size(), 3u);
    // Sorting order outranks both the overlay rule and the distance: order 1 beats 0 although the
    // canvas is 20 away.
    EXPECT_EQ(hits[0].gameObject->name(), "far-graphic");
    destroyImmediate(far);
    destroyImmediate(near);
    destroyImmediate(over);
    frame();
  }
}
