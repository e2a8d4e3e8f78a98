// Widgets built and driven from Lua through their bindings.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UiBindings.h"
#include "support/TestSupport.h"

using engine::lua::LuaState;
using namespace engine;
using namespace engine::ui;

namespace {

// Builds widgets from Lua snippets and then checks them from both sides. Variables a snippet
// assigns without `local` are Lua globals, so later snippets in the same test can read or change
// them. Native checks look the objects up by the name given in the script and call the widget's
// handlers directly, with no frame stepped. Each test gets its own runtime and Lua state, so
// nothing carries over between tests.
struct WidgetLua : ::testing::Test {
  Runtime runtime;
  // Declared after `runtime` because members are destroyed in reverse order: the Lua state closes
  // while the runtime still exists.
  LuaState state;
  WidgetLua() {
    App::setScreenSize(800, 600);
    registerWidgetBindings(state);
    registerWidgetBindings(state);  // twice is harmless
  }
  // A snippet that returns nothing yields -12345, a number no test expects, so the comparison
  // fails instead of passing by accident.
  double number(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? -12345 : r[0].toNumber(-12345);
  }
  std::string text(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? "<none>" : r[0].toString();
  }
  // Gives null both when no object has the name and when the object lacks the component, so
  // callers assert on the result before using it.
  template <class T>
  T* component(const char* name) {
    GameObject* g = GameObject::find(name);
    return g ? g->getComponent<T>() : nullptr;
  }
  static PointerEventData leftClick() {
    PointerEventData e;
    e.button = PointerButton::Left;
    return e;
  }
};

}  // namespace

TEST_F(WidgetLua, ButtonClickFiresTheScriptListenerUntilItIsRemoved) {
  state.doString(R"(
    local go = Engine.GameObject.New("OK", typeof(Engine.RectTransform))
    button = go:AddComponent(typeof(Engine.UI.Button))
    clicks = 0
    function count() clicks = clicks + 1 end
    button.onClick:AddListener(count)
    button.onClick:AddListener(function() error("listener broke") end)
  )");
  // The script's `go` is local, so the native side reaches the button through its object name.
  Button* b = component<Button>("OK");
  ASSERT_NE(b, nullptr);
  // The capture has to exist before the click, since the failing listener's error is logged during
  // it.
  testsupport::LogCapture capture;
  auto e = leftClick();
  b->onPointerClick(e);
  EXPECT_EQ(number("return clicks"), 1);
  bool logged = false;
  for (auto& line : capture.lines()) logged |= line.find("listener broke") != std::string::npos;
  EXPECT_TRUE(logged);

  state.doString("button.interactable = false");
  b->onPointerClick(e);
  EXPECT_EQ(number("return clicks"), 1);
  // Removal works by passing the same function value that was added, which is why `count` is a
  // named global.
  state.doString("button.interactable = true; button.onClick:RemoveListener(count)");
  b->onPointerClick(e);
  EXPECT_EQ(number("return clicks"), 1);
  // The one left is the anonymous failing listener; the script kept no reference to it, so the
  // next step clears it with RemoveAllListeners.
  EXPECT_EQ(number("return button.onClick.listenerCount"), 1);
  state.doString("button.onClick:RemoveAllListeners(); button.onClick:AddListener(count); button.onClick:Invoke()");
  EXPECT_EQ(number("return clicks"), 2);
  EXPECT_EQ(text("return tostring(button:IsInteractable())"), "true");
}

TEST_F(WidgetLua, NavigationNeighboursFromScript) {
  // B lies 200 to the right of A and C lies 100 above it, so each direction has one clear
  // candidate and the left has none.
  state.doString(R"(
    local canvas = Engine.GameObject.New("Canvas", typeof(Engine.RectTransform))
    canvas:AddComponent(typeof(Engine.UI.Canvas))
    local function make(name, x, y)
      local go = Engine.GameObject.New(name, typeof(Engine.RectTransform))
      go.transform:SetParent(canvas.transform, false)
      go.transform.sizeDelta = Engine.Vector2.New(100, 30)
      go.transform.anchoredPosition = Engine.Vector2.New(x, y)
      return go:AddComponent(typeof(Engine.UI.Button))
    end
    a = make("A", 0, 0)
    b = make("B", 200, 0)
    c = make("C", 0, 100)
  )");
  EXPECT_EQ(text("return a:FindSelectableOnRight().gameObject.name"), "B");
  EXPECT_EQ(text("return a:FindSelectableOnUp().gameObject.name"), "C");
  EXPECT_EQ(text("return tostring(a:FindSelectableOnLeft())"), "nil");
  // The direction leans slightly up but points mostly right, so B still wins over C.
  EXPECT_EQ(text("return a:FindSelectable(Engine.Vector3.New(1, 0.1, 0)).gameObject.name"), "B");
  // Explicit neighbours are set through the navigation value.
  state.doString(R"(
    local nav = Engine.UI.Navigation.New()
    nav.mode = Engine.UI.Navigation.Mode.Explicit
    nav.selectOnLeft = c
    a.navigation = nav
  )");
  // C sits above A, so only the explicit setting can make it the left neighbour.
  EXPECT_EQ(text("return a:FindSelectableOnLeft().gameObject.name"), "C");
  EXPECT_EQ(text("return a.navigation.selectOnLeft.gameObject.name"), "C");
  // Explicit mode does not fall back to positions: B is still on the right, but selectOnRight was
  // not set.
  EXPECT_EQ(text("return tostring(a:FindSelectableOnRight())"), "nil");
  Button* a = component<Button>("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->navigation().selectOnLeft.get(), component<Button>("C"));
}

TEST_F(WidgetLua, SliderValueChangedReachesTheScript) {
  // The listener is added after the range and rounding are set, so only the later value changes
  // can reach `got`.
  state.doString(R"(
    local go = Engine.GameObject.New("Volume", typeof(Engine.RectTransform))
    slider = go:AddComponent(typeof(Engine.UI.Slider))
    slider.minValue = 0
    slider.maxValue = 10
    slider.wholeNumbers = true
    slider.direction = Engine.UI.Slider.Direction.RightToLeft
    got = {}
    slider.onValueChanged:AddListener(function(v) got[#got + 1] = v end)
    slider.value = 3.4
    slider:SetValueWithoutNotify(8)
  )");
  // 3.4 is rounded to 3 and reported once; the silent change to 8 adds no entry.
  EXPECT_EQ(number("return #got"), 1);
  EXPECT_EQ(number("return got[1]"), 3);
  EXPECT_EQ(number("return slider.value"), 8);
  // (8 - 0) / (10 - 0) = 0.8; the right-to-left direction does not flip the normalized value.
  EXPECT_NEAR(number("return slider.normalizedValue"), 0.8, 1e-6);
  Slider* s = component<Slider>("Volume");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->direction(), Slider::Direction::RightToLeft);
  // A change made natively reaches the same Lua listener and becomes its second entry.
  s->setValue(2);
  EXPECT_EQ(number("return got[2]"), 2);
}

TEST_F(WidgetLua, ColorBlockTogglesAndInputFieldFromScript) {
  state.doString(R"(
    local go = Engine.GameObject.New("Panel", typeof(Engine.RectTransform))
    group = go:AddComponent(typeof(Engine.UI.ToggleGroup))
    group.allowSwitchOff = true
    local a = Engine.GameObject.New("A", typeof(Engine.RectTransform)):AddComponent(typeof(Engine.UI.Toggle))
    local b = Engine.GameObject.New("B", typeof(Engine.RectTransform)):AddComponent(typeof(Engine.UI.Toggle))
    a.group = group; b.group = group
    seen = ""
    b.onValueChanged:AddListener(function(on) seen = seen .. tostring(on) .. ";" end)
    a.isOn = true
    b.isOn = true
    aOn = a.isOn
    local cb = Engine.UI.ColorBlock.defaultColorBlock
    cb.fadeDuration = 0.5
    cb.pressedColor = Engine.Color.New(1, 0, 0, 1)
    a.colors = cb
    fade = a.colors.fadeDuration
    local ss = Engine.UI.SpriteState.New()
    ss.pressedSprite = nil
    a.spriteState = ss
    a.transition = Engine.UI.Selectable.Transition.SpriteSwap
    transition = a.transition
    pressedNil = a.spriteState.pressedSprite == nil
    active = #group:ActiveToggles()

    local f = Engine.GameObject.New("Field", typeof(Engine.RectTransform))
    field = f:AddComponent(typeof(Engine.UI.InputField))
    field.contentType = Engine.UI.InputField.ContentType.IntegerNumber
    field.characterLimit = 4
    ended = nil
    field.onEndEdit:AddListener(function(t) ended = t end)
    field.onValidateInput = function(text, index, ch)
      if ch == string.byte("7") then return 0 end
      return ch
    end
    field.text = "172839"
  )");
  // Only b has a listener, so a's switching on and off leaves no trace here; turning b on is what
  // turned a off through the group.
  EXPECT_EQ(text("return seen"), "true;");
  EXPECT_EQ(text("return tostring(aOn)"), "false");
  EXPECT_EQ(number("return fade"), 0.5);
  EXPECT_EQ(number("return transition"), double(Transition::SpriteSwap));
  EXPECT_EQ(text("return tostring(pressedNil)"), "true");
  EXPECT_EQ(number("return active"), 1);
  // From "172839" the validator drops the 7 by returning 0, and the dropped character does not use
  // up the limit: 1, 2, 8 and 3 fill the four places and 9 is cut.
  EXPECT_EQ(text("return field.text"), "1283");
  EXPECT_EQ(number("return field.contentType"), double(InputField::ContentType::IntegerNumber));
  // Ending the edit is what fires onEndEdit; `ended` was nil until then.
  state.doString("field:ActivateInputField(); field:DeactivateInputField()");
  EXPECT_EQ(text("return ended"), "1283");
}

// The button outlives the Lua state that supplied its listener, and clicking it afterwards must
// neither fail nor block other listeners.
TEST(WidgetLuaLifetime, ListenerOfAClosedStateIsInert) {
  Runtime runtime;
  Button* b = nullptr;
  {
    // Scoped inside the runtime's lifetime, so the state closes at the brace while the object and
    // its button live on.
    LuaState state;
    registerWidgetBindings(state);
    state.doString(R"(
      local go = Engine.GameObject.New("Gone", typeof(Engine.RectTransform))
      go:AddComponent(typeof(Engine.UI.Button)).onClick:AddListener(function() end)
    )");
    GameObject* g = GameObject::find("Gone");
    ASSERT_NE(g, nullptr);
    b = g->getComponent<Button>();
  }
  ASSERT_NE(b, nullptr);
  int native = 0;
  // Added after the Lua listener, so its count shows that invoking gets past the dead one.
  b->onClick().addListener([&] { ++native; });
  PointerEventData e;
  b->onPointerClick(e);
  b->onPointerClick(e);
  EXPECT_EQ(native, 2);
}
