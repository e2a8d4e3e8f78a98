// Every module's script bindings register on a fresh state by themselves, in any order and any
// number of times: each registers what it builds on, once. A module that forgot a base would fail
// here with "the base class ... must be registered first" or leave its base's members unreadable.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "assets/AssetsBindings.h"
#include "base/BaseBindings.h"
#include "boot/DriverBindings.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "input/InputBindings.h"
#include "io/IoBindings.h"
#include "net/NetBindings.h"
#include "platform/PlatformBindings.h"
#include "script/ScriptBindings.h"
#include "time/TimeBindings.h"
#include "update/UpdateBindings.h"
#include "util/UtilBindings.h"

namespace {

using engine::lua::LuaState;

struct Module {
  const char* name;
  void (*registerBindings)(LuaState&);
  // A Lua expression that is true only when the module and the bases its classes use are there.
  const char* probe;
};

const std::vector<Module>& modules() {
  static const std::vector<Module> all = {
      {"util", &halvorn::RegisterUtilBindings, "type(DCompress.compress_gz) == 'function'"},
      {"base", &halvorn::RegisterBaseBindings,
       "type(EngineGlobal.GetPlatformName) == 'function' and type(HalvornBehaviour) == 'table' "
       "and type(Engine.Behaviour) == 'table'"},
      {"time", &halvorn::RegisterTimeBindings,
       "type(DTimer.TimerInfo.New) == 'function' and type(MonoNewSingleton_DTimer) == 'table'"},
      {"script", &halvorn::RegisterScriptBindings, "type(LuaMgr) == 'table' and type(Engine.GameObject) == 'table'"},
      {"io", &halvorn::RegisterIoBindings,
       "type(DFileUtil.FileExists) == 'function' and type(DCompress) == 'table' and type(DUtil.AngleSigned) == "
       "'function' and type(Engine.Vector3) == 'table'"},
      {"net", &halvorn::RegisterNetBindings, "type(NetHandler2) == 'table' and type(HalvornObject) == 'table'"},
      {"assets", &halvorn::RegisterAssetsBindings,
       "type(LoadManager) == 'table' and type(SingletonComponent_LoadManager) == 'table'"},
      {"update", &halvorn::RegisterUpdateBindings,
       "type(UpdateManager.MakeVerCode) == 'function' and type(MonoNewSingleton_UpdateManager) == 'table'"},
      {"platform", &halvorn::RegisterPlatformBindings, "type(QuickSdk.SdkUser.New) == 'function'"},
      {"input", &halvorn::RegisterInputBindings,
       "type(DClick.Gesture) == 'table' and type(GameInput) == 'table' and type(UIAudio) == 'table' and "
       "type(Engine.EventSystems.PointerEventData) == 'table'"},
      {"boot", &halvorn::RegisterDriverBindings,
       "type(GameMain) == 'table' and type(MonoSingleton_GameMain) == 'table' and type(EngineGlobal) == 'table'"},
  };
  return all;
}

bool probe(LuaState& s, const Module& m) {
  auto r = s.doString(std::string("return ") + m.probe, m.name);
  return !r.empty() && r[0].truthy();
}

TEST(BindingRegistration, EachModuleAloneOnAFreshStateTwice) {
  for (const Module& m : modules()) {
    SCOPED_TRACE(m.name);
    engine::Runtime runtime;
    LuaState s;
    ASSERT_NO_THROW(m.registerBindings(s));
    ASSERT_NO_THROW(m.registerBindings(s));
    EXPECT_TRUE(probe(s, m));
  }
}

TEST(BindingRegistration, AllModulesInEitherOrder) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "top down" : "bottom up");
    std::vector<Module> order = modules();
    if (reversed) std::reverse(order.begin(), order.end());
    engine::Runtime runtime;
    LuaState s;
    for (const Module& m : order) ASSERT_NO_THROW(m.registerBindings(s)) << m.name;
    for (const Module& m : order) EXPECT_TRUE(probe(s, m)) << m.name;
  }
}

}  // namespace
