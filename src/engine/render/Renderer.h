#pragma once
// Drawing the current runtime's world.
//
// buildFrame turns the scene into a frame (Frame.h): one pass per enabled camera in ascending
// depth (its target texture or the screen, its viewport, its clear flags), in which the renderers
// its culling mask sees are drawn (opaque queues front to back, then the transparent ones by
// sorting layer, sorting order and distance), then the canvases that render through it (screen-
// camera and world canvases, by sorting layer, sorting order, then hierarchy); then one pass for
// the overlay canvases, over everything. With no camera the screen is cleared to black first.
//
// Display is what shows frames: a device, its back end, and a render hook in the current
// runtime's loop that draws every frame (after the interface's rebuild pass) and presents it.
// The screen size of the app (App::screenWidth / screenHeight) follows the device.
#include <memory>
#include <string>

#include "engine/core/Camera.h"
#include "engine/core/Result.h"
#include "engine/render/Backend.h"
#include "engine/render/Device.h"
#include "engine/render/Frame.h"

namespace engine::render {

Frame buildFrame();
// The one pass a camera draws (its target, viewport, clear, renderers and canvases), whether the
// camera is enabled or not.
RenderPass cameraPass(const Camera& camera);

class Display {
 public:
  // Starts showing the current runtime's frames on `device` (replacing a display already open).
  // The display ends with the runtime, or at close().
  static Display& open(std::unique_ptr<GraphicsDevice> device);
  // A headless display of the given size (NotSupported when no device can be made).
  static Result<Display*> openHeadless(int32_t width, int32_t height);
  // The current runtime's display; null when none is open.
  static Display* current();
  static void close();

  // Builds and draws a frame now, outside the loop (what a snapshot between frames needs).
  FrameStats renderNow();
  // Draws one camera's pass now, outside the loop, even a disabled camera (rendering an object
  // into a texture through a hidden camera). Nothing is shown on the screen.
  FrameStats renderCamera(const Camera& camera);
  // The screen as last drawn.
  Bitmap snapshot() const;
  // Writes the screen to a PNG file.
  Status writeSnapshot(const std::string& path) const;
  const FrameStats& lastStats() const { return stats_; }
  int64_t framesDrawn() const { return frames_; }
  GraphicsDevice& device() { return *device_; }
  Backend& backend() { return *backend_; }
  ~Display();

 private:
  Display() = default;
  std::unique_ptr<GraphicsDevice> device_;
  std::unique_ptr<Backend> backend_;
  FrameStats stats_{};
  int64_t frames_ = 0;
  int hook_ = 0;
};

}  // namespace engine::render
