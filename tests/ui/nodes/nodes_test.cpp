// The node components: UINode's flag table, ChangeNameUtil, UI3DObject, the invisible touch area
// over a button, EventTriggerListener's relays, and the components read from a template.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/PointerInput.h"
#include "engine/core/Runtime.h"
#include "engine/core/Template.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputModule.h"
#include "engine/ui/Raycaster.h"
#include "engine/ui/UiComponents.h"
#include "ui/nodes/EventTriggerListener.h"
#include "ui/nodes/UINode.h"
#include "ui/nodes/UiNodes.h"

using namespace engine;
using namespace halvorn;

namespace {

// Shared stage for these tests: a runtime, an event system with its input module, and a canvas
// that rays can hit. The runtime is a member, so it exists before SetUp creates the first object
// and outlives each test body.
struct NodesFixture : ::testing::Test {
  Runtime rt;
  GameObject* canvasObj = nullptr;

  // Sets the 800 x 600 screen before the canvas is placed on it. Both component sets are
  // registered here because the template test names its components by type string.
  void SetUp() override {
    App::setScreenSize(800, 600);
    ui::registerUiComponents();
    RegisterUiNodeComponents();
    GameObject* es = GameObject::create("EventSystem");
    es->addComponent<ui::EventSystem>();
    es->addComponent<ui::StandaloneInputModule>();
    canvasObj = GameObject::create("Canvas", true);
    canvasObj->addComponent<ui::Canvas>()->placeOnScreen();
    canvasObj->addComponent<ui::GraphicRaycaster>();
  }
  // A rectangle of `size` centred on the screen point `at`, under the canvas.
  GameObject* rect(const char* name, Vector2 at, Vector2 size) {
    GameObject* g = GameObject::create(name, true);
    g->transform()->setParent(canvasObj->transform(), false);
    auto* r = static_cast<RectTransform*>(g->transform());
    r->setSizeDelta(size);
    // The position is set after parenting, in world space. The tests pass the same numbers here
    // and to click(), so they rely on one world unit under this canvas being one screen pixel.
    r->setPosition({at.x, at.y, 0});
    return g;
  }
  void frame() { rt.loop().step(1.0 / 60); }
  // Press and release each get a frame of their own, so the input module sees the button down in
  // one step and up in the next. The pointer is always number 0.
  void click(Vector2 at) {
    PointerInput::pointerDown(0, at);
    frame();
    PointerInput::pointerUp(0, at);
    frame();
  }
};

// Fills the three lists of a node directly. They run parallel by index: values[i] and
// listenerValues[i] belong to keys[i]. The listener list may be shorter than the keys, which one
// test uses on purpose.
UINode* nodeWith(GameObject* g, std::vector<std::string> keys, std::vector<bool> values,
                 std::vector<std::string> listeners) {
  auto* n = g->addComponent<UINode>();
  n->keys = std::move(keys);
  n->values = std::move(values);
  n->listenerValues = std::move(listeners);
  return n;
}

}  // namespace

TEST_F(NodesFixture, UINodeFlagsAreFoundByExactKeyAndTheFirstMatchWins) {
  UINode* n = nodeWith(GameObject::create("n"), {"open", "Open", "open"}, {true, false, false}, {});
  struct Case {
    const char* key;
    bool found, value;
  };
  for (const Case& c :
       {Case{"open", true, true}, Case{"Open", true, false}, Case{"OPEN", false, false}, Case{"", false, false}}) {
    SCOPED_TRACE(c.key);
    // Starts as the opposite of the expected value, so the check passes only if GetValue writes
    // its output. That covers the misses too: they start at true and must come back false.
    bool value = !c.value;
    EXPECT_EQ(n->GetValue(c.key, value), c.found);
    EXPECT_EQ(value, c.value);
  }
  // With "open" at index 0 and index 2, only the first is changed, from true to false. A key that
  // is not in the table, such as "new", is appended together with its value.
  n->SetValue("open", false);
  n->SetValue("new", true);
  bool v = true;
  EXPECT_TRUE(n->GetValue("open", v));
  EXPECT_FALSE(v);
  EXPECT_EQ(n->keys, (std::vector<std::string>{"open", "Open", "open", "new"}));
  EXPECT_EQ(n->values, (std::vector<bool>{false, false, false, true}));

  // HasType reads the same flag table, using the type's name as the key. Setting the flag "UINode"
  // makes it true for that type, while UICommonID has no entry and gives false.
  n->SetValue("UINode", true);
  EXPECT_TRUE(n->HasType(UINode::staticType()));
  EXPECT_FALSE(n->HasType(UICommonID::staticType()));
}

TEST_F(NodesFixture, UINodeListenerListsAddOnceAndRemoveKeepingTheSeparators) {
  // Each listener list is one string with its names joined by "+". Three keys but two lists, so
  // "c" has no entry at index 2 until one is added.
  UINode* n = nodeWith(GameObject::create("n"), {"a", "b", "c"}, {true, true, true}, {"x+y+z", ""});
  // The result says whether the key was found, not whether the list changed: adding a name twice
  // still returns true.
  EXPECT_TRUE(n->SetListenerValue("a", "y", true));  // already listed
  EXPECT_EQ(n->listenerValues[0], "x+y+z");
  // Taking out the middle name must also drop one separator, so "x+y+z" becomes "x+z" and splits
  // into two names with no empty one between them.
  EXPECT_TRUE(n->SetListenerValue("a", "y", false));  // the middle of three
  EXPECT_EQ(n->listenerValues[0], "x+z");
  EXPECT_EQ(n->GetListenerList(0), (std::vector<std::string>{"x", "z"}));

  // A key with an empty list, and one with no list entry at all, start empty.
  for (const char* key : {"b", "c"}) {
    SCOPED_TRACE(key);
    bool has = true;
    EXPECT_TRUE(n->GetListenerValue(key, "w", has));
    EXPECT_FALSE(has);
    EXPECT_TRUE(n->SetListenerValue(key, "w", true));
    // The repeated add must leave a single "w", which the list checks after the loop confirm.
    EXPECT_TRUE(n->SetListenerValue(key, "w", true));
    EXPECT_TRUE(n->GetListenerValue(key, "w", has));
    EXPECT_TRUE(has);
  }
  EXPECT_EQ(n->GetListenerList(1), (std::vector<std::string>{"w"}));
  EXPECT_EQ(n->GetListenerList(2), (std::vector<std::string>{"w"}));
  // An index beyond the lists yields an empty list instead of reading out of range.
  EXPECT_TRUE(n->GetListenerList(7).empty());

  bool has = true;
  EXPECT_FALSE(n->GetListenerValue("missing", "w", has));
  EXPECT_FALSE(has);
  // Unlike SetValue, this does not create a missing key: it returns false and the table keeps its
  // three keys.
  EXPECT_FALSE(n->SetListenerValue("missing", "w", true));
  EXPECT_EQ(n->keys.size(), 3u);
}

TEST_F(NodesFixture, ChangeNameNumbersChildrenByThePattern) {
  struct Case {
    int children;
    const char* pattern;
    int start, step;
    bool align;
    std::vector<std::string> first3;
    std::string last;
  };
  // The last number is start + (children - 1) * step, and with align the others are zero-padded to
  // its width: 12 children from 1 end at 12, giving "Item01". In the third row the last is 0 + 4 *
  // 2 = 8, one digit, so "cell_0_x" shows that D3 does not pad. Doubled braces stand for literal
  // ones, so "{{{0}}}" becomes "{001}" with 100 children.
  const Case cases[] = {
      {12, "Item{0}", 1, 1, true, {"Item01", "Item02", "Item03"}, "Item12"},
      {12, "Item{0}", 1, 1, false, {"Item1", "Item2", "Item3"}, "Item12"},
      {5, "cell_{0:D3}_x", 0, 2, true, {"cell_0_x", "cell_2_x", "cell_4_x"}, "cell_8_x"},
      {100, "{{{0}}}", 1, 1, true, {"{001}", "{002}", "{003}"}, "{100}"},
      {3, "n{0}", 2, -2, true, {"n2", "n0", "n-2"}, "n-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    GameObject* parent = GameObject::create("list");
    for (int i = 0; i < c.children; ++i) GameObject::create("x")->transform()->setParent(parent->transform(), false);
    ChangeNameUtil::ChangeName(parent->transform(), c.pattern, c.start, c.step, c.align);
    // Reads three children without a bounds check, so every case needs at least three.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(parent->transform()->getChild(i)->gameObject()->name(), c.first3[i]);
    EXPECT_EQ(parent->transform()->getChild(c.children - 1)->gameObject()->name(), c.last);
    destroyImmediate(parent);
  }
  ChangeNameUtil::ChangeName(nullptr, "x", 1, 1, true);  // nothing to rename
}

TEST_F(NodesFixture, UI3DObjectTakesTheCanvasPixelsPerUnitAsItsScale) {
  canvasObj->getComponent<ui::Canvas>()->setReferencePixelsPerUnit(64);
  GameObject* holder = rect("holder", {400, 300}, {100, 100});
  GameObject* model = GameObject::create("model");
  model->transform()->setParent(holder->transform(), false);
  model->transform()->setLocalScale({2, 3, 4});
  model->addComponent<UI3DObject>();
  GameObject* loose = GameObject::create("loose");
  loose->transform()->setLocalScale({2, 3, 4});
  loose->addComponent<UI3DObject>();
  // The scales are checked after a frame has run. The model under the canvas takes 64 for x and y
  // and keeps its z of 4; the loose one has no canvas above it and keeps all three values.
  frame();
  EXPECT_EQ(model->transform()->localScale(), (Vector3{64, 64, 4}));
  EXPECT_EQ(loose->transform()->localScale(), (Vector3{2, 3, 4}));
}

TEST_F(NodesFixture, JustRaycastOverAButtonSwallowsTheTouchAndDrawsNothing) {
  GameObject* buttonObj = rect("button", {400, 300}, {200, 80});
  buttonObj->addComponent<ui::Image>();
  auto* button = buttonObj->addComponent<ui::Button>();
  int clicks = 0;
  button->onClick().addListener([&] { ++clicks; });
  frame();
  click({400, 300});
  ASSERT_EQ(clicks, 1);  // the button takes touches on its own

  // Covers x 250 to 550 and y 150 to 450, so the whole button (300 to 500 by 260 to 340) lies
  // beneath it. As the later sibling it is hit first.
  GameObject* cover = rect("cover", {400, 300}, {300, 300});
  auto* area = cover->addComponent<GizmoRaycast>();
  frame();
  // Read after a frame, so any build from adding the component is already counted and the later
  // comparison sees only the two refresh requests.
  const uint64_t builds = area->meshBuilds();
  area->setVerticesDirty();
  area->setMaterialDirty();
  frame();
  EXPECT_EQ(area->meshBuilds(), builds);  // refresh requests are ignored
  EXPECT_EQ(area->mesh().currentVertCount(), 0);
  click({400, 300});
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(area->ShowParentName);

  // No longer a raycast target, the area lets the touch through to the button.
  area->setRaycastTarget(false);
  click({400, 300});
  EXPECT_EQ(clicks, 2);
}

TEST_F(NodesFixture, EventTriggerListenerRelaysPointerAndSelectionEvents) {
  GameObject* g = rect("target", {400, 300}, {100, 100});
  // Gives the otherwise empty rectangle something for the raycaster to hit; without it no pointer
  // event would reach the listener.
  g->addComponent<JustRaycast>();
  // The first Get adds the component, later calls return that same one, and a null object gives
  // null.
  EventTriggerListener* l = EventTriggerListener::Get(g);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(EventTriggerListener::Get(g), l);
  EXPECT_EQ(g->getComponents<EventTriggerListener>().size(), 1u);
  EXPECT_EQ(EventTriggerListener::Get(nullptr), nullptr);

  std::vector<std::string> seen;
  // Builds a callback that records its event as name@x, for example "down@410". The returned
  // lambda outlives this call, so it copies g and what and refers only to seen, which lives as
  // long as the test.
  auto pointer = [&](const char* what) {
    return [&seen, g, what](GameObject* go, ui::PointerEventData* e) {
      EXPECT_EQ(go, g);
      ASSERT_NE(e, nullptr);
      seen.push_back(std::string(what) + "@" + std::to_string(int(e->position.x)));
    };
  };
  l->onDown = pointer("down");
  l->onUp = pointer("up");
  l->onClick = pointer("click");
  l->onEnter = pointer("enter");
  l->onExit = pointer("exit");
  l->onBeginDrag = pointer("begin");
  l->onDrag = pointer("drag");
  l->onEndDrag = pointer("end");
  l->onSelect = [&](GameObject* go, ui::BaseEventData* e) {
    EXPECT_EQ(go, g);
    EXPECT_NE(e, nullptr);
    seen.push_back("select");
  };
  frame();
  click({410, 300});
  // The press also selects it: it is the nearest select handler.
  EXPECT_EQ(seen, (std::vector<std::string>{"enter@410", "select", "down@410", "up@410", "click@410", "exit@410"}));

  seen.clear();
  PointerInput::pointerDown(0, {400, 300});
  frame();
  // Moves 30 pixels while pressed, enough to begin a drag yet still inside the target, which spans
  // x 350 to 450. The begin event carries the moved position, 430, not the 400 of the press.
  PointerInput::pointerMove(0, {430, 300});
  frame();
  PointerInput::pointerUp(0, {430, 300});
  frame();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "begin@430"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "drag@430"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "end@430"), seen.end());

  seen.clear();
  l->onDown = nullptr;  // unset callbacks are skipped
  l->onUpdateSelect = [&](GameObject* go, ui::BaseEventData*) {
    EXPECT_EQ(go, g);
    seen.push_back("update");
  };
  // The earlier presses left the target selected. Clearing the selection first makes the next call
  // a real change, which raises the select event.
  ui::EventSystem::current()->setSelectedGameObject(nullptr);
  ui::EventSystem::current()->setSelectedGameObject(g);
  frame();
  PointerInput::pointerDown(0, {400, 300});
  frame();
  // The direct call gives "select" and the first frame "update". The press frame adds "enter@400"
  // and another "update", with no "down" entry since that callback is unset and no second "select"
  // since the target is already selected.
  EXPECT_EQ(seen, (std::vector<std::string>{"select", "update", "enter@400", "update"}));
  // The callbacks refer to this test's locals: none may run when the runtime ends.
  destroyImmediate(l);
}

TEST_F(NodesFixture, TemplatesCarryTheNodeComponentsAndTheirFields) {
  auto node = nlohmann::json::parse(R"({
    "name": "Window", "rect": true,
    "components": [
      {"type": "UICommonObj", "fields": {"Obj": "UI/Common/Title.prefab"}},
      {"type": "UINode", "fields": {"UIName": "bag", "keys": ["a", "b"], "values": [true, false],
                                     "listenerValues": ["x+y", ""]}},
      {"type": "UIPropSetUtil", "fields": {"name": "red", "textSize": 30}},
      {"type": "GizmoRaycast", "fields": {"ShowParentName": false, "raycastTarget": false}}
    ],
    "children": [{"name": "Child", "components": [{"type": "UICommonObj", "fields": {"Obj": {"path": ""}}}]}]
  })");
  auto made = instantiate(node, canvasObj->transform());
  ASSERT_TRUE(made.ok()) << made.message();
  GameObject* w = *made;
  auto* common = w->getComponent<UICommonObj>();
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(common->Obj.path, "UI/Common/Title.prefab");
  EXPECT_TRUE(common->Obj.isSet());
  auto* inTree = w->transform()->getChild(0)->gameObject()->getComponent<UICommonObj>();
  // Obj takes two forms: a plain string is kept as an asset path, while an object with a "path" is
  // resolved to a game object inside the instantiated tree, here the window itself.
  EXPECT_EQ(inTree->Obj.object.get(), w);
  auto* n = w->getComponent<UINode>();
  EXPECT_EQ(n->UIName, "bag");
  EXPECT_EQ(n->values, (std::vector<bool>{true, false}));
  EXPECT_EQ(n->GetListenerList(0), (std::vector<std::string>{"x", "y"}));
  auto* preset = w->getComponent<UIPropSetUtil>();
  EXPECT_EQ(preset->name, "red");
  EXPECT_EQ(preset->textSize, 30);
  // The template does not mention effectSize, so it keeps the component's default.
  EXPECT_EQ(preset->effectSize, 1);
  auto* gizmo = w->getComponent<GizmoRaycast>();
  EXPECT_FALSE(gizmo->ShowParentName);
  EXPECT_FALSE(gizmo->raycastTarget());

  // A copy keeps the fields, the path and the in-tree reference (now to the copy).
  GameObject* copy = instantiate(*w);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getComponent<UICommonObj>()->Obj.path, "UI/Common/Title.prefab");
  EXPECT_EQ(copy->transform()->getChild(0)->gameObject()->getComponent<UICommonObj>()->Obj.object.get(), copy);
  EXPECT_EQ(copy->getComponent<UINode>()->listenerValues, (std::vector<std::string>{"x+y", ""}));
}
