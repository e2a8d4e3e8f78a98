#pragma once
// `halvorn run [options]`: boots the host on the real clock: scenes "StartMain" (EngineGlobal,
// GameMain, the loading facade) and "ReStart", then GameStart, then frames at the target rate
// until the game quits or --frames ran. Options are listed by `halvorn run --help`.
#include <string>
#include <vector>

namespace halvorn {

// The arguments after "run". Returns the process exit status (2 for bad options or folders).
int RunPlayer(const std::vector<std::string>& args);

}  // namespace halvorn
