#pragma once
// The first-run installer. On Android and iOS the scripts and bundles ship as 7z packs in the
// packaged files; on the first start, after an application update that changed the main version,
// or when the build's extra version changes, this component copies each pack into the update
// root, unpacks it into the script or bundle folder, deletes the copy, copies the two file lists
// into place and records the package's version. Elsewhere (desktop players, the editor) it
// finishes during its start.
//
// The work is a step machine advanced once per frame, one step at a time: copies run as routines
// on the CoroutineManager, unpacking runs on a thread of the async task service and reports back
// on the main thread. Progress is shown in the update window; every failure stops on an error
// step whose message box quits the application.
//
// Crash safety: the installed version is recorded last, in one store write, so a process killed
// at any point leaves the older version and the next start installs again. Before the first pack
// is unpacked, whatever an older install or an interrupted update left in the script and bundle
// folders, the installed lists and the download list is removed, so a finished install holds
// exactly the package's content. Main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/HalvornBase.h"
#include "engine/core/Object.h"
#include "engine/core/Result.h"
#include "engine/core/Routine.h"

namespace halvorn {

class AsyncTask;
class UIDownload;

class InitGame : public HalvornBehaviour {
  ENGINE_OBJECT(InitGame, HalvornBehaviour)

 public:
  enum class Step : int32_t {
    None = 0,
    CheckList = 1,
    StartCopy = 2,
    StartDecompress = 3,
    StartDelete = 4,
    CheckCopyFileList = 5,
    StartCopyFileList = 6,
    Finish = 7,
    CopyError = 1001,
    DecompressError = 1002,
    DeleteError = 1003,
    CopyListError = 1004,
  };
  // Values from 0 to 1.
  using ProgressFn = std::function<void(float)>;
  // Nothing on success, else an error text.
  using EndFn = std::function<void(std::optional<std::string>)>;
  using ExistFn = std::function<void(const std::string& src, bool exists)>;

  static constexpr const char* uiPath = "Origin/DownLoad.prefab";
  static constexpr const char* errorUIPath = "Origin/ErrorMsgBox.prefab";

  InitGame() = default;
  ~InitGame() override;

  // Called once when installation is over or not needed.
  std::function<void()> InitFinished;
  // The progress window; null until it arrived (and when its template has none).
  engine::Ref<UIDownload> ui;
  Step currStep = Step::None;
  int32_t checkIndex = 0;
  std::vector<std::string> fileList;
  int32_t fileIndex = 0;
  // Files unpacked so far by the running unpacking (written by its thread).
  std::shared_ptr<std::atomic<int>> iprogress = std::make_shared<std::atomic<int>>(0);
  std::string errorInfo;
  std::map<Step, std::string> errorTxt;

  // Installation is needed where scripts are installed packs (Android, iOS) and the installed
  // version differs from the package's main or extra version.
  static bool NeedInitGame();
  // The name of a step ("CopyError"), its number for a value without one.
  static std::string stepName(Step step);
  // The error texts of the player's script (Simplified or Traditional Chinese).
  static std::map<Step, std::string> errorTexts(bool simplified);
  // The text the message box shows for an error step: its text (the unpacking error formatted
  // with `errorInfo`), or the step's number when it has none.
  std::string errorText(Step step) const;

  // Existence check of a packaged file: exist(src, true) when it could be read.
  void checkExists(const std::string& src, ExistFn exist);
  // Copies the packaged file `src` to `dest` (progress, then end with the write's result).
  void copyFile(const std::string& src, const std::string& dest, ProgressFn progress, EndFn end);
  // Unpacks the 7z archive `src` into `decompressDir`, keeping its folders, on a thread of the
  // async task service: progress each frame (files unpacked / files in the archive, 0 for an
  // archive without files), then `end` on the main thread with nothing when the plugin returned
  // 1, its result number as decimal text otherwise, or an exception's message.
  void DoDecompress(const std::string& src, const std::string& decompressDir, ProgressFn progress, EndFn end);
  // The message box of an error step arrived (null when its template did not load).
  void ErrorUI(Step step, engine::GameObject* uiObject);
  // Opens the error window of the current step.
  void Error();
  static std::string getPlatformName();

  void CopyProcess(float percent);
  void CopyEnd(std::optional<std::string> error);
  void DecompressProcess(float percent);
  void DecompressEnd(std::optional<std::string> error);
  void DoCheck(const std::string& fileName, bool exists);

  // The routine that reads a packaged file through a web request of `path`, run on the
  // CoroutineManager: progress (0 to 1) at the end of each frame while it runs and 1 when done,
  // one frame; then without an error exist(src, true) and, when `dest` is given, the bytes
  // written to `dest` and end(the write's result), one more frame; with an error exist(src,
  // false) and end(the request's error text). Missing callbacks are skipped.
  static engine::Routine WWWFileExists(std::string path, std::string src, std::string dest, ProgressFn progress,
                                       EndFn end, ExistFn exist);

  // Removes what an older install or an interrupted update left: the script and bundle folders'
  // content (the folders stay), the installed lists and the download list.
  static engine::Status ClearInstalled();

 protected:
  void start() override;
  void update() override;

 private:
  void CheckList();
  void StartCopy();
  void StartDecompress();
  void StartDelete();
  void CheckCopyFileList();
  void StartCopyFileList();
  void Finish();
  void loaded(engine::GameObject* window);

  Step errorStep_ = Step::None;
  int32_t packCount_ = 0;
  std::shared_ptr<AsyncTask> unpacking_;
};

}  // namespace halvorn
