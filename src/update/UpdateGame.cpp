#include "update/UpdateGame.h"

#include "base/EngineGlobal.h"
#include "engine/core/Log.h"

namespace halvorn {

bool UpdateGame::NeedUpdateGame() {
  return EngineGlobal::luaMode() == EngineGlobal::LuaMode::PackMode || EngineGlobal::BundleMode();
}

void UpdateGame::start() {
  if (!NeedUpdateGame()) {
    engine::Log::info("Skip UpdateGame");
    currStep = Step::AllFinish;
    return;
  }
  // The version and file stages need the update window and servers, which this build does not
  // have yet: stop here, as an update error would, so nothing half-updated is started.
  engine::Log::error("UpdateGame: the update pipeline is not available in this build");
}

void UpdateGame::update() {
  HalvornBehaviour::update();
  if (currStep != Step::AllFinish) return;
  currStep = Step::None;
  if (UpdateFinished) UpdateFinished();
}

}  // namespace halvorn
