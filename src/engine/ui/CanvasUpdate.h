#pragma once
// The interface's part of every frame, run once after the last lateUpdate and before drawing:
//   1. root canvases are scaled (canvas scalers) and placed on their screens or cameras
//   2. queued layout roots are rebuilt (Layout.h)
//   3. clippers (RectMask2D) compute the clip rectangles of the graphics below them
//   4. dirty graphics rebuild their meshes; cross-fades advance
//   5. every canvas gives its graphics their draw order
// A frame in which nothing changed costs a few compares: step 1 runs only when the screen, a
// transform, the hierarchy or a canvas or scaler setting changed since it last ran (canvases that
// follow a camera are placed every frame), the other steps only when they have work queued. The
// registry lives in the current runtime and starts with the first canvas or graphic.
#include <functional>

#include "engine/core/RectTransform.h"

namespace engine::ui {

class Graphic;
namespace detail {
struct UiState;
}

// Implemented by components that clip the graphics below them.
class IClipper {
 public:
  virtual ~IClipper() = default;
  virtual void performClipping() = 0;
};

enum class CanvasUpdateStage : int32_t { Scale = 0, PreLayout = 1, PostLayout = 2, PreRender = 3 };

struct CanvasUpdate {
  static void queueLayoutRebuild(RectTransform* root);
  static void queueGraphicRebuild(Graphic* graphic);
  static void registerClipper(IClipper* clipper);
  static void unregisterClipper(IClipper* clipper);
  // A callback run at a stage of every pass (canvas scalers at Scale, scroll views after layout);
  // returns an id for removeHook.
  static int addHook(CanvasUpdateStage stage, std::function<void()> fn);
  static void removeHook(int id);
  // Runs the whole pass now (the frame loop runs it by itself; tests may call it between frames).
  static void performUpdate();
  // Whether a pass is running (rebuilds queued during one run in the same pass).
  static bool updating();
  // Makes sure the registry's frame hook is installed in the current runtime.
  static void ensureInstalled();

 private:
  static void run(detail::UiState& s);
};

}  // namespace engine::ui
