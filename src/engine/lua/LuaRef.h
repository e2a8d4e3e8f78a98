#pragma once
// Host-side references to values of a Lua state.
//
//  LuaRef       any Lua value held in the registry of its state. Copies share one registry slot.
//  LuaFunction  a script function the host can call with host values. It becomes inert once its
//               state is disposed: the first call after that logs one line, every call returns
//               empty results and nothing runs.
//  LuaTable     a script table with typed get/set.
//  LuaValue     a Lua value as a host value: nil, boolean, number, string, or a LuaRef for the rest.
//
// Main thread only, except that the last copy of a reference may be released on any thread (the
// registry slot is then freed the next time the state runs on its own thread).
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/lua/Lua.h"
#include "engine/lua/LuaError.h"

namespace engine::lua {

namespace detail {
struct Core;
struct RefHolder;
}  // namespace detail

class LuaRef {
 public:
  LuaRef() = default;
  // References the value at `index` of L's stack (nil gives an empty reference).
  LuaRef(lua_State* L, int index);

  // True when the reference holds a value and its state is still open.
  bool valid() const;
  explicit operator bool() const { return valid(); }
  // lua_type() of the value; LUA_TNONE when not valid.
  int type() const;
  // Pushes the value (nil when not valid). L must belong to the same state.
  void push(lua_State* L) const;
  // The main thread of the value's state, or null when it is closed.
  lua_State* state() const;
  // True when the value's state is open and the calling thread is the one that owns it: the only
  // thread that may call into it. Callbacks run from other threads check this first.
  bool onOwnerThread() const;
  std::shared_ptr<detail::Core> core() const;
  void reset() { holder_.reset(); }

  friend bool operator==(const LuaRef& a, const LuaRef& b);

 protected:
  std::shared_ptr<detail::RefHolder> holder_;
};

class LuaValue;

class LuaFunction : public LuaRef {
 public:
  LuaFunction() = default;
  LuaFunction(lua_State* L, int index) : LuaRef(L, index) {}
  explicit LuaFunction(LuaRef ref) : LuaRef(std::move(ref)) {}

  // Calls with host values and converts the first result to R. Throws LuaError on a script error
  // or when the result does not convert. Inert (returns R{}) once the state is disposed.
  template <class R = void, class... Args>
  R call(Args&&... args) const;
  // Calls with host values and returns every result.
  template <class... Args>
  std::vector<LuaValue> callValues(Args&&... args) const;
  // The same with arguments known only at run time.
  std::vector<LuaValue> callWith(const std::vector<LuaValue>& args) const;

  // Used by call(): the state to call in, or null (with the one-time log line) when inert.
  lua_State* prepareCall() const;
};

class LuaTable : public LuaRef {
 public:
  LuaTable() = default;
  LuaTable(lua_State* L, int index) : LuaRef(L, index) {}
  explicit LuaTable(LuaRef ref) : LuaRef(std::move(ref)) {}

  template <class T, class K>
  T get(const K& key) const;
  template <class K, class V>
  void set(const K& key, const V& value) const;
};

class LuaValue {
 public:
  LuaValue() = default;
  LuaValue(std::nullptr_t) {}
  LuaValue(bool b) : v_(b) {}
  LuaValue(double n) : v_(n) {}
  LuaValue(int n) : v_(static_cast<double>(n)) {}
  LuaValue(int64_t n) : v_(static_cast<double>(n)) {}
  LuaValue(std::string s) : v_(std::move(s)) {}
  LuaValue(const char* s) : v_(std::string(s)) {}
  LuaValue(LuaRef r) : v_(std::move(r)) {}

  static LuaValue fromStack(lua_State* L, int index);
  void push(lua_State* L) const;

  bool isNil() const { return std::holds_alternative<std::monostate>(v_); }
  bool isBoolean() const { return std::holds_alternative<bool>(v_); }
  bool isNumber() const { return std::holds_alternative<double>(v_); }
  bool isString() const { return std::holds_alternative<std::string>(v_); }
  bool isRef() const { return std::holds_alternative<LuaRef>(v_); }
  // Lua truthiness: everything but nil and false.
  bool truthy() const { return !isNil() && !(isBoolean() && !std::get<bool>(v_)); }
  bool toBoolean() const { return truthy(); }
  double toNumber(double fallback = 0) const { return isNumber() ? std::get<double>(v_) : fallback; }
  const std::string& toString() const;
  const LuaRef& toRef() const;
  // lua_type() of the value.
  int type() const;

 private:
  std::variant<std::monostate, bool, double, std::string, LuaRef> v_;
};

}  // namespace engine::lua
