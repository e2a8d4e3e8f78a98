/*
 * Null-tolerant access to the installer's progress window and error box, so its steps can report
 * without testing whether the window has arrived. A value sent before then is dropped, not queued
 * for later.
 */
#include "boot/InitGameWindows.h"

#include "update/UIErrorMsgBox.h"

namespace halvorn::installwindows {

UIDownload* progressOf(engine::GameObject* window) {
  return window ? window->getComponentInChildren<UIDownload>(true) : nullptr;
}

void setType(UIDownload* ui, UIDownload::WndType type) {
  if (ui) ui->SetWndType(type);
}

void setSliderText(UIDownload* ui, int64_t num, int64_t max) {
  if (ui) ui->SetSliderText(num, max);
}

void setSliderValue(UIDownload* ui, float value) {
  if (ui) ui->SetSliderValue(value);
}

void setSliderTextActive(UIDownload* ui, bool active) {
  if (ui) ui->SetSliderTextActivie(active);
}

bool showInitError(engine::GameObject* box, const std::string& text, std::function<void()> quit) {
  UIErrorMsgBox* msg = box ? box->getComponentInChildren<UIErrorMsgBox>(true) : nullptr;
  if (!msg) return false;
  // The text is copied into its closure because `text` is only a reference to the caller's string.
  msg->SetMessageEnum(
      UIErrorMsgBox::MsgEnum::InitError, [quit = std::move(quit)](float, float) { quit(); }, [text] { return text; });
  return true;
}

}  // namespace halvorn::installwindows
