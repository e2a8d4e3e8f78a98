#pragma once
// Raycasters find what lies under a screen point. Every enabled raycaster takes part in the event
// system's raycastAll; each reports its hits with what they are sorted by (RaycastResult).
//
// GraphicRaycaster, on a canvas, hits that canvas's graphics: raycast targets that are active,
// were drawn (depth != -1) and whose Graphic::raycast accepts the point (padded rectangle, raycast
// filters, canvas groups that block raycasts). A graphic whose nearest canvas has a raycaster
// of its own is left to that one. Hits come front-most first (higher depth first).
#include <cstdint>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/Component.h"
#include "engine/ui/EventData.h"

namespace engine::ui {

class Canvas;

class BaseRaycaster : public Behaviour {
  ENGINE_OBJECT(BaseRaycaster, Behaviour)

 public:
  ~BaseRaycaster() override;
  // Appends the hits under `data.position`, front-most first.
  virtual void raycast(const PointerEventData& data, std::vector<RaycastResult>& results) = 0;
  // The camera the hits are seen through; null for screen pixels (an overlay).
  virtual Camera* eventCamera() const = 0;
  // Breaks ties between raycasters whose results sort equal by sorting layer and order: the
  // higher draws later, so its hits come first.
  virtual uint64_t renderOrderPriority() const { return 0; }

  // Every enabled raycaster on an active object, in the order they were enabled.
  static std::vector<BaseRaycaster*> all();

 protected:
  void onEnable() override;
  void onDisable() override;
};

// What besides graphics may stand in front of them. There are no colliders in the engine yet, so
// every setting but None blocks nothing for now; the setting and the mask are kept for when they
// exist.
enum class BlockingObjects : int32_t { None = 0, TwoD = 1, ThreeD = 2, All = 3 };

class GraphicRaycaster : public BaseRaycaster {
  ENGINE_OBJECT(GraphicRaycaster, BaseRaycaster)

 public:
  // Skip graphics that face away from the event camera (seen from behind).
  bool ignoreReversedGraphics = true;
  BlockingObjects blockingObjects = BlockingObjects::None;
  int32_t blockingMask = -1;  // layers of the blocking objects

  void raycast(const PointerEventData& data, std::vector<RaycastResult>& results) override;
  Camera* eventCamera() const override;
  uint64_t renderOrderPriority() const override;
  Canvas* canvas() const;
};

}  // namespace engine::ui
