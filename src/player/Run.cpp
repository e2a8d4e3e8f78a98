/*
 * Turns the arguments of `halvorn run` into a running game and its exit status. RunPlayer parses
 * and checks the options first, so a bad one ends the run before a Runtime exists. It then loads
 * the restart scene, opens what is shown, starts the input session and hands control to the frame
 * loop. Log listeners and loop hooks run inside that loop, to take snapshots or start a replay
 * when a chosen log line comes. They hold RunPlayer's local variables by reference, so after the
 * loop they are removed before those variables go out of scope.
 */
#include "player/Run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boot/GameMain.h"
#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/input/Recording.h"
#include "engine/input/SdlInput.h"
#include "engine/render/Renderer.h"
#include "player/Host.h"
#include "script/LuaMgr.h"

namespace halvorn {

namespace {

// Printed ahead of kHostOptionsHelp, with kHelpTail last, so one usage text covers the shared host
// options and those parsed here.
constexpr const char* kHelpHead =
    "usage: halvorn run [options]\n"
    "Boots the host: the restart scene (the user-agreement panel until the player agrees, see\n"
    "--agreed), the start-up configuration, the boot steps, the Lua host and the script entry\n"
    "\"Main\", then runs frames on the real clock until the game quits. A boot that stops on a\n"
    "script error prints it and exits with 1.\n"
    "\n";
constexpr const char* kHelpTail =
    "  --frames N       stop after N frames (default: run until the game quits)\n"
    "  --fps N          target frames per second (default: the game's frame rate, 60)\n"
    "  --window         show the game in a resizable window (needs a display); the screen size\n"
    "                   follows the window, closing it quits the game\n"
    "  --size WxH       the screen (or window) size in pixels (default: the window 1280x720 scaled\n"
    "                   to fit the display; headless 1280x720, or the size a --replay file was\n"
    "                   recorded at)\n"
    "  --snapshot FILE  write the last frame to FILE as a PNG (headless runs draw off screen for it)\n"
    "  --snapshot-on TEXT=FILE  write the frame after the first log line holding TEXT to FILE (any\n"
    "                   number of them; a run where TEXT never came says so and keeps its status)\n"
    "  --record FILE    write the session's pointer, key and text input to FILE\n"
    "  --replay FILE    feed the input recorded in FILE instead of the devices', frame for frame\n"
    "  --replay-from TEXT  count the --replay file's frames from the first log line holding TEXT\n"
    "                   (a game that first installs or updates for a varying number of frames)\n"
    "  --headless       no window (the default): nothing is shown\n"
    "  --help           this text\n";

// Returns 2, so that a caller can print the message and leave with `return fail(...)`.
int fail(const std::string& line) {
  std::fprintf(stderr, "halvorn run: %s\n", line.c_str());
  return 2;
}

// Accepts a whole decimal number from 0 up. strtol stops at the first character it can't use, so
// "60fps" leaves `end` on 'f' and is refused. Empty text needs its own test, because there `end`
// already points at the terminator.
std::optional<long> number(const std::string& text) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < 0) return std::nullopt;
  return v;
}

// "1280x720" -> {1280, 720}; sides from 1 to 16384.
std::optional<engine::Vector2Int> parseSize(const std::string& text) {
  // Splits at the first 'x'. A second one stays in the height text and makes number() refuse it,
  // as does an empty side ("1280x").
  size_t x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  auto w = number(text.substr(0, x)), h = number(text.substr(x + 1));
  if (!w || !h || *w < 1 || *h < 1 || *w > 16384 || *h > 16384) return std::nullopt;
  return engine::Vector2Int{int32_t(*w), int32_t(*h)};
}

// The size the host's screens are designed for; a window opens at it, scaled down to fit.
constexpr engine::Vector2Int kDesignResolution{1280, 720};

// A snapshot taken when a log line holding `text` has come: at the frame after it, so that what
// the line announced (a window, a new state) has been laid out and drawn.
struct SnapshotOn {
  std::string text, file;
  int64_t armedAt = -1;  // render count when the line came
  bool taken = false;
};

// An empty string or optional means the option was not given. `headless` serves to detect a clash
// with --window, since running without a window is the default anyway.
struct ViewOptions {
  bool window = false;
  bool headless = false;
  std::optional<engine::Vector2Int> size;
  std::string snapshot, record, replay, replayFrom;
  std::vector<SnapshotOn> snapshotsOn;
};

}  // namespace

int RunPlayer(const std::vector<std::string>& args) {
  HostOptions options;
  ViewOptions view;
  long frames = -1, fps = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The host options get the first look at each argument. When one matches, `i` already stands
    // on its value and the loop steps past it; `a` was bound before that and still names the
    // option.
    engine::Result<bool> host = ParseHostOption(args, i, options, false);
    if (!host) return fail(host.message());
    if (*host) continue;
    if (a == "--help" || a == "-h") {
      std::fputs(kHelpHead, stdout);
      std::fputs(kHostOptionsHelp, stdout);
      std::fputs(kHelpTail, stdout);
      return 0;
    } else if (a == "--headless") {
      view.headless = true;
    } else if (a == "--window") {
      view.window = true;
    } else if (a == "--size" || a == "--snapshot" || a == "--record" || a == "--replay") {
      // An empty value is refused here because the code below reads an empty string as "option not
      // given" and would silently ignore it.
      if (i + 1 >= args.size() || args[i + 1].empty()) return fail(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--size") {
        view.size = parseSize(v);
        if (!view.size) return fail("bad size for --size: '" + v + "' (expected WxH, such as 1280x720)");
      } else {
        (a == "--snapshot" ? view.snapshot : a == "--record" ? view.record : view.replay) = v;
      }
    } else if (a == "--replay-from") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return fail(a + " needs a value");
      view.replayFrom = args[++i];
    } else if (a == "--snapshot-on") {
      if (i + 1 >= args.size()) return fail(a + " needs a value");
      const std::string& v = args[++i];
      // Splits at the last '=', so TEXT may contain one but FILE may not: "state=ready=out.png"
      // waits for "state=ready" and writes out.png. Neither side may be empty.
      size_t eq = v.rfind('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == v.size())
        return fail("bad value for --snapshot-on: '" + v + "' (expected TEXT=FILE)");
      view.snapshotsOn.push_back({v.substr(0, eq), v.substr(eq + 1)});
    } else if (a == "--frames" || a == "--fps") {
      if (i + 1 >= args.size()) return fail(a + " needs a value");
      const std::string& v = args[++i];
      auto n = number(v);
      if (!n) return fail("bad number for " + a + ": '" + v + "'");
      (a == "--frames" ? frames : fps) = *n;
    } else {
      return fail("unknown option '" + a + "' (see halvorn run --help)");
    }
  }
  if (engine::Status folders = PrepareHostFolders(options); !folders) return fail(folders.message());
  if (view.window && view.headless) return fail("--window and --headless exclude each other");
  // Output folders are checked before the game starts, so that a mistyped path does not show up
  // only after a long run.
  std::vector<const std::string*> outputs{&view.snapshot, &view.record};
  for (const SnapshotOn& on : view.snapshotsOn) outputs.push_back(&on.file);
  for (const std::string* file : outputs) {
    if (file->empty()) continue;
    // Made absolute first: a bare "shot.png" has an empty parent path, which would not pass as a
    // folder, while its absolute form gives the current one.
    std::filesystem::path folder = std::filesystem::absolute(*file).parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return fail("no folder " + folder.string() + " for " + *file);
  }
  if (!view.replayFrom.empty() && view.replay.empty()) return fail("--replay-from needs --replay");
  if (!view.replayFrom.empty() && !view.record.empty()) return fail("--replay-from and --record exclude each other");
  // Read before the Runtime is created, because the recorded screen size helps to choose the size
  // of this run.
  std::optional<engine::input::Recording> replay;
  if (!view.replay.empty()) {
    engine::Result<engine::input::Recording> r = engine::input::readRecording(view.replay);
    if (!r) return fail("--replay " + r.message());
    replay = std::move(*r);
  }
  // An explicit --size wins, then the size stored in the recording if it has one, then 1280x720.
  // Replaying at the recorded size keeps pointer positions over the same places on the screen.
  engine::Vector2Int size = view.size.value_or(replay && replay->screen.x > 0 ? replay->screen : kDesignResolution);
  options.config.screenWidth = size.x;
  options.config.screenHeight = size.y;

  int status = 0;
  // Kept outside the block below so that the error outlives the Runtime and can be printed once
  // everything is closed.
  std::optional<engine::lua::LuaError> bootError;
  {
    // Declared first in the block, so it is destroyed after the session, the devices and the other
    // locals that follow it.
    engine::Runtime runtime({.realClock = true});
    std::unique_ptr<engine::render::GraphicsDevice> window;
    // The window is opened before the scene loads, so a failure returns before any scene starts;
    // Display takes ownership of it further down. A size given with --size is not fitted to the
    // display.
    if (view.window) {
      engine::render::WindowOptions w;
      w.width = size.x;
      w.height = size.y;
      w.fitToDisplay = !view.size;
      auto opened = engine::render::openWindowDevice(w);
      if (!opened) return fail(opened.message());
      window = std::move(*opened);
    }
    StartHostScene(options, HostStart::ReStart);
    // What is shown: the window, or an off-screen screen of the run's size for a snapshot.
    if (window) {
      engine::render::Display::open(std::move(window));
    } else if (!view.snapshot.empty() || !view.snapshotsOn.empty()) {
      auto headless = engine::render::Display::openHeadless(size.x, size.y);
      if (!headless) return fail("--snapshot: " + headless.message());
    }
    // After the display's own hook, so each snapshot sees the frame just drawn.
    int64_t renders = 0;
    // 0 stands for "not registered"; the clean-up after the loop tests for it.
    int snapshotLog = 0, snapshotHook = 0;
    if (!view.snapshotsOn.empty()) {
      // Arms an entry at its first matching line; later matches leave armedAt alone. One line may
      // arm several entries.
      snapshotLog = engine::Log::addListener([&view, &renders](const engine::LogMessage& m) {
        for (SnapshotOn& on : view.snapshotsOn)
          if (on.armedAt < 0 && m.message.find(on.text) != std::string::npos) on.armedAt = renders;
      });
      snapshotHook = runtime.loop().addRenderHook([&view, &renders] {
        ++renders;
        engine::render::Display* display = engine::render::Display::current();
        for (SnapshotOn& on : view.snapshotsOn) {
          // Skips the first render after the line and takes the second. If the line comes when
          // `renders` is 5, armedAt is 5: the hook passes over 6 (6 <= 6) and writes at 7. This
          // gives the announced change a full frame to be laid out and drawn.
          if (on.taken || on.armedAt < 0 || renders <= on.armedAt + 1 || !display) continue;
          // Set before writing, so a failed write is reported once, is not tried again next frame
          // and is not listed at the end as a line that never came.
          on.taken = true;
          engine::Status written = display->writeSnapshot(on.file);
          if (!written)
            std::fprintf(stderr, "halvorn run: --snapshot-on %s: %s\n", on.file.c_str(), written.message().c_str());
        }
      });
    }
    engine::input::Input::startTracking();
    std::unique_ptr<engine::input::SdlEventSource> devices;
    if (view.window) devices = std::make_unique<engine::input::SdlEventSource>();
    engine::input::SessionOptions sessionOptions;
    sessionOptions.recordPath = view.record;
    // A replay counted from a log line waits for it with the devices' input; at the frame after the
    // line, a session replaying the recording with its frames shifted to start there takes over.
    std::optional<engine::input::Recording> delayedReplay;
    if (view.replayFrom.empty())
      sessionOptions.replay = std::move(replay);
    else
      delayedReplay = std::move(replay);
    // The session polls `devices` through a reference, so `devices` is declared before the session
    // and outlives it.
    if (devices) sessionOptions.devices = [&devices] { return devices->poll(); };
    auto session = engine::input::InputSession::start(sessionOptions);
    if (!session) return fail("--record " + session.message());
    bool replayArmed = false;
    int replayLog = 0, replayHook = 0;
    if (delayedReplay) {
      replayLog = engine::Log::addListener([&view, &replayArmed](const engine::LogMessage& m) {
        if (m.message.find(view.replayFrom) != std::string::npos) replayArmed = true;
      });
      // Hands input over once, at the start of the first frame after the line. The events are
      // moved from recording time to run time: with frameCount() at 120, an event recorded at
      // frame 3 is due at frame 123.
      replayHook = runtime.loop().addFrameStartHook([&] {
        if (!replayArmed || !delayedReplay) return;
        int32_t now = engine::Time::frameCount();
        for (engine::input::RecordedEvent& e : delayedReplay->events) e.frame += now;
        engine::input::SessionOptions shifted = sessionOptions;
        shifted.replay = std::move(delayedReplay);
        // Moving out of an optional leaves it engaged, so it is emptied by hand. That keeps this
        // hook from firing again and tells the code after the loop that the replay did start. The
        // old session is then ended before its successor starts.
        delayedReplay.reset();
        (*session).reset();
        auto replaying = engine::input::InputSession::start(std::move(shifted));
        if (replaying) *session = std::move(*replaying);
      });
    }
    // Keeps the first error, as a later one may just follow from it.
    GameMain::bootFailed = [&bootError](const engine::lua::LuaError& e) {
      // The boot has stopped: the run ends with this frame.
      if (!bootError) bootError = e;
      engine::App::quit(1);
    };
    LuaMgr& mgr = LuaMgr::Instance();
    // The restart scene starts the boot driver once the player has agreed (or had before).
    engine::RunOptions run;
    // -1 is passed when --frames was not given. For the rate, --fps 0 is treated like a missing
    // --fps: both become -1.
    run.maxFrames = frames;
    run.fps = fps > 0 ? int32_t(fps) : -1;
    runtime.loop().run(run);
    // A run that ended by reaching --frames has no quit code and counts as 0.
    status = engine::App::quitRequested() ? engine::App::quitCode() : 0;
    // Taken after the loop, so the display still holds the last frame. A failed write turns status
    // 0 into 1 but leaves a failing quit code as it is.
    if (!view.snapshot.empty()) {
      engine::render::Display* display = engine::render::Display::current();
      engine::Status written = display ? display->writeSnapshot(view.snapshot)
                                       : engine::Status(engine::Error::invalidOperation("no display"));
      if (!written) {
        std::fprintf(stderr, "halvorn run: --snapshot %s: %s\n", view.snapshot.c_str(), written.message().c_str());
        if (status == 0) status = 1;
      }
    }
    if (snapshotHook) runtime.loop().remove(snapshotHook);
    if (replayHook) runtime.loop().remove(replayHook);
    if (replayLog) engine::Log::removeListener(replayLog);
    // Still filled means the hook above never handed the recording over.
    if (delayedReplay)
      std::fprintf(stderr, "halvorn run: --replay-from: no log line held '%s'; nothing was replayed\n",
                   view.replayFrom.c_str());
    if (snapshotLog) engine::Log::removeListener(snapshotLog);
    for (const SnapshotOn& on : view.snapshotsOn)
      if (!on.taken)
        std::fprintf(stderr, "halvorn run: --snapshot-on: no log line held '%s'; %s not written\n", on.text.c_str(),
                     on.file.c_str());
    session->reset();
    mgr.Close();
    engine::Log::pump();
    // The callback is static and refers to the local `bootError`, so it must not stay set after
    // this function returns.
    GameMain::bootFailed = nullptr;
  }
  if (bootError) {
    // Flushed first, so that text already printed to stdout comes before the error when both
    // streams go to one terminal. A script error makes the status 1 whatever the quit code was.
    std::fflush(stdout);
    std::cerr << "halvorn run: the boot stopped on a script error:\n" << bootError->fullText() << std::endl;
    status = 1;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // namespace halvorn
