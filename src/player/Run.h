#pragma once
// `halvorn run [options]`: boots the host on the real clock from the restart scene "ReStart" (the
// agreement panel until the player agrees, unless --agreed), which loads "StartMain" (EngineGlobal,
// GameMain, the loading facade) and calls GameStart; frames run at the target rate until the game
// quits or --frames ran. Options are listed by `halvorn run --help`.
#include <string>
#include <vector>

namespace halvorn {

// The arguments after "run". Returns the process exit status (2 for bad options or folders).
int RunPlayer(const std::vector<std::string>& args);

}  // namespace halvorn
