#pragma once
// Unpacking a 7z archive on the task service with progress, shared by the first-run installer and
// the scripts' unpacker.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvorn {

class AsyncTask;

struct UnpackRequest {
  std::string src, decompressDir;
  bool largeFiles = true;
  // The plugin's count of files extracted so far (set to 0 here); the thread holds it, so it stays
  // valid if its owner goes first.
  std::shared_ptr<std::atomic<int>> counter;
  std::function<void(float)> progress;                  // each frame while it runs: 0 ... 1
  std::function<void(std::optional<std::string>)> end;  // nothing, the plugin's number or a message
};

// Starts the unpacking and returns its task; while `running` is still busy nothing starts, `end`
// hears why and `running` is returned.
std::shared_ptr<AsyncTask> StartUnpacking(const std::shared_ptr<AsyncTask>& running, UnpackRequest request);

}  // namespace halvorn
