#pragma once
// Starts the account SDK during boot, supplies the channel login number, and delivers the account
// events that the platform side posts (from any thread) to the scripts' subscribers, one event
// per frame, in arrival order.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/Singletons.h"
#include "engine/core/GameObject.h"

namespace halvorn {

// Channel numbers are the SDK's channel type plus this.
inline constexpr int32_t kChannelLoginNumberBase = 100000;
// What getChannelLoginName reports: the maker's short code and "_sdk_lan".
inline constexpr const char* kChannelLoginName = "hv_sdk_lan";

// The channel type as decimal channel-number text ("100007" for 7).
std::string ChannelLoginNumber(int32_t channelType);

class SDKManager : public MonoSingleton<SDKManager> {
  ENGINE_OBJECT(SDKManager, HalvornBehaviour)

 public:
  enum class SDKCBType : int32_t {
    LoginSuccess = 1,
    FastLoginSucccess = 2,
    RegisterSuccess = 3,
    QuickRegisterSuccess = 4,
    BindAccount = 5,
    ModifyPassword = 6,
    SwtichAccount = 7,
  };

  struct SDKCallBack {
    SDKCBType type = SDKCBType::LoginSuccess;
    std::vector<std::string> param;  // one element: the event's text
  };

  SDKManager() = default;
  ~SDKManager() override;

  // Subscribers, main thread. An event whose subscriber is unset is dropped undelivered.
  std::function<void(const std::string&)> loginSuccess, fastLoginSuccess, registerSuccess, quickRegisterSuccess;
  std::function<void()> bindAccount, modifyPassword, swtichAccount;

  // Adds a QuickSdkHandler to `obj` (or takes the one it has) and requests the SDK's
  // initialisation; `callBack` runs once, on the main thread in a later frame, with true on
  // success and false on failure. A later re-initialisation through the same handler does not
  // call it again. Without an object it logs an error and calls back false at once.
  static void SDKInit(engine::GameObject* obj, std::function<void(bool)> callBack);

  // The SDK's channel type plus 100000, as decimal text.
  static std::string getChannelLoginNumber();
  // kChannelLoginName while no event is queued, "" otherwise.
  static std::string getChannelLoginName();
  // "3" while no event is queued, "" otherwise.
  static std::string getHardwareSystemInfo();
  static std::string getUserInfo() { return ""; }
  static std::string getAppid() { return ""; }
  static void initSDK() {}
  static void login() {}
  static void openPersonalCenter() {}

  // Platform-side event entry points: callable from any thread at any time.
  static void LoginSuccess(std::string text);
  static void FastLoginSuccess(std::string text);
  static void RegisterSuccess(std::string text);
  static void QuickRegisterSuccess(std::string text);
  static void SwitchUserAccount(std::string text);

  // Empties the queue and drops every subscriber. Also done when the component is destroyed.
  void clear();
  // Events waiting for delivery (any thread).
  static size_t PendingEvents();

 protected:
  void update() override;
  void onDestroy() override;

 private:
  static void post(SDKCBType type, std::string text);
  // Process-wide, so the entry points need no component (which only the main thread may look
  // up) and a post racing the component's destruction is harmless.
  static inline std::mutex CBListLock;
  static inline std::deque<SDKCallBack> CBList;
};

}  // namespace halvorn
