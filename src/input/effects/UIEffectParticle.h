#pragma once
// UIEffectParticle: particle bursts on press and release of an interface element. At start a
// burst instance is made from each template (down, up): a copy of the template's object, with a
// layout rectangle at its root, under
// ClickDown / ClickUp (or this object) at (ParticX, ParticY, 0), on layer 5, its renderers drawn
// in sorting layer "Default" just above ParentObject's canvas (order 10000 without one), left
// inactive; the templates themselves stop looping and playing on awake. OnDown plays the down
// burst when its cooldown has run out and the element's DClick is interactable, then waits
// DownCDTime; OnUp likewise with the up burst. Cooldowns count down by the fixed physics step
// once per frame; a burst whose cooldown has run out is put away again, as on disable. A
// cooldown of 0 lets the next press play at once; a destroyed burst or template is skipped.
// The effect's own particle system (and a trail on its object) is drawn just above ParentObject's
// canvas too. Main thread.
#include "engine/render/ParticleSystem.h"
#include "engine/ui/Canvas.h"
#include "input/DClick.h"
#include "input/UIEffectShow.h"

namespace halvorn {

class UIEffectParticle : public UIEffectShow {
  ENGINE_OBJECT(UIEffectParticle, UIEffectShow)

 public:
  static constexpr int32_t kLayerUI = 5;
  static constexpr int32_t kOrderWithoutCanvas = 10000;

  engine::Ref<engine::GameObject> ParentObject;
  engine::Ref<engine::render::ParticleSystem> ParticleClickDown, ParticleClickUp, ParticleClickPress;
  float DownCDTime = 0, UpCDTime = 0, PressCDTime = 0;
  engine::Ref<engine::GameObject> ClickDown, ClickUp, ClickPress;
  float ParticX = 0, ParticY = 0;
  engine::Ref<engine::GameObject> PicParentOnDown, PicParentOnUp, PicParentOnPress;
  float timeDown = 0, timeUp = 0, timePress = 0;
  bool isDown = true, isUp = true, isPress = true;
  engine::Ref<DClick> clickIntert;
  engine::Ref<engine::ui::Canvas> parentCanvers;

  void OnDown() override;
  void OnUp() override;
  void OnPress() override {}
  // The burst instance of `source` under `parent` (this object when null); null without a source.
  engine::GameObject* SetParticle(engine::render::ParticleSystem* source, engine::GameObject* parent);

 protected:
  void awake() override;
  void start() override;
  void update() override;
  void onDisable() override { putAway(); }

 private:
  int32_t burstOrder() const;
  void burst(engine::GameObject* instance);
  void putAway();
};

}  // namespace halvorn
