// Tabs, the multi-state toggle and the map view driven from a script through their bindings.
#include <memory>
#include <string>

#include "../input_test_support.h"
#include "engine/lua/LuaState.h"
#include "engine/ui/Image.h"
#include "input/toggles/MapScrollController.h"
#include "input/toggles/TabToggle.h"
#include "input/toggles/TogglesBindings.h"

namespace {

using engine::GameObject;

// Builds tabs, a multi-state toggle and a map in C++, drives them all from one Lua chunk and
// checks what the script saw. The fixture registers the toggle bindings on a fresh Lua state once
// the base set-up is done, and drops that state before the base fixture is torn down. The test
// hands its objects to the script as globals, and the script joins its observations into one
// string for a single comparison.
struct TogglesLua : inputtest::ClickFixture {
  std::unique_ptr<engine::lua::LuaState> lua;
  void SetUp() override {
    ClickFixture::SetUp();
    lua = std::make_unique<engine::lua::LuaState>();
    halvorn::RegisterTogglesBindings(*lua);
  }
  void TearDown() override {
    lua.reset();
    ClickFixture::TearDown();
  }
  GameObject* uiObject(const std::string& name) {
    GameObject* g = GameObject::create(name, true);
    g->transform()->setParent(canvasObj->transform(), false);
    static_cast<engine::RectTransform*>(g->transform())->setSizeDelta({100, 100});
    return g;
  }
};

TEST_F(TogglesLua, ScriptsSwitchTabsCycleStatesAndZoomTheMap) {
  auto* group = GameObject::create("Tabs", true)->addComponent<halvorn::TabToggleGroup>();
  for (const char* name : {"TabA", "TabB"}) {
    auto* t = uiObject(name)->addComponent<halvorn::TabToggle>();
    t->setGroup(group);
    // Only TabA starts on, set without notifying, so the script's switch to TabB is a real change.
    t->setIsOnWithoutNotify(std::string(name) == "TabA");
    t->RelativeNode = engine::ref(uiObject(std::string(name) + "Page"));
  }
  GameObject* m = uiObject("Multi");
  m->addComponent<engine::ui::Toggle>();
  auto* multi = m->addComponent<halvorn::MultiObjectToggle>();
  GameObject* view = uiObject("Map");
  GameObject* content = uiObject("Content");
  content->transform()->setParent(view->transform(), false);
  // The content is 200 wide in a view 100 wide, so the smallest scale that still fills the view is
  // 100 / 200 = 0.5.
  static_cast<engine::RectTransform*>(content->transform())->setSizeDelta({200, 200});
  auto* map = view->addComponent<halvorn::MapScrollController>();
  map->setContent(static_cast<engine::RectTransform*>(content->transform()));
  frame();
  lua->setGlobal("group", group);
  lua->setGlobal("multi", multi);
  lua->setGlobal("map", map);
  lua->setGlobal("content", content);
  lua->setGlobal("stateA", uiObject("StateA"));
  lua->setGlobal("stateB", uiObject("StateB"));
  auto r = lua->doString(R"lua(
    local out = {}
    group:ActiveToggle("TabB")
    local info = TabToggle.AllToggles[group:GetInstanceID()]
    out[#out + 1] = group:GetCurrToggleName() .. " " .. #info.Toggles .. " " .. info.CurrToggle.gameObject.name
    out[#out + 1] = tostring(group:GetActiveToggle().RelativeNode.activeSelf)
    multi.Selectables = {stateA, stateB}
    local seen = {}
    multi.OnSelected = function(i) seen[#seen + 1] = i end
    multi.OnCheckSelect = function(i) return true end
    multi:Select(1)
    out[#out + 1] = multi.SelectedIndex .. " " .. table.concat(seen, ",") .. " " .. tostring(stateA.activeSelf)
    map.maxScale = 2
    map.disToScale = 0.01
    map.CanScale = true
    map:DoScale(1.5)
    map:CalcMinScale()
    map:ToMinScale()
    out[#out + 1] = string.format("%.2f %.2f", map.maxScale, content.transform.localScale.x)
    return table.concat(out, "|")
  )lua");
  ASSERT_EQ(r.size(), 1u);
  // The parts are split by "|". Select(1) leaves index 1, one OnSelected call with 1, and stateA
  // inactive: positions count from zero here, so 1 means stateB. The last part is the maximum
  // scale as set, then the content's scale after ToMinScale.
  EXPECT_EQ(r[0].toString(), "TabB 2 TabB|true|1 1 false|2.00 0.50");
  EXPECT_TRUE(group->GetActiveToggle()->isOn());
}

}  // namespace
