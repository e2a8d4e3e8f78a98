#pragma once
// The engine world: every scene object, scene, routine and clock lives in the current Runtime.
// Tests make one per test (`engine::Runtime rt;`); the player makes one for the process. Ending a
// Runtime destroys everything in it (with onDisable/onDestroy), so every handle reads null after.
#include <functional>
#include <memory>

#include "engine/core/Loop.h"

namespace engine {

struct RuntimeOptions {
  bool realClock = false;  // false: the clock moves only by step(dt)
  float fixedDeltaTime = 0.02f;
  float maximumDeltaTime = 1.f / 3.f;
};

namespace detail {
struct World;
}

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static Runtime* current();
  Loop& loop() { return loop_; }

  // Per-runtime state of a module above the core (the interface's rebuild queues, the running
  // tweens): made on first use, ended with the runtime after every object in it, so an object's
  // onDisable / onDestroy may still reach it. Null when there is no runtime.
  template <class T>
  static T* service() {
    static const char key = 0;
    return static_cast<T*>(serviceSlot(&key, [] { return std::shared_ptr<void>(std::make_shared<T>()); }));
  }
  const RuntimeOptions& options() const { return options_; }

 private:
  static void* serviceSlot(const void* key, const std::function<std::shared_ptr<void>()>& make);
  RuntimeOptions options_;
  std::unique_ptr<detail::World> world_;
  Runtime* previous_;
  Loop loop_;
};

}  // namespace engine
