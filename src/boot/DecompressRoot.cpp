#include "boot/DecompressRoot.h"

#include <any>

#include "base/CoroutineManager.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/core/Template.h"
#include "engine/core/Transform.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/web/WebRequest.h"
#include "io/DFileUtil.h"
#include "time/AsyncTaskManager.h"
#include "util/CompressPlugin.h"

namespace halvorn {
namespace {

engine::Routine copyRoutine(std::string src, std::string dest, DecompressRoot::ProgressFn progress,
                            DecompressRoot::EndFn end) {
  auto request = engine::WebRequest::get(DFileUtil::GetStreamingPath(src));
  request->send();
  while (!request->isDone()) {
    co_await engine::Wait::endOfFrame();
    if (progress) progress(request->downloadProgress());
  }
  if (progress) progress(1.f);
  co_await engine::Wait::nextFrame();
  if (request->result() != engine::WebResult::Success) {
    if (end) end(request->error().empty() ? std::string("copy of ") + src + " failed" : request->error());
    co_return;
  }
  const std::string& data = request->data();
  std::optional<std::string> written = DFileUtil::WriteFile(std::vector<uint8_t>(data.begin(), data.end()), dest);
  if (end) end(written);
  co_await engine::Wait::nextFrame();
}

// What the unpacking thread hands back: the plugin's result number or an exception's message.
std::optional<std::string> unpackOutcome(const ValueArray& result) {
  if (result.size() == 1) {
    if (const int* code = std::any_cast<int>(&result[0]))
      return *code == lzma::Ok ? std::nullopt : std::optional<std::string>(std::to_string(*code));
    if (const std::string* message = std::any_cast<std::string>(&result[0])) return *message;
  }
  return std::string("the unpacking ended without a result");
}

}  // namespace

void DecompressRoot::InitUI(engine::GameObject* ui) {
  if (!ui) return;
  ui->transform()->setParent(transform(), false);
  wnd = ui->getComponent<DeCompressWnd>();
}

void DecompressRoot::StartCopy(const std::string& src, const std::string& dest, ProgressFn progress, EndFn end) {
  CoroutineManager* runner = CoroutineManager::Instance();
  if (!runner) {
    if (end) end(std::string("no CoroutineManager to run the copy on"));
    return;
  }
  engine::Routine::start(runner, copyRoutine(src, dest, std::move(progress), std::move(end)));
}

void DecompressRoot::StartDecompress(const std::string& src, const std::string& decompressDir, ProgressFn progress,
                                     EndFn end) {
  if (unpacking_ && unpacking_->IsBusy()) {
    if (end) end(std::string("an unpacking is already running"));
    return;
  }
  lzma::get7zInfo(src);
  const int files = lzma::trueTotalFiles.load();
  aprogress->store(0);
  auto task = std::make_shared<AsyncTask>();
  // The thread holds the counter itself, so it stays valid if this component goes first.
  task->Do = [src, decompressDir, counter = aprogress](const ValueArray&, AsyncTaskManager::Progress&) -> ValueArray {
    try {
      return {std::any(lzma::doDecompress7zip(src, decompressDir, counter.get(), false, true))};
    } catch (const std::exception& e) {
      return {std::any(std::string(e.what()))};
    }
  };
  task->Update = [progress, files, counter = aprogress] {
    if (progress) progress(files > 0 ? float(counter->load()) / float(files) : 0.f);
  };
  task->Post = [end](const ValueArray& result) {
    if (end) end(unpackOutcome(result));
  };
  unpacking_ = task;
  task->Execute();
}

void DecompressRoot::SetTitle(const std::string& title) {
  if (wnd && wnd->title) wnd->title->setText(title);
}

void DecompressRoot::SetProgress(float progress) {
  if (wnd && wnd->progress) wnd->progress->setValue(progress);
}

void RegisterDecompressComponents() {
  static const bool done = [] {
    engine::ComponentRegistry::add<DontRemove>();
    engine::ComponentRegistry::add<DeCompressWnd>()
        .field("title", &DeCompressWnd::title)
        .field("progress", &DeCompressWnd::progress);
    engine::ComponentRegistry::add<DecompressRoot>();
    return true;
  }();
  (void)done;
}

}  // namespace halvorn
