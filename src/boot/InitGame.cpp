#include "boot/InitGame.h"

#include "assets/AssetLoader.h"
#include "base/EngineGlobal.h"
#include "engine/core/Log.h"
#include "update/UpdateManager.h"

namespace halvorn {

bool InitGame::NeedInitGame() {
  if (EngineGlobal::luaMode() != EngineGlobal::LuaMode::PackMode && !EngineGlobal::BundleMode()) return false;
  UpdateManager* m = UpdateManager::Instance();
  return m->extraCode != EngineGlobal::extraVersion || m->Code1 != EngineGlobal::PublishCode1 ||
         m->Code2 != EngineGlobal::PublishCode2 || m->Code3 != EngineGlobal::PublishCode3;
}

void InitGame::start() {
  engine::Log::info("InitGame Start");
  UpdateManager::Instance()->InitVersion();
  AssetLoader::UseResourceOnly = true;
  if (!NeedInitGame()) {
    engine::Log::info("Skip InitGame");
    if (InitFinished) InitFinished();
    return;
  }
  // Installing packs needs the update window and the pack steps, which this build does not have
  // yet: stop here, as an installation error would, rather than run scripts that are not there.
  engine::Log::error("InitGame: installing the packaged content is not available in this build");
}

}  // namespace halvorn
