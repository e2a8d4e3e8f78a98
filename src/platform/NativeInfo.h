#pragma once
// Device identity, system version, vibration, clipboard and a device description for diagnostics.
// Forwards to the device plugin (DevicePlugin.h). Main thread only.
#include <cstdint>
#include <optional>
#include <string>

namespace halvorn {

// Device facts the engine's headless core does not describe yet (processor and graphics). The
// desktop defaults are the processor's model name and a null graphics device.
struct NativeHardwareInfo {
  std::string processorType;
  int32_t graphicsMemorySize = 0;  // megabytes
  std::string graphicsDeviceName = "Null Device";
  std::string graphicsDeviceType = "Null";  // the graphics interface's name
  std::string graphicsDeviceVersion = "NULL 1.0 [1.0]";
};

class NativeInfo {
 public:
  static std::string GetDeviceModel();
  // The plugin's getUUID().
  static std::string GetDeviceID();
  // MD5 (32 lower-case hex digits) of GetDeviceID() + "|" + the engine's unique device identifier.
  static std::string GetNewDeviceID();
  // The plugin's system version number, as decimal text.
  static std::string GetOperateSystemVer();
  // Do nothing without a current activity.
  static void Vibrate(int64_t milliseconds, int32_t amplitude);
  static void SetClipText(const std::string& text);
  static std::string GetBundleIdentifier();
  // One compact JSON object whose values are all strings, keys in this order: operatingSystem,
  // processorType, processorCount, systemMemorySize, deviceUniqueIdentifier, deviceName,
  // deviceModel, graphicsMemorySize, graphicsDeviceName, graphicsDeviceType,
  // graphicsDeviceVersion. Values are escaped; bytes that are not UTF-8 become U+FFFD.
  static std::string GetDeviceDetail();

  // Replaces the processor and graphics facts (nullopt: detect them again).
  static void SetHardwareInfo(std::optional<NativeHardwareInfo> info);
  static const NativeHardwareInfo& HardwareInfo();
};

}  // namespace halvorn
