// The UI manager driven from scripts: a window loaded through UIManager.LoadUI with the loader
// hooks set on the instance, the cache, the input block, layers, DUtil.createGameObjects, the
// node components and EventTriggerListener callbacks fed by pointer snapshots.
#include <string>

#include "engine/lua/LuaState.h"
#include "io/IoBindings.h"
#include "manager_support.h"
#include "ui/manager/UiManagerBindings.h"

using engine::lua::LuaState;
using uimanagertest::ManagerFixture;

namespace {

class ManagerLua : public ManagerFixture {
 protected:
  std::unique_ptr<LuaState> state_;
  void SetUp() override {
    ManagerFixture::SetUp();
    state_ = std::make_unique<LuaState>();
    halvorn::RegisterUiManagerBindings(*state_);
    halvorn::RegisterIoBindings(*state_);
  }
  void TearDown() override {
    state_.reset();
    ManagerFixture::TearDown();
  }
  std::string text(const std::string& code) {
    auto r = state_->doString(code);
    return r.empty() ? "<nothing>" : r[0].toString();
  }
};

}  // namespace

TEST_F(ManagerLua, ScriptsLoadWindowsAndUseTheManager) {
  writeTemplate("UI/Shop.prefab", R"({"name": "Shop", "rect": true, "transform": {"sizeDelta": [400, 300]},
    "components": [{"type": "Image"}],
    "children": [{"name": "Buy", "rect": true, "transform": {"sizeDelta": [100, 50]},
                  "components": [{"type": "JustRaycast"}, {"type": "UINode",
                    "fields": {"keys": ["sold"], "values": [false], "listenerValues": ["a+b+c"]}}]}]})");
  testsupport::LogCapture log;
  state_->doString(R"lua(
    log = {}
    local m = MonoSingleton_UIManager.Instance
    m.startLoaderFunc = function(name, weight) table.insert(log, 'start ' .. name .. ' ' .. weight) return 42 end
    m.endLoaderFunc = function(name, id) table.insert(log, 'end ' .. name .. ' ' .. id) end
    UIManager.LoadUI('UI/Shop.prefab', function(w) shop = w table.insert(log, 'got ' .. w.name) end, false, false)
  )lua");
  frames(3);
  EXPECT_EQ(text("return table.concat(log, ', ')"), "start UI/Shop.prefab 1, end UI/Shop.prefab 42, got Shop");

  // The second load comes from the cache at once, without the hooks.
  EXPECT_EQ(text(R"lua(
    log = {}
    UIManager.LoadUI('UI/Shop.prefab', function(w) table.insert(log, tostring(w == shop)) end)
    return table.concat(log, ', ') .. ' ' .. tostring(UIManager.UIObjects['UI/Shop.prefab'] == shop)
  )lua"),
            "true true");
  EXPECT_EQ(text(R"lua(
    local root = UIManager.GetUIRoot()
    return string.format('%s %s %s %d %s', root.name, tostring(shop.transform.parent == root),
      UIManager.uiRoot.name, shop.layer, tostring(UIManager.FindUI('CanvasRoot/Shop/Buy') ~= nil))
  )lua"),
            "CanvasRoot true UICanvas 5 true");

  // Input block, layers, the top-most sorting order and the padding check.
  EXPECT_EQ(text(R"lua(
    local es = Engine.GameObject.Find('EventSystem'):GetComponent(typeof(Engine.EventSystems.EventSystem))
    UIManager.EnableInput(false) UIManager.EnableInput(false) UIManager.EnableInput(true)
    local a = tostring(es.enabled)
    UIManager.EnableInput(true)
    local b = tostring(es.enabled)
    local top = Engine.GameObject.New('top')
    UIManager.MoveToTop(top)
    local order = top:GetComponent(typeof(Engine.UI.Canvas)).sortingOrder
    return string.format('%s %s %d %s', a, b, order, tostring(UIManager.CheckDeviceNeedSetPadding()))
  )lua"),
            "false true 30000 true");

  // DUtil.createGameObjects builds under the window root, on the interface layer.
  EXPECT_EQ(text(R"lua(
    local t = DUtil.createGameObjects('HUD/Names', false)
    return t.name .. ' ' .. t.parent.name .. ' ' .. t.parent.parent.name .. ' ' .. t.parent.gameObject.layer
  )lua"),
            "Names HUD CanvasRoot 5");

  // The node components read from the template, and a listener's click from a tap.
  EXPECT_EQ(text(R"lua(
    local buy = UIManager.FindUI('CanvasRoot/Shop/Buy').gameObject
    local node = buy:GetComponent(typeof(UINode))
    node:SetListenerValue('sold', 'b', false)
    local found, value = node:GetValue('sold')
    local l = EventTriggerListener.Get(buy)
    clicked = 'no'
    l.onClick = function(go, e) clicked = go.name .. ' ' .. e.clickCount end
    return string.format('%s %s %s %s %s', node.listenerValues[1], tostring(found), tostring(value),
      tostring(EventTriggerListener.Get(buy) == l), table.concat(node:GetListenerList(0), '|'))
  )lua"),
            "a+c true false true a|c");
  frames(2);
  state_->doString(R"lua(
    local cam = UIManager.uiCamera
    local p = cam:WorldToScreenPoint(UIManager.FindUI('CanvasRoot/Shop/Buy').position)
    centre = Engine.Vector2.New(p.x, p.y)
    Engine.EventSystems.PointerInput.PointerDown(0, centre)
  )lua");
  frames(1);
  state_->doString("Engine.EventSystems.PointerInput.PointerUp(0, centre)");
  frames(1);
  EXPECT_EQ(text("return clicked"), "Buy 1");
  EXPECT_EQ(text("return UIManager.GetTopRaycastByPosition(centre).name"), "Buy");
  EXPECT_EQ(
      text("return UIManager.GetTopRaycastByPosition(centre, nil, function(go) return go.name == 'Shop' end).name"),
      "Shop");

  // A failed load still calls back, with nil; clearAllUI empties the roots.
  EXPECT_EQ(text(R"lua(
    log = {}
    UIManager.LoadUI('UI/Nope.prefab', function(w) table.insert(log, 'got ' .. tostring(w)) end)
    return tostring(#log)
  )lua"),
            "1");  // the start hook so far
  frames(3);
  EXPECT_EQ(text("return table.concat(log, ', ')"), "start UI/Nope.prefab 1, end UI/Nope.prefab 42, got nil");
  EXPECT_EQ(
      text("UIManager.clearAllUI() return tostring(IsNull(shop)) .. ' ' .. UIManager.uiRoot.transform.childCount"),
      "true 0");
  EXPECT_EQ(log.count(engine::LogType::Error, "UI/Nope.prefab"), 1);
}
