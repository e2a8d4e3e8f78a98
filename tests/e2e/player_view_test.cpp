// What `halvorn run` shows and records: the headless --snapshot of a game driven by a replayed
// input file, --record writing what was fed, bad view options and files, --window without a
// display, and the window under Xvfb showing what the off-screen snapshot of the same replay shows.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/input/Recording.h"
#include "engine/render/Bitmap.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using engine::Color32;

struct Outcome {
  int status;
  std::string out, err;
};

// A game whose camera clears to red until the left button goes down, then to a colour made from
// where it went down: (x / width, y / height, 1).
constexpr const char* kClickColourGame = R"(
local cam
function Main(driver, data)
  Singleton_LuaMgr.Instance:LaterStart(driver.gameObject)
  cam = Engine.GameObject.New("Camera"):AddComponent(typeof(Engine.Camera))
  cam.clearFlags = Engine.CameraClearFlags.SolidColor
  cam.backgroundColor = Engine.Color.New(1, 0, 0, 1)
  Engine.Debug.Log("the camera is up")
end
function Update()
  if Engine.Time.frameCount == 40 then Engine.Debug.Log("frame forty") end
  if cam and Engine.Input.GetMouseButtonDown(0) then
    local p = Engine.Input.mousePosition
    cam.backgroundColor = Engine.Color.New(p.x / Engine.Screen.width, p.y / Engine.Screen.height, 1, 1)
    print("click", p.x, p.y, Engine.Input.touchCount)
    Engine.Debug.Log("the colour follows the click")
  end
end
)";

// The boot reaches Main within a few frames; the click comes well after.
constexpr const char* kClickReplay =
    "halvorn-input 1\n"
    "screen 160 90\n"
    "30 mouse 40 30\n"
    "30 down -1 40 30\n"
    "33 up -1 40 30\n"
    "35 keydown 32 0\n"
    "36 keyup 32\n";

class PlayerView : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp.path / "content" / "Content" / "Lua");
    fs::create_directories(tmp.path / "packaged");
    tmp.write("content/Content/Lua/LuaStarter.lua", kClickColourGame);
    tmp.write("click.txt", kClickReplay);
  }

  // Runs the player on the game with `options`; `env` goes before the command (env's syntax).
  Outcome run(const std::string& options, const std::string& env = "") {
    fs::path out = tmp.path / "stdout.txt", err = tmp.path / "stderr.txt";
    std::string cmd = "env " + env + " '" + std::string(HALVORN_EXE) + "' run --agreed --content '" +
                      (tmp.path / "content").string() + "' --packaged '" + (tmp.path / "packaged").string() +
                      "' --data '" + (tmp.path / "data").string() + "' " + options + " >'" + out.string() + "' 2>'" +
                      err.string() + "'";
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, testsupport::readFile(out), testsupport::readFile(err)};
  }
  std::string path(const std::string& name) const { return (tmp.path / name).string(); }
  engine::render::Bitmap png(const std::string& name) const {
    auto decoded = engine::render::decodePng(testsupport::readFile(tmp.path / name));
    EXPECT_TRUE(decoded) << decoded.message();
    return decoded ? *decoded : engine::render::Bitmap();
  }

  testsupport::TempDir tmp{"halvorn-view"};
};

bool near(Color32 a, Color32 b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
         std::abs(a.a - b.a) <= tolerance;
}

std::string text(Color32 c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

}  // namespace

TEST_F(PlayerView, TheHeadlessSnapshotShowsWhatTheReplayedInputDid) {
  struct Case {
    const char* what;
    std::string options;
    int width, height;
    Color32 expected;
  };
  const Case cases[] = {
      // The replay's screen size is the run's; the click at (40, 30) of 160x90 gives (0.25, 1/3, 1).
      {"replayed", "--frames 45 --replay '" + path("click.txt") + "'", 160, 90, {64, 85, 255, 255}},
      {"no input", "--frames 45 --size 120x50", 120, 50, {255, 0, 0, 255}},
      // The run ends before the click.
      {"ended before the click", "--frames 25 --replay '" + path("click.txt") + "'", 160, 90, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(tmp.path / "shot.png");
    Outcome r = run(c.options + " --snapshot '" + path("shot.png") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    engine::render::Bitmap shot = png("shot.png");
    ASSERT_EQ(shot.width, c.width);
    ASSERT_EQ(shot.height, c.height);
    for (auto [x, y] : {std::pair{0, 0},
                        {c.width - 1, 0},
                        {0, c.height - 1},
                        {c.width - 1, c.height - 1},
                        {c.width / 2, c.height / 2}}) {
      Color32 got = shot.screenPixel(x, y);
      EXPECT_TRUE(near(got, c.expected, 1)) << "at " << x << "," << y << ": " << text(got);
    }
  }
}

TEST_F(PlayerView, RecordingAReplayWritesTheSameInput) {
  Outcome r = run("--frames 40 --replay '" + path("click.txt") + "' --record '" + path("again.txt") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("click\t40\t30\t1"), std::string::npos) << r.out;
  auto original = engine::input::parseRecording(kClickReplay);
  auto again = engine::input::readRecording(path("again.txt"));
  ASSERT_TRUE(original) << original.message();
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(again->screen, original->screen);
  // Everything up to frame 40 was fed and recorded, at the frames it was recorded for.
  EXPECT_EQ(again->events, original->events);
}

// A snapshot per announced moment: the game's first line comes before the click (the red screen), the
// game's own line at the click (the click's colour, drawn in the frame after the line); a text that
// never comes writes nothing and says so, without changing the run's status.
TEST_F(PlayerView, SnapshotsTakenWhenLogLinesCome) {
  Outcome r =
      run("--frames 45 --replay '" + path("click.txt") + "' --snapshot-on 'the camera is up=" + path("boot.png") +
          "' --snapshot-on 'the colour follows the click=" + path("click.png") +
          "' --snapshot-on 'never=" + path("never.png") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(near(png("boot.png").screenPixel(80, 45), {255, 0, 0, 255}, 1));
  EXPECT_TRUE(near(png("click.png").screenPixel(80, 45), {64, 85, 255, 255}, 1))
      << text(png("click.png").screenPixel(80, 45));
  EXPECT_FALSE(fs::exists(tmp.path / "never.png"));
  EXPECT_NE(r.err.find("no log line held 'never'"), std::string::npos) << r.err;
}

// A replay counted from a log line: the click recorded at frame 30 comes 30 frames after the
// game's line at frame 40, so a run of 60 frames has not seen it yet (counted from the start it
// would have), one of 90 has; a line that never comes replays nothing.
TEST_F(PlayerView, AReplayCountedFromALogLine) {
  const std::string replay = " --replay '" + path("click.txt") + "' --replay-from ";
  Outcome later = run("--frames 90" + replay + "'frame forty' --snapshot '" + path("later.png") + "'");
  ASSERT_EQ(later.status, 0) << later.err;
  EXPECT_TRUE(near(png("later.png").screenPixel(80, 45), {64, 85, 255, 255}, 1));
  Outcome early = run("--frames 60" + replay + "'frame forty' --snapshot '" + path("early.png") + "'");
  ASSERT_EQ(early.status, 0) << early.err;
  EXPECT_TRUE(near(png("early.png").screenPixel(80, 45), {255, 0, 0, 255}, 1))
      << text(png("early.png").screenPixel(80, 45));
  Outcome never = run("--frames 45" + replay + "'never' --snapshot '" + path("never.png") + "'");
  ASSERT_EQ(never.status, 0) << never.err;
  EXPECT_TRUE(near(png("never.png").screenPixel(80, 45), {255, 0, 0, 255}, 1));
  EXPECT_NE(never.err.find("no log line held 'never'; nothing was replayed"), std::string::npos) << never.err;
}

TEST_F(PlayerView, BadViewOptionsAndFilesExitWithTwo) {
  tmp.write("bad.txt", "halvorn-input 1\nscreen 160 90\n4 down -1 1 2\n3 up -1 1 2\n");
  const struct {
    std::string options;
    std::string message;
  } cases[] = {
      {"--size 0x10", "bad size for --size: '0x10'"},
      {"--size 640", "bad size for --size: '640'"},
      {"--size axb", "bad size for --size: 'axb'"},
      {"--size 20000x10", "bad size for --size: '20000x10'"},
      {"--size", "--size needs a value"},
      {"--snapshot", "--snapshot needs a value"},
      {"--replay '" + path("none.txt") + "'", "none.txt: cannot be read"},
      {"--replay '" + path("bad.txt") + "'", "bad.txt: line 4: frame 3 comes after frame 4"},
      {"--snapshot '" + path("no/such/shot.png") + "'", "no folder"},
      {"--record '" + path("no/such/rec.txt") + "'", "no folder"},
      {"--window --headless", "--window and --headless exclude each other"},
      {"--snapshot-on Main", "bad value for --snapshot-on: 'Main'"},
      {"--replay-from Main", "--replay-from needs --replay"},
      {"--replay '" + path("click.txt") + "' --replay-from Main --record '" + path("r.txt") + "'",
       "--replay-from and --record exclude each other"},
      {"--snapshot-on '=x.png'", "bad value for --snapshot-on"},
      {"--snapshot-on 'Main=" + path("no/such/shot.png") + "'", "no folder"},
  };
  for (const auto& c : cases) {
    Outcome r = run("--frames 5 " + c.options);
    EXPECT_EQ(r.status, 2) << c.options << "\n" << r.err;
    EXPECT_NE(r.err.find("halvorn run: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.options << "\n" << r.err;
  }
}

TEST_F(PlayerView, AWindowWithoutADisplaySaysSoAndExitsWithTwo) {
  Outcome r = run("--frames 5 --window", "-u DISPLAY -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("halvorn run: no display: "), std::string::npos) << r.err;
}

// Starts its own Xvfb, runs the game windowed with the replay, and compares the window's last frame
// with the headless snapshot of the same replay.
TEST_F(PlayerView, TheWindowShowsWhatTheOffScreenSnapshotShows) {
  testsupport::XvfbServer xvfb(640, 480);
  ASSERT_TRUE(xvfb.running()) << xvfb.why();
  const std::string replay = " --frames 45 --replay '" + path("click.txt") + "'";
  std::string env = "-u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=" + xvfb.display();
#ifdef HALVORN_SANITIZE_ADDRESS
  // The windowed child only: Mesa's X11 EGL driver and libdbus leak on their own and are unloaded
  // before the leak report, so their stacks cannot be told apart from ours; leak checks of the
  // player stay on in every headless run.
  env += " ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";
#endif
  Outcome windowed = run("--window --size 160x90" + replay + " --snapshot '" + path("window.png") + "'", env);
  ASSERT_EQ(windowed.status, 0) << windowed.err;
  EXPECT_NE(windowed.out.find("click\t40\t30\t1"), std::string::npos) << windowed.out;
  Outcome headless = run(replay + " --snapshot '" + path("headless.png") + "'");
  ASSERT_EQ(headless.status, 0) << headless.err;

  engine::render::Bitmap a = png("window.png"), b = png("headless.png");
  ASSERT_EQ(a.width, 160);
  ASSERT_EQ(a.height, 90);
  ASSERT_EQ(b.width, a.width);
  ASSERT_EQ(b.height, a.height);
  int differing = 0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x)
      if (!near(a.pixel(x, y), b.pixel(x, y), 2)) {
        if (++differing <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": window " << text(a.pixel(x, y)) << ", off screen "
                        << text(b.pixel(x, y));
      }
  EXPECT_EQ(differing, 0);
  EXPECT_TRUE(near(a.screenPixel(80, 45), {64, 85, 255, 255}, 1)) << text(a.screenPixel(80, 45));
}

// The replayed click reaches the interface: the event system presses the button under it.
TEST_F(PlayerView, AReplayedClickPressesAButton) {
  tmp.write("content/Content/Lua/LuaStarter.lua", R"(
function Main(driver, data)
  Singleton_LuaMgr.Instance:LaterStart(driver.gameObject)
  local UI = Engine.UI
  local root = Engine.GameObject.New("Screen", typeof(Engine.RectTransform), typeof(UI.Canvas), typeof(UI.GraphicRaycaster))
  root:GetComponent(typeof(UI.Canvas)).renderMode = Engine.RenderMode.ScreenSpaceOverlay
  Engine.GameObject.New("EventSystem", typeof(Engine.EventSystems.EventSystem),
    typeof(Engine.EventSystems.StandaloneInputModule))
  local b = Engine.GameObject.New("Button", typeof(Engine.RectTransform), typeof(UI.Image), typeof(UI.Button))
  b.transform:SetParent(root.transform, false)
  b.transform.sizeDelta = Engine.Vector2.New(40, 20)  -- in the middle: x 60..100, y 35..55
  b:GetComponent(typeof(UI.Button)).onClick:AddListener(function() print("clicked", Engine.Time.frameCount) end)
end
)");
  tmp.write("clicks.txt",
            "halvorn-input 1\nscreen 160 90\n"
            "30 mouse 10 10\n30 down -1 10 10\n31 up -1 10 10\n"    // beside the button
            "35 mouse 80 45\n35 down -1 80 45\n37 up -1 80 45\n");  // on it
  Outcome r = run("--frames 45 --replay '" + path("clicks.txt") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "clicked\t37\n");
}

// The on-screen log overlay, placed by a template that names its component, draws the game's log
// lines over the frame in the window as in the off-screen snapshot.
TEST_F(PlayerView, TheLogOverlayShowsInTheWindowAsOffScreen) {
  fs::create_directories(tmp.path / "packaged" / "Resources");
  tmp.write("packaged/Resources/Overlay.prefab",
            R"({ "name": "Overlay", "components": [ { "type": "ScreenLogger", "fields": { "LogExpire": 0 } } ] })");
  tmp.write("content/Content/Lua/LuaStarter.lua", R"(
function Main(driver, data)
  Singleton_LuaMgr.Instance:LaterStart(driver.gameObject)
  local cam = Engine.GameObject.New("Camera"):AddComponent(typeof(Engine.Camera))
  cam.clearFlags = Engine.CameraClearFlags.SolidColor
  cam.backgroundColor = Engine.Color.New(0, 0, 0.5, 1)
  Engine.Object.Instantiate(Engine.Resources.Load("Overlay"))
end
local said = false
function Update()
  if not said and Engine.Time.frameCount >= 20 then
    said = true
    Engine.Debug.LogError("EEEEEEEEEEEEEEEEEEEE")
    Engine.Debug.LogWarning("WWWWWWWWWWWWWWWWWWWW")
  end
end
)");
  testsupport::XvfbServer xvfb(1024, 768);
  ASSERT_TRUE(xvfb.running()) << xvfb.why();
  std::string env = "-u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=" + xvfb.display();
#ifdef HALVORN_SANITIZE_ADDRESS
  env += " ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";
#endif
  // 960 x 540: the overlay's scale is 1, a record 20 pixels high.
  const std::string options = " --frames 30 --size 960x540";
  Outcome windowed = run("--window" + options + " --snapshot '" + path("window.png") + "'", env);
  ASSERT_EQ(windowed.status, 0) << windowed.err;
  Outcome headless = run(options + " --snapshot '" + path("headless.png") + "'");
  ASSERT_EQ(headless.status, 0) << headless.err;
  if (const char* dir = std::getenv("HALVORN_UI_SNAPSHOTS")) {
    fs::copy_file(tmp.path / "window.png", fs::path(dir) / "overlay_window.png", fs::copy_options::overwrite_existing);
    fs::copy_file(tmp.path / "headless.png", fs::path(dir) / "overlay_headless.png",
                  fs::copy_options::overwrite_existing);
  }
  engine::render::Bitmap a = png("window.png"), b = png("headless.png");
  ASSERT_EQ(a.width, 960);
  ASSERT_EQ(a.height, 540);
  ASSERT_EQ(b.width, a.width);
  ASSERT_EQ(b.height, a.height);
  int differing = 0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x)
      if (!near(a.pixel(x, y), b.pixel(x, y), 2)) {
        if (++differing <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": window " << text(a.pixel(x, y)) << ", off screen "
                        << text(b.pixel(x, y));
      }
  EXPECT_EQ(differing, 0);
  // The newest two records are the last two lines drawn: find the red one, then yellow right
  // below it; below those only the background.
  auto rowHas = [&](int top, auto is) {
    int n = 0;
    for (int y = top; y < top + 20; ++y)
      for (int x = 0; x < 400; ++x) n += is(a.screenPixel(x, a.height - 1 - y));
    return n;
  };
  auto red = [](Color32 c) { return c.r > 200 && c.g < 60 && c.b < 60; };
  auto yellow = [](Color32 c) { return c.r > 200 && c.g > 180 && c.b < 60; };
  auto background = [](Color32 c) { return c.r == 0 && c.g == 0 && c.b > 120 && c.b < 135; };
  int redRecord = -1;
  for (int i = 0; i < 20 && redRecord < 0; ++i)
    if (rowHas(20 * i, red) > 20) redRecord = i;
  ASSERT_GE(redRecord, 0) << "no red log line";
  EXPECT_GT(rowHas(20 * (redRecord + 1), yellow), 20);
  EXPECT_EQ(rowHas(20 * (redRecord + 2), background), 20 * 400);
  EXPECT_TRUE(background(a.screenPixel(900, 20))) << text(a.screenPixel(900, 20));
}
