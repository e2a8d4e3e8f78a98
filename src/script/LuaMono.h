#pragma once
// Script-bound components: a LuaMono binds one scene object to one instance of a Lua "class" (a
// module returning a table with "new") and forwards the engine's hooks to the instance's methods
// of the same meaning. LuaLocalStr fills a text widget from the script table LocalStrEnum when it
// comes to life; LuaViewBaseComponent and UILuaScript only hold references for the scripts.
//
// Every call goes to the current state of the Lua host (LuaMgr::Instance().lua). A component that
// outlives a restart of the host keeps dead references: its hooks then do nothing until it is
// bound again. Main thread only.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Result.h"
#include "engine/lua/LuaRef.h"

namespace halvorn {

// The class name of a module path: its last "/" segment with every ".lua" removed
// ("ui/panels/Login.lua" -> "Login").
std::string LuaClassOf(const std::string& luaScript);

class LuaMono : public engine::Behaviour {
  ENGINE_OBJECT(LuaMono, engine::Behaviour)

 public:
  using LuaValue = engine::lua::LuaValue;
  using LuaTable = engine::lua::LuaTable;

  LuaMono() = default;

  // Path of the class module, "/"-separated (set on a template, or by the caller before Init).
  std::string LuaScript;
  // The module name taken from LuaScript by Init.
  std::string LuaClass;
  engine::Ref<engine::Component> RefMono;
  // Init has run to the end.
  bool inited = false;
  std::map<std::string, std::map<std::string, bool>> stringGetOpenDict;
  // The creation arguments, held only while Init runs.
  std::vector<LuaValue> paramObjs;

  // Binds to the class named by LuaScript: nothing when already bound or LuaScript is empty. A
  // class that cannot be loaded or whose "new" (or "Awake" / "InitGenerate") raises leaves the
  // component unbound and comes back as the error, with the Lua traceback in its message.
  engine::Status Init(std::vector<LuaValue> pobjs);
  // Creates the instance anew from LuaClass ("new", then "Awake" and "InitGenerate").
  engine::Status Reload();

  const LuaTable& LuaScriptIns() const { return instance_; }
  // Takes `ins` as the instance: its methods are looked up again and its "Awake" runs. Errors
  // of "Awake" are raised (engine::lua::LuaError).
  void setLuaScriptIns(LuaTable ins);

  // Calls the instance's function `funcName` without arguments when it has one.
  void SpineEvent(const std::string& funcName);

  // Every loaded LuaMono (inactive ones too), in creation order.
  static std::vector<LuaMono*> All();

 protected:
  void awake() override;
  void onEnable() override;
  void start() override;
  void fixedUpdate() override;
  void update() override;
  void lateUpdate() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  enum Hook { kAwake, kOnEnable, kStart, kFixedUpdate, kUpdate, kLateUpdate, kOnDisable, kOnDestroy, kHookCount };
  void takeInstance(LuaTable ins);
  void callHook(Hook hook) const;

  LuaTable instance_;
  engine::lua::LuaFunction hooks_[kHookCount];
};

// Sets the text widget of its scene object from LocalStrEnum[EnumStr] when it comes to life, then
// removes itself. A missing key, a value that is not a string or no text widget changes nothing.
class LuaLocalStr : public engine::Behaviour {
  ENGINE_OBJECT(LuaLocalStr, engine::Behaviour)

 public:
  LuaLocalStr() = default;
  std::string EnumStr;

 protected:
  void awake() override;
};

// References the scripts set and read.
class LuaViewBaseComponent : public engine::Behaviour {
  ENGINE_OBJECT(LuaViewBaseComponent, engine::Behaviour)

 public:
  LuaViewBaseComponent() = default;
  engine::lua::LuaTable RefTable;
  engine::Ref<::halvorn::LuaMono> LuaMono;
};

class UILuaScript : public engine::Behaviour {
  ENGINE_OBJECT(UILuaScript, engine::Behaviour)

 public:
  UILuaScript() = default;
  std::string luaName;
};

// The host-side string table, left empty: the game's strings live in the scripts.
enum class LocalStrEnum : int32_t { Chapter1 = 0, LocalStrEnumCount = 1 };
struct LocalStr {
  static void Init() {}
  static std::optional<std::string> GetStr(const std::string&) { return std::nullopt; }
};

// Registers the serialised fields of these components with the template registry (LuaScript,
// EnumStr, luaName), so window templates can carry them. Safe to call more than once.
void RegisterLuaMonoComponents();

}  // namespace halvorn
