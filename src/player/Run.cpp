#include "player/Run.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "boot/GameMain.h"
#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "player/Host.h"
#include "script/LuaMgr.h"

namespace halvorn {

namespace {

constexpr const char* kHelpHead =
    "usage: halvorn run [options]\n"
    "Boots the host: the start-up configuration, the boot steps, the Lua host and the script\n"
    "entry \"Main\", then runs frames on the real clock until the game quits. A boot that stops\n"
    "on a script error prints it and exits with 1.\n"
    "\n";
constexpr const char* kHelpTail =
    "  --frames N       stop after N frames (default: run until the game quits)\n"
    "  --fps N          target frames per second (default: the game's frame rate, 60)\n"
    "  --headless       draw nothing (the only mode this build has)\n"
    "  --help           this text\n";

int fail(const std::string& line) {
  std::fprintf(stderr, "halvorn run: %s\n", line.c_str());
  return 2;
}

std::optional<long> number(const std::string& text) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < 0) return std::nullopt;
  return v;
}

}  // namespace

int RunPlayer(const std::vector<std::string>& args) {
  HostOptions options;
  long frames = -1, fps = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    engine::Result<bool> host = ParseHostOption(args, i, options, false);
    if (!host) return fail(host.message());
    if (*host) continue;
    if (a == "--help" || a == "-h") {
      std::fputs(kHelpHead, stdout);
      std::fputs(kHostOptionsHelp, stdout);
      std::fputs(kHelpTail, stdout);
      return 0;
    } else if (a == "--headless") {
      continue;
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

  int status = 0;
  std::optional<engine::lua::LuaError> bootError;
  {
    engine::Runtime runtime({.realClock = true});
    StartHostScene(options);
    GameMain::bootFailed = [&bootError](const engine::lua::LuaError& e) {
      // The boot has stopped: the run ends with this frame.
      if (!bootError) bootError = e;
      engine::App::quit(1);
    };
    LuaMgr& mgr = LuaMgr::Instance();
    GameMain* driver = GameMain::Instance();
    if (!driver) {
      GameMain::bootFailed = nullptr;
      return fail("the main scene has no boot driver");
    }
    driver->GameStart();
    if (engine::App::quitRequested()) {
      // The start-up configuration did not parse; GameMain has logged why.
      status = 2;
    } else {
      engine::RunOptions run;
      run.maxFrames = frames;
      run.fps = fps > 0 ? int32_t(fps) : -1;
      runtime.loop().run(run);
      status = engine::App::quitRequested() ? engine::App::quitCode() : 0;
    }
    mgr.Close();
    engine::Log::pump();
    GameMain::bootFailed = nullptr;
  }
  if (bootError) {
    std::fflush(stdout);
    std::cerr << "halvorn run: the boot stopped on a script error:\n" << bootError->fullText() << std::endl;
    status = 1;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // namespace halvorn
