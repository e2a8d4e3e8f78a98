#pragma once
// Every host module's script bindings, registered into a state in dependency order. LuaMgr calls
// this on each Restart; `halvorn exec` and `halvorn run` install it.
#include "engine/lua/LuaState.h"

namespace halvorn {
void RegisterAllBindings(engine::lua::LuaState& s);
// os.exit for scripts run by the player: asks the application to quit with the code (true is 0,
// false is 1) at the end of the frame, and unwinds the script that called it with an error that
// nothing reports (a pcall around it does stop it), instead of ending the process under the
// host's feet.
void InstallPlayerExit(engine::lua::LuaState& s);
}  // namespace halvorn
