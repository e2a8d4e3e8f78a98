// What GameStart does before the first step: the start-up configuration "Origin/config" (plain
// and enciphered, absent, empty, not parsing), the fixed-step time base and the rounded fixed
// time, the Check folders, and the previous run's error log sent to the loopback content storage
// server with the signed PUT.
#include <time.h>

#include <cmath>
#include <limits>
#include <regex>

#include "DevServer.h"
#include "driver_test_support.h"
#include "platform/NativeInfo.h"
#include "util/DCompress.h"
#include "util/DcmDLL.h"

namespace {
using namespace drivertest;
using Step = GameMain::Step;

// The numbers all differ, so a value copied into the wrong field shows. The channel here is 9
// while the manual SDK reports 7: PublishCode5 coming out as 100007 shows that it is taken from
// the SDK and not from this record.
const char* kConfig =
    "{\"channel\":9,\"version1\":1,\"version2\":2,\"version3\":30,\"version4\":400,\"resVer2\":66,"
    "\"resHost\":\"res.example.test\",\"resUrl\":\"http://res.example.test/res\","
    "\"cfgUrl\":\"http://res.example.test/cfg\",\"loginUrl\":\"http://login.example.test\","
    "\"secretId\":\"AKIDconfig\",\"secretKey\":\"config-key\"}";

// GameStart is called directly and checked right after it returns, mostly without a frame in
// between. It may be called many times on one driver, which the tables of cases below rely on.
class StartTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    useManualSdk();  // channel type 7: login number 100007
  }
  // Values no configuration below holds.
  void markGlobals() {
    EngineGlobal::PublishCode1 = EngineGlobal::PublishCode2 = EngineGlobal::PublishCode3 = -7;
    EngineGlobal::PublishCode4 = EngineGlobal::PublishCode5 = EngineGlobal::PublishCode6 = -7;
    EngineGlobal::resHost = EngineGlobal::origin_resHost = "before";
    EngineGlobal::secretId = EngineGlobal::origin_secretId = "before";
    EngineGlobal::secretKey = EngineGlobal::origin_secretKey = "before";
    EngineGlobal::resUrl = EngineGlobal::cfgUrl = EngineGlobal::loginUrl = "before";
    // No step length gives -1, so finding it afterwards means that GameStart stopped before it
    // computed the fixed-step values.
    EngineGlobal::FixedDeltaTime = -1;
    EngineGlobal::FixedDeltaTimeInt = -1;
  }
  bool checkFoldersExist() {
    return fs::is_directory(data_ / "Check01") && fs::is_directory(data_ / "Check02") &&
           fs::is_directory(data_ / "Check03");
  }
  // GameStart creates these folders, so they are removed between cases; otherwise those of an
  // earlier case would hide a start that ended early.
  void removeCheckFolders() {
    for (const char* n : {"Check01", "Check02", "Check03"}) fs::remove_all(data_ / n);
  }
};

// Produces the enciphered form with the library's own routine, so the test checks that the driver
// reads what encryptFile writes, not a fixed sequence of bytes. On failure it records a test
// failure and returns an empty string, because an ASSERT cannot be used in a function that returns
// a value.
std::string encipher(const std::string& plain) {
  auto enc =
      DcmDLL::encryptFile(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
  EXPECT_TRUE(enc);
  return enc ? std::string(enc->begin(), enc->end()) : std::string();
}

// A readable record replaces the globals. A missing or empty one lets the start go on with the
// values already there. One that is present but not a proper JSON object, or has a field of the
// wrong type, asks the application to quit and leaves the globals and the step as they were.
TEST_F(StartTest, TheConfigurationIsCopiedIntoEngineGlobalOrLeftAloneOrQuits) {
  makeScene();
  enum class Expect { Copied, Unchanged, Quits };
  struct Case {
    const char* name;
    std::optional<std::string> plain;       // Origin/config.txt
    std::optional<std::string> enciphered;  // Origin/config.bytes
    Expect expect;
  } cases[] = {
      {"plain record", std::string(kConfig), std::nullopt, Expect::Copied},
      {"enciphered record", std::nullopt, encipher(kConfig), Expect::Copied},
      {"enciphered record with a byte-order mark", std::nullopt, encipher(kBom + kConfig), Expect::Copied},
      {"no resource", std::nullopt, std::nullopt, Expect::Unchanged},
      {"empty text", std::string(""), std::nullopt, Expect::Unchanged},
      {"not JSON", std::string("{\"version1\": 1,"), std::nullopt, Expect::Quits},
      {"JSON null", std::string("null"), std::nullopt, Expect::Quits},
      {"a list", std::string("[1, 2]"), std::nullopt, Expect::Quits},
      {"a number", std::string("42"), std::nullopt, Expect::Quits},
      {"a field of the wrong type", std::string("{\"version1\":\"one\"}"), std::nullopt, Expect::Quits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both file forms live in this folder, so removing it whole leaves just the form the case
    // writes.
    fs::remove_all(packaged_ / "Resources" / "Origin");
    if (c.plain) writeFile(packaged_ / "Resources" / "Origin" / "config.txt", *c.plain);
    if (c.enciphered) writeFile(packaged_ / "Resources" / "Origin" / "config.bytes", *c.enciphered);
    markGlobals();
    removeCheckFolders();
    // The quit request and the step would carry over from the case before. Cleared here, a pending
    // quit or Step::Init below can only come from this call.
    engine::App::clearQuit();
    driver_->currStep = Step::None;
    size_t errorsBefore = log_.countType(engine::LogType::Error);

    driver_->GameStart();

    if (c.expect == Expect::Quits) {
      EXPECT_TRUE(engine::App::quitRequested());
      EXPECT_EQ(driver_->currStep, Step::None);
      EXPECT_GT(log_.countType(engine::LogType::Error), errorsBefore);
      EXPECT_TRUE(log_.contains("Origin/config", int(engine::LogType::Error))) << log_.dump();
      // Nothing after the configuration ran.
      EXPECT_EQ(EngineGlobal::FixedDeltaTimeInt, -1);
      EXPECT_FALSE(fs::exists(data_ / "Check01"));
      EXPECT_EQ(EngineGlobal::PublishCode1, -7);
      continue;
    }
    EXPECT_FALSE(engine::App::quitRequested());
    EXPECT_EQ(driver_->currStep, Step::Init);
    EXPECT_TRUE(checkFoldersExist());
    // The scene runs with the fixture's default step of 0.02 s, hence 20 ms.
    EXPECT_EQ(EngineGlobal::FixedDeltaTimeInt, 20);
    if (c.expect == Expect::Unchanged) {
      // The values from markGlobals must survive, the login number among them: without a record
      // PublishCode5 is not taken from the SDK either.
      EXPECT_EQ(EngineGlobal::PublishCode1, -7);
      EXPECT_EQ(EngineGlobal::PublishCode5, -7);
      EXPECT_EQ(EngineGlobal::resHost, "before");
      EXPECT_EQ(EngineGlobal::origin_secretKey, "before");
      continue;
    }
    EXPECT_EQ(EngineGlobal::PublishCode1, 1);
    EXPECT_EQ(EngineGlobal::PublishCode2, 2);
    EXPECT_EQ(EngineGlobal::PublishCode3, 30);
    EXPECT_EQ(EngineGlobal::PublishCode4, 400);
    EXPECT_EQ(EngineGlobal::PublishCode5, 100007);  // the SDK's channel login number
    EXPECT_EQ(EngineGlobal::PublishCode6, 66);
    EXPECT_EQ(EngineGlobal::resHost, "res.example.test");
    // resHost, secretId and secretKey each have an origin_ counterpart, and one key of the record
    // fills both.
    EXPECT_EQ(EngineGlobal::origin_resHost, "res.example.test");
    EXPECT_EQ(EngineGlobal::resUrl, "http://res.example.test/res");
    EXPECT_EQ(EngineGlobal::cfgUrl, "http://res.example.test/cfg");
    EXPECT_EQ(EngineGlobal::loginUrl, "http://login.example.test");
    EXPECT_EQ(EngineGlobal::secretId, "AKIDconfig");
    EXPECT_EQ(EngineGlobal::origin_secretId, "AKIDconfig");
    EXPECT_EQ(EngineGlobal::secretKey, "config-key");
    EXPECT_EQ(EngineGlobal::origin_secretKey, "config-key");
  }
  engine::App::clearQuit();
}

// The code is 100000 plus the channel type, if that fits in 32 bits. The largest type that fits is
// 2147383647, which gives 2147483647. A result of 0 can be the true sum, as for -100000, or the
// value used for a number that is too large, as in the last case.
TEST_F(StartTest, PublishCode5IsTheChannelLoginNumberOrZeroWhenItDoesNotFit) {
  makeScene();
  writeConfig(kConfig);
  struct Case {
    int32_t channelType;
    int32_t code;
  } cases[] = {
      {7, 100007},
      {0, 100000},
      {-100000, 0},
      {-200000, -100000},
      {std::numeric_limits<int32_t>::max() - 100000, std::numeric_limits<int32_t>::max()},
      {std::numeric_limits<int32_t>::max(), 0},  // "2147583647" is not a 32-bit number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channelType);
    // The SDK reads the record each time it is asked, so changing the field is enough and the same
    // SDK serves all cases. No lock is needed because this field is used on the main thread only.
    sdk_->channelType = c.channelType;
    EngineGlobal::PublishCode5 = -7;
    driver_->GameStart();
    EXPECT_EQ(EngineGlobal::PublishCode5, c.code);
  }
}

// A record that was read replaces every field checked here, also those it has no key for: -7
// becomes 0 and "before" becomes an empty string. That differs from a missing or empty
// configuration, which leaves the old values alone.
TEST_F(StartTest, AbsentKeysLeaveTheirFieldsAtZeroOrEmpty) {
  makeScene();
  markGlobals();
  writeConfig("{\"version2\":5,\"resHost\":\"only.host\"}");
  driver_->GameStart();
  EXPECT_EQ(EngineGlobal::PublishCode1, 0);
  EXPECT_EQ(EngineGlobal::PublishCode2, 5);
  EXPECT_EQ(EngineGlobal::PublishCode6, 0);
  EXPECT_EQ(EngineGlobal::origin_resHost, "only.host");
  EXPECT_EQ(EngineGlobal::secretKey, "");
  EXPECT_EQ(EngineGlobal::origin_secretId, "");
}

// The length is multiplied by 100, rounded to the nearest whole number with ties to even, and
// divided again. So 0.125 gives 12.5, then 12, then 0.12 s and 120 ms, while 0.375 gives 37.5,
// then 38, then 0.38 s and 380 ms. 1/60 gives 1.67, then 2, then 0.02 s and 20 ms.
TEST_F(StartTest, TheFixedStepLengthIsRoundedToHundredthsWithAnEvenMillisecondCount) {
  makeScene();
  struct Case {
    float step;
    float seconds;
    int32_t ms;
  } cases[] = {
      {0.02f, 0.02f, 20},   {1.f / 60, 0.02f, 20}, {0.125f, 0.12f, 120},  // ties to even
      {0.375f, 0.38f, 380}, {0.015f, 0.01f, 10},                          // 0.015f lies just below the tie
      {0.333f, 0.33f, 330}, {0.29f, 0.29f, 290},   {1.f / 3, 0.33f, 330}, {0.07f, 0.07f, 70}, {2.5f, 2.5f, 2500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // GameStart reads the current step length on each call, so one scene serves all cases.
    engine::Time::setFixedDeltaTime(c.step);
    driver_->GameStart();
    EXPECT_EQ(EngineGlobal::FixedDeltaTime, c.seconds);
    EXPECT_EQ(EngineGlobal::FixedDeltaTimeInt, c.ms);
  }
  // A step whose millisecond product overflows single precision gives the smallest integer.
  engine::Time::setFixedDeltaTime(3e38f);
  driver_->GameStart();
  // 3e38 itself fits in a float, but a hundred times it does not, so the seconds stay finite only
  // if the rounding is done in a wider type. Only the later product with 1000 may overflow.
  EXPECT_TRUE(std::isfinite(EngineGlobal::FixedDeltaTime));
  EXPECT_EQ(EngineGlobal::FixedDeltaTimeInt, std::numeric_limits<int32_t>::min());
}

TEST_F(StartTest, TheFixedTimeIsRoundedToHundredthsTiesToEven) {
  // 0.125 is exact in binary, so the fixed time stays an exact multiple of it and every second
  // value is a true tie: 12.5 goes to 12, 37.5 to 38, 62.5 to 62 and 87.5 to 88.
  makeScene(true, 0.125f);
  rt_->loop().step(0);  // the driver starts; fixed steps reach it from the next frame
  struct Case {
    float seconds;
    int32_t ms;
  } expected[] = {{0.12f, 120}, {0.25f, 250}, {0.38f, 380}, {0.5f, 500}, {0.62f, 620}, {0.75f, 750}, {0.88f, 880}};
  for (const auto& e : expected) {
    rt_->loop().step(0.125);
    SCOPED_TRACE(engine::Time::fixedTime());
    EXPECT_EQ(EngineGlobal::FixedTime, e.seconds);
    EXPECT_EQ(EngineGlobal::FixedTimeInt, e.ms);
  }
}

TEST_F(StartTest, TheFixedTimeInMillisecondsIsNeverOdd) {
  // Every fixed time rounds to a whole number of hundredths, so the even count is exactly ten
  // times it, although the single-precision product often truncates to one less.
  makeScene(true, 0.001f);
  rt_->loop().step(0);
  int truncatedLow = 0;
  for (float step : {0.001f, 0.007f, 1.f / 60, 0.0123f}) {
    engine::Time::setFixedDeltaTime(step);
    for (int i = 0; i < 800; ++i) {
      rt_->loop().step(step);
      // Widening to double before multiplying keeps the product from being rounded to single
      // precision. nearbyint follows the current rounding mode, which by default is to nearest
      // with ties to even, the rule the driver has to match.
      double hundredths = std::nearbyint(double(engine::Time::fixedTime()) * 100.0);
      // ASSERT and not EXPECT, so a wrong rule stops at the first bad time instead of printing up
      // to 3200 failures.
      ASSERT_EQ(EngineGlobal::FixedTimeInt % 2, 0) << engine::Time::fixedTime();
      ASSERT_EQ(EngineGlobal::FixedTimeInt, int32_t(hundredths) * 10) << engine::Time::fixedTime();
      // Counts the times at which plain truncation would have given an odd number, for instance
      // 289 from a product just below 290. The check after the loops needs at least one, or the
      // test would never have met the case it is about.
      if (int32_t(EngineGlobal::FixedTime * 1000.f) % 2 != 0) ++truncatedLow;
    }
  }
  EXPECT_GT(truncatedLow, 0) << "no case exercised the odd product";
}

// ---- the error log ------------------------------------------------------------------------

// Object names the content storage server stored under `root`, relative to it.
std::vector<std::string> storedObjects(const fs::path& root) {
  // A root that does not exist gives an empty list. Files with ".tmp" in their name do not count
  // as stored. Directory order is unspecified, hence the sort; the leading "/" gives the names the
  // same form as GameMain::ErrorLogObjectPath.
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::exists(root)) return out;
  for (auto& e : fs::recursive_directory_iterator(root, ec))
    if (e.is_regular_file() && e.path().filename().string().find(".tmp") == std::string::npos)
      out.push_back("/" + fs::relative(e.path(), root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

// Plays the part of a previous run by writing its log file by hand, then lets GameStart send that
// file to a content storage server on this machine. The server keeps what it accepts under store_,
// where the tests can read it back.
class ErrorLogTest : public StartTest {
 protected:
  void SetUp() override {
    StartTest::SetUp();
    store_ = tmp_ / "store";
    fs::create_directories(store_);
    // This must be the file the logger opens in the data folder; the last test of the class
    // compares it with GetLogFilePath().
    logPath_ = data_ / "brelm_error2";
  }
  void TearDown() override {
    // The server goes before the base class tears down the runtime and the logger, while the
    // folder it serves is still in use by this test.
    server_.reset();
    StartTest::TearDown();
  }
  // The id is fixed and the key is the caller's, so a test can make the two sides disagree on the
  // key alone. The ASSERT leaves only this helper, not the test that called it.
  void startServer(const std::string& serverKey) {
    devserver::Options o;
    o.root = store_.string();
    o.secretId = "AKIDstore";
    o.secretKey = serverKey;
    server_ = std::make_unique<devserver::Server>(o);
    ASSERT_TRUE(server_->start());
  }
  // The configuration that points uploads at the server, signed with `key`.
  void configureUpload(const std::string& key) {
    writeConfig("{\"resHost\":\"" + server_->host() + "\",\"secretId\":\"AKIDstore\",\"secretKey\":\"" + key + "\"}");
  }
  // No value deletes the key, so that "never asked" can be tested apart from a stored 0.
  void agree(std::optional<int32_t> value) {
    if (value)
      engine::Prefs::setInt("__IsAgreeUserProtocol__", *value);
    else
      engine::Prefs::deleteKey("__IsAgreeUserProtocol__");
  }
  // Whole seconds, the precision of the time in the object name, so bounds taken before and after
  // a start can be compared with that time inclusively.
  static int64_t nowUtc() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // Waits for the upload's end as the log reports it.
  bool waitForUploadEnd(size_t endsBefore) {
    // The captured log grows over the whole test, so the caller passes the number of ends it
    // already knows of, and the wait is for one more. A failed upload ends the wait too; which
    // kind it was is for the caller to check.
    return runUntil([&] { return uploadEnds() > endsBefore; });
  }
  size_t uploadEnds() const {
    size_t n = 0;
    for (auto& m : log_.messages())
      n += m.message == "Up error log success" || m.message.rfind("Up error log failed code:", 0) == 0;
    return n;
  }
  // The log file holds nothing but (at most) the byte-order mark of a new file.
  bool logFileEmpty() const {
    std::string s = readFile(logPath_);
    return s.empty() || s == kBom;
  }

  fs::path store_, logPath_;
  std::unique_ptr<devserver::Server> server_;
};

TEST_F(ErrorLogTest, ANonEmptyLogIsSentOncePerStartWithTheSignatureAndTheLogIsNewAfterwards) {
  startServer("store-key");
  makeScene();
  configureUpload("store-key");
  agree(1);
  const std::string previous = "+0 2026-12-22 21:14:03\nNetworkMgr1[OnReceive]: connection lost\n\n";
  // The file starts with the byte-order mark, as the logger's own files do, but the uploaded text
  // is compared with `previous` alone: the mark must not be sent.
  writeFile(logPath_, kBom + previous);

  // The two clock readings bracket the upload, so the time in the object name can be checked
  // without knowing the exact second.
  int64_t before = nowUtc();
  driver_->GameStart();
  EXPECT_EQ(driver_->currStep, Step::Init);
  ASSERT_TRUE(waitForUploadEnd(0)) << log_.dump();
  int64_t after = nowUtc();
  EXPECT_EQ(log_.count("Up error log success"), 1u) << log_.dump();
  EXPECT_EQ(server_->requestCount(), 1);
  EXPECT_EQ(server_->rejectedCount(), 0);  // the "authorization" header was there and signed

  // "/log_battle/aerror_log2/<device id>-<UTC yyyy-MM-dd_HH-mm-ss>.txt.gz"
  auto objects = storedObjects(store_);
  ASSERT_EQ(objects.size(), 1u);
  std::smatch m;
  std::regex shape(R"(^/log_battle/aerror_log2/([0-9a-f]{32})-(\d{4})-(\d\d)-(\d\d)_(\d\d)-(\d\d)-(\d\d)\.txt\.gz$)");
  ASSERT_TRUE(std::regex_match(objects[0], m, shape)) << objects[0];
  EXPECT_EQ(m[1].str(), NativeInfo::GetNewDeviceID());
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11. timegm then
  // reads the fields as UTC; mktime would shift them by the local time zone.
  tm.tm_year = std::stoi(m[2].str()) - 1900;
  tm.tm_mon = std::stoi(m[3].str()) - 1;
  tm.tm_mday = std::stoi(m[4].str());
  tm.tm_hour = std::stoi(m[5].str());
  tm.tm_min = std::stoi(m[6].str());
  tm.tm_sec = std::stoi(m[7].str());
  int64_t stamp = int64_t(timegm(&tm));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  // Building the name again from its own parts must give the same string, which ties the format
  // tested by the expression to the driver's function.
  EXPECT_EQ(GameMain::ErrorLogObjectPath(m[1].str(), stamp), objects[0]);

  // The body is the log's text, gzipped.
  std::string gz = readFile(store_ / objects[0].substr(1));
  auto text =
      DCompress::decompress_gz(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(gz.data()), gz.size()));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, previous);

  // The log was reopened as a new, empty file and takes this run's errors.
  EXPECT_TRUE(logFileEmpty());
  EXPECT_TRUE(DFileLogger::Instance().IsOpen());
  engine::Log::error("this run's failure");
  // Read without closing the logger first, so the record must have reached the file by the time
  // the call returns.
  EXPECT_NE(readFile(logPath_).find("this run's failure"), std::string::npos);

  // The next start sends that log, and only that; a start after it with nothing logged sends
  // nothing.
  driver_->GameStart();
  ASSERT_TRUE(waitForUploadEnd(1)) << log_.dump();
  EXPECT_EQ(server_->requestCount(), 2);
  objects = storedObjects(store_);
  // The number of objects is not checked, because names differ only by the second: two starts
  // within one second use the same name and may leave a single object. The request count above
  // shows that both were sent.
  ASSERT_FALSE(objects.empty());
  std::string newest;
  fs::file_time_type newestTime{};
  for (auto& o : objects) {
    auto t = fs::last_write_time(store_ / o.substr(1));
    // Names of one device sort by time and `objects` is sorted, so on equal file times the >=
    // takes the later name.
    if (newest.empty() || t >= newestTime) newest = o, newestTime = t;
  }
  gz = readFile(store_ / newest.substr(1));
  text = DCompress::decompress_gz(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(gz.data()), gz.size()));
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("this run's failure"), std::string::npos);
  EXPECT_EQ(text->find("connection lost"), std::string::npos);
  EXPECT_TRUE(logFileEmpty());

  driver_->GameStart();
  // No upload end can be waited for when nothing should be sent, so a fixed number of frames gives
  // an unwanted request the chance to show up.
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_EQ(server_->requestCount(), 2) << "a log without records is not sent";
  EXPECT_EQ(uploadEnds(), 2u);
}

// The log is not kept for another try: whatever the upload's outcome, the file is new and open
// afterwards. A refusal by the server is logged with its code 401, while a connection nobody
// answers is logged as 404.
TEST_F(ErrorLogTest, ARefusedUploadIsLoggedAndTheLogIsDroppedAllTheSame) {
  struct Case {
    const char* name;
    bool serverUp;
    const char* logged;
  } cases[] = {
      {"wrong signature", true, "Up error log failed code:401, str:"},
      {"nobody listening", false, "Up error log failed code:404, str:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startServer("the-servers-own-key");
    // Copied before the server may be released. Starting it in both cases gives the second a real
    // address on which nobody listens any more.
    std::string host = server_->host();
    if (!c.serverUp) server_.reset();
    makeScene();
    writeConfig("{\"resHost\":\"" + host + "\",\"secretId\":\"AKIDstore\",\"secretKey\":\"some-other-key\"}");
    agree(1);
    writeFile(logPath_, kBom + "+0 2026-12-22 21:14:03\nfailure\n\n");
    size_t ends = uploadEnds();
    driver_->GameStart();
    ASSERT_TRUE(waitForUploadEnd(ends)) << log_.dump();
    EXPECT_TRUE(log_.contains(c.logged, int(engine::LogType::Error))) << log_.dump();
    // store_ is shared by both cases and stays empty, since the refused body must not be stored
    // either.
    EXPECT_TRUE(storedObjects(store_).empty());
    // The failure itself went to the closed log, not into the new file.
    EXPECT_TRUE(logFileEmpty()) << readFile(logPath_);
    EXPECT_TRUE(DFileLogger::Instance().IsOpen());
    if (server_) {
      // Shows that the request did arrive and was turned down for its signature, so the failure
      // did not come from the connection.
      EXPECT_EQ(server_->rejectedCount(), 1);
    }
    server_.reset();
    // The logger is static and would stay open into the next case, which writes the same file by
    // hand.
    DFileLogger::Instance().Close();
    rt_.reset();
  }
}

TEST_F(ErrorLogTest, AnUploadNotAnsweredInTenSecondsFailsAndTheLogIsDropped) {
  devserver::Options o;
  o.root = store_.string();
  o.secretId = "AKIDstore";
  o.secretKey = "store-key";
  o.delayMs = 14000;  // longer than the upload's time-out
  server_ = std::make_unique<devserver::Server>(o);
  ASSERT_TRUE(server_->start());
  makeScene();
  configureUpload("store-key");
  agree(1);
  writeFile(logPath_, kBom + "+0 2026-12-22 21:14:03\nfailure\n\n");
  auto start = std::chrono::steady_clock::now();
  driver_->GameStart();
  // With the default of 3000 frames and a pause of 2 ms in nearly all of them, the wait could end
  // after about 6 s, before the time-out. 100000 frames allow at least about 200 s.
  ASSERT_TRUE(runUntil([&] { return uploadEnds() > 0; }, 100000)) << log_.dump();
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 9.5);
  // Below the server's delay of 14 s, so the end must come from the client's time-out and not from
  // a late answer. The time is taken from the steady clock because the frames advance the virtual
  // clock at a different pace.
  EXPECT_LT(waited, 13.5);
  EXPECT_TRUE(log_.contains("Up error log failed code:404, str:", int(engine::LogType::Error))) << log_.dump();
  EXPECT_TRUE(logFileEmpty());
  EXPECT_TRUE(DFileLogger::Instance().IsOpen());
}

TEST_F(ErrorLogTest, WithoutTheAgreementNoLogIsOpenedAndNothingIsSent) {
  startServer("store-key");
  makeScene();
  configureUpload("store-key");
  writeFile(logPath_, kBom + "+0 2026-12-22 21:14:03\nfailure\n\n");
  // 2 is in the list to show that the preference is compared with 1, not merely tested for being
  // non-zero. The file written above has content, so a missing agreement is the only thing that
  // holds the upload back.
  for (std::optional<int32_t> value :
       {std::optional<int32_t>{}, std::optional<int32_t>{0}, std::optional<int32_t>{2}}) {
    SCOPED_TRACE(value ? std::to_string(*value) : "absent");
    agree(value);
    driver_->GameStart();
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_FALSE(DFileLogger::Instance().IsOpen());
    EXPECT_EQ(server_->requestCount(), 0);
    engine::Log::error("not written");
    // Messages logged without the agreement must not be added to a log file that is already there.
    EXPECT_EQ(readFile(logPath_).find("not written"), std::string::npos);
  }
  // The key as a string is not the integer 1.
  engine::Prefs::setString("__IsAgreeUserProtocol__", "1");
  driver_->GameStart();
  EXPECT_FALSE(DFileLogger::Instance().IsOpen());
}

// A file with nothing but the byte-order mark counts as empty. In these cases the start makes no
// request, and the logger opens the same path for this run.
TEST_F(ErrorLogTest, AnEmptyOrMissingLogIsNotSentAndLoggingGoesOnInTheSameFile) {
  startServer("store-key");
  struct Case {
    const char* name;
    std::optional<std::string> content;
  } cases[] = {{"no file", std::nullopt}, {"empty file", std::string()}, {"only the byte-order mark", kBom}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeScene();
    configureUpload("store-key");
    agree(1);
    fs::remove(logPath_);
    if (c.content) writeFile(logPath_, *c.content);
    driver_->GameStart();
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(server_->requestCount(), 0);
    // Neither this count nor the server's is taken relative to a start value, as no case may add
    // to them.
    EXPECT_EQ(uploadEnds(), 0u);
    EXPECT_TRUE(DFileLogger::Instance().IsOpen());
    EXPECT_EQ(DFileLogger::Instance().GetLogFilePath(), logPath_.string());
    engine::Log::error(std::string("logged after start: ") + c.name);
    std::string now = readFile(logPath_);
    EXPECT_NE(now.find(std::string("logged after start: ") + c.name), std::string::npos);
    // The mark must stand at the very start in all three cases, so the logger has to write it
    // where the file was missing or had no bytes.
    EXPECT_EQ(now.rfind(kBom, 0), 0u);
    // Closed before the next case removes and rewrites the file, so that no open logger still
    // holds it.
    DFileLogger::Instance().Close();
    rt_.reset();
  }
}

}  // namespace
