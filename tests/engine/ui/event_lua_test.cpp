// The event system through its script bindings: an event system made by a script, pointers fed
// through Engine.EventSystems.PointerInput, selection, raycasts and event data read back.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InputModule.h"
#include "engine/ui/Raycaster.h"
#include "engine/ui/UiBindings.h"

using namespace engine;
using namespace engine::ui;
using engine::lua::LuaState;

namespace {

class LuaBox : public MaskableGraphic {
  ENGINE_OBJECT(LuaBox, MaskableGraphic)
};

// Counts clicks. The empty onSelect matters: implementing ISelectHandler makes a press on the
// button select it, which the scripts then read back.
class Tapped : public Behaviour, public IPointerClickHandler, public ISelectHandler {
  ENGINE_OBJECT(Tapped, Behaviour)
 public:
  int32_t clicks = 0;
  void onPointerClick(PointerEventData&) override { ++clicks; }
  void onSelect(BaseEventData&) override {}
};

// Puts a 100 by 50 button on an overlay canvas and runs scripts against it in one LuaState, whose
// globals carry over from one doString to the next. state is declared after rt and so is destroyed
// first, while the Runtime still exists.
struct EventLua : ::testing::Test {
  Runtime rt;
  LuaState state;
  GameObject* button = nullptr;
  GameObject* canvasObj = nullptr;

  void SetUp() override {
    App::setScreenSize(800, 600);
    // Must come before the first script, which reaches for Engine.EventSystems straight away.
    registerEventBindings(state);
    canvasObj = GameObject::create("Canvas", true);
    canvasObj->addComponent<Canvas>()->placeOnScreen();
    canvasObj->addComponent<GraphicRaycaster>();
    button = GameObject::create("Button", true);
    button->transform()->setParent(canvasObj->transform(), false);
    static_cast<RectTransform*>(button->transform())->setSizeDelta({100, 50});
    button->addComponent<LuaBox>();
    button->addComponent<Tapped>();
    // A first frame with the button in place; the raycast test runs none of its own before asking
    // for hits.
    rt.loop().step(1.0 / 60);
  }
  void frame() { rt.loop().step(1.0 / 60); }
  EventSystem* es() { return EventSystem::current(); }
  std::string run(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? "<none>" : r[0].toString();
  }
  bool truth(const std::string& code) {
    auto r = state.doString(code);
    return !r.empty() && r[0].truthy();
  }
  // -12345 stands for both no result and a result that is no number; no test expects it, so either
  // case fails the comparison.
  double number(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? -12345 : r[0].toNumber(-12345);
  }
};

}  // namespace

TEST_F(EventLua, AScriptMadeEventSystemRoutesFedPointers) {
  // es, module and P are globals, so the later chunks can use them; ES and go end with this one.
  // The press waits in PointerInput and reaches the button in the frame() below.
  state.doString(R"(
    local ES = Engine.EventSystems
    local go = Engine.GameObject.New("EventSystem")
    es = go:AddComponent(typeof(ES.EventSystem))
    module = go:AddComponent(typeof(ES.StandaloneInputModule))
    module.forceModuleActive = true
    es.pixelDragThreshold = 12
    P = ES.PointerInput
    P.SetMouse(true, Engine.Vector2.New(400, 300))
    P.PointerDown(-1, Engine.Vector2.New(400, 300))
  )");
  EXPECT_TRUE(truth("return Engine.EventSystems.EventSystem.current == es"));
  // A second system becomes current when enabled; a script can set the first back.
  EXPECT_TRUE(truth(R"(
    local ES = Engine.EventSystems
    local other = Engine.GameObject.New("Other"):AddComponent(typeof(ES.EventSystem))
    local was = ES.EventSystem.current == other
    ES.EventSystem.current = es
    local back = ES.EventSystem.current == es
    Engine.Object.Destroy(other.gameObject)
    return was and back)"));
  EXPECT_EQ(number("return es.pixelDragThreshold"), 12);
  // The key repeat of navigation moves.
  EXPECT_EQ(number("return module.repeatDelay * 1000 + module.inputActionsPerSecond"), 510);
  state.doString("module.repeatDelay = 0.25 module.inputActionsPerSecond = 20");
  // Read back through the C++ component, so a setter that stored the value on the script side
  // alone would fail.
  auto* m = GameObject::find("EventSystem")->getComponent<StandaloneInputModule>();
  EXPECT_FLOAT_EQ(m->repeatDelay, 0.25f);
  EXPECT_FLOAT_EQ(m->inputActionsPerSecond, 20);
  frame();
  // No argument must answer for the mouse as -1 does; pointer 0 was never fed.
  EXPECT_TRUE(truth("return es:IsPointerOverGameObject() and es:IsPointerOverGameObject(-1)"));
  EXPECT_FALSE(truth("return es:IsPointerOverGameObject(0)"));
  EXPECT_EQ(run("return es.currentSelectedGameObject.name"), "Button");
  EXPECT_TRUE(truth("return Engine.EventSystems.PointerInput.mousePresent"));
  EXPECT_EQ(number("return Engine.EventSystems.PointerInput.pointerCount"), 1);
  // (5, 2) away from the press, about 5.4 pixels and still on the button: the release clicks.
  state.doString("P.PointerUp(-1, Engine.Vector2.New(405, 302))");
  frame();
  EXPECT_EQ(button->getComponent<Tapped>()->clicks, 1);

  // The last data of the mouse pointer, as a copy.
  state.doString("d = module:GetLastPointerEventData(-1)");
  EXPECT_EQ(number("return d.pointerId"), -1);
  EXPECT_EQ(number("return d.clickCount"), 1);
  // x * 1000 + y folds a vector into one number: 405 * 1000 + 302, and below 5 * 1000 + 2 for the
  // step from the press.
  EXPECT_EQ(number("return d.position.x * 1000 + d.position.y"), 405302);
  EXPECT_EQ(number("return d.delta.x * 1000 + d.delta.y"), 5002);
  EXPECT_EQ(number("return d.pressPosition.x"), 400);
  EXPECT_TRUE(truth("return d.button == Engine.EventSystems.PointerEventData.InputButton.Left"));
  EXPECT_EQ(run("return d.pointerEnter.name"), "Button");
  EXPECT_EQ(run("return d.pointerClick.name"), "Button");
  // The release clears the press and drag targets but leaves pointerClick for later readers.
  EXPECT_TRUE(truth("return d.pointerPress == nil and d.pointerDrag == nil and not d.dragging"));
  EXPECT_EQ(run("return d.pointerCurrentRaycast.gameObject.name"), "Button");
  EXPECT_EQ(number("return #d.hovered"), 2);  // the button and the canvas
  EXPECT_TRUE(truth("return module:GetLastPointerEventData(3) == nil"));

  // Selection from a script, and the same through event data.
  state.doString("es:SetSelectedGameObject(nil)");
  EXPECT_EQ(es()->currentSelectedGameObject(), nullptr);
  // e was made before the selection, so selectedObject must give the current one, not one stored
  // at New.
  EXPECT_EQ(run("local e = Engine.EventSystems.BaseEventData.New(es) "
                "es:SetSelectedGameObject(Engine.GameObject.Find('Button'), e) return e.selectedObject.name"),
            "Button");
  // Event data without an event system is allowed.
  EXPECT_TRUE(truth("local e = Engine.EventSystems.BaseEventData.New() e:Use() return e.used"));
}

TEST_F(EventLua, RaycastsReadAsValueResults) {
  // data and hits stay global for the checks below. The point (420, 310) lies off the centre but
  // within x 350..450 and y 275..325.
  state.doString(R"(
    local go = Engine.GameObject.New("EventSystem")
    es = go:AddComponent(typeof(Engine.EventSystems.EventSystem))
    data = Engine.EventSystems.PointerEventData.New(es)
    data.position = Engine.Vector2.New(420, 310)
    hits = es:RaycastAll(data)
  )");
  EXPECT_EQ(number("return #hits"), 1);
  EXPECT_EQ(run("return hits[1].gameObject.name"), "Button");
  EXPECT_EQ(number("return hits[1].screenPosition.x * 1000 + hits[1].screenPosition.y"), 420310);
  // On the overlay canvas a world unit is a pixel, so the hit point repeats the screen position.
  EXPECT_EQ(number("return hits[1].worldPosition.x"), 420);
  EXPECT_EQ(number("return hits[1].depth"), 0);
  EXPECT_EQ(number("return hits[1].sortingOrder + hits[1].sortingLayer + hits[1].distance"), 0);
  EXPECT_TRUE(truth("return hits[1].isValid and hits[1].module ~= nil"));
  // A raycaster fills a given list, dropping what was there.
  EXPECT_EQ(number(R"(
    local list = { 'stale', 'stale', 'stale' }
    local r = hits[1].module
    r:Raycast(data, list)
    return #list)"),
            1);
  EXPECT_EQ(number("local list = {} es:RaycastAll(data, list) return #list"), 1);
  // Reversed graphics and blocking settings through the raycaster.
  EXPECT_TRUE(truth("return hits[1].module.ignoreReversedGraphics == true"));
  // Set by script and checked in C++, which covers the enum conversion as well as the plain
  // integer.
  state.doString(
      "local r = hits[1].module r.blockingObjects = Engine.UI.GraphicRaycaster.BlockingObjects.All r.blockingMask = 5");
  auto* gr = canvasObj->getComponent<GraphicRaycaster>();
  EXPECT_EQ(gr->blockingObjects, BlockingObjects::All);
  EXPECT_EQ(gr->blockingMask, 5);
  // Off the button: nothing.
  EXPECT_EQ(number("data.position = Engine.Vector2.New(10, 10) return #es:RaycastAll(data)"), 0);
}
