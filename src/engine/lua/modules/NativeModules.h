#pragma once
// The native Lua modules of every host state.
//
// From Debian's packages: cjson / cjson.safe (lua-cjson), socket.core / mime.core (LuaSocket),
// lpeg, md5.core; bit is LuaJIT's own. Ours (this folder): pb and protobuf.c (Protocol Buffers),
// struct, utf8 (Lua 5.3's library), crypt (base64, hex, SHA-1, HMAC-SHA1), mt_random (Mersenne
// Twister). Script-side documentation: docs/scripting.md.
#include "engine/lua/Lua.h"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
int luaopen_lpeg(lua_State* L);
int luaopen_md5_core(lua_State* L);
int luaopen_pb(lua_State* L);
int luaopen_protobuf_c(lua_State* L);
int luaopen_struct(lua_State* L);
int luaopen_crypt(lua_State* L);
int luaopen_utf8(lua_State* L);
// Returns the module table without registering it anywhere.
int luaopen_mt_random(lua_State* L);
}

namespace engine::lua {

class LuaState;

// Stores cjson and cjson.safe in package.loaded.
void openJsonModules(LuaState& state);
// Registers socket.core and mime.core as preloads (require loads them) and marks the socket
// modules open.
void preloadSocketModules(LuaState& state);
// Opens pb, protobuf.c, lpeg, bit, struct, crypt, md5.core, utf8 and mt_random in that order;
// mt_random goes to package.loaded["mt_random"] (it sets no global).
void openRuntimeModules(LuaState& state);
// All of the above, then empties the stack.
void openNativeModules(LuaState& state);

}  // namespace engine::lua
