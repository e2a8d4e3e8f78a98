#pragma once
// A raw image: a texture (or part of it) drawn as one quad over the rect transform, for pictures
// that are not sprites (downloaded avatars, render targets). `uvRect` picks the part in texture
// coordinates; outside 0..1 the renderer repeats or clamps as the texture says.
#include "engine/core/Assets.h"
#include "engine/ui/Graphic.h"

namespace engine::ui {

class RawImage : public MaskableGraphic {
  ENGINE_OBJECT(RawImage, MaskableGraphic)

 public:
  Texture2D* texture() const { return texture_.get(); }
  void setTexture(Texture2D* t);
  Rect uvRect() const { return uvRect_; }
  void setUvRect(Rect r);  // non-finite parts are ignored
  // Sizes the rect to the shown part of the texture, in pixels (anchors brought together).
  void setNativeSize();
  // The texture, else the material's.
  Texture2D* mainTexture() const override;

 protected:
  void onPopulateMesh(VertexHelper& mesh) override;

 private:
  Ref<Texture2D> texture_;
  Rect uvRect_{0, 0, 1, 1};
};

}  // namespace engine::ui
