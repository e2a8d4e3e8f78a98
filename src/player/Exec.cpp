#include "player/Exec.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "player/Bindings.h"
#include "script/LuaMgr.h"

namespace halvorn {
namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr long kDefaultFrames = 600;

// Set by os.exit; the script is unwound with an error that nobody reports once this is set.
std::optional<int> g_exitCode;

int exitFn(lua_State* L) {
  int code = 0;
  if (lua_isboolean(L, 1))
    code = lua_toboolean(L, 1) ? 0 : 1;
  else
    code = static_cast<int>(luaL_optnumber(L, 1, 0));
  g_exitCode = code;
  engine::App::quit(code);
  lua_pushstring(L, "os.exit");
  return lua_error(L);
}

int usage(const char* problem) {
  std::fprintf(stderr, "halvorn exec: %s\nusage: halvorn exec [--frames N] FILE.lua [ARGS...]\n", problem);
  return 2;
}

}  // namespace

int RunExec(const std::vector<std::string>& args) {
  long frames = kDefaultFrames;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    if (a == "--frames") {
      if (i + 1 >= args.size()) return usage("--frames needs a number");
      value = args[++i];
    } else if (a.rfind("--frames=", 0) == 0) {
      value = a.substr(9);
    } else if (a == "--") {
      ++i;
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage(("unknown option " + a).c_str());
    } else {
      break;
    }
    char* end = nullptr;
    frames = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end || frames < 0) return usage(("bad frame count " + value).c_str());
  }
  if (i >= args.size()) return usage("no script given");
  std::error_code ec;
  const std::string file = std::filesystem::absolute(args[i], ec).lexically_normal().string();
  if (ec) return usage(("bad script path " + args[i]).c_str());
  std::vector<std::string> scriptArgs(args.begin() + static_cast<long>(i) + 1, args.end());

  g_exitCode.reset();
  std::optional<engine::lua::LuaError> failure;
  int status = 0;
  {
    engine::Runtime runtime;  // virtual clock: frames advance only by step()
    engine::App::clearQuit();
    LuaMgr& mgr = LuaMgr::Instance();
    mgr.registerBindings = &RegisterAllBindings;
    mgr.Restart();
    auto report = [&failure](const engine::lua::LuaError& e) {
      if (!g_exitCode && !failure) failure = e;
    };
    mgr.lua->setErrorReporter(report);
    // Scripts beside the one run are found by require.
    mgr.AddLuaSearchPath(std::filesystem::path(file).parent_path().string());
    mgr.LaterStart(engine::GameObject::create("LuaRoot"));
    lua_State* L = mgr.lua->L();
    lua_getglobal(L, "os");
    lua_pushcfunction(L, &exitFn);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);
    lua_createtable(L, static_cast<int>(scriptArgs.size()), 1);
    lua_pushstring(L, file.c_str());
    lua_rawseti(L, -2, 0);
    for (size_t k = 0; k < scriptArgs.size(); ++k) {
      lua_pushlstring(L, scriptArgs[k].data(), scriptArgs[k].size());
      lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
    lua_setglobal(L, "arg");

    try {
      mgr.lua->doFile(file);
    } catch (const engine::lua::LuaError& e) {
      report(e);
    }
    for (long f = 0; f < frames && !failure && !g_exitCode && !engine::App::quitRequested(); ++f) {
      runtime.loop().step(kFrameSeconds);
      // A script may have restarted the host: its new state reports here too.
      if (mgr.lua && !mgr.lua->disposed()) mgr.lua->setErrorReporter(report);
    }

    if (failure) {
      std::fflush(stdout);
      std::cerr << failure->fullText() << std::endl;
      status = 1;
    } else if (g_exitCode) {
      status = *g_exitCode;
    } else if (engine::App::quitRequested()) {
      status = engine::App::quitCode();
    }
    runtime.loop().sendApplicationQuit();
    mgr.Close();
    engine::Log::pump();
  }  // the world ends here: every object is destroyed and joins its threads
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // namespace halvorn
