#pragma once
// LuaJIT's C API (Lua 5.1 plus the 5.2 additions LuaJIT offers) with C linkage.
#include <lua.hpp>

namespace engine::lua {

// lua_type() of an FFI cdata value; LuaJIT's headers do not name it.
inline constexpr int kTypeCdata = 10;

}  // namespace engine::lua
