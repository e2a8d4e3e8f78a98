#pragma once
// Internals shared by the state wrapper, the marshalling templates and the registration DSL.
// Nothing here is meant for code outside the binding layer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/Object.h"
#include "engine/lua/Lua.h"

namespace engine::lua {

class LuaState;
class LuaError;

// Reads a script by name: its bytes, or nothing when there is no such script.
using ScriptReader = std::function<std::optional<std::vector<uint8_t>>(const std::string& name)>;

namespace detail {

struct ClassInfo;

// Dense per-C++-type index, used to find a type's class in a state without hashing.
size_t nextTypeIndex();
template <class T>
size_t typeIndex() {
  static const size_t index = nextTypeIndex();
  return index;
}

// One class registered in one state.
struct ClassInfo {
  std::string name;       // full script name ("MyRichText.RichText")
  std::string shortName;  // last part ("RichText")
  size_t index = 0;       // typeIndex<T>()
  const std::type_info* cppType = nullptr;
  ClassInfo* base = nullptr;
  void* (*upcast)(void*) = nullptr;                             // pointer to this class -> pointer to base
  const engine::TypeInfo* engineType = nullptr;                 // set for engine objects (script handles)
  bool valueType = false;                                       // pushed by copy; see ClassBuilder
  void* (*copyNew)(void* storage, const void* from) = nullptr;  // copy-construct into storage
  void (*destroy)(void*) = nullptr;
  size_t size = 0, align = 0;
  std::vector<ClassInfo*> derived;

  // Registry references of the class's tables.
  int classTable = LUA_NOREF;  // script-visible table: methods, static functions, nested types
  int metatable = LUA_NOREF;   // metatable of instances (userdata) or of the handle ctype
  int getters = LUA_NOREF, setters = LUA_NOREF;
  int staticGetters = LUA_NOREF, staticSetters = LUA_NOREF;
  int handleCtor = LUA_NOREF;    // FFI constructor of the handle ctype (engine objects)
  int indexClosure = LUA_NOREF;  // the __index function that also reads properties
  // Instances of a class without properties index the class table directly (the fastest
  // method lookup); the first property switches them to indexClosure.
  bool propertyIndex = false;
  int typeObject = LUA_NOREF;

  // Members declared by this class itself (not inherited), per table.
  std::set<std::string> own[5];  // methods, getters, setters, static getters, static setters
};

enum class BoxKind : uint8_t { Borrowed, Owned, Shared };

inline constexpr uint64_t kBoxMagic = 0x31786f4276726148ull;  // "HarvBox1"

// The payload of every userdata made for a bound class.
struct Box {
  uint64_t magic;
  const ClassInfo* cls;
  void* ptr;            // the object, as a pointer to cls's C++ type
  void (*dtor)(void*);  // destroys the owned value or the shared_ptr in storage; may be null
  void* storage;        // owned value or std::shared_ptr<void>
  BoxKind kind;
};

// Per-state data. Shared with every LuaRef so that references know when their state is gone.
struct Core : std::enable_shared_from_this<Core> {
  lua_State* L = nullptr;
  LuaState* wrapper = nullptr;
  bool closing = false;
  std::thread::id owner = std::this_thread::get_id();

  std::vector<std::unique_ptr<ClassInfo>> classes;
  std::vector<ClassInfo*> byIndex;  // typeIndex -> class
  std::unordered_map<std::type_index, ClassInfo*> byRtti;
  std::unordered_map<const engine::TypeInfo*, ClassInfo*> byEngineType;
  mutable std::unordered_map<const engine::TypeInfo*, ClassInfo*> engineLookup;  // resolved bases

  int flagsRef = LUA_NOREF;              // table { indexErrors = bool }
  int objectCacheRef = LUA_NOREF;        // weak values: lightuserdata(ptr) -> userdata
  int handleCacheRef = LUA_NOREF;        // weak values: slot -> handle cdata
  int classOfRef = LUA_NOREF;            // class table -> lightuserdata(ClassInfo)
  int indexFactoryRef = LUA_NOREF;       // Lua function building __index/__newindex closures
  int handleTypeFactoryRef = LUA_NOREF;  // Lua function making a handle ctype for a class
  int typeMetaRef = LUA_NOREF;           // metatable of type objects
  int typeCacheRef = LUA_NOREF;          // lightuserdata(TypeInfo) -> type object, for unbound types
  int callbackMetaRef = LUA_NOREF;       // metatable of host-callback upvalues

  bool indexErrors = true;
  ScriptReader reader;
  std::function<void(const LuaError&)> errorReporter;  // errors nobody called for
  int resumeDepth = 0;                                 // coroutines being resumed from the host right now
  int errorHandlerRef = LUA_NOREF;                     // message handler of protected calls
  const engine::Object* routineOwner = nullptr;
  std::set<uint64_t> routineEntries;  // runner entries scheduled by this state's coroutines

  std::string pendingTraceback;  // written by the error handler, read right after the failing call

  std::mutex unrefMutex;
  std::vector<int> pendingUnrefs;  // references released on another thread

  ClassInfo* find(size_t index) const { return index < byIndex.size() ? byIndex[index] : nullptr; }
  ClassInfo* findEngine(const engine::TypeInfo* type) const;  // nearest registered base
  void releaseRef(int ref);                                   // any thread
  void flushUnrefs();                                         // owner thread
};

// The core of the state that L belongs to (any of its threads). Null for foreign states.
Core* coreOf(lua_State* L);

}  // namespace detail
}  // namespace engine::lua
