#pragma once
// Guards a hand-written piece of glue that pushes onto a Lua stack: the stack must have grown by
// exactly `delta` when the guard goes out of scope. A leak or a missing value is a bug in the
// glue: debug builds stop there with the place and the numbers; release builds log it once per
// place and put the top where it should be, so a player never runs on with a drifting stack.
//
//   engine::lua::StackCheck check(L, 1);  // this function leaves one table on the stack
#include <exception>
#include <source_location>

#include "engine/lua/Lua.h"

namespace engine::lua {

class StackCheck {
 public:
  StackCheck(lua_State* L, int delta, std::source_location where = std::source_location::current())
      : L_(L), expected_(lua_gettop(L) + delta), exceptions_(std::uncaught_exceptions()), where_(where) {}
  // Leaving by an exception is not checked: the code that catches it owns the stack then.
  ~StackCheck() {
    if (lua_gettop(L_) != expected_ && std::uncaught_exceptions() == exceptions_) unbalanced();
  }
  StackCheck(const StackCheck&) = delete;
  StackCheck& operator=(const StackCheck&) = delete;

 private:
  void unbalanced();

  lua_State* L_;
  int expected_;
  int exceptions_;
  std::source_location where_;
};

}  // namespace engine::lua
