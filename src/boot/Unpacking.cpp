/*
 * Runs a 7z extraction as an AsyncTask. Do extracts and returns one value, a result number or an
 * exception's text; Update turns the shared counter into progress, and Post decodes the value for
 * the caller's `end`.
 */
#include "boot/Unpacking.h"

#include <any>

#include "time/AsyncTaskManager.h"
#include "util/CompressPlugin.h"

namespace halvorn {
namespace {

// What the unpacking thread hands back: the plugin's result number or an exception's message.
std::optional<std::string> unpackOutcome(const ValueArray& result) {
  if (result.size() == 1) {
    // The pointer form of any_cast gives null for another type instead of throwing, so each type
    // can be tried in turn.
    if (const int* code = std::any_cast<int>(&result[0]))
      return *code == lzma::Ok ? std::nullopt : std::optional<std::string>(std::to_string(*code));
    if (const std::string* message = std::any_cast<std::string>(&result[0])) return *message;
  }
  return std::string("the unpacking ended without a result");
}

}  // namespace

std::shared_ptr<AsyncTask> StartUnpacking(const std::shared_ptr<AsyncTask>& running, UnpackRequest request) {
  if (running && running->IsBusy()) {
    // The refusal reaches `end` before this function returns, so a caller must be ready for it
    // during the call.
    if (request.end) request.end(std::string("an unpacking is already running"));
    return running;
  }
  lzma::get7zInfo(request.src);
  // The count is copied from a global of the plugin, so later progress does not depend on it.
  const int files = lzma::trueTotalFiles.load();
  auto counter = request.counter ? request.counter : std::make_shared<std::atomic<int>>(0);
  counter->store(0);
  auto task = std::make_shared<AsyncTask>();
  task->Do = [src = request.src, dir = request.decompressDir, large = request.largeFiles, counter](
                 const ValueArray&, AsyncTaskManager::Progress&) -> ValueArray {
    try {
      return {std::any(lzma::doDecompress7zip(src, dir, counter.get(), large, true))};
    } catch (const std::exception& e) {
      return {std::any(std::string(e.what()))};
    }
  };
  task->Update = [progress = std::move(request.progress), files, counter] {
    // 3 of 12 files gives 0.25.
    if (progress) progress(files > 0 ? float(counter->load()) / float(files) : 0.f);
  };
  task->Post = [end = std::move(request.end)](const ValueArray& result) {
    if (end) end(unpackOutcome(result));
  };
  task->Execute();
  return task;
}

}  // namespace halvorn
