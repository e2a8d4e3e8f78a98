#include "engine/lua/modules/NativeModules.h"

#include "engine/lua/LuaState.h"

namespace engine::lua {

void openJsonModules(LuaState& state) {
  lua_State* L = state.L();
  const int top = lua_gettop(L);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  luaopen_cjson(L);
  lua_setfield(L, top + 1, "cjson");
  lua_settop(L, top + 1);
  luaopen_cjson_safe(L);
  lua_setfield(L, top + 1, "cjson.safe");
  lua_settop(L, top);
}

void preloadSocketModules(LuaState& state) {
  state.setSocketsOpen(true);
  state.beginPreload();
  state.regFunction("socket.core", &luaopen_socket_core);
  state.regFunction("mime.core", &luaopen_mime_core);
  state.endPreload();
}

void openRuntimeModules(LuaState& state) {
  lua_State* L = state.L();
  struct Opener {
    const char* name;
    lua_CFunction open;
  };
  const Opener openers[] = {{"pb", &luaopen_pb},
                            {"protobuf.c", &luaopen_protobuf_c},
                            {"lpeg", &luaopen_lpeg},
                            {"bit", &luaopen_bit},
                            {"struct", &luaopen_struct},
                            {"crypt", &luaopen_crypt},
                            {"md5.core", &luaopen_md5_core},
                            {"utf8", &luaopen_utf8}};
  for (const Opener& o : openers) {
    const int top = lua_gettop(L);
    lua_pushcfunction(L, o.open);
    lua_call(L, 0, 1);
    // Most openers register their module themselves; md5.core only returns it, so record it in
    // package.loaded (when the opener did not) to make require("md5.core") find it.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, o.name);
    if (lua_isnil(L, -1) && lua_istable(L, -3)) {
      lua_pop(L, 1);
      lua_pushvalue(L, -2);
      lua_setfield(L, -2, o.name);
    }
    lua_settop(L, top);
  }
  // mt_random registers nothing itself: its table goes to package.loaded through a global that
  // is removed again, so that require("mt_random") finds it.
  const int top = lua_gettop(L);
  lua_pushcfunction(L, &luaopen_mt_random);
  lua_call(L, 0, 1);
  lua_setglobal(L, "ForTempGlobalSet");
  lua_settop(L, top);
  state.doString("package.loaded[\"mt_random\"] = ForTempGlobalSet; ForTempGlobalSet = nil", "=modules");
}

void openNativeModules(LuaState& state) {
  openJsonModules(state);
  preloadSocketModules(state);
  openRuntimeModules(state);
  state.setTop(0);
}

}  // namespace engine::lua
