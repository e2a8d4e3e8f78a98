#pragma once
// The component that receives the account SDK's events and forwards each to a callback the
// scripts set; it also makes the login, logout and re-initialisation requests for the scripts.
//
// The SDK calls its listener on a thread of its own. This component's listener only queues those
// calls; they are replayed on the main thread by its per-frame update, in arrival order, through
// the on... operations below (which scripts may also call directly, with immediate effect).
#include <functional>
#include <memory>
#include <string>

#include "base/HalvornBase.h"
#include "engine/core/GameObject.h"
#include "platform/AccountSdk.h"

namespace halvorn {

class QuickSdkHandler : public HalvornBehaviour {
  ENGINE_OBJECT(QuickSdkHandler, HalvornBehaviour)

 public:
  QuickSdkHandler();
  ~QuickSdkHandler() override;

  // Result of the last SDK initialisation.
  bool sdkInitSuccess = false;

  // Script callbacks; each is skipped while unset.
  std::function<void()> OnInitSuccess;
  std::function<void(const SdkError&)> OnInitFailed;
  std::function<void(const SdkUser&)> OnLoginSuccess;
  std::function<void(const SdkUser&)> OnSwitchAccountSuccess;
  std::function<void(const SdkError&)> OnLoginFailed;
  std::function<void()> OnLogoutSuccess;
  std::function<void()> OnExitSuccess;
  std::function<void(const std::string&)> OnSucceed;
  std::function<void(const std::string&)> OnFailed;

  // The exit confirmation object, found by the name "ExitDialog" when the component starts.
  engine::Ref<engine::GameObject> messageBox;
  engine::Ref<engine::GameObject> mExitDialogCanvas;

  // Requests to the SDK; the answers arrive in a later frame through the callbacks above.
  void reInit();  // also logs "getparentChannel" with the parent channel type
  void onLogin();
  void onLogout();

  // The listener operations, main thread: log, update state, forward to the script callback.
  void onInitSuccess();
  void onInitFailed(const SdkError& error);
  void onLoginSuccess(const SdkUser& user);
  void onSwitchAccountSuccess(const SdkUser& user);
  void onLoginFailed(const SdkError& error);
  void onLogoutSuccess();
  void onExitSuccess();
  void onSucceed(const std::string& text);
  void onFailed(const std::string& text);

  // Exit flow of an exit button: a channel with its own exit dialog is asked to exit at once;
  // otherwise "ExitDialog" is shown, whose cancel hides it and whose confirm hides it and asks
  // the SDK to exit. Without a dialog object the SDK is asked to exit at once.
  void Exit();
  void OnExitDialogCancel();
  void OnExitDialogConfirm();

  // Listener calls queued by the SDK thread and not yet replayed.
  size_t PendingSdkEvents() const;

 protected:
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  class Relay;
  void awake() override;
  void registerListener();
  static void logLine(const std::string& title, const std::string& message);

  std::shared_ptr<Relay> relay_;
};

}  // namespace halvorn
