#pragma once
// `halvorn exec [--frames N] FILE.lua [ARGS...]`: runs a script in a fresh host state (every
// binding registered, every native module open, arguments in the global `arg`), then steps
// frames at 60 Hz on the virtual clock until the script calls os.exit(code) or N frames have run
// (default 600). print goes to stdout; an uncaught script error prints its message and traceback
// to stderr and gives exit status 1. os.exit shuts the host down cleanly (application quit hooks,
// every object destroyed so their threads are joined, logs flushed) before the process exits.
#include <string>
#include <vector>

namespace halvorn {

// The arguments after "exec". Returns the process exit status.
int RunExec(const std::vector<std::string>& args);

}  // namespace halvorn
