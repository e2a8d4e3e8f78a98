#pragma once
// Script handles to engine objects.
//
// A handle is an FFI cdata value holding a slot number, the slot's generation and a check word.
// The slots live in one process-wide table (main thread only) that keeps each object's liveness
// record, so a handle whose object was destroyed resolves to null, and a handle can never reach a
// different object that later took the same slot. Handles are cdata rather than userdata because
// LuaJIT consults a cdata's __eq metamethod even when the other operand is nil, which is what lets
// `obj == nil` read true once the object is gone.
#include <cstdint>

#include "engine/core/Object.h"
#include "engine/lua/Lua.h"

namespace engine::lua::detail {

struct HandleId {
  uint32_t slot = 0;
  uint32_t generation = 0;
};

// The slot of a live object (the same slot for the same object while it lives).
HandleId acquireHandle(Object* object);
// The object in a slot, or null when the slot was reused or its object destroyed.
Object* resolveHandle(HandleId id);
uint32_t handleCheckWord(HandleId id);

// Reads the handle at a stack index. False when the value is not a handle made by this layer.
bool readHandle(lua_State* L, int index, HandleId& out);
// Writes a handle's words into the payload of a freshly made handle cdata.
void writeHandle(lua_State* L, int index, HandleId id);

// Number of slots in use (for tests of slot reuse).
size_t handleSlotsInUse();

// The object behind the handle at `index`: null for nil, for a destroyed object and for values
// that are not handles; `isHandle` tells the last case apart.
inline Object* toObject(lua_State* L, int index, bool* isHandle = nullptr) {
  HandleId id;
  if (!readHandle(L, index, id)) {
    if (isHandle) *isHandle = false;
    return nullptr;
  }
  if (isHandle) *isHandle = true;
  return resolveHandle(id);
}

}  // namespace engine::lua::detail
