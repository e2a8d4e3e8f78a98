#pragma once
// The package unpacker the scripts drive: DecompressRoot copies a file out of the packaged files
// and unpacks 7z archives with progress, shown on its window DeCompressWnd (a title text and a
// progress slider). DontRemove is an empty marker that scene templates put on objects.
//
// Main thread, except the extraction of StartDecompress, which runs on a thread of the async
// task service; the files extracted so far are counted in `aprogress`, which the plugin writes
// there and the main thread reads each frame. A component runs one copy and one unpacking at a
// time.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Component.h"

namespace engine::ui {
class Slider;
class Text;
}  // namespace engine::ui

namespace halvorn {

class AsyncTask;

class DontRemove : public engine::Behaviour {
  ENGINE_OBJECT(DontRemove, engine::Behaviour)

 public:
  DontRemove() = default;
};

class DeCompressWnd : public engine::Behaviour {
  ENGINE_OBJECT(DeCompressWnd, engine::Behaviour)

 public:
  DeCompressWnd() = default;
  engine::Ref<engine::ui::Text> title;
  engine::Ref<engine::ui::Slider> progress;
};

class DecompressRoot : public engine::Behaviour {
  ENGINE_OBJECT(DecompressRoot, engine::Behaviour)

 public:
  // Values from 0 to 1.
  using ProgressFn = std::function<void(float)>;
  // Nothing on success, else an error text.
  using EndFn = std::function<void(std::optional<std::string>)>;

  DecompressRoot() = default;

  engine::Ref<DeCompressWnd> wnd;
  // Files unpacked so far by the running (or last) unpacking.
  std::shared_ptr<std::atomic<int>> aprogress = std::make_shared<std::atomic<int>>(0);

  // Makes `ui` a child of this object (local placement kept) and takes its DeCompressWnd.
  void InitUI(engine::GameObject* ui);
  // Copies the packaged file `src` to `dest` through a web request of its packaged-file address,
  // on the CoroutineManager: progress each frame, 1 when done, then `end` with the write's result
  // or the request's error text.
  void StartCopy(const std::string& src, const std::string& dest, ProgressFn progress, EndFn end);
  // Unpacks the 7z archive `src` into `decompressDir`, keeping its folders: progress each frame
  // (files unpacked / files in the archive), then `end` on the main thread with nothing when the
  // plugin returned 1, its result number as decimal text otherwise, or an exception's message.
  void StartDecompress(const std::string& src, const std::string& decompressDir, ProgressFn progress, EndFn end);
  void SetTitle(const std::string& title);
  void SetProgress(float progress);

 private:
  std::shared_ptr<AsyncTask> unpacking_;
};

// The template component types DontRemove and DeCompressWnd (its `title` and `progress` are
// references to widgets of the same tree).
void RegisterDecompressComponents();

}  // namespace halvorn
