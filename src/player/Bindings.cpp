#include "player/Bindings.h"

#include "assets/AssetsBindings.h"
#include "assets/pools/PoolsBindings.h"
#include "audio/AudioBindings.h"
#include "base/BaseBindings.h"
#include "boot/DriverBindings.h"
#include "engine/core/App.h"
#include "engine/core/Failure.h"
#include "engine/lua/StackCheck.h"
#include "input/InputBindings.h"
#include "input/toggles/TogglesBindings.h"
#include "input/effects/InputEffectsComponents.h"
#include "io/IoBindings.h"
#include "net/NetBindings.h"
#include "platform/PlatformBindings.h"
#include "scene/SceneBindings.h"
#include "time/TimeBindings.h"
#include "ui/effects/EffectsBindings.h"
#include "ui/extensions/ExtensionsBindings.h"
#include "ui/hud/HudBindings.h"
#include "ui/manager/UiManagerBindings.h"
#include "ui/overlay/ScreenLogger.h"
#include "ui/richtext/RichTextBindings.h"
#include "ui/table/TableBindings.h"
#include "update/UpdateBindings.h"

namespace halvorn {
namespace {

// Records the quit and leaves the unwinding message on the stack.
int requestExit(lua_State* L) {
  engine::lua::StackCheck check(L, 1);
  int code = 0;
  if (lua_isboolean(L, 1))
    code = lua_toboolean(L, 1) ? 0 : 1;
  else
    code = static_cast<int>(luaL_optnumber(L, 1, 0));
  engine::App::quit(code);
  lua_pushlstring(L, engine::kQuitUnwindMessage.data(), engine::kQuitUnwindMessage.size());
  return 1;
}

// Raised outside requestExit's frame, so that nothing with a destructor is alive when it unwinds.
int exitFn(lua_State* L) {
  requestExit(L);
  return lua_error(L);
}

}  // namespace

void InstallPlayerExit(engine::lua::LuaState& s) {
  lua_State* L = s.L();
  engine::lua::StackCheck check(L, 0);
  lua_getglobal(L, "os");
  lua_pushcfunction(L, &exitFn);
  lua_setfield(L, -2, "exit");
  lua_pop(L, 1);
}

void RegisterAllBindings(engine::lua::LuaState& s) {
  // In any order: each module registers what it builds on first, and nothing twice.
  RegisterAssetsBindings(s);
  RegisterPoolsBindings(s);
  RegisterAudioBindings(s);
  RegisterBaseBindings(s);
  RegisterDriverBindings(s);
  RegisterInputBindings(s);
  RegisterIoBindings(s);
  RegisterNetBindings(s);
  RegisterPlatformBindings(s);
  RegisterTimeBindings(s);
  RegisterUiManagerBindings(s);
  RegisterUpdateBindings(s);
  RegisterRichTextBindings(s);
  RegisterExtensionsBindings(s);
  RegisterSceneBindings(s);
  RegisterEffectsBindings(s);
  RegisterTableBindings(s);
  RegisterHudBindings(s);
  RegisterTogglesBindings(s);
  // Component types that templates and scene files name but scripts do not see.
  RegisterInputEffectsComponents();
  RegisterOverlayComponents();
  InstallPlayerExit(s);
}

}  // namespace halvorn
