// The first-run installer on the frame loop, against packaged folders made at test time: which
// packs it installs and in which order, the list files, the recorded version and when it is
// needed again, the unpacking errors and their texts, progress of an archive without files, and
// an older tree that must not outlive a new install.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/EngineGlobal.h"
#include "boot/InitGame.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Prefs.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "support/TestSupport.h"
#include "ui/manager/UIManager.h"
#include "update/UIDownload.h"
#include "update/UIErrorMsgBox.h"
#include "update/UpdateManager.h"
#include "util/MD5Hash.h"
#include "util/SevenZipFixtures.h"
#include "util/SevenZipWriter.h"

namespace {

namespace fs = std::filesystem;
using halvorn::EngineGlobal;
using halvorn::InitGame;
using halvorn::UpdateManager;
using halvorn::test::Tree;
using Step = InitGame::Step;

// The prefix is joined as plain text, so a folder prefix must bring its own slash: "lua/" puts the
// files under lua, while an empty prefix leaves them at the root of the pack.
Tree files(const std::string& prefix, int count, uint32_t seed) {
  Tree out;
  for (auto& [name, bytes] : halvorn::test::SmallFiles(count, 300, seed)) out[prefix + name] = bytes;
  return out;
}

// Name -> MD5 of a tree, so a mismatch prints readably.
std::map<std::string, std::string> digest(const Tree& tree) {
  std::map<std::string, std::string> out;
  for (auto& [name, bytes] : tree) out[name] = halvorn::MD5Hash::Get(std::span<const uint8_t>(bytes));
  return out;
}
// Digest of what is really on disk. Comparing it with the digest of an expected tree catches
// missing files, changed bytes and leftover extra files in one check.
std::map<std::string, std::string> installed(const std::string& folder) {
  return digest(halvorn::test::ReadTree(folder));
}

// Fixture for one installer at a time. A test fills packaged_, starts a process and steps frames
// until InitFinished is counted or an error is logged; the installed folders and Prefs then show
// the outcome. The publish codes, the platform and the UI map are static, so they are put back
// after each test.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = tmp_.path / "data";
    packaged_ = tmp_.path / "packaged";
    fs::create_directories(data_);
    fs::create_directories(packaged_);
    // The order here is the index order TearDown reads back. PublishCode5 is not among the values,
    // so index 4 is PublishCode6 and index 5 is extraVersion.
    saved_ = {EngineGlobal::PublishCode1, EngineGlobal::PublishCode2, EngineGlobal::PublishCode3,
              EngineGlobal::PublishCode4, EngineGlobal::PublishCode6, EngineGlobal::extraVersion};
    // These five numbers joined by dots make the version the tests expect, "1.0.3.12.2". The extra
    // version is recorded apart from it, under its own key, as "1".
    EngineGlobal::PublishCode1 = 1;
    EngineGlobal::PublishCode2 = 0;
    EngineGlobal::PublishCode3 = 3;
    EngineGlobal::PublishCode4 = 12;
    EngineGlobal::PublishCode6 = 2;
    EngineGlobal::extraVersion = 1;
    // Must come after data_ and packaged_ are set, because the app configuration is built from
    // both paths.
    configure(engine::RuntimePlatform::Android);
    engine::ui::registerUiComponents();
  }

  void TearDown() override {
    // The world goes first, while the UI map, Prefs and the app configuration still exist for
    // whatever its objects touch as they are destroyed.
    rt_.reset();
    halvorn::UIManager::UIObjects.clear();
    engine::Prefs::close();
    engine::App::reset();
    EngineGlobal::platform = engine::RuntimePlatform::Android;
    EngineGlobal::PublishCode1 = saved_[0];
    EngineGlobal::PublishCode2 = saved_[1];
    EngineGlobal::PublishCode3 = saved_[2];
    EngineGlobal::PublishCode4 = saved_[3];
    EngineGlobal::PublishCode6 = saved_[4];
    EngineGlobal::extraVersion = saved_[5];
  }

  // The platform is held twice, in the app configuration and in EngineGlobal, and both must agree.
  // A test that wants another platform or language calls this again before startProcess, so that
  // the installer's start already sees the new values.
  void configure(engine::RuntimePlatform platform,
                 engine::SystemLanguage language = engine::SystemLanguage::ChineseSimplified) {
    engine::AppConfig config;
    config.platform = platform;
    config.language = language;
    config.dataPath = data_.string();
    config.packagedPath = packaged_.string();
    config.deviceUniqueIdentifier = "00112233445566778899aabbccddeeff";
    engine::App::configure(config);
    EngineGlobal::platform = platform;
  }

  // A pack of `tree` in the packaged folder.
  void pack(const std::string& name, const Tree& tree) {
    // Each pack is built from a source folder named after it, so the trees of two packs in one
    // test do not mix.
    fs::path src = tmp_.path / "src" / name;
    halvorn::test::WriteTree(src, tree);
    // A failed ASSERT leaves only this helper, not the calling test, so the test goes on after the
    // failure is recorded.
    ASSERT_TRUE(halvorn::Write7zPack(src.string(), (packaged_ / name).string())) << name;
  }
  // The lists are not part of pack(), so a test can leave them out to provoke the list copy error.
  // Their short texts are compared word for word with the installed copies.
  void lists() {
    testsupport::writeFile(packaged_ / "Check_Script_Android.txt", "the script list\n");
    testsupport::writeFile(packaged_ / "Check_Bundle_Android.txt", "the bundle list\n");
  }

  // A new start of the process: a fresh world and store, and the installer on its object.
  void startProcess() {
    rt_.reset();
    halvorn::UIManager::UIObjects.clear();
    // Closing the store makes the new start depend on what was recorded before. The version
    // written by one install is still found after this, which is how a second start can skip its
    // work.
    engine::Prefs::close();
    rt_ = std::make_unique<engine::Runtime>();
    finished_ = 0;
    // The component's start does not run here but in the first frame. The callback on the next
    // line is therefore in place even when the installer finishes during its start.
    installer_ = engine::GameObject::create("GameMain")->addComponent<InitGame>();
    installer_->InitFinished = [this] { ++finished_; };
  }
  void frame() { rt_->loop().step(1.0 / 60); }
  // The condition is tested before each frame and once more after the last, so no frame runs if it
  // already holds. The result is false only when it still fails after maxFrames.
  bool runUntil(const std::function<bool()>& done, int maxFrames = 3000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      frame();
      // A step advances simulated time only. After the first 21 frames each one also waits a real
      // millisecond, so work outside the frame loop can get on; the default limit of 3000 frames
      // then gives it about three seconds.
      if (i > 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Starts the installer and runs it until it finished or stopped on an error step.
  void install() {
    startProcess();
    // The search covers everything logged since the last clear. A test that installs more than
    // once must clear the log in between, or an old error line would end the wait at once. Nothing
    // is asserted here: callers check finished_ themselves.
    runUntil([this] { return finished_ > 0 || log_.contains("Error "); });
  }

  // The log lines of the pack and list steps, in order.
  std::vector<std::string> workLines() const {
    std::vector<std::string> out;
    for (const std::string& t : log_.texts())
      if (t.rfind("Start ", 0) == 0 || t == "InitGame Finish") out.push_back(t);
    return out;
  }
  // An empty text means that no version was ever recorded, which is how a failed or interrupted
  // install is recognised.
  static std::string installedVersion() { return engine::Prefs::getString(UpdateManager::ResCodeKey, ""); }

  testsupport::ThreadedLogCapture log_;
  testsupport::TempDir tmp_{"halvorn-install"};
  fs::path data_, packaged_;
  std::unique_ptr<engine::Runtime> rt_;
  // Owned by its game object in the current world; the pointer is stale once that object is
  // destroyed or startProcess builds a new world.
  InitGame* installer_ = nullptr;
  // A count and not a flag, so that a callback fired twice is noticed.
  int finished_ = 0;
  std::array<int32_t, 6> saved_{};
};

TEST_F(InstallTest, OnADesktopPlayerTheInstallerFinishesDuringItsStart) {
  configure(engine::RuntimePlatform::LinuxPlayer);
  // A pack is present on purpose: the empty Lua folder at the end then shows that the installer
  // skipped its work, not that there was nothing to unpack.
  pack("ScriptPack_unkown.7z", files("", 3, 1));
  startProcess();
  // Starts at a value other than the expected None, so the check below cannot pass by default if
  // the callback never runs.
  Step stepWhenFinished = Step::Finish;
  installer_->InitFinished = [&] {
    stepWhenFinished = installer_->currStep;
    ++finished_;
  };
  frame();  // the component's start runs in the first frame
  EXPECT_EQ(finished_, 1);
  EXPECT_EQ(stepWhenFinished, Step::None);
  EXPECT_TRUE(log_.contains("Skip InitGame"));
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(finished_, 1);
  EXPECT_TRUE(workLines().empty());
  // is_empty throws for a folder that does not exist, so this also requires the skipped start to
  // have laid out the folder.
  EXPECT_TRUE(fs::is_empty(UpdateManager::LuaPath));
}

TEST_F(InstallTest, AScriptPackAndTwoBundlePacksAreInstalledInOrderWithBothLists) {
  // The three trees have different prefixes and seeds, so a pack unpacked into the wrong folder or
  // over another one changes the digests.
  const Tree scripts = files("lua/", 40, 2), bundles1 = files("ui/", 30, 3), bundles2 = files("scene/", 30, 4);
  pack("ScriptPack_Android.7z", scripts);
  pack("BundlePack_Android_1.7z", bundles1);
  pack("BundlePack_Android_2.7z", bundles2);
  lists();
  install();
  ASSERT_EQ(finished_, 1) << log_.dump();

  // Each pack is copied, unpacked and its copy deleted before the next is touched, which keeps at
  // most one archive copy in the update root. The lists follow after all packs.
  const std::vector<std::string> expected = {
      "Start Copy File ScriptPack_Android.7z",         "Start Decompress File ScriptPack_Android.7z",
      "Start Delete File ScriptPack_Android.7z",       "Start Copy File BundlePack_Android_1.7z",
      "Start Decompress File BundlePack_Android_1.7z", "Start Delete File BundlePack_Android_1.7z",
      "Start Copy File BundlePack_Android_2.7z",       "Start Decompress File BundlePack_Android_2.7z",
      "Start Delete File BundlePack_Android_2.7z",     "Start Copy File Check_Script_Android.txt",
      "Start Copy File Check_Bundle_Android.txt",      "InitGame Finish"};
  EXPECT_EQ(workLines(), expected);
  EXPECT_EQ(installed(UpdateManager::LuaPath), digest(scripts));
  // The bundle packs share one target folder, so the second must add to the first and not replace
  // it.
  Tree allBundles = bundles1;
  allBundles.insert(bundles2.begin(), bundles2.end());
  EXPECT_EQ(installed(UpdateManager::BundlePath), digest(allBundles));
  EXPECT_EQ(testsupport::readFile(UpdateManager::UpdateScripFilePath), "the script list\n");
  EXPECT_EQ(testsupport::readFile(UpdateManager::UpdateResFilePath), "the bundle list\n");
  // The copies in the update root are gone.
  for (const char* name : {"ScriptPack_Android.7z", "BundlePack_Android_1.7z", "BundlePack_Android_2.7z"})
    EXPECT_FALSE(fs::exists(UpdateManager::RootPath + name)) << name;
  EXPECT_EQ(installedVersion(), "1.0.3.12.2");
  EXPECT_EQ(engine::Prefs::getString(UpdateManager::ScriptCodeKey, ""), "1.0.3.12.2");
  EXPECT_EQ(engine::Prefs::getString(UpdateManager::extraVersionKey, ""), "1");

  // The next start with the same package has nothing to do.
  log_.clear();
  startProcess();
  // One frame is enough, because a start that finds the recorded version equal to the package
  // finishes at once.
  frame();
  EXPECT_EQ(finished_, 1);
  EXPECT_TRUE(log_.contains("Skip InitGame"));
  EXPECT_FALSE(InitGame::NeedInitGame());
}

TEST_F(InstallTest, WhichPacksAndListsAreInstalled) {
  struct Case {
    const char* name;
    bool script;
    std::vector<int> bundlePacks;  // numbers present in the package
    std::vector<int> installed;    // bundle packs that end up installed
  };
  // Bundle packs are looked for by rising number up to the first gap, so with 1 and 3 present only
  // 1 is installed. Without a script pack nothing is installed at all, not even bundle pack 1, yet
  // the version is still recorded.
  const Case cases[] = {
      {"a script pack alone", true, {}, {}},
      {"pack 3 without pack 2", true, {1, 3}, {1}},
      {"no script pack", false, {1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(packaged_);
    // The previous case recorded the same version, and with that kept this case would be skipped.
    // The folder is not made again here; the installer's start lays it out.
    fs::remove_all(data_);
    fs::create_directories(packaged_);
    log_.clear();
    const Tree scripts = files("lua/", 5, 7);
    if (c.script) pack("ScriptPack_Android.7z", scripts);
    Tree expectedBundles;
    for (int n : c.bundlePacks) {
      // The pack number goes into both folder name and seed, so files of a pack that should have
      // been ignored show up as extras.
      Tree t = files("pack" + std::to_string(n) + "/", 4, uint32_t(10 + n));
      pack("BundlePack_Android_" + std::to_string(n) + ".7z", t);
      if (std::find(c.installed.begin(), c.installed.end(), n) != c.installed.end())
        expectedBundles.insert(t.begin(), t.end());
    }
    lists();
    install();
    ASSERT_EQ(finished_, 1) << log_.dump();
    EXPECT_EQ(installedVersion(), "1.0.3.12.2");
    EXPECT_EQ(installed(UpdateManager::LuaPath), digest(c.script ? scripts : Tree{}));
    EXPECT_EQ(installed(UpdateManager::BundlePath), digest(expectedBundles));
    // Both lists are always in the package. Each is copied only along with its kind of pack: the
    // script list with the script pack, the bundle list when at least one bundle pack was
    // installed.
    EXPECT_EQ(fs::exists(UpdateManager::UpdateScripFilePath), c.script);
    EXPECT_EQ(fs::exists(UpdateManager::UpdateResFilePath), !c.installed.empty());
    if (!c.script) {
      EXPECT_EQ(workLines(), std::vector<std::string>{"InitGame Finish"}) << log_.dump();
    }
  }
}

TEST_F(InstallTest, AnIncreaseOfTheExtraVersionAloneInstallsAgain) {
  pack("ScriptPack_Android.7z", files("lua/", 5, 21));
  lists();
  install();
  ASSERT_EQ(finished_, 1) << log_.dump();
  EXPECT_FALSE(InitGame::NeedInitGame());
  // The five publish codes stay as they were, so only the step from 1 to 2 can make the installer
  // needed again.
  EngineGlobal::extraVersion = 2;
  EXPECT_TRUE(InitGame::NeedInitGame());
  log_.clear();
  install();
  ASSERT_EQ(finished_, 1) << log_.dump();
  EXPECT_TRUE(log_.contains("Start Decompress File ScriptPack_Android.7z"));
  EXPECT_EQ(engine::Prefs::getString(UpdateManager::extraVersionKey, ""), "2");
  EXPECT_FALSE(InitGame::NeedInitGame());
  // Resource numbers alone do not count.
  EngineGlobal::PublishCode4 = 99;
  EngineGlobal::PublishCode6 = 99;
  EXPECT_FALSE(InitGame::NeedInitGame());
  // The third number does count: going from 3 to 4 asks for a new install although the extra
  // version still matches.
  EngineGlobal::PublishCode3 = 4;
  EXPECT_TRUE(InitGame::NeedInitGame());
}

// What an older install or an interrupted update left does not outlive the new install: files
// the package does not have, a list of the older version, a download list of an update.
TEST_F(InstallTest, ANewInstallLeavesExactlyThePackagesContent) {
  const Tree scripts = files("lua/", 8, 31);
  pack("ScriptPack_Android.7z", scripts);
  lists();
  startProcess();
  frame();  // the start has laid out the folders
  // Lies in the same "lua" subfolder the pack fills, so unpacking over the old tree without
  // clearing it first would leave this file behind.
  testsupport::writeFile(fs::path(UpdateManager::LuaPath) / "lua" / "removed_in_this_version.lua", "old");
  testsupport::writeFile(fs::path(UpdateManager::BundlePath) / "old.bundle", "old bundle");
  // The package has no bundle pack, so no new bundle list will overwrite this one; it can only
  // disappear by being removed.
  testsupport::writeFile(UpdateManager::UpdateResFilePath, "bundle list of the older install\n");
  for (const char* list : {UpdateManager::downloadFileName, UpdateManager::downloadBakFileName})
    testsupport::writeFile(fs::path(UpdateManager::RootPath) / list, "a list of an interrupted update\n");
  // Waits as install() does, without calling it, since that would start a second process over the
  // files just planted.
  runUntil([this] { return finished_ > 0 || log_.contains("Error "); });
  ASSERT_EQ(finished_, 1) << log_.dump();
  EXPECT_EQ(installed(UpdateManager::LuaPath), digest(scripts));
  EXPECT_EQ(installed(UpdateManager::BundlePath), digest(Tree{}));
  EXPECT_FALSE(fs::exists(UpdateManager::UpdateResFilePath));
  EXPECT_FALSE(fs::exists(fs::path(UpdateManager::RootPath) / UpdateManager::downloadFileName));
  EXPECT_FALSE(fs::exists(fs::path(UpdateManager::RootPath) / UpdateManager::downloadBakFileName));
}

// An install cut short (the component gone in the middle, as in a killed process) records no
// version, and the next start installs the whole package again.
TEST_F(InstallTest, AnInterruptedInstallIsRedoneAtTheNextStart) {
  const Tree scripts = files("lua/", 20, 41), bundles = files("ui/", 20, 42);
  pack("ScriptPack_Android.7z", scripts);
  pack("BundlePack_Android_1.7z", bundles);
  lists();
  startProcess();
  // At this point the script pack is fully unpacked and the bundle pack only begun, the state in
  // which a version recorded too early would hide the missing bundles.
  ASSERT_TRUE(runUntil([this] { return log_.contains("Start Copy File BundlePack_Android_1.7z"); }));
  engine::destroy(installer_->gameObject());
  // Gives the destroyed installer frames in which a late callback or a recorded version would
  // show.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(finished_, 0);
  EXPECT_EQ(installedVersion(), "");
  startProcess();
  frame();
  // The script tree on disk does not count as installed. Only the version decides, and it is
  // written at the end of a complete install.
  EXPECT_TRUE(InitGame::NeedInitGame());
  runUntil([this] { return finished_ > 0 || log_.contains("Error "); });
  ASSERT_EQ(finished_, 1) << log_.dump();
  EXPECT_EQ(installed(UpdateManager::LuaPath), digest(scripts));
  EXPECT_EQ(installed(UpdateManager::BundlePath), digest(bundles));
  EXPECT_EQ(installedVersion(), "1.0.3.12.2");
}

TEST_F(InstallTest, UnpackingFailuresStopOnTheUnpackingErrorWithThePluginsNumber) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* code;
  };
  using halvorn::test::RawEntry;
  // A file that cannot be read as an archive gives -1; an entry that is refused for its name or
  // kind gives -4. The backslash case is refused although its path would stay inside the target
  // folder.
  const Case cases[] = {
      {"not an archive", [](const fs::path& p) { testsupport::writeFile(p, "this is no 7z archive"); }, "-1"},
      {"an entry that climbs out",
       [](const fs::path& p) {
         halvorn::test::WriteRaw7z(p, {{RawEntry::File, "../escaped.lua", "x"}});
       },
       "-4"},
      {"an absolute entry",
       [](const fs::path& p) {
         halvorn::test::WriteRaw7z(p, {{RawEntry::File, "/tmp/halvorn-abs.lua", "x"}});
       },
       "-4"},
      {"a backslash in a name",
       [](const fs::path& p) {
         halvorn::test::WriteRaw7z(p, {{RawEntry::File, "ui\\login.lua", "x"}});
       },
       "-4"},
      {"a link",
       [](const fs::path& p) {
         halvorn::test::WriteRaw7z(p, {{RawEntry::Symlink, "link", "/etc"}});
       },
       "-4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(packaged_);
    fs::remove_all(data_);
    fs::create_directories(packaged_);
    log_.clear();
    c.make(packaged_ / "ScriptPack_Android.7z");
    lists();
    install();
    EXPECT_EQ(finished_, 0);
    EXPECT_TRUE(log_.contains("Error DecompressError")) << log_.dump();
    EXPECT_EQ(installer_->errorInfo, c.code);
    // The default language of the fixture is simplified Chinese, so the simplified text is
    // expected, with the code appended directly: for -4 it ends in "-4".
    EXPECT_EQ(installer_->errorText(Step::DecompressError), std::string("解压失败,错误码") + c.code);
    // The error step is handled once and the machine then idles at None, so the error is not
    // reported again in every frame.
    EXPECT_EQ(installer_->currStep, Step::None);
    EXPECT_EQ(installedVersion(), "");
    EXPECT_FALSE(fs::exists(tmp_.path / "escaped.lua"));
    EXPECT_FALSE(fs::exists(data_ / "D" / "escaped.lua"));
    // Nothing runs after the error step.
    for (int i = 0; i < 10; ++i) frame();
    // Deleting the copy is the step that follows a good unpack, so its absence shows that the
    // sequence stopped at the error.
    EXPECT_FALSE(log_.contains("Start Delete File"));
  }
}

TEST(InstallTexts, ErrorTextsInBothScriptsAndTheStepNumberWithoutOne) {
  // Made without a game object or a running world, as errorText needs only errorInfo and the text
  // table set here.
  InitGame g;
  g.errorInfo = "5";
  g.errorTxt = InitGame::errorTexts(true);
  // Only the unpacking text takes errorInfo at its end. The other three stay unchanged although
  // errorInfo is "5" throughout.
  EXPECT_EQ(g.errorText(Step::DecompressError), "解压失败,错误码5");
  EXPECT_EQ(g.errorText(Step::CopyError), "拷贝失败");
  EXPECT_EQ(g.errorText(Step::DeleteError), "清理文件失败");
  EXPECT_EQ(g.errorText(Step::CopyListError), "拷贝列表失败");
  g.errorTxt = InitGame::errorTexts(false);
  EXPECT_EQ(g.errorText(Step::DecompressError), "解壓失敗,錯誤碼5");
  EXPECT_EQ(g.errorText(Step::CopyError), "拷貝失敗");
  EXPECT_EQ(g.errorText(Step::DeleteError), "清理文件失敗");
  EXPECT_EQ(g.errorText(Step::CopyListError), "拷貝列表失敗");
  g.errorTxt.clear();
  // With no text for a step, its number is shown instead, so an empty table still gives a usable
  // message: CopyError becomes "1001".
  EXPECT_EQ(g.errorText(Step::CopyError), "1001");
  EXPECT_EQ(InitGame::stepName(Step::CopyListError), "CopyListError");
}

TEST_F(InstallTest, AMissingListStopsOnTheListCopyError) {
  // The pack itself is good and lists() is not called, so the install gets as far as the lists and
  // fails there. No version is recorded, and the next start would do it all again.
  pack("ScriptPack_Android.7z", files("lua/", 3, 51));
  install();
  EXPECT_EQ(finished_, 0);
  EXPECT_TRUE(log_.contains("Error CopyListError")) << log_.dump();
  EXPECT_EQ(installedVersion(), "");
}

// An archive without files reports progress 0, never a division by zero, and unpacks fine.
TEST_F(InstallTest, AnArchiveWithoutFilesReportsProgressZero) {
  using halvorn::test::RawEntry;
  fs::path archive = tmp_.path / "empty.7z";
  // A single folder entry makes a valid archive whose file count is zero, the total that progress
  // would be divided by.
  halvorn::test::WriteRaw7z(archive, {{RawEntry::Folder, "nothing/", ""}});
  startProcess();
  frame();
  std::vector<float> seen;
  // The outer optional tells whether the callback has come, the inner one carries the error. A set
  // outer value holding nullopt is therefore success, while an unset one means still running.
  std::optional<std::optional<std::string>> result;
  installer_->DoDecompress(
      archive.string(), (tmp_.path / "out").string(), [&](float p) { seen.push_back(p); },
      [&](std::optional<std::string> e) { result = e; });
  ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, std::nullopt);
  for (float p : seen) EXPECT_EQ(p, 0.f);
}

// The progress window counts two steps per pack, copy then unpack, with the slider between 0 and
// 1; the window is closed at the end.
TEST_F(InstallTest, TheProgressWindowCountsTwoStepsPerPack) {
  pack("ScriptPack_Android.7z", files("lua/", 30, 61));
  pack("BundlePack_Android_1.7z", files("ui/", 30, 62));
  lists();
  startProcess();
  std::vector<std::string> counters, states;
  std::vector<float> sliders;
  engine::Ref<engine::GameObject> window;
  runUntil([&] {
    // The reference is empty before the window opens and after it closes, so it is tested in every
    // frame. Texts are kept only when they differ from the last one seen, which turns the frames
    // into a list of changes.
    if (halvorn::UIDownload* ui = installer_->ui.get()) {
      window = ui->gameObject();
      if (ui->updatePercentText && ui->updatePercentText->gameObject()->activeSelf() &&
          (counters.empty() || counters.back() != ui->updatePercentText->text()))
        counters.push_back(ui->updatePercentText->text());
      if (ui->updateState && (states.empty() || states.back() != ui->updateState->text()))
        states.push_back(ui->updateState->text());
      if (ui->sliderImage) sliders.push_back(ui->sliderImage->value());
    }
    return finished_ > 0 || log_.contains("Error ");
  });
  ASSERT_EQ(finished_, 1) << log_.dump();
  // Two packs at two steps each make four: 1/4 copies the script pack, 2/4 unpacks it, and 3/4 and
  // 4/4 do the same for the bundle pack.
  EXPECT_EQ(counters, (std::vector<std::string>{"1/4", "2/4", "3/4", "4/4"}));
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states[0], "检测...");
  EXPECT_NE(std::find(states.begin(), states.end(), "拷贝..."), states.end());
  EXPECT_NE(std::find(states.begin(), states.end(), "解压..."), states.end());
  ASSERT_FALSE(sliders.empty());
  for (float v : sliders) {
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_GE(v, 0.f);
    EXPECT_LE(v, 1.f);
  }
  // The wait ends as soon as the callback is counted; one more frame lets the destruction of the
  // window take effect.
  frame();
  EXPECT_FALSE(window) << "the window is closed when the install is over";
}

// An error step shows the message box with the step's text; its one button quits the application.
TEST_F(InstallTest, TheErrorBoxShowsTheTextAndItsButtonQuits) {
  configure(engine::RuntimePlatform::Android, engine::SystemLanguage::English);
  testsupport::writeFile(packaged_ / "ScriptPack_Android.7z", "this is no 7z archive");
  lists();
  install();
  ASSERT_TRUE(log_.contains("Error DecompressError")) << log_.dump();
  // install() returns once the error is logged, so a further frame is run for the box to be there.
  frame();
  auto it = halvorn::UIManager::UIObjects.find(InitGame::errorUIPath);
  ASSERT_NE(it, halvorn::UIManager::UIObjects.end());
  ASSERT_TRUE(it->second);
  // The argument includes inactive children, so the box is found even if its object is not active.
  auto* box = it->second->getComponentInChildren<halvorn::UIErrorMsgBox>(true);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->prompTxt);
  // Traditional texts for a language other than Chinese; the box's own text in English.
  EXPECT_NE(box->prompTxt->text().find("解壓失敗,錯誤碼-1"), std::string::npos) << box->prompTxt->text();
  EXPECT_NE(box->prompTxt->text().find("Initialisation failed"), std::string::npos) << box->prompTxt->text();
  ASSERT_TRUE(box->buttonOk);
  EXPECT_TRUE(box->buttonOk->gameObject()->activeSelf());
  EXPECT_FALSE(box->buttonCancel && box->buttonCancel->gameObject()->activeSelf());
  EXPECT_FALSE(engine::App::quitRequested());
  ASSERT_TRUE(box->buttonOk->onClick);
  // Calls the handler directly with a position, without going through input. The check before it
  // shows that the quit request comes from the button and not from the error itself.
  box->buttonOk->onClick({0.f, 0.f});
  EXPECT_TRUE(engine::App::quitRequested());
}

}  // namespace
