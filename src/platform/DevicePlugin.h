#pragma once
// The game's own device plugin classes (on Android, the Java classes NativeInfo and InstallApp),
// as NativeInfo.h and InstallApp.h reach them. The desktop build uses DesktopDevicePlugin, which
// records what was asked and does nothing outside the process: no shell, no installer, no
// clipboard of the system. Main thread only, except where said.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace halvorn {

class DevicePlugin {
 public:
  virtual ~DevicePlugin() = default;

  // --- NativeInfo ---
  // The plugin's device id (a UUID text on Android).
  virtual std::string getUUID() = 0;
  // The system version number (the Android system version).
  virtual int32_t GetOperateSystemVer() = 0;
  // Whether the engine has a current activity to pass to the calls that need one.
  virtual bool hasCurrentActivity() = 0;
  virtual void ShakePhoneFunc(int64_t milliseconds, int32_t amplitude) = 0;
  virtual void SetClipText(const std::string& text) = 0;

  // --- InstallApp ---
  virtual void ShowToast(const std::string& message) = 0;
  virtual void InstallApk(const std::string& path) = 0;
  virtual void OpenBrowser(const std::string& url) = 0;
  virtual void ChangeApkFileMode(const std::string& path) = 0;
  virtual void GoMarket(const std::string& packageName) = 0;
  virtual bool isMarketAvailable(const std::string& packageName) = 0;
};

// The plugin in use; a DesktopDevicePlugin configured from the environment until one is set.
DevicePlugin& CurrentDevicePlugin();
// Null: the next CurrentDevicePlugin() makes the desktop default again.
void SetDevicePlugin(std::unique_ptr<DevicePlugin> plugin);

// One call the desktop plugin was asked to make.
struct PluginCall {
  std::string plugin;             // "NativeInfo" or "InstallApp"
  std::string method;             // the plugin method's name
  std::vector<std::string> args;  // its arguments as text, the activity left out

  bool operator==(const PluginCall&) const = default;
};

struct DesktopDeviceSettings {
  // Empty: a UUID generated once and kept in "native-uuid" in the data folder.
  std::string uuid;           // HALVORN_NATIVE_UUID
  int32_t systemVersion = 0;  // HALVORN_NATIVE_OS_VER; 0: not an Android system
  bool hasActivity = true;    // HALVORN_NATIVE_ACTIVITY=0 simulates none
  // Packages whose market application counts as installed.
  std::vector<std::string> markets;  // HALVORN_NATIVE_MARKETS, comma-separated

  static DesktopDeviceSettings fromEnvironment();
};

class DesktopDevicePlugin final : public DevicePlugin {
 public:
  explicit DesktopDevicePlugin(DesktopDeviceSettings settings = DesktopDeviceSettings::fromEnvironment());

  std::string getUUID() override;
  int32_t GetOperateSystemVer() override;
  bool hasCurrentActivity() override;
  void ShakePhoneFunc(int64_t milliseconds, int32_t amplitude) override;
  void SetClipText(const std::string& text) override;
  void ShowToast(const std::string& message) override;
  void InstallApk(const std::string& path) override;
  void OpenBrowser(const std::string& url) override;
  void ChangeApkFileMode(const std::string& path) override;
  void GoMarket(const std::string& packageName) override;
  bool isMarketAvailable(const std::string& packageName) override;

  // Every call so far, oldest first (any thread).
  std::vector<PluginCall> calls() const;
  void clearCalls();
  // The text last put on the (process-local) clipboard.
  std::string clipText() const;

  const DesktopDeviceSettings& settings() const { return settings_; }

 private:
  void record(const char* plugin, const char* method, std::vector<std::string> args);

  DesktopDeviceSettings settings_;
  std::string uuidFolder_;  // data folder the generated uuid belongs to
  std::string uuid_;
  mutable std::mutex mutex_;
  std::vector<PluginCall> calls_;
  std::string clip_;
};

}  // namespace halvorn
