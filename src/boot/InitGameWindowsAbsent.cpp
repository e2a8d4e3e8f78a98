// The installer's window calls for a build whose update folder does not have the two windows yet
// (CMakeLists.txt picks this file then): no window is ever found, so the installer runs without
// showing progress and reports an error step in the log only.
#include "boot/InitGameWindows.h"

namespace halvorn::installwindows {

UIDownload* progressOf(engine::GameObject*) { return nullptr; }
void setType(UIDownload*, UIDownload::WndType) {}
void setSliderText(UIDownload*, int64_t, int64_t) {}
void setSliderValue(UIDownload*, float) {}
void setSliderTextActive(UIDownload*, bool) {}
bool showInitError(engine::GameObject*, const std::string&, std::function<void()>) { return false; }

}  // namespace halvorn::installwindows
