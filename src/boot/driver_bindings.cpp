// The boot driver as the scripts see it: MonoSingleton_GameMain.Instance:Restart(), the static
// application callbacks GameMain.onQuit / onFocus / onPause / onLuaDestroy, ...; and the package
// unpacker: root:StartDecompress(src, dir, function(p) ... end, function(err) ... end).
#include "base/BaseBindings.h"
#include "boot/DecompressRoot.h"
#include "boot/DriverBindings.h"
#include "boot/GameMain.h"
#include "engine/lua/bindings/EngineBindings.h"

namespace halvorn {
namespace {

// The binding templates below take function addresses, hence these small wrappers. This one asks
// for the current driver at each call instead of keeping a pointer from registration time.
GameMain* instance() { return GameMain::Instance(); }
// Takes a GameMain even where it is bound on the singleton base class.
void init(GameMain& g) { g.Init(); }

// Each callback is a single static slot. The getter hands out a copy, and the setter replaces what
// was there, so a script that wants to keep an earlier callback has to read it first and call it
// from its own.
std::function<void()> getOnQuit() { return GameMain::onQuit; }
void setOnQuit(std::function<void()> f) { GameMain::onQuit = std::move(f); }
std::function<void(bool)> getOnFocus() { return GameMain::onFocus; }
void setOnFocus(std::function<void(bool)> f) { GameMain::onFocus = std::move(f); }
std::function<void(bool)> getOnPause() { return GameMain::onPause; }
void setOnPause(std::function<void(bool)> f) { GameMain::onPause = std::move(f); }
std::function<void(int32_t)> getOnLuaDestroy() { return GameMain::onLuaDestroy; }
void setOnLuaDestroy(std::function<void(int32_t)> f) { GameMain::onLuaDestroy = std::move(f); }

// This wrapper and the next fix the argument list that scripts use; the callbacks come by value
// and are moved on to the unpacker.
void startCopy(DecompressRoot& r, const std::string& src, const std::string& dest, DecompressRoot::ProgressFn progress,
               DecompressRoot::EndFn end) {
  r.StartCopy(src, dest, std::move(progress), std::move(end));
}
void startDecompress(DecompressRoot& r, const std::string& src, const std::string& dir,
                     DecompressRoot::ProgressFn progress, DecompressRoot::EndFn end) {
  r.StartDecompress(src, dir, std::move(progress), std::move(end));
}

}  // namespace

void RegisterDriverBindings(engine::lua::LuaState& s) {
  // A repeated call for the same script state stops here, so other binding sets can call this
  // function to make sure that its classes exist.
  if (!s.registerOnce("boot")) return;
  // GameMain derives from HalvornBehaviour; DecompressRoot takes scene objects.
  RegisterBaseBindings(s);
  engine::lua::registerEngineBindings(s);
  // Registered ahead of GameMain, which names this class as its base.
  s.beginClass<MonoSingleton<GameMain>, HalvornBehaviour>(engine::lua::genericName("MonoSingleton", {"GameMain"}))
      .staticReadonly<&instance>("Instance")
      .method<&init>("Init")
      .endClass();
  // The script name OnDestroy is bound to CloseLogger, so a script calling it runs that method and
  // not a destroy hook. OnlineMode is bound as a plain field, without a getter or setter in
  // between.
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
  // StartCopy and StartDecompress go through the wrappers above; the other methods are bound
  // directly.
  s.beginClass<DecompressRoot, engine::Behaviour>("DecompressRoot")
      .method<&DecompressRoot::InitUI>("InitUI")
      .method<&startCopy>("StartCopy")
      .method<&startDecompress>("StartDecompress")
      .method<&DecompressRoot::SetTitle>("SetTitle")
      .method<&DecompressRoot::SetProgress>("SetProgress")
      .endClass();
}

}  // namespace halvorn
