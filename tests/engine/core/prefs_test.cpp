/*
 * Runs the static Prefs key-value store against real SQLite files in a temporary folder: typed
 * reads with defaults, deletes, what a save keeps, and how the store copes with a killed process,
 * a damaged file and a folder that cannot be created. The fixture points App's data path at that
 * folder, and Prefs opens its file there when it is next used. Prefs and App are process-wide, so
 * each test closes and resets them at its end. Many tests set, save, close and then read: close()
 * drops unsaved changes, and the next read loads the file afresh. A log capture counts the errors
 * reported on the way.
 */
#include "engine/core/Prefs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using engine::App;
using engine::Prefs;

namespace {

class PrefsTest : public ::testing::Test {
 protected:
  // The data folder is only named here, not created, so the tests also cover a first start without
  // one.
  void SetUp() override { useFolder(tmp_ / "data"); }

  void TearDown() override {
    // The store is closed before the fixture's members are destroyed, so no connection is open on
    // the file when the temporary folder object goes.
    Prefs::close();
    App::reset();
  }

  void useFolder(const fs::path& folder) {
    engine::AppConfig config;
    config.dataPath = folder.string();
    App::configure(config);
  }

  fs::path file() const { return tmp_ / "data" / "prefs.sqlite"; }

  testsupport::TempDir dir_{"halvorn-prefs"};
  // Must stay below dir_: members are initialised in the order of declaration, and this one copies
  // dir_'s path.
  fs::path tmp_ = dir_.path;
  testsupport::LogCapture log_;
};

TEST_F(PrefsTest, ValuesOfEachTypeAndTheirDefaults) {
  EXPECT_EQ(Prefs::getInt("missing"), 0);
  EXPECT_EQ(Prefs::getInt("missing", 7), 7);
  EXPECT_EQ(Prefs::getFloat("missing", 1.5f), 1.5f);
  EXPECT_EQ(Prefs::getString("missing", "dflt"), "dflt");
  EXPECT_EQ(Prefs::getString("missing"), "");

  Prefs::setInt("i", -42);
  Prefs::setFloat("f", 3.25f);
  Prefs::setString("s", "text");
  EXPECT_EQ(Prefs::getInt("i"), -42);
  EXPECT_EQ(Prefs::getFloat("f"), 3.25f);
  EXPECT_EQ(Prefs::getString("s"), "text");

  // Read as another type: the default.
  EXPECT_EQ(Prefs::getFloat("i", 9.f), 9.f);
  EXPECT_EQ(Prefs::getString("i", "d"), "d");
  EXPECT_EQ(Prefs::getInt("f", 5), 5);
  EXPECT_EQ(Prefs::getInt("s", 6), 6);
  EXPECT_EQ(Prefs::getFloat("s", 2.f), 2.f);

  // Setting another type replaces the value.
  Prefs::setString("i", "now a string");
  EXPECT_EQ(Prefs::getInt("i", -1), -1);
  EXPECT_EQ(Prefs::getString("i"), "now a string");
}

TEST_F(PrefsTest, HasDeleteAndDeleteAll) {
  EXPECT_FALSE(Prefs::hasKey("a"));
  Prefs::setInt("a", 1);
  Prefs::setInt("b", 2);
  EXPECT_TRUE(Prefs::hasKey("a"));
  Prefs::deleteKey("a");
  // Deleting a key that does not exist does nothing and is no error.
  Prefs::deleteKey("never-there");
  EXPECT_FALSE(Prefs::hasKey("a"));
  EXPECT_EQ(Prefs::getInt("a", -1), -1);
  EXPECT_TRUE(Prefs::hasKey("b"));
  ASSERT_TRUE(Prefs::save());

  Prefs::deleteAll();
  EXPECT_FALSE(Prefs::hasKey("b"));
  // Set after deleteAll() but before the save, so the saved file must reflect both in that order:
  // the old keys gone and "c" present.
  Prefs::setInt("c", 3);
  ASSERT_TRUE(Prefs::save());
  Prefs::close();
  EXPECT_FALSE(Prefs::hasKey("a"));
  EXPECT_FALSE(Prefs::hasKey("b"));
  EXPECT_EQ(Prefs::getInt("c"), 3);
}

TEST_F(PrefsTest, SavedValuesSurviveReopenUnsavedOnesDoNot) {
  // Keys must be stored byte for byte: an empty one, one with quotes and SQL text, one with an
  // embedded NUL, one outside ASCII, and one made of wildcard characters. The explicit length 10
  // keeps the part after the NUL, which a plain literal would lose.
  const std::string oddKeys[] = {
      "plain", "", "x'); DROP TABLE prefs; --", std::string("nul\0inside", 10), "键/ключ", "%_*?",
  };
  const std::string binary("\0\x01\xff\"'\n", 6);
  const float floats[] = {0.1f, -0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::infinity()};
  int n = 0;
  for (const auto& key : oddKeys) Prefs::setString(key, key + "=" + binary);
  for (float f : floats) Prefs::setFloat("float" + std::to_string(n++), f);
  // Kept out of the floats list because NaN never equals itself; it is checked with isnan instead.
  Prefs::setFloat("nan", std::nanf(""));
  Prefs::setInt("min", std::numeric_limits<int32_t>::min());
  Prefs::setInt("max", std::numeric_limits<int32_t>::max());
  Prefs::setInt("deleted", 1);
  ASSERT_TRUE(Prefs::save());
  ASSERT_TRUE(fs::exists(file()));

  // These three changes come after the save, so close() must discard them: "deleted" comes back,
  // "unsaved" never appears and "max" keeps its saved value.
  Prefs::deleteKey("deleted");
  Prefs::setInt("unsaved", 5);
  Prefs::setInt("max", 0);
  Prefs::close();

  for (const auto& key : oddKeys) EXPECT_EQ(Prefs::getString(key), key + "=" + binary) << key;
  n = 0;
  for (float f : floats) {
    // The default 99 matches none of the stored floats, so a missing key cannot pass for a stored
    // value.
    float back = Prefs::getFloat("float" + std::to_string(n++), 99.f);
    EXPECT_EQ(back, f);
    // -0.0f equals 0.0f in the comparison above; only the sign bit tells whether the minus sign
    // survived.
    EXPECT_EQ(std::signbit(back), std::signbit(f));
  }
  EXPECT_TRUE(std::isnan(Prefs::getFloat("nan")));
  EXPECT_EQ(Prefs::getInt("min"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Prefs::getInt("max"), std::numeric_limits<int32_t>::max());
  EXPECT_TRUE(Prefs::hasKey("deleted")) << "the delete was never saved";
  EXPECT_FALSE(Prefs::hasKey("unsaved"));
  EXPECT_EQ(log_.count(engine::LogType::Error), 0);
}

TEST_F(PrefsTest, FollowsTheDataFolder) {
  Prefs::setInt("where", 1);
  ASSERT_TRUE(Prefs::save());
  useFolder(tmp_ / "other");
  EXPECT_FALSE(Prefs::hasKey("where"));
  Prefs::setInt("where", 2);
  ASSERT_TRUE(Prefs::save());
  EXPECT_EQ(Prefs::filePath(), (tmp_ / "other" / "prefs.sqlite").string());
  // Going back to the first folder, without a close(), must bring back its 1 and not the 2 saved
  // in the other file.
  useFolder(tmp_ / "data");
  EXPECT_EQ(Prefs::getInt("where"), 1);
}

// A process killed right after save() returned keeps everything that was saved, and each save is
// all or nothing.
TEST_F(PrefsTest, SavedValuesSurviveSigkill) {
  constexpr int kIterations = 30;
  constexpr int kKeysPerRound = 8;
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    Prefs::close();  // never carry an SQLite connection across fork
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      engine::Log::setEcho(false);
      // The child normally never reaches this limit, as the parent kills it; the bound just keeps
      // it from running for ever.
      for (int round = 1; round < 100000; ++round) {
        for (int k = 0; k < kKeysPerRound; ++k) {
          std::string key = "r" + std::to_string(round) + "k" + std::to_string(k);
          // The value can be worked out from the key: round 3 with k 5 stores 305, and its string
          // is 250 characters long. The parent can therefore check each entry without hearing its
          // contents from the child.
          Prefs::setInt(key, round * 100 + k);
          Prefs::setString(key + "s", std::string(static_cast<size_t>(k) * 50, 'a' + k % 26));
        }
        Prefs::setInt("last", round);
        // _exit ends the child without running the exit handlers it inherited from the test
        // process. The codes 2 and 3 tell a failed save from a failed write in the parent's
        // message.
        if (!Prefs::save()) _exit(2);
        // The round is reported only once save() has returned, so each number the parent reads
        // stands for a finished save.
        if (write(fds[1], &round, sizeof round) != sizeof round) _exit(3);
        Prefs::setInt("unsaved", round);  // saved only by the next round
      }
      _exit(0);
    }
    // The parent has to close its own write end; otherwise read() would wait for ever if the child
    // died early, instead of returning 0 and failing the ASSERT.
    close(fds[1]);
    // Varies the moment of the kill: the parent waits for one to five finished rounds, depending
    // on the iteration.
    const int target = 1 + iteration % 5;
    int acknowledged = 0;
    while (acknowledged < target) {
      int round = 0;
      ASSERT_EQ(read(fds[0], &round, sizeof round), static_cast<ssize_t>(sizeof round));
      acknowledged = round;
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    // If the child exited by itself, a save or write had failed before the kill, and the rest
    // would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child failed with " << WEXITSTATUS(status);

    const int last = Prefs::getInt("last", 0);
    // The child keeps working until the signal lands, so more rounds may be stored than the parent
    // has read about, but never fewer.
    ASSERT_GE(last, acknowledged) << "iteration " << iteration;
    // Goes one round past the last stored one. That round may have been cut off at any point, and
    // none of its keys may show up, or a save would have been stored in part.
    for (int round = 1; round <= last + 1; ++round) {
      for (int k = 0; k < kKeysPerRound; ++k) {
        std::string key = "r" + std::to_string(round) + "k" + std::to_string(k);
        if (round <= last) {
          ASSERT_EQ(Prefs::getInt(key, -1), round * 100 + k) << key;
          ASSERT_EQ(Prefs::getString(key + "s").size(), static_cast<size_t>(k) * 50) << key;
        } else {
          ASSERT_FALSE(Prefs::hasKey(key)) << key << " from a save that never returned";
        }
      }
    }
    // "unsaved" is set after its round's save and so reaches the file with the next one: with last
    // at 5 it holds 4. With last at 1 it is missing, and the default 0 fits as well.
    EXPECT_EQ(Prefs::getInt("unsaved", 0), last - 1);

    // The next iteration starts from an empty store.
    Prefs::deleteAll();
    ASSERT_TRUE(Prefs::save());
  }
  EXPECT_EQ(log_.count(engine::LogType::Error), 0);
}

TEST_F(PrefsTest, BrokenFileIsMovedAsideAndTheStoreStartsEmpty) {
  struct Case {
    const char* name;
    // Is called with the store closed and damages the file on disk directly.
    std::function<void(const fs::path&)> damage;
  };
  const Case cases[] = {
      {"not a database",
       [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::trunc) << "garbage, not SQLite"; }},
      {"overwritten table page",
       [](const fs::path& f) {
         // Opening for both reading and writing keeps the existing content; opening for output
         // alone would empty the file.
         std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
         // The first 4096 bytes, with SQLite's header, stay intact, so the damage lies further
         // inside the file.
         io.seekp(4096);
         std::string junk(4096, '\xA5');
         io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       }},
      {"truncated header", [](const fs::path& f) { fs::resize_file(f, 50); }},
      {"wrong table shape",
       [](const fs::path& f) {
         // A sound SQLite file whose "prefs" table has other columns.
         fs::remove(f);
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(f.c_str(), &db), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(db,
                                "CREATE TABLE prefs (name TEXT, other INTEGER);"
                                "INSERT INTO prefs VALUES ('key0', 1);",
                                nullptr, nullptr, nullptr),
                   SQLITE_OK);
         sqlite3_close(db);
       }},
  };
  engine::Log::setEcho(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prefs::deleteAll();
    // The 200 values alone come to 8000 bytes, so the file extends beyond the first 4096 bytes
    // that one of the cases leaves intact.
    for (int i = 0; i < 200; ++i) Prefs::setString("key" + std::to_string(i), std::string(40, 'v'));
    ASSERT_TRUE(Prefs::save());
    Prefs::close();
    // Removes what the previous case moved aside, so that a file found later must come from this
    // one.
    for (const auto& e : fs::directory_iterator(tmp_ / "data"))
      if (e.path().filename().string().find(".broken-") != std::string::npos) fs::remove(e.path());
    c.damage(file());
    // Clears earlier messages so that the count of one error belongs to this case alone.
    log_.messages.clear();

    // The first use after close(), so this call opens the damaged file, logs the error, moves the
    // file aside and starts an empty store.
    EXPECT_FALSE(Prefs::hasKey("key0"));
    EXPECT_EQ(log_.count(engine::LogType::Error), 1);
    bool movedAside = false;
    for (const auto& e : fs::directory_iterator(tmp_ / "data"))
      movedAside |= e.path().filename().string().rfind("prefs.sqlite.broken-", 0) == 0;
    EXPECT_TRUE(movedAside);

    Prefs::setInt("fresh", 1);
    EXPECT_TRUE(Prefs::save());
    // Reopening shows that the replacement is a working file on disk and not just values held in
    // memory.
    Prefs::close();
    EXPECT_EQ(Prefs::getInt("fresh"), 1);
  }
}

TEST_F(PrefsTest, UnwritableFolderKeepsValuesInMemoryAndSaveFails) {
  engine::Log::setEcho(false);
  fs::create_directories(tmp_);
  std::ofstream(tmp_ / "plainfile") << "x";
  useFolder(tmp_ / "plainfile" / "data");  // cannot be created: its parent is a file
  Prefs::setInt("k", 4);
  EXPECT_EQ(Prefs::getInt("k"), 4);
  EXPECT_FALSE(Prefs::save());
  // Without a usable file the path is empty, even though values can still be set and read.
  EXPECT_EQ(Prefs::filePath(), "");
  EXPECT_GT(log_.count(engine::LogType::Error), 0);
}

}  // namespace
