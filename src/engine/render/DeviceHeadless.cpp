// The headless device: EGL on Mesa's surfaceless platform, an OpenGL ES 3 context without any
// surface, and a framebuffer object as the screen.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/render/Device.h"

namespace engine::render {
namespace {

// Call it right after the failing call: eglGetError reports only the latest EGL call and resets
// the code.
std::string eglErrorText(const char* what) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%04X", unsigned(eglGetError()));
  return std::string(what) + " failed (EGL error " + buf + ")";
}

// Compares whole space-separated words, since a plain substring search would also match a longer
// name that begins with `name`. A null list, which eglQueryString returns on failure, contains
// nothing.
bool hasExtension(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view all(list);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find(' ', pos);
    if (end == std::string_view::npos) end = all.size();
    if (all.substr(pos, end - pos) == name) return true;
    pos = end + 1;
  }
  return false;
}

// Mesa hands out one EGLDisplay per platform; it stays initialised while any device uses it, so
// devices can be made and ended in any order within one process.
struct SharedDisplay {
  EGLDisplay display = EGL_NO_DISPLAY;
  int users = 0;
};
SharedDisplay& shared() {
  static SharedDisplay s;
  return s;
}

// Each success must be matched by one releaseDisplay. The count is set only after eglInitialize
// succeeds, so a failed attempt leaves nothing to release and the next call starts afresh.
Result<EGLDisplay> acquireDisplay() {
  SharedDisplay& s = shared();
  if (s.users > 0) {
    ++s.users;
    return s.display;
  }
  // Asking without a display returns the client extensions, which have to be known before a
  // platform display can be requested.
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
    return Error::notSupported("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless missing)");
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return Error::notSupported("EGL has no eglGetPlatformDisplayEXT");
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return Error::notSupported(eglErrorText("eglGetPlatformDisplayEXT"));
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return Error::notSupported(eglErrorText("eglInitialize"));
  s.display = display;
  s.users = 1;
  return display;
}

void releaseDisplay() {
  SharedDisplay& s = shared();
  if (s.users <= 0) return;
  // Only the last user terminates the display; doing so earlier would invalidate the contexts of
  // other devices.
  if (--s.users == 0) {
    eglTerminate(s.display);
    eglReleaseThread();
    s.display = EGL_NO_DISPLAY;
  }
}

// Owns its context and one use of the shared display, which the caller must have acquired before
// constructing it.
class HeadlessDevice final : public GraphicsDevice {
 public:
  HeadlessDevice(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  ~HeadlessDevice() override {
    if (context_ != EGL_NO_CONTEXT) {
      // GL deletes objects in the current context, and another device's may be current by now. The
      // context is then unbound before it is destroyed, and the display is given up last because
      // those calls still need it.
      makeCurrent();
      freeScreen();
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
    releaseDisplay();
  }

  Vector2Int size() const override { return size_; }
  // Replaces the whole screen, so its contents are lost and the framebuffer's name may change; ask
  // screenFramebuffer() again afterwards. The context and the new framebuffer are left current and
  // bound.
  void resize(int32_t width, int32_t height) override {
    makeCurrent();
    freeScreen();
    // Sides below 1 are raised to 1, so there is always storage to attach.
    size_ = {std::max(width, 1), std::max(height, 1)};
    glGenFramebuffers(1, &framebuffer_);
    glGenRenderbuffers(1, &color_);
    glGenRenderbuffers(1, &depthStencil_);
    glBindRenderbuffer(GL_RENDERBUFFER, color_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size_.x, size_.y);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size_.x, size_.y);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
    // A new screen starts opaque black, as a window does.
    glViewport(0, 0, size_.x, size_.y);
    // glClear obeys the scissor box and colour mask, and a resize may come after drawing has set
    // them, so both are reset to clear every pixel.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  bool windowed() const override { return false; }
  uint32_t screenFramebuffer() const override { return framebuffer_; }
  void makeCurrent() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_); }
  // There are no buffers to swap, so the queued commands are just sent on their way.
  void present() override { glFlush(); }
  std::string describe() const override {
    auto text = [](GLenum name) {
      // glGetString returns null on an error, such as having no current context, and a std::string
      // cannot be built from that.
      const GLubyte* s = glGetString(name);
      return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return text(GL_VERSION) + " (" + text(GL_RENDERER) + ")";
  }

  // Meant to follow resize, which creates the attachments; it leaves the framebuffer bound.
  bool complete() const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }

 private:
  void freeScreen() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (color_) glDeleteRenderbuffers(1, &color_);
    if (depthStencil_) glDeleteRenderbuffers(1, &depthStencil_);
    // Zero marks a name as absent, so a second call, or the first resize of a new device, deletes
    // nothing.
    framebuffer_ = color_ = depthStencil_ = 0;
  }

  EGLDisplay display_;
  EGLContext context_;
  Vector2Int size_{};
  GLuint framebuffer_ = 0;
  GLuint color_ = 0;
  GLuint depthStencil_ = 0;
};

}  // namespace

Result<std::unique_ptr<GraphicsDevice>> openHeadlessDevice(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0)
    return Error::invalidArgument("a headless screen needs a positive size, not " + std::to_string(width) + "x" +
                                  std::to_string(height));
  Result<EGLDisplay> display = acquireDisplay();
  if (!display) return display.error();
  // From here on a failure gives the display back (the device's destructor does it once made).
  auto fail = [](std::string reason) {
    releaseDisplay();
    return Error::notSupported(std::move(reason));
  };
  // The context is made current with EGL_NO_SURFACE throughout, which needs this extension.
  if (!hasExtension(eglQueryString(*display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
    return fail("EGL cannot make a context current without a surface (EGL_KHR_surfaceless_context missing)");
  // The error text is built before `fail` runs, so releasing the display cannot replace the error
  // code first.
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail(eglErrorText("eglBindAPI(OpenGL ES)"));
  // The pbuffer bit is asked for explicitly because EGL looks for window configs by default. No
  // pbuffer is ever made.
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // eglChooseConfig can succeed with no match, so the count is checked as well.
  if (!eglChooseConfig(*display, configAttribs, &config, 1, &configs) || configs < 1) {
    // Some drivers list no pbuffer configs on this platform; a context without a config will do.
    if (!hasExtension(eglQueryString(*display, EGL_EXTENSIONS), "EGL_KHR_no_config_context"))
      return fail("EGL offers no OpenGL ES 3 configuration");
    config = EGL_NO_CONFIG_KHR;
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  EGLContext context = eglCreateContext(*display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) return fail(eglErrorText("eglCreateContext(OpenGL ES 3)"));
  // From this point the device owns the context and the display use. Returning through `fail`
  // would release the display twice, so the later failures return plain errors and let the
  // destructor clean up.
  auto device = std::make_unique<HeadlessDevice>(*display, context);
  if (!eglMakeCurrent(*display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    return Error::notSupported(eglErrorText("eglMakeCurrent"));
  // The constructor makes no framebuffer; this first resize creates the screen, and its
  // completeness is checked before the device is handed out.
  device->resize(width, height);
  if (!device->complete()) return Error::notSupported("the off-screen framebuffer is incomplete");
  return std::unique_ptr<GraphicsDevice>(std::move(device));
}

}  // namespace engine::render
