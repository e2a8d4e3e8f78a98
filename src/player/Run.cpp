#include "player/Run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "assets/AssetLoader.h"
#include "assets/LoadManager.h"
#include "base/EngineGlobal.h"
#include "boot/GameMain.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "player/Bindings.h"
#include "script/LuaMgr.h"

namespace halvorn {
namespace fs = std::filesystem;

namespace {

constexpr const char* kHelp =
    "usage: halvorn run [options]\n"
    "Boots the host: the start-up configuration, the boot steps, the Lua host and the script\n"
    "entry \"Main\", then runs frames on the real clock until the game quits.\n"
    "\n"
    "  --content DIR    folder holding the development scripts (Content/Lua/LuaStarter.lua ...);\n"
    "                   default: the packaged-files folder\n"
    "  --packaged DIR   read-only packaged files (Resources/Origin/config ...); default\n"
    "                   $HALVORN_PACKAGED or ./packaged\n"
    "  --data DIR       writable data folder (prefs, logs, installed content), created when\n"
    "                   missing; default $HALVORN_DATA or ~/.local/share/halvorn\n"
    "  --platform NAME  the platform to behave as: linux (default), windows, macos, editor,\n"
    "                   android, ios\n"
    "  --lang TAG       system language, e.g. zh_CN, zh_TW, en; default from the environment\n"
    "  --frames N       stop after N frames (default: run until the game quits)\n"
    "  --fps N          target frames per second (default: the game's frame rate, 60)\n"
    "  --headless       draw nothing (the only mode this build has)\n"
    "  --help           this text\n";

int fail(const std::string& line) {
  std::fprintf(stderr, "halvorn run: %s\n", line.c_str());
  return 2;
}

std::optional<engine::RuntimePlatform> platformByName(const std::string& name) {
  static const std::map<std::string, engine::RuntimePlatform> names = {
      {"linux", engine::RuntimePlatform::LinuxPlayer}, {"windows", engine::RuntimePlatform::WindowsPlayer},
      {"macos", engine::RuntimePlatform::OSXPlayer},   {"editor", engine::RuntimePlatform::LinuxEditor},
      {"android", engine::RuntimePlatform::Android},   {"ios", engine::RuntimePlatform::IPhonePlayer}};
  auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

std::optional<long> number(const std::string& text) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < 0) return std::nullopt;
  return v;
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

void registerScenes() {
  engine::SceneManager::registerScene("StartMain", [](engine::Scene) {
    engine::GameObject::create("EngineGlobal")->addComponent<EngineGlobal>();
    engine::GameObject* loader = engine::GameObject::create("LoadManager");
    loader->addComponent<AssetLoaderInstance>();
    loader->addComponent<LoadManager>();
    engine::dontDestroyOnLoad(loader);
    engine::GameObject::create("GameMain")->addComponent<GameMain>();
  });
  engine::SceneManager::registerScene(
      "ReStart", [](engine::Scene) { engine::GameObject::create("ReStart")->addComponent<PlayerRestart>(); });
}

}  // namespace

int RunPlayer(const std::vector<std::string>& args) {
  engine::AppConfig config;
  std::string content;
  long frames = -1, fps = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--headless") {
      continue;
    } else if (a == "--content" || a == "--packaged" || a == "--data" || a == "--platform" || a == "--lang" ||
               a == "--frames" || a == "--fps") {
      if (!value(v)) return fail(a + " needs a value");
      if (a == "--content") content = v;
      if (a == "--packaged") config.packagedPath = v;
      if (a == "--data") config.dataPath = v;
      if (a == "--platform") {
        auto p = platformByName(v);
        if (!p) return fail("unknown platform '" + v + "' (linux, windows, macos, editor, android, ios)");
        config.platform = *p;
      }
      if (a == "--lang") config.language = engine::App::languageFromLocale(v);
      if (a == "--frames" || a == "--fps") {
        auto n = number(v);
        if (!n) return fail("bad number for " + a + ": '" + v + "'");
        (a == "--frames" ? frames : fps) = *n;
      }
    } else {
      return fail("unknown option '" + a + "' (see halvorn run --help)");
    }
  }
  std::error_code ec;
  if (!content.empty() && !fs::is_directory(content, ec)) return fail("content folder " + content + " does not exist");
  if (!config.packagedPath.empty() && !fs::is_directory(config.packagedPath, ec))
    return fail("packaged-files folder " + config.packagedPath + " does not exist");
  if (!config.dataPath.empty()) {
    fs::create_directories(config.dataPath, ec);
    if (ec) return fail("cannot create data folder " + config.dataPath + ": " + ec.message());
  }
  if (!content.empty()) content = fs::absolute(content, ec).lexically_normal().string();

  int status = 0;
  {
    engine::Runtime runtime({.realClock = true});
    engine::App::configure(config);
    engine::App::clearQuit();
    LuaMgr& mgr = LuaMgr::Instance();
    mgr.registerBindings = &RegisterAllBindings;
    mgr.contentFolder = content;
    registerScenes();
    engine::SceneManager::loadScene("StartMain");
    GameMain* driver = GameMain::Instance();
    if (!driver) return fail("the main scene has no boot driver");
    driver->GameStart();
    if (engine::App::quitRequested()) {
      // The start-up configuration did not parse; GameMain has logged why.
      status = 2;
    } else {
      engine::RunOptions run;
      run.maxFrames = frames;
      run.fps = fps > 0 ? int32_t(fps) : -1;
      runtime.loop().run(run);
      status = engine::App::quitRequested() ? engine::App::quitCode() : 0;
    }
    mgr.Close();
    engine::Log::pump();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // namespace halvorn
