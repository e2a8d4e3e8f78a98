// The touch-input module driven from scripts: DClick callbacks set in Lua and fed by pointer
// snapshots, its gesture enumeration, CanClick / BlockClick / ClickUpdate, interactable, and the
// GameInput hooks with the shared record.
#include <memory>
#include <string>

#include "engine/lua/LuaState.h"
#include "input/GameInput.h"
#include "input/InputBindings.h"
#include "input_test_support.h"

using engine::lua::LuaState;

namespace {

struct InputLua : inputtest::ClickFixture {
  std::unique_ptr<LuaState> state;
  void SetUp() override {
    ClickFixture::SetUp();
    state = std::make_unique<LuaState>();
    halvorn::RegisterInputBindings(*state);
  }
  void TearDown() override {
    halvorn::GameInput::MouseDown = halvorn::GameInput::Slash = nullptr;
    state.reset();
    ClickFixture::TearDown();
  }
  std::string text(const std::string& code) {
    auto r = state->doString(code);
    return r.empty() ? "<nothing>" : r[0].toString();
  }
};

TEST_F(InputLua, ScriptsSetTheCallbacksOfAnElement) {
  element("Buy", {400, 300}, 300)->clear();
  state->doString(R"lua(
    log = {}
    local c = Engine.GameObject.Find('Buy'):GetComponent(typeof(DClick))
    c.onClick = function(p) table.insert(log, string.format('click %d,%d %s', p.x, p.y, tostring(DClick.CanClick))) end
    c.onBeginGesture = function(g, p, degree)
      table.insert(log, string.format('gesture %s %.2f', tostring(g == DClick.Gesture.RightDown), degree))
    end
    c.threshold = 5
    c:SetPressTime(2)
    c.isBtn = true
    click = c
  )lua");
  EXPECT_EQ(text("return string.format('%d %.1f %s %s %d', click.threshold, click.pressTime, tostring(click.isBtn), "
                 "tostring(click.interactable), DClick.Gesture.LeftDown)"),
            "5 2.0 true true 3");
  engine::PointerInput::pointerDown(0, {400, 300});
  frame();
  engine::PointerInput::pointerMove(0, {410, 300});
  frame();
  engine::PointerInput::pointerMove(0, {460, 290});
  frame();
  engine::PointerInput::pointerUp(0, {460, 290});
  frame();
  // isBtn: the drag still clicks; CanClick reads true while the click runs.
  EXPECT_EQ(text("return table.concat(log, '; ')"), "gesture true 9.46; click 460,290 true");

  // A blocked frame reports no click; the next ClickUpdate lifts the block.
  EXPECT_EQ(text("DClick.BlockClick() local a = DClick.CanClick DClick.ClickUpdate() return tostring(a) .. ' ' .. "
                 "tostring(DClick.CanClick)"),
            "false true");
  EXPECT_EQ(text("log = {} click.interactable = false click:clear() return tostring(click.onClick)"), "nil");
  EXPECT_EQ(text("return tostring(click.interactable)"), "false");
}

TEST_F(InputLua, ScriptsSeeTheClassifierAndItsRecord) {
  engine::GameObject::create("Touch")->addComponent<halvorn::BaseTouchInput>();
  state->doString(R"lua(
    log = {}
    GameInput.MouseDown = function(input)
      table.insert(log, string.format('down %d,%d %d', input.BeginPointPos.x, input.BeginPointPos.y, input.TouchState))
    end
    GameInput.Slash = function(input)
      table.insert(log, string.format('slash %d,%d', input.SlashDir.x, input.SlashDir.y))
      input.PressTime = 99
    end
  )lua");
  engine::PointerInput::pointerDown(0, {100, 100});
  frame();
  engine::PointerInput::pointerMove(0, {140, 110});
  frame();
  EXPECT_EQ(text("return table.concat(log, '; ')"), "down 100,100 1; slash 40,10");
  // The record is shared: what a hook wrote is what the host sees.
  EXPECT_FLOAT_EQ(halvorn::GameInput::UserInput()->PressTime, 99.f);
  EXPECT_EQ(text("return string.format('%s %d %s', tostring(GameInput.UserInput == GameInput.UserInput), "
                 "GameInput.UserInput.TouchState, tostring(GameInput.Instance ~= nil))"),
            "true 5 true");
  EXPECT_EQ(text("local r = UserInput.New() r.PressTime = 3 return tostring(r.PressTime)"), "3");
}

}  // namespace
