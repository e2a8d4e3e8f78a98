#include "platform/AccountSdk.h"

#include "platform/DesktopAccountSdk.h"

namespace halvorn {

namespace {
std::unique_ptr<AccountSdk>& slot() {
  static std::unique_ptr<AccountSdk> sdk;
  return sdk;
}
}  // namespace

AccountSdk& CurrentAccountSdk() {
  auto& sdk = slot();
  if (!sdk) sdk = std::make_unique<DesktopAccountSdk>();
  return *sdk;
}

void SetAccountSdk(std::unique_ptr<AccountSdk> sdk) {
  // Destroy the old one before the new one is in place, so its thread has ended first.
  slot().reset();
  slot() = std::move(sdk);
}

AccountSdk* InstalledAccountSdk() { return slot().get(); }

}  // namespace halvorn
