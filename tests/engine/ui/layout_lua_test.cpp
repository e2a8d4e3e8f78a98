// Auto layout through the script bindings: a vertical list built, fitted and changed from Lua.
#include <gtest/gtest.h>

#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/ui/UiBindings.h"

namespace {

using engine::lua::LuaState;

struct LayoutLua : ::testing::Test {
  engine::Runtime runtime;
  LuaState state;
  LayoutLua() { engine::ui::registerLayoutBindings(state); }
  double number(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? -12345 : r[0].toNumber(-12345);
  }
  bool truth(const std::string& code) {
    auto r = state.doString(code);
    return !r.empty() && r[0].truthy();
  }
  void frame() { runtime.loop().step(1.0 / 64); }
};

}  // namespace

// A list 200 wide, padding 10 left and right and 5 top and bottom, spacing 4, three items of
// preferred height 20, 40, 60 (expanded to the width):
//   height 5 + 20 + 4 + 40 + 4 + 60 + 5 = 138; the third item's top edge at 5 + 20 + 4 + 40 + 4 = 73,
//   so its centre (pivot 0.5) sits 73 + 30 = 103 below the list's top; items 180 wide from x 10.
TEST_F(LayoutLua, AVerticalListIsBuiltAndFittedFromScripts) {
  state.doString(R"(
    local UI = Engine.UI
    list = Engine.GameObject.New('List', typeof(Engine.RectTransform))
    list.transform.sizeDelta = Engine.Vector2.New(200, 0)
    group = list:AddComponent(typeof(UI.VerticalLayoutGroup))
    group.padding = Engine.RectOffset.New(10, 10, 5, 5)
    group.spacing = 4
    group.childAlignment = Engine.TextAnchor.UpperCenter
    group.childForceExpandHeight = false
    local fitter = list:AddComponent(typeof(UI.ContentSizeFitter))
    fitter.verticalFit = UI.ContentSizeFitter.FitMode.PreferredSize
    items = {}
    for i = 1, 3 do
      local item = Engine.GameObject.New('Item' .. i, typeof(Engine.RectTransform))
      item.transform:SetParent(list.transform, false)
      local e = item:AddComponent(typeof(UI.LayoutElement))
      e.preferredHeight = 20 * i
      e.minWidth = 50
      items[i] = e
    end
    UI.LayoutRebuilder.ForceRebuildLayoutImmediate(list.transform)
  )");
  EXPECT_EQ(number("return list.transform.rect.height"), 138);
  EXPECT_EQ(number("return Engine.UI.LayoutUtility.GetPreferredHeight(list.transform)"), 138);
  EXPECT_EQ(number("return Engine.UI.LayoutUtility.GetMinWidth(list.transform)"), 70);
  EXPECT_EQ(number("return group.preferredHeight"), 138);
  EXPECT_EQ(number("return list.transform:GetChild(2).anchoredPosition.y"), -103);
  EXPECT_EQ(number("return list.transform:GetChild(2).anchoredPosition.x"), 100);
  EXPECT_EQ(number("return list.transform:GetChild(2).rect.width"), 180);
  EXPECT_TRUE(truth("return group.padding == Engine.RectOffset.New(10, 10, 5, 5) and group.padding.horizontal == 20"));
  EXPECT_TRUE(truth("return group.childAlignment == Engine.TextAnchor.UpperCenter"));
  EXPECT_TRUE(truth("return items[1].flexibleWidth == -1 and items[1].layoutPriority == 1"));

  // A change from a script relays out in the next frame.
  state.doString("items[1].preferredHeight = 50");
  EXPECT_EQ(number("return list.transform.rect.height"), 138);
  frame();
  EXPECT_EQ(number("return list.transform.rect.height"), 168);
  // Ignored items leave the list.
  state.doString("items[2].ignoreLayout = true  Engine.UI.LayoutRebuilder.MarkLayoutForRebuild(list.transform)");
  frame();
  EXPECT_EQ(number("return list.transform.rect.height"), 124);
}

// Engine.TextAnchor is made once under the key text alignment shares; registering again changes
// nothing.
TEST_F(LayoutLua, TextAnchorIsSharedUnderOneKey) {
  EXPECT_FALSE(state.registerOnce("enum.TextAnchor"));
  engine::ui::registerLayoutBindings(state);
  EXPECT_EQ(number("return Engine.TextAnchor.LowerRight"), 8);
  EXPECT_EQ(number("return Engine.TextAnchor.UpperLeft"), 0);
}

TEST_F(LayoutLua, GridsAndFittersTakeTheirEnums) {
  state.doString(R"(
    local UI = Engine.UI
    panel = Engine.GameObject.New('Panel', typeof(Engine.RectTransform))
    panel.transform.sizeDelta = Engine.Vector2.New(100, 100)
    grid = panel:AddComponent(typeof(UI.GridLayoutGroup))
    grid.cellSize = Engine.Vector2.New(30, 20)
    grid.spacing = Engine.Vector2.New(2, 2)
    grid.startCorner = UI.GridLayoutGroup.Corner.LowerRight
    grid.startAxis = UI.GridLayoutGroup.Axis.Vertical
    grid.constraint = UI.GridLayoutGroup.Constraint.FixedColumnCount
    grid.constraintCount = 3
    for i = 1, 4 do
      Engine.GameObject.New('Cell' .. i, typeof(Engine.RectTransform)).transform:SetParent(panel.transform, false)
    end
    local holder = Engine.GameObject.New('Holder', typeof(Engine.RectTransform))
    holder.transform.sizeDelta = Engine.Vector2.New(300, 100)
    pic = Engine.GameObject.New('Picture', typeof(Engine.RectTransform))
    pic.transform:SetParent(holder.transform, false)
    aspect = pic:AddComponent(typeof(UI.AspectRatioFitter))
    aspect.aspectRatio = 2
    aspect.aspectMode = UI.AspectRatioFitter.AspectMode.FitInParent
  )");
  frame();
  // Three columns of 30 with 2 between, two rows of 20: 94 x 42.
  EXPECT_EQ(number("return Engine.UI.LayoutUtility.GetPreferredWidth(panel.transform)"), 94);
  EXPECT_EQ(number("return grid.preferredHeight"), 42);
  EXPECT_TRUE(truth("return grid.startCorner == Engine.UI.GridLayoutGroup.Corner.LowerRight"));
  // Ratio 2 in 300 x 100: the height decides, 200 x 100.
  EXPECT_EQ(number("return pic.transform.rect.width"), 200);
  EXPECT_EQ(number("return pic.transform.rect.height"), 100);
}
