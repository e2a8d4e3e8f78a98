#pragma once
// Base of the press-feedback effects of an interface element (darkening, press-down scaling,
// particle bursts...). The element's DClick (input/DClick.h) drives every UIEffectShow on its
// object: OnDown when an interactable element is pressed, OnUp on its release after such a press,
// and SetShowState(interactable) whenever its interactable flag is set. OnPress is kept for
// effects that want it; DClick does not call it. The base does nothing. Main thread.
#include "base/HalvornBase.h"

namespace halvorn {

class UIEffectShow : public HalvornBehaviour {
  ENGINE_OBJECT(UIEffectShow, HalvornBehaviour)

 public:
  virtual void OnDown() {}
  virtual void OnPress() {}
  virtual void OnUp() {}
  virtual void SetShowState(bool /*show*/) {}
};

}  // namespace halvorn
