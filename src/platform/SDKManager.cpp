#include "platform/SDKManager.h"

#include <memory>

#include "engine/core/Log.h"
#include "platform/AccountSdk.h"
#include "platform/QuickSdkHandler.h"

namespace halvorn {

std::string ChannelLoginNumber(int32_t channelType) {
  return std::to_string(int64_t(channelType) + kChannelLoginNumberBase);
}

SDKManager::~SDKManager() = default;

void SDKManager::SDKInit(engine::GameObject* obj, std::function<void(bool)> callBack) {
  if (!obj) {
    engine::Log::error("SDKManager.SDKInit: no scene object to start the account SDK on");
    if (callBack) callBack(false);
    return;
  }
  // A restart of the boot driver starts the SDK again on the same object: keep its one handler,
  // since scripts find the handler by component lookup and only one can be the SDK's listener.
  auto* handler = obj->getOrAddComponent<QuickSdkHandler>();
  // Shared by both outcomes, so the boot callback runs at most once whatever the SDK reports.
  auto once = std::make_shared<std::function<void(bool)>>(std::move(callBack));
  auto fire = [once](bool ok) {
    if (!*once) return;
    auto cb = std::move(*once);
    *once = nullptr;
    cb(ok);
  };
  handler->OnInitSuccess = [fire] { fire(true); };
  handler->OnInitFailed = [fire](const SdkError&) { fire(false); };
  handler->reInit();
}

std::string SDKManager::getChannelLoginNumber() { return ChannelLoginNumber(CurrentAccountSdk().channelType()); }

std::string SDKManager::getChannelLoginName() { return PendingEvents() == 0 ? kChannelLoginName : ""; }

std::string SDKManager::getHardwareSystemInfo() { return PendingEvents() == 0 ? "3" : ""; }

void SDKManager::post(SDKCBType type, std::string text) {
  std::lock_guard lock(CBListLock);
  CBList.push_back(SDKCallBack{type, {std::move(text)}});
}

void SDKManager::LoginSuccess(std::string text) { post(SDKCBType::LoginSuccess, std::move(text)); }
void SDKManager::FastLoginSuccess(std::string text) { post(SDKCBType::FastLoginSucccess, std::move(text)); }
void SDKManager::RegisterSuccess(std::string text) { post(SDKCBType::RegisterSuccess, std::move(text)); }
void SDKManager::QuickRegisterSuccess(std::string text) { post(SDKCBType::QuickRegisterSuccess, std::move(text)); }
void SDKManager::SwitchUserAccount(std::string text) { post(SDKCBType::SwtichAccount, std::move(text)); }

size_t SDKManager::PendingEvents() {
  std::lock_guard lock(CBListLock);
  return CBList.size();
}

void SDKManager::clear() {
  {
    std::lock_guard lock(CBListLock);
    CBList.clear();
  }
  loginSuccess = fastLoginSuccess = registerSuccess = quickRegisterSuccess = nullptr;
  bindAccount = modifyPassword = swtichAccount = nullptr;
}

void SDKManager::update() {
  HalvornBehaviour::update();
  SDKCallBack event;
  {
    std::lock_guard lock(CBListLock);
    if (CBList.empty()) return;
    // Removed before its subscriber runs: a subscriber that raises must not get it again in
    // every following frame.
    event = std::move(CBList.front());
    CBList.pop_front();
  }
  const std::string& text = event.param.empty() ? std::string() : event.param.front();
  // Copies: a subscriber may replace or clear the subscribers while it runs.
  switch (event.type) {
    case SDKCBType::LoginSuccess:
      if (auto cb = loginSuccess) cb(text);
      break;
    case SDKCBType::RegisterSuccess:
      if (auto cb = registerSuccess) cb(text);
      break;
    case SDKCBType::QuickRegisterSuccess:
      if (auto cb = quickRegisterSuccess) cb(text);
      break;
    case SDKCBType::SwtichAccount:
      if (auto cb = swtichAccount) cb();
      break;
    default:  // FastLoginSucccess and the others are never delivered
      break;
  }
}

void SDKManager::onDestroy() { clear(); }

}  // namespace halvorn
