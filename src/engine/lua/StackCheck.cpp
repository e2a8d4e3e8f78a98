/*
 * Reached only from the guard's destructor once the top differs from expected_, this builds one
 * message from the captured call site and both counts.
 */
#include "engine/lua/StackCheck.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "engine/core/Log.h"

namespace engine::lua {

void StackCheck::unbalanced() {
  const int actual = lua_gettop(L_);
  const std::string text = std::string(where_.file_name()) + ":" + std::to_string(where_.line()) + " (" +
                           where_.function_name() + ") left the Lua stack at " + std::to_string(actual) +
                           ", expected " + std::to_string(expected_);
#ifndef NDEBUG
  std::fprintf(stderr, "unbalanced Lua stack: %s\n", text.c_str());
  std::abort();
#else
  static std::mutex mutex;
  static std::set<std::pair<std::string, unsigned>> reported;
  bool first;
  {
    std::lock_guard lock(mutex);
    // False for a file and line already in the set, whatever the counts were.
    first = reported.emplace(where_.file_name(), where_.line()).second;
  }
  if (first) Log::error("Unbalanced Lua stack: " + text);
  // With 3 expected and 5 present, the top two values are dropped; a short stack gets no padding.
  if (actual > expected_) lua_settop(L_, expected_);
#endif
}

}  // namespace engine::lua
