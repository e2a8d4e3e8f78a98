#pragma once
// Press feedback of interface elements, driven by the element's DClick (input/DClick.h) through
// the UIEffectShow operations:
//  ColorContrast  darkens the graphics of its object and descendants on press (the material's
//                 "_Rate" set to downValue, tweened back to 0 on release) and greys them when the
//                 element is not interactable ("_ShowGray" 1). Only graphics whose material has
//                 "_ShowGray" (the UI shaders declare it) take part; each gets its own copy of its
//                 material when first used, owned by this component.
//  Scaling        shrinks its object to downValue of its scale on press and grows it back on
//                 release, over `time` seconds with `ease`.
// A time of 0 applies at once; a target destroyed meanwhile ends its tween quietly. Main thread.
#include <map>
#include <memory>
#include <vector>

#include "engine/core/Material.h"
#include "engine/core/math/Vector.h"
#include "engine/tween/Tween.h"
#include "input/UIEffectShow.h"

namespace engine {
class RectTransform;
namespace ui {
class Graphic;
}
}  // namespace engine

namespace halvorn {

class ColorContrast : public UIEffectShow {
  ENGINE_OBJECT(ColorContrast, UIEffectShow)

 public:
  ~ColorContrast() override;
  // Instance id of a graphic's scene object → the graphic (filled once, on first use).
  std::map<int32_t, engine::Ref<engine::ui::Graphic>> mDict;
  float time = 0.05f;
  engine::tween::Ease ease = engine::tween::Ease::Linear;
  float downValue = 0.35f;

  void OnDown() override;
  void OnUp() override;
  void SetShowState(bool isShow) override;

 protected:
  void onEnable() override;
  void onDestroy() override;

 private:
  void collect();
  // Kills the graphic's tweens and takes "_Rate" to `to` over `seconds` (at once for 0).
  void rateTo(engine::ui::Graphic& g, float to, float seconds);
  bool collected_ = false;
  std::vector<std::unique_ptr<engine::Material>> materials_;
};

class Scaling : public UIEffectShow {
  ENGINE_OBJECT(Scaling, UIEffectShow)

 public:
  engine::Vector3 srcScale{1, 1, 1};
  engine::Ref<engine::RectTransform> rt;
  float time = 0.05f;
  engine::tween::Ease ease = engine::tween::Ease::Linear;
  float downValue = 0.95f;
  std::shared_ptr<engine::tween::Tween> outTween;
  std::shared_ptr<engine::tween::Tween> andTween;

  void OnDown() override;
  void OnUp() override;

 protected:
  void awake() override;
  void onEnable() override;
  void onDestroy() override;

 private:
  std::shared_ptr<engine::tween::Tween> scaleTo(engine::Vector3 to);
};

}  // namespace halvorn
