#include "script/LuaMgr.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/CoroutineManager.h"
#include "engine/bundles/Bundle.h"
#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Runtime.h"
#include "engine/core/Text.h"
#include "engine/lua/FileFinder.h"
#include "engine/lua/LuaLooper.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/lua/modules/NativeModules.h"
#include "script/LuaMono.h"
#include "script/ScriptBindings.h"
#include "util/DcmDLL.h"

namespace halvorn {
namespace {

using engine::Log;
using engine::lua::FileFinder;

std::string lastSegment(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::vector<uint8_t>> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool editorOrDesktopPlayer() {
  auto p = engine::App::platform();
  return engine::App::isEditor() || p == engine::RuntimePlatform::WindowsPlayer ||
         p == engine::RuntimePlatform::OSXPlayer || p == engine::RuntimePlatform::LinuxPlayer;
}

}  // namespace

LuaMgr::~LuaMgr() {
  if (lua) lua->dispose();
  for (auto& s : retired_) s->dispose();
}

bool LuaMgr::needState(const char* operation) const {
  if (lua && !lua->disposed()) return true;
  Log::warning(engine::formatIndexed("LuaMgr.{0}: there is no Lua state (call Restart first)", {operation}));
  return false;
}

// A state cannot be closed while its own script code is on the stack (a script asking for a
// restart): it is set aside and disposed of once the script has returned.
void LuaMgr::retire() {
  if (!lua) return;
  std::shared_ptr<engine::lua::LuaState> old = std::move(lua);
  lua.reset();
  if (!old->busy()) {
    old->dispose();
    return;
  }
  retired_.push_back(std::move(old));
  if (engine::Runtime::current()) {
    std::weak_ptr<int> alive = alive_;
    engine::RoutineRunner::schedule(nullptr, engine::Wait::endOfFrame(), [this, alive] {
      if (alive.lock()) disposeRetired();
    });
  }
}

void LuaMgr::disposeRetired() {
  for (auto it = retired_.begin(); it != retired_.end();) {
    if ((*it)->busy()) {
      ++it;
      continue;
    }
    (*it)->dispose();
    it = retired_.erase(it);
  }
}

void LuaMgr::Restart() {
  disposeRetired();
  retire();
  lua = std::make_shared<engine::lua::LuaState>();
  lua->setReader([this](const std::string& name) { return ReadFile(name); });
  engine::lua::registerEngineBindings(*lua);
  RegisterScriptBindings(*lua);
  if (registerBindings) registerBindings(*lua);
  // Script coroutines wait on the coroutine manager's component; they end with it.
  if (engine::Runtime::current()) lua->setRoutineOwner(CoroutineManager::Instance());
  if (engine::App::isEditor()) OpenZbsDebugger("localhost");
}

void LuaMgr::LuaStart() {
  if (!needState("LuaStart")) return;
  lua->start();
}

void LuaMgr::OpenCJson(lua_State* l) {
  if (engine::lua::LuaState* s = engine::lua::LuaState::from(l)) engine::lua::openJsonModules(*s);
}

void LuaMgr::OpenLuaSocket(lua_State* l) {
  if (engine::lua::LuaState* s = engine::lua::LuaState::from(l)) engine::lua::preloadSocketModules(*s);
}

int LuaMgr::LuaOpen_Socket_Core(lua_State* L) { return luaopen_socket_core(L); }
int LuaMgr::LuaOpen_Mime_Core(lua_State* L) { return luaopen_mime_core(L); }

void LuaMgr::LaterStart(engine::GameObject* go) {
  if (!needState("LaterStart")) return;
  lua->start();
  // Emptying the stack is for host callers; a script calling in owns the frame it runs in.
  if (lua->busy()) {
    OpenCJson(lua->L());
    OpenLuaSocket(lua->L());
    engine::lua::openRuntimeModules(*lua);
  } else {
    engine::lua::openNativeModules(*lua);
  }
  // Reading a missing member of a bound object gives nil from now on.
  lua->setIndexErrors(false);
  if (!go) {
    Log::warning("LuaMgr.LaterStart: no scene object for the looper; frame hooks will not reach the scripts");
    return;
  }
  go->getOrAddComponent<engine::lua::LuaLooper>()->setState(lua);
}

std::optional<LuaMgr::Bytes> LuaMgr::ReadFile(const std::string& fileName) {
  const EngineGlobal::LuaMode mode = luaModeSource ? luaModeSource() : EngineGlobal::LuaMode::ContentMode;
  std::optional<Bytes> bytes;
  if (mode == EngineGlobal::LuaMode::ResourceMode) {
    std::string name = fileName;
    if (!endsWith(fileName, "pb")) {
      name = lastSegment(fileName);
      if (name.find('.') == std::string::npos) name += ".lua";
    }
    // A missing resource reads as a missing script (the loader reports "cannot open ...").
    if (engine::TextAsset* asset = engine::Resources::loadText("Lua/" + name))
      bytes = Bytes(asset->bytes().begin(), asset->bytes().end());
  } else {
    auto& finder = FileFinder::instance();
    finder.setLowerCaseNames(mode == EngineGlobal::LuaMode::PackMode);
    std::optional<std::string> path = finder.find(fileName);
    if (!path) path = finder.find(lastSegment(fileName));
    if (!path || path->empty() || !isFile(*path)) return std::nullopt;
    bytes = readWhole(*path);
  }
  if (!bytes) return std::nullopt;
  if (bytes->empty()) return bytes;
  auto plain = DcmDLL::decryptFile(std::move(*bytes));
  if (!plain) {
    Log::error(engine::formatIndexed("LuaMgr.ReadFile: cannot decipher {0}: {1}", {fileName, plain.message()}));
    return std::nullopt;
  }
  return std::move(plain).value();
}

bool LuaMgr::IsFileExist(const std::string& fileName) {
  auto& finder = FileFinder::instance();
  const EngineGlobal::LuaMode mode = luaModeSource ? luaModeSource() : EngineGlobal::LuaMode::ContentMode;
  finder.setLowerCaseNames(mode == EngineGlobal::LuaMode::PackMode);
  // The finder answers rooted names without looking; only an existing file counts.
  for (const std::string& name : {fileName, lastSegment(fileName)}) {
    std::optional<std::string> path = finder.find(name);
    if (path && !path->empty() && isFile(*path)) return true;
  }
  return false;
}

std::string LuaMgr::FindFileKey(const std::string& name) {
  std::string segment = lastSegment(name);
  std::string key;
  if (name.find('/') != std::string::npos) {
    key = segment + ".lua.bytes";
  } else {
    size_t dots = static_cast<size_t>(std::count(segment.begin(), segment.end(), '.'));
    if (dots == 0)
      key = segment + ".lua.bytes";
    else if (dots == 1)
      key = segment + ".bytes";
    else
      key = segment;
  }
  return engine::text::lower(key);
}

std::optional<LuaMgr::Bytes> LuaMgr::FindFile(const std::string& name) const {
  auto it = luaAssets.find(FindFileKey(name));
  if (it == luaAssets.end()) return std::nullopt;
  return it->second;
}

namespace {

// The packaged script bundle: every main asset's bytes under its full name. The open is a
// blocking read of one packaged file; the routine resumes in the next frame like a request would.
engine::Routine readScriptBundle(std::string path, std::vector<std::pair<std::string, LuaMgr::Bytes>>& assets) {
  co_await engine::Wait::nextFrame();
  engine::BundleOpenResult opened = engine::AssetBundle::openFile(path);
  if (!opened.ok()) {
    Log::error("LuaMgr.LoadLuaAssetBundle: " + path + ": " + opened.message());
    co_return;
  }
  const auto& table = (*opened)->table();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].mainIndex >= 0) continue;  // sub-assets belong to their main asset
    auto bytes = (*opened)->readAssetBytes(i);
    if (!bytes) {
      Log::error("LuaMgr.LoadLuaAssetBundle: " + table[i].name + ": " + bytes.message());
      continue;
    }
    assets.emplace_back(table[i].name, LuaMgr::Bytes(bytes->begin(), bytes->end()));
  }
  (*opened)->unload(true);
}

}  // namespace

engine::Routine LuaMgr::LoadLuaAssetBundle() {
  std::vector<std::pair<std::string, Bytes>> assets;
  std::string path = engine::App::streamingAssetsPath() + "/luabundle.bundle";
  if (loadScriptBundle)
    co_await loadScriptBundle(path, assets);
  else
    co_await readScriptBundle(path, assets);
  for (auto& [name, bytes] : assets) luaAssets[lastSegment(name)] = std::move(bytes);
}

std::optional<std::vector<engine::lua::LuaValue>> LuaMgr::CallFunction(const std::string& funcName,
                                                                       const std::vector<LuaValue>& args) {
  if (!needState("CallFunction")) return std::nullopt;
  return CallFunction(lua.get(), funcName, args);
}

std::optional<std::vector<engine::lua::LuaValue>> LuaMgr::CallFunction(engine::lua::LuaState* l,
                                                                       const std::string& funcName,
                                                                       const std::vector<LuaValue>& args) {
  if (!l || l->disposed()) return std::nullopt;
  engine::lua::LuaFunction f = l->getFunction(funcName, true);
  if (!f) return std::nullopt;
  return f.callWith(args);
}

std::optional<std::string> LuaMgr::resolveSearchFolder(const std::string& path) const {
  if (FileFinder::isRooted(path)) return path;
  // The editor and desktop players (Linux counts as one, like Windows and macOS) look in the
  // content folder the player was pointed at, or beside the packaged files.
  if (editorOrDesktopPlayer())
    return (contentFolder.empty() ? engine::App::streamingAssetsPath() : contentFolder) + "/" + path;
  return std::nullopt;
}

void LuaMgr::AddLuaSearchPath(const std::string& path) {
  std::optional<std::string> folder = resolveSearchFolder(path);
  if (!folder) return;
  if (lua && !lua->disposed()) {
    lua->addSearchPath(*folder);
    return;
  }
  // Without a state the folder is registered the way the state would do it.
  engine::lua::LuaState::registerSearchFolder(*folder);
}

void LuaMgr::AddFileSearchPath(const std::string& path) {
  std::string pattern = path;
  for (char& c : pattern)
    if (c == '\\') c = '/';
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += '?';
  if (FileFinder::isRooted(pattern)) {
    FileFinder::instance().addSearchPath(pattern);
    return;
  }
  if (!editorOrDesktopPlayer()) return;
  std::optional<std::string> folder = resolveSearchFolder(pattern);
  if (folder) FileFinder::instance().addSearchPath(*folder);
}

engine::lua::LuaTable LuaMgr::GetComponentLua(const std::string& luaClass) {
  if (!needState("GetComponentLua")) return {};
  for (LuaMono* mono : LuaMono::All())
    if (mono->LuaClass == luaClass) return mono->LuaScriptIns();
  return {};
}

void LuaMgr::LuaGC() {
  if (!needState("LuaGC")) return;
  lua->collectGarbage();
}

void LuaMgr::Close() {
  disposeRetired();
  retire();
}

// The address goes in through the API, never pasted into Lua source, so no text of it can be
// run as code.
void LuaMgr::OpenZbsDebugger(const std::string& ip) {
  if (!needState("OpenZbsDebugger")) return;
  lua->setGlobal("DebugServerIp", ip);
}

}  // namespace halvorn
