/*
 * Turns host options into a started host in three steps that callers make in order. Options are
 * first parsed one at a time into a HostOptions, then its folders are checked and some paths made
 * absolute, and finally the finished struct is applied to process-wide state: the application
 * configuration, LuaMgr and the static settings of ReStartGame. Loading the first scene comes
 * last, because its builder relies on what was set before it.
 */
#include "player/Host.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "assets/AssetLoader.h"
#include "assets/LoadManager.h"
#include "base/EngineGlobal.h"
#include "boot/GameMain.h"
#include "boot/ReStartGame.h"
#include "engine/core/GameObject.h"
#include "engine/core/Prefs.h"
#include "engine/core/Scene.h"
#include "engine/render/RenderComponents.h"
#include "engine/ui/UiComponents.h"
#include "engine/web/Url.h"
#include "player/Bindings.h"
#include "script/LuaMgr.h"

namespace halvorn {
namespace fs = std::filesystem;

// Spliced into the middle of a command's usage text, so it must keep its closing newline.
// --manifest is left out because only callers that ask for it accept that option.
const char* const kHostOptionsHelp =
    "  --content DIR    folder holding the development scripts (Content/Lua/LuaStarter.lua ...);\n"
    "                   default: the packaged-files folder\n"
    "  --packaged DIR   read-only packaged files (Resources/Origin/config ...); default\n"
    "                   $HALVORN_PACKAGED or ./packaged\n"
    "  --data DIR       writable data folder (prefs, logs, installed content), created when\n"
    "                   missing; default $HALVORN_DATA or ~/.local/share/halvorn\n"
    "  --platform NAME  the platform to behave as: linux (default), windows, macos, editor,\n"
    "                   android, ios\n"
    "  --lang TAG       system language, e.g. zh_CN, zh_TW, en; default from the environment\n"
    "  --agreed         record that the player has agreed to the user agreement (as on a device\n"
    "                   that already did), so the agreement panel is not shown\n"
    "  --protocol-host URL  where the user-agreement and privacy pages are (scheme and host);\n"
    "                   default $HALVORN_PROTOCOL_HOST\n";

namespace {

// The match is exact and case-sensitive: "linux" gives LinuxPlayer, while "Linux" gives nullopt,
// which the caller turns into an error listing the names.
std::optional<engine::RuntimePlatform> platformByName(const std::string& name) {
  static const std::map<std::string, engine::RuntimePlatform> names = {
      {"linux", engine::RuntimePlatform::LinuxPlayer}, {"windows", engine::RuntimePlatform::WindowsPlayer},
      {"macos", engine::RuntimePlatform::OSXPlayer},   {"editor", engine::RuntimePlatform::LinuxEditor},
      {"android", engine::RuntimePlatform::Android},   {"ios", engine::RuntimePlatform::IPhonePlayer}};
  auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// The builder runs when the scene is loaded, not here, so it captures its own copy of the address
// and no reference to the options.
void registerScenes(std::string manifestUrl) {
  engine::SceneManager::registerScene("StartMain", [manifestUrl](engine::Scene) {
    engine::GameObject::create("EngineGlobal")->addComponent<EngineGlobal>();
    engine::GameObject* loader = engine::GameObject::create("LoadManager");
    AssetLoaderInstance* assets = loader->addComponent<AssetLoaderInstance>();
    // Set before LoadManager and GameMain are added, so neither can start work without the preset
    // address. An empty address leaves the loader as it was.
    if (assets && !manifestUrl.empty()) assets->SetPresetManifestUrl(manifestUrl);
    loader->addComponent<LoadManager>();
    // Keeps the loader object, with both its components, through later scene changes.
    engine::dontDestroyOnLoad(loader);
    engine::GameObject::create("GameMain")->addComponent<GameMain>();
  });
  RegisterReStartScene();
}

}  // namespace

// Consumes at most one option. For {"--data", "d", "x.lua"} with i at 0 it returns true and leaves
// i at 1, on the value, so the caller's own ++i moves to "x.lua". False means the word is not a
// host option and i is unchanged. The joined form "--data=d" is not matched here.
engine::Result<bool> ParseHostOption(const std::vector<std::string>& args, size_t& i, HostOptions& out,
                                     bool withManifest) {
  const std::string& a = args[i];
  if (a == "--agreed") {
    out.agreed = true;
    return true;
  }
  // Without withManifest, "--manifest" already leaves here as unknown, so the assignment further
  // down needs no second check.
  if (a != "--content" && a != "--protocol-host" && a != "--packaged" && a != "--data" && a != "--platform" &&
      a != "--lang" && !(withManifest && a == "--manifest"))
    return false;
  if (i + 1 >= args.size()) return engine::Error::invalidArgument(a + " needs a value");
  // a stays bound to the option's name after i moves, since it refers to the element and not to
  // the index.
  const std::string& v = args[++i];
  if (a == "--content") out.content = v;
  if (a == "--packaged") out.config.packagedPath = v;
  if (a == "--data") out.config.dataPath = v;
  if (a == "--manifest") out.manifestUrl = v;
  if (a == "--protocol-host") out.protocolHost = v;
  if (a == "--lang") out.config.language = engine::App::languageFromLocale(v);
  if (a == "--platform") {
    auto p = platformByName(v);
    if (!p)
      return engine::Error::invalidArgument("unknown platform '" + v +
                                            "' (linux, windows, macos, editor, android, ios)");
    out.config.platform = *p;
  }
  return true;
}

// Content and packaged folders must already exist, while the data folder is created with its
// parents when missing. Options left empty are skipped, so their defaults are not checked here.
engine::Status PrepareHostFolders(HostOptions& options) {
  std::error_code ec;
  if (!options.content.empty() && !fs::is_directory(options.content, ec))
    return engine::Error::notFound("content folder " + options.content + " does not exist");
  const std::string& packaged = options.config.packagedPath;
  if (!packaged.empty() && !fs::is_directory(packaged, ec))
    return engine::Error::notFound("packaged-files folder " + packaged + " does not exist");
  const std::string& data = options.config.dataPath;
  if (!data.empty()) {
    fs::create_directories(data, ec);
    if (ec) return engine::Error::io("cannot create data folder " + data + ": " + ec.message());
  }
  // Fixes the path against the current directory: "game/../lua" given in /w becomes "/w/lua". The
  // clean-up is purely textual and follows no symbolic links.
  if (!options.content.empty()) options.content = fs::absolute(options.content, ec).lexically_normal().string();
  // A manifest given as a file path is loaded through its file URL.
  if (!options.manifestUrl.empty() && options.manifestUrl.find("://") == std::string::npos)
    options.manifestUrl = engine::fileUrlFromPath(fs::absolute(options.manifestUrl, ec).lexically_normal());
  return {};
}

// Order matters: configuration comes first because the preferences read further down live in the
// data folder it sets, and the scenes must be registered before one is loaded by name.
void StartHostScene(const HostOptions& options, HostStart first) {
  engine::App::configure(options.config);
  // The quit request is process-wide; one left from an earlier host would end a frame loop such as
  // RunExec's before its first step.
  engine::App::clearQuit();
  // Window templates may hold interface, renderer and collider components before any was made
  // in code.
  engine::ui::registerUiComponents();
  engine::render::registerRenderComponents();
  LuaMgr& mgr = LuaMgr::Instance();
  // Only stores the function; the bindings are made when LuaMgr restarts, so this has to be set
  // before the first Restart.
  mgr.registerBindings = &RegisterAllBindings;
  mgr.contentFolder = options.content;
  registerScenes(options.manifestUrl);
  // The option wins over the environment, and with neither the host keeps its present value. A
  // variable that is set but empty still counts and makes the host empty.
  if (!options.protocolHost.empty()) {
    ReStartGame::ProtocolHost = options.protocolHost;
  } else if (const char* host = std::getenv("HALVORN_PROTOCOL_HOST")) {
    ReStartGame::ProtocolHost = host;
  }
  // Written (and flushed to the disk) only when not yet recorded.
  if (options.agreed && engine::Prefs::getInt(ReStartGame::ProtocolAgreeKey, 0) != 1) {
    engine::Prefs::setInt(ReStartGame::ProtocolAgreeKey, 1);
    engine::Prefs::save();
  }
  // HostStart::ReStart picks the restart scene; other values pick the start scene.
  engine::SceneManager::loadScene(first == HostStart::ReStart ? ReStartGame::ReStartScene_name
                                                              : ReStartGame::StartScene_name);
}

}  // namespace halvorn
