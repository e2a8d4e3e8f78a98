/*
 * Shows update progress by writing into a status label, a counter label and a slider. When the
 * window wakes, the texts of one script are copied from a fixed table into txt, and later phase
 * changes look their text up there. The script is therefore chosen once, at wake-up, and a phase
 * set before that leaves the label as it was.
 */
#include "update/UIDownload.h"

#include <array>

#include "base/EngineGlobal.h"

namespace halvorn {
namespace {

struct StatusTexts {
  const char* simplified;
  const char* traditional;
};

// Indexed by WndType.
constexpr std::array<StatusTexts, 15> kStatusTexts{{
    {"初始化...", "初始化..."},
    {"更新...", "更新..."},
    {"检测...", "檢測..."},
    {"拷贝...", "拷貝..."},
    {"解压...", "解壓..."},
    {"完成...", "完成..."},
    {"检测网络...", "檢測網絡..."},
    {"检测版本配置...", "檢測版本配寘..."},
    {"检测版本配置...", "檢測版本配寘..."},
    {"检测版本...", "檢測版本..."},
    {"更新...", "更新..."},
    {"拷贝...", "拷貝..."},
    {"完成...", "完成..."},
    {"完成...", "完成..."},
    {"下载程序...", "下載程式..."},
}};

}  // namespace

std::string UIDownload::statusText(WndType type, bool simplified) {
  const auto index = static_cast<size_t>(type);
  // The cast to size_t turns a negative value into a huge one, so this single comparison rejects
  // values below 0 as well as those above 14.
  if (index >= kStatusTexts.size()) return {};
  return simplified ? kStatusTexts[index].simplified : kStatusTexts[index].traditional;
}

void UIDownload::awake() {
  const bool simplified = EngineGlobal::isSimpleChinese();
  txt.clear();
  for (size_t i = 0; i < kStatusTexts.size(); ++i) {
    // Counting from 0 reaches each phase only because the WndType values run without gaps in the
    // same order as the table rows.
    const auto type = static_cast<WndType>(i);
    txt[type] = statusText(type, simplified);
  }
}

void UIDownload::SetWndType(WndType type) {
  if (!updateState) return;
  auto it = txt.find(type);
  if (it != txt.end()) updateState->setText(it->second);
}

void UIDownload::SetSliderText(int64_t num, int64_t max) {
  if (updatePercentText) updatePercentText->setText(std::to_string(num) + "/" + std::to_string(max));
}

void UIDownload::SetSliderValue(float value) {
  if (sliderImage) sliderImage->setValue(value);
}

void UIDownload::SetSliderTextActivie(bool active) {
  // This switches the label's whole object on or off, so anything else on that object or below it
  // goes with it.
  if (updatePercentText) updatePercentText->gameObject()->setActive(active);
}

}  // namespace halvorn
