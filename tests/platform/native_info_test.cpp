// NativeInfo and InstallApp over the desktop device plugin.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/App.h"
#include "platform/DevicePlugin.h"
#include "platform/InstallApp.h"
#include "platform/NativeInfo.h"
#include "platform_test_support.h"
#include "util/MD5Hash.h"

using namespace halvorn;
using platform_test::TempData;

namespace {

// Checks the device facts and app install requests that pass through a replaceable device plugin.
// install puts a DesktopDevicePlugin with chosen settings into the global slot and keeps a
// borrowed pointer, through which a test reads the calls the plugin recorded; installing again
// stands for the next run of the program. TearDown takes the plugin out and resets the hardware
// info, because both are global and would otherwise reach the next test. The last test needs no
// plugin and reads the settings from environment variables.
class NativeInfoTest : public ::testing::Test {
 protected:
  DesktopDevicePlugin& install(DesktopDeviceSettings s = {}) {
    auto p = std::make_unique<DesktopDevicePlugin>(std::move(s));
    plugin_ = p.get();
    SetDevicePlugin(std::move(p));
    return *plugin_;
  }
  void TearDown() override {
    SetDevicePlugin(nullptr);
    NativeInfo::SetHardwareInfo(std::nullopt);
  }
  TempData data;
  DesktopDevicePlugin* plugin_ = nullptr;
};

TEST_F(NativeInfoTest, NewDeviceIdIsStableHexOfBothIdentifiers) {
  install();
  const std::string uuid = NativeInfo::GetDeviceID();
  // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << uuid;
  const std::string id = NativeInfo::GetNewDeviceID();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  // The new id is the MD5 of the stored uuid, a "|" and the engine's own identifier, so it changes
  // if either of the two does.
  EXPECT_EQ(id, MD5Hash::Get(uuid + "|" + engine::App::deviceUniqueIdentifier()));
  EXPECT_EQ(NativeInfo::GetNewDeviceID(), id);

  // A new plugin on the same data folder (the next run) finds the stored uuid.
  install();
  EXPECT_EQ(NativeInfo::GetDeviceID(), uuid);
  EXPECT_EQ(NativeInfo::GetNewDeviceID(), id);

  // A uuid from the settings is used as given.
  DesktopDeviceSettings s;
  s.uuid = "given-uuid";
  install(s);
  // The text does not have the form of a UUID and is still returned unchanged: the check applied
  // to the stored file does not apply to the setting.
  EXPECT_EQ(NativeInfo::GetDeviceID(), "given-uuid");
  // MD5 of "given-uuid|0123456789abcdef0123456789abcdef", worked out apart from this code.
  EXPECT_EQ(NativeInfo::GetNewDeviceID(), "80dc29e77fd9f4de4f7bf7a0d2be4655");
}

TEST_F(NativeInfoTest, DamagedUuidFileIsReplaced) {
  // Has to be in place before the id is first asked for, so that the plugin meets the damaged text
  // instead of an empty folder.
  data.write("native-uuid", "not a uuid\n");
  install();
  const std::string uuid = NativeInfo::GetDeviceID();
  // 32 hex digits and 4 hyphens make 36 characters; the damaged text is much shorter.
  EXPECT_EQ(uuid.size(), 36u);
  install();
  // Another plugin returns the same uuid, so the replacement was written to the file and not just
  // kept in memory.
  EXPECT_EQ(NativeInfo::GetDeviceID(), uuid);
}

TEST_F(NativeInfoTest, SystemVersionModelAndIdentifier) {
  DesktopDeviceSettings s;
  s.systemVersion = 29;
  install(s);
  EXPECT_EQ(NativeInfo::GetOperateSystemVer(), "29");
  EXPECT_EQ(NativeInfo::GetDeviceModel(), engine::App::deviceModel());
  EXPECT_EQ(NativeInfo::GetBundleIdentifier(), engine::App::identifier());
}

TEST_F(NativeInfoTest, ActivityCallsNeedAnActivity) {
  for (bool activity : {true, false}) {
    DesktopDeviceSettings s;
    s.hasActivity = activity;
    auto& p = install(s);
    NativeInfo::Vibrate(250, 128);
    NativeInfo::SetClipText("copy \"me\"");
    if (activity) {
      // Arguments are recorded as text, so the numbers 250 and 128 appear as "250" and "128".
      // Without an activity neither call is recorded and the clipboard text stays empty.
      EXPECT_EQ(p.calls(), (std::vector<PluginCall>{{"NativeInfo", "ShakePhoneFunc", {"250", "128"}},
                                                    {"NativeInfo", "SetClipText", {"copy \"me\""}}}));
      EXPECT_EQ(p.clipText(), "copy \"me\"");
    } else {
      EXPECT_TRUE(p.calls().empty());
      EXPECT_EQ(p.clipText(), "");
    }
  }
}

TEST_F(NativeInfoTest, InstallAppRecordsEveryRequest) {
  DesktopDeviceSettings s;
  s.markets = {"com.android.vending"};
  auto& p = install(s);
  // The engine keeps its list of opened URLs outside the plugin, so entries from earlier code have
  // to be cleared before the exact comparison below.
  engine::App::clearOpenedURLs();
  InstallApp::ShowToast("下载完成");
  InstallApp::ChangeApkFileMode("/data/new.apk");
  // Spaces and the semicolon stay part of one argument; the path is recorded exactly as given.
  InstallApp::InstallApk("/data/new.apk; rm -rf /");
  InstallApp::OpenBrowser("https://example.invalid/a?b=1&c=2");
  InstallApp::GoMarket("com.halvorn.game");
  // The answer comes from the markets list in the settings. The question is recorded whether the
  // answer is yes or no.
  EXPECT_TRUE(InstallApp::isMarketAvailable("com.android.vending"));
  EXPECT_FALSE(InstallApp::isMarketAvailable("com.other.market"));
  EXPECT_EQ(p.calls(), (std::vector<PluginCall>{
                           {"InstallApp", "ShowToast", {"下载完成"}},
                           {"InstallApp", "ChangeApkFileMode", {"/data/new.apk"}},
                           {"InstallApp", "InstallApk", {"/data/new.apk; rm -rf /"}},
                           {"InstallApp", "OpenBrowser", {"https://example.invalid/a?b=1&c=2"}},
                           {"InstallApp", "GoMarket", {"com.halvorn.game"}},
                           {"InstallApp", "isMarketAvailable", {"com.android.vending"}},
                           {"InstallApp", "isMarketAvailable", {"com.other.market"}},
                       }));
  // Only recorded: the URL goes to the engine's record, nothing is run.
  EXPECT_EQ(engine::App::openedURLs(), std::vector<std::string>{"https://example.invalid/a?b=1&c=2"});
  p.clearCalls();
  EXPECT_TRUE(p.calls().empty());
}

TEST_F(NativeInfoTest, DeviceDetailIsValidJsonWithEveryValueEscaped) {
  DesktopDeviceSettings s;
  s.systemVersion = 30;
  install(s);
  NativeHardwareInfo hw;
  hw.processorType = "CPU \"Turbo\" \\ 3GHz";
  hw.graphicsMemorySize = 512;
  hw.graphicsDeviceName = "GPU\tone\nline";
  hw.graphicsDeviceType = "Vulkan";
  hw.graphicsDeviceVersion = "Vulkan 1.3 </script>";
  NativeInfo::SetHardwareInfo(hw);

  // The control character text is built with an explicit length of 5: a, 0x01, 0x1f, a quote and
  // b. In the last case 0xff and 0xfe are not UTF-8, and each becomes the replacement character
  // U+FFFD, which is the bytes ef bf bd.
  struct Case {
    const char* name;
    std::string deviceName;
    std::string expectName;  // as read back
  } cases[] = {
      {"plain", "phone", "phone"},
      {"quotes and backslashes", R"(Bob's "phone" \ C:\x)", R"(Bob's "phone" \ C:\x)"},
      {"control characters", std::string("a\x01\x1f\"b", 5), std::string("a\x01\x1f\"b", 5)},
      {"unicode", "张三的手机", "张三的手机"},
      {"not UTF-8", "bad\xff\xfe", "bad\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    // Starts from the current configuration so that only the two names change and the other values
    // stay comparable.
    engine::AppConfig config = engine::App::config();
    config.deviceName = c.deviceName;
    config.deviceModel = "Model \"X\"";
    engine::App::configure(config);
    const std::string text = NativeInfo::GetDeviceDetail();
    // With false as the last argument, broken JSON gives a discarded value instead of an
    // exception, so the assertion below can print the text. The ordered type keeps the keys as
    // they stand in the text; the plain json type would sort them.
    auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << c.name << ": " << text;
    ASSERT_TRUE(doc.is_object()) << c.name;
    std::vector<std::string> keys;
    for (auto& [k, v] : doc.items()) {
      keys.push_back(k);
      // Numbers are written as strings as well: a memory size of 512 is read back as "512".
      EXPECT_TRUE(v.is_string()) << c.name << " " << k;
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"operatingSystem", "processorType", "processorCount", "systemMemorySize",
                                        "deviceUniqueIdentifier", "deviceName", "deviceModel", "graphicsMemorySize",
                                        "graphicsDeviceName", "graphicsDeviceType", "graphicsDeviceVersion"}))
        << c.name;
    EXPECT_EQ(doc["deviceName"], c.expectName) << c.name;
    // This is the plugin's system version, 30, as text.
    EXPECT_EQ(doc["operatingSystem"], "30");
    EXPECT_EQ(doc["processorType"], hw.processorType);
    EXPECT_EQ(doc["processorCount"], std::to_string(engine::App::processorCount()));
    EXPECT_EQ(doc["systemMemorySize"], std::to_string(engine::App::systemMemorySize()));
    EXPECT_EQ(doc["deviceUniqueIdentifier"], engine::App::deviceUniqueIdentifier());
    EXPECT_EQ(doc["deviceModel"], "Model \"X\"");
    EXPECT_EQ(doc["graphicsMemorySize"], "512");
    EXPECT_EQ(doc["graphicsDeviceName"], hw.graphicsDeviceName);
    EXPECT_EQ(doc["graphicsDeviceType"], "Vulkan");
    EXPECT_EQ(doc["graphicsDeviceVersion"], hw.graphicsDeviceVersion);
    // Compact: no white space between tokens.
    EXPECT_EQ(text.substr(0, 20), "{\"operatingSystem\":\"") << c.name;
    // dump without an indent writes the compact form, so equality also covers spacing, key order
    // and the way each character is escaped.
    EXPECT_EQ(doc.dump(), text) << c.name;
  }
}

TEST_F(NativeInfoTest, DesktopHardwareDefaults) {
  // No hardware info is set here, so these are the built-in values. That holds after other tests
  // too, because TearDown sets the info back to nullopt.
  const NativeHardwareInfo& hw = NativeInfo::HardwareInfo();
  EXPECT_EQ(hw.graphicsDeviceType, "Null");
  EXPECT_EQ(hw.graphicsMemorySize, 0);
}

TEST(DesktopDeviceSettings, FromEnvironment) {
  setenv("HALVORN_NATIVE_UUID", "env-uuid", 1);
  setenv("HALVORN_NATIVE_OS_VER", "33", 1);
  setenv("HALVORN_NATIVE_ACTIVITY", "0", 1);
  // The empty entry between the two commas is dropped, which leaves two markets.
  setenv("HALVORN_NATIVE_MARKETS", "a.market,,b.market", 1);
  auto s = DesktopDeviceSettings::fromEnvironment();
  EXPECT_EQ(s.uuid, "env-uuid");
  EXPECT_EQ(s.systemVersion, 33);
  EXPECT_FALSE(s.hasActivity);
  EXPECT_EQ(s.markets, (std::vector<std::string>{"a.market", "b.market"}));
  setenv("HALVORN_NATIVE_OS_VER", "33x", 1);
  // As with other numbers, trailing text spoils the value: "33x" gives the default 0, not 33.
  EXPECT_EQ(DesktopDeviceSettings::fromEnvironment().systemVersion, 0);
  for (const char* v :
       {"HALVORN_NATIVE_UUID", "HALVORN_NATIVE_OS_VER", "HALVORN_NATIVE_ACTIVITY", "HALVORN_NATIVE_MARKETS"})
    unsetenv(v);
  auto d = DesktopDeviceSettings::fromEnvironment();
  EXPECT_EQ(d.uuid, "");
  // An activity is assumed unless the variable turns it off, as the "0" above did.
  EXPECT_TRUE(d.hasActivity);
  EXPECT_TRUE(d.markets.empty());
}

}  // namespace
