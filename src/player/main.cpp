// The halvorn executable. Subcommands:
//   exec [--frames N] FILE.lua [ARGS...]   run a script against the host (see Exec.h)
#include <cstdio>
#include <string>
#include <vector>

#include "player/Exec.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "exec") return halvorn::RunExec({args.begin() + 1, args.end()});
  std::fprintf(stderr, "usage: halvorn exec [--frames N] FILE.lua [ARGS...]\n");
  return 2;
}
