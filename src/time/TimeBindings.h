#pragma once
// Script bindings of the timer service: DTimer, DTimer.TimerInfo, MonoSingleton_DTimer and
// MonoNewSingleton_DTimer. Register after the boot bindings (DTimer derives from HalvornBehaviour).
//
// Script functions become DTimer::CompleteCallback / DTimer::FinishPredicate. A timer's Param is
// an array table on the script side and a ValueArray on the host side: each element travels as
// the script's own value (tables and functions by reference), so the callback receives the values
// the script put in. An empty array reads as nil, and nil sets an empty one.
#include <any>
#include <string>

#include "engine/lua/LuaState.h"
#include "time/ValueArray.h"

namespace halvorn {

void RegisterTimeBindings(engine::lua::LuaState& state);

}  // namespace halvorn

namespace engine::lua {

// ValueArray <-> array table. Declared here, beside the bindings, so that every binding file that
// passes a ValueArray sees the same conversion.
template <>
struct Stack<halvorn::ValueArray> {
  static bool is(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_type(L, i) == LUA_TTABLE; }
  static halvorn::ValueArray get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return {};
    if (lua_type(L, i) != LUA_TTABLE) throw ArgError{i, "table"};
    const int abs = i > 0 ? i : lua_gettop(L) + i + 1;
    const size_t n = lua_objlen(L, abs);
    halvorn::ValueArray out;
    out.reserve(n);
    for (size_t k = 1; k <= n; ++k) {
      lua_rawgeti(L, abs, static_cast<int>(k));
      out.emplace_back(LuaValue::fromStack(L, -1));
      lua_pop(L, 1);
    }
    return out;
  }
  static void push(lua_State* L, const halvorn::ValueArray& values) {
    if (values.empty()) {
      lua_pushnil(L);
      return;
    }
    lua_createtable(L, static_cast<int>(values.size()), 0);
    int k = 1;
    for (const std::any& v : values) {
      pushAny(L, v);
      lua_rawseti(L, -2, k++);
    }
  }

 private:
  // Script values come back as they went in; plain host values the host put in become their Lua
  // form; anything else reads as nil.
  static void pushAny(lua_State* L, const std::any& v) {
    if (auto* p = std::any_cast<LuaValue>(&v)) return p->push(L);
    if (auto* p = std::any_cast<LuaRef>(&v)) return p->push(L);
    if (auto* p = std::any_cast<bool>(&v)) return lua_pushboolean(L, *p ? 1 : 0);
    if (auto* p = std::any_cast<double>(&v)) return lua_pushnumber(L, *p);
    if (auto* p = std::any_cast<float>(&v)) return lua_pushnumber(L, *p);
    if (auto* p = std::any_cast<int32_t>(&v)) return lua_pushnumber(L, *p);
    if (auto* p = std::any_cast<int64_t>(&v)) return lua_pushnumber(L, static_cast<lua_Number>(*p));
    if (auto* p = std::any_cast<std::string>(&v)) return lua_pushlstring(L, p->data(), p->size());
    if (auto* p = std::any_cast<const char*>(&v)) return lua_pushstring(L, *p);
    lua_pushnil(L);
  }
};

}  // namespace engine::lua
