#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "platform/DevicePlugin.h"

namespace halvorn {

namespace {

// A function-local static is built on first use, so the slot is ready even if another file's
// static initialiser asks for the plugin.
std::unique_ptr<DevicePlugin>& slot() {
  static std::unique_ptr<DevicePlugin> plugin;
  return plugin;
}

// A variable set to an empty string counts as unset, so callers keep their defaults.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// Accepts lower-case hex only, the form newUuid() writes; an upper-case id in the file counts as
// invalid and is replaced.
bool isUuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = s[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A random (version 4) UUID in lower case.
std::string newUuid() {
  std::random_device rd;
  unsigned char b[16];
  for (int i = 0; i < 16; i += 4) {
    // Each draw fills four bytes, lowest first: 0x11223344 gives 44 33 22 11.
    uint32_t r = rd();
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
  }
  // The high nibble of byte 6 becomes the version and the top two bits of byte 8 the variant: 0xAB
  // turns into 0x4B, and 0xFF into 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, which puts them at text positions 8, 13, 18 and 23,
    // where isUuid() expects them.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

}  // namespace

// The reference lasts until the next SetDevicePlugin(), which destroys the plugin behind it, so
// fetch it anew rather than keep it.
DevicePlugin& CurrentDevicePlugin() {
  auto& p = slot();
  if (!p) p = std::make_unique<DesktopDevicePlugin>();
  return *p;
}

void SetDevicePlugin(std::unique_ptr<DevicePlugin> plugin) { slot() = std::move(plugin); }

DesktopDeviceSettings DesktopDeviceSettings::fromEnvironment() {
  DesktopDeviceSettings s;
  if (const char* v = env("HALVORN_NATIVE_UUID")) s.uuid = v;
  if (const char* v = env("HALVORN_NATIVE_OS_VER")) {
    std::string_view t(v);
    int32_t n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The whole text must be consumed: "12" is taken, but "12b" stops at the "b" and leaves the
    // default, as does a number too large for int32_t.
    if (ec == std::errc() && end == t.data() + t.size())
      s.systemVersion = n;
    else
      engine::Log::warning(std::string("DesktopDevicePlugin: HALVORN_NATIVE_OS_VER=") + v +
                           " is not an integer, ignored");
  }
  if (const char* v = env("HALVORN_NATIVE_ACTIVITY")) s.hasActivity = std::string_view(v) != "0";
  if (const char* v = env("HALVORN_NATIVE_MARKETS")) {
    std::stringstream list(v);
    // Empty items are skipped, so "a,,b" gives two packages; spaces around a name are kept and
    // become part of it.
    for (std::string item; std::getline(list, item, ',');)
      if (!item.empty()) s.markets.push_back(item);
  }
  return s;
}

DesktopDevicePlugin::DesktopDevicePlugin(DesktopDeviceSettings settings) : settings_(std::move(settings)) {}

// Takes the mutex itself, and the mutex is not recursive, so callers must not hold it.
void DesktopDevicePlugin::record(const char* plugin, const char* method, std::vector<std::string> args) {
  std::lock_guard lock(mutex_);
  calls_.push_back(PluginCall{plugin, method, std::move(args)});
}

std::vector<PluginCall> DesktopDevicePlugin::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void DesktopDevicePlugin::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::string DesktopDevicePlugin::clipText() const {
  std::lock_guard lock(mutex_);
  return clip_;
}

// Looks in order at the configured uuid, the cached one, the stored file and finally a new one. A
// configured uuid is returned as it is, without the format check.
std::string DesktopDevicePlugin::getUUID() {
  record("NativeInfo", "getUUID", {});
  if (!settings_.uuid.empty()) return settings_.uuid;
  // Kept per data folder, like an id that lives as long as the installed application.
  const std::string folder = engine::App::persistentDataPath();
  // The cache holds for one data folder; when the folder changes, the id is read or made again for
  // the new one.
  if (!uuid_.empty() && uuidFolder_ == folder) return uuid_;
  const std::string path = folder + "/native-uuid";
  std::string stored;
  {
    // A missing file leaves the text empty, which fails the check below just as a damaged one
    // does.
    std::ifstream in(path);
    std::getline(in, stored);
  }
  if (!isUuid(stored)) {
    stored = newUuid();
    // Written through a temporary name, so a crash never leaves half an id behind.
    const std::string tmp = path + ".tmp";
    bool ok = false;
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << stored << '\n';
      // Flushing here brings buffered write errors to light before the rename; the block then
      // closes the file.
      ok = bool(out.flush());
    }
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
      std::remove(tmp.c_str());
      engine::Log::warning("DesktopDevicePlugin: cannot store the device uuid in " + path +
                           "; it lasts for this run only");
    }
  }
  // Cached even when storing failed, so later calls in this folder still return the same id.
  uuidFolder_ = folder;
  uuid_ = stored;
  return uuid_;
}

int32_t DesktopDevicePlugin::GetOperateSystemVer() {
  record("NativeInfo", "GetOperateSystemVer", {});
  return settings_.systemVersion;
}

// Unlike the other plugin methods, this query is not recorded.
bool DesktopDevicePlugin::hasCurrentActivity() { return settings_.hasActivity; }

void DesktopDevicePlugin::ShakePhoneFunc(int64_t milliseconds, int32_t amplitude) {
  record("NativeInfo", "ShakePhoneFunc", {std::to_string(milliseconds), std::to_string(amplitude)});
}

void DesktopDevicePlugin::SetClipText(const std::string& text) {
  record("NativeInfo", "SetClipText", {text});
  // Locked only after record() has released the mutex; taking it earlier would deadlock.
  std::lock_guard lock(mutex_);
  clip_ = text;
}

void DesktopDevicePlugin::ShowToast(const std::string& message) {
  record("InstallApp", "ShowToast", {message});
  engine::Log::info("Toast: " + message);
}

void DesktopDevicePlugin::InstallApk(const std::string& path) { record("InstallApp", "InstallApk", {path}); }

void DesktopDevicePlugin::OpenBrowser(const std::string& url) {
  record("InstallApp", "OpenBrowser", {url});
  // Recorded by the engine as well, where the player hands URLs on; never run through a shell.
  engine::App::openURL(url);
}

void DesktopDevicePlugin::ChangeApkFileMode(const std::string& path) {
  record("InstallApp", "ChangeApkFileMode", {path});
}

void DesktopDevicePlugin::GoMarket(const std::string& packageName) { record("InstallApp", "GoMarket", {packageName}); }

bool DesktopDevicePlugin::isMarketAvailable(const std::string& packageName) {
  record("InstallApp", "isMarketAvailable", {packageName});
  // Names must match exactly, including case; with no markets configured the answer is false.
  for (const auto& m : settings_.markets)
    if (m == packageName) return true;
  return false;
}

}  // namespace halvorn
