/*
 * Installs the packaged script and bundle archives on the first start of a new version, as a state
 * machine driven by update(). start() either skips straight to InitFinished or loads the window,
 * after which the packs are probed, and each is copied out, unpacked and its copy deleted before
 * the next one begins. The check lists follow, and Finish records the version. Steps that wait for
 * a callback set `currStep` to None, and the callback picks the next step. `fileList` and
 * `fileIndex` are shared by the pack pass and the check-list pass. A failing step leads to a
 * message box instead of InitFinished.
 */
#include "boot/InitGame.h"

#include <filesystem>
#include <system_error>

#include "assets/AssetLoader.h"
#include "base/CoroutineManager.h"
#include "base/EngineGlobal.h"
#include "boot/Unpacking.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/web/WebRequest.h"
#include "io/DFileUtil.h"
#include "ui/manager/UIManager.h"
#include "update/UIDownload.h"
#include "update/UIErrorMsgBox.h"
#include "update/UpdateManager.h"
#include "update/UpdateWindowFiles.h"

namespace halvorn {
namespace fs = std::filesystem;
using engine::Log;
using WndType = UIDownload::WndType;

namespace {

// done / total, 0 when there is nothing to count.
float fraction(double done, double total) { return total > 0 ? float(done / total) : 0.f; }

// Everything inside `dir`, which itself stays (made when missing).
engine::Status emptyFolder(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return engine::Error::io("cannot create " + dir + ": " + ec.message());
  // A listing error ends the loop and is reported after it; removal errors use their own code, so
  // the message can name the entry that failed.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code rm;
    fs::remove_all(it->path(), rm);
    if (rm) return engine::Error::io("cannot remove " + it->path().string() + ": " + rm.message());
  }
  if (ec) return engine::Error::io("cannot list " + dir + ": " + ec.message());
  return {};
}

}  // namespace

InitGame::~InitGame() = default;

// Compares the extra version and the first three version codes only: a package that differs just
// in PublishCode4 or PublishCode6 does not trigger a new install. start() calls InitVersion before
// this.
bool InitGame::NeedInitGame() {
  if (EngineGlobal::luaMode() != EngineGlobal::LuaMode::PackMode && !EngineGlobal::BundleMode()) return false;
  UpdateManager* m = UpdateManager::Instance();
  return m->extraCode != EngineGlobal::extraVersion || m->Code1 != EngineGlobal::PublishCode1 ||
         m->Code2 != EngineGlobal::PublishCode2 || m->Code3 != EngineGlobal::PublishCode3;
}

std::string InitGame::stepName(Step step) {
  switch (step) {
    case Step::None: return "None";
    case Step::CheckList: return "CheckList";
    case Step::StartCopy: return "StartCopy";
    case Step::StartDecompress: return "StartDecompress";
    case Step::StartDelete: return "StartDelete";
    case Step::CheckCopyFileList: return "CheckCopyFileList";
    case Step::StartCopyFileList: return "StartCopyFileList";
    case Step::Finish: return "Finish";
    case Step::CopyError: return "CopyError";
    case Step::DecompressError: return "DecompressError";
    case Step::DeleteError: return "DeleteError";
    case Step::CopyListError: return "CopyListError";
  }
  // Reached only by a value outside the enum, which is then shown as its number.
  return std::to_string(int32_t(step));
}

std::map<InitGame::Step, std::string> InitGame::errorTexts(bool simplified) {
  if (simplified)
    return {{Step::CopyError, "拷贝失败"},
            {Step::DecompressError, "解压失败,错误码{0}"},
            {Step::DeleteError, "清理文件失败"},
            {Step::CopyListError, "拷贝列表失败"}};
  return {{Step::CopyError, "拷貝失敗"},
          {Step::DecompressError, "解壓失敗,錯誤碼{0}"},
          {Step::DeleteError, "清理文件失敗"},
          {Step::CopyListError, "拷貝列表失敗"}};
}

// Only the unpacking text has a placeholder: with `errorInfo` "2" the simplified text becomes
// "解压失败,错误码2". A step without an entry in `errorTxt` gives its number instead.
std::string InitGame::errorText(Step step) const {
  auto it = errorTxt.find(step);
  if (it == errorTxt.end()) return std::to_string(int32_t(step));
  if (step == Step::DecompressError) return engine::formatIndexed(it->second, {errorInfo});
  return it->second;
}

std::string InitGame::getPlatformName() { return EngineGlobal::GetPlatformName(); }

// Empties both install folders, then removes the two check lists and the download list. It stops
// at the first failure, and what was removed before that stays removed.
engine::Status InitGame::ClearInstalled() {
  for (const std::string* dir : {&UpdateManager::LuaPath, &UpdateManager::BundlePath}) {
    if (dir->empty()) return engine::Error::invalidOperation("the install folders are not set");
    if (engine::Status s = emptyFolder(*dir); !s) return s;
  }
  for (const std::string& list : {UpdateManager::UpdateScripFilePath, UpdateManager::UpdateResFilePath}) {
    std::error_code ec;
    // A list that does not exist is no failure: remove() then returns false and leaves `ec` clear.
    fs::remove(list, ec);
    if (ec) return engine::Error::io("cannot remove " + list + ": " + ec.message());
  }
  if (!UpdateManager::Instance()->deleteDownedList()) return engine::Error::io("cannot remove the download list");
  return {};
}

// ---- start and per-frame dispatch ----

void InitGame::start() {
  Log::info("InitGame Start");
  UpdateManager::Instance()->InitVersion();
  // Stays on through the update step as well; GameMain::StartGame switches it off again.
  AssetLoader::UseResourceOnly = true;
  if (!NeedInitGame()) {
    Log::info("Skip InitGame");
    // GameMain's handler destroys this component, so nothing may follow the call except the
    // return.
    if (InitFinished) InitFinished();
    return;
  }
  errorTxt = errorTexts(EngineGlobal::isSimpleChinese());
  // The windows' templates: the packaged ones, or the built-in copies where the package has none.
  RegisterUpdateWindowResources();
  // The window may arrive after this component is gone, so the callback holds a Ref and tests it
  // before use. The other callbacks here do the same.
  engine::Ref<InitGame> self(this);
  UIManager::LoadUI(uiPath, [self](engine::GameObject* window) {
    if (self) self->loaded(window);
  });
}

// The steps begin here, not in start(). A missing window leaves `ui` null and the install runs on
// without display, which is why each use of `ui` is guarded.
void InitGame::loaded(engine::GameObject* window) {
  ui = window ? window->getComponentInChildren<UIDownload>(true) : nullptr;
  if (ui) ui->SetSliderTextActivie(false);
  if (ui) ui->SetWndType(WndType::CheckList);
  checkIndex = 0;
  currStep = Step::CheckList;
}

// Runs at most one step per frame. None is both the waiting state during a callback and the
// resting state after Finish or an error.
void InitGame::update() {
  HalvornBehaviour::update();
  switch (currStep) {
    case Step::None: return;
    case Step::CheckList: CheckList(); break;
    case Step::StartCopy: StartCopy(); break;
    case Step::StartDecompress: StartDecompress(); break;
    case Step::StartDelete: StartDelete(); break;
    case Step::CheckCopyFileList: CheckCopyFileList(); break;
    case Step::StartCopyFileList: StartCopyFileList(); break;
    case Step::Finish: Finish(); break;
    case Step::CopyError:
    case Step::DecompressError:
    case Step::DeleteError:
    case Step::CopyListError: Error(); break;
  }
}

// ---- steps ----

void InitGame::CheckList() {
  const std::string platform = getPlatformName();
  const std::string fileName =
      checkIndex == 0 ? engine::formatIndexed("ScriptPack_{0}.7z", {platform})
                      : engine::formatIndexed("BundlePack_{0}_{1}.7z", {platform, std::to_string(checkIndex)});
  engine::Ref<InitGame> self(this);
  checkExists(fileName, [self](const std::string& src, bool exists) {
    if (self) self->DoCheck(src, exists);
  });
  currStep = Step::None;
  ++checkIndex;
}

// `checkIndex` has already moved past the probed pack when the answer arrives, so 1 stands for the
// script pack. With a script pack and one bundle pack, the third probe misses at `checkIndex` 3
// and copying starts with two files. Without a script pack, bundle packs are not looked for, yet
// Finish still records the version.
void InitGame::DoCheck(const std::string& fileName, bool exists) {
  if (exists) {
    fileList.push_back(fileName);
    Log::info(engine::formatIndexed("InitGame File:{0}", {fileName}));
    currStep = Step::CheckList;
  } else if (checkIndex < 2) {
    currStep = Step::Finish;  // no script pack: nothing to unpack
  } else {
    currStep = Step::StartCopy;
  }
}

void InitGame::StartCopy() {
  if (fileIndex >= int32_t(fileList.size())) {
    currStep = Step::CheckCopyFileList;
    return;
  }
  // Must happen for the first pack only; clearing again later would delete what the earlier packs
  // have just unpacked.
  if (fileIndex == 0) {
    // A fresh tree: nothing an older install or an interrupted update left may outlive this one.
    if (engine::Status cleared = ClearInstalled(); !cleared) {
      Log::error("InitGame: " + cleared.message());
      currStep = Step::DeleteError;
      return;
    }
  }
  const std::string& name = fileList[size_t(fileIndex)];
  Log::info(engine::formatIndexed("Start Copy File {0}", {name}));
  engine::Ref<InitGame> self(this);
  copyFile(
      name, UpdateManager::RootPath + name,
      [self](float percent) {
        if (self) self->CopyProcess(percent);
      },
      [self](std::optional<std::string> error) {
        if (self) self->CopyEnd(std::move(error));
      });
  currStep = Step::None;
  const int64_t count = int64_t(fileList.size());
  if (ui) ui->SetWndType(WndType::StartCopy);
  // Each pack counts as two stages, copy and unpack. For the second of three packs the text shows
  // 3 of 6 here and 4 of 6 while unpacking.
  if (ui) ui->SetSliderText(2 * fileIndex + 1, 2 * count);
  if (ui) ui->SetSliderTextActivie(true);
}

// Maps one copy onto the whole bar: the second of three packs, half copied, gives (2 + 0.5) / 6,
// about 0.42.
void InitGame::CopyProcess(float percent) {
  if (ui) ui->SetSliderValue(fraction(2.0 * fileIndex + percent, 2.0 * double(fileList.size())));
}

void InitGame::CopyEnd(std::optional<std::string> error) {
  if (error) {
    Log::error(
        engine::formatIndexed("InitGame: copying {0} failed: {1}",
                              {fileIndex < int32_t(fileList.size()) ? fileList[size_t(fileIndex)] : "", *error}));
    currStep = Step::CopyError;
    return;
  }
  currStep = Step::StartDecompress;
}

void InitGame::StartDecompress() {
  const std::string& name = fileList[size_t(fileIndex)];
  const std::string src = UpdateManager::RootPath + name;
  // Index 0 is sure to be the script pack, because DoCheck never reaches StartCopy without it; the
  // bundle packs all go into one folder.
  const std::string& target = fileIndex == 0 ? UpdateManager::LuaPath : UpdateManager::BundlePath;
  Log::info(engine::formatIndexed("Start Decompress File {0}", {name}));
  engine::Ref<InitGame> self(this);
  DoDecompress(
      src, target,
      [self](float percent) {
        if (self) self->DecompressProcess(percent);
      },
      [self](std::optional<std::string> error) {
        if (self) self->DecompressEnd(std::move(error));
      });
  currStep = Step::None;
  if (ui) ui->SetSliderText(2 * fileIndex + 2, 2 * int64_t(fileList.size()));
  if (ui) ui->SetWndType(WndType::StartDecompress);
}

// Adds 1 for the finished copy stage: the second of three packs, half unpacked, gives (2 + 1 +
// 0.5) / 6, about 0.58.
void InitGame::DecompressProcess(float percent) {
  if (ui) ui->SetSliderValue(fraction(2.0 * fileIndex + 1 + percent, 2.0 * double(fileList.size())));
}

void InitGame::DecompressEnd(std::optional<std::string> error) {
  if (error) {
    // Kept for errorText, which puts it into the message shown to the player.
    errorInfo = *error;
    Log::error(
        engine::formatIndexed("InitGame: unpacking {0} failed: {1}",
                              {fileIndex < int32_t(fileList.size()) ? fileList[size_t(fileIndex)] : "", *error}));
    currStep = Step::DecompressError;
    return;
  }
  currStep = Step::StartDelete;
}

// Removes the copied archive, not the packaged one, before the next pack is copied. `fileIndex`
// advances only here, so copy, unpack and delete of one pack all see the same index.
void InitGame::StartDelete() {
  const std::string& name = fileList[size_t(fileIndex)];
  Log::info(engine::formatIndexed("Start Delete File {0}", {name}));
  if (DFileUtil::DeleteFile(UpdateManager::RootPath + name)) {
    ++fileIndex;
    currStep = Step::StartCopy;
  } else {
    currStep = Step::DeleteError;
  }
}

// Reuses `fileList` for the check lists, so the pack count has to be taken before the clear. More
// than one pack means that at least one bundle pack was installed, and only then is the bundle
// list copied too.
void InitGame::CheckCopyFileList() {
  packCount_ = int32_t(fileList.size());
  fileList.clear();
  const std::string platform = getPlatformName();
  fileList.push_back(engine::formatIndexed("Check_Script_{0}.txt", {platform}));
  if (packCount_ > 1) fileList.push_back(engine::formatIndexed("Check_Bundle_{0}.txt", {platform}));
  fileIndex = 0;
  currStep = Step::StartCopyFileList;
}

// Copies one list per frame and gets the result directly, without a callback. The lists are
// written only after the packs are unpacked, and ClearInstalled removed the old ones, so an
// install that broke off earlier leaves none behind.
void InitGame::StartCopyFileList() {
  if (fileIndex >= int32_t(fileList.size())) {
    currStep = Step::Finish;
    return;
  }
  const std::string& name = fileList[size_t(fileIndex)];
  Log::info(engine::formatIndexed("Start Copy File {0}", {name}));
  const std::string& dest = fileIndex == 0 ? UpdateManager::UpdateScripFilePath : UpdateManager::UpdateResFilePath;
  if (std::optional<std::string> error = DFileUtil::WWWCopyStreamingAssetsFile(name, dest)) {
    Log::error(engine::formatIndexed("InitGame: copying {0} failed: {1}", {name, *error}));
    currStep = Step::CopyListError;
    return;
  }
  ++fileIndex;
  currStep = Step::StartCopyFileList;
}

void InitGame::Finish() {
  Log::info("InitGame Finish");
  const std::string version =
      UpdateManager::MakeVerCode(EngineGlobal::PublishCode1, EngineGlobal::PublishCode2, EngineGlobal::PublishCode3,
                                 EngineGlobal::PublishCode4, EngineGlobal::PublishCode6);
  // All three values go into the store before its first save, so the installed version changes
  // in one write: a process killed in between keeps the older version whole.
  engine::Prefs::setString(UpdateManager::ResCodeKey, version);
  engine::Prefs::setString(UpdateManager::ScriptCodeKey, version);
  engine::Prefs::setString(UpdateManager::extraVersionKey, std::to_string(EngineGlobal::extraVersion));
  UpdateManager* m = UpdateManager::Instance();
  m->SetResVersion(version);
  m->SetScripVersion(version);
  m->SetExtraVersion(EngineGlobal::extraVersion);
  if (ui) ui->SetWndType(WndType::Finish);
  UIManager::clearAllUI();
  // Set before the handler runs, so that update() cannot enter Finish again. The handler comes
  // last because GameMain's destroys this component.
  currStep = Step::None;
  if (InitFinished) InitFinished();
}

// ---- errors ----

void InitGame::Error() {
  errorStep_ = currStep;
  currStep = Step::None;
  engine::Ref<InitGame> self(this);
  const Step step = errorStep_;
  UIManager::LoadUI(errorUIPath, [self, step](engine::GameObject* window) {
    if (self) self->ErrorUI(step, window);
  });
}

void InitGame::ErrorUI(Step step, engine::GameObject* uiObject) {
  Log::info(engine::formatIndexed("Error {0}", {stepName(step)}));
  const std::string text = errorText(step);
  UIErrorMsgBox* box = uiObject ? uiObject->getComponentInChildren<UIErrorMsgBox>(true) : nullptr;
  if (!box) {
    Log::error("InitGame: no message box to show \"" + text + "\"");
    return;
  }
  // Its only button quits the application.
  box->SetMessageEnum(
      UIErrorMsgBox::MsgEnum::InitError, [](float, float) { engine::App::quit(); }, [text] { return text; });
}

// ---- file routines ----

engine::Routine InitGame::WWWFileExists(std::string path, std::string src, std::string dest, ProgressFn progress,
                                        EndFn end, ExistFn exist) {
  auto request = engine::WebRequest::get(path);
  request->send();
  while (!request->isDone()) {
    co_await engine::Wait::endOfFrame();
    if (progress) progress(request->downloadProgress());
  }
  // Reported before the result is looked at, so a failed request also reaches 1.
  if (progress) progress(1.f);
  co_await engine::Wait::nextFrame();
  if (request->result() == engine::WebResult::Success) {
    if (exist) exist(src, true);
    // With an empty `dest` nothing is written and `end` is not called on success.
    if (!dest.empty()) {
      const std::string& data = request->data();
      std::optional<std::string> written = DFileUtil::WriteFile(std::vector<uint8_t>(data.begin(), data.end()), dest);
      if (end) end(written);
    }
    co_await engine::Wait::nextFrame();
    co_return;
  }
  // A request that fails for whatever reason counts as a missing file, so a read error during the
  // probes ends the search for packs just as a real end of the list does.
  if (exist) exist(src, false);
  if (end) end(request->error().empty() ? std::string("reading ") + src + " failed" : request->error());
}

void InitGame::checkExists(const std::string& src, ExistFn exist) {
  CoroutineManager* runner = CoroutineManager::Instance();
  if (!runner) {
    if (exist) exist(src, false);
    return;
  }
  engine::Routine::start(runner, WWWFileExists(DFileUtil::GetStreamingPath(src), src, {}, {}, {}, std::move(exist)));
}

void InitGame::copyFile(const std::string& src, const std::string& dest, ProgressFn progress, EndFn end) {
  CoroutineManager* runner = CoroutineManager::Instance();
  if (!runner) {
    if (end) end(std::string("no CoroutineManager to run the copy on"));
    return;
  }
  engine::Routine::start(
      runner, WWWFileExists(DFileUtil::GetStreamingPath(src), src, dest, std::move(progress), std::move(end), {}));
}

// Passes in the handle of the previous unpacking and keeps the returned one in its place. The
// `iprogress` counter is shared with the task, not handed over.
void InitGame::DoDecompress(const std::string& src, const std::string& decompressDir, ProgressFn progress, EndFn end) {
  unpacking_ = StartUnpacking(unpacking_, {src, decompressDir, true, iprogress, std::move(progress), std::move(end)});
}

}  // namespace halvorn
