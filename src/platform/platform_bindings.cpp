// The platform bridge as the scripts see it: handler.OnLoginSuccess = function(user) ... end,
// NativeInfo.GetNewDeviceID(), MonoNewSingleton_DAdManager.Instance:AddCallback(state, fn), ...
//
// The singleton bases of DAdManager are exported as tables of their own with the static members
// only (Instance, and Init for MonoSingleton): registering the class templates themselves would
// tie the shared engine type of HalvornBehaviour to one instantiation.
#include <string>
#include <variant>

#include "engine/core/Component.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "platform/DAdManager.h"
#include "platform/DShareUtil.h"
#include "platform/NativeInfo.h"
#include "platform/PlatformBindings.h"
#include "platform/QuickSdkHandler.h"

namespace halvorn {
namespace {

using engine::lua::LuaFunction;

// Script tables of the singleton bases of DAdManager.
struct MonoSingletonDAdManager {};
// Empty tag types: nothing here creates an object of either. They only give the two beginClass
// calls below distinct C++ types, so each singleton table gets an entry of its own.
struct MonoNewSingletonDAdManager {};

// Both getters name the base template explicitly, so the script's table decides which base's
// Instance runs. Calling DAdManager::Instance() instead would leave that choice to C++ name
// lookup.
DAdManager* adManagerFound() { return MonoSingleton<DAdManager>::Instance(); }
DAdManager* adManagerMade() { return MonoNewSingleton<DAdManager>::Instance(); }
// The singleton base's own Init (the component keeps its object through scene loads), which the
// ad Init(callback) of DAdManager hides.
void monoSingletonInit(DAdManager* self) {
  // The cast is what reaches the base's Init(): called on a DAdManager, name lookup would stop at
  // Init(callback). A null self does nothing.
  if (self) static_cast<MonoSingleton<DAdManager>*>(self)->Init();
}

// A script function cannot tell the two callback forms apart: it gets true for Inited and the
// state's number for the other states.
void addCallback(DAdManager& m, DAdManager::AdState state, LuaFunction fn) {
  // Stays empty when the script passes no function, so AddCallback receives an empty std::function
  // it can test, not a wrapper around a function that is not there.
  DAdManager::AdScriptCallback callback;
  if (fn) {
    // fn is captured by copy because the stored callback outlives this call's parameter. visit
    // hands over the value the variant holds in its own type, so a bool reaches Lua as a boolean
    // and not as 0 or 1. Anything the script function returns is discarded.
    callback = [fn](DAdManager::AdCallbackValue v) { std::visit([&fn](auto x) { fn.call<void>(x); }, v); };
  }
  m.AddCallback(state, std::move(callback));
}

// This wrapper and the two below serve as script methods: their first parameter is the object the
// script calls on. They take the callback by value and move it into the member. The integer
// LoadRewardAd returns goes back to the script.
int32_t loadRewardAd(DAdManager& m, const std::string& adUnitId, DAdManager::AdCallback callback) {
  return m.LoadRewardAd(adUnitId, std::move(callback));
}
void showAnyRewardAd(DAdManager& m, DAdManager::AdCallback callback) { m.ShowAnyRewardAd(std::move(callback)); }
void adInit(DAdManager& m, DAdManager::AdInitCallback callback) { m.Init(std::move(callback)); }

// The braces fill SdkUser by position and all three values are strings, so reordering its members
// would still compile but could put, say, the token into userName.
SdkUser newUser(std::string uid, std::string userName, std::string token) {
  return SdkUser{std::move(uid), std::move(userName), std::move(token)};
}
SdkError newError(std::string errMsg) { return SdkError{std::move(errMsg)}; }

}  // namespace

// Runs its body once per state: when "platform" is already recorded, the call returns before
// touching a table. That lets other modules call it as a prerequisite in whatever order they are
// registered.
void RegisterPlatformBindings(engine::lua::LuaState& s) {
  if (!s.registerOnce("platform")) return;
  // Has to come before the classes below, because QuickSdkHandler and DAdManager name
  // engine::Behaviour as their base. Calling it here also lets this function work on a state that
  // has no engine classes yet.
  engine::lua::registerEngineBindings(s);
  using engine::lua::defaults;

  // The defaults fill in missing arguments from the right: New("7") gives uid "7" with an empty
  // userName and token, and New() gives three empty strings.
  s.beginValueType<SdkUser>("QuickSdk.SdkUser")
      .staticFunction<&newUser>("New", defaults(std::string(), std::string(), std::string()))
      .field<&SdkUser::uid>("uid")
      .field<&SdkUser::userName>("userName")
      .field<&SdkUser::token>("token")
      .endClass();
  // Scripts need a constructor for this type because onInitFailed and onLoginFailed, which they
  // may call directly, take an SdkError.
  s.beginValueType<SdkError>("QuickSdk.SdkError")
      .staticFunction<&newError>("New", defaults(std::string()))
      .field<&SdkError::errMsg>("errMsg")
      .endClass();

  // Case separates two sets of names: handler.OnLoginSuccess = fn subscribes, while
  // handler:onLoginSuccess(user) performs the listener operation, which in turn calls fn.
  // OnInitSuccess and OnInitFailed are the same fields SDKManager::SDKInit fills to answer the
  // boot, so a script that assigns them before that answer arrives replaces the boot's callback.
  s.beginClass<QuickSdkHandler, engine::Behaviour>("QuickSdkHandler")
      .method<&QuickSdkHandler::reInit>("reInit")
      .method<&QuickSdkHandler::onLogin>("onLogin")
      .method<&QuickSdkHandler::onLogout>("onLogout")
      .method<&QuickSdkHandler::onInitSuccess>("onInitSuccess")
      .method<&QuickSdkHandler::onInitFailed>("onInitFailed")
      .method<&QuickSdkHandler::onLoginSuccess>("onLoginSuccess")
      .method<&QuickSdkHandler::onSwitchAccountSuccess>("onSwitchAccountSuccess")
      .method<&QuickSdkHandler::onLoginFailed>("onLoginFailed")
      .method<&QuickSdkHandler::onLogoutSuccess>("onLogoutSuccess")
      .method<&QuickSdkHandler::onExitSuccess>("onExitSuccess")
      .method<&QuickSdkHandler::onSucceed>("onSucceed")
      .method<&QuickSdkHandler::onFailed>("onFailed")
      .field<&QuickSdkHandler::messageBox>("messageBox")
      .field<&QuickSdkHandler::mExitDialogCanvas>("mExitDialogCanvas")
      .field<&QuickSdkHandler::sdkInitSuccess>("sdkInitSuccess")
      .field<&QuickSdkHandler::OnInitSuccess>("OnInitSuccess")
      .field<&QuickSdkHandler::OnInitFailed>("OnInitFailed")
      .field<&QuickSdkHandler::OnLoginSuccess>("OnLoginSuccess")
      .field<&QuickSdkHandler::OnSwitchAccountSuccess>("OnSwitchAccountSuccess")
      .field<&QuickSdkHandler::OnLoginFailed>("OnLoginFailed")
      .field<&QuickSdkHandler::OnLogoutSuccess>("OnLogoutSuccess")
      .field<&QuickSdkHandler::OnExitSuccess>("OnExitSuccess")
      .field<&QuickSdkHandler::OnSucceed>("OnSucceed")
      .field<&QuickSdkHandler::OnFailed>("OnFailed")
      .endClass();

  // Static functions only, so scripts call them with a dot, as in NativeInfo.GetDeviceID(), and
  // need no object.
  s.beginClass<NativeInfo>("NativeInfo")
      .staticFunction<&NativeInfo::GetDeviceModel>("GetDeviceModel")
      .staticFunction<&NativeInfo::GetDeviceID>("GetDeviceID")
      .staticFunction<&NativeInfo::GetNewDeviceID>("GetNewDeviceID")
      .staticFunction<&NativeInfo::GetOperateSystemVer>("GetOperateSystemVer")
      .staticFunction<&NativeInfo::Vibrate>("Vibrate")
      .staticFunction<&NativeInfo::SetClipText>("SetClipText")
      .staticFunction<&NativeInfo::GetBundleIdentifier>("GetBundleIdentifier")
      .staticFunction<&NativeInfo::GetDeviceDetail>("GetDeviceDetail")
      .endClass();

  // Instance is a read-only property backed by a getter, so scripts read it without parentheses.
  // Init is static here, so the manager is passed as its argument and not taken from the table.
  s.beginClass<MonoSingletonDAdManager>(engine::lua::genericName("MonoSingleton", {"DAdManager"}))
      .staticReadonly<&adManagerFound>("Instance")
      .staticFunction<&monoSingletonInit>("Init")
      .endClass();
  s.beginClass<MonoNewSingletonDAdManager>(engine::lua::genericName("MonoNewSingleton", {"DAdManager"}))
      .staticReadonly<&adManagerMade>("Instance")
      .endClass();

  // Init here is the ad set-up with a callback; the base's Init without one is reachable only
  // through the singleton table above. AddCallback also goes through a wrapper, since its variant
  // argument has to be unpacked for Lua.
  s.beginClass<DAdManager, engine::Behaviour>("DAdManager")
      .method<&DAdManager::MoPubInit>("MoPubInit")
      .method<&addCallback>("AddCallback")
      .method<&adInit>("Init")
      .method<&loadRewardAd>("LoadRewardAd")
      .method<&DAdManager::RemoveAd>("RemoveAd")
      .method<&DAdManager::IsRewardAdLoaded>("IsRewardAdLoaded")
      .method<&DAdManager::IsAnyRewardAdLoaded>("IsAnyRewardAdLoaded")
      .method<&showAnyRewardAd>("ShowAnyRewardAd")
      .method<&DAdManager::ShowRewardAd>("ShowRewardAd")
      .field<&DAdManager::CacheRewardAd>("CacheRewardAd")
      .endClass();
  // Scripts pass these values to AddCallback and compare them with the number their callback
  // receives. A state added to the C++ enum needs a line here too, or scripts have no name for it.
  s.beginEnum<DAdManager::AdState>("DAdManager.AdState")
      .value("Loading", DAdManager::AdState::Loading)
      .value("Loaded", DAdManager::AdState::Loaded)
      .value("FailedToLoad", DAdManager::AdState::FailedToLoad)
      .value("Opening", DAdManager::AdState::Opening)
      .value("FailedToShow", DAdManager::AdState::FailedToShow)
      .value("EarnedReward", DAdManager::AdState::EarnedReward)
      .value("Closed", DAdManager::AdState::Closed)
      .value("Canceled", DAdManager::AdState::Canceled)
      .value("Inited", DAdManager::AdState::Inited)
      .endEnum();

  // Registered without members: scripts find the name, but this adds nothing to call on it.
  s.beginClass<DShareUtil>("DShareUtil").endClass();
}

}  // namespace halvorn
