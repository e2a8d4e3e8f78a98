// The desktop account SDK's settings and account file, without its thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/DesktopAccountSdk.h"
#include "platform_test_support.h"

using namespace halvorn;

namespace {

// Checks how the account list is read from a JSON file and how the SDK settings are read from
// environment variables, both on the calling thread. ReadSdkAccountFile returns a result that is
// true when it holds the accounts and otherwise carries an error kind and a message, so each file
// test writes into a TempData folder and then looks at one side or the other. The settings test
// works on the environment of the whole process, so it sets its variables, reads them and unsets
// them at the end.
TEST(SdkAccountFile, ReadsAccountsInOrder) {
  platform_test::TempData data;
  // The second uid is a JSON number and comes back as the text "77". A missing userName or token
  // reads as empty text, and the extra "other" key does no harm.
  auto path = data.write("accounts.json", R"({"accounts": [
      {"uid": "1001", "userName": "alice", "token": "t1"},
      {"uid": 77, "token": "t2"},
      {"uid": "x", "userName": "名字"}], "other": true})");
  auto users = ReadSdkAccountFile(path);
  ASSERT_TRUE(users) << users.message();
  ASSERT_EQ(users->size(), 3u);
  EXPECT_EQ((*users)[0].uid, "1001");
  EXPECT_EQ((*users)[0].userName, "alice");
  EXPECT_EQ((*users)[0].token, "t1");
  EXPECT_EQ((*users)[1].uid, "77");
  EXPECT_EQ((*users)[1].userName, "");
  EXPECT_EQ((*users)[2].userName, "名字");
  EXPECT_EQ((*users)[2].token, "");
}

TEST(SdkAccountFile, RefusesWhatIsNotAnAccountList) {
  platform_test::TempData data;
  // The account number in a reason counts from 0: in the fifth case the first entry is fine and
  // the second has no uid, hence "account 1".
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "not valid JSON"},
      {"[1,2]", "no \"accounts\" list"},
      {R"({"accounts": {"uid": "1"}})", "no \"accounts\" list"},
      {R"({"accounts": [1]})", "account 0 needs"},
      {R"({"accounts": [{"uid": "1"}, {"userName": "tok-secret"}]})", "account 1 needs"},
      {R"({"accounts": [{"uid": 1.5, "token": "tok-secret"}]})", "account 0 needs"},
      {R"({"accounts": [{"uid": "1", "userName": ["tok-secret"]}]})", "account 0 needs"},
  };
  for (const auto& c : cases) {
    auto path = data.write("bad.json", c.text);
    auto users = ReadSdkAccountFile(path);
    ASSERT_FALSE(users) << c.text;
    EXPECT_EQ(users.error().kind, engine::ErrorKind::InvalidData) << c.text;
    EXPECT_NE(users.message().find(c.reason), std::string::npos) << c.text << ": " << users.message();
    // Some of the refused files carry a "tok-" value in the broken entry, and the message must not
    // quote it.
    EXPECT_EQ(users.message().find("tok-"), std::string::npos) << users.message();
  }
  auto missing = ReadSdkAccountFile((data.path() / "none.json").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, engine::ErrorKind::NotFound);
  EXPECT_NE(missing.message().find("cannot be read"), std::string::npos);
}

TEST(DesktopSdkSettings, FromEnvironment) {
  testsupport::ThreadedLogCapture log;
  struct Var {
    const char* name;
    const char* value;
  } vars[] = {{"HALVORN_SDK_INIT_FAIL", "1"},
              {"HALVORN_SDK_CHANNEL_TYPE", "7"},
              {"HALVORN_SDK_PARENT_CHANNEL", "3"},
              {"HALVORN_SDK_EXIT_DIALOG", "true"},
              {"HALVORN_SDK_ACCOUNT_FILE", "/x/a.json"},
              {"HALVORN_SDK_ACCOUNT", "1002"}};
  // The last argument makes setenv replace a value the shell may already have set.
  for (auto& v : vars) setenv(v.name, v.value, 1);
  auto s = DesktopSdkSettings::fromEnvironment();
  EXPECT_TRUE(s.initFails);
  EXPECT_EQ(s.channelType, 7);
  EXPECT_EQ(s.parentChannelType, 3);
  EXPECT_TRUE(s.channelHasExitDialog);
  EXPECT_EQ(s.accountFile, "/x/a.json");
  EXPECT_EQ(s.loginUid, "1002");
  // HALVORN_SDK_ACCOUNT only names a uid to log in with; it does not fill in a ready-made account.
  EXPECT_FALSE(s.account);

  // Values that do not parse keep the defaults and are warned about.
  setenv("HALVORN_SDK_CHANNEL_TYPE", "7a", 1);
  setenv("HALVORN_SDK_INIT_FAIL", "maybe", 1);
  auto bad = DesktopSdkSettings::fromEnvironment();
  // The whole text has to be a number: "7a" gives the default 0, not 7.
  EXPECT_EQ(bad.channelType, 0);
  EXPECT_FALSE(bad.initFails);
  EXPECT_TRUE(log.contains("HALVORN_SDK_CHANNEL_TYPE=7a is not an integer"));
  EXPECT_TRUE(log.contains("HALVORN_SDK_INIT_FAIL=maybe is not a flag"));

  for (auto& v : vars) unsetenv(v.name);
  auto d = DesktopSdkSettings::fromEnvironment();
  EXPECT_FALSE(d.initFails);
  EXPECT_EQ(d.channelType, 0);
  EXPECT_FALSE(d.channelHasExitDialog);
  EXPECT_EQ(d.accountFile, "");
}

}  // namespace
