#pragma once
// The Lua host: owns the one Lua state of the game, registers the script bindings into it, opens
// the native modules, decides where script files are looked for, and is the single source of
// script bytes — every script the state loads (require, dofile, loadfile, the host's own
// run-a-file) is read by ReadFile and deciphered on the way.
//
// Main thread only. A call that needs a state while there is none (before the first Restart,
// after Close) logs one line and returns null or does nothing.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/EngineGlobal.h"
#include "base/Singletons.h"
#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaState.h"

namespace halvorn {

class LuaMgr : public Singleton<LuaMgr> {
 public:
  // The process uses Instance(); tests make their own.
  LuaMgr() = default;
  ~LuaMgr();

  using Bytes = std::vector<uint8_t>;
  using LuaValue = engine::lua::LuaValue;

  // The current state; replaced by Restart, cleared by Close.
  std::shared_ptr<engine::lua::LuaState> lua;
  // Scripts from the packaged script bundle, keyed by file name (bytes, not deciphered).
  std::map<std::string, Bytes> luaAssets;
  // Kept for the scripts; the host never calls it.
  std::function<void(std::string, std::string)> LoadLuaError = [](std::string, std::string) {};

  // ---- connections to other parts of the host (set by the boot code) ----

  // The run mode (EngineGlobal.luaMode by default).
  std::function<EngineGlobal::LuaMode()> luaModeSource = &EngineGlobal::luaMode;
  // Registers the bindings of the other host modules into a new state (after the engine's and
  // the Lua host's own).
  std::function<void(engine::lua::LuaState&)> registerBindings;
  // Base of relative script folders in the editor and on desktop players; empty means the
  // packaged-files folder.
  std::string contentFolder;
  // Replaces the reading of the packaged script bundle (a file path): fills `assets` with (asset
  // name, bytes) and finishes when done. Unset, the bundle is read with the engine's bundles.
  std::function<engine::Routine(const std::string& bundlePath, std::vector<std::pair<std::string, Bytes>>& assets)>
      loadScriptBundle;

  // ---- operations ----

  // A fresh state: the previous one is disposed of (at the end of the current script call when
  // a script asked for it), the bindings are registered, the routine owner is set.
  void Restart();
  // The binding layer's start of the current state.
  void LuaStart();
  // Starts the state, opens the native modules, switches index errors off, empties the stack
  // and attaches the per-frame looper to `go` (get or add).
  void LaterStart(engine::GameObject* go);

  // The script loader: the bytes of a script, deciphered; null when there is none.
  std::optional<Bytes> ReadFile(const std::string& fileName);
  // True when the file finder finds the file (or its last path segment) and it exists.
  bool IsFileExist(const std::string& fileName);
  // A script from luaAssets (see docs/scripting.md for the key rules); null when absent.
  std::optional<Bytes> FindFile(const std::string& name) const;
  static std::string FindFileKey(const std::string& name);
  // Fills luaAssets from "luabundle.bundle" in the packaged files.
  engine::Routine LoadLuaAssetBundle();

  // Calls a global script function; null (and the binding layer's log line) when it is missing.
  // A script error comes back as engine::lua::LuaError.
  std::optional<std::vector<LuaValue>> CallFunction(const std::string& funcName, const std::vector<LuaValue>& args);
  static std::optional<std::vector<LuaValue>> CallFunction(engine::lua::LuaState* l, const std::string& funcName,
                                                           const std::vector<LuaValue>& args);

  // Registers folder + "/?.lua" (AddLuaSearchPath) or folder + "/?" (AddFileSearchPath) with the
  // file finder. Non-rooted folders are taken relative to contentFolder (the packaged-files
  // folder when that is empty) in the editor and on desktop players, and ignored elsewhere.
  void AddLuaSearchPath(const std::string& path);
  void AddFileSearchPath(const std::string& path);

  // The script instance of the first loaded LuaMono whose LuaClass is luaClass (exact
  // comparison); empty when none is.
  engine::lua::LuaTable GetComponentLua(const std::string& luaClass);
  // One full garbage collection.
  void LuaGC();
  // Disposes of the state (see Restart for a call from a script).
  void Close();
  // Sets the global DebugServerIp for the scripts' debugger client.
  void OpenZbsDebugger(const std::string& ip);

  static int LuaOpen_Socket_Core(lua_State* L);
  static int LuaOpen_Mime_Core(lua_State* L);

 protected:
  // Stores cjson and cjson.safe in the registry's "_LOADED" table of the state of `l`.
  void OpenCJson(lua_State* l);
  // Marks the socket modules of the state of `l` open and registers socket.core and mime.core as
  // preloads.
  void OpenLuaSocket(lua_State* l);

 private:
  bool needState(const char* operation) const;
  void retire();
  void disposeRetired();
  std::optional<std::string> resolveSearchFolder(const std::string& path) const;

  std::vector<std::shared_ptr<engine::lua::LuaState>> retired_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // lets a deferred disposal find us gone
};

}  // namespace halvorn
