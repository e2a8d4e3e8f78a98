// `halvorn run` on small games made at test time: how the process ends when the boot stops on a
// script error, and when the game asks to quit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out, err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the player on a content folder holding `starter` as Content/Lua/LuaStarter.lua (none when
// empty), with its own packaged and data folders; `agreed`: with --agreed.
Outcome runPlayer(const testsupport::TempDir& tmp, const std::optional<std::string>& starter, long frames,
                  bool agreed = true) {
  fs::create_directories(tmp.path / "content" / "Content" / "Lua");
  fs::create_directories(tmp.path / "packaged");
  fs::remove(tmp.path / "content" / "Content" / "Lua" / "LuaStarter.lua");
  if (starter) tmp.write("content/Content/Lua/LuaStarter.lua", *starter);
  fs::path out = tmp.path / "stdout.txt", err = tmp.path / "stderr.txt";
  std::string cmd = std::string("'") + HALVORN_EXE + "' run --headless " + (agreed ? "--agreed " : "") + "--content '" +
                    (tmp.path / "content").string() + "' --packaged '" + (tmp.path / "packaged").string() +
                    "' --data '" + (tmp.path / "data").string() + "' --frames " + std::to_string(frames) + " >'" +
                    out.string() + "' 2>'" + err.string() + "'";
  int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
}

TEST(PlayerRun, ABootStoppedByAScriptErrorEndsTheRunWithStatusOne) {
  struct Case {
    const char* name;
    std::optional<std::string> starter;
    const char* message;
    const char* frame;  // a frame of the traceback printed with it; null when there is none
  };
  const Case cases[] = {
      {"no starter", std::nullopt, "cannot open LuaStarter.lua", nullptr},
      {"Main raises", "local function check() error('main fails') end\nfunction Main(driver, data) check() end\n",
       "main fails", "in function 'check'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tmp("halvorn-run");
    // Far more frames than the boot needs: the run must end at the error, not when they are used up.
    Outcome r = runPlayer(tmp, c.starter, 100000);
    EXPECT_EQ(r.status, 1) << r.err;
    size_t stop = r.err.find("halvorn run: the boot stopped on a script error:");
    ASSERT_NE(stop, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message, stop), std::string::npos) << r.err;
    if (c.frame) {
      EXPECT_NE(r.err.find("stack traceback:", stop), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.frame, stop), std::string::npos) << r.err;
    }
  }
}

TEST(PlayerRun, TheGameEndsTheRunWithItsExitCode) {
  testsupport::TempDir tmp("halvorn-run");
  Outcome r = runPlayer(tmp,
                        "function Main(driver, data)\n"
                        "  print('main ran', driver ~= nil)\n"
                        "  os.exit(3)\n"
                        "  print('after exit')\n"
                        "end\n",
                        100000);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.out, "main ran\ttrue\n");
  EXPECT_EQ(r.err.find("the boot stopped"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[exception]"), std::string::npos) << r.err;
}

TEST(PlayerRun, ABootThatReachesMainRunsUntilTheFramesEnd) {
  testsupport::TempDir tmp("halvorn-run");
  Outcome r = runPlayer(tmp, "function Main(driver, data) print('main ran') end\n", 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "main ran\n");
}

TEST(PlayerRun, WithoutTheAgreementTheGameWaitsOnThePanelAndTheAgreementIsKept) {
  testsupport::TempDir tmp("halvorn-run");
  const std::string starter = "function Main(driver, data) print('main ran') end\n";
  // A first start on a fresh device: the panel waits for the player, the boot never begins.
  Outcome waiting = runPlayer(tmp, starter, 30, false);
  EXPECT_EQ(waiting.status, 0) << waiting.err;
  EXPECT_EQ(waiting.out, "");
  EXPECT_EQ(waiting.err.find("InitGame Start"), std::string::npos) << waiting.err;
  // --agreed stores the key in the data folder, as a device that agreed has it...
  Outcome agreed = runPlayer(tmp, starter, 30, true);
  EXPECT_EQ(agreed.out, "main ran\n") << agreed.err;
  // ...so later starts go on without the option.
  Outcome later = runPlayer(tmp, starter, 30, false);
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(later.out, "main ran\n") << later.err;
}

}  // namespace
