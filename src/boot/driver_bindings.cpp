// The boot driver as the scripts see it: MonoSingleton_GameMain.Instance:Restart(), the static
// application callbacks GameMain.onQuit / onFocus / onPause / onLuaDestroy, ...
#include "base/BaseBindings.h"
#include "boot/DriverBindings.h"
#include "boot/GameMain.h"

namespace halvorn {
namespace {

GameMain* instance() { return GameMain::Instance(); }
void init(GameMain& g) { g.Init(); }

std::function<void()> getOnQuit() { return GameMain::onQuit; }
void setOnQuit(std::function<void()> f) { GameMain::onQuit = std::move(f); }
std::function<void(bool)> getOnFocus() { return GameMain::onFocus; }
void setOnFocus(std::function<void(bool)> f) { GameMain::onFocus = std::move(f); }
std::function<void(bool)> getOnPause() { return GameMain::onPause; }
void setOnPause(std::function<void(bool)> f) { GameMain::onPause = std::move(f); }
std::function<void(int32_t)> getOnLuaDestroy() { return GameMain::onLuaDestroy; }
void setOnLuaDestroy(std::function<void(int32_t)> f) { GameMain::onLuaDestroy = std::move(f); }

}  // namespace

void RegisterDriverBindings(engine::lua::LuaState& s) {
  if (!s.registerOnce("boot")) return;
  // GameMain derives from HalvornBehaviour.
  RegisterBaseBindings(s);
  s.beginClass<MonoSingleton<GameMain>, HalvornBehaviour>(engine::lua::genericName("MonoSingleton", {"GameMain"}))
      .staticReadonly<&instance>("Instance")
      .method<&init>("Init")
      .endClass();
  s.beginClass<GameMain, MonoSingleton<GameMain>>("GameMain")
      .method<&init>("Init")
      .method<&GameMain::GameStart>("GameStart")
      .method<&GameMain::Restart>("Restart")
      .method<&GameMain::CloseLogger>("OnDestroy")
      .method<&GameMain::BuglyPrintLog>("BuglyPrintLog")
      .method<&GameMain::LuaError>("LuaError")
      .method<&GameMain::Clear>("Clear")
      .field<&GameMain::OnlineMode>("OnlineMode")
      .staticProperty<&getOnQuit, &setOnQuit>("onQuit")
      .staticProperty<&getOnFocus, &setOnFocus>("onFocus")
      .staticProperty<&getOnPause, &setOnPause>("onPause")
      .staticProperty<&getOnLuaDestroy, &setOnLuaDestroy>("onLuaDestroy")
      .endClass();
}

}  // namespace halvorn
