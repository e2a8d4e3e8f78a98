#pragma once
// The account SDK of the desktop player and of tests. It behaves like a vendor SDK from the host's
// side: every request is answered on a thread of its own, through the listener. Accounts come from
// a setting or from a small local JSON file (format in docs/platform.md); tokens are read, handed
// to the listener and never logged or written.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Result.h"
#include "platform/AccountSdk.h"

namespace halvorn {

struct DesktopSdkSettings {
  bool initFails = false;  // HALVORN_SDK_INIT_FAIL=1
  std::string initFailMessage = "desktop account SDK is set to fail initialisation";
  int32_t channelType = 0;            // HALVORN_SDK_CHANNEL_TYPE
  int32_t parentChannelType = 0;      // HALVORN_SDK_PARENT_CHANNEL
  bool channelHasExitDialog = false;  // HALVORN_SDK_EXIT_DIALOG=1
  // The account to log in with; when set, the account file is not read.
  std::optional<SdkUser> account;
  // Empty: "sdk-account.json" in the data folder (resolved when the SDK is made).
  std::string accountFile;  // HALVORN_SDK_ACCOUNT_FILE
  // The uid of the file's account to log in with; empty: the first one.
  std::string loginUid;  // HALVORN_SDK_ACCOUNT

  // The defaults above, overridden by the environment variables named beside them. A variable
  // that does not parse is ignored with a warning.
  static DesktopSdkSettings fromEnvironment();
};

// Reads an account file: {"accounts": [{"uid": "...", "userName": "...", "token": "..."}, ...]}.
// Every account needs a non-empty uid; an error (with the reason, never a token) when the file is
// missing (NotFound), is not such a document or lists no account (InvalidData).
engine::Result<std::vector<SdkUser>> ReadSdkAccountFile(const std::string& path);

class DesktopAccountSdk final : public AccountSdk {
 public:
  explicit DesktopAccountSdk(DesktopSdkSettings settings = DesktopSdkSettings::fromEnvironment());
  // Stops the SDK thread and joins it; requests not yet handled are dropped.
  ~DesktopAccountSdk() override;
  DesktopAccountSdk(const DesktopAccountSdk&) = delete;
  DesktopAccountSdk& operator=(const DesktopAccountSdk&) = delete;

  void setListener(std::shared_ptr<QuickSdkListener> listener) override;
  // Succeeds unless the settings say it fails.
  void reInit() override;
  // Logs the chosen account in; fails before a successful initialisation or without an account.
  void login() override;
  // Ends the session (also when nobody is logged in); fails before initialisation.
  void logout() override;
  // Logs the next account of the file in (after the current one, wrapping round), or the only one.
  void switchAccount() override;
  void exit() override;

  int32_t channelType() const override { return settings_.channelType; }
  int32_t parentChannelType() const override { return settings_.parentChannelType; }
  bool channelHasExitDialog() const override { return settings_.channelHasExitDialog; }

  const DesktopSdkSettings& settings() const { return settings_; }
  // Blocks until every request made so far has been answered (for tests and tools).
  void waitIdle();

 private:
  enum class Request { ReInit, Login, Logout, SwitchAccount, Exit };
  void post(Request request);
  void run();
  void handle(Request request, QuickSdkListener& listener);
  engine::Result<std::vector<SdkUser>> accounts() const;

  const DesktopSdkSettings settings_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Request> requests_;
  bool busy_ = false;
  bool stopping_ = false;
  std::shared_ptr<QuickSdkListener> listener_;

  // Touched by the SDK thread only.
  bool initialised_ = false;
  std::optional<SdkUser> user_;

  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace halvorn
