// The windowed device: an SDL2 window with an OpenGL ES 3.0 context, drawing into the window's
// default framebuffer. SDL's video subsystem stays initialised while a window device lives (the
// input module polls its events).
#include <GLES3/gl3.h>
#include <SDL.h>

#include <algorithm>

#include "engine/render/Device.h"

namespace engine::render {

namespace {

std::string sdlError() {
  const char* e = SDL_GetError();
  return e && *e ? e : "unknown SDL error";
}

// Starts SDL's video on a driver that shows windows. SDL falls back to its off-screen driver when
// no display answers; that is no display here, unless SDL_VIDEODRIVER asks for it by name.
Status initVideo() {
  const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
  if (chosen && *chosen) {
    if (Status video = initVideo(); !video) return video.error();
    return {};
  }
  std::string reasons;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    std::string name = SDL_GetVideoDriver(i);
    if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return {};
    reasons += (reasons.empty() ? "" : "; ") + name + ": " + sdlError();
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
  return Error::notSupported("no display: " + (reasons.empty() ? std::string("SDL has no window driver") : reasons));
}

class WindowDevice final : public GraphicsDevice {
 public:
  WindowDevice(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
  ~WindowDevice() override {
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last part of SDL in use: end SDL too, which also closes its session bus connection.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }

  Vector2Int size() const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {w, h};
  }
  void resize(int32_t width, int32_t height) override {
    if (width > 0 && height > 0) SDL_SetWindowSize(window_, width, height);
  }
  bool windowed() const override { return true; }
  uint32_t screenFramebuffer() const override { return 0; }
  void makeCurrent() override { SDL_GL_MakeCurrent(window_, context_); }
  void present() override { SDL_GL_SwapWindow(window_); }
  std::string describe() const override {
    auto text = [](GLenum name) {
      const auto* s = reinterpret_cast<const char*>(glGetString(name));
      return std::string(s ? s : "?");
    };
    return text(GL_VERSION) + " (" + text(GL_RENDERER) + ")";
  }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};

}  // namespace

Result<std::unique_ptr<GraphicsDevice>> openWindowDevice(const WindowOptions& options) {
  if (options.width <= 0 || options.height <= 0)
    return Error::invalidArgument("window size " + std::to_string(options.width) + "x" +
                                  std::to_string(options.height) + " is not positive");
  // The same EGL as the headless device, also under X11.
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  if (Status video = initVideo(); !video) return video.error();

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

  int32_t width = options.width, height = options.height;
  SDL_Rect usable{};
  if (options.fitToDisplay && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    double scale = std::min({1.0, double(usable.w) / width, double(usable.h) / height});
    width = std::max(1, int32_t(width * scale));
    height = std::max(1, int32_t(height * scale));
  }

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | (options.resizable ? SDL_WINDOW_RESIZABLE : 0);
  SDL_Window* window =
      SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!window) {
    std::string why = sdlError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return Error::notSupported("no display: " + why);
  }
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    std::string why = sdlError();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return Error::notSupported("no OpenGL ES 3 context for the window: " + why);
  }
  SDL_GL_MakeCurrent(window, context);
  SDL_GL_SetSwapInterval(0);  // the frame loop paces itself
  return std::unique_ptr<GraphicsDevice>(new WindowDevice(window, context));
}

}  // namespace engine::render
