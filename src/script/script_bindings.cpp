// LuaMgr as the scripts see it (Singleton_LuaMgr.Instance:ReadFile(name), ...).
#include <stdexcept>

#include "base/CoroutineManager.h"
#include "engine/core/Runtime.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "script/LuaMgr.h"
#include "script/LuaMono.h"
#include "script/ScriptBindings.h"

namespace halvorn {
namespace {

using engine::lua::LuaState;
using engine::lua::LuaValue;

LuaMgr& instance() { return LuaMgr::Instance(); }

// A name that luaAssets does not hold is an error for the script, as a missing key is.
LuaMgr::Bytes findFile(const LuaMgr& m, const std::string& name) {
  // The error names the normalised key rather than the caller's text: a request for "UI/Login" is
  // reported as "login.lua.bytes".
  auto bytes = m.FindFile(name);
  if (!bytes)
    throw std::out_of_range("LuaMgr.FindFile: the key '" + LuaMgr::FindFileKey(name) + "' is not in luaAssets");
  return *bytes;
}

// Starts the bundle routine on the coroutine manager; returns its id (0 when it finished at once).
uint64_t loadLuaAssetBundle(LuaMgr& m) {
  // With no engine runtime the routine starts without an owner, under the same condition in which
  // Restart sets no routine owner.
  const engine::Object* owner = engine::Runtime::current() ? CoroutineManager::Instance() : nullptr;
  return engine::Routine::start(owner, m.LoadLuaAssetBundle());
}

// An absent argument list becomes an empty one. This takes the overload that works on the current
// state, so a missing state logs a line and gives null instead of raising.
std::optional<std::vector<LuaValue>> callFunction(LuaMgr& m, const std::string& name,
                                                  std::optional<std::vector<LuaValue>> args) {
  return m.CallFunction(name, args ? *args : std::vector<LuaValue>{});
}

// Returns shared ownership, so a holder keeps the object past Restart or Close, though the state
// inside it may be disposed of by then.
std::shared_ptr<LuaState> luaOf(const LuaMgr& m) { return m.lua; }

std::vector<LuaValue> stateDoString(LuaState& s, const std::string& text, const std::string& chunk) {
  return s.doString(text, chunk);
}
std::vector<LuaValue> stateDoFile(LuaState& s, const std::string& name) { return s.doFile(name); }

// Init and Reload raise the binding error in the script that called them.
void raiseIfFailed(const engine::Status& s) {
  // Reload has already caught the script's LuaError and put its full text in the status message;
  // throwing it again here lets the calling script see it.
  if (!s) throw engine::lua::LuaError(s.message());
}
void monoInit(LuaMono& m, std::optional<std::vector<LuaValue>> pobjs) {
  raiseIfFailed(m.Init(pobjs ? std::move(*pobjs) : std::vector<LuaValue>{}));
}
// Goes through Init, so the script gets the failure raised, where the engine's own awake only logs
// it. On a component that is already bound it does nothing.
void monoAwake(LuaMono& m) { raiseIfFailed(m.Init({})); }
// Builds a new instance even when one is bound. It works from LuaClass, so changing LuaScript
// alone has no effect here.
void monoReload(LuaMono& m) { raiseIfFailed(m.Reload()); }
engine::lua::LuaTable monoIns(const LuaMono& m) { return m.LuaScriptIns(); }
// Assigning LuaScriptIns is more than a store: the hooks are looked up again and Awake runs, and
// an error in it reaches the assigning script.
void setMonoIns(LuaMono& m, engine::lua::LuaTable t) { m.setLuaScriptIns(std::move(t)); }
engine::Component* refMono(const LuaMono& m) { return m.RefMono.get(); }
void setRefMono(LuaMono& m, engine::Component* c) { m.RefMono = c; }
::halvorn::LuaMono* viewMono(const LuaViewBaseComponent& v) { return v.LuaMono.get(); }
void setViewMono(LuaViewBaseComponent& v, ::halvorn::LuaMono* m) { v.LuaMono = m; }

}  // namespace

void RegisterScriptBindings(LuaState& s) {
  // A second call on the same state ends here, so the classes below are declared once per state;
  // the fresh state made by Restart goes through the whole list.
  if (!s.registerOnce("script")) return;
  // LaterStart takes an engine GameObject.
  engine::lua::registerEngineBindings(s);
  // When the script gives only the text, the chunk name falls back to "LuaState.DoString", which
  // is what Lua then shows in error messages and tracebacks.
  s.beginClass<LuaState>("LuaState")
      .method<&stateDoString>("DoString", engine::lua::defaults(std::string("LuaState.DoString")))
      .method<&stateDoFile>("DoFile")
      .method<&LuaState::collectGarbage>("LuaGC")
      .method<&LuaState::start>("Start")
      .method<&LuaState::addSearchPath>("AddSearchPath")
      .endClass();

  // Declared before LuaMgr, which names it as its base. Instance sits on this class, hence
  // Singleton_LuaMgr.Instance in scripts.
  s.beginClass<Singleton<LuaMgr>>(engine::lua::genericName("Singleton", {"LuaMgr"}))
      .staticReadonly<&instance>("Instance")
      .endClass();

  // Restart and Close can be bound directly even though a script calling them runs inside the
  // state they replace, because retire sets a busy state aside. FindFile goes through the wrapper
  // and raises on a missing key, while ReadFile is bound as it is and returns an empty optional.
  s.beginClass<LuaMgr, Singleton<LuaMgr>>("LuaMgr")
      .method<&LuaMgr::Restart>("Restart")
      .method<&LuaMgr::LuaStart>("LuaStart")
      .method<&LuaMgr::LaterStart>("LaterStart")
      .method<&loadLuaAssetBundle>("LoadLuaAssetBundle")
      .method<&findFile>("FindFile")
      .method<&LuaMgr::IsFileExist>("IsFileExist")
      .method<&LuaMgr::ReadFile>("ReadFile")
      .method<&callFunction>("CallFunction")
      .method<&LuaMgr::AddLuaSearchPath>("AddLuaSearchPath")
      .method<&LuaMgr::AddFileSearchPath>("AddFileSearchPath")
      .method<&LuaMgr::GetComponentLua>("GetComponentLua")
      .method<&LuaMgr::LuaGC>("LuaGC")
      .method<&LuaMgr::Close>("Close")
      .method<&LuaMgr::OpenZbsDebugger>("OpenZbsDebugger")
      .readonly<&luaOf>("lua")
      .field<&LuaMgr::luaAssets>("luaAssets")
      .field<&LuaMgr::LoadLuaError>("LoadLuaError")
      .endClass();

  RegisterLuaMonoComponents();
  using engine::Behaviour;
  // The inited field is writable: a script that sets it to false makes the next Init bind again,
  // provided LuaScript is not empty.
  s.beginClass<LuaMono, Behaviour>("LuaMono")
      .method<&monoAwake>("Awake")
      .method<&monoInit>("Init")
      .method<&monoReload>("Reload")
      .method<&LuaMono::SpineEvent>("SpineEvent")
      .field<&LuaMono::LuaScript>("LuaScript")
      .field<&LuaMono::LuaClass>("LuaClass")
      .property<&refMono, &setRefMono>("RefMono")
      .field<&LuaMono::inited>("inited")
      .field<&LuaMono::stringGetOpenDict>("stringGetOpenDict")
      .field<&LuaMono::paramObjs>("paramObjs")
      .property<&monoIns, &setMonoIns>("LuaScriptIns")
      .endClass();
  s.beginClass<LuaLocalStr, Behaviour>("LuaLocalStr").field<&LuaLocalStr::EnumStr>("EnumStr").endClass();
  s.beginClass<LuaViewBaseComponent, Behaviour>("LuaViewBaseComponent")
      .field<&LuaViewBaseComponent::RefTable>("RefTable")
      .property<&viewMono, &setViewMono>("LuaMono")
      .endClass();
  s.beginClass<UILuaScript, Behaviour>("UILuaScript").field<&UILuaScript::luaName>("luaName").endClass();
  // Init does nothing and GetStr returns no value for any key, so scripts cannot get display text
  // from here.
  s.beginClass<LocalStr>("LocalStr")
      .staticFunction<&LocalStr::Init>("Init")
      .staticFunction<&LocalStr::GetStr>("GetStr")
      .endClass();
}

}  // namespace halvorn
