/*
 * Keeps Lua values reachable from host code by parking each in its state's registry, with a
 * RefHolder shared by all copies. A LuaFunction call first passes prepareCall(), which checks the
 * state and the thread, then pushes the function and its arguments, makes a protected call and
 * collects what lies above the starting stack height. LuaValue copies plain values out and wraps
 * the others in a LuaRef.
 */
#include "engine/lua/LuaRef.h"

#include "engine/core/Log.h"
#include "engine/lua/Stack.h"
#include "engine/lua/StateCore.h"

namespace engine::lua {

namespace detail {
// Owns one registry slot, given up through the core when the last copy goes. Holding the core
// keeps its fields readable after the Lua state has closed, which valid() relies on.
struct RefHolder {
  std::shared_ptr<Core> core;
  int ref;
  std::atomic<bool> warned{false};
  RefHolder(std::shared_ptr<Core> c, int r) : core(std::move(c)), ref(r) {}
  ~RefHolder() { core->releaseRef(ref); }
};
}  // namespace detail

LuaRef::LuaRef(lua_State* L, int index) {
  if (!L || lua_isnoneornil(L, index)) return;
  detail::Core* core = detail::coreOf(L);
  if (!core) return;
  // luaL_ref pops what it stores, so a copy is pushed to leave the caller's stack unchanged.
  lua_pushvalue(L, index);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  holder_ = std::make_shared<detail::RefHolder>(core->shared_from_this(), ref);
}

bool LuaRef::valid() const { return holder_ && holder_->core->L && !holder_->core->closing; }

int LuaRef::type() const {
  lua_State* L = state();
  if (!L) return LUA_TNONE;
  lua_rawgeti(L, LUA_REGISTRYINDEX, holder_->ref);
  int t = lua_type(L, -1);
  lua_pop(L, 1);
  return t;
}

void LuaRef::push(lua_State* L) const {
  // A slot number means something only in its own state's registry; in another state it could
  // fetch an unrelated value, so nil is pushed instead.
  if (!valid() || detail::coreOf(L) != holder_->core.get()) {
    lua_pushnil(L);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, holder_->ref);
}

lua_State* LuaRef::state() const { return valid() ? holder_->core->L : nullptr; }

bool LuaRef::onOwnerThread() const { return valid() && std::this_thread::get_id() == holder_->core->owner; }

std::shared_ptr<detail::Core> LuaRef::core() const { return holder_ ? holder_->core : nullptr; }

bool operator==(const LuaRef& a, const LuaRef& b) {
  if (a.holder_ == b.holder_) return true;
  // Two references that are not valid compare equal, whatever they once held.
  if (!a.valid() || !b.valid()) return !a.valid() && !b.valid();
  if (a.holder_->core != b.holder_->core) return false;
  lua_State* L = a.state();
  a.push(L);
  b.push(L);
  // Separate slots can hold the same value, so the values themselves are compared, without running
  // __eq.
  bool eq = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return eq;
}

lua_State* LuaFunction::prepareCall() const {
  if (!holder_) return nullptr;
  detail::Core& c = *holder_->core;
  if (!c.L || c.closing) {
    // exchange() returns the earlier value, so only one caller logs, even across threads; copies
    // share the flag.
    if (!holder_->warned.exchange(true))
      Log::warning("A script callback was called after its Lua state was closed; the call does nothing");
    return nullptr;
  }
  if (std::this_thread::get_id() != c.owner) {
    Log::error("A script callback was called off its Lua state's thread; the call does nothing");
    return nullptr;
  }
  c.flushUnrefs();
  return c.L;
}

std::vector<LuaValue> LuaFunction::callWith(const std::vector<LuaValue>& args) const {
  lua_State* L = prepareCall();
  if (!L) return {};
  const int base = lua_gettop(L);
  push(L);
  for (const LuaValue& a : args) a.push(L);
  detail::protectedCall(L, static_cast<int>(args.size()), LUA_MULTRET);
  return detail::takeResults(L, base);
}

namespace detail {
std::vector<LuaValue> takeResults(lua_State* L, int base) {
  std::vector<LuaValue> out;
  // With base 3 and a top of 5, the values at 4 and 5 are taken in order, then the stack is cut
  // back to 3.
  for (int i = base + 1, top = lua_gettop(L); i <= top; ++i) out.push_back(LuaValue::fromStack(L, i));
  lua_settop(L, base);
  return out;
}
}  // namespace detail

LuaValue LuaValue::fromStack(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL: return {};
    case LUA_TBOOLEAN: return LuaValue(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER: return LuaValue(static_cast<double>(lua_tonumber(L, index)));
    case LUA_TSTRING: {
      size_t n = 0;
      // The explicit length keeps strings with embedded zero bytes whole.
      const char* s = lua_tolstring(L, index, &n);
      return LuaValue(std::string(s, n));
    }
    default: return LuaValue(LuaRef(L, index));
  }
}

void LuaValue::push(lua_State* L) const {
  // The case numbers follow the order of the alternatives in v_, from 0 for nil to 4 for LuaRef.
  // Reordering the variant means changing them here and in type().
  switch (v_.index()) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, std::get<bool>(v_)); break;
    case 2: lua_pushnumber(L, std::get<double>(v_)); break;
    case 3: {
      const auto& s = std::get<std::string>(v_);
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    default: std::get<LuaRef>(v_).push(L); break;
  }
}

const std::string& LuaValue::toString() const {
  // A static gives the returned reference something lasting to point to when the value is not a
  // string; numbers are not converted.
  static const std::string empty;
  return isString() ? std::get<std::string>(v_) : empty;
}

const LuaRef& LuaValue::toRef() const {
  static const LuaRef none;
  return isRef() ? std::get<LuaRef>(v_) : none;
}

int LuaValue::type() const {
  switch (v_.index()) {
    case 0: return LUA_TNIL;
    case 1: return LUA_TBOOLEAN;
    case 2: return LUA_TNUMBER;
    case 3: return LUA_TSTRING;
    default: return std::get<LuaRef>(v_).type();
  }
}

}  // namespace engine::lua
