#pragma once
// Toasts, installing a downloaded application package, the browser and the application market,
// through the device plugin (DevicePlugin.h). Main thread only.
#include <string>

namespace halvorn {

class InstallApp {
 public:
  // A short system message.
  static void ShowToast(const std::string& message);
  // Starts the system installer for the downloaded package file.
  static void InstallApk(const std::string& path);
  static void OpenBrowser(const std::string& url);
  // Makes the package file readable by the installer.
  static void ChangeApkFileMode(const std::string& path);
  // Opens the application market on the package.
  static void GoMarket(const std::string& packageName);
  // Whether that market application is installed.
  static bool isMarketAvailable(const std::string& packageName);
};

}  // namespace halvorn
