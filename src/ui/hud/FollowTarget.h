#pragma once
// Keeping screen-space widgets over scene objects, and ordering sibling widgets by depth.
//
// UUIFollowTarget moves `ui` every frame (late update, after the scene moved) so that it sits over
// `target`: the target's world position goes to a screen point through `targetCamera`, then to a
// local point of `canvas`'s rectangle through `uiCamera`, which becomes `ui`'s anchored position.
// With changeScaleForDistance, `ui` is scaled by Fomat ÷ the current target–camera distance, Fomat
// being that distance when Init ran (a distance of 0 or not a number leaves the scale alone).
// When a target it has followed is destroyed, the widget stays where it was, or with
// destroyUIWhenTargetDestroy its object is destroyed; a destroyed camera, widget or canvas only
// stops the following. Init (also run at start) fills a missing camera with the scene's main
// camera and a missing `ui` with its own transform.
//
// UIZOrderForSiblingIndex, every frame, orders the direct children of its object by local z,
// farther (larger z) first and equal depths in their current order, so nearer widgets draw on
// top.
//
// Main thread.
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/Component.h"
#include "engine/core/Transform.h"
#include "engine/ui/Canvas.h"

namespace halvorn {

class UUIFollowTarget : public engine::Behaviour {
  ENGINE_OBJECT(UUIFollowTarget, engine::Behaviour)

 public:
  engine::Ref<engine::Transform> target;
  engine::Ref<engine::Camera> targetCamera;
  engine::Ref<engine::Camera> uiCamera;
  engine::Ref<engine::Transform> ui;
  engine::Ref<engine::ui::Canvas> canvas;
  bool destroyUIWhenTargetDestroy = false;
  bool changeScaleForDistance = false;
  float Fomat = 0;  // target–camera distance at Init, the distance at which the scale is 1

  void Init();
  // One step of the following; run by the late update.
  void Follow();

 protected:
  void start() override { Init(); }
  void lateUpdate() override { Follow(); }

 private:
  bool hadTarget_ = false;  // a target was seen alive, so its absence means it was destroyed
};

class UIZOrderForSiblingIndex : public engine::Behaviour {
  ENGINE_OBJECT(UIZOrderForSiblingIndex, engine::Behaviour)

 public:
  std::vector<engine::Transform*> childList;  // scratch, refilled every frame

  void Reorder();

 protected:
  void lateUpdate() override { Reorder(); }
};

// The component types and their fields for templates and scene files.
void RegisterHudComponents();

}  // namespace halvorn
