#include "player/Host.h"

#include <filesystem>
#include <map>
#include <optional>

#include "assets/AssetLoader.h"
#include "assets/LoadManager.h"
#include "base/EngineGlobal.h"
#include "boot/GameMain.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/render/RenderComponents.h"
#include "engine/ui/UiComponents.h"
#include "engine/web/Url.h"
#include "player/Bindings.h"
#include "script/LuaMgr.h"

namespace halvorn {
namespace fs = std::filesystem;

const char* const kHostOptionsHelp =
    "  --content DIR    folder holding the development scripts (Content/Lua/LuaStarter.lua ...);\n"
    "                   default: the packaged-files folder\n"
    "  --packaged DIR   read-only packaged files (Resources/Origin/config ...); default\n"
    "                   $HALVORN_PACKAGED or ./packaged\n"
    "  --data DIR       writable data folder (prefs, logs, installed content), created when\n"
    "                   missing; default $HALVORN_DATA or ~/.local/share/halvorn\n"
    "  --platform NAME  the platform to behave as: linux (default), windows, macos, editor,\n"
    "                   android, ios\n"
    "  --lang TAG       system language, e.g. zh_CN, zh_TW, en; default from the environment\n";

namespace {

std::optional<engine::RuntimePlatform> platformByName(const std::string& name) {
  static const std::map<std::string, engine::RuntimePlatform> names = {
      {"linux", engine::RuntimePlatform::LinuxPlayer}, {"windows", engine::RuntimePlatform::WindowsPlayer},
      {"macos", engine::RuntimePlatform::OSXPlayer},   {"editor", engine::RuntimePlatform::LinuxEditor},
      {"android", engine::RuntimePlatform::Android},   {"ios", engine::RuntimePlatform::IPhonePlayer}};
  auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// Until the restart scene exists, "ReStart" holds this: it reloads the main scene and starts the
// boot driver found there, as the first start does.
class PlayerRestart : public engine::Behaviour {
  ENGINE_OBJECT(PlayerRestart, engine::Behaviour)

 public:
  PlayerRestart() = default;

 protected:
  void start() override {
    LuaMgr::Instance().Close();
    // The driver and the loading facade survive scene loads; the reloaded main scene brings new
    // ones, so the old ones go first.
    if (GameMain* old = GameMain::Instance()) engine::destroyImmediate(old->gameObject());
    if (LoadManager* old = LoadManager::Instance()) engine::destroyImmediate(old->gameObject());
    auto op = engine::SceneManager::loadSceneAsync("StartMain", engine::LoadSceneMode::Single);
    if (op)
      op->onCompleted([](engine::AsyncOperation&) {
        if (GameMain* g = GameMain::Instance()) g->GameStart();
      });
  }
};

void registerScenes(std::string manifestUrl) {
  engine::SceneManager::registerScene("StartMain", [manifestUrl](engine::Scene) {
    engine::GameObject::create("EngineGlobal")->addComponent<EngineGlobal>();
    engine::GameObject* loader = engine::GameObject::create("LoadManager");
    AssetLoaderInstance* assets = loader->addComponent<AssetLoaderInstance>();
    if (assets && !manifestUrl.empty()) assets->SetPresetManifestUrl(manifestUrl);
    loader->addComponent<LoadManager>();
    engine::dontDestroyOnLoad(loader);
    engine::GameObject::create("GameMain")->addComponent<GameMain>();
  });
  engine::SceneManager::registerScene(
      "ReStart", [](engine::Scene) { engine::GameObject::create("ReStart")->addComponent<PlayerRestart>(); });
}

}  // namespace

engine::Result<bool> ParseHostOption(const std::vector<std::string>& args, size_t& i, HostOptions& out,
                                     bool withManifest) {
  const std::string& a = args[i];
  if (a != "--content" && a != "--packaged" && a != "--data" && a != "--platform" && a != "--lang" &&
      !(withManifest && a == "--manifest"))
    return false;
  if (i + 1 >= args.size()) return engine::Error::invalidArgument(a + " needs a value");
  const std::string& v = args[++i];
  if (a == "--content") out.content = v;
  if (a == "--packaged") out.config.packagedPath = v;
  if (a == "--data") out.config.dataPath = v;
  if (a == "--manifest") out.manifestUrl = v;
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
  if (!options.content.empty()) options.content = fs::absolute(options.content, ec).lexically_normal().string();
  // A manifest given as a file path is loaded through its file URL.
  if (!options.manifestUrl.empty() && options.manifestUrl.find("://") == std::string::npos)
    options.manifestUrl = engine::fileUrlFromPath(fs::absolute(options.manifestUrl, ec).lexically_normal());
  return {};
}

void StartHostScene(const HostOptions& options) {
  engine::App::configure(options.config);
  engine::App::clearQuit();
  // Window templates may hold interface, renderer and collider components before any was made
  // in code.
  engine::ui::registerUiComponents();
  engine::render::registerRenderComponents();
  LuaMgr& mgr = LuaMgr::Instance();
  mgr.registerBindings = &RegisterAllBindings;
  mgr.contentFolder = options.content;
  registerScenes(options.manifestUrl);
  engine::SceneManager::loadScene("StartMain");
}

}  // namespace halvorn
