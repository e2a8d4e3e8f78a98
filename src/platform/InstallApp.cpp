/*
 * Passes each call straight to the device plugin in use, holding no state of its own.
 */
#include "platform/InstallApp.h"

#include "platform/DevicePlugin.h"

namespace halvorn {

// The plugin is looked up on every call, so one installed later through SetDevicePlugin() takes
// effect at once.
void InstallApp::ShowToast(const std::string& message) { CurrentDevicePlugin().ShowToast(message); }
void InstallApp::InstallApk(const std::string& path) { CurrentDevicePlugin().InstallApk(path); }
void InstallApp::OpenBrowser(const std::string& url) { CurrentDevicePlugin().OpenBrowser(url); }
void InstallApp::ChangeApkFileMode(const std::string& path) { CurrentDevicePlugin().ChangeApkFileMode(path); }
void InstallApp::GoMarket(const std::string& packageName) { CurrentDevicePlugin().GoMarket(packageName); }
bool InstallApp::isMarketAvailable(const std::string& packageName) {
  return CurrentDevicePlugin().isMarketAvailable(packageName);
}

}  // namespace halvorn
