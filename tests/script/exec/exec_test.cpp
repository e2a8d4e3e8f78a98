// `halvorn exec FILE.lua [ARGS...]` as a developer runs it: output, exit status, frames.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out, err;
};

class Exec : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    static std::atomic<int> n{0};
    dir = fs::temp_directory_path() / ("halvorn-exec-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  Outcome run(const std::string& args) {
    fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    std::string cmd =
        std::string("'") + HALVORN_EXE + "' exec " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
  }
  std::string script(const std::string& name) { return "'" + (dir / name).string() + "'"; }
};

TEST_F(Exec, ArgumentsRequireFramesAndExitCodes) {
  write("helper.lua", "return { twice = function(x) return 2 * x end }");
  write("main.lua", R"(
    local helper = require("helper")
    print("args", #arg, arg[1], arg[2], helper.twice(21), type(cjson), type(require("cjson")))
    local frames = 0
    function Update(dt)
      frames = frames + 1
      if frames == 3 then
        print("frame", Engine.Time.frameCount, string.format("%.4f", dt))
        os.exit(7)
      end
    end
  )");
  Outcome r = run(script("main.lua") + " one two");
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_EQ(r.out, "args\t2\tone\ttwo\t42\tnil\ttable\nframe\t3\t0.0167\n");
}

TEST_F(Exec, UncaughtErrorsPrintMessageAndTraceback) {
  struct Case {
    const char* body;
    const char* message;
    const char* frame;
  };
  const Case cases[] = {
      {"local function inner() error('main chunk failure') end inner()", "main chunk failure", "in function 'inner'"},
      {"function Update() if Engine.Time.frameCount == 2 then error('update failure') end end", "update failure",
       "fail.lua:1: in function <"},
      {"coroutine.start(function() coroutine.step() local t = nil; t.x = 1 end)", "attempt to index local 't'",
       "in function <"},
  };
  for (const auto& c : cases) {
    write("fail.lua", c.body);
    Outcome r = run(script("fail.lua"));
    EXPECT_EQ(r.status, 1) << c.body;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("stack traceback:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.frame), std::string::npos) << r.err;
  }
}

TEST_F(Exec, FrameLimitAndTheVirtualClock) {
  write("count.lua", R"(
    local n = 0
    function Update() n = n + 1 print(n) end
    coroutine.start(function() coroutine.wait(0.25) io.stderr:write("waited until frame ", Engine.Time.frameCount, "\n") end)
  )");
  Outcome r = run("--frames 20 " + script("count.lua"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 20);
  EXPECT_NE(r.err.find("waited until frame 16"), std::string::npos) << r.err;  // 0.25 s at 60 Hz
  r = run("--frames=0 " + script("count.lua"));
  EXPECT_EQ(r.out, "");
  write("forever.lua", "function Update() end");
  r = run(script("forever.lua"));  // default: 600 frames, then a normal end
  EXPECT_EQ(r.status, 0);
}

TEST_F(Exec, ExitInsideProtectedCallsStillExits) {
  write("exit.lua", R"(
    local ok = pcall(function() os.exit(3) end)
    print("after pcall", ok)
    function Update() print("never") end
  )");
  Outcome r = run(script("exit.lua"));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out.find("never"), std::string::npos) << r.out;
  write("exitfalse.lua", "os.exit(false)");
  EXPECT_EQ(run(script("exitfalse.lua")).status, 1);
}

TEST_F(Exec, BadUsage) {
  EXPECT_EQ(run("").status, 2);
  EXPECT_EQ(run("--frames x " + script("a.lua")).status, 2);
  EXPECT_EQ(run("--bogus " + script("a.lua")).status, 2);
  Outcome r = run(script("missing.lua"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
}

}  // namespace
