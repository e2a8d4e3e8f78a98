// A whole first start against Debian's nginx: the player installs v1 from its packaged folder and
// updates it to v2 from an update tree that nginx serves as plain static files (it ignores the
// signature); the installed files must then be v2's, byte for byte, and so must the codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ContentTool.h"
#include "engine/core/App.h"
#include "engine/core/Prefs.h"
#include "support/NginxServer.h"
#include "support/TestSupport.h"
#include "update/UpdateFiles.h"
#include "util/MD5Hash.h"

// Handed to posix_spawn below, so the player inherits the environment of the test.
extern char** environ;

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Variant 0 gives the content of v1 and variant 1 that of v2. Nothing is random, so the two trees
// differ just where `variant` is tested.
void makeContent(const fs::path& dir, int variant, const std::string& host) {
  writeFile(dir / "Lua" / "LuaStarter.lua", "function Main() print('Main ran') end\n");
  for (int i = 0; i < 40; ++i) {
    // The && binds before the ?:, so v2 multiplies the odd scripts by 7: s3 returns 3 in v1 and 21
    // in v2, while s4 returns 4 in both.
    std::string body = "return " + std::to_string(i * (variant == 1 && i % 2 ? 7 : 1)) + "\n";
    // The trailing dashes read as one Lua comment, so they vary the file size without changing
    // what the script does.
    writeFile(dir / "Lua" / "game" / ("s" + std::to_string(i) + ".lua"), body + std::string(512 + i * 40, '-'));
  }
  for (int i = 0; i < 12; ++i) {
    // A v2 bundle keeps its v1 length even where its bytes change: b3 is 6000 times 'd' in v1 and
    // 6000 times 'e' in v2, so size alone can't tell them apart.
    std::string body(3000 + i * 1000, static_cast<char>('a' + i + (variant == 1 && i % 3 == 0 ? 1 : 0)));
    writeFile(dir / "Bundles" / "ui" / ("b" + std::to_string(i) + ".ab"), body);
  }
  if (variant == 1) writeFile(dir / "Lua" / "game" / "added.lua", "return 'new'\n");
  writeFile(dir / "config.json", "{\"channel\":1,\"resHost\":\"" + host +
                                     "\",\"resUrl\":\"/res/{0}/{1}/version.txt\",\"cfgUrl\":\"/cfg/{0}/{1}/"
                                     "hosts.txt\",\"loginUrl\":\"/login/channel.txt\",\"secretId\":\"id\","
                                     "\"secretKey\":\"key\",\"pingHosts\":\"localhost\"}");
}

TEST(UpdateAgainstNginx, FirstStartInstallsAndUpdatesToV2) {
  TempDir work("halvorn-nginx-update");
  const fs::path tree = work.path / "tree";
  fs::create_directories(tree);
  // Started while the tree is still empty, because its host goes into the config.json of both
  // contents; makeUpdate fills the tree later.
  testsupport::NginxServer nginx(tree);
  ASSERT_TRUE(nginx.running()) << nginx.why();

  makeContent(work.path / "c1", 0, nginx.host());
  makeContent(work.path / "c2", 1, nginx.host());
  content::PackageOptions po;
  po.content = work.path / "c1";
  po.out = work.path / "packaged";
  po.version = "1.0.3.12.2";
  ASSERT_TRUE(content::makePackage(po));
  content::UpdateOptions uo;
  uo.content = work.path / "c2";
  uo.tree = tree;
  // The update is made against the finished package, so makePackage has to succeed first.
  uo.base = po.out;
  uo.version = "1.0.3.13.2";
  uo.resHost = nginx.host();
  uo.secretId = "id";
  uo.secretKey = "key";
  auto made = content::makeUpdate(uo);
  ASSERT_TRUE(made) << made.message();

  const fs::path data = work.path / "data";
  const fs::path out = work.path / "player.txt";
  std::vector<std::string> args = {HALVORN_EXE,  "run",           "--headless", "--agreed",    "--platform", "android",
                                   "--packaged", po.out.string(), "--data",     data.string(), "--fps",      "1000"};
  // These pointers lead into the strings of `args`, which must stay alive and unchanged until the
  // spawn; the closing null ends the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Runs after the open, so stderr shares stdout's file description and offset, and neither stream
  // overwrites the other.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, HALVORN_EXE, &files, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  const auto t0 = std::chrono::steady_clock::now();
  bool finished = false;
  // The assignment inside the condition keeps the last result, so `finished` stays false only when
  // the 120 seconds run out.
  while (!(finished = readFile(out).find("Update Finish") != std::string::npos) &&
         std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Asserted only after the player is killed and reaped, so a failure here leaves no process
  // behind.
  ASSERT_TRUE(finished) << readFile(out);

  // Every unit of v2's lists is installed with its bytes; the lists and the codes are v2's.
  const fs::path v = tree / "update" / "1" / "Android" / made->versionFolder;
  const fs::path d = data / "D";
  size_t checked = 0;
  // The lists come from the installed folder, so the hashes checked are those the player itself
  // recorded.
  for (auto [list, folder] : {std::pair{"Check_Script.txt", "Script"}, std::pair{"Check_Bundle.txt", "Bundle"}}) {
    auto units = halvorn::UpdateFileList::Create(readFile(d / list));
    ASSERT_TRUE(units) << list;
    for (const auto& u : units->UpdateList) {
      if (u.delete_) continue;
      EXPECT_EQ(halvorn::MD5Hash::Get(readFile(d / folder / u.name)), u.hash) << u.name;
      ++checked;
    }
  }
  // Keeps the loop from passing on short lists: LuaStarter, s0 to s39 and added.lua make the 42
  // scripts.
  EXPECT_GE(checked, 54u);  // 42 scripts and 12 bundles
  // Scripts lie enciphered, the same bytes in the tree and installed.
  for (const char* changed : {"game/added.lua", "game/s1.lua"}) {
    // Without this, two empty reads would compare equal on the next line.
    EXPECT_FALSE(readFile(v / "Script" / changed).empty()) << changed;
    EXPECT_EQ(readFile(d / "Script" / changed), readFile(v / "Script" / changed)) << changed;
  }
  engine::AppConfig config;
  config.dataPath = data.string();
  // Points this process at the player's data folder, so Prefs reads what the player had stored
  // before it was killed.
  engine::App::configure(config);
  EXPECT_EQ(engine::Prefs::getString("__ResCode__", ""), "1.0.3.13.2");
  EXPECT_EQ(engine::Prefs::getString("__ScriptCode__", ""), "1.0.3.13.2");
  engine::Prefs::close();
  // nginx served the lists and the files.
  EXPECT_NE(nginx.accessLog().find("/UpdateFile_Script.7z HTTP/1.1\" 200"), std::string::npos);
}

}  // namespace
