// The head-up texts driven from a script: settings, NewText with a number, and the head bar.
#include <memory>

#include "engine/lua/LuaState.h"
#include "hud_support.h"
#include "ui/hud/HudBindings.h"

namespace {

// Runs one Lua script against a floating-text emitter and a head bar built in C++, then checks
// both the string the script returns and the state left on the C++ objects. The fixture's runtime
// must be up before the Lua state is made and the bindings registered.
struct HudLua : hudtest::HudFixture {
  std::unique_ptr<engine::lua::LuaState> lua;
  void SetUp() override {
    HudFixture::SetUp();
    lua = std::make_unique<engine::lua::LuaState>();
    halvorn::RegisterHudBindings(*lua);
  }
  void TearDown() override {
    // The globals refer to runtime objects, so the state goes before the base fixture drops the
    // runtime.
    lua.reset();
    HudFixture::TearDown();
  }
};

TEST_F(HudLua, ScriptsStartTextsAndFillHeadBars) {
  halvorn::UHudText* hud = emitter(worldObject("Monster", {0, 0, 10}));
  auto* head = engine::GameObject::create("Monster HUD")->addComponent<halvorn::UHeadUI>();
  head->headUIPrefab = engine::ref(barTemplate());
  head->target = hud->FollowTarget;
  lua->setGlobal("hud", hud);
  lua->setGlobal("head", head);
  auto r = lua->doString(R"lua(
    hud.uiRootName = "Damage/Numbers"
    hud.useCache = false
    hud:NewText(-120, Engine.Color.New(1, 0, 0, 1), 30, 1, 1, 1, 1, 1)
    head.uiRootName = "Heads"
    local bar = head:Init()
    head:HpChange(0.4)
    head:DestroyHeadUI()
    return tostring(hud.useCache) .. " " .. hud.uiRootName .. " " .. bar.name .. " " .. tostring(head.target ~= nil)
  )lua");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].toString(), "false Damage/Numbers HeadBar(Clone) true");
  // No frame has run, so the text is still listed.
  ASSERT_EQ(hud->mList.size(), 1u);
  auto* e = hud->mList[0].get();
  EXPECT_EQ(e->text->text(), "-120");
  EXPECT_EQ(e->text->fontSize(), 30);
  EXPECT_FLOAT_EQ(e->text->color().r, 1.f);
  EXPECT_FLOAT_EQ(e->text->color().g, 0.f);
  // Follows from the script clearing useCache before NewText.
  EXPECT_TRUE(e->canDestroy);
  // The container takes the last segment of the path "Damage/Numbers".
  EXPECT_EQ(hud->HudTextParent->name(), "Numbers");
  // Still reachable after DestroyHeadUI, as no frame has passed.
  ASSERT_NE(head->headUIEntry.get(), nullptr);
  EXPECT_FLOAT_EQ(head->headUIEntry->hp->fillAmount(), 0.4f);
}

}  // namespace
