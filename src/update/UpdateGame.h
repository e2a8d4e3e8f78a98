#pragma once
// The hot-update stage. It decides whether an update pass runs; where it does not (desktop players
// and the editor), it finishes in the next frame.
#include <cstdint>
#include <functional>

#include "base/HalvornBase.h"

namespace halvorn {

class UpdateGame : public HalvornBehaviour {
  ENGINE_OBJECT(UpdateGame, HalvornBehaviour)

 public:
  enum class Step : int32_t { None = 0, ReadyStart = 1, AllFinish = 99 };

  UpdateGame() = default;

  // Called once when the update has ended successfully or was found unnecessary.
  std::function<void()> UpdateFinished;
  Step currStep = Step::None;

  // An update pass runs where scripts are installed packs (Android, iOS).
  static bool NeedUpdateGame();

 protected:
  void start() override;
  void update() override;
};

}  // namespace halvorn
