/*
 * Opens and closes a Lua state, loads scripts into it, and turns Lua errors into C++ exceptions.
 * The constructor runs installFn under protection, which stores the Core pointer in the registry;
 * coreOf later finds it from any coroutine of that state. require, dofile, loadfile and
 * LuaState::doFile all fetch source through loadScript. Host-side runs then go through
 * protectedCall, whose message handler leaves a traceback in the Core for the LuaError thrown.
 * After dispose the Core can outlive the state, so handles check it before use.
 */
#include "engine/lua/LuaState.h"

#include <fstream>
#include <iterator>

#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/lua/FileFinder.h"

namespace engine::lua {
namespace detail {

void installClassSystem(lua_State* L, Core* core);
void installRoutines(lua_State* L);
extern lua_CFunction errorHandlerFn;

namespace {

// Only the address matters: as a light userdata key it cannot collide with string keys or with the
// integer references luaL_ref hands out.
char kCoreKey;

// Registry table address -> core, for the state last asked about on this thread.
thread_local const void* t_lastRegistry = nullptr;
thread_local Core* t_lastCore = nullptr;

// Message handler of protected calls: keeps the message, records the traceback aside.
int errorHandler(lua_State* L) {
  // The Core arrives as upvalue 1, so the handler works only as a closure built the way installFn
  // builds it.
  auto* core = static_cast<Core*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (!lua_isstring(L, 1)) {
    // luaL_callmeta pushes nothing when there is no __tostring, but leaves a result when there is
    // one. The settop in the other branch drops a result that is not a string.
    if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)) {
      lua_replace(L, 1);
    } else {
      lua_settop(L, 1);
      lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
      lua_replace(L, 1);
    }
  }
  luaL_traceback(L, L, nullptr, 1);
  size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  // lua_pcall hands back a single error value, so the traceback travels through the Core instead
  // of the Lua stack.
  core->pendingTraceback.assign(s, n);
  lua_settop(L, 1);
  return 1;
}

}  // namespace

void* kCoreKeyAddress() { return &kCoreKey; }
lua_CFunction errorHandlerFn = &errorHandler;

Core* coreOf(lua_State* L) {
  const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
  // Coroutines share the registry of their state, so its address identifies the state whichever
  // thread of it is passed in. A failed lookup is not cached, which lets a call made before
  // installation succeed later.
  if (registry == t_lastRegistry && t_lastCore) return t_lastCore;
  lua_pushlightuserdata(L, &kCoreKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* core = static_cast<Core*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (core) {
    t_lastRegistry = registry;
    t_lastCore = core;
  }
  return core;
}

void protectedCall(lua_State* L, int nargs, int nresults) {
  Core* core = coreOf(L);
  // Index of the function itself. With the function at 5 and two arguments, the top is 7 and fn is
  // 5; inserting the handler there moves the function to 6. Removing index fn afterwards shifts
  // the results, or the error message, back down to 5.
  const int fn = lua_gettop(L) - nargs;
  lua_rawgeti(L, LUA_REGISTRYINDEX, core->errorHandlerRef);
  lua_insert(L, fn);
  // Lua does not run the handler for memory errors, so a traceback left from an earlier failure
  // would otherwise be attached to this one.
  core->pendingTraceback.clear();
  const int rc = lua_pcall(L, nargs, nresults, fn);
  lua_remove(L, fn);
  if (rc == 0) return;
  std::string message;
  if (const char* s = lua_tostring(L, -1))
    message = s;
  else
    message = "(error object is not a string)";
  lua_pop(L, 1);
  std::string traceback = std::move(core->pendingTraceback);
  core->pendingTraceback.clear();
  if (rc == LUA_ERRMEM) message = "not enough memory";
  throw LuaError(std::move(message), std::move(traceback));
}

}  // namespace detail

namespace {

using detail::Core;
using detail::coreOf;

// Empty optional means not found or not openable. A file that exists but has no bytes gives an
// empty vector, which compiles as an empty chunk.
std::optional<std::vector<uint8_t>> readFoundFile(const std::string& name) {
  auto path = FileFinder::instance().find(name);
  if (!path || path->empty()) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

enum class Load { Ok, Missing, Failed };

// Reads and compiles a script; pushes the chunk, or the error message.
Load loadScript(lua_State* L, const std::string& name) {
  Core* core = coreOf(L);
  std::optional<std::vector<uint8_t>> bytes;
  // A reader's std::exception becomes an ordinary load failure here, because this also runs
  // beneath C functions called by Lua.
  try {
    bytes = core->reader ? core->reader(name) : readFoundFile(name);
  } catch (const std::exception& e) {
    std::string msg = "cannot read " + name + ": " + e.what();
    lua_pushlstring(L, msg.data(), msg.size());
    return Load::Failed;
  }
  if (!bytes) {
    std::string msg = LuaState::cannotOpenMessage(name);
    lua_pushlstring(L, msg.data(), msg.size());
    return Load::Missing;
  }
  std::string chunk = "@" + name;
  // data() of an empty vector may be null, so an empty script gets a valid pointer with length 0.
  const char* data = bytes->empty() ? "" : reinterpret_cast<const char*>(bytes->data());
  if (luaL_loadbuffer(L, data, bytes->size(), chunk.c_str()) != 0) return Load::Failed;
  return Load::Ok;
}

// Returns -1 with the message on top instead of raising, so its std::string locals are destroyed
// before requireLoader calls lua_error, which does not return. "ui.main" is requested as
// "ui/main"; no extension is added here.
int requireLoaderImpl(lua_State* L) {
  std::string file = luaL_checkstring(L, 1);
  for (char& c : file)
    if (c == '.') c = '/';
  Load r = loadScript(L, file);
  if (r == Load::Ok) return 1;
  // Only a script that was found but failed is wrapped with module and file name. A missing one
  // keeps its own message, and it too is raised, so require stops there.
  if (r == Load::Failed) {
    std::string msg = std::string("error loading module '") + lua_tostring(L, 1) + "' from file '" + file + "':\n\t" +
                      lua_tostring(L, -1);
    lua_pushlstring(L, msg.data(), msg.size());
  }
  return -1;
}

// package.loaders entry: modules come through the state's script reader, "." read as "/".
int requireLoader(lua_State* L) {
  int n = requireLoaderImpl(L);
  if (n < 0) return lua_error(L);
  return n;
}

int dofileImpl(lua_State* L) {
  std::string name = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  return loadScript(L, name) == Load::Ok ? 0 : -1;
}

int dofileFn(lua_State* L) {
  if (dofileImpl(L) < 0) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  // The file name still sits at index 1 and was not consumed by the call. Three results make the
  // top 4, so 3 is returned.
  return lua_gettop(L) - 1;
}

int loadfileFn(lua_State* L) {
  // The inner block ends the string's lifetime before the results are arranged. A failure returns
  // nil followed by the message rather than raising.
  int ok = 0;
  {
    std::string name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    ok = loadScript(L, name) == Load::Ok;
  }
  if (ok) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

int installFn(lua_State* L) {
  auto* core = static_cast<Core*>(lua_touserdata(L, 1));
  luaL_openlibs(L);
  // Stored before the class system and routines are installed, so coreOf already works for code
  // they run.
  lua_pushlightuserdata(L, detail::kCoreKeyAddress());
  lua_pushlightuserdata(L, core);
  lua_rawset(L, LUA_REGISTRYINDEX);
  detail::installClassSystem(L, core);
  lua_pushlightuserdata(L, core);
  lua_pushcclosure(L, detail::errorHandlerFn, 1);
  // protectedCall fetches the handler by this reference, so it cannot be used on this state before
  // this point.
  core->errorHandlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
  detail::installRoutines(L);

  // require: package.preload first, then the script reader. Native modules are linked in and
  // registered as preloads, so no loader opens shared libraries from the file system.
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  lua_createtable(L, 2, 0);
  // Slot 1 of the standard list is the package.preload searcher; it is carried over and the
  // remaining standard searchers are dropped with the old table.
  lua_rawgeti(L, -2, 1);
  lua_rawseti(L, -2, 1);
  lua_pushcfunction(L, &requireLoader);
  lua_rawseti(L, -2, 2);
  lua_setfield(L, -3, "loaders");
  lua_pop(L, 1);
  lua_pushstring(L, "");
  lua_setfield(L, -2, "cpath");
  lua_pop(L, 1);

  lua_pushcfunction(L, &dofileFn);
  lua_setglobal(L, "dofile");
  lua_pushcfunction(L, &loadfileFn);
  lua_setglobal(L, "loadfile");
  return 0;
}

}  // namespace

void pushPath(lua_State* L, std::string_view name) {
  // Leaves exactly one value on the stack. For "a.b" it reads "a" from the globals, drops the
  // globals, then reads "b" from that table. Raw reads keep __index metamethods from running.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    std::string_view part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_pushnil(L);
      return;
    }
    lua_pushlstring(L, part.data(), part.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (dot == std::string_view::npos) return;
    start = dot + 1;
  }
}

LuaState::LuaState() {
  L_ = luaL_newstate();
  if (!L_) throw std::runtime_error("cannot create a Lua state");
  core_ = std::make_shared<Core>();
  core_->L = L_;
  core_->wrapper = this;
  // Installation can raise Lua errors; the protected call turns them into a return code. Since a
  // throwing constructor never reaches the destructor, the failure branch closes the state itself.
  if (lua_cpcall(L_, &installFn, core_.get()) != 0) {
    std::string msg = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "?";
    lua_close(L_);
    L_ = nullptr;
    core_->L = nullptr;
    throw std::runtime_error("cannot set up the Lua state: " + msg);
  }
}

LuaState::~LuaState() { dispose(); }

LuaState* LuaState::from(lua_State* L) {
  Core* core = coreOf(L);
  return core ? core->wrapper : nullptr;
}

void LuaState::dispose() {
  if (!L_) return;
  // Waits of this state's coroutines go first: nothing may resume into a closed state.
  std::set<uint64_t> entries;
  // Iterating over a swapped-out copy keeps the loop valid even if cancelling changes
  // routineEntries.
  entries.swap(core_->routineEntries);
  for (uint64_t id : entries) engine::RoutineRunner::cancel(id);
  // Set before lua_close because finalizers run during the close, and StateHandle must already
  // report the state as gone to them.
  core_->closing = true;
  lua_State* L = L_;
  // Cleared before closing, so a nested dispose returns at once instead of closing twice.
  L_ = nullptr;
  lua_close(L);
  core_->L = nullptr;
  core_->wrapper = nullptr;
  // A later state could get its registry at the same address, and a stale cache entry would then
  // give it this Core.
  detail::t_lastRegistry = nullptr;
  detail::t_lastCore = nullptr;
}

bool LuaState::registerOnce(std::string_view key) {
  if (registered_.count(key)) return false;
  registered_.emplace(key);
  return true;
}

LuaState* StateHandle::state() const { return core_ && !core_->closing ? core_->wrapper : nullptr; }

bool StateHandle::onOwnerThread() const {
  return core_ && core_->L && !core_->closing && std::this_thread::get_id() == core_->owner;
}

void LuaState::start() {
  started_ = true;
  core_->flushUnrefs();
}

std::string LuaState::cannotOpenMessage(const std::string& name) {
  return "cannot open " + name + ": No such file or directory" + FileFinder::instance().placesTried(name);
}

std::vector<LuaValue> LuaState::doFile(const std::string& fileName) {
  core_->flushUnrefs();
  // On a load failure the stack returns to this height before throwing; on success everything
  // above it is a result of the script.
  const int base = lua_gettop(L_);
  if (loadScript(L_, fileName) != Load::Ok) {
    std::string msg = lua_tostring(L_, -1);
    lua_settop(L_, base);
    throw LuaError(std::move(msg));
  }
  detail::protectedCall(L_, 0, LUA_MULTRET);
  return detail::takeResults(L_, base);
}

std::vector<LuaValue> LuaState::doString(std::string_view text, std::string_view chunkName) {
  core_->flushUnrefs();
  const int base = lua_gettop(L_);
  std::string name(chunkName);
  if (luaL_loadbuffer(L_, text.data(), text.size(), name.c_str()) != 0) {
    std::string msg = lua_tostring(L_, -1);
    lua_settop(L_, base);
    throw LuaError(std::move(msg));
  }
  detail::protectedCall(L_, 0, LUA_MULTRET);
  return detail::takeResults(L_, base);
}

LuaFunction LuaState::getFunction(std::string_view name, bool logMissing) const {
  if (!L_) return {};
  pushPath(L_, name);
  LuaFunction f;
  // Only real functions count: a table with a __call metamethod is treated as missing.
  if (lua_type(L_, -1) == LUA_TFUNCTION) f = LuaFunction(L_, -1);
  lua_pop(L_, 1);
  if (!f && logMissing) Log::warning(formatIndexed("Lua function {0} not exists", {name}));
  return f;
}

LuaValue LuaState::getGlobal(std::string_view name) const {
  pushPath(L_, name);
  LuaValue v = LuaValue::fromStack(L_, -1);
  lua_pop(L_, 1);
  return v;
}

int LuaState::top() const { return lua_gettop(L_); }
void LuaState::setTop(int top) { lua_settop(L_, top); }

void LuaState::collectGarbage() {
  core_->flushUnrefs();
  lua_gc(L_, LUA_GCCOLLECT, 0);
}

void LuaState::beginPreload() {
  // Records the height to restore and leaves the preload table on top. regFunction writes to the
  // table just below its pushed function, so the stack must stay balanced until endPreload.
  preloadTop_ = lua_gettop(L_);
  lua_getglobal(L_, "package");
  lua_getfield(L_, -1, "preload");
  lua_remove(L_, -2);
}

void LuaState::regFunction(std::string_view name, lua_CFunction f) {
  std::string key(name);
  // A negative preloadTop_ means no block is open, so a single registration opens and closes its
  // own.
  if (preloadTop_ < 0) {
    beginPreload();
    lua_pushcfunction(L_, f);
    lua_setfield(L_, -2, key.c_str());
    endPreload();
    return;
  }
  lua_pushcfunction(L_, f);
  lua_setfield(L_, -2, key.c_str());
}

void LuaState::endPreload() {
  if (preloadTop_ < 0) return;
  lua_settop(L_, preloadTop_);
  preloadTop_ = -1;
}

void LuaState::addSearchPath(std::string_view fullPath) { registerSearchFolder(fullPath); }

void LuaState::registerSearchFolder(std::string_view fullPath) {
  if (!FileFinder::isRooted(fullPath)) throw LuaError(std::string(fullPath) + " is not a full path");
  std::string folder(fullPath);
  for (char& c : folder)
    if (c == '\\') c = '/';
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // "/data/lua/" is registered as "/data/lua/?.lua". The root folder is handled apart, as it keeps
  // its slash and would otherwise give "//?.lua".
  FileFinder::instance().addSearchPath(folder == "/" ? "/?.lua" : folder + "/?.lua");
}

void LuaState::setIndexErrors(bool on) {
  core_->indexErrors = on;
  // The setting lives both in the Core and in a Lua table held by flagsRef; both must change
  // together.
  lua_rawgeti(L_, LUA_REGISTRYINDEX, core_->flagsRef);
  lua_pushboolean(L_, on);
  lua_setfield(L_, -2, "indexErrors");
  lua_pop(L_, 1);
}

bool LuaState::indexErrors() const { return core_->indexErrors; }

void LuaState::setReader(ScriptReader reader) { core_->reader = std::move(reader); }

std::optional<std::vector<uint8_t>> LuaState::readScript(const std::string& name) const {
  // Picks the source as loadScript does, but exceptions from the reader reach the caller
  // unchanged.
  return core_->reader ? core_->reader(name) : readFoundFile(name);
}

void LuaState::setRoutineOwner(const engine::Object* owner) { core_->routineOwner = owner; }

void LuaState::setErrorReporter(std::function<void(const LuaError&)> reporter) {
  core_->errorReporter = std::move(reporter);
}

void LuaState::reportError(const LuaError& error) const {
  // The unwinding of a script that asked the application to quit is the end of the run.
  if (engine::isQuitUnwind(error)) return;
  if (core_->errorReporter)
    core_->errorReporter(error);
  else
    Log::exception(error.message(), error.traceback());
}

bool LuaState::busy() const {
  if (!L_) return false;
  lua_Debug ar;
  // resumeDepth covers coroutines, whose frames are on their own stacks; lua_getstack finds a
  // function active on the main one.
  return core_->resumeDepth > 0 || lua_getstack(L_, 0, &ar) != 0;
}
const engine::Object* LuaState::routineOwner() const { return core_->routineOwner; }

}  // namespace engine::lua
