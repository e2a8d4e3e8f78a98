#pragma once
// A piece of engine work that finishes later (a scene load, a bundle load, a web request).
// Main thread. Completion callbacks run once, when the operation finishes; one added after that
// runs at once.
#include <functional>
#include <memory>
#include <vector>

namespace engine {

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
 public:
  using Callback = std::function<void(AsyncOperation&)>;

  virtual ~AsyncOperation() = default;

  bool isDone() const { return done_; }
  float progress() const { return progress_; }
  int priority() const { return priority_; }
  void setPriority(int p) { priority_ = p; }
  // A scene load waits at 0.9 while this is false.
  bool allowSceneActivation() const { return allowActivation_; }
  void setAllowSceneActivation(bool allow) { allowActivation_ = allow; }

  void onCompleted(Callback callback);

  // For the code that runs the operation.
  void setProgress(float p) { progress_ = p; }
  void complete();

 private:
  bool done_ = false;
  bool allowActivation_ = true;
  float progress_ = 0.f;
  int priority_ = 0;
  std::vector<Callback> callbacks_;
};

}  // namespace engine
