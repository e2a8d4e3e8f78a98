#include <utility>

#include "engine/core/App.h"
#include "engine/core/Loop.h"
#include "engine/core/Runtime.h"
#include "engine/render/Renderer.h"

namespace engine::render {
namespace {

// The current runtime's display; ends with the runtime (after its objects, while the GL
// context is still there to free the back end's objects).
struct DisplaySlot {
  std::unique_ptr<Display> display;
};

DisplaySlot* slot() { return Runtime::service<DisplaySlot>(); }

}  // namespace

Display& Display::open(std::unique_ptr<GraphicsDevice> device) {
  close();
  std::unique_ptr<Display> d(new Display());
  d->device_ = std::move(device);
  d->device_->makeCurrent();
  d->backend_ = std::make_unique<Backend>(*d->device_);
  Display* raw = d.get();
  if (Runtime* rt = Runtime::current()) raw->hook_ = rt->loop().addRenderHook([raw] { raw->renderNow(); });
  const Vector2Int size = raw->device_->size();
  if (size.x > 0 && size.y > 0) App::setScreenSize(size.x, size.y);
  if (DisplaySlot* s = slot()) {
    s->display = std::move(d);
  } else {
    // Without a runtime there is no loop to draw from; the display lives until the process ends.
    static DisplaySlot orphan;
    orphan.display = std::move(d);
  }
  return *raw;
}

Result<Display*> Display::openHeadless(int32_t width, int32_t height) {
  if (!Runtime::current()) return Error::invalidOperation("a display needs a current runtime");
  Result<std::unique_ptr<GraphicsDevice>> device = openHeadlessDevice(width, height);
  if (!device) return device.error();
  return &open(std::move(*device));
}

Display* Display::current() {
  if (!Runtime::current()) return nullptr;
  DisplaySlot* s = slot();
  return s ? s->display.get() : nullptr;
}

void Display::close() {
  if (!Runtime::current()) return;
  if (DisplaySlot* s = slot()) s->display.reset();
}

Display::~Display() {
  if (hook_ && Runtime::current()) Runtime::current()->loop().remove(hook_);
  if (device_) device_->makeCurrent();
  backend_.reset();  // its GL objects go while their context is current
  device_.reset();
}

FrameStats Display::renderCamera(const Camera& camera) {
  device_->makeCurrent();
  Frame frame;
  frame.passes.push_back(cameraPass(camera));
  return backend_->draw(frame);
}

FrameStats Display::renderNow() {
  device_->makeCurrent();
  // The screen size follows the device (a window may have been resized since the last frame).
  const Vector2Int size = device_->size();
  if (size.x > 0 && size.y > 0 && (App::screenWidth() != size.x || App::screenHeight() != size.y))
    App::setScreenSize(size.x, size.y);
  const Frame frame = buildFrame();
  stats_ = backend_->draw(frame);
  device_->present();
  ++frames_;
  return stats_;
}

Bitmap Display::snapshot() const {
  device_->makeCurrent();
  if (device_->windowed()) {
    // A window's back buffer is undefined after a swap: draw the current state again, unshown.
    const Frame frame = buildFrame();
    backend_->draw(frame);
  }
  return device_->readScreen();
}

Status Display::writeSnapshot(const std::string& path) const { return writePng(path, snapshot()); }

}  // namespace engine::render
