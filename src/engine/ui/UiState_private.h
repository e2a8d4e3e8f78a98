#pragma once
// The interface's per-runtime state (Runtime::service): canvases, rebuild queues, clippers.
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/CanvasUpdate.h"

namespace engine::ui {
class Canvas;
class CanvasScaler;
class Graphic;
}  // namespace engine::ui

namespace engine::ui::detail {

struct StageHook {
  int id;
  CanvasUpdateStage stage;
  std::function<void()> fn;
  bool removed = false;  // removed while a pass ran; erased after it
};

struct UiState {
  std::vector<Ref<Canvas>> canvases;  // enabled, in enable order
  uint64_t nextEnableOrder = 1;
  std::vector<Ref<RectTransform>> layoutQueue;
  // The roots in layoutQueue by address, so that queueing checks in constant time (a window of
  // many self-sizing texts queues thousands in one frame). A dead entry is a destroyed root whose
  // address was reused.
  std::unordered_map<const RectTransform*, Ref<RectTransform>> layoutQueued;
  std::vector<Ref<Graphic>> graphicQueue;
  std::vector<Ref<Graphic>> fading;
  std::vector<IClipper*> clippers;
  // A deque, so that a hook added while the hooks run leaves the running one in place.
  std::deque<StageHook> hooks;
  bool hooksRemoved = false;
  int hooksPerStage[4] = {0, 0, 0, 0};  // live hooks of each stage, so that empty stages cost nothing
  int nextHookId = 1;
  int loopHookId = 0;
  bool updating = false;
  // Draw order is recomputed only when graphics or canvases came or went, sorting changed, or the
  // hierarchy moved.
  uint64_t orderVersion = 1;
  uint64_t drawnOrderVersion = 0;
  uint64_t drawnHierarchyVersion = ~uint64_t(0);

  // Enabled canvas scalers, in enable order; run before the canvases are placed.
  std::vector<Ref<CanvasScaler>> scalers;
  // Counts changes of the canvas and scaler settings that scaling and placement read.
  uint64_t settingsVersion = 1;
  // What the last full scale-and-place step was made from. While every count and the screen are
  // the same, scaling and placing again would change nothing: a frame then only places the
  // canvases that follow a camera (whose fields may change at any time).
  struct Placed {
    bool valid = false;
    uint64_t transforms = 0, settings = 0, order = 0;
    int32_t screenWidth = 0, screenHeight = 0;
    float screenDpi = 0;
  };
  Placed placed;
  struct CameraCanvas {
    Ref<Canvas> canvas;
    Ref<CanvasScaler> scaler;  // the enabled scaler on its object, if any
  };
  std::vector<CameraCanvas> cameraCanvases;
  // The process's configuration (its screen size and dpi), read every frame.
  const AppConfig& app = App::config();
};

// Marks the draw order stale.
void orderChanged();
// Marks the canvas or scaler settings changed: the next frame scales and places every canvas.
void settingsChanged();

// Null without a runtime.
UiState* state();

}  // namespace engine::ui::detail
