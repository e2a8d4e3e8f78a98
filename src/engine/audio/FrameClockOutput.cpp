#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/audio/AudioOutput.h"

namespace engine::audio {

namespace {

constexpr int64_t kBlock = 1024;  // frames mixed per call

class FrameClockOutput : public AudioOutput {
 public:
  explicit FrameClockOutput(Mixer& mixer) : mixer_(mixer), thread_([this] { run(); }) {}
  ~FrameClockOutput() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  std::string name() const override { return "frame clock"; }
  bool frameDriven() const override { return true; }

  void advanceTo(int64_t totalFrames) override {
    std::unique_lock lock(mutex_);
    if (totalFrames <= target_) return;
    target_ = totalFrames;
    wake_.notify_all();
    done_.wait(lock, [&] { return mixed_ >= target_; });
  }

 private:
  void run() {
    std::vector<float> block(size_t(kBlock) * kOutputChannels);
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return quit_ || mixed_ < target_; });
      if (quit_) return;
      const int64_t n = std::min(kBlock, target_ - mixed_);
      // The lock is released while mixing: the main thread may queue commands meanwhile.
      lock.unlock();
      mixer_.mix(block.data(), n);
      lock.lock();
      mixed_ += n;
      if (mixed_ >= target_) done_.notify_all();
    }
  }

  Mixer& mixer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  int64_t target_ = 0;  // guarded by mutex_
  int64_t mixed_ = 0;   // guarded by mutex_
  bool quit_ = false;   // guarded by mutex_
  std::thread thread_;  // last: starts once the rest is set up
};

}  // namespace

std::unique_ptr<AudioOutput> makeFrameClockOutput(Mixer& mixer) { return std::make_unique<FrameClockOutput>(mixer); }

}  // namespace engine::audio
