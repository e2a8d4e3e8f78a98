// The runtime side of the registration DSL: class tables, boxes, handles, type objects and the
// error texts of bound calls.
#include <cxxabi.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "engine/lua/Class.h"
#include "engine/lua/LuaState.h"

namespace engine::lua {

// Joins the parts with underscores: "List" with "int" and "string" gives "List_int_string".
// Without arguments the name comes back unchanged.
std::string genericName(std::string_view generic, std::initializer_list<std::string_view> arguments) {
  std::string out(generic);
  for (auto a : arguments) {
    out += '_';
    out += a;
  }
  return out;
}

namespace detail {
namespace {

// The message of the failing bound call, kept outside the call's frame so that nothing with a
// destructor is alive when lua_error unwinds.
thread_local std::string g_error;

// Stored as the first field of a type object's userdata, where toTypeObject looks for it to tell
// type objects from boxes and other userdata.
constexpr uint64_t kTypeMagic = 0x31657079547672ull;
constexpr uint64_t kHolderMagic = 0x31646c6f48767248ull;

// What typeof returns to a script. The class is null for an engine type that has no script class,
// and the engine type is null for a class that is not an engine object. It holds only plain
// pointers, so its metatable needs no __gc.
struct TypeObject {
  uint64_t magic;
  const ClassInfo* cls;
  const engine::TypeInfo* engineType;
};

// The demangler allocates its result with malloc, hence the free. If it fails, the mangled name is
// used.
std::string demangle(const std::type_info& t) {
  int status = 0;
  char* s = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && s ? s : t.name();
  std::free(s);
  return out;
}

void getRef(lua_State* L, int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }

// Methods live in the class table itself, next to constants and nested names; only the getters and
// setters have tables of their own.
int tableRef(const ClassInfo* c, int table) {
  switch (table) {
    case kMethods: return c->classTable;
    case kGetters: return c->getters;
    case kSetters: return c->setters;
    case kStaticGetters: return c->staticGetters;
    default: return c->staticSetters;
  }
}

// A class counts as derived from itself.
bool derivesFrom(const ClassInfo* c, const ClassInfo* base) {
  for (; c; c = c->base)
    if (c == base) return true;
  return false;
}

TypeObject* toTypeObject(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
  auto* t = static_cast<TypeObject*>(lua_touserdata(L, index));
  return t->magic == kTypeMagic ? t : nullptr;
}

// Pushes the table at a dotted path from the globals, making missing tables.
void pushPathTable(lua_State* L, std::string_view name) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  size_t start = 0;
  // Each round starts with the parent table on top of the stack and ends with the child in its
  // place. For "Engine.Touch" that is the globals, then Engine, then Touch, which is left for the
  // caller.
  while (true) {
    size_t dot = name.find('.', start);
    std::string_view part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) throw std::logic_error("bad script name '" + std::string(name) + "'");
    lua_pushlstring(L, part.data(), part.size());
    // Raw access passes by the metatables of classes and enums, which could raise an error for a
    // missing name or refuse the new table.
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlstring(L, part.data(), part.size());
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    } else if (!lua_istable(L, -1)) {
      lua_pop(L, 2);
      throw std::logic_error("script name '" + std::string(name) + "' is taken by a value that is not a table");
    }
    lua_remove(L, -2);
    if (dot == std::string_view::npos) return;
    start = dot + 1;
  }
}

// Level 0 is the bound C function that is running. Its name comes from how the call was written,
// so the same function can have different names, or "?" when Lua has none. The method flag is set
// for calls with a colon, where self takes the first stack slot.
std::string callee(lua_State* L, bool* isMethod) {
  lua_Debug ar;
  *isMethod = false;
  if (!lua_getstack(L, 0, &ar)) return "?";
  lua_getinfo(L, "n", &ar);
  *isMethod = ar.namewhat && std::strcmp(ar.namewhat, "method") == 0;
  return ar.name ? ar.name : "?";
}

// Level 1 is the caller of the bound function, so the text is the script's "chunk:line: ", or
// empty when the caller has no line information.
std::string where(lua_State* L) {
  luaL_where(L, 1);
  std::string s = lua_tostring(L, -1);
  lua_pop(L, 1);
  return s;
}

// Allocates a box with optional room for a value behind it and leaves it on the stack. Nothing is
// constructed in that room, and the object pointer and destructor stay null: the caller constructs
// the value first and sets the destructor afterwards, so a collection in between destroys nothing.
Box* newBox(lua_State* L, const ClassInfo* cls, BoxKind kind, size_t size, size_t align) {
  if (align < alignof(void*)) align = alignof(void*);
  size_t total = sizeof(Box) + (size ? size + align : 0);
  void* ud = lua_newuserdata(L, total);
  Box* b = new (ud) Box{kBoxMagic, cls, nullptr, nullptr, nullptr, kind};
  if (size) {
    auto s = reinterpret_cast<uintptr_t>(b + 1);
    // Rounds up to the next multiple of the alignment, which must be a power of two: for 16,
    // address 0x1008 becomes 0x1010. The extra align bytes in the total make room for this shift.
    s = (s + align - 1) & ~(static_cast<uintptr_t>(align) - 1);
    b->storage = reinterpret_cast<void*>(s);
  }
  getRef(L, cls->metatable);
  lua_setmetatable(L, -2);
  return b;
}

// Looks a cached userdata up by object address; leaves it on the stack and returns it, or
// returns null leaving nothing.
Box* cachedBox(lua_State* L, Core* core, void* ptr, const ClassInfo* cls, bool wantShared) {
  getRef(L, core->objectCacheRef);
  lua_pushlightuserdata(L, ptr);
  lua_rawget(L, -2);
  Box* b = toBox(L, -1);
  // The address alone is not enough, since an object and its first member share one: the cached
  // box must also be of the wanted class or derived from it. A borrowed box cannot stand in for a
  // shared one because it keeps nothing alive.
  if (b && b->ptr == ptr && derivesFrom(b->cls, cls) && (!wantShared || b->kind == BoxKind::Shared)) {
    lua_remove(L, -2);
    return b;
  }
  lua_pop(L, 2);
  return nullptr;
}

// Stores the box on top of the stack under the object's address, replacing an earlier entry, and
// leaves the box where it is.
void cacheTop(lua_State* L, Core* core, void* ptr) {
  getRef(L, core->objectCacheRef);
  lua_pushlightuserdata(L, ptr);
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// Borrowed boxes have no destructor, so the C++ object is left alone. Clearing the destructor and
// the magic makes a second call on the same box do nothing.
int boxGc(lua_State* L) {
  auto* b = static_cast<Box*>(lua_touserdata(L, 1));
  if (b && b->magic == kBoxMagic) {
    if (b->dtor) b->dtor(b->storage);
    b->dtor = nullptr;
    b->magic = 0;
  }
  return 0;
}

int holderGc(lua_State* L) {
  auto* h = static_cast<HolderHeader*>(lua_touserdata(L, 1));
  if (h && h->dtor) {
    h->dtor(h->storage);
    h->dtor = nullptr;
  }
  return 0;
}

// Compares object addresses, not contents, so two owned boxes with equal values differ. A class
// can replace this through setMetamethod.
int boxEq(lua_State* L) {
  Box* a = toBox(L, 1);
  Box* b = toBox(L, 2);
  lua_pushboolean(L, a && b && a->ptr == b->ptr);
  return 1;
}

int boxToString(lua_State* L) {
  Box* b = toBox(L, 1);
  if (!b) {
    lua_pushstring(L, "?");
    return 1;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, ": %p", b->ptr);
  std::string s = b->cls->name + buf;
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

// Handle equality: the same live object, or both absent (nil or destroyed).
int handleEq(lua_State* L) {
  bool ha = false, hb = false;
  engine::Object* a = toObject(L, 1, &ha);
  engine::Object* b = toObject(L, 2, &hb);
  // LuaJIT also calls a ctype's __eq when the other side is not a handle, so comparing with nil
  // gets here. A destroyed handle equals nil and any other destroyed handle.
  bool absentA = lua_isnoneornil(L, 1) || (ha && !a);
  bool absentB = lua_isnoneornil(L, 2) || (hb && !b);
  if (absentA || absentB)
    lua_pushboolean(L, absentA && absentB);
  else
    lua_pushboolean(L, ha && hb && a == b);
  return 1;
}

// Gives the object's name and its type, as in "Door (Engine.GameObject)". If neither the type nor
// a base of it has a script class, the engine's own type name is used.
int handleToString(lua_State* L) {
  bool isHandle = false;
  engine::Object* o = toObject(L, 1, &isHandle);
  if (!o) {
    lua_pushstring(L, "null");
    return 1;
  }
  Core* core = coreOf(L);
  const ClassInfo* c = core ? core->findEngine(&o->type()) : nullptr;
  std::string s = o->name() + " (" + (c ? c->name : std::string(o->type().name)) + ")";
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

// True for nil, a missing argument and a handle whose object is destroyed; false for other values,
// such as a number or a box.
int isNull(lua_State* L) {
  bool isHandle = false;
  engine::Object* o = toObject(L, 1, &isHandle);
  lua_pushboolean(L, lua_isnoneornil(L, 1) || (isHandle && !o));
  return 1;
}

int writeOnlyGetter(lua_State* L) {
  // The position goes onto the Lua stack at once, so the temporary string is gone before lua_error
  // leaves the function without returning.
  lua_pushstring(L, where(L).c_str());
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_concat(L, 2);
  return lua_error(L);
}

// Calls the function directly and not through lua_call, so it sees the thunk's own arguments and
// its result count is passed on as it is.
int rawThunk(lua_State* L) {
  return guarded(L, [L] {
    auto f = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(1)));
    return f(L);
  });
}

int intToEnum(lua_State* L) {
  // With a colon the enum table is the first argument and the number the second. Enum values are
  // plain numbers, so the number is returned without a check that the enum has it.
  int arg = lua_istable(L, 1) ? 2 : 1;  // EngineGlobal.LuaMode.IntToEnum(3) or :IntToEnum(3)
  if (!lua_isnumber(L, arg)) return luaL_argerror(L, arg, "number expected");
  lua_pushnumber(L, lua_tonumber(L, arg));
  return 1;
}

// Answers only Name and FullName: for the class Engine.Touch these are "Touch" and "Engine.Touch".
// Other keys read as nil.
int typeIndexMeta(lua_State* L) {
  TypeObject* t = toTypeObject(L, 1);
  const char* key = lua_tostring(L, 2);
  if (!t || !key) return 0;
  std::string full = t->cls ? t->cls->name : (t->engineType ? t->engineType->name : "?");
  if (std::strcmp(key, "Name") == 0) {
    std::string shortName = t->cls ? t->cls->shortName : full;
    lua_pushlstring(L, shortName.data(), shortName.size());
    return 1;
  }
  if (std::strcmp(key, "FullName") == 0) {
    lua_pushlstring(L, full.data(), full.size());
    return 1;
  }
  return 0;
}

int typeToString(lua_State* L) {
  TypeObject* t = toTypeObject(L, 1);
  std::string full = !t ? "?" : t->cls ? t->cls->name : (t->engineType ? t->engineType->name : "?");
  lua_pushlstring(L, full.data(), full.size());
  return 1;
}

int typeEq(lua_State* L) {
  TypeObject* a = toTypeObject(L, 1);
  TypeObject* b = toTypeObject(L, 2);
  lua_pushboolean(L, a && b && a->cls == b->cls && a->engineType == b->engineType);
  return 1;
}

// Makes the type object on first use and keeps it in the registry, so each later call for the
// class returns the same userdata.
void pushTypeObject(lua_State* L, const ClassInfo* cls) {
  Core* core = coreOf(L);
  if (cls->typeObject != LUA_NOREF) {
    getRef(L, cls->typeObject);
    return;
  }
  auto* t = static_cast<TypeObject*>(lua_newuserdata(L, sizeof(TypeObject)));
  *t = TypeObject{kTypeMagic, cls, cls->engineType};
  getRef(L, core->typeMetaRef);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  const_cast<ClassInfo*>(cls)->typeObject = luaL_ref(L, LUA_REGISTRYINDEX);
}

const ClassInfo* classOfTable(lua_State* L, int index) {
  Core* core = coreOf(L);
  if (!core || !lua_istable(L, index)) return nullptr;
  // The pushes below would shift a relative index, so it is made absolute first: -1 with three
  // values on the stack becomes 3.
  int abs = index > 0 ? index : lua_gettop(L) + index + 1;
  getRef(L, core->classOfRef);
  lua_pushvalue(L, abs);
  lua_rawget(L, -2);
  auto* c = static_cast<const ClassInfo*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return c;
}

// Accepts a type object, which is returned as it is, a class table, a box or a live handle. A
// destroyed handle ends in the argument error, since there is no object left to ask for its type.
int typeofFn(lua_State* L) {
  if (toTypeObject(L, 1)) {
    lua_settop(L, 1);
    return 1;
  }
  if (const ClassInfo* c = classOfTable(L, 1)) {
    pushTypeObject(L, c);
    return 1;
  }
  if (Box* b = toBox(L, 1)) {
    pushTypeObject(L, b->cls);
    return 1;
  }
  if (engine::Object* o = toObject(L, 1)) {
    pushTypeInfo(L, &o->type());
    return 1;
  }
  return luaL_argerror(L, 1, "class expected");
}

}  // namespace

// The counter is shared by the whole process, so a type's index can mean the same in several Lua
// states. Being atomic, it never gives two callers the same number.
size_t nextTypeIndex() {
  static std::atomic<size_t> next{0};
  return next.fetch_add(1);
}

// Finds the script class of the type or of its nearest registered base. The answer is remembered
// for the type asked about; openClass clears these answers, because a new class may be a nearer
// match. A failed search is not remembered.
ClassInfo* Core::findEngine(const engine::TypeInfo* type) const {
  auto it = engineLookup.find(type);
  if (it != engineLookup.end()) return it->second;
  for (const engine::TypeInfo* t = type; t; t = t->base) {
    auto e = byEngineType.find(t);
    if (e != byEngineType.end()) {
      engineLookup[type] = e->second;
      return e->second;
    }
  }
  return nullptr;
}

// The Lua state may be touched only on its owner thread, so a reference released elsewhere is
// queued for flushUnrefs. Once the state is closing nothing needs releasing, as the registry goes
// with it.
void Core::releaseRef(int ref) {
  if (!L || closing || ref == LUA_NOREF || ref == LUA_REFNIL) return;
  if (std::this_thread::get_id() == owner) {
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    return;
  }
  std::lock_guard lock(unrefMutex);
  pendingUnrefs.push_back(ref);
}

// Must run on the owner thread. The queue is swapped out under the lock, so other threads can add
// to it while the references are being released.
void Core::flushUnrefs() {
  std::vector<int> refs;
  {
    std::lock_guard lock(unrefMutex);
    if (pendingUnrefs.empty()) return;
    refs.swap(pendingUnrefs);
  }
  if (!L || closing) return;
  for (int r : refs) luaL_unref(L, LUA_REGISTRYINDEX, r);
}

// ---- boxes ----

void* upcastBox(const Box* box, size_t typeIdx) {
  // Goes up one base at a time because each step may change the address, as with multiple
  // inheritance. The box's own class is not tested: asking for it, or for an unrelated type, gives
  // null.
  void* p = box->ptr;
  for (const ClassInfo* c = box->cls; c->base; c = c->base) {
    p = c->upcast(p);
    if (c->base->index == typeIdx) return p;
  }
  return nullptr;
}

// The returned text belongs to the class record or to the caller's fallback, so nobody frees it.
const char* classNameOr(lua_State* L, size_t typeIdx, const char* fallback) {
  Core* core = coreOf(L);
  ClassInfo* c = core ? core->find(typeIdx) : nullptr;
  return c ? c->name.c_str() : fallback;
}

ClassInfo* requireClass(lua_State* L, size_t typeIdx, const std::type_info& type) {
  Core* core = coreOf(L);
  ClassInfo* c = core ? core->find(typeIdx) : nullptr;
  if (!c) throw std::runtime_error("the type " + demangle(type) + " is not registered in this Lua state");
  return c;
}

// Picks the script class of the object's real type, but only if that exact type is registered and
// derives from the static class. Otherwise the static class is used, even if a class between the
// two is registered.
ClassInfo* classForDynamic(lua_State* L, ClassInfo* staticClass, const std::type_info& dynamicType) {
  Core* core = coreOf(L);
  auto it = core->byRtti.find(std::type_index(dynamicType));
  if (it == core->byRtti.end() || it->second == staticClass) return staticClass;
  return derivesFrom(it->second, staticClass) ? it->second : staticClass;
}

// The box does not own the object, so the C++ side must keep it alive for as long as scripts may
// use it. While a box is cached, pushing the same object again gives the same Lua value.
void pushBorrowed(lua_State* L, const ClassInfo* cls, void* ptr) {
  Core* core = coreOf(L);
  if (cachedBox(L, core, ptr, cls, false)) return;
  Box* b = newBox(L, cls, BoxKind::Borrowed, 0, 0);
  b->ptr = ptr;
  cacheTop(L, core, ptr);
}

// The caller still has to construct the value in the storage and set the object pointer and the
// destructor.
Box* newOwnedBox(lua_State* L, const ClassInfo* cls, size_t size, size_t align) {
  return newBox(L, cls, BoxKind::Owned, size, align);
}

// Keeps the object alive through a shared_ptr stored inside the box. If a shared box is already
// cached, that one is used and the owner passed in is dropped. A cached borrowed box is not
// reused; the new shared box takes its place in the cache.
void pushShared(lua_State* L, const ClassInfo* cls, void* ptr, std::shared_ptr<void> owner) {
  Core* core = coreOf(L);
  if (cachedBox(L, core, ptr, cls, true)) return;
  using SP = std::shared_ptr<void>;
  Box* b = newBox(L, cls, BoxKind::Shared, sizeof(SP), alignof(SP));
  new (b->storage) SP(std::move(owner));
  b->ptr = ptr;
  b->dtor = &destroyAs<SP>;
  cacheTop(L, core, ptr);
}

// Points into the box, so it is valid only while Lua keeps that box; copy the shared_ptr to hold
// the object longer.
const std::shared_ptr<void>* sharedOwner(lua_State* L, int index) {
  Box* b = toBox(L, index);
  if (!b || b->kind != BoxKind::Shared) return nullptr;
  return static_cast<const std::shared_ptr<void>*>(b->storage);
}

// Leaves a userdata on the stack and returns the aligned room inside it. The header's destructor
// stays null until the caller has constructed the value and sets it, and until then holderGc has
// nothing to destroy.
void* newHolderRaw(lua_State* L, size_t size, size_t align) {
  if (align < alignof(void*)) align = alignof(void*);
  void* ud = lua_newuserdata(L, sizeof(HolderHeader) + size + align);
  auto* h = new (ud) HolderHeader{nullptr, nullptr};
  auto s = reinterpret_cast<uintptr_t>(h + 1);
  s = (s + align - 1) & ~(static_cast<uintptr_t>(align) - 1);
  h->storage = reinterpret_cast<void*>(s);
  getRef(L, coreOf(L)->callbackMetaRef);
  lua_setmetatable(L, -2);
  return h->storage;
}

// ---- engine objects ----

void pushObject(lua_State* L, engine::Object* object) {
  Core* core = coreOf(L);
  ClassInfo* cls = core->findEngine(&object->type());
  // The handle constructor is made in closeClass, so a class that is still open for the first time
  // cannot be pushed yet.
  if (!cls || cls->handleCtor == LUA_NOREF)
    throw std::runtime_error(std::string("no script class for engine type ") + object->type().name);
  HandleId id = acquireHandle(object);
  getRef(L, core->handleCacheRef);
  // Lua arrays start at 1 and slots at 0, hence the + 1.
  lua_rawgeti(L, -1, static_cast<int>(id.slot) + 1);
  HandleId cached;
  // A slot can be reused by another object, and the generation tells them apart: a cached handle
  // for slot 5, generation 1 is not returned for slot 5, generation 2. It is replaced below.
  if (readHandle(L, -1, cached) && cached.slot == id.slot && cached.generation == id.generation) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  getRef(L, cls->handleCtor);
  lua_call(L, 0, 1);
  writeHandle(L, -1, id);
  lua_pushvalue(L, -1);
  lua_rawseti(L, -3, static_cast<int>(id.slot) + 1);
  lua_remove(L, -2);
}

// ---- type objects ----

const engine::TypeInfo* toEngineType(lua_State* L, int index, bool* ok) {
  *ok = false;
  // Takes a type object or a class table. The flag stays false for other values, and for classes
  // that are not engine types.
  if (TypeObject* t = toTypeObject(L, index)) {
    *ok = t->engineType != nullptr;
    return t->engineType;
  }
  if (const ClassInfo* c = classOfTable(L, index)) {
    *ok = c->engineType != nullptr;
    return c->engineType;
  }
  return nullptr;
}

void pushTypeInfo(lua_State* L, const engine::TypeInfo* type) {
  if (!type) {
    lua_pushnil(L);
    return;
  }
  Core* core = coreOf(L);
  // Looks for the exact type and not the nearest base as findEngine does, so a type without a
  // script class keeps its own identity.
  auto it = core->byEngineType.find(type);
  if (it != core->byEngineType.end()) {
    pushTypeObject(L, it->second);
    return;
  }
  // This cache is not weak, so a type object once made for a TypeInfo stays and is returned for
  // each later request.
  getRef(L, core->typeCacheRef);
  lua_pushlightuserdata(L, const_cast<engine::TypeInfo*>(type));
  lua_rawget(L, -2);
  if (!lua_isnil(L, -1)) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  auto* t = static_cast<TypeObject*>(lua_newuserdata(L, sizeof(TypeObject)));
  *t = TypeObject{kTypeMagic, nullptr, type};
  getRef(L, core->typeMetaRef);
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, const_cast<engine::TypeInfo*>(type));
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);
  lua_remove(L, -2);
}

const char* typeNameAt(lua_State* L, int index) {
  if (lua_isnone(L, index)) return "no value";
  // Boxes, handles and type objects are tested before the plain Lua type, which would only say
  // "userdata" or "cdata".
  if (Box* b = toBox(L, index)) return b->cls->name.c_str();
  bool isHandle = false;
  engine::Object* o = toObject(L, index, &isHandle);
  if (isHandle) {
    if (!o) return "destroyed object";
    Core* core = coreOf(L);
    const ClassInfo* c = core ? core->findEngine(&o->type()) : nullptr;
    return c ? c->name.c_str() : o->type().name;
  }
  if (toTypeObject(L, index)) return "type";
  return luaL_typename(L, index);
}

// ---- errors of bound calls ----

void setArgError(lua_State* L, const ArgError& e) {
  bool isMethod = false;
  std::string name = callee(L, &isMethod);
  int n = e.index;
  std::string got = typeNameAt(L, e.index);
  if (isMethod) {
    // With a colon call self is stack index 1, so index 2 is reported as argument #1, and index 1
    // becomes 0 and is reported as a bad self.
    --n;
    if (n == 0) {
      g_error = where(L) + "calling '" + name + "' on bad self (" + e.expected + " expected, got " + got + ")";
      return;
    }
  }
  g_error = where(L) + "bad argument #" + std::to_string(n) + " to '" + name + "' (" + e.expected + " expected, got " +
            got + ")";
}

void setDestroyedError(lua_State* L, const char* className) {
  bool isMethod = false;
  std::string name = callee(L, &isMethod);
  g_error = where(L) + "'" + name + "' called on a destroyed " + className;
}

void setExceptionError(lua_State* L, const char* what, bool addPosition) {
  g_error = addPosition ? where(L) + what : std::string(what);
}

void setNoOverloadError(lua_State* L) {
  bool isMethod = false;
  std::string name = callee(L, &isMethod);
  std::string args;
  // Lists the types of all stack arguments, self included when the call used a colon, for example
  // "(Engine.Touch, string)".
  for (int i = 1, n = lua_gettop(L); i <= n; ++i) {
    if (i > 1) args += ", ";
    args += typeNameAt(L, i);
  }
  g_error = where(L) + "no overload of '" + name + "' takes (" + args + ")";
}

void setStackError(lua_State* L, int expected, int actual) {
  bool isMethod = false;
  std::string name = callee(L, &isMethod);
  g_error = where(L) + "binding '" + name + "' left the Lua stack unbalanced (top " + std::to_string(actual) +
            ", expected " + std::to_string(expected) + ")";
}

// Lua copies the text, so the shared string can be cleared before lua_error, which does not
// return.
int raiseError(lua_State* L) {
  lua_pushlstring(L, g_error.data(), g_error.size());
  g_error.clear();
  return lua_error(L);
}

// Meaningful only inside a catch block: the C++ runtime reports no type for an exception that C++
// did not throw, and LuaJIT can unwind its own errors through C++ frames that way.
bool isForeignException() { return abi::__cxa_current_exception_type() == nullptr; }

// ---- class tables ----

ClassInfo* openClass(lua_State* L, const ClassSpec& desc) {
  Core* core = coreOf(L);
  if (!core) throw std::logic_error("not a binding-layer Lua state");
  // Opening a class again returns the existing record, whatever name or base is passed this time,
  // so members can be added to it later.
  if (ClassInfo* existing = core->find(desc.index)) return existing;

  auto owned = std::make_unique<ClassInfo>();
  ClassInfo* c = owned.get();
  c->name = std::string(desc.name);
  size_t dot = c->name.rfind('.');
  c->shortName = dot == std::string::npos ? c->name : c->name.substr(dot + 1);
  c->index = desc.index;
  c->cppType = desc.type;
  c->engineType = desc.engineType;
  c->valueType = desc.valueType;
  if (desc.baseIndex != SIZE_MAX) {
    ClassInfo* base = core->find(desc.baseIndex);
    if (!base)
      throw std::logic_error("the base class " + demangle(*desc.baseType) + " of " + c->name +
                             " must be registered first");
    c->base = base;
    c->upcast = desc.upcast;
    // Lets rebuild reach this class when its base gains members later.
    base->derived.push_back(c);
  }

  const int top = lua_gettop(L);
  for (int* ref : {&c->getters, &c->setters, &c->staticGetters, &c->staticSetters}) {
    lua_newtable(L);
    *ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  // The table may exist already, made on the way to a nested name registered earlier; it is then
  // reused with its contents.
  pushPathTable(L, c->name);
  const int classTable = lua_gettop(L);
  lua_pushvalue(L, classTable);
  c->classTable = luaL_ref(L, LUA_REGISTRYINDEX);

  // Maps the class table back to its record, which is how typeof recognises a class passed to it.
  getRef(L, core->classOfRef);
  lua_pushvalue(L, classTable);
  lua_pushlightuserdata(L, c);
  lua_rawset(L, -3);
  lua_pop(L, 1);

  // Instance metatable: __index/__newindex closures over the member tables.
  lua_newtable(L);
  const int mt = lua_gettop(L);
  // The factory table stays at mt + 1 until the settop near the end; the "static" function is
  // fetched from that slot further down.
  getRef(L, core->indexFactoryRef);
  lua_getfield(L, -1, "instance");
  lua_pushvalue(L, classTable);
  getRef(L, c->getters);
  getRef(L, c->setters);
  getRef(L, core->flagsRef);
  lua_pushlstring(L, c->name.data(), c->name.size());
  lua_call(L, 5, 2);
  // The call left the index function below the newindex function, so newindex is taken off first.
  // The index function is then also kept in the registry, for usePropertyIndex.
  lua_setfield(L, mt, "__newindex");
  lua_pushvalue(L, -1);
  c->indexClosure = luaL_ref(L, LUA_REGISTRYINDEX);
  const bool handle = c->engineType != nullptr;
  if (handle) {
    // A handle's metatable is fixed when its ctype is made: always the full index function.
    lua_setfield(L, mt, "__index");
    c->propertyIndex = true;
  } else {
    // Without getters a plain lookup in the class table is enough, so no function runs for a
    // method call. usePropertyIndex switches to the index function when the first getter arrives.
    lua_pop(L, 1);
    lua_pushvalue(L, classTable);
    lua_setfield(L, mt, "__index");
  }
  lua_pushcfunction(L, handle ? &handleEq : &boxEq);
  lua_setfield(L, mt, "__eq");
  lua_pushcfunction(L, handle ? &handleToString : &boxToString);
  lua_setfield(L, mt, "__tostring");
  // A handle only names an object and does not own it, so there is nothing to do when it is
  // collected.
  if (!handle) {
    lua_pushcfunction(L, &boxGc);
    lua_setfield(L, mt, "__gc");
  }
  lua_pushvalue(L, mt);
  c->metatable = luaL_ref(L, LUA_REGISTRYINDEX);

  // Class table metatable: static properties, and __eq/__tostring of the class itself.
  lua_getfield(L, mt + 1, "static");
  lua_pushvalue(L, classTable);
  getRef(L, c->staticGetters);
  getRef(L, c->staticSetters);
  getRef(L, core->flagsRef);
  lua_pushlstring(L, c->name.data(), c->name.size());
  lua_call(L, 5, 1);
  lua_setmetatable(L, classTable);

  lua_settop(L, top);

  // Indices are handed out across the process, so this state's table can have gaps; they stay
  // null, which find reports as not registered.
  if (core->byIndex.size() <= c->index) core->byIndex.resize(c->index + 1, nullptr);
  core->byIndex[c->index] = c;
  core->byRtti[std::type_index(*desc.type)] = c;
  if (c->engineType) {
    core->byEngineType[c->engineType] = c;
    // Types resolved to a base so far might now belong to this class.
    core->engineLookup.clear();
  }
  // Moving the unique_ptr does not move the record, so the raw pointers stored above stay valid.
  core->classes.push_back(std::move(owned));
  return c;
}

namespace {
// Boxes share their class's metatable, so the switch also reaches boxes that already exist. Later
// calls do nothing.
void usePropertyIndex(lua_State* L, ClassInfo* cls) {
  if (cls->propertyIndex) return;
  cls->propertyIndex = true;
  getRef(L, cls->metatable);
  getRef(L, cls->indexClosure);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
}
}  // namespace

// Takes the value off the top of the stack. The name is also noted in own, from which rebuild
// copies to derived classes, so those see the member only after closeClass.
void setMember(lua_State* L, ClassInfo* cls, MemberTable table, std::string_view name) {
  if (table == kGetters) usePropertyIndex(L, cls);
  cls->own[table].insert(std::string(name));
  getRef(L, tableRef(cls, table));
  lua_pushlstring(L, name.data(), name.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

void setMetamethod(lua_State* L, ClassInfo* cls, std::string_view name) {
  // LuaJIT fixes a ctype's metamethods when ffi.metatype is called, so a later change would have
  // no effect. The value is popped before the throw to leave the stack balanced.
  if (cls->handleCtor != LUA_NOREF) {
    lua_pop(L, 1);
    throw std::logic_error("metamethods of engine class " + cls->name + " must be set before it is first closed");
  }
  getRef(L, cls->metatable);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

// Goes straight into the class table and is not noted in own, so rebuild does not copy it to
// derived classes.
void setConstant(lua_State* L, ClassInfo* cls, std::string_view name) {
  getRef(L, cls->classTable);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

namespace {
// Copies inherited members into the class's tables (its own members win, nearer bases first),
// then does the same for every class derived from it.
void rebuild(lua_State* L, ClassInfo* c) {
  for (int t = 0; t < 5; ++t) {
    getRef(L, tableRef(c, t));
    // Starts with the class's own names and grows with each name copied. If both the base and its
    // base define a name, the nearer one is met first and the other is skipped.
    std::set<std::string> assigned = c->own[t];
    for (ClassInfo* a = c->base; a; a = a->base) {
      // An inherited getter needs the index function just as an own getter does.
      if (t == kGetters && !a->own[t].empty()) usePropertyIndex(L, c);
      getRef(L, tableRef(a, t));
      for (const auto& name : a->own[t]) {
        if (!assigned.insert(name).second) continue;
        lua_pushlstring(L, name.data(), name.size());
        lua_pushvalue(L, -1);
        lua_rawget(L, -3);
        lua_rawset(L, -4);
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  // Goes down the whole tree, so closing a reopened base also refreshes the classes registered
  // from it earlier.
  for (ClassInfo* d : c->derived) rebuild(L, d);
}
}  // namespace

void closeClass(lua_State* L, ClassInfo* cls) {
  rebuild(L, cls);
  // Runs once per engine class, while the rebuild above is repeated at each close. The class index
  // makes the ctype name unique in the state, as in HalvornHandle_7; declaring the same struct
  // twice would be an error.
  if (cls->engineType && cls->handleCtor == LUA_NOREF) {
    Core* core = coreOf(L);
    getRef(L, core->indexFactoryRef);
    lua_getfield(L, -1, "handleType");
    lua_pushnumber(L, static_cast<lua_Number>(cls->index));
    getRef(L, cls->metatable);
    lua_call(L, 2, 1);
    cls->handleCtor = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
  }
}

// Installed as a getter, this makes reading the property raise an error and not give nil. The
// message is built now and travels with the closure.
void pushWriteOnlyGetter(lua_State* L, const ClassInfo* cls, std::string_view name) {
  std::string msg = "property '" + std::string(name) + "' of " + cls->name + " is write-only";
  lua_pushlstring(L, msg.data(), msg.size());
  lua_pushcclosure(L, &writeOnlyGetter, 1);
}

void pushRawFunction(lua_State* L, lua_CFunction f) {
  lua_pushlightuserdata(L, reinterpret_cast<void*>(f));
  lua_pushcclosure(L, &rawThunk, 1);
}

// An enum is an empty table whose metatable reads from the table of values and refuses
// writes, so the values cannot be changed by accident. Leaves the values table on the stack.
void openEnum(lua_State* L, std::string_view name) {
  pushPathTable(L, name);
  if (lua_getmetatable(L, -1)) {  // reopened: add to the existing values
    // The metatable's __index is the values table itself; the two removes drop the metatable and
    // the enum table from under it.
    lua_getfield(L, -1, "__index");
    lua_remove(L, -2);
    lua_remove(L, -2);
    return;
  }
  Core* core = coreOf(L);
  lua_newtable(L);  // values
  getRef(L, core->indexFactoryRef);
  lua_getfield(L, -1, "enum");
  lua_remove(L, -2);
  lua_pushvalue(L, -2);
  lua_pushlstring(L, name.data(), name.size());
  lua_call(L, 2, 1);
  lua_setmetatable(L, -3);
  // Drops the enum table, which stays reachable by its path, so that only the values table is left
  // for setEnumValue.
  lua_remove(L, -2);
  lua_pushstring(L, "IntToEnum");
  lua_pushcfunction(L, &intToEnum);
  // Stored among the values, so scripts find it through the same __index as the enum's members.
  lua_rawset(L, -3);
}

void setEnumValue(lua_State* L, std::string_view name, double value) {
  lua_pushlstring(L, name.data(), name.size());
  lua_pushnumber(L, value);
  lua_rawset(L, -3);
}

void closeEnum(lua_State* L) { lua_pop(L, 1); }

// Takes the value off the stack and stores it at the path: "Engine.Util.Clamp" goes into the table
// Engine.Util under "Clamp", and a name without a dot becomes a global. Raw writes pass by any
// __newindex on the way.
void setPath(lua_State* L, std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    lua_pushlstring(L, name.data(), name.size());
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
    return;
  }
  pushPathTable(L, name.substr(0, dot));
  std::string_view last = name.substr(dot + 1);
  lua_pushlstring(L, last.data(), last.size());
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

// Installs the class system's Lua side into a fresh state (called by LuaState).
void installClassSystem(lua_State* L, Core* core) {
  // Each function gets its class's tables once and keeps them in closures. For instances getters
  // come before methods, so a property hides a method of the same name, and writing a name without
  // a setter is an error. Class tables differ: an unknown name is stored in the table, so scripts
  // can add members to a class. Error level 2 points at the script line that made the access.
  static const char kFactory[] = R"lua(
local rawget, rawset, rawequal, error, tostring = rawget, rawset, rawequal, error, tostring
local ffi = require("ffi")
local factory = {}

function factory.instance(methods, getters, setters, flags, name)
  local function index(o, k)
    local g = getters[k]
    if g ~= nil then return g(o) end
    local m = methods[k]
    if m ~= nil then return m end
    if flags.indexErrors then
      error("field or property '" .. tostring(k) .. "' does not exist in " .. name, 2)
    end
    return nil
  end
  local function newindex(o, k, v)
    local s = rawget(setters, k)
    if s ~= nil then return s(o, v) end
    if rawget(getters, k) ~= nil then
      error("property '" .. tostring(k) .. "' of " .. name .. " is read-only", 2)
    end
    error("cannot set '" .. tostring(k) .. "': " .. name .. " has no such field or property", 2)
  end
  return index, newindex
end

function factory.static(class, getters, setters, flags, name)
  return {
    __index = function(t, k)
      local g = rawget(getters, k)
      if g ~= nil then return g() end
      if flags.indexErrors then
        error("field or property '" .. tostring(k) .. "' does not exist in " .. name, 2)
      end
      return nil
    end,
    __newindex = function(t, k, v)
      local s = rawget(setters, k)
      if s ~= nil then return s(v) end
      if rawget(getters, k) ~= nil then
        error("property '" .. tostring(k) .. "' of " .. name .. " is read-only", 2)
      end
      rawset(t, k, v)
    end,
    __tostring = function() return name end,
    __eq = rawequal,
  }
end

function factory.enum(values, name)
  return {
    __index = values,
    __newindex = function(t, k) error("enum " .. name .. " cannot be changed", 2) end,
    __tostring = function() return name end,
    __eq = rawequal,
  }
end

function factory.handleType(id, mt)
  local tname = "HalvornHandle_" .. id
  ffi.cdef("typedef struct { uint32_t _h[4]; } " .. tname .. ";")
  return ffi.metatype(tname, mt)
end

return factory
)lua";
  // The - 1 leaves out the string's closing zero byte. The chunk returns the factory table, which
  // is kept in the registry.
  if (luaL_loadbuffer(L, kFactory, sizeof kFactory - 1, "=binding") != 0) lua_error(L);
  lua_call(L, 0, 1);
  core->indexFactoryRef = luaL_ref(L, LUA_REGISTRYINDEX);

  // All index functions share this one table and read it at each failed lookup, so changing the
  // flag affects every class at once.
  lua_newtable(L);
  lua_pushboolean(L, core->indexErrors);
  lua_setfield(L, -2, "indexErrors");
  core->flagsRef = luaL_ref(L, LUA_REGISTRYINDEX);

  // With weak values a cache does not keep its boxes or handles alive: an entry disappears once
  // scripts hold the value no longer, and the next push makes a new one.
  auto weakTable = [L](const char* mode) {
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, mode);
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    return luaL_ref(L, LUA_REGISTRYINDEX);
  };
  core->objectCacheRef = weakTable("v");
  core->handleCacheRef = weakTable("v");
  lua_newtable(L);
  core->classOfRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  core->typeCacheRef = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_newtable(L);
  lua_pushcfunction(L, &typeIndexMeta);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, &typeToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, &typeEq);
  lua_setfield(L, -2, "__eq");
  core->typeMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_newtable(L);
  lua_pushcfunction(L, &holderGc);
  lua_setfield(L, -2, "__gc");
  core->callbackMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);

  lua_pushcfunction(L, &typeofFn);
  lua_setglobal(L, "typeof");
  lua_pushcfunction(L, &isNull);
  lua_setglobal(L, "IsNull");
}

}  // namespace detail
}  // namespace engine::lua
