// PoolManager as the scripts reach it: Spawn with a callback, SpawnTemplate, Free, objRoot and the
// singleton base.
#include <memory>
#include <string>

#include "assets/pools/PoolsBindings.h"
#include "engine/lua/LuaState.h"
#include "pools_support.h"

namespace {

// Runs Lua snippets against the real pools. Each test gets a packaged template, a fresh Lua state
// with the bindings registered, and a PoolManager on a scene object named Pools.
class PoolsLua : public poolstest::PoolsFixture {
 protected:
  std::unique_ptr<engine::lua::LuaState> state_;
  void SetUp() override {
    // The base goes first, since the manager made below needs its runtime.
    PoolsFixture::SetUp();
    writeTemplate("Effect/Hit.prefab", R"({"name": "Hit"})");
    state_ = std::make_unique<engine::lua::LuaState>();
    halvorn::RegisterPoolsBindings(*state_);
    makeManager();
  }
  void TearDown() override {
    // The Lua state goes while the runtime still stands, because script globals such as got and a
    // refer to engine objects.
    state_.reset();
    PoolsFixture::TearDown();
  }
  std::string text(const std::string& code) {
    auto r = state_->doString(code);
    return r.empty() ? "<nothing>" : r[0].toString();
  }
};

TEST_F(PoolsLua, ScriptsSpawnAndFree) {
  EXPECT_EQ(text("return PoolManager.objRoot.name"), "PoolRoot");
  EXPECT_EQ(text("return MonoSingleton_PoolManager.Instance.gameObject.name"), "Pools");
  text(R"(
    got = {}
    PoolManager.Spawn('Effect/Hit.prefab', function(go) table.insert(got, go) end)
    template = Engine.GameObject.New('Marker')
    a = PoolManager.SpawnTemplate(template)
    b = PoolManager.SpawnTemplate(template, true)
    PoolManager.Free(a)
  )");
  // Spawn by path answers through its callback, so the test steps frames, up to 60, until got has
  // an entry.
  runUntil([&] { return text("return #got") == "1"; }, 60);
  EXPECT_EQ(text("return got[1].name .. ' ' .. tostring(got[1].activeSelf)"), "Hit_1 true");
  EXPECT_EQ(text("return a.name .. ' ' .. tostring(a.activeSelf) .. ' ' .. b.name"), "Marker_1 false Marker_2");
  // Freeing a left it inactive in the pool, so the next spawn of the same template hands back that
  // very object.
  EXPECT_EQ(text("return tostring(PoolManager.SpawnTemplate(template) == a)"), "true");
  EXPECT_EQ(text("return tostring(a.transform.parent == PoolManager.objRoot.transform)"), "true");
}

}  // namespace
