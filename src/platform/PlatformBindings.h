#pragma once
// Script bindings of the platform bridge: QuickSdkHandler (with the SDK's user and error records
// QuickSdk.SdkUser and QuickSdk.SdkError), NativeInfo, DAdManager with DAdManager.AdState,
// MonoSingleton_DAdManager, MonoNewSingleton_DAdManager and DShareUtil.
#include "engine/lua/LuaState.h"

namespace halvorn {

void RegisterPlatformBindings(engine::lua::LuaState& state);

}  // namespace halvorn
