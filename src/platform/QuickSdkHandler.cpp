#include "platform/QuickSdkHandler.h"

#include <deque>
#include <mutex>

#include "engine/core/Log.h"

namespace halvorn {

// The listener handed to the SDK: queues each call, under its lock, for the main thread.
class QuickSdkHandler::Relay final : public QuickSdkListener {
 public:
  using Call = std::function<void(QuickSdkHandler&)>;

  void onInitSuccess() override {
    push([](QuickSdkHandler& h) { h.onInitSuccess(); });
  }
  void onInitFailed(SdkError e) override {
    push([e = std::move(e)](QuickSdkHandler& h) { h.onInitFailed(e); });
  }
  void onLoginSuccess(SdkUser u) override {
    push([u = std::move(u)](QuickSdkHandler& h) { h.onLoginSuccess(u); });
  }
  void onSwitchAccountSuccess(SdkUser u) override {
    push([u = std::move(u)](QuickSdkHandler& h) { h.onSwitchAccountSuccess(u); });
  }
  void onLoginFailed(SdkError e) override {
    push([e = std::move(e)](QuickSdkHandler& h) { h.onLoginFailed(e); });
  }
  void onLogoutSuccess() override {
    push([](QuickSdkHandler& h) { h.onLogoutSuccess(); });
  }
  void onExitSuccess() override {
    push([](QuickSdkHandler& h) { h.onExitSuccess(); });
  }
  void onSucceed(std::string t) override {
    push([t = std::move(t)](QuickSdkHandler& h) { h.onSucceed(t); });
  }
  void onFailed(std::string t) override {
    push([t = std::move(t)](QuickSdkHandler& h) { h.onFailed(t); });
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  // Removes the oldest call; empty when none is queued.
  Call take() {
    std::lock_guard lock(mutex_);
    if (calls_.empty()) return {};
    Call c = std::move(calls_.front());
    calls_.pop_front();
    return c;
  }
  // After this, calls from the SDK are dropped (the handler is gone).
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    calls_.clear();
  }

 private:
  void push(Call c) {
    std::lock_guard lock(mutex_);
    if (!closed_) calls_.push_back(std::move(c));
  }
  mutable std::mutex mutex_;
  std::deque<Call> calls_;
  bool closed_ = false;
};

namespace {
// The relay that last registered with the SDK, so a destroyed handler only unregisters itself.
std::weak_ptr<QuickSdkListener> s_registered;
}  // namespace

QuickSdkHandler::QuickSdkHandler() : relay_(std::make_shared<Relay>()) {}
QuickSdkHandler::~QuickSdkHandler() { relay_->close(); }

void QuickSdkHandler::logLine(const std::string& title, const std::string& message) {
  engine::Log::info("title: " + title + ", message: " + message);
}

void QuickSdkHandler::registerListener() {
  CurrentAccountSdk().setListener(relay_);
  s_registered = relay_;
}

// Registered as soon as the component exists, not only at start: the boot driver requests the
// initialisation in the same frame that adds this component, and an answer arriving before start
// would otherwise have no listener and be lost.
void QuickSdkHandler::awake() { registerListener(); }

void QuickSdkHandler::start() {
  logLine("QuickSdkHandler", "start");
  registerListener();
  if (engine::GameObject* dialog = engine::GameObject::find("ExitDialog")) {
    if (!mExitDialogCanvas) mExitDialogCanvas = dialog;
    if (!messageBox) messageBox = dialog;
    dialog->setActive(false);
  }
}

void QuickSdkHandler::update() {
  HalvornBehaviour::update();
  // Only the calls queued before this frame's replay began; one that arrives meanwhile waits a
  // frame. Each is removed before it runs, so a callback that raises does not see it again.
  for (size_t n = relay_->size(); n > 0; --n) {
    auto call = relay_->take();
    if (!call) break;
    call(*this);
  }
}

void QuickSdkHandler::onDestroy() {
  relay_->close();
  if (s_registered.lock() == relay_) {
    if (AccountSdk* sdk = InstalledAccountSdk()) sdk->setListener(nullptr);
    s_registered.reset();
  }
}

size_t QuickSdkHandler::PendingSdkEvents() const { return relay_->size(); }

void QuickSdkHandler::reInit() {
  AccountSdk& sdk = CurrentAccountSdk();
  registerListener();
  sdk.reInit();
  logLine("getparentChannel", std::to_string(sdk.parentChannelType()));
}

void QuickSdkHandler::onLogin() {
  registerListener();
  CurrentAccountSdk().login();
}

void QuickSdkHandler::onLogout() {
  registerListener();
  CurrentAccountSdk().logout();
}

void QuickSdkHandler::onInitSuccess() {
  sdkInitSuccess = true;
  logLine("onInitSuccess", "");
  if (OnInitSuccess) OnInitSuccess();
}

void QuickSdkHandler::onInitFailed(const SdkError& error) {
  sdkInitSuccess = false;
  logLine("onInitFailed", "msg: " + error.errMsg);
  if (OnInitFailed) OnInitFailed(error);
}

// The token is never part of a log line.
void QuickSdkHandler::onLoginSuccess(const SdkUser& user) {
  logLine("onLoginSuccess", "uid: " + user.uid + ", userName: " + user.userName);
  if (OnLoginSuccess) OnLoginSuccess(user);
}

void QuickSdkHandler::onSwitchAccountSuccess(const SdkUser& user) {
  logLine("onLoginSuccess", "uid: " + user.uid + ", userName: " + user.userName);
  if (OnSwitchAccountSuccess) OnSwitchAccountSuccess(user);
}

void QuickSdkHandler::onLoginFailed(const SdkError& error) {
  logLine("onLoginFailed", "msg: " + error.errMsg);
  if (OnLoginFailed) OnLoginFailed(error);
}

void QuickSdkHandler::onLogoutSuccess() {
  logLine("onLogoutSuccess", "");
  if (OnLogoutSuccess) OnLogoutSuccess();
}

void QuickSdkHandler::onExitSuccess() {
  logLine("onExitSuccess", "");
  if (OnExitSuccess) OnExitSuccess();
}

void QuickSdkHandler::onSucceed(const std::string& text) {
  logLine("onSucceed", text);
  if (OnSucceed) OnSucceed(text);
}

void QuickSdkHandler::onFailed(const std::string& text) {
  logLine("onFailed", "msg: " + text);
  if (OnFailed) OnFailed(text);
}

void QuickSdkHandler::Exit() {
  AccountSdk& sdk = CurrentAccountSdk();
  if (sdk.channelHasExitDialog()) {
    registerListener();
    sdk.exit();
    return;
  }
  if (engine::GameObject* dialog = mExitDialogCanvas.get()) {
    dialog->setActive(true);
    return;
  }
  engine::Log::warning("QuickSdkHandler: no ExitDialog to confirm the exit; exiting at once");
  registerListener();
  sdk.exit();
}

void QuickSdkHandler::OnExitDialogCancel() {
  if (engine::GameObject* dialog = mExitDialogCanvas.get()) dialog->setActive(false);
}

void QuickSdkHandler::OnExitDialogConfirm() {
  OnExitDialogCancel();
  registerListener();
  CurrentAccountSdk().exit();
}

}  // namespace halvorn
