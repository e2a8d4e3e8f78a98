/*
 * Copies single packaged files out through a web request and hands archives to a background
 * unpacking, with a small window for title and progress. Both jobs report only through the
 * callbacks passed in: nothing here forwards progress to the window, so the caller's callback has
 * to call SetProgress itself. The window setters do nothing until `wnd` is set, normally by
 * InitUI.
 */
#include "boot/DecompressRoot.h"


#include "base/CoroutineManager.h"
#include "boot/Unpacking.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/core/Template.h"
#include "engine/core/Transform.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/web/WebRequest.h"
#include "io/DFileUtil.h"

namespace halvorn {
namespace {

// The strings and callbacks are taken by value because the coroutine outlives the StartCopy call
// that supplied them.
engine::Routine copyRoutine(std::string src, std::string dest, DecompressRoot::ProgressFn progress,
                            DecompressRoot::EndFn end) {
  auto request = engine::WebRequest::get(DFileUtil::GetStreamingPath(src));
  request->send();
  while (!request->isDone()) {
    co_await engine::Wait::endOfFrame();
    if (progress) progress(request->downloadProgress());
  }
  // Sent for a failed request too, so a value of 1 does not mean success; only `end` tells the
  // outcome.
  if (progress) progress(1.f);
  co_await engine::Wait::nextFrame();
  if (request->result() != engine::WebResult::Success) {
    if (end) end(request->error().empty() ? std::string("copy of ") + src + " failed" : request->error());
    co_return;
  }
  const std::string& data = request->data();
  // The whole file is in memory here, and held twice while the vector exists.
  std::optional<std::string> written = DFileUtil::WriteFile(std::vector<uint8_t>(data.begin(), data.end()), dest);
  if (end) end(written);
  co_await engine::Wait::nextFrame();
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
  unpacking_ = StartUnpacking(unpacking_, {src, decompressDir, false, aprogress, std::move(progress), std::move(end)});
}

void DecompressRoot::SetTitle(const std::string& title) {
  if (wnd && wnd->title) wnd->title->setText(title);
}

void DecompressRoot::SetProgress(float progress) {
  if (wnd && wnd->progress) wnd->progress->setValue(progress);
}

void RegisterDecompressComponents() {
  // The static initialiser runs once, so repeated calls register nothing again.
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
