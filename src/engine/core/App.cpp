/*
 * Keeps the process-wide application settings and runtime records in one static object, and fills
 * settings left empty from environment variables and the system. Getters and setters reach that
 * object through ready(), which resolves a default configuration on first use, so calling
 * configure() first is optional. configure() and reset() assign into the same object rather than
 * replacing it. The data folder and the device identifier are left until someone asks for them,
 * because both touch the disk. Nothing here locks, so calls must stay on one thread.
 */
#include "engine/core/App.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/Text.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

// configure() resets the folder flag, quit request and URL list but keeps sleepTimeout and
// runInBackground; only reset() returns those two to their defaults.
struct AppState {
  AppConfig config;
  bool configured = false;
  // Set once the folder has been created or found. A failure leaves it false, so the next request
  // tries again.
  bool dataFolderReady = false;
  bool quitRequested = false;
  int quitCode = 0;
  std::vector<std::string> openedURLs;
  int sleepTimeout = SleepTimeout::SystemSetting;
  bool runInBackground = false;
};

// The object is built on first use and keeps its address until the process ends, which is what
// keeps references returned by App valid across configure() and reset().
AppState& state() {
  static AppState s;
  return s;
}

// An unset variable and one set to nothing both give an empty string, so callers treat them alike.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Works on the text of the path and does not resolve symbolic links. With the working directory
// /home/u, "data/../save/" becomes "/home/u/save/" and then "/home/u/save". The size test in the
// loop keeps the root "/" intact. If the path cannot be made absolute, the input comes back
// unchanged.
std::string absolutePath(const std::string& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(p), ec);
  if (ec) return p;
  std::string out = abs.lexically_normal().string();
  // "a/b/" normalises to "a/b/"; callers join with "/", so drop a trailing separator.
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string homeFolder() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  return fs::temp_directory_path().string();
}

// HALVORN_DATA wins and may be relative, since resolve() makes the result absolute afterwards.
std::string defaultDataPath() {
  std::string p = env("HALVORN_DATA");
  if (!p.empty()) return p;
  // The XDG rules ignore a relative XDG_DATA_HOME.
  std::string xdg = env("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg + "/halvorn";
  return homeFolder() + "/.local/share/halvorn";
}

// The fallback is relative, so resolve() anchors it to the working directory at the time of
// configuration.
std::string defaultPackagedPath() {
  std::string p = env("HALVORN_PACKAGED");
  return p.empty() ? std::string("packaged") : p;
}

// The first variable that is not empty decides, even if it names no known language: LC_ALL=C gives
// Unknown although LANG may be fr_FR.
SystemLanguage languageFromEnvironment() {
  for (const char* name : {"HALVORN_LANG", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v = env(name);
    if (!v.empty()) return App::languageFromLocale(v);
  }
  return SystemLanguage::Unknown;
}

// A missing or unreadable file gives an empty string, the same as an empty first line. Trailing
// white space is cut, which also removes the carriage return of a CRLF file.
std::string readFirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

std::string detectDeviceModel() {
  std::string model = readFirstLine("/sys/class/dmi/id/product_name");
  return model.empty() ? std::string("PC") : model;
}

std::string detectDeviceName() {
  // The call is told of one byte less than the buffer holds, so the last byte stays zero and a
  // truncated name is still terminated.
  std::array<char, 256> buf{};
  if (gethostname(buf.data(), buf.size() - 1) == 0 && buf[0]) return std::string(buf.data());
  return "localhost";
}

std::string detectOperatingSystem() {
  struct utsname u {};
  if (uname(&u) != 0) return "Unknown";
  std::string os = std::string(u.sysname) + " " + u.release;
  // The pointer size tells the width of this process, so a 32-bit build on a 64-bit kernel reports
  // 32bit.
  os += sizeof(void*) == 8 ? " 64bit" : " 32bit";
  return os;
}

int32_t detectMemoryMegabytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // Widened before multiplying so the byte count does not overflow a 32-bit long: 4194304 pages of
  // 4096 bytes give 16384 megabytes.
  long long mb = static_cast<long long>(pages) * pageSize / (1024 * 1024);
  return static_cast<int32_t>(std::min<long long>(mb, INT32_MAX));
}

// Fills only what the caller left empty or non-positive, but makes both paths absolute even when
// given. The device identifier is not filled here, since finding it reads and may write the data
// folder.
AppConfig resolve(AppConfig c) {
  if (!c.language) c.language = languageFromEnvironment();
  c.dataPath = absolutePath(c.dataPath.empty() ? defaultDataPath() : c.dataPath);
  c.packagedPath = absolutePath(c.packagedPath.empty() ? defaultPackagedPath() : c.packagedPath);
  if (c.deviceModel.empty()) c.deviceModel = detectDeviceModel();
  if (c.deviceName.empty()) c.deviceName = detectDeviceName();
  if (c.operatingSystem.empty()) c.operatingSystem = detectOperatingSystem();
  if (c.systemMemorySize <= 0) c.systemMemorySize = detectMemoryMegabytes();
  // hardware_concurrency() may return 0 when the count is unknown, so the result is raised to at
  // least 1.
  if (c.processorCount <= 0) c.processorCount = std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
  if (c.screenWidth <= 0) c.screenWidth = 1280;
  if (c.screenHeight <= 0) c.screenHeight = 720;
  // Written as a negated comparison so that NaN is replaced too, as it fails every ordering test.
  if (!(c.screenDpi > 0)) c.screenDpi = 96.f;
  return c;
}

// Resolves the defaults once; later calls only return the state. Setters must come through here as
// well, or the first later getter would overwrite the value they stored.
AppState& ready() {
  AppState& s = state();
  if (!s.configured) {
    s.config = resolve(AppConfig{});
    s.configured = true;
  }
  return s;
}

// Accepts exactly the form newDeviceId() writes. Uppercase digits or another length count as
// malformed and cause the stored file to be replaced.
bool isDeviceId(std::string_view id) {
  return id.size() == 32 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Four 32-bit draws of eight digits make the 32 that isDeviceId() requires. The lowest four bits
// come first, so 0x1234abcd adds "dcba4321".
std::string newDeviceId() {
  std::random_device rd;
  static const char* digits = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 4; ++i) {
    uint32_t v = rd();
    for (int k = 0; k < 8; ++k) id += digits[(v >> (4 * k)) & 0xf];
  }
  return id;
}

// Reads the identifier stored in the data folder, or stores a new one. Creating it through a hard
// link means two processes starting together agree on one identifier.
std::string loadOrCreateDeviceId(const std::string& folder) {
  fs::path file = fs::path(folder) / "device-id";
  std::string stored = readFirstLine(file.c_str());
  if (isDeviceId(stored)) return stored;

  std::string id = newDeviceId();
  // The process id keeps two processes from writing the same temporary file. It lies in the same
  // folder because hard links and renames work only within one file system.
  fs::path tmp = fs::path(folder) / ("device-id.tmp-" + std::to_string(getpid()));
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << id << '\n';
    // Flushed and checked before the file is published under its real name. On failure the new
    // identifier still serves this run but is not stored.
    if (!out.flush()) {
      Log::warning("App: cannot store the device identifier in " + folder);
      return id;
    }
  }
  std::error_code ec;
  if (!stored.empty() || fs::exists(file, ec)) {
    // Present but unreadable or malformed: replace it.
    fs::rename(tmp, file, ec);
  } else {
    // Unlike a rename, creating a hard link fails if the target already exists, so the first
    // process wins and a later one cannot overwrite its identifier.
    fs::create_hard_link(tmp, file, ec);
    fs::remove(tmp, ec);
  }
  // Reading back picks up the winner's identifier when the link above failed because another
  // process was faster. If nothing valid can be read, the generated one is used.
  std::string now = readFirstLine(file.c_str());
  // Matters after a failed rename, which leaves the temporary file behind.
  fs::remove(tmp, ec);
  return isDeviceId(now) ? now : id;
}

// Starts at 1 because the first part is the language. The parts must already be in lower case.
bool hasScriptSubtag(const std::vector<std::string>& parts, std::string_view script) {
  for (size_t i = 1; i < parts.size(); ++i)
    if (parts[i] == script) return true;
  return false;
}

struct LanguageRow {
  const char* code;
  SystemLanguage language;
};

// Several codes may lead to one language, such as "he" and "iw". Chinese has no row because
// languageFromLocale() decides it from script and region first.
constexpr LanguageRow kCodes[] = {
    {"af", SystemLanguage::Afrikaans},     {"ar", SystemLanguage::Arabic},        {"eu", SystemLanguage::Basque},
    {"be", SystemLanguage::Belarusian},    {"bg", SystemLanguage::Bulgarian},     {"ca", SystemLanguage::Catalan},
    {"cs", SystemLanguage::Czech},         {"da", SystemLanguage::Danish},        {"nl", SystemLanguage::Dutch},
    {"en", SystemLanguage::English},       {"et", SystemLanguage::Estonian},      {"fo", SystemLanguage::Faroese},
    {"fi", SystemLanguage::Finnish},       {"fr", SystemLanguage::French},        {"de", SystemLanguage::German},
    {"el", SystemLanguage::Greek},         {"he", SystemLanguage::Hebrew},        {"iw", SystemLanguage::Hebrew},
    {"hu", SystemLanguage::Hungarian},     {"is", SystemLanguage::Icelandic},     {"id", SystemLanguage::Indonesian},
    {"in", SystemLanguage::Indonesian},    {"it", SystemLanguage::Italian},       {"ja", SystemLanguage::Japanese},
    {"ko", SystemLanguage::Korean},        {"lv", SystemLanguage::Latvian},       {"lt", SystemLanguage::Lithuanian},
    {"no", SystemLanguage::Norwegian},     {"nb", SystemLanguage::Norwegian},     {"nn", SystemLanguage::Norwegian},
    {"pl", SystemLanguage::Polish},        {"pt", SystemLanguage::Portuguese},    {"ro", SystemLanguage::Romanian},
    {"ru", SystemLanguage::Russian},       {"sh", SystemLanguage::SerboCroatian}, {"sr", SystemLanguage::SerboCroatian},
    {"hr", SystemLanguage::SerboCroatian}, {"bs", SystemLanguage::SerboCroatian}, {"sk", SystemLanguage::Slovak},
    {"sl", SystemLanguage::Slovenian},     {"es", SystemLanguage::Spanish},       {"sv", SystemLanguage::Swedish},
    {"th", SystemLanguage::Thai},          {"tr", SystemLanguage::Turkish},       {"uk", SystemLanguage::Ukrainian},
    {"vi", SystemLanguage::Vietnamese},
};

// Indexed by the numeric value of SystemLanguage, so the order must follow the enum.
constexpr const char* kLanguageNames[] = {
    "Afrikaans",  "Arabic",   "Basque",  "Belarusian",    "Bulgarian",  "Catalan",           "Chinese",
    "Czech",      "Danish",   "Dutch",   "English",       "Estonian",   "Faroese",           "Finnish",
    "French",     "German",   "Greek",   "Hebrew",        "Hungarian",  "Icelandic",         "Indonesian",
    "Italian",    "Japanese", "Korean",  "Latvian",       "Lithuanian", "Norwegian",         "Polish",
    "Portuguese", "Romanian", "Russian", "SerboCroatian", "Slovak",     "Slovenian",         "Spanish",
    "Swedish",    "Thai",     "Turkish", "Ukrainian",     "Vietnamese", "ChineseSimplified", "ChineseTraditional",
    "Unknown",
};
// Unknown is 42, so 43 names are required. This catches a missing or extra name, but not two that
// are swapped.
static_assert(std::size(kLanguageNames) == static_cast<size_t>(SystemLanguage::Unknown) + 1);

}  // namespace

const char* App::languageName(SystemLanguage language) {
  // A negative value turns into a huge unsigned one, so the single upper bound check covers both
  // ends.
  auto i = static_cast<size_t>(language);
  return i < std::size(kLanguageNames) ? kLanguageNames[i] : "Unknown";
}

SystemLanguage App::languageFromLocale(std::string_view locale) {
  // Drop the codeset and modifier: "zh_CN.UTF-8@euro" -> "zh_CN".
  std::string name(locale.substr(0, locale.find_first_of(".@")));
  // Codes of two or three letters cannot be a full name, the shortest of which is "Thai", so they
  // skip the table scan. The comparison ignores case.
  if (name.size() > 3) {
    for (size_t i = 0; i < std::size(kLanguageNames); ++i)
      if (engine::text::lower(name) == engine::text::lower(kLanguageNames[i])) return static_cast<SystemLanguage>(i);
  }
  std::vector<std::string> parts;
  std::string cur;
  for (char c : name) {
    if (c == '_' || c == '-') {
      parts.push_back(engine::text::lower(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last piece has no separator after it and is added here. It also guarantees at least one
  // part, so parts[0] exists even for an empty locale.
  parts.push_back(engine::text::lower(cur));
  const std::string& lang = parts[0];
  if (lang == "zh") {
    // An explicit script outranks the region: "zh-Hans-HK" is Simplified although "hk" alone would
    // mean Traditional. Without either, as in plain "zh", the result is Chinese.
    if (hasScriptSubtag(parts, "hans")) return SystemLanguage::ChineseSimplified;
    if (hasScriptSubtag(parts, "hant")) return SystemLanguage::ChineseTraditional;
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string& r = parts[i];
      if (r == "cn" || r == "sg" || r == "my") return SystemLanguage::ChineseSimplified;
      if (r == "tw" || r == "hk" || r == "mo") return SystemLanguage::ChineseTraditional;
    }
    return SystemLanguage::Chinese;
  }
  for (const auto& row : kCodes)
    if (lang == row.code) return row.language;
  return SystemLanguage::Unknown;
}

void App::configure(const AppConfig& config) {
  AppState& s = state();
  s.config = resolve(config);
  s.configured = true;
  s.dataFolderReady = false;
  s.quitRequested = false;
  s.quitCode = 0;
  s.openedURLs.clear();
}

const AppConfig& App::config() { return ready().config; }

void App::reset() {
  state() = AppState{};
  // Resolves again at once, because a reference kept from config() would otherwise show the blank
  // settings until the next call.
  ready();
}

RuntimePlatform App::platform() { return ready().config.platform; }
void App::setPlatform(RuntimePlatform platform) { ready().config.platform = platform; }

bool App::isMobilePlatform() {
  auto p = platform();
  return p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer;
}

bool App::isEditor() {
  auto p = platform();
  return p == RuntimePlatform::OSXEditor || p == RuntimePlatform::WindowsEditor || p == RuntimePlatform::LinuxEditor;
}

SystemLanguage App::systemLanguage() { return ready().config.language.value_or(SystemLanguage::Unknown); }
void App::setSystemLanguage(SystemLanguage language) { ready().config.language = language; }

// The path is returned even when the folder could not be created, so callers still have to handle
// failing file operations.
std::string App::persistentDataPath() {
  AppState& s = ready();
  if (!s.dataFolderReady) {
    std::error_code ec;
    fs::create_directories(s.config.dataPath, ec);
    if (ec)
      Log::error("App: cannot create the data folder " + s.config.dataPath + ": " + ec.message());
    else
      s.dataFolderReady = true;
  }
  return s.config.dataPath;
}

std::string App::streamingAssetsPath() { return ready().config.packagedPath; }

NetworkReachability App::internetReachability() { return ready().config.reachability; }
void App::setInternetReachability(NetworkReachability reachability) { ready().config.reachability = reachability; }

// Only stores the request. A second call before clearQuit() replaces the code of the first.
void App::quit(int code) {
  AppState& s = ready();
  s.quitRequested = true;
  s.quitCode = code;
}
bool App::quitRequested() { return ready().quitRequested; }
int App::quitCode() { return ready().quitCode; }
void App::clearQuit() {
  AppState& s = ready();
  s.quitRequested = false;
  s.quitCode = 0;
}

void App::openURL(std::string url) { ready().openedURLs.push_back(std::move(url)); }
const std::vector<std::string>& App::openedURLs() { return ready().openedURLs; }
void App::clearOpenedURLs() { ready().openedURLs.clear(); }

const std::string& App::deviceModel() { return ready().config.deviceModel; }
const std::string& App::deviceName() { return ready().config.deviceName; }

// The value is cached in the configuration after the first call. Asking for the folder first
// creates it, so the identifier has somewhere to go. A configure() call with an empty identifier
// drops the cache, and the next request reads the file of the new folder.
const std::string& App::deviceUniqueIdentifier() {
  AppState& s = ready();
  if (s.config.deviceUniqueIdentifier.empty())
    s.config.deviceUniqueIdentifier = loadOrCreateDeviceId(persistentDataPath());
  return s.config.deviceUniqueIdentifier;
}

const std::string& App::operatingSystem() { return ready().config.operatingSystem; }
int32_t App::systemMemorySize() { return ready().config.systemMemorySize; }
int32_t App::processorCount() { return ready().config.processorCount; }
const std::string& App::version() { return ready().config.version; }
const std::string& App::identifier() { return ready().config.identifier; }

int32_t App::screenWidth() { return ready().config.screenWidth; }
int32_t App::screenHeight() { return ready().config.screenHeight; }
float App::dpi() { return ready().config.screenDpi; }

void App::setScreenSize(int32_t width, int32_t height) {
  // One bad dimension refuses both, so width and height change only together.
  if (width <= 0 || height <= 0) {
    Log::warning("App: refused screen size " + std::to_string(width) + "x" + std::to_string(height));
    return;
  }
  AppState& s = ready();
  s.config.screenWidth = width;
  s.config.screenHeight = height;
}

int App::sleepTimeout() { return ready().sleepTimeout; }
void App::setSleepTimeout(int timeout) { ready().sleepTimeout = timeout; }

bool App::runInBackground() { return ready().runInBackground; }
void App::setRunInBackground(bool run) { ready().runInBackground = run; }

}  // namespace engine
