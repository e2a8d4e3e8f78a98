#pragma once
// The progress window of the installer and the update pipeline: a status line per phase, a slider
// and an "n/m" counter. The widgets are set on the window's template; each setter does nothing
// when its widget is missing. Main thread.
#include <cstdint>
#include <map>
#include <string>

#include "base/HalvornBase.h"
#include "engine/core/Object.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

namespace halvorn {

class UIDownload : public HalvornBehaviour {
  ENGINE_OBJECT(UIDownload, HalvornBehaviour)

 public:
  enum class WndType : int32_t {
    Initialize = 0,
    Download = 1,
    CheckList = 2,
    StartCopy = 3,
    StartDecompress = 4,
    Finish = 5,
    CheckInternetConnect = 6,
    GetDefaultChannel = 7,
    GetCfg = 8,
    GetVersion = 9,
    StartDown = 10,
    Copy = 11,
    RenewalFinish = 12,
    UploadingWait = 13,
    DownNewPackage = 14,
  };

  UIDownload() = default;

  engine::Ref<engine::ui::Slider> sliderImage;
  engine::Ref<engine::ui::Text> updateState;
  engine::Ref<engine::ui::Text> updatePercentText;
  // Status texts of the player's script, filled when the window comes to life.
  std::map<WndType, std::string> txt;

  void SetWndType(WndType type);
  // The counter shows num + "/" + max.
  void SetSliderText(int64_t num, int64_t max);
  void SetSliderValue(float value);
  void SetSliderTextActivie(bool active);

  // The status text of a type in Simplified or Traditional script.
  static std::string statusText(WndType type, bool simplified);

 protected:
  void awake() override;
};

}  // namespace halvorn
