#pragma once
// The hot-update component: a step machine advanced once per frame that brings the installed
// scripts and bundles up to the version the update server announces, before the game's scripts
// start. Version stage: connectivity check, default-channel record, host configuration, version
// record, version comparison. File stage: the two list packs, the diff, downloads verified by
// MD5, copying into place (the lists last), the new version codes, a confirming second pass, the
// log upload, the new-package path and the error window of every error step.
//
// Main thread. Requests, downloads and unpacking run in the background (web requests polled by
// the frame loop, the async task service); their results come back on the main thread while the
// machine waits in `None`, so no work is started twice. Waits are in game time.
//
// Crash safety: each downloaded file is written whole or not at all and recorded in the download
// list only after its MD5 matched; installed files are replaced through a rename; the installed
// lists are copied after every file they name, and the version codes move only after that. A run
// killed at any point therefore finds either the old version recorded (and updates again,
// downloading only what is missing), or the new one complete.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/HalvornBase.h"
#include "engine/core/Object.h"
#include "update/UIDownload.h"
#include "update/UIErrorMsgBox.h"
#include "update/UpdateFiles.h"

namespace engine {
class GameObject;
class WebRequest;
}  // namespace engine

namespace halvorn {

class UpdateGame : public HalvornBehaviour {
  ENGINE_OBJECT(UpdateGame, HalvornBehaviour)

 public:
  enum class Step : int32_t {
    None = 0,
    ReadyStart = 1,
    CheckInternetConnect = 2,
    GetCfg = 3,
    GetVersion = 4,
    CheckVersion = 5,
    CheckLocalFile = 6,
    GetFileList = 7,
    DownFileList = 8,
    CheckUpdateSize = 9,
    StartDown = 10,
    StartCheck = 11,
    Copy = 12,
    Delete = 13,
    ReadyFinish = 14,
    Finish = 15,
    CheckUploadLog = 16,
    UploadingLog = 17,
    DeleteLogFile = 18,
    AllFinish = 19,
    GetCfgWait = 20,
    GetVerionWait = 21,
    UploadingWait = 22,
    DevelopVersionSkipUpdate = 23,
    GetDefaultChannel = 24,
    GetDefaultChannelWait = 25,
    DownNewPackage = 100,
    InternetConnectError = 2001,
    GetVersionError = 2002,
    GetVersionFormatError = 2003,
    VersionChannelError = 2004,
    DownFileListError = 2005,
    DownFileError = 2006,
    CopyFileError = 2007,
    GetCfgError = 2008,
    GetDefaultChannelError = 2009,
  };

  // One update pack to fetch.
  struct DownLoadListInfo {
    std::string srcFilePath;     // object path on the server
    std::string destFilePath;    // where the pack is saved
    std::string originFilePath;  // the installed list it replaces
    std::string hash;            // the pack's hash from the version record (not checked)
    std::string decompressDir;   // where the pack is unpacked
  };

  static constexpr int MaxPingTryCount = 3;
  static constexpr int MaxGetVersionTryCount = 3;
  static constexpr int MaxDownFileListCount = 3;
  static constexpr int MaxDownFileCount = 3;
  static constexpr int MaxCopyCount = 3;
  static constexpr float DownLoadProcessWeight = 0.75f;
  static constexpr int64_t ViaCarrierDataMinSize = 0;
  static constexpr const char* uiPath = "Origin/DownLoad.prefab";
  static constexpr const char* errorUIPath = "Origin/ErrorMsgBox.prefab";

  // The hosts the connectivity check resolves and pings, in order (a deployment setting: the
  // start-up configuration's "pingHosts", or the environment's HALVORN_PING_HOSTS, both lists
  // separated by ",").
  static inline std::vector<std::string> pingAddress = {"www.baidu.com", "www.qq.com", "www.taobao.com", "www.163.com"};
  // Time-out of every server request but the log upload, milliseconds (for a file download: the
  // longest time without a received byte).
  static inline int32_t RequestTimeoutMs = 10000;
  static inline int32_t UploadTimeoutMs = 15000;
  // Poll limit of an echo: 20 polls 0.1 s apart, then the host counts as reachable.
  static constexpr int PingPollLimit = 20;

  UpdateGame();
  ~UpdateGame() override;

  // Called once when the update has ended successfully or was found unnecessary.
  std::function<void()> UpdateFinished;
  engine::Ref<UIDownload> ui;
  Step currStep = Step::None;

  int pingIndex = 0;
  int getDefaultChannelIndex = 0, getCfgIndex = 0, getVersionIndex = 0;
  std::set<int32_t> useSelfChannels;
  std::map<Step, std::string> errorTxt;
  std::string newVersion, newResVersion2, newUpdate, newDown, newScriptHash, newResHash, newResPath, newScriptPath,
      newResListPath, newResListPathZip, newScriptListPath, newScriptListPathZip;
  bool BUpLoadLog = false;
  std::string upLoadURL;
  int32_t version1 = 0, version2 = 0, version3 = 0, version4 = 0, version5 = 0, version6 = 0;

  std::vector<DownLoadListInfo> downFileList;
  int fileListIndex = 0, fileListFailedCount = 0;
  UpdateFileList downedList, originList, needDownFiles;
  std::vector<std::string> needCopyFiles;
  int fileDownIndex = 0, fileDownFailedCount = 0;
  int64_t DownedSize = 0, totalDownSize = 0;
  int CopyIndex = 0, CopyFailedCount = 0;
  int apkDownFailedCount = 0;
  std::vector<std::string> uploadFiles;
  int uploadIndex = 0;
  std::string downloadUpdateDir, downloadUpdateScriptDir, downloadUpdateBundleDir;
  std::string downloadResUpdateFile, downloadScriptUpdateFile;
  std::string decompressResUpdateFile, decompressScriptUpdateFile;
  std::string DownType, DownUrl, DownPackage;

  // An update pass runs where scripts are installed packs (Android, iOS).
  static bool NeedUpdateGame();
  // The channel whose update content is fetched: the login channel when it has its own content,
  // otherwise 1.
  int32_t GetDownChannel() const;
  static const char* stepName(Step step);

  // Unpacks a 7z pack into `decompressDir` on the task service; `end` gets nothing on success or
  // the error text.
  void DoDecompress(const std::string& src, const std::string& decompressDir,
                    std::function<void(std::optional<std::string>)> end);
  void DownNewPackage(engine::GameObject* uiObject);
  void InstallApk(const std::string& url);
  void ErrorUI(Step step, engine::GameObject* uiObject);
  void Error();
  // The blocking log upload: the answer's text, or "" on any failure.
  static std::string GetResponseData(const std::string& JSONData, const std::string& Url);
  // Resolves the host on the task service, then pings it; pingEnd(reachable) on the main thread.
  void CheckNetStatus(const std::string& strNetAdd, std::function<void(bool)> pingEnd);
  // Calls waitEnd after `time` seconds of game time (never once the component is gone).
  void WaitTime(float time, std::function<void()> waitEnd);

 protected:
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  struct Fetch;

  void dispatch();
  void handleReadyStart();
  void handleCheckInternetConnect();
  void handleGetDefaultChannel();
  void handleGetCfg();
  void handleGetVersion();
  void handleCheckVersion();
  void handleCheckLocalFile();
  void handleGetFileList();
  void handleDownFileList();
  void handleCheckUpdateSize();
  void handleStartDown();
  void handleStartCheck();
  void handleCopy();
  void handleDelete();
  void handleFinish();
  void handleCheckUploadLog();
  void handleUploadingLog();
  void handleDeleteLogFile();
  void handleAllFinish();
  void handleUploadingWait();

  void onVersionRecord(int32_t status, const std::optional<std::string>& text);
  void fillErrorTexts();
  void showWnd(UIDownload::WndType type);
  void setSlider(float value);
  bool forgetReplacedFiles();
  void retryAfterPause(int& attempts, Step next);
  void askMobileData(const std::string& sizeText);
  // A signed GET of `path` on `host` into `dest`; progress(received, total) while it runs.
  // A signed GET of a record, the step waiting (None) meanwhile; `answer` runs on the main thread
  // while the component lives.
  void fetchRecord(const std::string& host, const std::string& path, const std::string& id, const std::string& key,
                   std::function<void(int32_t, std::optional<std::string>)> answer);
  void download(const std::string& host, const std::string& path, const std::string& id, const std::string& key,
                const std::string& dest, std::function<void(int64_t, int64_t)> progress,
                std::function<void(std::optional<std::string>)> done);
  void pollFetch();
  // Where a downloaded unit lies.
  std::optional<std::string> downloadedPath(const UpdateFileUnit& unit) const;

  bool skipped_ = false;  // no update needed on this platform
  std::unique_ptr<Fetch> fetch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  UpdateFileList newResList_, newScriptList_;
};

// The hosts a deployment pings: HALVORN_PING_HOSTS when set, else the start-up configuration's
// "pingHosts" (a JSON object's string member), else nothing.
std::vector<std::string> ConfiguredPingHosts(const std::optional<std::string>& startupConfig);

}  // namespace halvorn
