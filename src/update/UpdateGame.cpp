/*
 * Runs the content update at boot as a state machine: currStep names the next piece of work and
 * dispatch runs one handler per frame. A handler that starts something slow sets the step to None,
 * and its callback sets the next step. The path goes from the network check through server records
 * and version comparison to list packs, downloads, hash checks and copying, then back to
 * ReadyStart for a fresh check. It ends through Finish, log upload and UpdateFinished. Error steps
 * open a message box. Callbacks test alive_ or a Ref, since the object may be gone by then.
 */
#include "update/UpdateGame.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "assets/LoadManager.h"
#include "base/EngineGlobal.h"
#include "engine/bundles/BundleDownloadCache.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/web/WebRequest.h"
#include "io/DFileUtil.h"
#include "io/DUtil.h"
#include "io/HttpUtil.h"
#include "platform/InstallApp.h"
#include "script/LuaMgr.h"
#include "time/AsyncTaskManager.h"
#include "ui/manager/UIManager.h"
#include "update/NetReachability.h"
#include "update/UpdateManager.h"
#include "update/UpdatePlan.h"
#include "update/UpdateRecords.h"
#include "update/UpdateWindowFiles.h"
#include "util/CompressPlugin.h"
#include "util/QuickLZ.h"

namespace halvorn {

namespace fs = std::filesystem;
using engine::formatIndexed;
using engine::Log;
using WndType = UIDownload::WndType;
using MsgEnum = UIErrorMsgBox::MsgEnum;

namespace {

// Runs `work` on a thread of the task service and hands its result to `done` on the main thread.
template <class T>
void runOnTask(std::function<T()> work, std::function<void(T)> done) {
  // The worker writes the result and the later Post step reads it, so both closures share one
  // object. Post moves the value out, which means done receives it once. T must be
  // default-constructible.
  auto result = std::make_shared<T>();
  auto task = std::make_shared<AsyncTask>();
  task->Do = [work = std::move(work), result](const ValueArray&, AsyncTaskManager::Progress&) -> ValueArray {
    *result = work();
    return {};
  };
  task->Post = [done = std::move(done), result](const ValueArray&) { done(std::move(*result)); };
  task->Execute();
}

// Used both to ask before a large download and to skip the log upload.
bool onCarrierData() {
  return engine::App::internetReachability() == engine::NetworkReachability::ReachableViaCarrierDataNetwork;
}

const char* boolText(bool b) { return b ? "True" : "False"; }

// Replaces `to` with a copy of `from` through a temporary file beside it and a rename, so the
// target is at every moment the old file or the new one.
bool copyReplacing(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) {
    Log::error("Copy: " + from.string() + " does not exist");
    return false;
  }
  fs::create_directories(to.parent_path(), ec);
  fs::path tmp = to;
  // The temporary file lies in the target's own folder, so the rename stays within one file
  // system.
  tmp += ".copying";
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(tmp, to, ec);
  if (ec) {
    // The message is logged before the clean-up, because fs::remove overwrites ec.
    Log::error("Copy " + from.string() + " to " + to.string() + " failed: " + ec.message());
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

std::optional<std::string> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

}  // namespace

// A download in flight: a web request the frame loop runs, watched for stalls.
struct UpdateGame::Fetch {
  // Owned by fetch_, so at most one exists at a time. done receives nullopt on success or the
  // error text; pollFetch calls both callbacks.
  std::shared_ptr<engine::WebRequest> request;
  std::function<void(int64_t, int64_t)> progress;
  std::function<void(std::optional<std::string>)> done;
  // Starts below any real count, so the first poll registers a change even at 0 bytes and the
  // stall clock starts there.
  int64_t lastBytes = -1;
  std::chrono::steady_clock::time_point lastChange = std::chrono::steady_clock::now();
};

std::vector<std::string> ConfiguredPingHosts(const std::optional<std::string>& startupConfig) {
  // The environment variable wins over the packaged configuration, but only if it yields at least
  // one host. Any problem with the configuration gives an empty list, on which start() keeps the
  // hosts already in pingAddress.
  if (const char* env = std::getenv("HALVORN_PING_HOSTS")) {
    auto hosts = SplitHostList(env);
    if (!hosts.empty()) return hosts;
  }
  if (!startupConfig) return {};
  auto parsed = engine::parseJson(*startupConfig);
  if (!parsed || !parsed->is_object()) return {};
  auto it = parsed->find("pingHosts");
  if (it == parsed->end() || !it->is_string()) return {};
  return SplitHostList(it->get<std::string>());
}

UpdateGame::UpdateGame() = default;
UpdateGame::~UpdateGame() = default;

bool UpdateGame::NeedUpdateGame() {
  return EngineGlobal::luaMode() == EngineGlobal::LuaMode::PackMode || EngineGlobal::BundleMode();
}

int32_t UpdateGame::GetDownChannel() const {
  // With useSelfChannels {7, 9}, a Code5 of 7 uses channel 7 while a Code5 of 4 falls back to
  // channel 1. The set is filled by handleGetDefaultChannel, so before that answer the result is 1
  // if the set is empty.
  int32_t code5 = UpdateManager::Instance()->Code5;
  return useSelfChannels.count(code5) ? code5 : 1;
}

const char* UpdateGame::stepName(Step step) {
  switch (step) {
    case Step::None: return "None";
    case Step::ReadyStart: return "ReadyStart";
    case Step::CheckInternetConnect: return "CheckInternetConnect";
    case Step::GetCfg: return "GetCfg";
    case Step::GetVersion: return "GetVersion";
    case Step::CheckVersion: return "CheckVersion";
    case Step::CheckLocalFile: return "CheckLocalFile";
    case Step::GetFileList: return "GetFileList";
    case Step::DownFileList: return "DownFileList";
    case Step::CheckUpdateSize: return "CheckUpdateSize";
    case Step::StartDown: return "StartDown";
    case Step::StartCheck: return "StartCheck";
    case Step::Copy: return "Copy";
    case Step::Delete: return "Delete";
    case Step::ReadyFinish: return "ReadyFinish";
    case Step::Finish: return "Finish";
    case Step::CheckUploadLog: return "CheckUploadLog";
    case Step::UploadingLog: return "UploadingLog";
    case Step::DeleteLogFile: return "DeleteLogFile";
    case Step::AllFinish: return "AllFinish";
    case Step::GetCfgWait: return "GetCfgWait";
    case Step::GetVerionWait: return "GetVerionWait";
    case Step::UploadingWait: return "UploadingWait";
    case Step::DevelopVersionSkipUpdate: return "DevelopVersionSkipUpdate";
    case Step::GetDefaultChannel: return "GetDefaultChannel";
    case Step::GetDefaultChannelWait: return "GetDefaultChannelWait";
    case Step::DownNewPackage: return "DownNewPackage";
    case Step::InternetConnectError: return "InternetConnectError";
    case Step::GetVersionError: return "GetVersionError";
    case Step::GetVersionFormatError: return "GetVersionFormatError";
    case Step::VersionChannelError: return "VersionChannelError";
    case Step::DownFileListError: return "DownFileListError";
    case Step::DownFileError: return "DownFileError";
    case Step::CopyFileError: return "CopyFileError";
    case Step::GetCfgError: return "GetCfgError";
    case Step::GetDefaultChannelError: return "GetDefaultChannelError";
  }
  // Reached only by a value that has no case above.
  return "Unknown";
}

// ---- life ------------------------------------------------------------------------------------

void UpdateGame::start() {
  if (!NeedUpdateGame()) {
    // Nothing was shown or fetched: the boot goes on in the next frame, without the closing wait.
    Log::info("Skip UpdateGame");
    // Tells handleAllFinish to call UpdateFinished without the pause and without clearing the UI.
    skipped_ = true;
    currStep = Step::AllFinish;
    return;
  }
  std::optional<std::string> config;
  if (LoadManager* loader = LoadManager::Instance()) config = loader->ResourceLoadText("Origin/config", true);
  if (auto hosts = ConfiguredPingHosts(config); !hosts.empty()) pingAddress = std::move(hosts);

  // The windows' templates load from the packaged resources, or from the built-in copies.
  RegisterUpdateWindowResources();
  fillErrorTexts();
  Log::info("UpdateGame Start");
  // The window may arrive after this object is gone, so the callback holds a Ref and tests it
  // instead of using this directly.
  engine::Ref<UpdateGame> self(this);
  UIManager::LoadUI(uiPath, [self](engine::GameObject* window) {
    if (!self) return;
    UpdateGame& me = *self;
    me.ui = window ? window->getComponent<UIDownload>() : nullptr;
    if (me.ui) {
      me.ui->SetSliderTextActivie(false);
      me.ui->SetWndType(WndType::CheckInternetConnect);
    } else {
      Log::error(std::string("UpdateGame: the update window ") + uiPath + " could not be loaded");
    }
    // The machine starts even when the window failed to load. That is why the later uses of ui,
    // among them showWnd and setSlider, test it for null.
    me.currStep = Step::ReadyStart;
  });
}

void UpdateGame::onDestroy() {
  *alive_ = false;
  // The lines above and below end both kinds of pending work: callbacks holding alive_ see false
  // and return, and dropping fetch_ discards its callbacks without calling them. The progress
  // callbacks capture a bare this and rely on that.
  if (fetch_ && fetch_->request) fetch_->request->abort();
  fetch_.reset();
}

void UpdateGame::update() {
  HalvornBehaviour::update();
  // Polled before dispatch, so a download that has just ended can set the next step and have it
  // handled in the same frame.
  pollFetch();
  dispatch();
}

void UpdateGame::fillErrorTexts() {
  const bool simplified = EngineGlobal::isSimpleChinese();
  // Keyed by step for ErrorUI, which shows the step's number when a step has no text here.
  auto put = [&](Step step, const char* s, const char* t) { errorTxt[step] = simplified ? s : t; };
  put(Step::InternetConnectError, "无法连接网络", "無法連接網絡");
  put(Step::GetVersionError, "获取版本失败", "獲取版本失敗");
  put(Step::GetVersionFormatError, "版本格式错误", "版本格式錯誤");
  put(Step::VersionChannelError, "版本号渠道错误", "版本號渠道錯誤");
  put(Step::DownFileListError, "下载文件列表失败", "下載文件列表失敗");
  put(Step::DownFileError, "下载更新文件失败", "下載更新文件失敗");
  put(Step::CopyFileError, "拷贝文件失败", "拷貝文件失敗");
  put(Step::GetCfgError, "获取版本配置失败", "獲取版本配置失敗");
  put(Step::GetDefaultChannelError, "获取渠道配置失败", "獲取渠道配置失敗");
}

void UpdateGame::showWnd(WndType type) {
  if (ui) ui->SetWndType(type);
}

void UpdateGame::setSlider(float value) {
  if (ui) ui->SetSliderValue(value);
}

void UpdateGame::WaitTime(float time, std::function<void()> waitEnd) {
  // The wait is registered with this component as its owner and counts game time, not wall-clock
  // time.
  engine::RoutineRunner::schedule(this, engine::Wait::gameSeconds(time), std::move(waitEnd));
}

// A failed fetch's pause: 1 s of game time, then the attempt is counted and `next` runs.
void UpdateGame::retryAfterPause(int& attempts, Step next) {
  // With the step at None no handler runs during the pause. attempts is captured by reference and
  // used after this call has returned, so it must be a member, not a local variable.
  currStep = Step::None;
  WaitTime(1.0f, [this, &attempts, next] {
    ++attempts;
    currStep = next;
  });
}

void UpdateGame::dispatch() {
  // Frames spent waiting stop here, so the Lua collection below runs only in frames that handle a
  // step.
  if (currStep == Step::None) return;
  // Memory freed by downloads, archives and lists goes back before the game's content loads.
  if (auto& lua = LuaMgr::Instance().lua; lua && !lua->disposed()) lua->collectGarbage();
  switch (currStep) {
    case Step::None: break;
    case Step::ReadyStart: handleReadyStart(); break;
    case Step::CheckInternetConnect: handleCheckInternetConnect(); break;
    case Step::GetCfg: handleGetCfg(); break;
    case Step::GetVersion: handleGetVersion(); break;
    case Step::CheckVersion: handleCheckVersion(); break;
    case Step::CheckLocalFile: handleCheckLocalFile(); break;
    case Step::GetFileList: handleGetFileList(); break;
    case Step::DownFileList: handleDownFileList(); break;
    case Step::CheckUpdateSize: handleCheckUpdateSize(); break;
    case Step::StartDown: handleStartDown(); break;
    case Step::StartCheck: handleStartCheck(); break;
    case Step::Copy: handleCopy(); break;
    case Step::Delete: handleDelete(); break;
    case Step::ReadyFinish:
      Log::info("ReadyFinish");
      // A finished update goes through the whole check once more. The run leaves this cycle when
      // the comparison reports the content as current, or when a step fails.
      currStep = Step::ReadyStart;
      break;
    case Step::Finish: handleFinish(); break;
    case Step::CheckUploadLog: handleCheckUploadLog(); break;
    case Step::UploadingLog: handleUploadingLog(); break;
    case Step::DeleteLogFile: handleDeleteLogFile(); break;
    case Step::AllFinish: handleAllFinish(); break;
    case Step::GetCfgWait: retryAfterPause(getCfgIndex, Step::GetCfg); break;
    case Step::GetVerionWait: retryAfterPause(getVersionIndex, Step::GetVersion); break;
    case Step::UploadingWait: handleUploadingWait(); break;
    case Step::DevelopVersionSkipUpdate:
      Log::info("Skip UpdateGame");
      // Joins the normal ending, so the finish window and the log upload still take place.
      currStep = Step::Finish;
      break;
    case Step::GetDefaultChannel: handleGetDefaultChannel(); break;
    case Step::GetDefaultChannelWait: retryAfterPause(getDefaultChannelIndex, Step::GetCfg); break;
    // These steps share one handler, which reads currStep to choose the message.
    case Step::DownNewPackage:
    case Step::InternetConnectError:
    case Step::GetVersionError:
    case Step::GetVersionFormatError:
    case Step::VersionChannelError:
    case Step::DownFileListError:
    case Step::DownFileError:
    case Step::CopyFileError:
    case Step::GetCfgError:
    case Step::GetDefaultChannelError: Error(); break;
  }
}

// ---- version stage ---------------------------------------------------------------------------

void UpdateGame::handleReadyStart() {
  // This step is entered again after each update, so the counters and indexes must return to zero.
  // Otherwise the second pass would skip packs and files, or begin with failures left from the
  // first. apkDownFailedCount is not among them and keeps its value.
  CopyIndex = CopyFailedCount = 0;
  totalDownSize = 0;
  fileDownFailedCount = 0;
  pingIndex = getDefaultChannelIndex = getCfgIndex = getVersionIndex = 0;
  fileListIndex = fileListFailedCount = fileDownIndex = 0;
  DownedSize = 0;
  currStep = Step::CheckInternetConnect;
}

void UpdateGame::handleCheckInternetConnect() {
  // The quotient picks the host and gives each one MaxPingTryCount tries. If that were 3,
  // pingIndex 0 to 2 would use the first host and 3 to 5 the second. With two hosts, index 6 ends
  // in the error.
  if (engine::App::internetReachability() == engine::NetworkReachability::NotReachable ||
      pingIndex / MaxPingTryCount >= static_cast<int>(pingAddress.size())) {
    currStep = Step::InternetConnectError;
    return;
  }
  const std::string host = pingAddress[pingIndex / MaxPingTryCount];
  Log::info(formatIndexed("Start Ping {0}", {host}));
  showWnd(WndType::CheckInternetConnect);
  // Set before the check starts, so the handler does not run again each frame; the callback below
  // chooses the next step.
  currStep = Step::None;
  std::weak_ptr<bool> alive = alive_;
  CheckNetStatus(host, [this, alive, host](bool reachable) {
    if (alive.expired() || !*alive.lock()) return;
    if (reachable) {
      currStep = Step::GetDefaultChannel;
      Log::info(formatIndexed("Ping {0} Success", {host}));
    } else {
      ++pingIndex;
      currStep = Step::CheckInternetConnect;
      Log::info(formatIndexed("Ping {0} Failed", {host}));
    }
  });
}

void UpdateGame::CheckNetStatus(const std::string& strNetAdd, std::function<void(bool)> pingEnd) {
  std::weak_ptr<bool> alive = alive_;
  // Name lookup can block, so it runs on a task thread; the probe and its polling are then handled
  // on the main thread.
  runOnTask<std::optional<std::string>>(
      [strNetAdd] { return ResolveIPv4(strNetAdd); },
      [this, alive, pingEnd = std::move(pingEnd)](std::optional<std::string> address) {
        if (alive.expired() || !*alive.lock()) return;
        if (!address) {
          // A failed lookup is the one case reported as unreachable. Once an address is found, the
          // outcome is true, whether the probe completes or the polling runs out.
          pingEnd(false);
          return;
        }
        auto probe = std::make_shared<EchoProbe>(*address);
        auto poll = std::make_shared<std::function<void(int)>>();
        // The poll holds itself only while a wait is pending; the wait's end drops the cycle.
        *poll = [this, probe, pingEnd, weak = std::weak_ptr<std::function<void(int)>>(poll)](int counter) {
          if (probe->completed()) {
            pingEnd(true);
            return;
          }
          auto again = weak.lock();
          // The wait holds the strong reference again, which keeps the function alive until the
          // next poll. Calls count from 0: if PingPollLimit were 2, calls 0, 1, 2 and 3 would each
          // wait 0.1 s, and polling would end after about 0.4 s.
          WaitTime(0.1f, [again, pingEnd, counter] {
            if (counter > PingPollLimit) {
              pingEnd(true);
              return;
            }
            (*again)(counter + 1);
          });
        };
        (*poll)(0);
      });
}

void UpdateGame::handleGetDefaultChannel() {
  showWnd(WndType::GetDefaultChannel);
  if (getDefaultChannelIndex > 2) {
    currStep = Step::GetDefaultChannelError;
    return;
  }
  // Emptied before the request so that a failed or unusable answer leaves no channels from an
  // earlier pass.
  useSelfChannels.clear();
  auto path = FormatServerPath(EngineGlobal::loginUrl, {});
  if (!path) {
    Log::error("GetDefaultChannel: " + path.error().message);
    currStep = Step::GetDefaultChannelWait;
    return;
  }
  const std::string& host = EngineGlobal::origin_resHost;
  Log::info(formatIndexed("CheckCfg URL {0}", {"http://" + host + *path}));
  fetchRecord(host, *path, EngineGlobal::origin_secretId, EngineGlobal::origin_secretKey,
              [this](int32_t status, std::optional<std::string> text) {
                Log::info(formatIndexed("GeCfg ResponseCode {0}", {std::to_string(status)}));
                if (status != 200 || !text) {
                  currStep = Step::GetDefaultChannelWait;
                  return;
                }
                // Set first as the normal outcome; the failure branch below replaces it. Text that
                // is not a JSON object leaves it in place, so the run goes on with an empty set
                // and channel 1.
                currStep = Step::GetCfg;
                Log::info("responseJson_cfg:" + *text);
                auto parsed = engine::parseJson(*text);
                if (!parsed || !parsed->is_object()) return;  // ignored
                UpdateManager::Instance()->ServerData = *text;
                auto channels = ReadDefaultChannel(*text);
                if (!channels) {
                  Log::error("GetDefaultChannel: " + channels.error().message);
                  currStep = Step::GetDefaultChannelWait;
                  return;
                }
                useSelfChannels = std::move(*channels);
              });
}

void UpdateGame::handleGetCfg() {
  showWnd(WndType::GetCfg);
  // The index counts failed attempts: values 0, 1 and 2 each send a request, and 3 gives up.
  // Between attempts GetCfgWait pauses through retryAfterPause.
  if (getCfgIndex > 2) {
    currStep = Step::GetCfgError;
    return;
  }
  auto path =
      FormatServerPath(EngineGlobal::cfgUrl, {std::to_string(GetDownChannel()), EngineGlobal::GetPlatformName()});
  if (!path) {
    Log::error("GetCfg: " + path.error().message);
    currStep = Step::GetCfgWait;
    return;
  }
  const std::string& host = EngineGlobal::origin_resHost;
  Log::info(formatIndexed("CheckCfg URL {0}", {"http://" + host + *path}));
  // This record comes from the origin host with the origin keys. Its answer may replace resHost
  // and the keys that the version record and the content downloads use, so it has to come before
  // them.
  fetchRecord(host, *path, EngineGlobal::origin_secretId, EngineGlobal::origin_secretKey,
              [this](int32_t status, std::optional<std::string> text) {
                Log::info(formatIndexed("GeCfg ResponseCode {0}", {std::to_string(status)}));
                if (status != 200 || !text) {
                  currStep = Step::GetCfgWait;
                  return;
                }
                // The expected next step, overwritten below if no host can be chosen from the
                // record.
                currStep = Step::GetVersion;
                // Codes 1, 2 and 3 give "1.2.3", the form of the main version under which special
                // host records are stored.
                std::string mainVersion = std::to_string(EngineGlobal::PublishCode1) + "." +
                                          std::to_string(EngineGlobal::PublishCode2) + "." +
                                          std::to_string(EngineGlobal::PublishCode3);
                auto chosen = ChooseHostConfig(*text, mainVersion);
                if (!chosen) {
                  Log::error("GetCfg: " + chosen.error().message);
                  currStep = Step::GetCfgWait;
                  return;
                }
                // The result has two levels: an error was handled above, while a success without a
                // record leaves the current host and keys as they are.
                if (*chosen) {
                  EngineGlobal::resHost = (*chosen)->resHost;
                  EngineGlobal::secretId = (*chosen)->secretId;
                  EngineGlobal::secretKey = (*chosen)->secretKey;
                }
              });
}

void UpdateGame::handleGetVersion() {
  showWnd(WndType::GetVersion);
  // As in handleGetCfg, three failed attempts lead to the error step.
  if (getVersionIndex > 2) {
    currStep = Step::GetVersionError;
    return;
  }
  auto path =
      FormatServerPath(EngineGlobal::resUrl, {std::to_string(GetDownChannel()), EngineGlobal::GetPlatformName()});
  if (!path) {
    Log::error("GetVersion: " + path.error().message);
    currStep = Step::GetVerionWait;
    return;
  }
  // From here on the requests go to resHost, which handleGetCfg may just have set.
  fetchRecord(EngineGlobal::resHost, *path, EngineGlobal::secretId, EngineGlobal::secretKey,
              [this](int32_t status, std::optional<std::string> text) { onVersionRecord(status, text); });
}

void UpdateGame::fetchRecord(const std::string& host, const std::string& path, const std::string& id,
                             const std::string& key, std::function<void(int32_t, std::optional<std::string>)> answer) {
  // The authorization value is computed from the same host and path that the URL uses, so a change
  // to either must be made before this line.
  std::string auth = DUtil::GetAuditingServerDataAuth(host, path, id, key, "get");
  // Stops dispatch until the answer arrives. Each answer callback has to set a new step, or the
  // machine would stay idle.
  currStep = Step::None;
  std::weak_ptr<bool> alive = alive_;
  HttpUtil::HttpGet("http://" + host + path, RequestTimeoutMs, {{"authorization", auth}},
                    [alive, answer = std::move(answer)](int32_t status, std::optional<std::string> text) {
                      if (alive.expired() || !*alive.lock()) return;
                      answer(status, std::move(text));
                    });
}

void UpdateGame::onVersionRecord(int32_t status, const std::optional<std::string>& text) {
  Log::info(formatIndexed("GetVersion ResponseCode {0}", {std::to_string(status)}));
  Log::info(formatIndexed("GetVersion responseJson {0}", {text ? *text : std::string()}));
  if (status != 200 || !text) {
    currStep = Step::GetVerionWait;
    return;
  }
  auto record = ReadVersionRecord(*text, EngineGlobal::GetPlatformName());
  // An unusable record is treated like a failed request and tried again, unlike one that merely
  // lacks fields, which ends in GetVersionFormatError below.
  if (!record) {
    currStep = Step::GetVerionWait;
    return;
  }
  UpdateManager& manager = *UpdateManager::Instance();
  manager.VersionData = *text;
  // Only packed content is compared and updated; otherwise the record is stored for its settings
  // and the file steps are skipped.
  const bool packed = EngineGlobal::luaMode() == EngineGlobal::LuaMode::PackMode || EngineGlobal::BundleMode();
  currStep = packed ? Step::CheckVersion : Step::DevelopVersionSkipUpdate;
  newVersion = record->version;
  newResVersion2 = record->resVer2;
  newUpdate = record->update;
  newDown = record->down;
  newScriptHash = record->scriptHash;
  newResHash = record->resHash;
  newResPath = record->resPath;
  newScriptPath = record->scriptPath;
  newResListPath = record->resListPath;
  newResListPathZip = record->resListPathZip;
  newScriptListPath = record->scriptListPath;
  newScriptListPathZip = record->scriptListPathZip;
  // Overrides the step chosen above. The function still continues, so the optional settings below
  // are stored in this case too.
  if (record->formatError) {
    Log::error("GetVersion: the version record lacks " + record->missing);
    currStep = Step::GetVersionFormatError;
  }
  // The two manager flags change only when the record carries their field. In contrast, BUpLoadLog
  // becomes false and the text settings become empty when theirs is missing.
  if (record->writeLog) manager.WriteLog = !record->writeLog->empty();
  BUpLoadLog = record->uploadLog && !record->uploadLog->empty();
  if (record->uploadLog) manager.UploadLog = BUpLoadLog;
  upLoadURL = record->uploadUrl.value_or("");
  manager.Notify = record->notify.value_or("");
  manager.ServerList = record->server.value_or("");
  manager.GameNotify = record->gameNotify.value_or("");
}

void UpdateGame::handleCheckVersion() {
  Log::info("CheckVersion");
  auto announced = ParseAnnouncedVersion(newVersion, newResVersion2);
  if (!announced) {
    currStep = Step::GetVersionFormatError;
    return;
  }
  // The parts are kept as members because handleDelete builds the recorded version code from them
  // after the copy.
  version1 = announced->version1;
  version2 = announced->version2;
  version3 = announced->version3;
  version4 = announced->version4;
  version5 = announced->version5;
  version6 = announced->version6;
  const UpdateManager& m = *UpdateManager::Instance();
  // The installed code has no channel part: the fourth number is followed by Code6. The channel is
  // passed separately, as the one GetDownChannel selects.
  switch (CompareVersion({m.Code1, m.Code2, m.Code3, m.Code4, m.Code6}, *announced, GetDownChannel())) {
    case VersionVerdict::NewPackage: currStep = Step::DownNewPackage; break;
    case VersionVerdict::ChannelError: currStep = Step::VersionChannelError; break;
    case VersionVerdict::UpdateContent:
      // Cookies and cached bundles are dropped only for this verdict, before new content is
      // fetched.
      engine::WebRequest::clearCookieCache();
      engine::BundleDownloadCache::instance().clear();
      currStep = Step::CheckLocalFile;
      break;
    case VersionVerdict::Current: currStep = Step::Finish; break;
  }
}

// ---- file stage ------------------------------------------------------------------------------

void UpdateGame::handleCheckLocalFile() {
  Log::info("Start CheckLocalFile");
  auto downed = UpdateManager::Instance()->loadDownedList();
  // No stored list simply means that nothing was downloaded before. handleCheckUpdateSize later
  // tests each recorded file, so the list is not yet relied on here.
  downedList = downed ? std::move(*downed) : UpdateFileList{};
  // Resource and script lists are joined into one. It is emptied first because this step runs
  // again on a later pass, and units would otherwise be doubled. A list that cannot be read adds
  // nothing.
  originList.UpdateList.clear();
  for (const std::string& path : {UpdateManager::UpdateResFilePath, UpdateManager::UpdateScripFilePath}) {
    if (path.empty() || !DFileUtil::FileExists(path)) continue;
    if (auto list = ReadUpdateList(path))
      originList.UpdateList.insert(originList.UpdateList.end(), list->UpdateList.begin(), list->UpdateList.end());
  }
  currStep = Step::GetFileList;
}

void UpdateGame::handleGetFileList() {
  Log::info("GetFileList");
  // Downloads are gathered in this folder, apart from the installed files. It is deleted in
  // handleDelete, so it survives an interrupted run and its files can be reused.
  downloadUpdateDir = UpdateManager::RootPath + "Update/";
  downloadUpdateScriptDir = downloadUpdateDir + "Script/";
  downloadUpdateBundleDir = downloadUpdateDir + "Bundles/";
  downloadResUpdateFile = downloadUpdateDir + "UpdateFile_Res.7z";
  downloadScriptUpdateFile = downloadUpdateDir + "UpdateFile_Script.7z";
  decompressResUpdateFile = downloadUpdateDir + "Check_Bundle.txt";
  decompressScriptUpdateFile = downloadUpdateDir + "Check_Script.txt";
  DFileUtil::CreateDir(downloadUpdateDir);
  DFileUtil::CreateDir(downloadUpdateScriptDir);
  DFileUtil::CreateDir(downloadUpdateBundleDir);
  // The values are channel, full version and platform, for placeholders 0 to 2. A version
  // "1.2.3.4.5" with a second resource version "6" gives "1.2.3.4.5.6".
  auto prefix = FormatServerPath(
      newUpdate, {std::to_string(GetDownChannel()), newVersion + "." + newResVersion2, EngineGlobal::GetPlatformName()},
      {0, 1, 2});
  if (!prefix) {
    Log::error("GetFileList: " + prefix.error().message);
    currStep = Step::DownFileListError;
    return;
  }
  // The order matters: handleDownFileList takes index 0 as the resource pack and any other index
  // as the script pack when it picks the list file to expect.
  downFileList = {
      DownLoadListInfo{*prefix + newResListPathZip, downloadResUpdateFile, UpdateManager::UpdateResFilePath, newResHash,
                       downloadUpdateDir},
      DownLoadListInfo{*prefix + newScriptListPathZip, downloadScriptUpdateFile, UpdateManager::UpdateScripFilePath,
                       newScriptHash, downloadUpdateDir},
  };
  currStep = Step::DownFileList;
}

void UpdateGame::handleDownFileList() {
  if (fileListIndex >= static_cast<int>(downFileList.size())) {
    currStep = Step::CheckUpdateSize;
    return;
  }
  // The count goes back to 0 after each good pack, so the limit applies to failures in a row on
  // one pack.
  if (fileListFailedCount >= MaxDownFileListCount) {
    currStep = Step::DownFileListError;
    return;
  }
  // Copied, because the callbacks below use it after this handler has returned.
  const DownLoadListInfo info = downFileList[fileListIndex];
  // The list this pack holds; a pack whose list cannot be read counts as a failed pack.
  const std::string listFile = fileListIndex == 0 ? decompressResUpdateFile : decompressScriptUpdateFile;
  if (DFileUtil::FileExists(info.destFilePath)) DFileUtil::DeleteFile(info.destFilePath);
  Log::info(formatIndexed("DownFileList {0}", {info.srcFilePath}));
  currStep = Step::None;
  std::weak_ptr<bool> alive = alive_;
  download(EngineGlobal::resHost, info.srcFilePath, EngineGlobal::secretId, EngineGlobal::secretKey, info.destFilePath,
           nullptr, [this, alive, info, listFile](std::optional<std::string> error) {
             if (alive.expired() || !*alive.lock()) return;
             if (error) {
               Log::info(formatIndexed("DownFileList {0} Failed", {info.srcFilePath}));
               ++fileListFailedCount;
               currStep = Step::DownFileList;
               return;
             }
             Log::info(formatIndexed("DownFileList {0} Success", {info.srcFilePath}));
             // Removing the earlier list first means that the read after unpacking can succeed
             // only with a list from this pack, not with one left by a previous run.
             DFileUtil::DeleteFile(listFile);
             DoDecompress(info.destFilePath, info.decompressDir,
                          [this, alive, info, listFile](std::optional<std::string> failure) {
                            if (alive.expired() || !*alive.lock()) return;
                            // An archive that unpacks without error but lacks a readable list is
                            // fetched again like a failed download.
                            if (!failure && !ReadUpdateList(listFile))
                              failure = "the list " + listFile + " cannot be read";
                            if (failure) {
                              Log::info(formatIndexed("DownFileList {0} Decompress Failed", {info.srcFilePath}));
                              Log::error("DownFileList: " + *failure);
                              ++fileListFailedCount;
                            } else {
                              Log::info(formatIndexed("DownFileList {0} Decompress Success", {info.srcFilePath}));
                              // The index moves on only after download, unpacking and reading have
                              // all worked; every failure leaves it, so the same pack is tried
                              // again.
                              ++fileListIndex;
                              fileListFailedCount = 0;
                            }
                            currStep = Step::DownFileList;
                          });
           });
}

void UpdateGame::DoDecompress(const std::string& src, const std::string& decompressDir,
                              std::function<void(std::optional<std::string>)> end) {
  runOnTask<std::optional<std::string>>(
      [src, decompressDir]() -> std::optional<std::string> {
        // Runs on a task thread, so an exception is turned into text here and reaches the callback
        // as an ordinary failure.
        try {
          int64_t info = lzma::get7zInfo(src);
          // A negative result is an error code; it is returned as text before any unpacking is
          // tried.
          if (info < 0) return std::to_string(info);
          int result = lzma::doDecompress7zip(src, decompressDir, nullptr, true, true);
          if (result == lzma::Ok) return std::nullopt;
          return std::to_string(result);
        } catch (const std::exception& e) {
          return std::string(e.what());
        }
      },
      std::move(end));
}

std::optional<std::string> UpdateGame::downloadedPath(const UpdateFileUnit& unit) const {
  // Download, hash check and the search for reusable files all ask this function, so they agree on
  // where a unit lies. Scripts and bundles have separate folders.
  auto placed = PlaceUnder(IsScriptFile(unit.name) ? downloadUpdateScriptDir : downloadUpdateBundleDir, unit.name);
  if (!placed) return std::nullopt;
  return placed->string();
}

void UpdateGame::handleCheckUpdateSize() {
  Log::info("CheckSize");
  auto res = ReadUpdateList(decompressResUpdateFile);
  auto script = ReadUpdateList(decompressScriptUpdateFile);
  // Both lists are required: planning with one missing would work from an incomplete picture of
  // the new content.
  if (!res || !script) {
    Log::error("CheckSize: an unpacked update list cannot be read");
    currStep = Step::DownFileListError;
    return;
  }
  newResList_ = std::move(*res);
  newScriptList_ = std::move(*script);
  // A recorded download counts only while its file still lies there with the recorded content
  // (a later update may have fetched other bytes under the same name).
  UpdateFileList stillDowned;
  for (const UpdateFileUnit& unit : downedList.UpdateList) {
    // A delete unit has no downloaded file to check, and one whose name cannot be placed is
    // dropped in the same way.
    if (unit.delete_) continue;
    auto path = downloadedPath(unit);
    if (!path) continue;
    // Each recorded file is hashed again. A file that is missing or was cut short gives no match
    // and is left out of stillDowned, the list the plan receives.
    auto hash = DFileUtil::FileExists(*path) ? DFileUtil::GetFileHash(*path) : std::nullopt;
    if (hash && *hash == unit.hash) stillDowned.UpdateList.push_back(unit);
  }
  UpdatePlan plan = PlanUpdate(newResList_, newScriptList_, stillDowned, originList);
  needDownFiles = std::move(plan.needDownFiles);
  needCopyFiles = std::move(plan.needCopyFiles);
  totalDownSize = plan.totalDownSize;
  Log::info(formatIndexed("Need Down File {0} Size: {1}B",
                          {std::to_string(needDownFiles.UpdateList.size()), std::to_string(totalDownSize)}));
  if (onCarrierData()) {
    Log::info("CarrierDataNetwork");
    // The question appears only above the limit; a download of exactly ViaCarrierDataMinSize
    // starts without it.
    if (totalDownSize > ViaCarrierDataMinSize) {
      // The machine rests until the player agrees; the box's callback then sets StartDown.
      currStep = Step::None;
      askMobileData(FormatSizeText(totalDownSize));
      return;
    }
  }
  currStep = Step::StartDown;
}

void UpdateGame::askMobileData(const std::string& sizeText) {
  engine::Ref<UpdateGame> self(this);
  UIManager::LoadUI(errorUIPath, [self, sizeText](engine::GameObject* window) {
    if (!self) return;
    UIErrorMsgBox* box = window ? window->getComponent<UIErrorMsgBox>() : nullptr;
    // Without the box the player cannot be asked, so the application quits with code 1 instead of
    // downloading on mobile data unasked.
    if (!box) {
      Log::error(std::string("UpdateGame: the message box ") + errorUIPath + " could not be loaded; quitting");
      engine::App::quit(1);
      return;
    }
    // Held as a Ref because the button may be pressed much later, when the window may already be
    // gone.
    engine::Ref<engine::GameObject> boxObject(window);
    box->SetMessageEnum(
        MsgEnum::DownNewResources,
        [self, boxObject](float, float) {
          if (boxObject) engine::destroy(boxObject.get());
          if (self) self->currStep = Step::StartDown;
        },
        [](float, float) { engine::App::quit(); }, [sizeText] { return sizeText; });
  });
}

void UpdateGame::handleStartDown() {
  const int count = static_cast<int>(needDownFiles.UpdateList.size());
  // Also covers an update with nothing to download, where count is 0 and the copy begins at once.
  if (fileDownIndex >= count) {
    currStep = Step::Copy;
    return;
  }
  // handleStartCheck clears the count after each verified file, so this limits the failures in a
  // row on one file, with failed downloads and failed checks counted together.
  if (fileDownFailedCount >= MaxDownFileCount) {
    currStep = Step::DownFileError;
    return;
  }
  showWnd(WndType::StartDown);
  const UpdateFileUnit unit = needDownFiles.UpdateList[fileDownIndex];
  const bool script = IsScriptFile(unit.name);
  // The folder is that of the unit's own version, not of the announced one, so unchanged server
  // files can stay under the version that brought them.
  auto prefix = FormatServerPath(
      newUpdate, {std::to_string(GetDownChannel()), unit.version, EngineGlobal::GetPlatformName()}, {0, 1, 2});
  if (!prefix) {
    Log::error("StartDown: " + prefix.error().message);
    currStep = Step::DownFileError;
    return;
  }
  auto dest = downloadedPath(unit);
  // Trying again cannot change a bad name, but the failure goes through the common counter and so
  // ends in DownFileError after a few frames.
  if (!dest) {
    Log::error("StartDown: the file name \"" + unit.name + "\" does not stay inside the update folder");
    ++fileDownFailedCount;
    currStep = Step::StartDown;
    return;
  }
  const std::string path = *prefix + (script ? newScriptPath : newResPath) + unit.name;
  Log::info(formatIndexed("Start Down {0} to {1}", {path, *dest}));
  if (ui) ui->SetSliderText(fileDownIndex + 1, count);
  // Only the first attempt at the first file resets the bar and switches to the download view.
  if (fileDownIndex == 0 && fileDownFailedCount == 0) {
    setSlider(0);
    showWnd(WndType::Download);
  }
  currStep = Step::None;
  std::weak_ptr<bool> alive = alive_;
  download(
      EngineGlobal::resHost, path, EngineGlobal::secretId, EngineGlobal::secretKey, *dest,
      [this](int64_t received, int64_t) {
        // The bar shows bytes of finished files plus bytes of this one: 500 finished and 300
        // received of 1600 is half of the download share. While a file is being retried the bar
        // stands still instead of jumping back.
        if (fileDownFailedCount == 0) setSlider(Fraction(received + DownedSize, totalDownSize) * DownLoadProcessWeight);
      },
      [this, alive, path, unit](std::optional<std::string> error) {
        if (alive.expired() || !*alive.lock()) return;
        if (error) {
          Log::info(formatIndexed("DownFile {0} Failed", {path}));
          ++fileDownFailedCount;
          currStep = Step::StartDown;
          return;
        }
        Log::info(formatIndexed("DownFile {0} Success", {path}));
        DownedSize += unit.size;
        // A completed transfer is not yet accepted; the hash is compared first.
        currStep = Step::StartCheck;
      });
}

void UpdateGame::handleStartCheck() {
  const UpdateFileUnit unit = needDownFiles.UpdateList[fileDownIndex];
  Log::info(formatIndexed("Start Check {0}", {unit.name}));
  auto path = downloadedPath(unit);
  std::optional<std::string> hash = path ? DFileUtil::GetFileHash(*path) : std::nullopt;
  // A file that cannot be hashed counts as a mismatch. fileDownIndex stays where it is, so
  // StartDown fetches the same unit again.
  if (!hash || *hash != unit.hash) {
    ++fileDownFailedCount;
    Log::info(formatIndexed("Check {0} Failed", {unit.name}));
    currStep = Step::StartDown;
    return;
  }
  // The unit is recorded as soon as its content is verified, so a run stopped later can pick up
  // the files already fetched. A failed save is logged and does not stop the update.
  downedList.UpdateList.push_back(unit);
  if (!UpdateManager::Instance()->SaveGrownDownedList(downedList))
    Log::error("StartCheck: the download list could not be saved");
  fileDownFailedCount = 0;
  ++fileDownIndex;
  Log::info(formatIndexed("Check {0} Success", {unit.name}));
  currStep = Step::StartDown;
}

void UpdateGame::handleCopy() {
  const int count = static_cast<int>(needCopyFiles.size());
  // Tested first, so an empty copy list goes straight to Delete and the division by count below
  // cannot be by zero.
  if (CopyIndex >= count) {
    currStep = Step::Delete;
    return;
  }
  // Failures add up over all files, because a successful copy does not reset the count. The third
  // one ends the copy.
  if (CopyFailedCount > 2) {
    currStep = Step::CopyFileError;
    return;
  }
  // Must succeed before the first file is replaced. While it fails CopyIndex stays 0, so it is
  // tried again in the next frame.
  if (CopyIndex == 0 && !forgetReplacedFiles()) {
    ++CopyFailedCount;
    currStep = Step::Copy;
    return;
  }
  // Copying fills the quarter of the bar after the download share: with 4 files, the second one
  // adds 2 * 0.25 / 4 = 0.125 to DownLoadProcessWeight.
  setSlider(static_cast<float>(CopyIndex + 1) * 0.25f / static_cast<float>(count) + DownLoadProcessWeight);
  if (ui) ui->SetSliderTextActivie(false);
  showWnd(WndType::Copy);
  const std::string& name = needCopyFiles[CopyIndex];
  std::string fromDir, toDir;
  // The two new lists are copied like content, but lie directly in the update folder and go to the
  // root. They are tested before IsScriptFile, so that test does not decide their folder.
  if (name == "Check_Bundle.txt" || name == "Check_Script.txt") {
    fromDir = downloadUpdateDir;
    toDir = UpdateManager::RootPath;
  } else if (IsScriptFile(name)) {
    fromDir = downloadUpdateScriptDir;
    toDir = UpdateManager::LuaPath;
  } else {
    fromDir = downloadUpdateBundleDir;
    toDir = UpdateManager::BundlePath;
  }
  Log::info(formatIndexed("Copy {0}", {name}));
  // Both ends are checked, so a name can neither read from outside the update folder nor write
  // outside the installed one.
  auto from = PlaceUnder(fromDir, name);
  auto to = PlaceUnder(toDir, name);
  bool copied = false;
  if (!from || !to)
    Log::error("Copy: the file name \"" + name + "\" does not stay inside its folder");
  else
    copied = copyReplacing(*from, *to);
  if (copied)
    ++CopyIndex;
  else
    ++CopyFailedCount;
  // One file is handled per frame, which lets the window redraw between copies.
  currStep = Step::Copy;
}

// Before the first installed file is replaced, the installed lists stop naming the files about to
// be replaced. A run killed while copying then leaves lists that name only files still holding
// what the lists say: the next update fetches the others again, whatever the server offers by
// then (a later version may bring back the bytes a half-copied file had before).
bool UpdateGame::forgetReplacedFiles() {
  std::set<std::string> replaced(needCopyFiles.begin(), needCopyFiles.end());
  for (const std::string& path : {UpdateManager::UpdateResFilePath, UpdateManager::UpdateScripFilePath}) {
    if (path.empty() || !DFileUtil::FileExists(path)) continue;
    auto list = ReadUpdateList(path);
    // A list that cannot be read names no files for the next update either, so it is left as it
    // is.
    if (!list) continue;
    const size_t before = list->UpdateList.size();
    std::erase_if(list->UpdateList, [&](const UpdateFileUnit& u) { return replaced.count(u.name) != 0; });
    // Nothing was removed, so the file need not be written again.
    if (list->UpdateList.size() == before) continue;
    // Written without a flush to disk: the list is whole after a killed process, which is the case
    // described above.
    if (!WriteFileAtomically(path, list->ToString(), false)) {
      Log::error("Copy: " + path + " could not be rewritten");
      return false;
    }
  }
  return true;
}

void UpdateGame::handleDelete() {
  Log::info("Delete");
  UpdateManager& manager = *UpdateManager::Instance();
  if (!manager.deleteDownedList()) Log::error("Delete: the download lists could not be deleted");
  // The recorded code leaves out version5, the channel part, in line with the codes that
  // handleCheckVersion compares.
  const std::string code = UpdateManager::MakeVerCode(version1, version2, version3, version4, version6);
  // The version is recorded only after the whole copy list is done. A run stopped earlier keeps
  // the old code and so goes through the update again.
  manager.SetResVersion(code);
  manager.SetScripVersion(code);
  DFileUtil::DeleteDir(downloadUpdateDir);
  currStep = Step::ReadyFinish;
}

void UpdateGame::handleFinish() {
  Log::info("Update Finish");
  showWnd(WndType::Finish);
  setSlider(1);
  currStep = Step::CheckUploadLog;
}

void UpdateGame::handleCheckUploadLog() {
  Log::info(formatIndexed("BUpLoadLog {0}", {boolText(BUpLoadLog)}));
  Log::info(formatIndexed("upLoadURL.Length {0}", {std::to_string(upLoadURL.size())}));
  // Without permission, an address or a connection other than mobile data, the log stage is
  // skipped as a whole.
  if (!BUpLoadLog || upLoadURL.empty() || onCarrierData()) {
    currStep = Step::AllFinish;
    return;
  }
  uploadFiles.clear();
  std::error_code ec;
  // The error-code forms are used so that a missing log folder ends the loop without an exception.
  // The file list is then empty and the next step goes on to AllFinish.
  for (fs::directory_iterator it(UpdateManager::LogDirPath, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) uploadFiles.push_back(it->path().filename().string());
  // Directory order is unspecified; sorting makes the upload order repeatable.
  std::sort(uploadFiles.begin(), uploadFiles.end());
  uploadIndex = 0;
  Log::info(formatIndexed("Path {0} FileCount {1}", {UpdateManager::LogDirPath, std::to_string(uploadFiles.size())}));
  currStep = Step::UploadingLog;
}

void UpdateGame::handleUploadingLog() {
  if (uploadIndex >= static_cast<int>(uploadFiles.size())) {
    currStep = Step::AllFinish;
    return;
  }
  const std::string& name = uploadFiles[uploadIndex];
  auto bytes = readBytes(fs::path(UpdateManager::LogDirPath) / name);
  if (!bytes) {
    Log::error("UploadingLog: " + name + " cannot be read");
  } else {
    // The body is built in stages: raw bytes are compressed, turned into Base64 so that they fit
    // into JSON text, and then wrapped together with the file name.
    auto packed =
        QuickLZ::Compress(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    if (!packed) {
      Log::error("UploadingLog: " + packed.error().message);
    } else {
      std::string base64 =
          Base64Encode(std::string_view(reinterpret_cast<const char*>(packed->data()), packed->size()));
      GetResponseData(LogUploadBody(name, base64), upLoadURL);
    }
  }
  currStep = Step::DeleteLogFile;
}

void UpdateGame::handleDeleteLogFile() {
  DFileUtil::DeleteFile(UpdateManager::LogDirPath + "/" + uploadFiles[uploadIndex]);
  // Moves to the next name, and each step handles one file, so upload and deletion alternate.
  ++uploadIndex;
  currStep = Step::UploadingLog;
}

std::string UpdateGame::GetResponseData(const std::string& JSONData, const std::string& Url) {
  auto request = engine::WebRequest::post(Url, JSONData);
  request->setRequestHeader("Content-Type", "application/json;charset=UTF-8");
  request->setRequestHeader("Connection", "keep-alive");
  request->setTimeoutMs(UploadTimeoutMs);
  // Blocks the calling thread, here the frame loop, until the request ends; UploadTimeoutMs is the
  // limit set for it.
  request->sendBlocking();
  if (request->result() != engine::WebResult::Success) {
    Log::error("UploadingLog: " + request->error());
    return "";
  }
  return request->takeData();
}

void UpdateGame::handleAllFinish() {
  // Keeps this handler from running again during the wait, so UpdateFinished is called once.
  currStep = Step::None;
  auto finish = [this] {
    UIManager::clearAllUI();
    // The callback is copied to a local variable first, so it stays valid even if the call
    // destroys this object or assigns UpdateFinished anew.
    auto finished = UpdateFinished;
    if (finished) finished();
  };
  if (skipped_) {
    auto finished = UpdateFinished;
    if (finished) finished();
    return;
  }
  // Leaves the finished window visible for two seconds of game time before the UI is cleared.
  WaitTime(2.0f, finish);
}

void UpdateGame::handleUploadingWait() {
  Log::info("UploadingWait");
  showWnd(WndType::UploadingWait);
  currStep = Step::None;
  // Starts the whole check over after half a minute.
  WaitTime(30.0f, [this] { currStep = Step::ReadyStart; });
}

// ---- errors and the new package --------------------------------------------------------------

void UpdateGame::Error() {
  // Saved before the step is cleared, because the box opens later and ErrorUI needs to know which
  // error it shows.
  const Step step = currStep;
  currStep = Step::None;
  engine::Ref<UpdateGame> self(this);
  UIManager::LoadUI(errorUIPath, [self, step](engine::GameObject* window) {
    if (self) self->ErrorUI(step, window);
  });
}

void UpdateGame::ErrorUI(Step step, engine::GameObject* uiObject) {
  Log::info(formatIndexed("Error {0}", {stepName(step)}));
  UIErrorMsgBox* box = uiObject ? uiObject->getComponent<UIErrorMsgBox>() : nullptr;
  // An error that cannot be shown leaves the player no way on, so the application quits with code
  // 1.
  if (!box) {
    Log::error(std::string("UpdateGame: the message box ") + errorUIPath + " could not be loaded; quitting");
    engine::App::quit(1);
    return;
  }
  auto quit = [](float, float) { engine::App::quit(); };
  if (step == Step::InternetConnectError) {
    box->SetMessageEnum(MsgEnum::InternetConnectError, quit);
    return;
  }
  if (step == Step::DownNewPackage) {
    // The entry is picked from the record's download text by the installed channel code and kept
    // in members, because the button is pressed later.
    NewPackageEntry entry = ChooseNewPackage(newDown, UpdateManager::Instance()->Code5);
    DownType = entry.type;
    DownUrl = entry.url;
    DownPackage = entry.package;
    engine::Ref<UpdateGame> self(this);
    engine::Ref<engine::GameObject> window(uiObject);
    box->SetMessageEnum(MsgEnum::DownNewPackage, [self, window](float, float) {
      if (self) self->DownNewPackage(window.get());
    });
    // Any type other than "1" and "2" gets the download label on its button.
    if (DownType != "1" && DownType != "2") box->SetYesButtonName(MsgEnum::Down);
    return;
  }
  auto it = errorTxt.find(step);
  // A step without a text shows its number instead of an empty box.
  std::string text = it != errorTxt.end() ? it->second : std::to_string(static_cast<int32_t>(step));
  box->SetMessageEnum(MsgEnum::Error, quit, [text] { return text; });
}

void UpdateGame::DownNewPackage(engine::GameObject* uiObject) {
  Log::info(formatIndexed("android DownType={0} DownUrl={1} DownPackage={2}", {DownType, DownUrl, DownPackage}));
  // "2" opens the market page of the package, "3" downloads the package inside the game, and any
  // other type opens the address in the browser. Only "3" closes the box, to make room for the
  // progress view; an empty target does nothing.
  if (DownType == "2") {
    if (!DownPackage.empty()) InstallApp::GoMarket(DownPackage);
  } else if (DownType == "3") {
    setSlider(0);
    showWnd(WndType::DownNewPackage);
    // Destroyed at the end of the frame: this may run inside the box's own button callback.
    if (uiObject) engine::destroy(uiObject);
    if (!DownUrl.empty()) InstallApk(DownUrl);
  } else if (!DownUrl.empty()) {
    InstallApp::OpenBrowser(DownUrl);
  }
}

void UpdateGame::InstallApk(const std::string& url) {
  // The count covers this function's own retries: the first call and two more may download, and
  // after the third failure the error step is shown.
  if (apkDownFailedCount > 2) {
    currStep = Step::DownFileError;
    return;
  }
  // Placeholder 0 of the address is the channel code. The result is used as a path on resHost, not
  // as a full address.
  auto path = FormatServerPath(url, {std::to_string(UpdateManager::Instance()->Code5)});
  if (!path) {
    Log::error("InstallApk: " + path.error().message);
    currStep = Step::DownFileError;
    return;
  }
  std::string dest = engine::App::persistentDataPath() + "/down.apk";
  setSlider(0);
  std::weak_ptr<bool> alive = alive_;
  download(
      EngineGlobal::resHost, *path, EngineGlobal::secretId, EngineGlobal::secretKey, dest,
      [this](int64_t received, int64_t total) { setSlider(Fraction(received, total)); },
      [this, alive, url, dest](std::optional<std::string> error) {
        if (alive.expired() || !*alive.lock()) return;
        if (error) {
          Log::info("DownFile Failed");
          ++apkDownFailedCount;
          // Calling itself from the callback works because pollFetch has already taken the
          // finished fetch out of fetch_, so the new download can occupy it.
          InstallApk(url);
          return;
        }
        Log::info("DownFile Success");
        InstallApp::InstallApk(dest);
      });
}

// ---- downloads -------------------------------------------------------------------------------

void UpdateGame::download(const std::string& host, const std::string& path, const std::string& id,
                          const std::string& key, const std::string& dest,
                          std::function<void(int64_t, int64_t)> progress,
                          std::function<void(std::optional<std::string>)> done) {
  std::error_code ec;
  // The error is not examined here; if the folder is missing, the request cannot write its file
  // and fails through the usual path.
  fs::create_directories(fs::path(dest).parent_path(), ec);
  auto request = engine::WebRequest::get("http://" + host + path);
  request->setRequestHeader("authorization", DUtil::GetAuditingServerDataAuth(host, path, id, key, "get"));
  // Asks for the bytes uncompressed, so that the received count and the expected length describe
  // the file itself.
  request->setRequestHeader("Accept-Encoding", "identity");
  request->setDownloadFile(dest);
  request->setReceiveBufferSize(DFileUtil::CacheSize);
  // A new download replaces one still in flight. The old one is aborted and its done callback is
  // dropped uncalled, so no step may be waiting for it.
  if (fetch_ && fetch_->request) fetch_->request->abort();
  fetch_ = std::make_unique<Fetch>();
  fetch_->request = request;
  fetch_->progress = std::move(progress);
  fetch_->done = std::move(done);
  // Sent last, when fetch_ already holds the request and both callbacks.
  request->send();
}

void UpdateGame::pollFetch() {
  if (!fetch_) return;
  Fetch& f = *fetch_;
  if (f.request->isDone()) {
    // Taken out of the member before done is called, because done may start another download,
    // which fills fetch_ again. The local pointer keeps the finished request alive until the
    // callback returns.
    std::unique_ptr<Fetch> finished = std::move(fetch_);
    std::optional<std::string> error;
    if (finished->request->result() != engine::WebResult::Success) {
      error = finished->request->error().empty() ? std::string("download failed") : finished->request->error();
      Log::error("UpdateGame download " + finished->request->url() + ": " + *error + " (status " +
                 std::to_string(finished->request->responseCode()) + ")");
    }
    // Success is reported as an empty optional. The callers treat that as transferred, not as
    // verified.
    if (finished->done) finished->done(error);
    return;
  }
  const int64_t bytes = f.request->downloadedBytes();
  const auto now = std::chrono::steady_clock::now();
  if (bytes != f.lastBytes) {
    f.lastBytes = bytes;
    f.lastChange = now;
    // No report is made at 0 bytes, so the bar does not move before data arrives.
    if (f.progress && bytes > 0) f.progress(bytes, f.request->expectedLength());
  } else if (now - f.lastChange > std::chrono::milliseconds(RequestTimeoutMs)) {
    f.request->abort();
  }
}

}  // namespace halvorn
