#include "player/Bindings.h"

#include "assets/AssetsBindings.h"
#include "base/BaseBindings.h"
#include "boot/DriverBindings.h"
#include "net/NetBindings.h"
#include "platform/PlatformBindings.h"
#include "time/TimeBindings.h"
#include "update/UpdateBindings.h"
#include "io/IoBindings.h"

#include "engine/core/App.h"

namespace halvorn {
namespace {

int exitFn(lua_State* L) {
  int code = 0;
  if (lua_isboolean(L, 1))
    code = lua_toboolean(L, 1) ? 0 : 1;
  else
    code = static_cast<int>(luaL_optnumber(L, 1, 0));
  engine::App::quit(code);
  return 0;
}

}  // namespace

void InstallPlayerExit(engine::lua::LuaState& s) {
  lua_State* L = s.L();
  lua_getglobal(L, "os");
  lua_pushcfunction(L, &exitFn);
  lua_setfield(L, -2, "exit");
  lua_pop(L, 1);
}

void RegisterAllBindings(engine::lua::LuaState& s) {
  // Bases before the classes that derive from them (the engine's own bindings are in already).
  RegisterBaseBindings(s);
  RegisterTimeBindings(s);
  RegisterUpdateBindings(s);
  RegisterIoBindings(s);
  RegisterPlatformBindings(s);
  RegisterNetBindings(s);
  RegisterAssetsBindings(s);
  RegisterDriverBindings(s);
  InstallPlayerExit(s);
}

}  // namespace halvorn
