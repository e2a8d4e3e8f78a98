/*
 * Reads limits and pixels back from the GL context, which must be current on the calling thread.
 * It relies on the device only for its size and framebuffer, so it serves every kind of device.
 */
#include "engine/render/Device.h"

#include <GLES3/gl3.h>

#include <cstring>

namespace engine::render {

int32_t GraphicsDevice::maxTextureSize() const {
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

Bitmap GraphicsDevice::readScreen() const {
  const Vector2Int s = size();
  Bitmap out;
  if (s.x <= 0 || s.y <= 0) return out;
  GLint previous = 0;
  // Only the read binding is changed, and it is put back afterwards, so drawing and later reads go
  // on as before.
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, screenFramebuffer());
  std::vector<uint8_t> raw(size_t(s.x) * size_t(s.y) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, s.x, s.y, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
  out.width = s.x;
  out.height = s.y;
  out.rgba.resize(raw.size());
  // GL rows run bottom up; bitmaps top down. The screen is opaque whatever alpha was written.
  const size_t row = size_t(s.x) * 4;
  for (int32_t y = 0; y < s.y; ++y)
    std::memcpy(out.rgba.data() + size_t(s.y - 1 - y) * row, raw.data() + size_t(y) * row, row);
  for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  return out;
}

}  // namespace engine::render
