/*
 * Passes the frame hooks to Lua through one relay(), which looks up the global by name at each
 * call, so a script can replace its hook at run time.
 */
#include "engine/lua/LuaLooper.h"

#include "engine/core/Time.h"

namespace engine::lua {

void LuaLooper::update() { relay("Update", 2, Time::deltaTime(), Time::unscaledDeltaTime()); }
void LuaLooper::lateUpdate() { relay("LateUpdate", 0); }
void LuaLooper::fixedUpdate() { relay("FixedUpdate", 1, Time::fixedDeltaTime()); }

void LuaLooper::relay(const char* function, int nargs, double a, double b) {
  // Holding the state for the whole call keeps the object alive even if the script drops its other
  // owners.
  std::shared_ptr<LuaState> state = state_.lock();
  if (!state || state->disposed() || !state->started()) return;
  lua_State* L = state->L();
  const int top = lua_gettop(L);
  lua_pushstring(L, function);
  // The raw lookup runs no metamethods, so an __index on the globals table cannot raise an error
  // here, outside the try.
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    lua_settop(L, top);
    return;
  }
  if (nargs > 0) lua_pushnumber(L, a);
  if (nargs > 1) lua_pushnumber(L, b);
  try {
    detail::protectedCall(L, nargs, 0);
  } catch (const LuaError& e) {
    // The state may have been replaced by the script itself; report to whoever is current.
    if (!state->disposed()) state->reportError(e);
    return;
  }
  if (!state->disposed()) lua_settop(L, top);
}

}  // namespace engine::lua
