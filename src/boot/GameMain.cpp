#include "boot/GameMain.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/AssetLoader.h"
#include "assets/LoadManager.h"
#include "base/EngineGlobal.h"
#include "boot/InitGame.h"
#include "engine/bundles/BundleDownloadCache.h"
#include "engine/core/App.h"
#include "engine/core/Failure.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/lua/LuaState.h"
#include "input/DClick.h"
#include "io/DFileLogger.h"
#include "io/DUtil.h"
#include "io/HttpUtil.h"
#include "platform/NativeInfo.h"
#include "platform/SDKManager.h"
#include "script/LuaMgr.h"
#include "update/UpdateGame.h"
#include "update/UpdateManager.h"
#include "util/DCompress.h"

namespace halvorn {
namespace fs = std::filesystem;
using engine::Log;

namespace {

int32_t parseInt32(const std::string& text) {
  int32_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return (ec == std::errc() && ptr == text.data() + text.size()) ? v : 0;
}

// The log file's text without the byte-order mark that the file logger writes into every new
// file.
std::string readLogText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
}

std::string dataFolder() {
  std::string d = engine::App::persistentDataPath();
  while (!d.empty() && d.back() == '/') d.pop_back();
  return d;
}

}  // namespace

std::string GameMain::ErrorLogObjectPath(const std::string& deviceId, int64_t utcSeconds) {
  std::time_t t = std::time_t(utcSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &tm);
  return "/log_battle/aerror_log2/" + deviceId + "-" + stamp + ".txt.gz";
}

void GameMain::GameStart() {
  // A new boot may be restarted again, also when the restart scene started it on this driver
  // (it survives scene loads).
  restartPending_ = false;
  if (!Initialize()) return;
  currStep = Step::Init;
}

void GameMain::LuaError() {
  EngineGlobal::LuaError = true;
  currStep = Step::LuaError;
}

bool GameMain::Initialize() {
  // 1-3. Process-wide settings.
  engine::BundleDownloadCache::instance().clear();
  engine::Time::setTargetFrameRate(EngineGlobal::FrameRate);
  engine::App::setSleepTimeout(engine::SleepTimeout::NeverSleep);
  EngineGlobal::OnlineMode = OnlineMode;
  EngineGlobal::LuaError = false;
  engine::dontDestroyOnLoad(gameObject());

  // 4. The start-up configuration.
  LoadManager* loader = LoadManager::Instance();
  if (!loader) Log::error("GameMain: no LoadManager in the scene; the start-up configuration cannot be read");
  std::optional<std::string> text = loader ? loader->ResourceLoadText("Origin/config", true) : std::nullopt;
  if (text && !text->empty()) {
    Config cfg;
    if (auto read = engine::fromJson(*text, cfg); !read) {
      Log::error("The start-up configuration \"Origin/config\" does not parse (" + read.message() + "); quitting");
      engine::App::quit(1);
      return false;
    }
    EngineGlobal::PublishCode1 = cfg.version1;
    EngineGlobal::PublishCode2 = cfg.version2;
    EngineGlobal::PublishCode3 = cfg.version3;
    EngineGlobal::PublishCode4 = cfg.version4;
    EngineGlobal::PublishCode6 = cfg.resVer2;
    EngineGlobal::resHost = EngineGlobal::origin_resHost = cfg.resHost;
    EngineGlobal::resUrl = cfg.resUrl;
    EngineGlobal::cfgUrl = cfg.cfgUrl;
    EngineGlobal::loginUrl = cfg.loginUrl;
    EngineGlobal::secretId = EngineGlobal::origin_secretId = cfg.secretId;
    EngineGlobal::secretKey = EngineGlobal::origin_secretKey = cfg.secretKey;
    EngineGlobal::PublishCode5 = parseInt32(SDKManager::getChannelLoginNumber());
  }

  // 5. The previous run's error log; nothing here may stop the boot.
  try {
    UploadErrorLog();
  } catch (const std::exception& e) {
    Log::error(e.what());
    Log::error("(error-log upload)");
  } catch (...) {
    Log::error("Unknown error while uploading the error log");
  }

  // 6. HTTPS requests verify certificate chains and host names (the web layer's default).
  // 7. The fixed-step time base.
  EngineGlobal::FixedDeltaTime = EngineGlobal::RoundToHundredths(engine::Time::fixedDeltaTime());
  EngineGlobal::FixedDeltaTimeInt = EngineGlobal::EvenMillis(EngineGlobal::FixedDeltaTime);

  // 8. Check folders.
  for (const char* name : {"/Check01", "/Check02", "/Check03"}) {
    std::error_code ec;
    fs::create_directories(dataFolder() + name, ec);
    if (ec) Log::error("Cannot create " + dataFolder() + name + ": " + ec.message());
  }
  return true;
}

void GameMain::UploadErrorLog() {
  if (engine::Prefs::getInt("__IsAgreeUserProtocol__", 0) != 1) return;
  std::string path = dataFolder() + "/brelm_error2";
  DFileLogger& logger = DFileLogger::Instance();
  logger.Init(path);
  logger.Open();
  if (logger.GetLogFileLength() <= 0) return;
  // A log that holds only the mark of a new file (as every log does right after an upload, or
  // when it was just created by Open) has no records: it stays open and is not sent.
  if (logger.GetLogFileLength() <= 3 && readLogText(path).empty()) return;

  auto now = std::chrono::system_clock::now();
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  std::string objectPath = ErrorLogObjectPath(NativeInfo::GetNewDeviceID(), seconds);
  std::string auth = DUtil::GetAuditingServerDataAuth(
      EngineGlobal::origin_resHost, objectPath, EngineGlobal::origin_secretId, EngineGlobal::origin_secretKey, "put");
  std::string url = "http://" + EngineGlobal::origin_resHost + objectPath;
  HttpHeaders headers{{"authorization", auth}};
  logger.Close();
  std::vector<uint8_t> body = DCompress::compress_gz(readLogText(path));
  HttpUtil::HttpPutBytes(url, body, 10000, headers, [](int32_t status, std::optional<std::string> response) {
    if (status == 200)
      Log::info("Up error log success");
    else
      Log::error(engine::formatIndexed("Up error log failed code:{0}, str:{1}",
                                       {std::to_string(status), response.value_or("")}));
    // The uploaded (or undeliverable) log is not sent again.
    DFileLogger::Instance().ReOpen(true);
  });
}

void GameMain::update() {
  HalvornBehaviour::update();
  EngineGlobal::TimeDelta = engine::Time::deltaTime();
  EngineGlobal::Time = engine::Time::time();
  switch (currStep) {
    case Step::Init: InitStep(); break;
    case Step::Update: UpdateStep(); break;
    case Step::StartGame: StartGame(); break;
    case Step::StartLuaMain: StartLuaMain(); break;
    case Step::Restart: {
      currStep = Step::None;
      if (restartPending_) break;
      restartPending_ = true;
      std::string scene = ReStartScene_name;
      auto restart = [](std::string sceneName) -> engine::Routine {
        co_await engine::Wait::nextFrame();
        engine::SceneManager::loadSceneAsync(sceneName, engine::LoadSceneMode::Additive);
      };
      // Owned by no object: the restart scene may destroy this driver before the frame is over.
      engine::Routine::start(nullptr, restart(scene));
      break;
    }
    case Step::LuaError: currStep = Step::None; break;
    default: break;
  }
}

void GameMain::InitStep() {
  currStep = Step::None;
  engine::Ref<GameMain> self(this);
  SDKManager::SDKInit(gameObject(), [self](bool ok) {
    Log::info(engine::formatIndexed("SDKInit {0}", {ok ? "Success" : "Fail"}));
    if (self) self->sdkInited = true;
  });
  InitGame* init = gameObject()->addComponent<InitGame>();
  engine::Ref<InitGame> initRef(init);
  if (!init) return;
  init->InitFinished = [self, initRef] {
    if (initRef) engine::destroy(initRef.get());
    if (self) self->currStep = Step::Update;
  };
}

void GameMain::UpdateStep() {
  currStep = Step::None;
  engine::Ref<GameMain> self(this);
  UpdateGame* up = gameObject()->addComponent<UpdateGame>();
  engine::Ref<UpdateGame> upRef(up);
  if (!up) return;
  up->UpdateFinished = [self, upRef] {
    if (upRef) engine::destroy(upRef.get());
    if (self) self->currStep = Step::StartGame;
  };
}

void GameMain::StartGame() {
  currStep = Step::None;
  AssetLoader::UseResourceOnly = false;
  if (!EngineGlobal::BundleMode()) {
    currStep = Step::StartLuaMain;
    return;
  }
  LoadManager* loader = LoadManager::Instance();
  if (!loader) {
    Log::error("GameMain: no LoadManager in the scene; the bundle manifest cannot be loaded");
    return;
  }
  loader->Initialise();
  Log::info("Start!!!");
  engine::Ref<GameMain> self(this);
  loader->LoadManifest([self] {
    if (self) self->currStep = Step::StartLuaMain;
    Log::info("Manifest loadOver");
  });
}

void GameMain::StartLuaMain() {
  // Tried every frame until the account SDK has reported.
  if (!sdkInited) return;
  currStep = Step::None;
  LuaMgr& mgr = LuaMgr::Instance();
  mgr.Restart();
  switch (EngineGlobal::luaMode()) {
    case EngineGlobal::LuaMode::PackMode:
      mgr.AddLuaSearchPath(UpdateManager::LuaPath);
      mgr.AddFileSearchPath(UpdateManager::LuaPath);
      break;
    case EngineGlobal::LuaMode::ContentMode: mgr.AddLuaSearchPath("Content/Lua"); break;
    default: break;
  }
  if (!mgr.lua) return;
  try {
    mgr.lua->doFile("LuaStarter.lua");
    // A state without "Main" calls nothing; the binding layer logs the missing function.
    mgr.lua->call("Main", this, UpdateManager::Instance()->ServerData);
  } catch (const engine::lua::LuaError& e) {
    // The boot stops here. The error goes on to the hook guard, which logs it with its traceback.
    if (!engine::isQuitUnwind(e) && bootFailed) bootFailed(e);
    throw;
  }
}

void GameMain::lateUpdate() { DClick::ClickUpdate(); }

void GameMain::fixedUpdate() {
  HalvornBehaviour::fixedUpdate();
  EngineGlobal::FixedTime = EngineGlobal::RoundToHundredths(engine::Time::fixedTime());
  EngineGlobal::FixedTimeInt = EngineGlobal::EvenMillis(EngineGlobal::FixedTime);
}

void GameMain::onApplicationQuit() {
  if (onQuit) onQuit();
}

void GameMain::onApplicationFocus(bool focus) {
  // Without an EngineGlobal in the scene there is no server clock to advance; the scripts still
  // hear about the focus change.
  if (EngineGlobal* g = EngineGlobal::Instance()) g->Update();
  if (onFocus) onFocus(focus);
}

void GameMain::onApplicationPause(bool pause) {
  if (onPause) onPause(pause);
}

void GameMain::CloseLogger() { DFileLogger::Instance().Close(); }

void GameMain::onDestroy() { CloseLogger(); }

}  // namespace halvorn
