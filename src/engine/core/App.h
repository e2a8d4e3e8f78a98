#pragma once
// The running application: platform, language, folders, reachability, quit and URL requests,
// device information, screen and sleep settings.
//
// Main thread only. Everything is chosen once at start-up through `App::configure` (fields left
// empty are filled from the environment, see docs/engine-app.md) and may be changed afterwards by
// the setters, which the player and tests use to simulate another device.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class RuntimePlatform : int32_t {
  OSXEditor = 0,
  OSXPlayer = 1,
  WindowsPlayer = 2,
  WindowsEditor = 7,
  IPhonePlayer = 8,
  Android = 11,
  LinuxPlayer = 13,
  LinuxEditor = 16,
};

enum class SystemLanguage : int32_t {
  Afrikaans = 0,
  Arabic = 1,
  Basque = 2,
  Belarusian = 3,
  Bulgarian = 4,
  Catalan = 5,
  Chinese = 6,
  Czech = 7,
  Danish = 8,
  Dutch = 9,
  English = 10,
  Estonian = 11,
  Faroese = 12,
  Finnish = 13,
  French = 14,
  German = 15,
  Greek = 16,
  Hebrew = 17,
  Hungarian = 18,
  Icelandic = 19,
  Indonesian = 20,
  Italian = 21,
  Japanese = 22,
  Korean = 23,
  Latvian = 24,
  Lithuanian = 25,
  Norwegian = 26,
  Polish = 27,
  Portuguese = 28,
  Romanian = 29,
  Russian = 30,
  SerboCroatian = 31,
  Slovak = 32,
  Slovenian = 33,
  Spanish = 34,
  Swedish = 35,
  Thai = 36,
  Turkish = 37,
  Ukrainian = 38,
  Vietnamese = 39,
  ChineseSimplified = 40,
  ChineseTraditional = 41,
  Unknown = 42,
};

enum class NetworkReachability : int32_t {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaLocalAreaNetwork = 2,
};

// Values for App::setSleepTimeout besides a number of seconds.
struct SleepTimeout {
  static constexpr int NeverSleep = -1;
  static constexpr int SystemSetting = -2;
};

#if defined(_WIN32)
inline constexpr RuntimePlatform kDesktopPlatform = RuntimePlatform::WindowsPlayer;
#elif defined(__APPLE__)
inline constexpr RuntimePlatform kDesktopPlatform = RuntimePlatform::OSXPlayer;
#else
inline constexpr RuntimePlatform kDesktopPlatform = RuntimePlatform::LinuxPlayer;
#endif

// Start-up settings. Empty strings, zero counts and an absent language mean "detect".
struct AppConfig {
  RuntimePlatform platform = kDesktopPlatform;
  std::optional<SystemLanguage> language;  // else HALVORN_LANG, LC_ALL, LC_MESSAGES, LANG
  std::string dataPath;      // writable; else $HALVORN_DATA, $XDG_DATA_HOME/halvorn, ~/.local/share/halvorn
  std::string packagedPath;  // read-only packaged files; else $HALVORN_PACKAGED or ./packaged
  NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;

  std::string deviceModel;             // else the machine's product name, or "PC"
  std::string deviceName;              // else the host name
  std::string deviceUniqueIdentifier;  // else 32 hex digits generated once per data folder
  std::string operatingSystem;         // else e.g. "Linux 6.1.0-18-amd64 64bit"
  int32_t systemMemorySize = 0;        // megabytes; else detected
  int32_t processorCount = 0;          // else detected

  int32_t screenWidth = 1280;  // pixels
  int32_t screenHeight = 720;
  float screenDpi = 96.f;

  std::string version = "1.0";
  std::string identifier = "com.halvorn.game";  // bundle identifier
};

class App {
 public:
  // Replaces the configuration (detecting what it leaves empty) and clears quit and URL records.
  static void configure(const AppConfig& config);
  // The effective configuration, with detected values filled in (the device identifier is filled
  // in once it has been asked for). One object for the process, updated in place: the reference
  // stays valid and always reads the current values.
  static const AppConfig& config();
  // Back to a configuration detected from the environment alone, with every runtime record cleared.
  static void reset();

  static RuntimePlatform platform();
  static void setPlatform(RuntimePlatform platform);
  static bool isMobilePlatform();  // Android, iPhone
  static bool isEditor();          // any editor platform

  static SystemLanguage systemLanguage();
  static void setSystemLanguage(SystemLanguage language);
  // Maps a locale name ("zh_CN.UTF-8", "zh-Hant", "pt_BR", "en") or a language name ("English")
  // to a language; Unknown when it names none.
  static SystemLanguage languageFromLocale(std::string_view locale);
  static const char* languageName(SystemLanguage language);

  // Absolute path of the writable data folder, created when first asked for.
  static std::string persistentDataPath();
  // Absolute path of the read-only packaged-files folder.
  static std::string streamingAssetsPath();

  static NetworkReachability internetReachability();
  static void setInternetReachability(NetworkReachability reachability);

  // Records a quit request; the frame loop reads it and ends the run with the code.
  static void quit(int code = 0);
  static bool quitRequested();
  static int quitCode();
  static void clearQuit();

  // Records the URL for whoever hands it to the platform; nothing is executed here.
  static void openURL(std::string url);
  static const std::vector<std::string>& openedURLs();
  static void clearOpenedURLs();

  static const std::string& deviceModel();
  static const std::string& deviceName();
  // Stable per data folder: generated on first use and stored in "device-id" there.
  static const std::string& deviceUniqueIdentifier();
  static const std::string& operatingSystem();
  static int32_t systemMemorySize();  // megabytes
  static int32_t processorCount();

  static const std::string& version();
  static const std::string& identifier();

  static int32_t screenWidth();
  static int32_t screenHeight();
  static float dpi();
  // Non-positive sizes are refused (logged) and leave the size unchanged.
  static void setScreenSize(int32_t width, int32_t height);

  // Seconds of inactivity before the screen dims, or SleepTimeout::NeverSleep / SystemSetting.
  static int sleepTimeout();
  static void setSleepTimeout(int timeout);

  // Whether the frame loop keeps running while the application is not focused (default false).
  static bool runInBackground();
  static void setRunInBackground(bool run);
};

}  // namespace engine
