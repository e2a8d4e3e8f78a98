#include "platform/NativeInfo.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "engine/core/App.h"
#include "platform/DevicePlugin.h"

namespace halvorn {

namespace {

std::optional<NativeHardwareInfo>& hardware() {
  static std::optional<NativeHardwareInfo> info;
  return info;
}

NativeHardwareInfo detectHardware() {
  NativeHardwareInfo info;
  std::ifstream cpu("/proc/cpuinfo");
  for (std::string line; std::getline(cpu, line);) {
    if (line.rfind("model name", 0) != 0) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    info.processorType = value;
    break;
  }
  return info;
}

}  // namespace

// OpenSSL's EVP interface directly: the shared MD5 helper is not part of this build yet.
std::string Md5Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
    return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

void NativeInfo::SetHardwareInfo(std::optional<NativeHardwareInfo> info) { hardware() = std::move(info); }

const NativeHardwareInfo& NativeInfo::HardwareInfo() {
  auto& info = hardware();
  if (!info) info = detectHardware();
  return *info;
}

std::string NativeInfo::GetDeviceModel() { return engine::App::deviceModel(); }

std::string NativeInfo::GetDeviceID() { return CurrentDevicePlugin().getUUID(); }

std::string NativeInfo::GetNewDeviceID() {
  return Md5Hex(GetDeviceID() + "|" + engine::App::deviceUniqueIdentifier());
}

std::string NativeInfo::GetOperateSystemVer() {
  return std::to_string(CurrentDevicePlugin().GetOperateSystemVer());
}

void NativeInfo::Vibrate(int64_t milliseconds, int32_t amplitude) {
  DevicePlugin& plugin = CurrentDevicePlugin();
  if (plugin.hasCurrentActivity()) plugin.ShakePhoneFunc(milliseconds, amplitude);
}

void NativeInfo::SetClipText(const std::string& text) {
  DevicePlugin& plugin = CurrentDevicePlugin();
  if (plugin.hasCurrentActivity()) plugin.SetClipText(text);
}

std::string NativeInfo::GetBundleIdentifier() { return engine::App::identifier(); }

std::string NativeInfo::GetDeviceDetail() {
  const NativeHardwareInfo& hw = HardwareInfo();
  nlohmann::ordered_json detail = nlohmann::ordered_json::object();
  detail["operatingSystem"] = GetOperateSystemVer();
  detail["processorType"] = hw.processorType;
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
