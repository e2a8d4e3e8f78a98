// `halvorn exec FILE.lua [ARGS...]` as a developer runs it: output, exit status, frames, and the
// host services a game script finds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/bundles/BundleBuilder.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out, err;
};

class Exec : public ::testing::Test {
 protected:
  testsupport::TempDir tmp{"halvorn-exec"};
  // Bound to a member of tmp, so it must stay declared after it: members are initialised in
  // declaration order.
  const fs::path& dir = tmp.path;
  void write(const std::string& name, const std::string& text) { tmp.write(name, text); }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Builds one shell command line and waits for it. args is pasted in unquoted, so a test can pass
  // several options and must quote its own paths, as script() does. Each run overwrites the two
  // capture files, but the Outcome holds copies; the data folder stays the same for the runs of
  // one test.
  Outcome run(const std::string& args) {
    fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    std::string cmd = std::string("'") + HALVORN_EXE + "' exec --data '" + (dir / "data").string() + "' " + args +
                      " >'" + out.string() + "' 2>'" + err.string() + "'";
    int rc = std::system(cmd.c_str());
    // std::system gives a wait status, not an exit code, so it is decoded here; -1 marks a command
    // that did not exit normally and matches no status a test expects.
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
  }
  std::string script(const std::string& name) { return "'" + (dir / name).string() + "'"; }
};

TEST_F(Exec, ArgumentsRequireFramesAndExitCodes) {
  write("helper.lua", "return { twice = function(x) return 2 * x end }");
  // helper.lua lies beside main.lua and run() does not change directory, so require has to search
  // the script's own folder. cjson is no global here: type(cjson) prints nil, while
  // require("cjson") gives a table.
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
  // Two arguments, 21 doubled to 42, then the third Update: frameCount is 3 there, so counting
  // starts at 1, and dt is 1/60 s, printed as 0.0167.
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
  // The same error exit is wanted from the main chunk, a frame function and a coroutine resumed
  // later. A swallowed error would let the run reach its frame limit and end with 0.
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
  // The waiting coroutine writes to stderr so that stdout holds just the lines of Update, one for
  // each frame.
  write("count.lua", R"(
    local n = 0
    function Update() n = n + 1 print(n) end
    coroutine.start(function() coroutine.wait(0.25) io.stderr:write("waited until frame ", Engine.Time.frameCount, "\n") end)
  )");
  Outcome r = run("--frames 20 " + script("count.lua"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 20);
  // The wait covers 15 frames of 1/60 s, and the coroutine goes on in the frame after them, 16.
  EXPECT_NE(r.err.find("waited until frame 16"), std::string::npos) << r.err;  // 0.25 s at 60 Hz
  // With no frames Update is never called, and the main chunk prints nothing itself. The option is
  // also taken in its = form.
  r = run("--frames=0 " + script("count.lua"));
  EXPECT_EQ(r.out, "");
  write("forever.lua", "function Update() end");
  r = run(script("forever.lua"));  // default: 600 frames, then a normal end
  EXPECT_EQ(r.status, 0);
}

TEST_F(Exec, ExitInsideProtectedCallsStillExits) {
  // The exit must pass through pcall rather than be caught as an ordinary error. Whether the print
  // after pcall runs is not checked, just that no frame does.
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
  // a.lua is not written in this test. A missing script ends with 1, so a 2 shows that the options
  // were refused before the file was opened.
  EXPECT_EQ(run("--frames x " + script("a.lua")).status, 2);
  Outcome bogus = run("--bogus " + script("a.lua"));
  EXPECT_EQ(bogus.status, 2);
  EXPECT_NE(bogus.err.find("unknown option --bogus"), std::string::npos) << bogus.err;
  EXPECT_NE(bogus.err.find("usage: halvorn exec"), std::string::npos) << bogus.err;
  Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--manifest URL"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  Outcome r = run(script("missing.lua"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
}

TEST_F(Exec, ExitFromEveryKindOfCallbackIsACleanExit) {
  struct Case {
    const char* name;
    const char* body;
  };
  const Case cases[] = {
      {"main chunk", "os.exit(4) print('after')"},
      {"frame function", "function Update() os.exit(4) print('after') end"},
      {"coroutine", "coroutine.start(function() coroutine.step() os.exit(4) print('after') end)"},
      {"timer callback",
       "local t = DTimer.TimerInfo.New(0.05, function() os.exit(4) print('after') end, nil)\n"
       "MonoNewSingleton_DTimer.Instance:StartTimer(t)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Status 4 differs from the 0, 1 and 2 that the host uses in these tests, so it points to the
    // script's own call. The timer's 0.05 s is about three frames, far below the default limit of
    // 600.
    write("exit.lua", c.body);
    Outcome r = run(script("exit.lua"));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out.find("after"), std::string::npos) << r.out;
    // A requested exit is no failure: nothing is logged as an exception or printed as an error.
    EXPECT_EQ(r.err.find("xception"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("os.exit"), std::string::npos) << r.err;
  }
}

TEST_F(Exec, TheScriptRunsInAWholeHost) {
  // A packaged resource, and a manifest bundle built from a small text asset.
  tmp.write("packaged/Resources/Origin/hello.txt", "hello from the packaged files");
  tmp.write("in/Assets/Ui/note.txt", "a note");
  engine::BundleBuildOptions o;
  o.input = dir / "in";
  o.output = dir / "bundles";
  engine::BundleBuildResult built = engine::buildBundles({{"ui", {"Assets/Ui"}, {}}}, o);
  ASSERT_TRUE(built.ok()) << built.message();
  write("host.lua", R"(
    local lm = SingletonComponent_LoadManager.Instance
    print("services", lm ~= nil, MonoSingleton_GameMain.Instance ~= nil, MonoSingleton_EngineGlobal.Instance ~= nil)
    print("text", lm:ResourceLoadText("Origin/hello", false))
    LoadManager.UseResourceOnly = true
    local asset = lm:LoadSync("Origin/hello")
    print("loaded", asset ~= nil)
    LoadManager.UseResourceOnly = false
    lm:LoadManifest(function()
      print("manifest loaded")
      os.exit(0)
    end)
  )");
  // The manifest callback ends the run, so the frame limit is set far above the default 600.
  // Reaching the limit would also give status 0; the line "manifest loaded" is what proves that
  // the callback ran.
  Outcome r = run("--frames 100000 --packaged '" + (dir / "packaged").string() + "' --manifest '" +
                  (dir / "bundles" / "Android").string() + "' " + script("host.lua"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "services\ttrue\ttrue\ttrue\n"
            "text\thello from the packaged files\n"
            "loaded\ttrue\n"
            "manifest loaded\n")
      << r.err;
  EXPECT_EQ(r.err.find("AssetLoaderInstance"), std::string::npos) << r.err;
}

TEST_F(Exec, HostOptionsAreChecked) {
  write("a.lua", "print(#arg, arg[1])");
  EXPECT_EQ(run("--platform nowhere " + script("a.lua")).status, 2);
  EXPECT_EQ(run("--packaged '" + (dir / "absent").string() + "' " + script("a.lua")).status, 2);
  EXPECT_EQ(run("--content '" + (dir / "absent").string() + "' " + script("a.lua")).status, 2);
  Outcome r = run(script("a.lua") + " --manifest");  // after FILE: the script's own argument
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\t--manifest\n");
  EXPECT_EQ(run("--manifest").status, 2);
}

}  // namespace
