#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/EngineGlobal.h"
#include "engine/core/App.h"
#include "engine/core/Prefs.h"
#include "engine/core/Runtime.h"
#include "update/UpdateGame.h"
#include "update/UpdateManager.h"

using namespace halvorn;
namespace fs = std::filesystem;

namespace {

class UpdateManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("halvorn-update-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    engine::App::reset();
    engine::AppConfig cfg;
    cfg.dataPath = dir_.string();
    engine::App::configure(cfg);
    engine::Prefs::close();
    rt_ = std::make_unique<engine::Runtime>();
    UpdateManager::RootPath.clear();
  }
  void TearDown() override {
    rt_.reset();
    engine::Prefs::close();
    engine::App::reset();
    fs::remove_all(dir_);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static UpdateFileList listOf(int n) {
    UpdateFileList l;
    l.DateTime = "2026-01-01 00-00-00 0000";
    for (int i = 0; i < n; ++i) l.Add("f" + std::to_string(i), "hash" + std::to_string(i), i, false);
    return l;
  }
  fs::path dir_;
  std::unique_ptr<engine::Runtime> rt_;
};

TEST_F(UpdateManagerTest, InitVersionSetsPathsAndKeepsCodesUnsetWithoutStoredCodes) {
  UpdateManager* m = UpdateManager::Instance();
  EXPECT_EQ(m->gameObject()->name(), "UpdateManager");
  m->InitVersion();
  EXPECT_EQ(UpdateManager::RootPath, dir_.string() + "/D/");
  EXPECT_EQ(UpdateManager::LuaPath, UpdateManager::RootPath + "Script/");
  EXPECT_EQ(UpdateManager::UpdateResFilePath, UpdateManager::RootPath + "Check_Bundle.txt");
  for (auto& p :
       {UpdateManager::RootPath, UpdateManager::LuaPath, UpdateManager::BundlePath, UpdateManager::LogDirPath})
    EXPECT_TRUE(fs::is_directory(p)) << p;
  EXPECT_EQ(m->Code1, -1);
  EXPECT_EQ(m->Code6, -1);
  EXPECT_EQ(m->ScriptCode1, -1);
  EXPECT_EQ(m->extraCode, 0);
}

TEST_F(UpdateManagerTest, VersionCodesAreStoredAtOnceAndReadBack) {
  EngineGlobal::PublishCode5 = 77;
  UpdateManager* m = UpdateManager::Instance();
  m->InitVersion();
  m->SetResVersion("1.0.3.12.2");
  m->SetScripVersion("1.0.3.x.2");
  m->SetExtraVersion(4);
  EXPECT_EQ(m->Code4, 12);
  EXPECT_EQ(m->Code5, 77);
  EXPECT_EQ(m->Code6, 2);
  EXPECT_EQ(m->ScriptCode3, 3);
  EXPECT_EQ(m->ScriptCode4, 0);  // unparsable part reads 0
  // Saved immediately: a fresh store (as after a restart) sees them.
  engine::Prefs::close();
  engine::destroyImmediate(m->gameObject());
  UpdateManager* again = UpdateManager::Instance();
  again->InitVersion();
  EXPECT_EQ(again->ResVersionCode, "1.0.3.12.2");
  EXPECT_EQ(again->Code1, 1);
  EXPECT_EQ(again->ScriptVersionCode, "1.0.3.x.2");
  EXPECT_EQ(again->extraCode, 4);
  EngineGlobal::PublishCode5 = 0;
}

TEST_F(UpdateManagerTest, DownloadListKeepsPreviousAndFallsBack) {
  UpdateManager* m = UpdateManager::Instance();
  m->InitVersion();
  EXPECT_FALSE(m->loadDownedList());
  ASSERT_TRUE(m->SaveDownedList(listOf(1)));
  ASSERT_TRUE(m->SaveDownedList(listOf(2)));
  fs::path root = UpdateManager::RootPath;
  EXPECT_EQ(UpdateFileList::Create(read(root / "downedBaklist"))->UpdateList.size(), 1u);
  EXPECT_EQ(UpdateFileList::Create(read(root / "downedlist"))->UpdateList.size(), 2u);
  EXPECT_TRUE(fs::exists(root / "tmpdownedlist"));
  EXPECT_EQ(read(root / "downedlist"), listOf(2).ToString() + "\n");

  // An empty or broken current list falls back to the previous one.
  for (const char* broken : {"", "{\"UpdateList\": [", "garbage"}) {
    std::ofstream(root / "downedlist", std::ios::trunc) << broken;
    auto loaded = m->loadDownedList();
    ASSERT_TRUE(loaded) << broken;
    EXPECT_EQ(loaded->UpdateList.size(), 1u);
  }
  EXPECT_TRUE(m->deleteDownedList());
  for (const char* n : {"downedlist", "downedBaklist", "tmpdownedlist"}) EXPECT_FALSE(fs::exists(root / n));
  EXPECT_TRUE(m->deleteDownedList());  // nothing left to delete is fine
}

// Saving writes only what is new of a list that grows, but every saved text is the whole list and
// the backup the whole previous one: a list that grows, one whose earlier unit changed, a new list
// (another date), an emptied one, a list file changed behind the manager's back; through both the
// comparing save and the pipeline's save of a grown list.
TEST_F(UpdateManagerTest, EverySavedListIsWrittenWhole) {
  UpdateManager* m = UpdateManager::Instance();
  m->InitVersion();
  fs::path root = UpdateManager::RootPath;
  UpdateFileList list = listOf(0);
  std::string previous;
  auto saved = [&](const UpdateFileList& l, bool grown = false) {
    ASSERT_TRUE(grown ? m->SaveGrownDownedList(l) : m->SaveDownedList(l));
    EXPECT_EQ(read(root / "downedlist"), l.ToString() + "\n");
    EXPECT_EQ(read(root / "tmpdownedlist"), l.ToString() + "\n");
    if (!previous.empty()) {
      EXPECT_EQ(read(root / "downedBaklist"), previous);
    }
    previous = l.ToString() + "\n";
  };
  saved(list);
  for (int i = 0; i < 5; ++i) {
    list.Add("f" + std::to_string(i) + ".lua", std::string(32, char('a' + i)), 100 + i, false);
    saved(list, i % 2 == 1);
  }
  list.UpdateList[2].hash = std::string(32, 'f');
  saved(list);
  list.UpdateList.push_back(list.UpdateList[0]);
  saved(list);
  list.Add("two.lua", std::string(32, '1'), 2, false);
  list.Add("more \"quoted\"\n.lua", std::string(32, '2'), int64_t(1) << 40, true);
  saved(list, true);
  // Files edited by someone else are written whole again.
  std::ofstream(root / "downedlist", std::ios::app) << "junk";
  std::ofstream(root / "downedBaklist", std::ios::trunc) << "{";
  list.Add("after-edit.lua", std::string(32, '3'), 3, false);
  saved(list, true);
  fs::remove(root / "tmpdownedlist");
  list.Add("after-removal.lua", std::string(32, '4'), 4, false);
  saved(list, true);
  list.DateTime = "2027-01-01 00-00-00 0000";
  saved(list, true);
  list.UpdateList.clear();
  saved(list);
  ASSERT_TRUE(m->deleteDownedList());
  previous.clear();
  list.Add("again.lua", std::string(32, '0'), 1, false);
  saved(list, true);
  for (int i = 0; i < 50; ++i) {
    list.Add("bulk/" + std::to_string(i) + ".ab", std::string(32, 'c'), i, false);
    saved(list, true);
  }
}

// A list read back from the backup (the current one was unreadable) and grown from there is saved
// as itself, not as a continuation of what was written before.
TEST_F(UpdateManagerTest, AListGrownFromTheBackupIsSavedAsItself) {
  UpdateManager* m = UpdateManager::Instance();
  m->InitVersion();
  fs::path root = UpdateManager::RootPath;
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(m->SaveGrownDownedList(listOf(n)));
  std::ofstream(root / "downedlist", std::ios::trunc) << "{";
  auto loaded = m->loadDownedList();
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->UpdateList.size(), 2u);
  loaded->Add("other.lua", std::string(32, 'e'), 7, false);
  ASSERT_TRUE(m->SaveGrownDownedList(*loaded));
  EXPECT_EQ(read(root / "downedlist"), loaded->ToString() + "\n");
  EXPECT_EQ(read(root / "tmpdownedlist"), loaded->ToString() + "\n");
}

TEST_F(UpdateManagerTest, KilledWhileSavingNeverLosesBothLists) {
  UpdateManager* m = UpdateManager::Instance();
  m->InitVersion();
  ASSERT_TRUE(m->SaveDownedList(listOf(1)));
  fs::path root = UpdateManager::RootPath;
  std::mt19937 rng(1234);
  const int iterations = 300;
  for (int it = 0; it < iterations; ++it) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child keeps saving growing lists until it is killed.
      for (int n = 2;; n = n % 200 + 2) m->SaveDownedList(listOf(n));
    }
    ::usleep(std::uniform_int_distribution<int>(0, 3000)(rng));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto cur = UpdateFileList::Create(read(root / "downedlist"));
    auto bak = UpdateFileList::Create(read(root / "downedBaklist"));
    ASSERT_TRUE(cur || bak) << "iteration " << it;
    auto loaded = m->loadDownedList();
    ASSERT_TRUE(loaded) << "iteration " << it;
    EXPECT_FALSE(loaded->UpdateList.empty());
    // Whatever is read back is one of the saved lists, never a cut or mixed one.
    EXPECT_EQ(loaded->ToString(), listOf(int(loaded->UpdateList.size())).ToString()) << "iteration " << it;
  }
}

}  // namespace

namespace {

TEST_F(UpdateManagerTest, UpdateStageFinishesNextFrameWhereNoUpdateIsNeeded) {
  struct Case {
    engine::RuntimePlatform platform;
    bool needed;
  } cases[] = {{engine::RuntimePlatform::LinuxPlayer, false},
               {engine::RuntimePlatform::WindowsEditor, false},
               {engine::RuntimePlatform::Android, true},
               {engine::RuntimePlatform::IPhonePlayer, true}};
  for (auto& c : cases) {
    engine::App::setPlatform(c.platform);
    EXPECT_EQ(UpdateGame::NeedUpdateGame(), c.needed);
  }
  engine::App::setPlatform(engine::RuntimePlatform::LinuxPlayer);
  int finished = 0;
  auto* stage = engine::GameObject::create("Driver")->addComponent<UpdateGame>();
  stage->UpdateFinished = [&] { ++finished; };
  rt_->loop().step(0.125);  // start: decides to skip
  rt_->loop().step(0.125);  // the finish step runs once
  rt_->loop().step(0.125);
  EXPECT_EQ(finished, 1);
}

}  // namespace
