#pragma once
// What the installer does with its two windows, kept in one place: the progress window's status
// line, slider and counter, and the message box of an error step. Main thread.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/GameObject.h"
#include "update/UIDownload.h"

namespace halvorn::installwindows {

// The UIDownload of a loaded progress window; null for none.
UIDownload* progressOf(engine::GameObject* window);
// Each does nothing without a window.
void setType(UIDownload* ui, UIDownload::WndType type);
void setSliderText(UIDownload* ui, int64_t num, int64_t max);
void setSliderValue(UIDownload* ui, float value);
void setSliderTextActive(UIDownload* ui, bool active);
// Shows the installation error `text` in the message box `box` with one button that runs `quit`.
// False when `box` holds no message box.
bool showInitError(engine::GameObject* box, const std::string& text, std::function<void()> quit);

}  // namespace halvorn::installwindows
