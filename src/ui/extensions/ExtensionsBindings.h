#pragma once
#include "engine/lua/LuaState.h"

namespace halvorn {
// MyExtensions (a static class, and its operations as members of the types they extend:
// go:FindInChild("Close"), rt:SetSize(size), text:DoText(...)), MonoData, DontFade,
// FadeToThisAlpha, FadeInOut, and RichText's GetUserData / SetUserData.
void RegisterExtensionsBindings(engine::lua::LuaState& s);
}  // namespace halvorn
