/*
 * Turns cameras and canvases into render passes, without touching a device itself. buildFrame
 * orders the cameras, has cameraPass fill one pass for each and adds the overlay last, so that it
 * lands on top.
 */
#include "engine/render/Renderer.h"

#include <algorithm>

#include "engine/core/App.h"
#include "engine/core/Camera.h"
#include "engine/render/Builders.h"

namespace engine::render {

RenderPass cameraPass(const Camera& camera) {
  RenderPass pass;
  pass.target = camera.targetTexture();
  pass.viewport = camera.pixelRect();
  // Skybox clears to the background colour just as SolidColor does. Depth keeps the colours
  // already there, so a later camera can draw over an earlier one.
  switch (camera.clearFlags) {
    case CameraClearFlags::Skybox:
    case CameraClearFlags::SolidColor:
      pass.clearColor = true;
      pass.backgroundColor = camera.backgroundColor;
      pass.clearDepth = true;
      break;
    case CameraClearFlags::Depth: pass.clearDepth = true; break;
    case CameraClearFlags::Nothing: break;
  }
  detail::drawRenderers(pass, camera);
  detail::drawCanvases(pass, &camera);
  return pass;
}

Frame buildFrame() {
  Frame frame;
  std::vector<Camera*> cameras = Camera::allCameras();
  // Stable, so cameras of equal depth keep the order allCameras gave.
  std::stable_sort(cameras.begin(), cameras.end(),
                   [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
  const Rect screen{0, 0, float(App::screenWidth()), float(App::screenHeight())};
  if (cameras.empty()) {
    RenderPass clear;
    clear.viewport = screen;
    clear.clearColor = true;
    clear.backgroundColor = Color::black();
    clear.clearDepth = true;
    frame.passes.push_back(std::move(clear));
  }
  for (Camera* camera : cameras) frame.passes.push_back(cameraPass(*camera));
  RenderPass overlay;
  overlay.viewport = screen;
  // Colour is left uncleared so that the cameras' picture stays under the overlay.
  overlay.clearDepth = true;
  detail::drawCanvases(overlay, nullptr);
  if (!overlay.commands.empty()) frame.passes.push_back(std::move(overlay));
  return frame;
}

}  // namespace engine::render
