// The halvorn executable. Subcommands:
//   run [options]                            boot the host and run the game (see Run.h)
//   exec [options] FILE.lua [ARGS...]        run a script in the host without its boot (see Exec.h)
#include <cstdio>
#include <string>
#include <vector>

#include "player/Exec.h"
#include "player/Run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "run") return halvorn::RunPlayer({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "exec") return halvorn::RunExec({args.begin() + 1, args.end()});
  std::fprintf(stderr,
               "usage: halvorn run [options]      (halvorn run --help lists them)\n"
               "       halvorn exec [options] FILE.lua [ARGS...]\n");
  return 2;
}
