/*
 * Places a widget over a projected world position and sorts siblings by depth, both once per late
 * update. Init has to run with a target before Follow can scale by distance, because it records
 * the reference distance that Follow divides by the current one.
 */
#include "ui/hud/FollowTarget.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Graphic.h"

namespace halvorn {

void UUIFollowTarget::Init() {
  if (!target) return;
  hadTarget_ = true;
  if (!targetCamera) targetCamera = engine::Camera::main();
  if (!uiCamera) uiCamera = engine::Camera::main();
  if (!ui) ui = transform();
  if (targetCamera) Fomat = engine::Vector3::distance(target->position(), targetCamera->transform()->position());
}

void UUIFollowTarget::Follow() {
  if (!target) {
    if (hadTarget_ && destroyUIWhenTargetDestroy && ui) {
      // Cleared first, so the destruction is requested only once.
      hadTarget_ = false;
      engine::destroy(ui->gameObject());
    }
    return;
  }
  hadTarget_ = true;
  if (!ui || !canvas || !targetCamera) return;
  engine::Vector3 screen = targetCamera->worldToScreenPoint(target->position());
  engine::Vector2 local;
  if (auto* rect = dynamic_cast<engine::RectTransform*>(ui.get());
      rect && engine::ui::screenPointToLocalPoint(*canvas->transform(), {screen.x, screen.y}, uiCamera.get(), local))
    rect->setAnchoredPosition(local);
  if (!changeScaleForDistance) return;
  float d = engine::Vector3::distance(target->position(), targetCamera->transform()->position());
  if (d == 0 || std::isnan(d)) return;
  // With Fomat 10, a distance of 20 gives scale 0.5 and a distance of 5 gives 2.
  float s = Fomat / d;
  ui->setLocalScale({s, s, s});
}

void UIZOrderForSiblingIndex::Reorder() {
  // Works on a copy, because setSiblingIndex reorders the children while the loop runs.
  childList.assign(transform()->children().begin(), transform()->children().end());
  // The children are listed in sibling order, so a stable sort keeps equal depths as they were.
  std::stable_sort(childList.begin(), childList.end(), [](const engine::Transform* a, const engine::Transform* b) {
    return a->localPosition().z > b->localPosition().z;
  });
  for (size_t i = 0; i < childList.size(); ++i) childList[i]->setSiblingIndex(static_cast<int>(i));
  childList.clear();
}

}  // namespace halvorn
