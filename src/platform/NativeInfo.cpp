/*
 * Answers device questions by combining three sources: the device plugin, the engine's application
 * facts and a cached hardware record. The record is detected on first use unless one was set
 * beforehand, and the device description merges all three into JSON.
 */
#include "platform/NativeInfo.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/core/App.h"
#include "platform/DevicePlugin.h"
#include "util/MD5Hash.h"

namespace halvorn {

namespace {

std::optional<NativeHardwareInfo>& hardware() {
  static std::optional<NativeHardwareInfo> info;
  return info;
}

// Takes the first "model name" line of the Linux processor listing. Where that file or line is
// missing, the processor type stays empty and the other defaults stand.
NativeHardwareInfo detectHardware() {
  NativeHardwareInfo info;
  std::ifstream cpu("/proc/cpuinfo");
  for (std::string line; std::getline(cpu, line);) {
    if (line.rfind("model name", 0) != 0) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // For "model name : X1" this keeps " X1", and the next step strips the leading blanks to leave
    // "X1"; a value of blanks alone becomes empty.
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    info.processorType = value;
    break;
  }
  return info;
}

}  // namespace

void NativeInfo::SetHardwareInfo(std::optional<NativeHardwareInfo> info) { hardware() = std::move(info); }

// The reference points into the cached record, so a later SetHardwareInfo() changes or ends what
// it refers to.
const NativeHardwareInfo& NativeInfo::HardwareInfo() {
  auto& info = hardware();
  if (!info) info = detectHardware();
  return *info;
}

std::string NativeInfo::GetDeviceModel() { return engine::App::deviceModel(); }

std::string NativeInfo::GetDeviceID() { return CurrentDevicePlugin().getUUID(); }

// Goes through the plugin's getUUID(), so the result changes whenever either id does.
std::string NativeInfo::GetNewDeviceID() {
  return MD5Hash::Get(GetDeviceID() + "|" + engine::App::deviceUniqueIdentifier());
}

std::string NativeInfo::GetOperateSystemVer() { return std::to_string(CurrentDevicePlugin().GetOperateSystemVer()); }

void NativeInfo::Vibrate(int64_t milliseconds, int32_t amplitude) {
  DevicePlugin& plugin = CurrentDevicePlugin();
  // The activity is checked first, so without one the plugin gets no request and the desktop
  // plugin records none.
  if (plugin.hasCurrentActivity()) plugin.ShakePhoneFunc(milliseconds, amplitude);
}

void NativeInfo::SetClipText(const std::string& text) {
  DevicePlugin& plugin = CurrentDevicePlugin();
  if (plugin.hasCurrentActivity()) plugin.SetClipText(text);
}

std::string NativeInfo::GetBundleIdentifier() { return engine::App::identifier(); }

std::string NativeInfo::GetDeviceDetail() {
  const NativeHardwareInfo& hw = HardwareInfo();
  // The ordered type keeps keys in insertion order, so the order of the assignments below is the
  // order in the output; the plain json type would sort them.
  nlohmann::ordered_json detail = nlohmann::ordered_json::object();
  detail["operatingSystem"] = GetOperateSystemVer();
  detail["processorType"] = hw.processorType;
  // Numbers are turned into text because every value in this object is a string.
  detail["processorCount"] = std::to_string(engine::App::processorCount());
  detail["systemMemorySize"] = std::to_string(engine::App::systemMemorySize());
  detail["deviceUniqueIdentifier"] = engine::App::deviceUniqueIdentifier();
  detail["deviceName"] = engine::App::deviceName();
  detail["deviceModel"] = engine::App::deviceModel();
  detail["graphicsMemorySize"] = std::to_string(hw.graphicsMemorySize);
  detail["graphicsDeviceName"] = hw.graphicsDeviceName;
  detail["graphicsDeviceType"] = hw.graphicsDeviceType;
  detail["graphicsDeviceVersion"] = hw.graphicsDeviceVersion;
  // Compact, with every value escaped; invalid UTF-8 (a host name can hold any bytes) is
  // replaced instead of making the writer throw.
  return detail.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace halvorn
