#pragma once
// Script bindings of the file, compression, HTTP and logging helpers: DFileUtil, DCompress,
// HttpUtil, DFileLogger (with Singleton_DFileLogger) and DUtil.
#include "engine/lua/LuaState.h"

namespace halvorn {

// Also points DFileUtil.ReadFile at the Lua host's script loader (LuaMgr.Instance.ReadFile).
void RegisterUtilBindings(engine::lua::LuaState& state);

}  // namespace halvorn
