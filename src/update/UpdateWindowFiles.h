#pragma once
// The update windows built into the program: the progress window's and the message box's
// templates and the message table, as the packaged resources hold them. The content tool writes
// them into a game's packaged "Resources/" folder; where a packaged folder lacks one, the built-in
// copy is loaded instead (RegisterUpdateWindowResources).
#include <string>
#include <vector>

namespace halvorn {

struct PackagedFile {
  std::string path;  // inside "Resources/", with its extension: "Origin/DownLoad.prefab"
  std::string text;
};

// "Origin/DownLoad.prefab", "Origin/ErrorMsgBox.prefab" and "Origin/ErrorMsg.txt".
const std::vector<PackagedFile>& updateWindowFiles();

// Makes the three files loadable as built-in resources where the resources folder lacks them, and
// registers the window components (UIDownload, UIErrorMsgBox, DClick) for templates. Main thread;
// any number of calls.
void RegisterUpdateWindowResources();

}  // namespace halvorn
