#pragma once
// The OpenGL ES 3 back end: draws frames (Frame.h) on a device. It owns every GL object it makes:
// the built-in shaders (compiled once), one vertex and index buffer that grows as needed, the
// textures (uploaded on first use and again only when their version changes, freed once their
// object is destroyed), and a framebuffer with a depth and stencil buffer per render texture.
//
// A texture that does not decode or is larger than the device allows is drawn in magenta and
// reported once (a warning naming it); a command whose shader is unknown is drawn in magenta.
#include <memory>

#include "engine/render/Device.h"
#include "engine/render/Frame.h"

namespace engine::render {

class Backend {
 public:
  explicit Backend(GraphicsDevice& device);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Draws every pass in order, then frees the textures of destroyed objects.
  FrameStats draw(const Frame& frame);
  // GL textures held now (tests check that unloading an asset frees its texture).
  size_t textureCount() const;
  // Frees a texture's GL objects now (a render texture's buffers too); the next use makes them
  // again, a render texture's empty.
  void release(const Texture2D& texture);
  // Whether the texture has GL objects now.
  bool holds(const Texture2D& texture) const;
  // Reads a render texture's content (empty when it was never drawn into).
  Bitmap readTexture(const RenderTexture& texture);
  GraphicsDevice& device() { return device_; }

 private:
  struct Impl;
  GraphicsDevice& device_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::render
