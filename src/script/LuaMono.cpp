/*
 * Ties a scene object's life cycle to a Lua instance table. The engine's awake runs Init, which
 * has Reload require the module, call its "new" and pass the result to takeInstance; that resolves
 * the hook functions into hooks_, and the later engine hooks go through callHook by index.
 * Failures while binding come back as a Status, but an error raised in a later hook leaves
 * callHook as a LuaError. LuaLocalStr instead makes one lookup in a script table and then destroys
 * itself.
 */
#include "script/LuaMono.h"

#include <mutex>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Template.h"
#include "engine/lua/LuaState.h"
#include "engine/ui/Text.h"
#include "script/LuaMgr.h"

namespace halvorn {
namespace {

using engine::lua::LuaError;
using engine::lua::LuaFunction;
using engine::lua::LuaTable;
using engine::lua::LuaValue;

// The order must match the Hook enum in LuaMono.h, because takeInstance stores the function found
// under kHookNames[h] in hooks_[h]: index 4 is both "Update" and kUpdate.
constexpr const char* kHookNames[] = {"Awake",  "OnEnable",   "Start",     "FixedUpdate",
                                      "Update", "LateUpdate", "OnDisable", "OnDestroy"};

engine::lua::LuaState* hostState() {
  // Looked up on each call because Restart replaces the pointer; the result does not own the
  // state, so it must not be stored.
  auto& lua = LuaMgr::Instance().lua;
  return lua && !lua->disposed() ? lua.get() : nullptr;
}

// The function stored under `name` (looked up as the script would, through metatables); empty
// when it is missing or not a function.
LuaFunction methodOf(const LuaTable& table, const char* name) {
  LuaValue v = table.get<LuaValue>(name);
  if (v.type() != LUA_TFUNCTION) return {};
  return LuaFunction(v.toRef());
}

std::string objectName(const engine::Component& c) { return c.gameObject() ? c.gameObject()->name() : "?"; }

}  // namespace

std::string LuaClassOf(const std::string& luaScript) {
  size_t slash = luaScript.rfind('/');
  std::string name = slash == std::string::npos ? luaScript : luaScript.substr(slash + 1);
  // Removes ".lua" wherever it stands, not just at the end: "Login.lua.bytes" becomes
  // "Login.bytes".
  for (size_t at; (at = name.find(".lua")) != std::string::npos;) name.erase(at, 4);
  return name;
}

engine::Status LuaMono::Init(std::vector<LuaValue> pobjs) {
  // An empty path counts as success but leaves inited false, so a component that wakes before its
  // path is set can still be bound by a later Init.
  if (inited || LuaScript.empty()) return {};
  LuaClass = LuaClassOf(LuaScript);
  paramObjs = std::move(pobjs);
  engine::Status bound = Reload();
  // Cleared on failure too, so the script values are not held on to; a later direct Reload passes
  // an empty list unless the field is filled again.
  paramObjs.clear();
  if (!bound) return bound;
  inited = true;
  return {};
}

engine::Status LuaMono::Reload() {
  const std::string where = "LuaMono: class '" + LuaClass + "' on '" + objectName(*this) + "'";
  engine::lua::LuaState* state = hostState();
  if (!state) return engine::Error::invalidOperation(where + ": there is no Lua state");
  // Dropped before loading, so a failure further down leaves no hook of the earlier instance
  // running.
  takeInstance({});
  try {
    // The module name goes to require as a value: no text of it is ever run as code.
    LuaFunction require = state->getFunction("require", false);
    if (!require) return engine::Error::invalidOperation(where + ": the state has no require");
    std::vector<LuaValue> loaded = require.callValues(LuaClass);
    if (loaded.empty() || loaded[0].type() != LUA_TTABLE)
      return engine::Error::invalidData(where + ": the module does not return a class table");
    LuaTable cls(loaded[0].toRef());
    LuaFunction make = methodOf(cls, "new");
    if (!make) return engine::Error::invalidData(where + ": the class has no function 'new'");
    std::vector<LuaValue> made = make.callValues(cls, gameObject(), paramObjs);
    if (made.empty() || made[0].type() != LUA_TTABLE)
      return engine::Error::invalidData(where + ": 'new' did not return an instance table");
    // Stored before Awake runs, so script code that reads LuaScriptIns from there already finds
    // the instance.
    takeInstance(LuaTable(made[0].toRef()));
    callHook(kAwake);
    if (LuaFunction initGenerate = methodOf(instance_, "InitGenerate")) initGenerate.callValues(instance_, paramObjs);
  } catch (const LuaError& e) {
    // Awake or InitGenerate may have raised after the instance was stored; emptying it also clears
    // the hooks of the half-started instance.
    takeInstance({});
    return engine::Error::invalidOperation(where + ": " + e.fullText());
  }
  return {};
}

// Unlike Reload, this neither calls InitGenerate nor changes inited.
void LuaMono::setLuaScriptIns(LuaTable ins) {
  takeInstance(std::move(ins));
  callHook(kAwake);
}

void LuaMono::takeInstance(LuaTable ins) {
  instance_ = std::move(ins);
  // Resolved once per binding, so a function the script puts on the instance later under a hook
  // name is not called until the instance is taken again.
  for (int h = 0; h < kHookCount; ++h)
    hooks_[h] =
        instance_.valid() && instance_.type() == LUA_TTABLE ? methodOf(instance_, kHookNames[h]) : LuaFunction{};
}

void LuaMono::callHook(Hook hook) const {
  // A reference into a closed state reads as not valid: a restart of the host leaves it inert.
  const LuaFunction& f = hooks_[hook];
  if (f.valid()) f.callValues(instance_);
}

void LuaMono::SpineEvent(const std::string& funcName) {
  if (!instance_.valid()) return;
  if (LuaFunction f = methodOf(instance_, funcName.c_str())) f.callValues();
}

std::vector<LuaMono*> LuaMono::All() { return engine::findObjectsOfType<LuaMono>(true); }

// Awake is not forwarded here, since Reload has already called it inside Init.
void LuaMono::awake() {
  // A class that does not load leaves the component unbound; the engine goes on with the frame.
  if (engine::Status bound = Init({}); !bound) engine::Log::error(bound.message());
}
void LuaMono::onEnable() { callHook(kOnEnable); }
void LuaMono::start() { callHook(kStart); }
void LuaMono::fixedUpdate() { callHook(kFixedUpdate); }
void LuaMono::update() { callHook(kUpdate); }
void LuaMono::lateUpdate() { callHook(kLateUpdate); }
void LuaMono::onDisable() { callHook(kOnDisable); }
void LuaMono::onDestroy() { callHook(kOnDestroy); }

void LuaLocalStr::awake() {
  if (engine::lua::LuaState* state = hostState()) {
    // The key is looked up as a plain table key: quotes, brackets or code in it are just text.
    LuaValue table = state->getGlobal("LocalStrEnum");
    if (table.type() == LUA_TTABLE) {
      LuaValue value = LuaTable(table.toRef()).get<LuaValue>(EnumStr);
      if (value.isString())
        if (auto* text = gameObject()->getComponent<engine::ui::Text>()) text->setText(value.toString());
    }
  }
  // Reached on every path, even without a state or a matching key, so the lookup is not tried
  // again.
  engine::destroy(this);
}

namespace {
void registerAll() {
  engine::ComponentRegistry::add<LuaMono>().field("LuaScript", &LuaMono::LuaScript, "path of the class module");
  engine::ComponentRegistry::add<LuaLocalStr>().field("EnumStr", &LuaLocalStr::EnumStr, "key in LocalStrEnum");
  engine::ComponentRegistry::add<LuaViewBaseComponent>();
  engine::ComponentRegistry::add<UILuaScript>().field("luaName", &UILuaScript::luaName);
}
}  // namespace

// RegisterScriptBindings calls this for each new Lua state, while the component registry is not
// tied to a state; the flag lets only the first call add the types.
void RegisterLuaMonoComponents() {
  static std::once_flag once;
  std::call_once(once, registerAll);
}

}  // namespace halvorn
