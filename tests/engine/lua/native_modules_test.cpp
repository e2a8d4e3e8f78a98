// Opening the native modules into a state.
#include <gtest/gtest.h>

#include "engine/lua/LuaState.h"
#include "engine/lua/modules/NativeModules.h"

namespace {

using engine::lua::LuaState;

TEST(NativeModules, EveryModuleIsReachableAfterOpening) {
  LuaState s;
  // A new state starts without sockets; opening the native modules is what turns them on, and it
  // must leave nothing on the Lua stack.
  EXPECT_FALSE(s.socketsOpen());
  engine::lua::openNativeModules(s);
  EXPECT_TRUE(s.socketsOpen());
  EXPECT_EQ(s.top(), 0);
  const char* modules[] = {"cjson", "cjson.safe", "socket.core", "mime.core", "lpeg", "bit",      "md5.core",
                           "pb",    "protobuf.c", "struct",      "crypt",     "utf8", "mt_random"};
  for (const char* m : modules) {
    // Asking through require covers modules that set no global. The module name is attached to
    // each check to show which one failed.
    auto r = s.doString(std::string("return type(require('") + m + "'))");
    ASSERT_EQ(r.size(), 1u) << m;
    EXPECT_EQ(r[0].toString(), "table") << m;
  }
  // Modules that register globals do so; mt_random leaves none behind.
  auto g = s.doString(
      "return pb ~= nil, struct ~= nil, utf8 ~= nil, crypt ~= nil, rawget(_G, 'mt_random') == nil, "
      "rawget(_G, 'ForTempGlobalSet') == nil");
  // Each of the six results is a condition that must hold. The last two use rawget so that a
  // metatable on the globals cannot affect the lookup.
  ASSERT_EQ(g.size(), 6u);
  for (const auto& v : g) EXPECT_TRUE(v.toBoolean());
}

TEST(NativeModules, CodecErrorsReachTheHostAsLuaErrors) {
  LuaState s;
  engine::lua::openNativeModules(s);
  // The error is raised in native code called from Lua and must arrive as a LuaError with its text
  // intact; the stack has to be empty again afterwards.
  try {
    s.doString("return pb.decode('x.Y', '')");
    FAIL();
  } catch (const engine::lua::LuaError& e) {
    EXPECT_NE(e.message().find("pb.decode: unknown message type 'x.Y'"), std::string::npos) << e.message();
  }
  EXPECT_EQ(s.top(), 0);
}

}  // namespace
