/*
 * Checks the process-wide App state through its static functions: its defaults, what the
 * environment, an AppConfig and the setters change about them, and what a reset puts back. The
 * fixture removes the variables concerned and points HOME at a temporary folder, so each test
 * begins from known values. A test that changes a variable afterwards calls App::reset() or
 * App::configure() before it reads App again. The environment belongs to the whole process too, so
 * it is saved before a test and restored after it.
 */
#include "engine/core/App.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/core/Log.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using engine::App;
using engine::AppConfig;
using engine::NetworkReachability;
using engine::RuntimePlatform;
using engine::SystemLanguage;

namespace {

// SetUp and TearDown both walk this list, so a variable that a test sets must be named here, or
// its value leaks into the tests that run later.
const char* const kEnvVars[] = {"HALVORN_LANG", "LC_ALL",        "LC_MESSAGES",      "LANG",
                                "HALVORN_DATA", "XDG_DATA_HOME", "HALVORN_PACKAGED", "HOME"};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_);
    // The value is copied into saved_ before unsetenv, after which the pointer from getenv may no
    // longer be valid. A variable that was absent gets no entry, which keeps it apart from one
    // that was set but empty.
    for (const char* name : kEnvVars) {
      if (const char* v = std::getenv(name)) saved_[name] = v;
      unsetenv(name);
    }
    setenv("HOME", tmp_.c_str(), 1);
    // Comes after the environment is prepared, so that App starts from the cleaned variables and
    // the temporary HOME.
    App::reset();
  }

  void TearDown() override {
    // No entry in saved_ means the variable did not exist before the test, so it is removed again
    // rather than set to an empty string.
    for (const char* name : kEnvVars) {
      auto it = saved_.find(name);
      if (it == saved_.end())
        unsetenv(name);
      else
        setenv(name, it->second.c_str(), 1);
    }
    App::reset();
  }

  testsupport::TempDir dir_{"halvorn-app"};
  // Initialised from dir_, so it has to stay declared after it: members are built in declaration
  // order.
  fs::path tmp_ = dir_.path;
  std::map<std::string, std::string> saved_;
};

TEST_F(AppTest, DefaultsComeFromTheEnvironment) {
  EXPECT_EQ(App::platform(), RuntimePlatform::LinuxPlayer);
  EXPECT_FALSE(App::isMobilePlatform());
  EXPECT_FALSE(App::isEditor());
  EXPECT_EQ(App::systemLanguage(), SystemLanguage::Unknown);  // no locale variables at all
  EXPECT_EQ(App::internetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
  EXPECT_EQ(App::screenWidth(), 1280);
  EXPECT_EQ(App::screenHeight(), 720);
  EXPECT_FLOAT_EQ(App::dpi(), 96.f);
  EXPECT_EQ(App::sleepTimeout(), engine::SleepTimeout::SystemSetting);
  EXPECT_FALSE(App::runInBackground());
  EXPECT_FALSE(App::quitRequested());
  EXPECT_TRUE(App::openedURLs().empty());
  // With HALVORN_PACKAGED unset the folder is "packaged" below the working directory of the test
  // process.
  EXPECT_EQ(App::streamingAssetsPath(), (fs::current_path() / "packaged").string());

  fs::path expected = tmp_ / ".local/share/halvorn";
  // Has to run before persistentDataPath(), because that getter creates the folder.
  EXPECT_FALSE(fs::exists(expected));
  EXPECT_EQ(App::persistentDataPath(), expected.string());
  EXPECT_TRUE(fs::is_directory(expected)) << "created when first asked for";

  // These values depend on the machine, so only their presence or a lower bound is checked.
  EXPECT_FALSE(App::deviceModel().empty());
  EXPECT_FALSE(App::deviceName().empty());
  EXPECT_FALSE(App::operatingSystem().empty());
  EXPECT_GT(App::systemMemorySize(), 0);
  EXPECT_GE(App::processorCount(), 1);
  EXPECT_FALSE(App::version().empty());
  EXPECT_FALSE(App::identifier().empty());
}

TEST_F(AppTest, FolderVariablesInOrderOfPrecedence) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string data;  // relative to tmp_
  };
  const std::string abs = tmp_.string();
  // XDG_DATA_HOME is a parent to which "halvorn" is appended, while HALVORN_DATA names the folder
  // itself: "/xdg" gives "xdg/halvorn", but "/own" gives "own". HALVORN_DATA wins when both are
  // set, and its trailing slash is dropped.
  const Case cases[] = {
      {{}, ".local/share/halvorn"},
      {{{"XDG_DATA_HOME", abs + "/xdg"}}, "xdg/halvorn"},
      {{{"XDG_DATA_HOME", "relative/xdg"}}, ".local/share/halvorn"},  // relative XDG is ignored
      {{{"XDG_DATA_HOME", abs + "/xdg"}, {"HALVORN_DATA", abs + "/own"}}, "own"},
      {{{"HALVORN_DATA", abs + "/own/"}}, "own"},
  };
  for (const auto& c : cases) {
    // A row sets only the variables it names, so both are cleared first; otherwise the last row
    // would still see the XDG_DATA_HOME of the row before it.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HALVORN_DATA");
    for (const auto& [k, v] : c.env) setenv(k.c_str(), v.c_str(), 1);
    App::reset();
    EXPECT_EQ(App::persistentDataPath(), (tmp_ / c.data).string());
  }

  setenv("HALVORN_PACKAGED", (abs + "/pkg").c_str(), 1);
  App::reset();
  EXPECT_EQ(App::streamingAssetsPath(), abs + "/pkg");

  // HALVORN_DATA from the last row and HALVORN_PACKAGED from above are still set here, so this
  // shows that explicit paths win over the variables.
  AppConfig config;
  config.dataPath = abs + "/explicit";
  config.packagedPath = abs + "/explicit-pkg";
  App::configure(config);
  EXPECT_EQ(App::persistentDataPath(), abs + "/explicit");
  EXPECT_EQ(App::streamingAssetsPath(), abs + "/explicit-pkg");
  EXPECT_EQ(App::config().dataPath, abs + "/explicit");
}

TEST_F(AppTest, LanguageFromLocaleNames) {
  // For Chinese the script or the region decides, and the script wins: zh_Hans_HK is simplified
  // although zh_HK is traditional. Both '-' and '_' separate the parts, and a codeset after '.' or
  // a modifier after '@' makes no difference. Full language names are accepted as well, also in
  // lower case.
  const std::pair<const char*, SystemLanguage> table[] = {
      {"zh_CN.UTF-8", SystemLanguage::ChineseSimplified},
      {"zh_SG", SystemLanguage::ChineseSimplified},
      {"zh-Hans", SystemLanguage::ChineseSimplified},
      {"zh_Hans_HK", SystemLanguage::ChineseSimplified},
      {"zh_TW.Big5", SystemLanguage::ChineseTraditional},
      {"zh_HK", SystemLanguage::ChineseTraditional},
      {"zh-Hant", SystemLanguage::ChineseTraditional},
      {"zh-hant-TW", SystemLanguage::ChineseTraditional},
      {"zh", SystemLanguage::Chinese},
      {"en", SystemLanguage::English},
      {"en_US.UTF-8", SystemLanguage::English},
      {"en_GB@euro", SystemLanguage::English},
      {"de_DE", SystemLanguage::German},
      {"fr_CA", SystemLanguage::French},
      {"ja_JP.eucJP", SystemLanguage::Japanese},
      {"ko_KR", SystemLanguage::Korean},
      {"pt_BR", SystemLanguage::Portuguese},
      {"ru_RU", SystemLanguage::Russian},
      {"es_ES", SystemLanguage::Spanish},
      {"nb_NO", SystemLanguage::Norwegian},
      {"he_IL", SystemLanguage::Hebrew},
      {"iw_IL", SystemLanguage::Hebrew},
      {"hu_HU", SystemLanguage::Hungarian},
      {"sr_RS", SystemLanguage::SerboCroatian},
      {"vi_VN", SystemLanguage::Vietnamese},
      {"af_ZA", SystemLanguage::Afrikaans},
      {"English", SystemLanguage::English},
      {"chinesetraditional", SystemLanguage::ChineseTraditional},
      {"C", SystemLanguage::Unknown},
      {"POSIX", SystemLanguage::Unknown},
      {"xx_YY", SystemLanguage::Unknown},
      {"", SystemLanguage::Unknown},
  };
  for (const auto& [locale, language] : table) EXPECT_EQ(App::languageFromLocale(locale), language) << locale;

  EXPECT_STREQ(App::languageName(SystemLanguage::ChineseSimplified), "ChineseSimplified");
  // Pins the numbers behind the enumerators, so inserting or reordering languages ahead of these
  // fails here.
  EXPECT_EQ(static_cast<int>(SystemLanguage::Chinese), 6);
  EXPECT_EQ(static_cast<int>(SystemLanguage::English), 10);
  EXPECT_EQ(static_cast<int>(SystemLanguage::Unknown), 42);
}

TEST_F(AppTest, LanguageVariablesInOrderOfPrecedence) {
  struct Case {
    std::map<std::string, std::string> env;
    SystemLanguage expected;
  };
  // Each row adds a stronger variable: LC_MESSAGES beats LANG, LC_ALL beats both, and HALVORN_LANG
  // beats LC_ALL. Empty values end up as Unknown.
  const Case cases[] = {
      {{{"LANG", "zh_TW.UTF-8"}}, SystemLanguage::ChineseTraditional},
      {{{"LANG", "zh_TW.UTF-8"}, {"LC_MESSAGES", "de_DE"}}, SystemLanguage::German},
      {{{"LANG", "zh_TW.UTF-8"}, {"LC_ALL", "fr_FR"}, {"LC_MESSAGES", "de_DE"}}, SystemLanguage::French},
      {{{"LC_ALL", "fr_FR"}, {"HALVORN_LANG", "zh_CN"}}, SystemLanguage::ChineseSimplified},
      {{{"LANG", ""}, {"LC_ALL", ""}}, SystemLanguage::Unknown},
  };
  for (const auto& c : cases) {
    // Clears what the previous row set, since a leftover stronger variable would hide the one
    // under test.
    for (const char* n : {"HALVORN_LANG", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(n);
    for (const auto& [k, v] : c.env) setenv(k.c_str(), v.c_str(), 1);
    App::reset();
    EXPECT_EQ(App::systemLanguage(), c.expected);
  }

  // A configured language wins over every variable, and the setter over both.
  setenv("HALVORN_LANG", "ja", 1);
  AppConfig config;
  config.language = SystemLanguage::Korean;
  App::configure(config);
  EXPECT_EQ(App::systemLanguage(), SystemLanguage::Korean);
  App::setSystemLanguage(SystemLanguage::Thai);
  EXPECT_EQ(App::systemLanguage(), SystemLanguage::Thai);
  // The setter writes through to the stored configuration, so config() reports Thai and no longer
  // the Korean it was given.
  EXPECT_EQ(App::config().language, SystemLanguage::Thai);
}

TEST_F(AppTest, PlatformKinds) {
  // Columns are the platform, whether it is mobile and whether it is an editor; no platform here
  // is both.
  const std::tuple<RuntimePlatform, bool, bool> table[] = {
      {RuntimePlatform::Android, true, false},       {RuntimePlatform::IPhonePlayer, true, false},
      {RuntimePlatform::LinuxPlayer, false, false},  {RuntimePlatform::WindowsPlayer, false, false},
      {RuntimePlatform::OSXPlayer, false, false},    {RuntimePlatform::LinuxEditor, false, true},
      {RuntimePlatform::WindowsEditor, false, true}, {RuntimePlatform::OSXEditor, false, true},
  };
  for (const auto& [platform, mobile, editor] : table) {
    App::setPlatform(platform);
    EXPECT_EQ(App::platform(), platform);
    EXPECT_EQ(App::isMobilePlatform(), mobile) << static_cast<int>(platform);
    EXPECT_EQ(App::isEditor(), editor) << static_cast<int>(platform);
  }
  AppConfig config;
  // The loop ended on OSXEditor, which is not mobile, so the true below can only come from this
  // configuration.
  config.platform = RuntimePlatform::Android;
  App::configure(config);
  EXPECT_TRUE(App::isMobilePlatform());
  App::reset();
  EXPECT_EQ(App::platform(), RuntimePlatform::LinuxPlayer);
}

TEST_F(AppTest, QuitAndURLsAreRecordedOnly) {
  // A quit is just a flag and a code: the process goes on, and clearQuit() puts both back.
  App::quit(3);
  EXPECT_TRUE(App::quitRequested());
  EXPECT_EQ(App::quitCode(), 3);
  App::clearQuit();
  EXPECT_FALSE(App::quitRequested());
  EXPECT_EQ(App::quitCode(), 0);
  App::quit();
  EXPECT_TRUE(App::quitRequested());
  EXPECT_EQ(App::quitCode(), 0);

  // A URL that a shell would act upon is only recorded.
  fs::path marker = tmp_ / "touched";
  std::string url = "https://example.org/?a=1;touch " + marker.string() + " #$(id)";
  App::openURL(url);
  App::openURL("market://details?id=x");
  ASSERT_EQ(App::openedURLs().size(), 2u);
  EXPECT_EQ(App::openedURLs()[0], url);
  EXPECT_FALSE(fs::exists(marker));

  // Even a default configuration starts a new state: the pending quit and the recorded URLs are
  // dropped.
  App::configure(AppConfig{});
  EXPECT_FALSE(App::quitRequested());
  EXPECT_TRUE(App::openedURLs().empty());
}

TEST_F(AppTest, SettableState) {
  App::setInternetReachability(NetworkReachability::NotReachable);
  EXPECT_EQ(App::internetReachability(), NetworkReachability::NotReachable);
  App::setInternetReachability(NetworkReachability::ReachableViaCarrierDataNetwork);
  EXPECT_EQ(App::internetReachability(), NetworkReachability::ReachableViaCarrierDataNetwork);

  App::setScreenSize(1920, 1080);
  EXPECT_EQ(App::screenWidth(), 1920);
  EXPECT_EQ(App::screenHeight(), 1080);
  engine::Log::setEcho(false);
  // A size is refused as a whole when either side is zero or negative. After 0x500 and 800x-1 the
  // screen is still 1920x1080; the valid 800 is not taken over by itself.
  App::setScreenSize(0, 500);
  App::setScreenSize(800, -1);
  engine::Log::setEcho(true);
  EXPECT_EQ(App::screenWidth(), 1920);
  EXPECT_EQ(App::screenHeight(), 1080);

  App::setSleepTimeout(engine::SleepTimeout::NeverSleep);
  EXPECT_EQ(App::sleepTimeout(), -1);
  App::setSleepTimeout(30);
  EXPECT_EQ(App::sleepTimeout(), 30);
  App::setRunInBackground(true);
  EXPECT_TRUE(App::runInBackground());

  // The values differ from the defaults and from what was set above, so a getter that ignored the
  // configuration would show up: the width has to go from 1920 to 750.
  AppConfig config;
  config.screenWidth = 750;
  config.screenHeight = 1334;
  config.screenDpi = 326.f;
  config.deviceModel = "iPhone8,1";
  config.systemMemorySize = 2048;
  config.processorCount = 2;
  config.version = "2.3.4";
  config.identifier = "com.example.game";
  App::configure(config);
  EXPECT_EQ(App::screenWidth(), 750);
  EXPECT_EQ(App::screenHeight(), 1334);
  EXPECT_FLOAT_EQ(App::dpi(), 326.f);
  EXPECT_EQ(App::deviceModel(), "iPhone8,1");
  EXPECT_EQ(App::systemMemorySize(), 2048);
  EXPECT_EQ(App::processorCount(), 2);
  EXPECT_EQ(App::version(), "2.3.4");
  EXPECT_EQ(App::identifier(), "com.example.game");

  App::reset();
  EXPECT_EQ(App::sleepTimeout(), engine::SleepTimeout::SystemSetting);
  EXPECT_FALSE(App::runInBackground());
  EXPECT_EQ(App::screenWidth(), 1280);
}

TEST_F(AppTest, DeviceIdentifierIsStablePerDataFolder) {
  // Configures App without an identifier, which drops the one held in memory; the next request has
  // to go to the data folder.
  auto configureData = [](const fs::path& p) {
    AppConfig config;
    config.dataPath = p.string();
    App::configure(config);
  };
  configureData(tmp_ / "one");
  std::string first = App::deviceUniqueIdentifier();
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Asking for the identifier also stores it in the configuration.
  EXPECT_EQ(App::config().deviceUniqueIdentifier, first);

  configureData(tmp_ / "one");
  EXPECT_EQ(App::deviceUniqueIdentifier(), first) << "read back from the data folder";

  configureData(tmp_ / "two");
  std::string second = App::deviceUniqueIdentifier();
  EXPECT_NE(second, first);

  // A damaged identifier file is replaced by a fresh identifier.
  { std::ofstream(tmp_ / "one" / "device-id") << "not an id"; }
  // Without configuring again, the identifier still held in memory would hide the damaged file.
  configureData(tmp_ / "one");
  std::string third = App::deviceUniqueIdentifier();
  EXPECT_EQ(third.size(), 32u);
  EXPECT_NE(third, first);
  // Shows that the replacement was written to the folder and not just kept in memory.
  configureData(tmp_ / "one");
  EXPECT_EQ(App::deviceUniqueIdentifier(), third);

  AppConfig given;
  given.dataPath = (tmp_ / "one").string();
  // Folder "one" still holds a valid identifier, yet the given one wins and is returned as it is,
  // though it is not 32 hex digits.
  given.deviceUniqueIdentifier = "given-id";
  App::configure(given);
  EXPECT_EQ(App::deviceUniqueIdentifier(), "given-id");
}

}  // namespace
