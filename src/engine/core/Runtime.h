#pragma once
// The engine world: every scene object, scene, routine and clock lives in the current Runtime.
// Tests make one per test (`engine::Runtime rt;`); the player makes one for the process. Ending a
// Runtime destroys everything in it (with onDisable/onDestroy), so every handle reads null after.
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
  const RuntimeOptions& options() const { return options_; }

 private:
  RuntimeOptions options_;
  std::unique_ptr<detail::World> world_;
  Runtime* previous_;
  Loop loop_;
};

}  // namespace engine
