/*
 * Reads the options and the script path, brings up a host, runs the script file and then steps
 * frames until an error, a requested quit or the frame limit ends the loop. The first script
 * error, whether from the file itself or from a later callback, lands in one shared variable that
 * stops the loop and decides the exit status. Option and folder checks finish before the runtime
 * is built, so a bad command line starts no host. The runtime lives in an inner block, so it is
 * gone before the final flush and return.
 */
#include "player/Exec.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "engine/core/App.h"
#include "engine/core/Failure.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/StackCheck.h"
#include "player/Host.h"
#include "script/LuaMgr.h"

namespace halvorn {
namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
// At 1/60 s a frame, 600 frames are 10 seconds of virtual time.
constexpr long kDefaultFrames = 600;

// The shared host options are inserted through %s in mid-text, so that string has to end with a
// newline.
void printUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: halvorn exec [options] FILE.lua [ARGS...]\n"
               "  --frames N       stop after N frames (default 600)\n%s"
               "  --manifest URL   the bundle manifest LoadManager.LoadManifest loads (a URL or a file)\n"
               "  --help           this text\n",
               kHostOptionsHelp);
}

// Returns the exit status, so that callers can write `return usage(...)`.
int usage(const std::string& problem) {
  std::fprintf(stderr, "halvorn exec: %s\n", problem.c_str());
  printUsage(stderr);
  return 2;
}

// The global `arg`: the script's path at 0, its arguments from 1.
void setArguments(lua_State* L, const std::string& file, const std::vector<std::string>& scriptArgs) {
  engine::lua::StackCheck check(L, 0);
  // Sizes the array part for the arguments and one hash slot for index 0, which lies outside a Lua
  // table's array part.
  lua_createtable(L, static_cast<int>(scriptArgs.size()), 1);
  lua_pushstring(L, file.c_str());
  lua_rawseti(L, -2, 0);
  for (size_t k = 0; k < scriptArgs.size(); ++k) {
    lua_pushlstring(L, scriptArgs[k].data(), scriptArgs[k].size());
    lua_rawseti(L, -2, static_cast<int>(k + 1));
  }
  lua_setglobal(L, "arg");
}

}  // namespace

// Options end at the first plain word or after "--"; what follows the script path belongs to the
// script. With `--frames 5 a.lua --frames 9` the limit is 5, and arg[1] and arg[2] are "--frames"
// and "9".
int RunExec(const std::vector<std::string>& args) {
  HostOptions options;
  long frames = kDefaultFrames;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Three outcomes: an error, true when the option was taken (i then stands on its last word),
    // or false when it is left to the checks below.
    engine::Result<bool> host = ParseHostOption(args, i, options, true);
    if (!host) return usage(host.message());
    if (*host) continue;
    std::string value;
    if (a == "--frames") {
      if (i + 1 >= args.size()) return usage("--frames needs a number");
      value = args[++i];
    } else if (a.rfind("--frames=", 0) == 0) {
      value = a.substr(9);
    } else if (a == "--help" || a == "-h") {
      printUsage(stdout);
      return 0;
    } else if (a == "--") {
      ++i;
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a);
    } else {
      break;
    }
    // Only the two --frames forms get here. "10x" leaves end at the x and is refused; 0 is
    // accepted and runs the file without stepping a frame.
    char* end = nullptr;
    frames = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end || frames < 0) return usage("bad frame count " + value);
  }
  if (i >= args.size()) return usage("no script given");
  if (engine::Status folders = PrepareHostFolders(options); !folders) return usage(folders.message());
  std::error_code ec;
  const std::string file = std::filesystem::absolute(args[i], ec).lexically_normal().string();
  if (ec) return usage("bad script path " + args[i]);
  std::vector<std::string> scriptArgs(args.begin() + static_cast<long>(i) + 1, args.end());

  // Declared outside the block because the reporter holds it by reference, so it must outlive the
  // Lua states that reporter is given to.
  std::optional<engine::lua::LuaError> failure;
  int status = 0;
  {
    engine::Runtime runtime;  // virtual clock: frames advance only by step()
    // The boot scene services of the game (the driver stays idle: no boot step runs).
    StartHostScene(options, HostStart::StartMain);
    LuaMgr& mgr = LuaMgr::Instance();
    mgr.Restart();
    // Errors after a requested exit belong to the unwinding of the scripts.
    auto report = [&failure](const engine::lua::LuaError& e) {
      if (!engine::App::quitRequested() && !failure) failure = e;
    };
    mgr.lua->setErrorReporter(report);
    // Scripts beside the one run are found by require.
    mgr.AddLuaSearchPath(std::filesystem::path(file).parent_path().string());
    engine::GameObject* root = engine::GameObject::create("LuaRoot");
    engine::dontDestroyOnLoad(root);
    mgr.LaterStart(root);
    setArguments(mgr.lua->L(), file, scriptArgs);

    try {
      mgr.lua->doFile(file);
    } catch (const engine::lua::LuaError& e) {
      report(e);
    }
    for (long f = 0; f < frames && !failure && !engine::App::quitRequested(); ++f) {
      runtime.loop().step(kFrameSeconds);
      // A script may have restarted the host: its new state reports here too.
      if (mgr.lua && !mgr.lua->disposed()) mgr.lua->setErrorReporter(report);
    }

    // An error outranks a quit: if a script fails and another then calls os.exit(0) in the same
    // frame, the status is still 1.
    if (failure) {
      // Flushed first, so that the script's printed output appears before the error when both
      // streams share a terminal.
      std::fflush(stdout);
      std::cerr << failure->fullText() << std::endl;
      status = 1;
    } else if (engine::App::quitRequested()) {
      status = engine::App::quitCode();
    }
    // The quit hooks run while the Lua state is still open, so script handlers can take part; the
    // log is pumped last to include what both steps wrote.
    runtime.loop().sendApplicationQuit();
    mgr.Close();
    engine::Log::pump();
  }  // the world ends here: every object is destroyed and joins its threads
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // namespace halvorn
