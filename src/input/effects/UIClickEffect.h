#pragma once
// UIClickEffect: a finger trail that follows the pointer while it is held. At start the trail
// template (effectGoPath) is loaded through the loading facade; while the primary pointer is held
// (mouse button 0, or exactly one moving touch) a trail object is spawned from it through the
// object pool and placed at the pointer (depth 4, through the UI camera); on release the object
// is kept destroyDelay seconds and then, once a newer one has been released, returned to the
// pool. A new trail starts only when the previous frame allowed it: an event system exists and
// no DClick took the click. The global switch bShowClickEffect (SetClickEffectEnable) turns
// trails off. Main thread.
#include <string>
#include <vector>

#include "base/HalvornBase.h"
#include "engine/core/GameObject.h"
#include "engine/core/math/Vector.h"

namespace halvorn {

class UIClickEffect : public HalvornBehaviour {
  ENGINE_OBJECT(UIClickEffect, HalvornBehaviour)

 public:
  static inline bool bShowClickEffect = true;
  static inline bool st_b_showEffect = true;
  static constexpr float kPointerDepth = 4.f;

  std::string effectGoPath = "Origin/effect_UI_dianji.prefab";
  float destroyDelay = 1.f;
  // The trail template: a hidden, inactive object built from the loaded template.
  engine::Ref<engine::GameObject> effectGo;
  engine::Vector3 dragPoint{};
  engine::Ref<engine::GameObject> dragObj;
  std::vector<engine::Ref<engine::GameObject>> freeList;
  bool preUpdateClickable = false;
  bool pressed = false;

  static void SetClickEffectEnable(bool value) { bShowClickEffect = value; }
  // Returns all but the most recently released trail object to the pool.
  void DestroyDelay();

 protected:
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  std::vector<float> cleanups_;  // game times at which DestroyDelay runs
};

}  // namespace halvorn
