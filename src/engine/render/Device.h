#pragma once
// The graphics device: an OpenGL ES 3 context and the screen it draws into. Two kinds:
// - headless: EGL on Mesa's surfaceless platform (software rasteriser), the screen an off-screen
//   framebuffer of the given size; needs no display and no GPU;
// - windowed: an SDL2 window with its GL context, the screen the window's framebuffer, its size
//   following the window.
// Both are made current on the calling thread (the main thread) and stay so.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Result.h"
#include "engine/core/math/Vector.h"
#include "engine/render/Bitmap.h"

namespace engine::render {

class GraphicsDevice {
 public:
  virtual ~GraphicsDevice() = default;

  // The screen in pixels.
  virtual Vector2Int size() const = 0;
  // Headless: a new screen of that size. Windowed: asks the window for that size (size() reads
  // what it became).
  virtual void resize(int32_t width, int32_t height) = 0;
  virtual bool windowed() const = 0;
  // The GL framebuffer that is the screen (0 for a window).
  virtual uint32_t screenFramebuffer() const = 0;
  virtual void makeCurrent() = 0;
  // Shows the frame just drawn (swaps a window's buffers; nothing headless).
  virtual void present() = 0;
  // "OpenGL ES 3.2 Mesa 22.3.6 (llvmpipe ...)".
  virtual std::string describe() const = 0;

  // The largest texture side the device takes.
  int32_t maxTextureSize() const;
  // What the screen shows now (the last frame drawn, before present() for a window).
  Bitmap readScreen() const;
};

// A headless device with a screen of `width` x `height` pixels. NotSupported, with EGL's reason,
// when no EGL or no OpenGL ES 3 context can be made.
Result<std::unique_ptr<GraphicsDevice>> openHeadlessDevice(int32_t width, int32_t height);

struct WindowOptions {
  std::string title = "Halvorn";
  int32_t width = 1280;
  int32_t height = 720;
  bool resizable = true;
  // Scales the size down, keeping its shape, when it does not fit the display's usable area.
  bool fitToDisplay = false;
};
// A window device. NotSupported ("no display: ...") when SDL finds no video device to open a
// window on.
Result<std::unique_ptr<GraphicsDevice>> openWindowDevice(const WindowOptions& options);

}  // namespace engine::render
