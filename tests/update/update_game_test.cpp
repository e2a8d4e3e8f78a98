// The update component on the engine's frame loop (virtual clock, so its 1 s and 2 s waits cost
// no real time) against a real file server on 127.0.0.1: the requests and their signatures, the
// version and file stages, resuming, the fault matrix, the error steps, the log upload and the
// new-package download.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assets/AssetLoader.h"
#include "assets/LoadManager.h"
#include "base/EngineGlobal.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/core/Resources.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/ui/UiComponents.h"
#include "engine/web/WebRequest.h"
#include "platform/DevicePlugin.h"
#include "support/ScriptedFileServer.h"
#include "support/TestSupport.h"
#include "ui/manager/UIManager.h"
#include "ui/nodes/UiNodes.h"
#include "update/UIDownload.h"
#include "update/UIErrorMsgBox.h"
#include "update/UpdateGame.h"
#include "update/UpdateManager.h"
#include "update/UpdatePlan.h"
#include "update/UpdateRecords.h"
#include "util/MD5Hash.h"
#include "util/QuickLZ.h"
#include "util/SevenZipWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace halvorn;
using Step = UpdateGame::Step;
using testsupport::FileFault;
using testsupport::readFile;
using testsupport::writeFile;

// The server and EngineGlobal both get this pair; a signature made with another pair would not
// match what the server expects.
constexpr const char* kId = "AKIDtest";
constexpr const char* kKey = "secret-key-of-the-test";
// These paths are the address formats set in SetUp with channel 1 and platform Android filled in.
// Tests that run on another channel spell out their own paths.
constexpr const char* kVersionPath = "/res/1/Android/version.txt";
constexpr const char* kCfgPath = "/cfg/1/Android/hosts.txt";
constexpr const char* kChannelPath = "/login/channel.txt";

// File name -> bytes.
using Files = std::map<std::string, std::string>;
// The payload of one version, split the way the updater splits it: bundles and scripts have
// separate folders, lists and list packs.
struct Content {
  Files bundles, scripts;
};

// Builds the list that describes the given files. The map iterates by name, so entries are sorted,
// and tests rely on that when they pick an entry by index. The fixed DateTime makes equal files
// and versions give equal text.
UpdateFileList listOf(const Files& files, const std::string& version) {
  UpdateFileList list;
  list.DateTime = "2026-01-01 00-00-00 0000";
  for (auto& [name, bytes] : files) {
    list.Add(name, MD5Hash::Get(bytes), static_cast<int64_t>(bytes.size()), false);
    list.UpdateList.back().version = version;
  }
  return list;
}

// Gives each test a fresh engine, an empty installation and a running server. A test usually calls
// install for the state on the device, publish for the state on the server, then startGame and
// runToEnd, and finally compares files, logs and request counts. publish also records the lists
// and the folder name that expectInstalled, filePath and packPath use, so these speak of the
// latest published version.
class UpdateGameTest : public ::testing::Test {
 protected:
  // Order matters here: the paths are configured before InitVersion uses them, the old static
  // values are saved before they are replaced, and the server runs before its address is written
  // into the host configuration.
  void SetUp() override {
    engine::App::reset();
    engine::AppConfig config;
    config.platform = engine::RuntimePlatform::Android;
    config.dataPath = (tmp_.path / "data").string();
    config.packagedPath = (tmp_.path / "packaged").string();
    config.language = engine::SystemLanguage::ChineseSimplified;
    fs::create_directories(config.dataPath);
    fs::create_directories(config.packagedPath);
    engine::App::configure(config);
    engine::App::setInternetReachability(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    engine::Prefs::close();
    // Filled by position, so this list must follow the field order of Saved.
    saved_ = {EngineGlobal::platform,       EngineGlobal::PublishCode1, EngineGlobal::PublishCode2,
              EngineGlobal::PublishCode3,   EngineGlobal::PublishCode5, UpdateGame::pingAddress,
              UpdateGame::RequestTimeoutMs, UpdateGame::UploadTimeoutMs};
    EngineGlobal::platform = engine::RuntimePlatform::Android;
    EngineGlobal::PublishCode1 = 1;
    EngineGlobal::PublishCode2 = 0;
    EngineGlobal::PublishCode3 = 3;
    EngineGlobal::PublishCode5 = 1;
    // A name that resolves without outside network, so the connection check passes unless a test
    // replaces it.
    UpdateGame::pingAddress = {"localhost"};
    rt_ = std::make_unique<engine::Runtime>();
    // The loader and the loading facade that the interface manager loads window templates
    // through; the windows come from the built-in resources.
    AssetLoader::UseResourceOnly = true;
    engine::Resources::clearCache();
    engine::ui::registerUiComponents();
    RegisterUiManagerComponents();
    engine::GameObject::create("UIManager")->addComponent<UIManager>();
    engine::GameObject* loader = engine::GameObject::create("LoadManager");
    loader->addComponent<AssetLoaderInstance>();
    loader->addComponent<LoadManager>();
    // RootPath is static and outlives a test; clearing it first keeps the previous test's
    // temporary folder from carrying over.
    UpdateManager::RootPath.clear();
    UpdateManager::Instance()->InitVersion();
    server_ = std::make_unique<testsupport::ScriptedFileServer>(root_, kId, kKey);
    // A failed assertion here leaves SetUp, and the test body is then not run.
    ASSERT_TRUE(server_->start());
    // Until the host configuration names the server, the resource host is one where nothing listens.
    EngineGlobal::resHost = "127.0.0.1:" + std::to_string(testsupport::unusedPort());
    // The origin host serves the first requests, while the resource host is unusable until a
    // configuration has been read. A request sent to the resource host too early therefore fails
    // instead of passing by luck.
    EngineGlobal::origin_resHost = server_->host();
    EngineGlobal::secretId = EngineGlobal::origin_secretId = kId;
    EngineGlobal::secretKey = EngineGlobal::origin_secretKey = kKey;
    EngineGlobal::loginUrl = kChannelPath;
    EngineGlobal::cfgUrl = "/cfg/{0}/{1}/hosts.txt";
    EngineGlobal::resUrl = "/res/{0}/{1}/version.txt";
    // The "x" in the channel list is not a number; the channels beside it must still be
    // recognised.
    writeFile(root_ / "login/channel.txt", R"({"UseSelfChannel":"5,7,x","server":"s1"})");
    writeHostConfig(server_->host());
  }

  // Stops things in dependency order, then puts the static settings back so that later tests in
  // the same process do not inherit them.
  void TearDown() override {
    game_ = nullptr;
    // Kept-alive client connections would hold the server's stop for its keep-alive time.
    engine::WebRequest::closeIdleConnections();
    // The server goes before the runtime and before tmp_, whose folder it serves.
    server_.reset();
    rt_.reset();
    engine::Prefs::close();
    EngineGlobal::platform = saved_.platform;
    EngineGlobal::PublishCode1 = saved_.p1;
    EngineGlobal::PublishCode2 = saved_.p2;
    EngineGlobal::PublishCode3 = saved_.p3;
    EngineGlobal::PublishCode5 = saved_.p5;
    UpdateGame::pingAddress = saved_.ping;
    UpdateGame::RequestTimeoutMs = saved_.timeout;
    UpdateGame::UploadTimeoutMs = saved_.uploadTimeout;
    // Drops the plugin a test may have installed, which also ends the life of the raw device
    // pointer such a test holds.
    SetDevicePlugin(nullptr);
    AssetLoader::UseResourceOnly = false;
    UIManager::clear();
    engine::Resources::clearCache();
    engine::App::reset();
  }

  // Writes the configuration of channel 1 with a common entry and no special ones, so the host
  // given here applies to any packaged version.
  void writeHostConfig(const std::string& host) {
    ConfigSrcData common{host, kId, kKey};
    writeFile(root_ / "cfg/1/Android/hosts.txt", ConfigSrcUtil::ToString(common, nullptr));
  }

  // The installed state: files, lists and version codes.
  void install(const Content& c, const std::string& code) {
    UpdateManager& m = *UpdateManager::Instance();
    for (auto& [name, bytes] : c.bundles) writeFile(fs::path(UpdateManager::BundlePath) / name, bytes);
    for (auto& [name, bytes] : c.scripts) writeFile(fs::path(UpdateManager::LuaPath) / name, bytes);
    // These lists carry the version "base", unlike published ones. expectInstalled can thus tell a
    // replaced list from an old one even when the files are the same.
    writeFile(UpdateManager::UpdateResFilePath, listOf(c.bundles, "base").ToString());
    writeFile(UpdateManager::UpdateScripFilePath, listOf(c.scripts, "base").ToString());
    // Resources and scripts have separate codes; both are set so that the installation looks
    // complete and consistent.
    m.SetResVersion(code);
    m.SetScripVersion(code);
  }

  // Publishes a version: its files, both list packs and the version record.
  void publish(const Content& c, const std::string& version, const std::string& resVer2,
               const std::map<std::string, std::string>& recordChanges = {}) {
    // Version "1.0.3.13.1" with resVer2 "3" gives the folder "1.0.3.13.1.3".
    const std::string folder = version + "." + resVer2;
    const fs::path dir = root_ / "update/1/Android" / folder;
    for (auto& [name, bytes] : c.bundles) writeFile(dir / "Bundle" / name, bytes);
    for (auto& [name, bytes] : c.scripts) writeFile(dir / "Script" / name, bytes);
    // Kept for expectInstalled. A test that replaces a list pack with a different list and expects
    // it to be installed must update these members as well.
    resList_ = listOf(c.bundles, folder);
    scriptList_ = listOf(c.scripts, folder);
    writePack(dir / "UpdateFile_Res.7z", "Check_Bundle.txt", resList_.ToString());
    writePack(dir / "UpdateFile_Script.7z", "Check_Script.txt", scriptList_.ToString());
    // The record is built after the packs because it holds the hashes of the pack files on disk.
    // In the update address {0} is the channel, {2} the platform and {1} the folder, which gives
    // "/update/1/Android/1.0.3.13.1.3/".
    nlohmann::ordered_json record = {
        {"version", version},
        {"resVer2", resVer2},
        {"update", "/update/{0}/{2}/{1}/"},
        {"down", ""},
        {"scriptHash", WriteKeyValues({{"Android", MD5Hash::Get(readFile(dir / "UpdateFile_Script.7z"))}})},
        {"resHash", WriteKeyValues({{"Android", MD5Hash::Get(readFile(dir / "UpdateFile_Res.7z"))}})},
        {"resPath", "Bundle/"},
        {"scriptPath", "Script/"},
        {"resListPath", "Check_Bundle.txt"},
        {"resListPathZip", "UpdateFile_Res.7z"},
        {"scriptListPath", "Check_Script.txt"},
        {"scriptListPathZip", "UpdateFile_Script.7z"},
        {"notify", "hello"},
    };
    for (auto& [key, value] : recordChanges) {
      // The marker "<erase>" removes a field; other values replace it or add a new one.
      if (value == "<erase>")
        record.erase(key);
      else
        record[key] = value;
    }
    // The record always goes to the address of channel 1, even when the version text names another
    // channel; tests use this to produce a mismatch.
    writeFile(root_ / "res/1/Android/version.txt", record.dump());
    packFolder_ = folder;
  }

  void writePack(const fs::path& archive, const std::string& entry, const std::string& text) {
    // The pack is made from a folder that holds just this entry, and the folder is removed when
    // the function returns.
    testsupport::TempDir staging("halvorn-pack");
    writeFile(staging.path / entry, text);
    auto written = Write7zPack(staging.path.string(), archive.string());
    // The assertion leaves only this helper; the test that called it goes on, already marked as
    // failed.
    ASSERT_TRUE(written) << written.error().message;
  }

  void startGame() {
    game_ = engine::GameObject::create("Driver")->addComponent<UpdateGame>();
    // Counts the calls instead of setting a flag, so a second completion is noticed. The count is
    // not reset here, so a test that runs again after a success must do it.
    game_->UpdateFinished = [this] { ++finished_; };
  }

  // One frame moves the virtual clock by 1/30 s, so a wait of one second takes about 30 frames.
  void frame() { rt_->loop().step(1.0 / 30); }

  // Frames until `done`, with a little real time between them for the server and the task
  // threads. False when it never held.
  bool runUntil(const std::function<bool()>& done, int maxFrames = 6000) {
    // The default limit is 200 s of virtual time, but real time passes too: 6000 pauses of 300
    // microseconds make at least 1.8 s. Faults that need real time, such as time-outs, have to fit
    // into that.
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      frame();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // Looks once more, because the last frame may have met the condition.
    return done();
  }
  // True for a success, a quit or an error alike, so the caller must still check which of them
  // happened.
  bool runToEnd() {
    return runUntil([&] { return finished_ > 0 || engine::App::quitRequested() || errorShown(); });
  }
  // The error window was asked for (its template is not packaged here: the component logs the
  // step and quits).
  bool errorShown() const {
    // Searches the whole log since the last clear. Without log_.clear() between runs, an error
    // line of the previous run would end the next one at once.
    for (const std::string& line : log_.texts())
      if (line.starts_with("Error ")) return true;
    return false;
  }
  // Exactly one line is required, so an error step entered twice fails the check as well.
  bool sawError(const std::string& step) const { return log_.count("Error " + step) == 1; }

  // The live message box and its text (empty when there is none).
  static UIErrorMsgBox* messageBox() {
    auto boxes = engine::findObjectsOfType<UIErrorMsgBox>();
    return boxes.empty() ? nullptr : boxes.front();
  }
  // Empty text stands for "not shown yet", which lets tests wait for the box by waiting for text.
  static std::string boxText() {
    UIErrorMsgBox* box = messageBox();
    return box && box->prompTxt ? box->prompTxt->text() : std::string();
  }
  // Calls the click handler directly with a dummy position, so no pointer event or layout is
  // involved. A missing button fails the test without a crash.
  static void press(const engine::Ref<DClick>& button) {
    ASSERT_TRUE(button && button->onClick);
    button->onClick(engine::Vector2{0, 0});
  }

  // Compares hashes, which keeps binary contents out of the failure output. It looks at the listed
  // files alone, so a test that cares about files that must not exist has to check those itself.
  void expectInstalled(const Content& c) {
    for (auto& [name, bytes] : c.bundles)
      EXPECT_EQ(MD5Hash::Get(readFile(fs::path(UpdateManager::BundlePath) / name)), MD5Hash::Get(bytes)) << name;
    for (auto& [name, bytes] : c.scripts)
      EXPECT_EQ(MD5Hash::Get(readFile(fs::path(UpdateManager::LuaPath) / name)), MD5Hash::Get(bytes)) << name;
    auto res = ReadUpdateList(UpdateManager::UpdateResFilePath);
    auto script = ReadUpdateList(UpdateManager::UpdateScripFilePath);
    ASSERT_TRUE(res && script);
    // The whole text is compared, including date, order and version fields, so a list rebuilt from
    // the installed files would not pass.
    EXPECT_EQ(res->ToString(), resList_.ToString());
    EXPECT_EQ(script->ToString(), scriptList_.ToString());
  }

  // The kind is "Bundle" or "Script", as in the published record. The result depends on
  // packFolder_, so it must be called after publish.
  std::string filePath(const std::string& kind, const std::string& name) const {
    return "/update/1/Android/" + packFolder_ + "/" + kind + "/" + name;
  }
  std::string packPath(const std::string& pack) const { return "/update/1/Android/" + packFolder_ + "/" + pack; }

  // Static settings that tests change; the fields are filled by position in SetUp and restored in
  // TearDown.
  struct Saved {
    engine::RuntimePlatform platform;
    int32_t p1, p2, p3, p5;
    std::vector<std::string> ping;
    int32_t timeout, uploadTimeout;
  };

  testsupport::ThreadedLogCapture log_;
  // Must stay above root_, whose initial value is made from this path. Being declared before the
  // runtime and the server, it is also destroyed after them.
  testsupport::TempDir tmp_{"halvorn-updategame"};
  fs::path root_ = tmp_.path / "server";
  std::unique_ptr<engine::Runtime> rt_;
  std::unique_ptr<testsupport::ScriptedFileServer> server_;
  // Not owned: the component belongs to its game object. After destroyImmediate the pointer is
  // stale until the next startGame.
  UpdateGame* game_ = nullptr;
  int finished_ = 0;
  UpdateFileList resList_, scriptList_;
  std::string packFolder_;
  Saved saved_{};
};

// The two contents share "same.bundle" and "keep.lua", which an update must leave alone. One
// bundle and one script change and "proto.pb" is new, so three files are due.
const Content kOld{{{"ui.bundle", "old ui bundle"}, {"same.bundle", "unchanged bundle"}},
                   {{"main.lua", "print('old')"}, {"keep.lua", "return 1"}}};
const Content kNew{{{"ui.bundle", "new ui bundle, longer"}, {"same.bundle", "unchanged bundle"}},
                   {{"main.lua", "print('new')"}, {"keep.lua", "return 1"}, {"proto.pb", std::string("\x08\x01", 2)}}};

// Each error step opens the message box with its text; OK quits.
TEST_F(UpdateGameTest, ErrorStepsShowTheirTextAndOkQuits) {
  // One row gives the failure to arrange, the language, the step expected in the log and the full
  // text of the box. In the English row the lead-in is English while the detail is in Traditional
  // Chinese.
  struct Case {
    const char* what;
    engine::SystemLanguage language;
    std::function<void()> arrange;
    const char* step;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"no network", engine::SystemLanguage::ChineseSimplified,
       [] { engine::App::setInternetReachability(engine::NetworkReachability::NotReachable); }, "InternetConnectError",
       "网络连接失败，请检查网络后重试。"},
      {"version 500", engine::SystemLanguage::ChineseSimplified,
       [this] { server_->fail(kVersionPath, {.status = 500}, -1); }, "GetVersionError", "出错了：获取版本失败"},
      {"version 500, Traditional", engine::SystemLanguage::English,
       [this] { server_->fail(kVersionPath, {.status = 500}, -1); }, "GetVersionError",
       "Something went wrong: 獲取版本失敗"},
      {"configuration 404", engine::SystemLanguage::ChineseTraditional,
       [this] { server_->fail(kCfgPath, {.status = 404}, -1); }, "GetCfgError", "出錯了：獲取版本配置失敗"},
      {"channel", engine::SystemLanguage::ChineseSimplified, [this] { publish(kOld, "1.0.3.12.7", "2"); },
       "VersionChannelError", "出错了：版本号渠道错误"},
      {"file", engine::SystemLanguage::ChineseSimplified,
       [this] {
         // Published before the fault is set, because filePath uses the folder of the latest
         // published version.
         publish(kNew, "1.0.3.13.1", "3");
         server_->fail(filePath("Script", "main.lua"), {.wrongBytes = true}, -1);
       },
       "DownFileError", "出错了：下载更新文件失败"},
      {"version format", engine::SystemLanguage::ChineseSimplified, [this] { publish(kOld, "1.0.3.13", "2"); },
       "GetVersionFormatError", "出错了：版本格式错误"},
      {"list pack", engine::SystemLanguage::ChineseSimplified,
       [this] {
         publish(kNew, "1.0.3.13.1", "3");
         server_->fail(packPath("UpdateFile_Res.7z"), {.status = 404}, -1);
       },
       "DownFileListError", "出错了：下载文件列表失败"},
      {"copy", engine::SystemLanguage::ChineseSimplified,
       [this] {
         publish(kNew, "1.0.3.13.1", "3");
         // A folder with content where an installed file goes: the copy cannot replace it.
         fs::remove(fs::path(UpdateManager::LuaPath) / "main.lua");
         // Writing below "main.lua" makes that name a folder, and a folder that is not empty
         // cannot be replaced by a file.
         writeFile(fs::path(UpdateManager::LuaPath) / "main.lua" / "blocker", "x");
       },
       "CopyFileError", "出错了：拷贝文件失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes files, staged downloads and the record of finished ones, so no row can resume work
    // of the row before. It has to happen before install, which writes main.lua again.
    fs::remove_all(fs::path(UpdateManager::LuaPath) / "main.lua");
    fs::remove_all(fs::path(UpdateManager::RootPath) / "Update");
    UpdateManager::Instance()->deleteDownedList();
    engine::App::setSystemLanguage(c.language);
    engine::App::setInternetReachability(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    engine::App::clearQuit();
    server_->clearFaults();
    install(kOld, "1.0.3.12.2");
    publish(kOld, "1.0.3.12.1", "2");
    // Runs after the normal setup, so a row can override the version, the network state or the
    // server's answers.
    c.arrange();
    log_.clear();
    startGame();
    ASSERT_TRUE(runUntil([&] { return !boxText().empty(); })) << log_.dump();
    EXPECT_TRUE(sawError(c.step)) << log_.dump();
    EXPECT_EQ(boxText(), c.text);
    // The box waits for the player; the update never finishes.
    for (int i = 0; i < 100; ++i) frame();
    EXPECT_FALSE(engine::App::quitRequested());
    EXPECT_EQ(finished_, 0);
    // The old code stays recorded after all these failures, even when the copy has already begun,
    // so the next start sees the update as still to be done.
    EXPECT_EQ(UpdateManager::Instance()->ResVersionCode, "1.0.3.12.2");
    press(messageBox()->buttonOk);
    EXPECT_TRUE(engine::App::quitRequested());
    engine::destroyImmediate(game_->gameObject());
    // Closes the box of this row; otherwise its text would satisfy the wait of the next row
    // immediately.
    UIManager::clearAllUI();
  }
}

TEST_F(UpdateGameTest, MobileDataAsksWithTheSizeAndOkDownloads) {
  // 1536 bytes to fetch over mobile data: the box shows "1.5KB"; OK starts the download.
  Content big = kOld;
  // Only this script differs from the installed content, so the amount to fetch is exactly 1536 /
  // 1024 = 1.5 KB.
  big.scripts["main.lua"] = std::string(1536, 'x');
  install(kOld, "1.0.3.12.2");
  publish(big, "1.0.3.13.1", "3");
  engine::App::setInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  startGame();
  ASSERT_TRUE(runUntil([&] { return !boxText().empty(); })) << log_.dump();
  EXPECT_EQ(boxText(), "发现新的资源（1.5KB），是否立即更新？");
  for (int i = 0; i < 100; ++i) frame();
  // No file may be fetched while the question is open; the 100 frames give a premature download
  // over three virtual seconds to show itself.
  EXPECT_EQ(server_->gets(filePath("Script", "main.lua")), 0);
  UIErrorMsgBox* box = messageBox();
  // This question has two answers, so the cancel button must be visible.
  ASSERT_TRUE(box->buttonCancel && box->buttonCancel->gameObject()->activeSelf());
  press(box->buttonOk);
  ASSERT_TRUE(runToEnd()) << log_.dump();
  EXPECT_EQ(finished_, 1);
  EXPECT_FALSE(engine::App::quitRequested());
  expectInstalled(big);
}

TEST_F(UpdateGameTest, MobileDataDeclinedQuits) {
  Content big = kOld;
  big.scripts["main.lua"] = std::string(1536, 'x');
  install(kOld, "1.0.3.12.2");
  publish(big, "1.0.3.13.1", "3");
  engine::App::setInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  startGame();
  ASSERT_TRUE(runUntil([&] { return !boxText().empty(); })) << log_.dump();
  press(messageBox()->buttonCancel);
  EXPECT_TRUE(engine::App::quitRequested());
  // Two more virtual seconds prove that the update does not carry on after the refusal.
  for (int i = 0; i < 60; ++i) frame();
  EXPECT_EQ(server_->gets(filePath("Script", "main.lua")), 0);
}

// A change in the first three parts, here 1.0.3 to 1.0.4, cannot be installed as content and leads
// to the offer of a new package.
TEST_F(UpdateGameTest, NewMainVersionOffersThePackageOfItsChannel) {
  auto plugin = std::make_unique<DesktopDevicePlugin>(DesktopDeviceSettings{});
  // Taken before ownership moves to SetDevicePlugin; valid until the plugin is replaced or dropped
  // in TearDown.
  DesktopDevicePlugin* device = plugin.get();
  SetDevicePlugin(std::move(plugin));
  writeFile(root_ / "apk/1/game.apk", "APK bytes");
  install(kOld, "1.0.3.12.2");
  // The later entry for channel 1 wins; the address is URL-encoded Base64.
  std::string url = Base64Encode("/apk/{0}/game.apk");
  std::string escaped;
  // The address has 17 characters, so its Base64 form ends in one "=". The field itself uses "="
  // between key and value, hence the escape.
  for (char ch : url) escaped += ch == '=' ? std::string("%3D") : std::string(1, ch);
  publish(kOld, "1.0.4.12.1", "2", {{"down", "channel=1,type=1,url=" + escaped + "|type=3,url=" + escaped}});
  startGame();
  ASSERT_TRUE(runUntil([&] { return !boxText().empty(); })) << log_.dump();
  EXPECT_TRUE(sawError("DownNewPackage"));
  // Type 3 comes from the second entry, which shows that it replaced the first one. The address is
  // stored decoded but with {0} still open; the channel is filled in when the download starts.
  EXPECT_EQ(game_->DownType, "3");
  EXPECT_EQ(game_->DownUrl, "/apk/{0}/game.apk");
  UIErrorMsgBox* box = messageBox();
  EXPECT_EQ(box->btnYesName->text(), box->GetString(UIErrorMsgBox::MsgEnum::Down));
  press(box->buttonOk);
  const std::string apk = engine::App::persistentDataPath() + "/down.apk";
  ASSERT_TRUE(runUntil([&] { return !device->calls().empty(); })) << log_.dump();
  EXPECT_EQ(device->calls().back(), (PluginCall{"InstallApp", "InstallApk", {apk}}));
  EXPECT_EQ(readFile(apk), "APK bytes");
  // The box is closed and the app keeps running once the package has been handed to the installer.
  EXPECT_EQ(messageBox(), nullptr);
  EXPECT_FALSE(engine::App::quitRequested());
}

TEST_F(UpdateGameTest, DesktopPlatformFinishesWithoutAnyRequest) {
  // Only the engine's platform is changed; EngineGlobal::platform still says Android, so the skip
  // must depend on the former.
  engine::App::setPlatform(engine::RuntimePlatform::LinuxPlayer);
  startGame();
  ASSERT_TRUE(runUntil([&] { return finished_ > 0; }));
  EXPECT_TRUE(log_.contains("Skip UpdateGame"));
  EXPECT_TRUE(server_->requests().empty());
  // Further frames prove that the completion is reported once and not again on a later frame.
  for (int i = 0; i < 100; ++i) frame();
  EXPECT_EQ(finished_, 1);
}

// The full path of a content update: records, list packs, changed files, copy, then a second pass
// that confirms the new version before completion is reported.
TEST_F(UpdateGameTest, ContentUpdateInstallsTheNewVersionAndConfirmsIt) {
  install(kOld, "1.0.3.12.2");
  publish(kNew, "1.0.3.13.1", "3");
  startGame();
  // The progress window ends full, on its finishing text, while the closing wait runs.
  ASSERT_TRUE(runUntil([&] { return log_.count("Update Finish") > 0; })) << log_.dump();
  // One more frame lets the window take over the final state before it is read.
  frame();
  ASSERT_TRUE(game_->ui && game_->ui->sliderImage && game_->ui->updateState);
  EXPECT_FLOAT_EQ(game_->ui->sliderImage->value(), 1.0f);
  EXPECT_EQ(game_->ui->updateState->text(), UIDownload::statusText(UIDownload::WndType::Finish, true));
  ASSERT_TRUE(runToEnd()) << log_.dump();
  ASSERT_EQ(finished_, 1) << log_.dump();
  EXPECT_FALSE(errorShown());

  expectInstalled(kNew);
  UpdateManager& m = *UpdateManager::Instance();
  // The installed code is the first four parts of the version followed by resVer2: "1.0.3.13.1"
  // and "3" become "1.0.3.13.3". The channel part 1 is not stored in it.
  EXPECT_EQ(m.ResVersionCode, "1.0.3.13.3");
  EXPECT_EQ(m.ScriptVersionCode, "1.0.3.13.3");
  EXPECT_EQ(engine::Prefs::getString(UpdateManager::ResCodeKey, ""), "1.0.3.13.3");
  // Staged files and the list of finished downloads must both be gone, or a later update would
  // start from leftovers.
  EXPECT_FALSE(fs::exists(fs::path(UpdateManager::RootPath) / "Update"));
  EXPECT_FALSE(m.loadDownedList());
  EXPECT_EQ(m.Notify, "hello");
  EXPECT_EQ(m.ServerData, R"({"UseSelfChannel":"5,7,x","server":"s1"})");

  // Every request is signed; the changed files are fetched once, the unchanged ones never, and
  // the second pass asks for the records again and stops at the equal version.
  for (auto& r : server_->requests()) EXPECT_TRUE(r.signatureValid) << r.path;
  // Two requests each: one for the update and one for the confirming pass. The packs below are
  // fetched once, because that second pass finds equal versions and stops.
  EXPECT_EQ(server_->gets(kChannelPath), 2);
  EXPECT_EQ(server_->gets(kCfgPath), 2);
  EXPECT_EQ(server_->gets(kVersionPath), 2);
  EXPECT_EQ(server_->gets(packPath("UpdateFile_Res.7z")), 1);
  EXPECT_EQ(server_->gets(packPath("UpdateFile_Script.7z")), 1);
  EXPECT_EQ(server_->gets(filePath("Bundle", "ui.bundle")), 1);
  EXPECT_EQ(server_->gets(filePath("Script", "main.lua")), 1);
  EXPECT_EQ(server_->gets(filePath("Script", "proto.pb")), 1);
  EXPECT_EQ(server_->gets(filePath("Bundle", "same.bundle")), 0);
  EXPECT_EQ(server_->gets(filePath("Script", "keep.lua")), 0);
  EXPECT_EQ(log_.count("Copy same.bundle"), 0u);
  EXPECT_EQ(log_.count("Copy keep.lua"), 0u);
  // The new list file is copied along with the content, which is how the installed list becomes
  // the published one.
  EXPECT_EQ(log_.count("Copy Check_Script.txt"), 1u);
  // The sizes are those of the new ui.bundle, main.lua and proto.pb, 35 bytes together; unchanged
  // files are not counted.
  EXPECT_EQ(log_.count("Need Down File 3 Size: " + std::to_string(21 + 12 + 2) + "B"), 1u);
  EXPECT_EQ(log_.count("CheckVersion"), 2u);
  EXPECT_EQ(log_.count("Update Finish"), 1u);
  // The windows are closed before the boot goes on.
  EXPECT_FALSE(game_->ui);
}

TEST_F(UpdateGameTest, InterruptedUpdateResumesWithoutFetchingVerifiedFiles) {
  install(kOld, "1.0.3.12.2");
  publish(kNew, "1.0.3.13.1", "3");
  // An earlier run downloaded and verified main.lua, then stopped.
  const fs::path update = fs::path(UpdateManager::RootPath) / "Update";
  writeFile(update / "Script/main.lua", kNew.scripts.at("main.lua"));
  UpdateFileList downed;
  // Index 1 is main.lua because the list is sorted: keep.lua, main.lua, proto.pb. The check below
  // guards that assumption.
  downed.UpdateList.push_back(scriptList_.UpdateList[1]);
  ASSERT_EQ(downed.UpdateList[0].name, "main.lua");
  // Resuming needs both halves: the staged file under Update and its entry in the saved list.
  ASSERT_TRUE(UpdateManager::Instance()->SaveDownedList(downed));
  startGame();
  ASSERT_TRUE(runToEnd());
  ASSERT_EQ(finished_, 1) << log_.dump();
  EXPECT_EQ(server_->gets(filePath("Script", "main.lua")), 0);
  EXPECT_EQ(server_->gets(filePath("Bundle", "ui.bundle")), 1);
  expectInstalled(kNew);
}

TEST_F(UpdateGameTest, ARecordedDownloadWhoseFileChangedIsFetchedAgain) {
  install(kOld, "1.0.3.12.2");
  publish(kNew, "1.0.3.13.1", "3");
  const fs::path update = fs::path(UpdateManager::RootPath) / "Update";
  // The entry claims the published hash but the staged bytes differ, so the updater has to check
  // the file itself and not just the record.
  writeFile(update / "Script/main.lua", "bytes of some other version");
  UpdateFileList downed;
  downed.UpdateList.push_back(scriptList_.UpdateList[1]);
  ASSERT_TRUE(UpdateManager::Instance()->SaveDownedList(downed));
  startGame();
  ASSERT_TRUE(runToEnd());
  ASSERT_EQ(finished_, 1) << log_.dump();
  EXPECT_EQ(server_->gets(filePath("Script", "main.lua")), 1);
  expectInstalled(kNew);
}

TEST_F(UpdateGameTest, CurrentVersionGoesStraightToFinish) {
  install(kOld, "1.0.3.12.2");
  // Version "1.0.3.12.1" with resVer2 "2" yields "1.0.3.12.2", equal to the installed code, so
  // neither lists nor files are needed.
  publish(kOld, "1.0.3.12.1", "2");
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(finished_, 1);
  EXPECT_EQ(server_->gets(packPath("UpdateFile_Res.7z")), 0);
  EXPECT_EQ(log_.count("CheckVersion"), 1u);
}

// Covers a new main version, a foreign channel and two malformed versions. Four parts are a format
// error here, although ParseVerCode on its own accepts them.
TEST_F(UpdateGameTest, VersionComparisonOutcomes) {
  struct Case {
    const char* version;
    const char* resVer2;
    const char* error;  // nullptr: an update
  } cases[] = {
      {"1.0.4.12.1", "2", "DownNewPackage"},
      {"1.0.3.12.7", "2", "VersionChannelError"},
      {"1.0.3.13", "2", "GetVersionFormatError"},
      {"1.0.3.x.1", "2", "GetVersionFormatError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    install(kOld, "1.0.3.12.2");
    publish(kOld, c.version, c.resVer2);
    log_.clear();
    // A quit request left by the previous row would make runToEnd return before this row has done
    // anything.
    engine::App::clearQuit();
    startGame();
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(sawError(c.error)) << log_.dump();
    EXPECT_EQ(finished_, 0);
    engine::destroyImmediate(game_->gameObject());
  }
}

TEST_F(UpdateGameTest, HashMapWithoutThePlatformIsAFormatError) {
  install(kOld, "1.0.3.12.2");
  // The record is valid JSON and its hash map parses, but there is no entry for Android, the
  // platform these tests run on.
  publish(kNew, "1.0.3.13.1", "3", {{"resHash", WriteKeyValues({{"iOS", "abc"}})}});
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_TRUE(sawError("GetVersionFormatError")) << log_.dump();
}

TEST_F(UpdateGameTest, SelfChannelsChooseTheDownloadChannel) {
  // Login channel 7 is listed in "UseSelfChannel": the records of channel 7 are fetched.
  EngineGlobal::PublishCode5 = 7;
  install(kOld, "1.0.3.12.2");
  writeFile(root_ / "cfg/7/Android/hosts.txt", readFile(root_ / "cfg/1/Android/hosts.txt"));
  // publish writes the record for channel 1, so it is copied to the address of channel 7 below.
  // The version ends in 7 because it must match the channel in use.
  publish(kOld, "1.0.3.12.7", "2");
  fs::create_directories(root_ / "res/7/Android");
  fs::copy_file(root_ / "res/1/Android/version.txt", root_ / "res/7/Android/version.txt");
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(finished_, 1) << log_.dump();
  EXPECT_EQ(server_->gets("/cfg/7/Android/hosts.txt"), 1);
  EXPECT_EQ(server_->gets("/res/7/Android/version.txt"), 1);
  EXPECT_EQ(game_->GetDownChannel(), 7);
}

TEST_F(UpdateGameTest, SpecialHostConfigOfThePackagedVersionWins) {
  // commonCfg names a host where nothing listens; the 1.0.3 entry names the real one.
  ConfigSrcData common{"127.0.0.1:" + std::to_string(testsupport::unusedPort()), kId, kKey};
  std::vector<std::pair<std::string, ConfigSrcData>> special = {{"1.0.3", {server_->host(), kId, kKey}}};
  writeFile(root_ / "cfg/1/Android/hosts.txt", ConfigSrcUtil::ToString(common, &special));
  install(kOld, "1.0.3.12.2");
  publish(kOld, "1.0.3.12.1", "2");
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(finished_, 1) << log_.dump();
  // The special entry has replaced the unreachable common host; the version request could not have
  // been answered otherwise.
  EXPECT_EQ(EngineGlobal::resHost, server_->host());
}

TEST_F(UpdateGameTest, VersionRecordAnswered500ThreeTimesEndsOnGetVersionError) {
  install(kOld, "1.0.3.12.2");
  publish(kOld, "1.0.3.12.1", "2");
  server_->fail(kVersionPath, {.status = 500}, -1);
  startGame();
  std::vector<double> askedAt;
  ASSERT_TRUE(runUntil([&] {
    // Notes the virtual time whenever the server's count has grown. The condition runs before each
    // frame, so the times are accurate to about a frame.
    while (static_cast<int>(askedAt.size()) < server_->gets(kVersionPath))
      askedAt.push_back(engine::Time::timeAsDouble());
    return errorShown();
  }));
  EXPECT_TRUE(sawError("GetVersionError")) << log_.dump();
  ASSERT_EQ(askedAt.size(), 3u);
  // At least one virtual second lies between attempts, so the retries do not follow each other
  // directly.
  EXPECT_GE(askedAt[1] - askedAt[0], 1.0);
  EXPECT_GE(askedAt[2] - askedAt[1], 1.0);
  EXPECT_EQ(log_.count("GetVersion ResponseCode 500"), 3u);
  EXPECT_EQ(game_->errorTxt.at(Step::GetVersionError), "获取版本失败");
}

TEST_F(UpdateGameTest, ConfigurationFailuresEndOnGetCfgError) {
  install(kOld, "1.0.3.12.2");
  publish(kOld, "1.0.3.12.1", "2");
  server_->fail(kCfgPath, {.status = 404}, -1);
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_TRUE(sawError("GetCfgError")) << log_.dump();
  // Three attempts and then the end: without a configuration the version record is not asked for
  // at all.
  EXPECT_EQ(server_->gets(kCfgPath), 3);
  EXPECT_EQ(server_->gets(kVersionPath), 0);
}

TEST_F(UpdateGameTest, FailedDefaultChannelFetchGoesOnWithChannelOne) {
  EngineGlobal::PublishCode5 = 7;
  install(kOld, "1.0.3.12.2");
  publish(kOld, "1.0.3.12.1", "2");
  server_->fail(kChannelPath, {.status = 500}, -1);
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(finished_, 1) << log_.dump();
  // The channel file is optional: it is tried once, without retries, and the update goes on with
  // channel 1 although the login channel is 7.
  EXPECT_EQ(server_->gets(kChannelPath), 1);
  EXPECT_EQ(server_->gets(kCfgPath), 1);
}

TEST_F(UpdateGameTest, UnresolvableHostsEndOnInternetConnectError) {
  UpdateGame::pingAddress = {"", "", "", ""};
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_TRUE(sawError("InternetConnectError")) << log_.dump();
  // Four hosts with three attempts each make 12 lines. The double space is where the empty host
  // name would stand.
  EXPECT_EQ(log_.count("Ping  Failed"), 12u);
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(UpdateGameTest, SecondHostIsTriedAfterThreeFailures) {
  UpdateGame::pingAddress = {"", "127.0.0.1"};
  install(kOld, "1.0.3.12.2");
  publish(kOld, "1.0.3.12.1", "2");
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(finished_, 1) << log_.dump();
  EXPECT_EQ(log_.count("Ping  Failed"), 3u);
  EXPECT_EQ(log_.count("Ping 127.0.0.1 Success"), 1u);
}

TEST_F(UpdateGameTest, NoNetworkEndsOnInternetConnectErrorAtOnce) {
  engine::App::setInternetReachability(engine::NetworkReachability::NotReachable);
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_TRUE(sawError("InternetConnectError"));
  // With no network reported the name check is skipped, so there is not even a first attempt.
  EXPECT_EQ(log_.count("Start Ping localhost"), 0u);
}

// A fault on one object, every time it is asked for, and the error step it ends on; or once,
// after which the update completes.
TEST_F(UpdateGameTest, FaultMatrix) {
  // The delayed answer takes 1500 ms, so a limit of 300 ms turns it into a time-out. Three of them
  // cost about 0.9 s of real time, which fits the frame limit of runUntil.
  UpdateGame::RequestTimeoutMs = 300;
  struct Target {
    std::string name;
    // A function and not a string, because the pack and file addresses are known only after
    // publish has set the folder.
    std::function<std::string()> path;
    const char* error;
  };
  const std::vector<Target> targets = {
      {"version record", [] { return std::string(kVersionPath); }, "GetVersionError"},
      {"list pack", [this] { return packPath("UpdateFile_Script.7z"); }, "DownFileListError"},
      {"file", [this] { return filePath("Bundle", "ui.bundle"); }, "DownFileError"},
  };
  struct Fault {
    std::string name;
    FileFault fault;
  };
  const std::vector<Fault> faults = {
      {"404", {.status = 404}},
      {"500", {.status = 500}},
      {"time-out", {.delayMs = 1500}},
      {"cut body", {.cut = true}},
      {"wrong bytes", {.wrongBytes = true}},
  };
  for (const Target& target : targets) {
    for (const Fault& fault : faults) {
      // Three targets, five faults and two modes make 30 runs, each starting from the old
      // installation.
      for (bool always : {true, false}) {
        SCOPED_TRACE(target.name + " / " + fault.name + (always ? " / always" : " / once"));
        // Wrong bytes in a version record still parse as nothing: a failed fetch like the others.
        install(kOld, "1.0.3.12.2");
        publish(kNew, "1.0.3.13.1", "3");
        fs::remove_all(fs::path(UpdateManager::RootPath) / "Update");
        UpdateManager::Instance()->deleteDownedList();
        server_->clearFaults();
        server_->clearRequests();
        // A count of -1 repeats the fault on each request; 1 spoils the first answer alone.
        server_->fail(target.path(), fault.fault, always ? -1 : 1);
        log_.clear();
        engine::App::clearQuit();
        // A preceding successful run left this at 1, which would end the next run before its first
        // frame.
        finished_ = 0;
        startGame();
        ASSERT_TRUE(runToEnd());
        const std::string path = target.path();
        if (always) {
          // Three attempts are the limit for all three kinds of object, whatever the fault.
          EXPECT_EQ(server_->gets(path), 3);
          EXPECT_TRUE(sawError(target.error)) << log_.dump();
          EXPECT_EQ(finished_, 0);
          EXPECT_EQ(UpdateManager::Instance()->ResVersionCode, "1.0.3.12.2");
        } else {
          // The faulty answer and the good one (and the version record of the confirming pass).
          EXPECT_EQ(server_->gets(path), path == kVersionPath ? 3 : 2);
          EXPECT_EQ(finished_, 1) << log_.dump();
          expectInstalled(kNew);
        }
        engine::destroyImmediate(game_->gameObject());
      }
    }
  }
}

TEST_F(UpdateGameTest, UnsafeNamesInAListFailThePackAndWriteNothingOutside) {
  install(kOld, "1.0.3.12.2");
  publish(kNew, "1.0.3.13.1", "3");
  // A copy of the real list, so the added entry is the only reason for the refusal.
  UpdateFileList evil = scriptList_;
  evil.UpdateList.push_back({packFolder_, "../../escaped.lua", MD5Hash::Get("x"), 1, false});
  writePack(root_ / "update/1/Android" / packFolder_ / "UpdateFile_Script.7z", "Check_Script.txt", evil.ToString());
  // Places a file where the name would lead on the server, so a request for it would succeed. Its
  // absence on the device then shows that the name was refused, not that the download failed.
  writeFile(root_ / "update/1/Android" / packFolder_ / "Script/../../escaped.lua", "x");
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_TRUE(sawError("DownFileListError")) << log_.dump();
  // A refused list counts as a failed pack, so the pack is fetched again up to the usual three
  // attempts.
  EXPECT_EQ(server_->gets(packPath("UpdateFile_Script.7z")), 3);
  EXPECT_EQ(log_.count("DownFileList " + packPath("UpdateFile_Script.7z") + " Decompress Failed"), 3u);
  EXPECT_FALSE(fs::exists(fs::path(UpdateManager::RootPath) / "escaped.lua"));
  EXPECT_FALSE(fs::exists(fs::path(UpdateManager::RootPath).parent_path() / "escaped.lua"));
}

TEST_F(UpdateGameTest, UpdateFormatWithAnExtraPlaceholderFailsTheListStep) {
  install(kOld, "1.0.3.12.2");
  // The address has a fourth placeholder for which there is no value, so the step fails before a
  // pack is requested.
  publish(kNew, "1.0.3.13.1", "3", {{"update", "/update/{0}/{2}/{1}/{3}/"}});
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_TRUE(sawError("DownFileListError")) << log_.dump();
  EXPECT_EQ(server_->gets(packPath("UpdateFile_Res.7z")), 0);
}

TEST_F(UpdateGameTest, MobileDataWithNothingToDownloadAsksNothing) {
  // Only the lists change (a file marked delete): nothing to fetch, so no question on mobile data.
  install(kOld, "1.0.3.12.2");
  publish(kOld, "1.0.3.13.1", "3");
  UpdateFileList withDelete = scriptList_;
  withDelete.UpdateList.push_back({packFolder_, "removed.lua", MD5Hash::Get("r"), 1, true});
  writePack(root_ / "update/1/Android" / packFolder_ / "UpdateFile_Script.7z", "Check_Script.txt",
            withDelete.ToString());
  // expectInstalled compares the stored list with this member, and the stored one must include the
  // deleted entry.
  scriptList_ = withDelete;
  engine::App::setInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(finished_, 1) << log_.dump();
  EXPECT_EQ(log_.count("CarrierDataNetwork"), 1u);
  EXPECT_EQ(server_->gets(filePath("Script", "removed.lua")), 0);
  EXPECT_FALSE(fs::exists(fs::path(UpdateManager::LuaPath) / "removed.lua"));
  expectInstalled(kOld);
}

// Uploading is a side task of the start: a status of 500 neither delays completion with an error
// nor keeps the files for another try.
TEST_F(UpdateGameTest, LogFilesAreUploadedAndDeletedWhateverTheAnswer) {
  install(kOld, "1.0.3.12.2");
  publish(kOld, "1.0.3.12.1", "2", {{"uploadLog", "1"}, {"uploadUrl", "http://" + server_->host() + "/log"}});
  server_->postStatus("/log", 500);
  // Quotes and line breaks show that the content survives the JSON body, and the long run of one
  // letter is input that compression really shrinks.
  const std::string first = "line one\nline two \"quoted\"\n", second(5000, 'z');
  writeFile(fs::path(UpdateManager::LogDirPath) / "a.log", first);
  writeFile(fs::path(UpdateManager::LogDirPath) / "b.log", second);
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(finished_, 1) << log_.dump();
  std::vector<testsupport::ScriptedFileServer::Request> posts;
  for (auto& r : server_->requests())
    if (r.method == "POST") posts.push_back(r);
  ASSERT_EQ(posts.size(), 2u);
  const std::string expected[] = {first, second};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(posts[i].contentType, "application/json;charset=UTF-8");
    auto body = nlohmann::json::parse(posts[i].body);
    EXPECT_EQ(body["file_name"], i == 0 ? "a.log" : "b.log");
    // Undoes the packing in reverse order: Base64 first, then QuickLZ, which must give back the
    // exact file contents.
    auto packed = Base64Decode(body["client_battle_log"].get<std::string>());
    ASSERT_TRUE(packed);
    auto unpacked =
        QuickLZ::Decompress(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(packed->data()), packed->size()));
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(std::string(unpacked->begin(), unpacked->end()), expected[i]);
  }
  EXPECT_TRUE(fs::is_empty(UpdateManager::LogDirPath));
}

TEST_F(UpdateGameTest, AnUnansweredLogUploadIsGivenUpAndItsFileDeleted) {
  // The server answers after 2000 ms, well past this limit, so the upload is abandoned before a
  // status arrives.
  UpdateGame::UploadTimeoutMs = 300;
  install(kOld, "1.0.3.12.2");
  publish(kOld, "1.0.3.12.1", "2", {{"uploadLog", "1"}, {"uploadUrl", "http://" + server_->host() + "/log"}});
  server_->postDelay("/log", 2000);
  writeFile(fs::path(UpdateManager::LogDirPath) / "a.log", "x");
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(finished_, 1) << log_.dump();
  EXPECT_FALSE(fs::exists(fs::path(UpdateManager::LogDirPath) / "a.log"));
  EXPECT_TRUE(log_.contains("UploadingLog: "));
}

TEST_F(UpdateGameTest, NoUploadOnMobileData) {
  install(kOld, "1.0.3.12.2");
  publish(kOld, "1.0.3.12.1", "2", {{"uploadLog", "1"}, {"uploadUrl", "http://" + server_->host() + "/log"}});
  writeFile(fs::path(UpdateManager::LogDirPath) / "a.log", "x");
  engine::App::setInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(finished_, 1);
  // On mobile data the file is neither sent nor deleted, so it remains for a later start.
  EXPECT_TRUE(fs::exists(fs::path(UpdateManager::LogDirPath) / "a.log"));
}

TEST_F(UpdateGameTest, NewPackageOfTypeThreeIsDownloadedAndHandedToTheInstaller) {
  auto plugin = std::make_unique<DesktopDevicePlugin>(DesktopDeviceSettings{});
  DesktopDevicePlugin* device = plugin.get();
  SetDevicePlugin(std::move(plugin));
  writeFile(root_ / "apk/1/game.apk", "APK bytes");
  install(kOld, "1.0.3.12.2");
  publish(kOld, "1.0.3.12.1", "2");
  startGame();
  ASSERT_TRUE(runToEnd());
  // The update has finished, but the component is still alive, so the package download can be
  // driven directly through its public fields.
  ASSERT_EQ(finished_, 1);
  EngineGlobal::resHost = server_->host();

  game_->DownType = "3";
  // The {0} becomes channel 1, which leads to the file written above.
  game_->DownUrl = "/apk/{0}/game.apk";
  game_->DownNewPackage(nullptr);
  const std::string apk = engine::App::persistentDataPath() + "/down.apk";
  ASSERT_TRUE(runUntil([&] { return !device->calls().empty(); }));
  EXPECT_EQ(readFile(apk), "APK bytes");
  // The installer gets the full path of the saved file; the content check before it shows that the
  // download was complete at that point.
  EXPECT_EQ(device->calls().back(), (PluginCall{"InstallApp", "InstallApk", {apk}}));
  EXPECT_EQ(server_->gets("/apk/1/game.apk"), 1);
}

TEST_F(UpdateGameTest, NewPackageDownloadFailingThreeTimesEndsOnDownFileError) {
  install(kOld, "1.0.3.12.2");
  publish(kOld, "1.0.3.12.1", "2");
  startGame();
  ASSERT_TRUE(runToEnd());
  EngineGlobal::resHost = server_->host();
  game_->DownType = "3";
  // Nothing exists at this address on the server, so all three attempts fail.
  game_->DownUrl = "/apk/{0}/missing.apk";
  game_->DownNewPackage(nullptr);
  ASSERT_TRUE(runUntil([&] { return errorShown(); }));
  EXPECT_TRUE(sawError("DownFileError"));
  EXPECT_EQ(server_->gets("/apk/1/missing.apk"), 3);
  EXPECT_EQ(log_.count("DownFile Failed"), 3u);
  EXPECT_EQ(game_->errorTxt.at(Step::DownFileError), "下载更新文件失败");
}

TEST_F(UpdateGameTest, ServerGoneAfterAnInterruptedCopyNeverFinishes) {
  // Half the files copied, the old version still recorded, and no server: the update stops on an
  // error instead of letting the game start on a mix of two versions.
  install(kOld, "1.0.3.12.2");
  writeFile(fs::path(UpdateManager::LuaPath) / "main.lua", kNew.scripts.at("main.lua"));
  server_->stop();
  startGame();
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(finished_, 0);
  // The missing channel file is tolerated, so the configuration is the first request whose failure
  // ends the update. The name check still passes, since localhost resolves without the server.
  EXPECT_TRUE(sawError("GetCfgError")) << log_.dump();
}

}  // namespace

namespace {

TEST_F(UpdateGameTest, AFileReplacedBeforeAnInterruptedCopyIsFetchedAgainByALaterVersion) {
  // v2 stops while copying (the last script cannot be replaced): main.lua already holds v2's
  // bytes, but the installed lists are still v1's. v3 brings v1's main.lua back; the update to v3
  // must not take the old list's word for what main.lua holds.
  install(kOld, "1.0.3.12.2");
  publish(kNew, "1.0.3.13.1", "3");
  // proto.pb sorts after main.lua, so the copy has already replaced main.lua when it fails on this
  // folder.
  const fs::path blocked = fs::path(UpdateManager::LuaPath) / "proto.pb";
  writeFile(blocked / "blocker", "x");
  startGame();
  ASSERT_TRUE(runToEnd());
  ASSERT_TRUE(sawError("CopyFileError")) << log_.dump();
  ASSERT_EQ(readFile(fs::path(UpdateManager::LuaPath) / "main.lua"), kNew.scripts.at("main.lua"));
  // The installed lists name no file the copy was about to replace.
  auto scripts = ReadUpdateList(UpdateManager::UpdateScripFilePath);
  // Entries about to be overwritten are dropped from the installed list before the copy. If the
  // old entry for main.lua had stayed, its hash would equal the one in v3 and the file would be
  // skipped while holding v2's bytes.
  ASSERT_TRUE(scripts);
  for (const auto& u : scripts->UpdateList) EXPECT_NE(u.name, "main.lua");
  EXPECT_EQ(scripts->UpdateList.size(), 1u);  // keep.lua, untouched
  engine::destroyImmediate(game_->gameObject());
  UIManager::clearAllUI();

  fs::remove_all(blocked);
  // v3 is v1's content plus proto.pb, so main.lua returns to the exact bytes and hash of the first
  // installation.
  Content v3 = kOld;
  v3.scripts["proto.pb"] = kNew.scripts.at("proto.pb");
  publish(v3, "1.0.3.14.1", "4");
  log_.clear();
  startGame();
  ASSERT_TRUE(runToEnd());
  ASSERT_EQ(finished_, 1) << log_.dump();
  // Reads the files themselves, because the lists alone would look right even if main.lua had been
  // skipped.
  for (auto& [name, bytes] : v3.scripts) EXPECT_EQ(readFile(fs::path(UpdateManager::LuaPath) / name), bytes) << name;
  for (auto& [name, bytes] : v3.bundles) EXPECT_EQ(readFile(fs::path(UpdateManager::BundlePath) / name), bytes) << name;
  EXPECT_EQ(readFile(UpdateManager::UpdateScripFilePath), scriptList_.ToString());
  EXPECT_EQ(UpdateManager::Instance()->ResVersionCode, "1.0.3.14.4");
}

}  // namespace
