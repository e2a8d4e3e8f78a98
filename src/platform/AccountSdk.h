#pragma once
// The platform's account SDK as the host sees it: a listener that the SDK calls with its results,
// and the requests the host makes of it. The vendor SDK sits behind this on a device; on the
// desktop `DesktopAccountSdk` (DesktopAccountSdk.h) stands in for it.
//
// Threads: requests are made on the main thread. The SDK may call its listener on any thread of
// its own, so a listener must hand the calls over to the main thread itself (QuickSdkHandler
// queues them and replays them in its per-frame update).
#include <cstdint>
#include <memory>
#include <string>

namespace halvorn {

// The account the SDK logged in. The token is a credential: it goes to the game server and is
// never written to a log.
struct SdkUser {
  std::string uid;
  std::string userName;
  std::string token;
};

struct SdkError {
  std::string errMsg;
};

// The SDK's listener base. Called on the SDK's own thread.
class QuickSdkListener {
 public:
  virtual ~QuickSdkListener() = default;
  virtual void onInitSuccess() = 0;
  virtual void onInitFailed(SdkError error) = 0;
  virtual void onLoginSuccess(SdkUser user) = 0;
  virtual void onSwitchAccountSuccess(SdkUser user) = 0;
  virtual void onLoginFailed(SdkError error) = 0;
  virtual void onLogoutSuccess() = 0;
  virtual void onExitSuccess() = 0;
  // Generic results of SDK function calls.
  virtual void onSucceed(std::string text) = 0;
  virtual void onFailed(std::string text) = 0;
};

// Requests to the SDK. Each answers later, through the listener, on the SDK's thread.
class AccountSdk {
 public:
  virtual ~AccountSdk() = default;
  // Replaces the listener; null stops delivery. Results already under way go to the listener
  // that is set when they are delivered.
  virtual void setListener(std::shared_ptr<QuickSdkListener> listener) = 0;
  virtual void reInit() = 0;
  virtual void login() = 0;
  virtual void logout() = 0;
  virtual void switchAccount() = 0;
  virtual void exit() = 0;

  // Known once the SDK is built for a channel; answered at once.
  virtual int32_t channelType() const = 0;
  virtual int32_t parentChannelType() const = 0;
  virtual bool channelHasExitDialog() const = 0;
};

// The process-wide SDK. Main thread only. Until one is set, a DesktopAccountSdk configured from
// the environment is made on first use.
AccountSdk& CurrentAccountSdk();
// Installs `sdk` (null: the next CurrentAccountSdk() makes the desktop default again). The
// previous SDK is destroyed here, which joins its thread.
void SetAccountSdk(std::unique_ptr<AccountSdk> sdk);
// The SDK in place, or null when none has been set or made yet. Main thread only.
AccountSdk* InstalledAccountSdk();

}  // namespace halvorn
