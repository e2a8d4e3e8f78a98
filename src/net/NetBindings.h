#pragma once
// Script bindings of the game-server session: NetHandler2, NetHandler2.NetState2 and the error
// codes handed to "ErrorHandle" (NetworkErrorCode2), plus the script side of a handler.
#include <memory>

#include "engine/lua/LuaState.h"
#include "net/NetHandler2.h"

namespace halvorn {

void RegisterNetBindings(engine::lua::LuaState& state);

// The script side of a handler over `state`: the four script functions are looked up through
// "DLuaUtil.GetMetatableLua" and the "__index" of the table it returns, and the globals
// "ddd1".."ddd3" are set in `state`. Handlers made by the scripts ("New") get one of these;
// host code that hands its own handler to the scripts installs one with SetScriptHooks.
// `state` must have the net bindings registered. Main thread only; once the state is disposed,
// nothing resolves and nothing is called.
std::shared_ptr<NetScriptHooks> MakeNetScriptHooks(engine::lua::LuaState& state);

}  // namespace halvorn
