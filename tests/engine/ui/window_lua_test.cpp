// A small window built entirely through the script bindings: a scaled canvas with an event system,
// a panel whose vertical layout and size fitter place a title, a button and a toggle, then taps
// fed through the pointer snapshots. Every number is worked out by hand in the comments.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/App.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "support/TestSupport.h"

using engine::lua::LuaState;

namespace {

struct WindowLua : ::testing::Test {
  engine::Runtime runtime;
  LuaState state;
  testsupport::LogCapture log;
  WindowLua() {
    engine::App::setScreenSize(800, 600);
    engine::lua::registerEngineBindings(state);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime.loop().step(1.0 / 60);
  }
  double number(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? -12345 : r[0].toNumber(-12345);
  }
  void tap(float x, float y) {
    state.doString("Engine.EventSystems.PointerInput.PointerDown(0, Engine.Vector2.New(" + std::to_string(x) + ", " +
                   std::to_string(y) + "))");
    frames(1);
    state.doString("Engine.EventSystems.PointerInput.PointerUp(0, Engine.Vector2.New(" + std::to_string(x) + ", " +
                   std::to_string(y) + "))");
    frames(1);
  }
};

}  // namespace

TEST_F(WindowLua, ASmallWindowLaysOutAndAnswersTaps) {
  state.doString(R"lua(
    local E, UI = Engine, Engine.UI
    local function node(name, parent, ...)
      local go = E.GameObject.New(name, typeof(E.RectTransform), ...)
      if parent then go.transform:SetParent(parent.transform, false) end
      return go
    end
    local function label(parent, text)
      local go = node(parent.name .. 'Label', parent)
      local rt = go.transform
      rt.anchorMin = E.Vector2.New(0, 0)
      rt.anchorMax = E.Vector2.New(1, 1)
      rt.sizeDelta = E.Vector2.New(0, 0)
      local t = go:AddComponent(typeof(UI.Text))
      t.font = E.Font.GetTestFont()
      t.fontSize = 10
      t.text = text
      t.raycastTarget = false
      return t
    end

    -- 800 x 600 screen, reference 400 x 300: the canvas is 400 x 300 units at scale 2.
    root = node('Window', nil)
    root:AddComponent(typeof(UI.Canvas))
    local scaler = root:AddComponent(typeof(UI.CanvasScaler))
    scaler.uiScaleMode = UI.CanvasScaler.ScaleMode.ScaleWithScreenSize
    scaler.referenceResolution = E.Vector2.New(400, 300)
    root:AddComponent(typeof(UI.GraphicRaycaster))
    node('EventSystem', nil, typeof(E.EventSystems.EventSystem), typeof(E.EventSystems.StandaloneInputModule))

    -- A 200-wide panel in the middle, as high as its content.
    panel = node('Panel', root)
    panel.transform.sizeDelta = E.Vector2.New(200, 0)
    panel:AddComponent(typeof(UI.Image)).color = E.Color.New(0.1, 0.1, 0.1, 1)
    local column = panel:AddComponent(typeof(UI.VerticalLayoutGroup))
    column.padding = E.RectOffset.New(10, 10, 10, 10)
    column.spacing = 5
    column.childControlWidth = true
    column.childControlHeight = true
    column.childForceExpandWidth = true
    column.childForceExpandHeight = false
    panel:AddComponent(typeof(UI.ContentSizeFitter)).verticalFit = UI.ContentSizeFitter.FitMode.PreferredSize

    -- Title: test font at 20, one line of 1.25 x 20 = 25 units; "Settings" is 8 x 10 = 80 wide.
    title = node('Title', panel):AddComponent(typeof(UI.Text))
    title.font = E.Font.GetTestFont()
    title.fontSize = 20
    title.text = 'Settings'

    -- Button, 30 high.
    local ok = node('OK', panel)
    ok:AddComponent(typeof(UI.Image))
    ok:AddComponent(typeof(UI.LayoutElement)).preferredHeight = 30
    button = ok:AddComponent(typeof(UI.Button))
    label(ok, 'OK')
    clicks = 0
    button.onClick:AddListener(function() clicks = clicks + 1 end)

    -- Toggle, 20 high, with its check mark.
    local row = node('Sound', panel)
    local background = row:AddComponent(typeof(UI.Image))
    row:AddComponent(typeof(UI.LayoutElement)).preferredHeight = 20
    toggle = row:AddComponent(typeof(UI.Toggle))
    toggle.targetGraphic = background
    local check = node('Check', row)
    check.transform.sizeDelta = E.Vector2.New(10, 10)
    toggle.graphic = check:AddComponent(typeof(UI.Image))
    toggle.isOn = true
    changes = {}
    toggle.onValueChanged:AddListener(function(on) changes[#changes + 1] = on end)
  )lua");
  frames(2);

  // Panel height: 10 + 25 + 5 + 30 + 5 + 20 + 10 = 105, centred: canvas y 97.5 .. 202.5.
  EXPECT_NEAR(number("return panel.transform.rect.height"), 105, 1e-3);
  EXPECT_NEAR(number("return title.preferredWidth"), 80, 1e-3);
  EXPECT_NEAR(number("return title.preferredHeight"), 25, 1e-3);
  // Children are 180 wide (200 minus the padding); the title's top edge is 10 below the panel's.
  EXPECT_NEAR(number("return title.rectTransform.rect.width"), 180, 1e-3);
  // In screen pixels (scale 2): the button spans y 2 x (202.5 - 10 - 25 - 5 - 30) = 265 ..
  // 2 x 162.5 = 325, and x 2 x (100 + 10) = 220 .. 2 x 290 = 580.
  EXPECT_NEAR(number("return button.transform:GetWorldCorners()[1].y"), 265, 1e-2);
  EXPECT_NEAR(number("return button.transform:GetWorldCorners()[3].y"), 325, 1e-2);
  EXPECT_NEAR(number("return button.transform:GetWorldCorners()[1].x"), 220, 1e-2);

  tap(400, 300);  // the button
  EXPECT_EQ(number("return clicks"), 1);
  tap(400, 350);  // the title (a text is hit, but nothing there handles a click)
  EXPECT_EQ(number("return clicks"), 1);
  tap(230, 270);  // the button's lower-left corner area
  EXPECT_EQ(number("return clicks"), 2);

  // The toggle row spans canvas y 97.5 + 10 = 107.5 .. 127.5: screen y 215 .. 255.
  tap(400, 235);
  EXPECT_EQ(number("return #changes"), 1);
  EXPECT_EQ(number("return (changes[1] == false) and 1 or 0"), 1);
  EXPECT_EQ(number("return toggle.isOn and 1 or 0"), 0);

  // A longer title at size 30 relays out the next frame. The column fixes its width at 180, so it
  // wraps: 17 characters x 15 = 255 > 180, "Settings and" (12 x 15 = 180) and "more", two lines of
  // 1.25 x 30 = 37.5; the panel grows by the 50 units the title grew.
  state.doString("title.fontSize = 30 title.text = 'Settings and more'");
  frames(1);
  EXPECT_NEAR(number("return title.preferredHeight"), 75, 1e-3);
  EXPECT_NEAR(number("return panel.transform.rect.height"), 10 + 75 + 5 + 30 + 5 + 20 + 10, 1e-3);
}
