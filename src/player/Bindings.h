#pragma once
// Every host module's script bindings, registered into a state in dependency order. LuaMgr calls
// this on each Restart; `halvorn exec` and `halvorn run` install it.
#include "engine/lua/LuaState.h"

namespace halvorn {
void RegisterAllBindings(engine::lua::LuaState& s);
// os.exit for scripts run by the player: asks the application to quit with the code at the end of
// the frame (the script goes on to its end), instead of ending the process under the host's feet.
void InstallPlayerExit(engine::lua::LuaState& s);
}  // namespace halvorn
