#pragma once
// Render-order setters for particle and mesh effects shown inside the interface.
//  EffectRenderQueue  SetLevel(i): every particle system (or, on an object without one, mesh
//                     renderer) of its object and all descendants, inactive ones included, draws
//                     its own material copy at render queue 3000 + i. Setting the level it already
//                     has changes nothing.
//  RendererQueueEdit  gives every material of the renderer on its object render queue
//                     RenderQueue (2200), at start and on SetRenderer().
// Main thread.
#include <cstdint>

#include "base/HalvornBase.h"

namespace halvorn {

class EffectRenderQueue : public HalvornBehaviour {
  ENGINE_OBJECT(EffectRenderQueue, HalvornBehaviour)

 public:
  static constexpr int32_t kBaseQueue = 3000;
  // The last level set (none before the first call).
  int32_t level = INT32_MIN;

  void SetLevel(int32_t i);
};

class RendererQueueEdit : public HalvornBehaviour {
  ENGINE_OBJECT(RendererQueueEdit, HalvornBehaviour)

 public:
  int32_t RenderQueue = 2200;

  void SetRenderer();

 protected:
  void start() override { SetRenderer(); }
};

}  // namespace halvorn
