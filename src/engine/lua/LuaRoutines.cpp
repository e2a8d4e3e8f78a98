// Lua coroutines that wait on the engine's routine runner. Installed into the `coroutine` table
// of every state:
//
//   coroutine.start(fn, ...)    runs fn as a coroutine at once, up to its first wait; returns it
//   coroutine.wait(seconds)     waits seconds of game time      (inside such a coroutine)
//   coroutine.waitReal(seconds) waits seconds of real time
//   coroutine.step([frames])    waits frames (default 1); a bare coroutine.yield() is one frame
//   coroutine.endOfFrame()      waits for the end of the current frame
//   coroutine.waitUntil(fn)     waits until fn() returns true (checked once per frame)
//   coroutine.waitFor(op)       waits until an Engine.AsyncOperation is done
//   coroutine.stop(co)          the coroutine is not resumed again
//
// Waits belong to the state's routine owner (they end silently with it) and are dropped when the
// state is disposed. An error inside such a coroutine goes to the state's error reporter with
// the coroutine's traceback.
#include <memory>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Routine.h"
#include "engine/lua/LuaState.h"

namespace engine::lua::detail {
namespace {

char kWaitsKey;    // registry: coroutine -> pending runner id (weak keys)
char kStoppedKey;  // registry: coroutine -> true (weak keys)

void pushWeakKeyed(lua_State* L, void* key) {
  lua_pushlightuserdata(L, key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_newtable(L);
  lua_pushstring(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, key);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

bool isStopped(lua_State* L, int co) {
  pushWeakKeyed(L, &kStoppedKey);
  lua_pushvalue(L, co);
  lua_rawget(L, -2);
  bool stopped = lua_toboolean(L, -1) != 0;
  lua_pop(L, 2);
  return stopped;
}

// Records (or clears, id 0) the pending wait of the coroutine at index `co`.
void setWait(lua_State* L, int co, uint64_t id) {
  pushWeakKeyed(L, &kWaitsKey);
  lua_pushvalue(L, co);
  if (id)
    lua_pushnumber(L, static_cast<lua_Number>(id));
  else
    lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

uint64_t pendingWait(lua_State* L, int co) {
  pushWeakKeyed(L, &kWaitsKey);
  lua_pushvalue(L, co);
  lua_rawget(L, -2);
  auto id = static_cast<uint64_t>(lua_tonumber(L, -1));
  lua_pop(L, 2);
  return id;
}

void schedule(Core* core, lua_State* L, int co, Wait wait, int framesLeft);

// Resumes the coroutine at index `co` of L (the state's main thread) with nothing; reports an
// error, and turns a bare yield into a one-frame wait.
void resumeAt(Core* core, lua_State* L, int co, int nargs) {
  lua_State* th = lua_tothread(L, co);
  ++core->resumeDepth;
  const int rc = lua_resume(th, nargs);
  --core->resumeDepth;
  if (rc == LUA_YIELD) {
    lua_settop(th, 0);
    if (!pendingWait(L, co) && !isStopped(L, co)) schedule(core, L, co, Wait::nextFrame(), 1);
    return;
  }
  if (rc != 0) {
    std::string message = lua_tostring(th, -1) ? lua_tostring(th, -1) : "(error object is not a string)";
    luaL_traceback(L, th, nullptr, 0);
    std::string traceback = lua_tostring(L, -1);
    lua_pop(L, 1);
    if (core->wrapper) core->wrapper->reportError(LuaError(std::move(message), std::move(traceback)));
  }
}

struct Pending {
  std::weak_ptr<Core> core;
  int ref = LUA_NOREF;  // the coroutine
  uint64_t id = 0;
  int framesLeft = 0;

  void release(Core& c) {
    c.routineEntries.erase(id);
    if (ref != LUA_NOREF && c.L && !c.closing) luaL_unref(c.L, LUA_REGISTRYINDEX, ref);
    ref = LUA_NOREF;
  }
};

void schedule(Core* core, lua_State* L, int co, Wait wait, int framesLeft) {
  auto p = std::make_shared<Pending>();
  p->core = core->shared_from_this();
  lua_pushvalue(L, co);
  p->ref = luaL_ref(L, LUA_REGISTRYINDEX);
  p->framesLeft = framesLeft;
  auto resume = [p] {
    auto c = p->core.lock();
    if (!c || !c->L || c->closing) return;
    lua_State* M = c->L;
    const int top = lua_gettop(M);
    lua_rawgeti(M, LUA_REGISTRYINDEX, p->ref);
    const int coIndex = top + 1;
    p->release(*c);
    setWait(M, coIndex, 0);
    if (isStopped(M, coIndex) || lua_status(lua_tothread(M, coIndex)) != LUA_YIELD) {
      lua_settop(M, top);
      return;
    }
    if (--p->framesLeft > 0)
      schedule(c.get(), M, coIndex, Wait::nextFrame(), p->framesLeft);
    else
      resumeAt(c.get(), M, coIndex, 0);
    lua_settop(M, top);
  };
  auto dropped = [p] {
    if (auto c = p->core.lock()) p->release(*c);
  };
  p->id = RoutineRunner::schedule(core->routineOwner, std::move(wait), resume, dropped);
  if (p->id) {
    core->routineEntries.insert(p->id);
    setWait(L, co, p->id);
  }
}

// ---- the Lua side ----

int currentCoroutine(lua_State* L, const char* what) {
  if (lua_pushthread(L) == 1) {
    lua_pop(L, 1);
    luaL_error(L, "%s must be called inside a coroutine", what);
  }
  return lua_gettop(L);
}

int startFn(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  Core* core = coreOf(L);
  const int nargs = lua_gettop(L) - 1;
  lua_State* th = lua_newthread(L);
  const int co = lua_gettop(L);
  for (int i = 1; i <= nargs + 1; ++i) {
    lua_pushvalue(L, i);
    lua_xmove(L, th, 1);
  }
  resumeAt(core, L, co, nargs);
  lua_settop(L, co);
  return 1;  // the coroutine
}

int waitKind(lua_State* L, const char* what, Wait wait, int frames = 1) {
  Core* core = coreOf(L);
  const int co = currentCoroutine(L, what);
  if (!isStopped(L, co)) schedule(core, L, co, std::move(wait), frames);
  lua_settop(L, 0);
  return lua_yield(L, 0);
}

int waitFn(lua_State* L) { return waitKind(L, "coroutine.wait", Wait::gameSeconds(luaL_checknumber(L, 1))); }
int waitRealFn(lua_State* L) { return waitKind(L, "coroutine.waitReal", Wait::realSeconds(luaL_checknumber(L, 1))); }
int stepFn(lua_State* L) {
  int frames = static_cast<int>(luaL_optnumber(L, 1, 1));
  return waitKind(L, "coroutine.step", Wait::nextFrame(), frames < 1 ? 1 : frames);
}
int endOfFrameFn(lua_State* L) { return waitKind(L, "coroutine.endOfFrame", Wait::endOfFrame()); }

void markStopped(lua_State* L, int co) {
  pushWeakKeyed(L, &kStoppedKey);
  lua_pushvalue(L, co);
  lua_pushboolean(L, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

int waitUntilFn(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  Core* core = coreOf(L);
  auto weak = std::weak_ptr<Core>(core->shared_from_this());
  auto fn = std::make_shared<LuaFunction>(L, 1);
  lua_pushthread(L);
  auto co = std::make_shared<LuaRef>(L, -1);
  lua_pop(L, 1);
  // A failing condition ends the wait and stops the coroutine; the error is reported.
  auto until = [weak, fn, co]() -> bool {
    auto c = weak.lock();
    if (!c || !c->L || c->closing) return true;
    try {
      return fn->call<bool>();
    } catch (const LuaError& e) {
      co->push(c->L);
      markStopped(c->L, lua_gettop(c->L));
      lua_pop(c->L, 1);
      if (c->wrapper) c->wrapper->reportError(e);
      return true;
    }
  };
  return waitKind(L, "coroutine.waitUntil", Wait::untilTrue(until));
}

int waitForFn(lua_State* L) {
  AsyncOperation* op = classPtr<AsyncOperation>(L, 1);
  if (!op) return luaL_argerror(L, 1, "Engine.AsyncOperation expected");
  std::shared_ptr<AsyncOperation> shared;
  const std::shared_ptr<void>* owner = sharedOwner(L, 1);
  if (owner) shared = std::shared_ptr<AsyncOperation>(*owner, op);
  if (!shared) shared = op->weak_from_this().lock();
  if (!shared) return luaL_argerror(L, 1, "the operation is not shared");
  return waitKind(L, "coroutine.waitFor", Wait::operationDone(std::move(shared)));
}

int stopFn(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTHREAD);
  markStopped(L, 1);
  uint64_t id = pendingWait(L, 1);
  if (id) {
    setWait(L, 1, 0);
    RoutineRunner::cancel(id);
  }
  return 0;
}

}  // namespace

void installRoutines(lua_State* L) {
  lua_getglobal(L, "coroutine");
  const luaL_Reg funcs[] = {{"start", &startFn},
                            {"wait", &waitFn},
                            {"waitReal", &waitRealFn},
                            {"step", &stepFn},
                            {"endOfFrame", &endOfFrameFn},
                            {"waitUntil", &waitUntilFn},
                            {"waitFor", &waitForFn},
                            {"stop", &stopFn},
                            {nullptr, nullptr}};
  for (const luaL_Reg* r = funcs; r->name; ++r) {
    lua_pushcfunction(L, r->func);
    lua_setfield(L, -2, r->name);
  }
  lua_pop(L, 1);
}

}  // namespace engine::lua::detail
