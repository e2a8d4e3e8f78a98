#pragma once
// `halvorn exec [options] FILE.lua [ARGS...]`: runs a script in a whole host without its boot
// steps. The host is the one `halvorn run` builds (the scenes, EngineGlobal, the asset loader and
// the loading facade, the idle boot driver; the same --content/--packaged/--data/--platform/--lang
// options, and --manifest for the bundle manifest's URL); a fresh Lua state with every binding and
// native module runs FILE (arguments in the global `arg`), then frames are stepped at 60 Hz on the
// virtual clock until the script calls os.exit(code) or N frames have run (--frames, default 600).
// print goes to stdout; an uncaught script error prints its message and traceback to stderr and
// gives exit status 1. os.exit shuts the host down cleanly (application quit hooks, every object
// destroyed so their threads are joined, logs flushed) before the process exits. Bad options: 2.
#include <string>
#include <vector>

namespace halvorn {

// The arguments after "exec". Returns the process exit status.
int RunExec(const std::vector<std::string>& args);

}  // namespace halvorn
