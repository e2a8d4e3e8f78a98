// The update pipeline's plain calculations: server records, version comparison, the new-package
// list, the diff, size texts, checked path formats and the log-upload body.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <string>
#include <vector>

#include "update/NetReachability.h"
#include "update/UpdateGame.h"
#include "update/UpdatePlan.h"
#include "update/UpdateRecords.h"

namespace {

using namespace halvorn;

// Builds the key-value text that "scriptHash" and "resHash" carry as a JSON string. It holds a
// single platform, so reading it for another platform finds no hash, which is how the iOS case
// below provokes a format error.
std::string hashMap(const std::string& platform, const std::string& hash) { return WriteKeyValues({{platform, hash}}); }

// A complete version record for Android with the given overrides (key -> raw JSON value, or
// erased with an empty value).
std::string versionRecord(const std::vector<std::pair<std::string, std::string>>& changes = {}) {
  nlohmann::ordered_json j = {
      {"version", "1.0.3.13.1"},
      {"resVer2", "2"},
      {"update", "/update/{0}/{2}/{1}/"},
      {"down", ""},
      {"scriptHash", hashMap("Android", "s-hash")},
      {"resHash", hashMap("Android", "r-hash")},
      {"resPath", "Bundle/"},
      {"scriptPath", "Script/"},
      {"resListPath", "Check_Bundle.txt"},
      {"resListPathZip", "UpdateFile_Res.7z"},
      {"scriptListPath", "Check_Script.txt"},
      {"scriptListPathZip", "UpdateFile_Script.7z"},
  };
  // Values are parsed as raw JSON, so a string must bring its own quotes: "5" becomes a number,
  // "\"1\"" the string 1. The empty value is taken by the erase branch, so an empty JSON string
  // has to be passed as "\"\"".
  for (auto& [key, value] : changes) {
    if (value.empty())
      j.erase(key);
    else
      j[key] = nlohmann::ordered_json::parse(value);
  }
  return j.dump();
}

// The base record has neither "uploadLog" nor "uploadUrl", so both are added here. It has no
// "notify" either, and its absence reads as false without counting as a format error.
TEST(UpdateRecords, VersionRecordReadsEveryKeyAndThePlatformsHashes) {
  auto r = ReadVersionRecord(versionRecord({{"uploadLog", "\"1\""}, {"uploadUrl", "\"http://127.0.0.1:1/log\""}}),
                             "Android");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(r->formatError);
  EXPECT_EQ(r->version, "1.0.3.13.1");
  EXPECT_EQ(r->resVer2, "2");
  EXPECT_EQ(r->scriptHash, "s-hash");
  EXPECT_EQ(r->resHash, "r-hash");
  EXPECT_EQ(r->scriptListPathZip, "UpdateFile_Script.7z");
  EXPECT_EQ(r->uploadLog, "1");
  EXPECT_EQ(r->uploadUrl, "http://127.0.0.1:1/log");
  EXPECT_FALSE(r->notify);
}

// Two kinds of failure are kept apart: a JSON object with a missing or mistyped key still yields a
// record, with formatError set, while text that is no JSON object yields no record at all.
TEST(UpdateRecords, VersionRecordFormatErrors) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> changes;
  };
  const std::vector<Case> cases = {
      {"missing version", {{"version", ""}}},
      {"missing scriptListPathZip", {{"scriptListPathZip", ""}}},
      {"version not a string", {{"version", "5"}}},
      {"resHash without the platform", {{"resHash", nlohmann::json(hashMap("iOS", "x")).dump()}}},
      {"scriptHash not a map", {{"scriptHash", "\"nonsense\""}}},
  };
  for (const Case& c : cases) {
    auto r = ReadVersionRecord(versionRecord(c.changes), "Android");
    ASSERT_TRUE(r) << c.what;
    EXPECT_TRUE(r->formatError) << c.what;
    // Reading goes on after the bad key.
    EXPECT_EQ(r->scriptPath, "Script/") << c.what;
  }
  EXPECT_FALSE(ReadVersionRecord("[1,2]", "Android"));
  EXPECT_FALSE(ReadVersionRecord("not json", "Android"));
}

// The list is read leniently, the record strictly: the non-numeric "x" is dropped and a missing
// key means no channels, but a root that is not an object or a value that is not a string fails
// the whole read.
TEST(UpdateRecords, DefaultChannelMarksTheNumericChannels) {
  auto channels = ReadDefaultChannel(R"({"UseSelfChannel":"5,7,x"})");
  ASSERT_TRUE(channels);
  EXPECT_EQ(*channels, (std::set<int32_t>{5, 7}));
  EXPECT_TRUE(ReadDefaultChannel("{}")->empty());
  EXPECT_FALSE(ReadDefaultChannel("[]"));
  EXPECT_FALSE(ReadDefaultChannel(R"({"UseSelfChannel":5})"));
}

// The result has two layers. The outer one fails only when the text cannot be read; the inner one
// is empty when the text is readable but holds no configuration. Callers must therefore test both
// before using the host. Special entries are keyed by the first three version numbers, and a
// version without one gets the common entry.
TEST(UpdateRecords, HostConfigPrefersTheMainVersionsSpecialEntry) {
  ConfigSrcData common{"common.host", "cid", "ckey"}, special{"special.host", "sid", "skey"};
  std::vector<std::pair<std::string, ConfigSrcData>> specials = {{"1.0.3", special}};
  std::string both = ConfigSrcUtil::ToString(common, &specials);

  auto chosen = ChooseHostConfig(both, "1.0.3");
  ASSERT_TRUE(chosen && *chosen);
  EXPECT_EQ((*chosen)->resHost, "special.host");
  EXPECT_EQ((*chosen)->secretKey, "skey");

  chosen = ChooseHostConfig(both, "1.0.4");
  ASSERT_TRUE(chosen && *chosen);
  EXPECT_EQ((*chosen)->resHost, "common.host");

  chosen = ChooseHostConfig(ConfigSrcUtil::ToString(std::nullopt, nullptr), "1.0.3");
  ASSERT_TRUE(chosen);
  EXPECT_FALSE(*chosen);
  EXPECT_FALSE(ChooseHostConfig("{", "1.0.3"));
}

// The fifth announced number is matched against the channel, not against the fifth installed code;
// that code is matched against resVer2. So with 1.0.3.12.2 installed, "1.0.3.12.7" is current for
// channel 7 but a channel error for channel 1. A difference in the first three numbers asks for a
// new package, while a newer fourth number or resVer2 asks for a content update.
TEST(UpdateRecords, VersionComparison) {
  const InstalledCodes installed{1, 0, 3, 12, 2};
  struct Case {
    const char* version;
    const char* resVer2;
    int channel;
    VersionVerdict verdict;
  };
  const Case cases[] = {
      {"1.0.3.13.1", "2", 1, VersionVerdict::UpdateContent}, {"1.0.3.12.1", "3", 1, VersionVerdict::UpdateContent},
      {"1.0.4.12.1", "2", 1, VersionVerdict::NewPackage},    {"2.0.3.12.1", "2", 1, VersionVerdict::NewPackage},
      {"1.0.3.12.7", "2", 1, VersionVerdict::ChannelError},  {"1.0.3.12.7", "2", 7, VersionVerdict::Current},
      {"1.0.3.12.1", "2", 1, VersionVerdict::Current},
  };
  for (const Case& c : cases) {
    auto announced = ParseAnnouncedVersion(c.version, c.resVer2);
    ASSERT_TRUE(announced) << c.version;
    EXPECT_EQ(CompareVersion(installed, *announced, c.channel), c.verdict) << c.version << " channel " << c.channel;
  }
  // Exactly five numeric parts are required. An unreadable or empty part refuses the whole version
  // instead of counting as 0, and resVer2 must be a number as well.
  for (const char* bad : {"1.0.3.13", "1.0.3.13.1.2", "1.0.x.13.1", "", "1..3.13.1"})
    EXPECT_FALSE(ParseAnnouncedVersion(bad, "2")) << bad;
  EXPECT_FALSE(ParseAnnouncedVersion("1.0.3.13.1", "two"));
}

TEST(UpdateRecords, NewPackageListRules) {
  const std::string url = Base64Encode("/apk/{0}/game.apk");
  std::string escaped;
  // Base64 padding would break the rule of one "=" per field, and a bare "+" would be URL-decoded
  // to a space, so both are percent-escaped before the url goes into the list.
  for (char c : url) escaped += c == '=' ? std::string("%3D") : c == '+' ? std::string("%2B") : std::string(1, c);
  // Two entries for channel 7: the later wins. An entry without "channel" is for 1. A field
  // without exactly one "=" is skipped.
  const std::string down =
      "channel=7,type=1,url=" + escaped + "|channel=7,type=2,package=com.game|type=3,url=" + escaped + ",bad,a=b=c";
  // The later entry replaces the earlier one whole, with no merging of fields: the url of the
  // first channel 7 entry is gone because the second has none.
  NewPackageEntry seven = ChooseNewPackage(down, 7);
  EXPECT_EQ(seven.type, "2");
  EXPECT_EQ(seven.package, "com.game");
  EXPECT_EQ(seven.url, "");
  NewPackageEntry one = ChooseNewPackage(down, 1);
  EXPECT_EQ(one.type, "3");
  EXPECT_EQ(one.url, "/apk/{0}/game.apk");
  NewPackageEntry none = ChooseNewPackage(down, 9);
  EXPECT_TRUE(none.type.empty() && none.url.empty() && none.package.empty());
  // A url that cannot be decoded is left empty rather than passed on in its raw form.
  EXPECT_EQ(ChooseNewPackage("type=3,url=%zz", 1).url, "");
}

TEST(UpdateRecords, Base64RoundTripAndRefusals) {
  // Lengths 0 to 4 cover every padding case. The binary sample needs its explicit length, since
  // its leading zero byte would otherwise end the string at once.
  for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
    auto back = Base64Decode(Base64Encode(s));
    ASSERT_TRUE(back) << s;
    EXPECT_EQ(*back, s);
  }
  EXPECT_EQ(Base64Encode("hello"), "aGVsbG8=");
  // In turn: a length that is no multiple of four, too much padding, data after padding, and
  // characters outside the alphabet.
  for (const char* bad : {"abc", "a===", "ab=c", "!!!!"}) EXPECT_FALSE(Base64Decode(bad)) << bad;
  EXPECT_EQ(UrlDecode("a%2Bb+c"), "a+b c");
  EXPECT_FALSE(UrlDecode("abc%2"));
}

// The first field is the same "v" in every unit, so differences in the plans below come from name,
// hash, size and the delete mark alone.
UpdateFileUnit unit(const std::string& name, const std::string& hash, int64_t size, bool del = false) {
  return UpdateFileUnit{"v", name, hash, size, del};
}

std::vector<std::string> names(const UpdateFileList& list) {
  std::vector<std::string> out;
  for (const auto& u : list.UpdateList) out.push_back(u.name);
  return out;
}

// main.lua is the subtle case: it was downloaded before, but with hash h-stale, so it must be
// fetched again. done.lua was downloaded with the wanted hash and only needs copying.
TEST(UpdatePlan, DiffAgainstInstalledAndDownloadedFiles) {
  UpdateFileList res, script, downed, origin;
  res.UpdateList = {unit("ui.bundle", "h-ui2", 100), unit("same.bundle", "h-same", 50),
                    unit("gone.bundle", "h-gone", 70, true)};
  script.UpdateList = {unit("main.lua", "h-main2", 10), unit("done.lua", "h-done2", 20), unit("msg.pb", "h-pb", 5)};
  downed.UpdateList = {unit("done.lua", "h-done2", 20), unit("main.lua", "h-stale", 10)};
  origin.UpdateList = {unit("ui.bundle", "h-ui1", 90), unit("same.bundle", "h-same", 50),
                       unit("main.lua", "h-main1", 10)};
  UpdatePlan plan = PlanUpdate(res, script, downed, origin);
  // Same name and hash installed: neither downloaded nor copied. Downloaded earlier: copied only.
  // Marked delete: ignored.
  EXPECT_EQ(names(plan.needDownFiles), (std::vector<std::string>{"ui.bundle", "main.lua", "msg.pb"}));
  // Order matters in this comparison: resources, then scripts, each in list order, then the two
  // list files. Those two are present even when nothing else changed, as the empty plan below
  // shows.
  EXPECT_EQ(plan.needCopyFiles, (std::vector<std::string>{"ui.bundle", "main.lua", "done.lua", "msg.pb",
                                                          "Check_Bundle.txt", "Check_Script.txt"}));
  // 100 + 10 + 5; the 20 bytes of done.lua are already on disk and do not count.
  EXPECT_EQ(plan.totalDownSize, 115);

  UpdateFileList empty;
  UpdatePlan nothing = PlanUpdate(empty, empty, empty, empty);
  EXPECT_TRUE(nothing.needDownFiles.UpdateList.empty());
  EXPECT_EQ(nothing.needCopyFiles, (std::vector<std::string>{"Check_Bundle.txt", "Check_Script.txt"}));
}

// Each size is 3 GiB, beyond a signed 32-bit integer, and the sum of 6442450944 is beyond an
// unsigned one too, so both the units and the total must stay 64-bit.
TEST(UpdatePlan, SizesAbove32BitsAddUp) {
  UpdateFileList res, empty;
  res.UpdateList = {unit("a.bundle", "1", int64_t(3) << 30), unit("b.bundle", "2", int64_t(3) << 30)};
  UpdatePlan plan = PlanUpdate(res, empty, empty, empty);
  EXPECT_EQ(plan.totalDownSize, int64_t(6) << 30);
  EXPECT_EQ(FormatSizeText(plan.totalDownSize), "6.0GB");
}

// Units change at exact powers of 1024 and carry one decimal, except plain bytes: 1536 / 1024
// gives "1.5KB", and one byte above 1.5 MiB still shows as "1.5MB".
TEST(UpdatePlan, SizeTexts) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1.0KB"},
      {1536, "1.5KB"},
      {1048576, "1.0MB"},
      {1572864 + 1, "1.5MB"},
      {int64_t(1) << 30, "1.0GB"},
  };
  for (auto [bytes, text] : cases) EXPECT_EQ(FormatSizeText(bytes), text) << bytes;
}

// The last argument names the placeholders that must appear. With {0, 1, 2} a path lacking {1} is
// refused, while without it a fixed path containing no placeholder is accepted. Placeholders may
// come in any order, and doubled braces stand for literal ones.
TEST(UpdatePlan, ServerPathFormats) {
  auto ok = FormatServerPath("/update/{0}/{2}/{1}/", {"1", "1.0.3.13.1.2", "Android"}, {0, 1, 2});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "/update/1/Android/1.0.3.13.1.2/");
  EXPECT_EQ(*FormatServerPath("/a{{b}}/{0}", {"x"}), "/a{b}/x");
  EXPECT_EQ(*FormatServerPath("/fixed/game.apk", {"7"}), "/fixed/game.apk");
  const char* bad[] = {"/update/{0}/{3}/", "/update/{0}/{1", "/update/{x}/", "/update/{0:N1}/", "/a}/", "/{}/",
                       "/update/{0}/{2}/"};
  for (const char* format : bad) EXPECT_FALSE(FormatServerPath(format, {"1", "v", "Android"}, {0, 1, 2})) << format;
}

// The first check fixes the exact text, including key order and spacing. The second parses the
// body back, so a quote, backslash, newline or control character in the file name must survive
// escaping.
TEST(UpdatePlan, LogUploadBodyEscapesItsValues) {
  EXPECT_EQ(LogUploadBody("2024-01-02.log", "QUJD+/=="),
            R"({"file_name":"2024-01-02.log","client_battle_log":"QUJD+/=="})");
  std::string body = LogUploadBody("a\"b\\c\n\x01.log", "x");
  auto parsed = nlohmann::json::parse(body);
  EXPECT_EQ(parsed["file_name"], "a\"b\\c\n\x01.log");
  EXPECT_EQ(parsed.size(), 2u);
}

// A zero or negative total gives 0 instead of a division. In the last case the low 32 bits of both
// numbers are zero, so narrowing them before dividing would lose the 0.75.
TEST(UpdatePlan, FractionOfNothingIsZero) {
  EXPECT_EQ(Fraction(10, 0), 0.0f);
  EXPECT_EQ(Fraction(0, -1), 0.0f);
  EXPECT_FLOAT_EQ(Fraction(1, 4), 0.25f);
  EXPECT_FLOAT_EQ(Fraction(int64_t(3) << 32, int64_t(4) << 32), 0.75f);
}

TEST(NetReachability, HostListsAndLoopbackResolution) {
  EXPECT_EQ(SplitHostList(" localhost, ,127.0.0.1 ,"), (std::vector<std::string>{"localhost", "127.0.0.1"}));
  EXPECT_EQ(ResolveIPv4("127.0.0.1"), "127.0.0.1");
  // Only the dotted form is checked, because the address of localhost depends on the machine's own
  // host configuration.
  auto local = ResolveIPv4("localhost");
  ASSERT_TRUE(local);
  EXPECT_NE(local->find('.'), std::string::npos);
  EXPECT_FALSE(ResolveIPv4(""));
}

TEST(NetReachability, LoopbackEchoCompletesWhereTheSystemAllowsIt) {
  EXPECT_FALSE(EchoProbe("not an address").sent());
  EchoProbe probe("127.0.0.1");
  if (!probe.sent()) {
    // No unprivileged echo here (net.ipv4.ping_group_range): the probe never completes.
    EXPECT_FALSE(probe.completed());
    GTEST_SKIP() << "the system allows no unprivileged ICMP echo";
  }
  bool replied = false;
  // Completion is polled once per millisecond for about two seconds at least, so a slow reply does
  // not fail the test, yet a lost one cannot hang it.
  for (int i = 0; i < 2000 && !replied; ++i) {
    replied = probe.completed();
    if (!replied) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(replied);
}

// The variable belongs to the whole process: it is cleared first so that an inherited value cannot
// hide the startup configuration, and again at the end so that later tests do not see it. When
// set, it replaces the configured hosts rather than adding to them. A missing configuration, a
// missing key or a value that is not a string means no hosts.
TEST(UpdateGameSettings, PingHostsComeFromTheEnvironmentThenTheStartupConfiguration) {
  unsetenv("HALVORN_PING_HOSTS");
  EXPECT_EQ(ConfiguredPingHosts(R"({"resHost":"h","pingHosts":"localhost, 127.0.0.1"})"),
            (std::vector<std::string>{"localhost", "127.0.0.1"}));
  EXPECT_TRUE(ConfiguredPingHosts(R"({"resHost":"h"})").empty());
  EXPECT_TRUE(ConfiguredPingHosts(R"({"pingHosts":5})").empty());
  EXPECT_TRUE(ConfiguredPingHosts(std::nullopt).empty());
  setenv("HALVORN_PING_HOSTS", "127.0.0.1", 1);
  EXPECT_EQ(ConfiguredPingHosts(R"({"pingHosts":"localhost"})"), (std::vector<std::string>{"127.0.0.1"}));
  unsetenv("HALVORN_PING_HOSTS");
}

}  // namespace
