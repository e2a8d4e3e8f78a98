#pragma once
// The first-run installer. It decides whether the packaged content must be installed into the
// host data folder; where it need not (desktop players and the editor keep their scripts in the
// development tree), it finishes at once.
#include <functional>

#include "base/HalvornBase.h"

namespace halvorn {

class InitGame : public HalvornBehaviour {
  ENGINE_OBJECT(InitGame, HalvornBehaviour)

 public:
  InitGame() = default;

  // Called once when installation is over or not needed.
  std::function<void()> InitFinished;

  // Installation is needed where scripts are installed packs (Android, iOS) and the installed
  // version differs from the package's main or extra version.
  static bool NeedInitGame();

 protected:
  void start() override;
};

}  // namespace halvorn
