/*
 * Draws a texture as a single quad tinted with the graphic's colour. The setters store a value and
 * mark what must be rebuilt; onPopulateMesh later turns the rectangle and uvRect_ into four
 * vertices.
 */
#include "engine/ui/RawImage.h"

#include <cmath>

#include "engine/core/Log.h"

namespace engine::ui {

Texture2D* RawImage::mainTexture() const {
  if (Texture2D* t = texture_.get()) return t;
  return Graphic::mainTexture();
}

void RawImage::setTexture(Texture2D* t) {
  if (texture_.get() == t) return;
  texture_ = t;
  setVerticesDirty();
  setMaterialDirty();
}

void RawImage::setUvRect(Rect r) {
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) return;
  if (r == uvRect_) return;
  uvRect_ = r;
  setVerticesDirty();
}

void RawImage::setNativeSize() {
  RectTransform* rt = rectTransform();
  Texture2D* t = texture_.get();
  if (!rt || !t) return;
  // Size delta equals the size only when the anchors coincide, so they are joined first. A texture
  // 256 wide with a uv width of 0.5 then becomes 128 wide.
  rt->setAnchorMax(rt->anchorMin());
  rt->setSizeDelta({std::round(float(t->width()) * uvRect_.width), std::round(float(t->height()) * uvRect_.height)});
  setAllDirty();
}

void RawImage::onPopulateMesh(VertexHelper& mesh) {
  if (!rectTransform()) return;
  Rect r = pixelAdjustedRect();
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) {
    Log::warning("RawImage has a non-finite size; nothing is drawn", this);
    return;
  }
  if (!(r.width > 0) || !(r.height > 0)) return;
  Color32 c = toColor32(color_);
  Rect u = uvRect_;
  auto v = [c](float x, float y, float s, float t) {
    UIVertex out;
    out.position = {x, y, 0};
    out.color = c;
    out.uv0 = {s, t};
    return out;
  };
  // Corners run round the rectangle from (xMin, yMax), each paired with the same corner of the uv
  // rectangle; changing one order without the other would twist the picture.
  mesh.addQuad(v(r.xMin(), r.yMax(), u.xMin(), u.yMax()), v(r.xMax(), r.yMax(), u.xMax(), u.yMax()),
               v(r.xMax(), r.yMin(), u.xMax(), u.yMin()), v(r.xMin(), r.yMin(), u.xMin(), u.yMin()));
}

}  // namespace engine::ui
