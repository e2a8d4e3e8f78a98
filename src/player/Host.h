#pragma once
// What `halvorn run` and `halvorn exec` share: the options that say where the game's files are and
// which platform to behave as, and the boot scene services of a whole host (the scenes "StartMain"
// and "ReStart", EngineGlobal, the asset loader, the loading facade, the boot driver, the Lua host
// connected to every module's bindings). Main thread.
#include <string>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/Result.h"

namespace halvorn {

struct HostOptions {
  engine::AppConfig config;
  // Base of the development scripts (Content/Lua/...); empty: the packaged-files folder.
  std::string content;
  // Preset URL of the bundle manifest (what LoadManager.LoadManifest loads), or a file path made
  // into its file URL by PrepareHostFolders; empty: none.
  std::string manifestUrl;
  // --agreed: store the user-agreement key before the first scene, as on a device whose player
  // has agreed, so the restart scene goes straight on (development and tests).
  bool agreed = false;
  // Scheme and host of the user-agreement and privacy pages; empty: $HALVORN_PROTOCOL_HOST.
  std::string protocolHost;
};

// The first scene StartHostScene loads: the restart scene, which shows the agreement panel when
// needed and then starts the boot driver; or the main scene alone, its driver left idle.
enum class HostStart { ReStart, StartMain };

// The help lines of the host options, for a usage text.
extern const char* const kHostOptionsHelp;

// Reads the host option at args[i] (--content, --packaged, --data, --platform, --lang,
// --protocol-host, --agreed and, when `withManifest`, --manifest), with its value, into `out` and moves `i` to the
// value. False when args[i] is not a host option; an error for a missing or bad value.
engine::Result<bool> ParseHostOption(const std::vector<std::string>& args, size_t& i, HostOptions& out,
                                     bool withManifest);

// Checks the folders named by the options (the content and packaged folders must exist, the data
// folder is created when missing), makes the content folder absolute and a manifest path a URL.
engine::Status PrepareHostFolders(HostOptions& options);

// Configures the application from the options, connects the Lua host to the bindings of every
// module, registers the scenes "StartMain" and "ReStart" and loads the first one. Needs a
// Runtime. From "ReStart" the boot driver is started by the restart scene once the player has
// agreed; from "StartMain" it stays idle until GameStart.
void StartHostScene(const HostOptions& options, HostStart first);

}  // namespace halvorn
