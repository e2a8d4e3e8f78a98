#pragma once
// Images: a sprite drawn over a rect transform, four ways.
//
//   Simple  one quad over the rect (or, with preserveAspect, over the largest part of it with the
//           sprite's aspect, placed by the rect's pivot).
//   Sliced  nine quads: the sprite's border stays at its size (border pixels / pixels per unit),
//           the edges stretch along and the centre both ways (left out when !fillCenter). When the
//           rect is narrower (lower) than the two borders together, both borders shrink in
//           proportion so that they meet. Quads go column by column from the left, each column
//           bottom up; a column or row of no width (a side without border) is left out.
//   Tiled   like sliced, but the edges and the centre repeat the sprite's inner part at its size;
//           the last tile of a row or column is cut (its texture coordinates too).
//   Filled  a part of the simple quad: horizontal / vertical from an edge, or radial around a
//           corner (Radial90), an edge's middle (Radial180) or the centre (Radial360), starting at
//           `fillOrigin` and sweeping counter-clockwise, or clockwise with fillClockwise. The angle
//           is measured in the rect's normalised square, so half of a radial 90 fill is the
//           diagonal. Radial cuts are quads of four vertices in counter-clockwise order (a
//           triangle repeats its last vertex), one per quarter turn of the sweep.
// Without a sprite every type draws the plain quad with texture coordinates 0..1 (filled types
// still cut it). Canvas units per sprite pixel: canvas.referencePixelsPerUnit / sprite.pixelsPerUnit.
#include "engine/core/Assets.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"

namespace engine::ui {

class Image : public MaskableGraphic, public ILayoutElement {
  ENGINE_OBJECT(Image, MaskableGraphic)

 public:
  enum class Type : int32_t { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
  enum class FillMethod : int32_t { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
  enum class OriginHorizontal : int32_t { Left = 0, Right = 1 };
  enum class OriginVertical : int32_t { Bottom = 0, Top = 1 };
  enum class Origin90 : int32_t { BottomLeft = 0, TopLeft = 1, TopRight = 2, BottomRight = 3 };
  enum class Origin180 : int32_t { Bottom = 0, Left = 1, Top = 2, Right = 3 };
  enum class Origin360 : int32_t { Bottom = 0, Right = 1, Top = 2, Left = 3 };

  Sprite* sprite() const { return sprite_.get(); }
  void setSprite(Sprite* s);
  Sprite* overrideSprite() const { return overrideSprite_.get(); }
  void setOverrideSprite(Sprite* s);
  // The sprite drawn: the override when set, else the sprite.
  Sprite* activeSprite() const;

  // (type() is the object's runtime type; scripts see this one as `type`.)
  Type imageType() const { return type_; }
  void setImageType(Type t);
  bool preserveAspect() const { return preserveAspect_; }
  void setPreserveAspect(bool on);
  bool fillCenter() const { return fillCenter_; }
  void setFillCenter(bool on);
  FillMethod fillMethod() const { return fillMethod_; }
  void setFillMethod(FillMethod m);
  // One of the origin enums of the fill method, as its number.
  int32_t fillOrigin() const { return fillOrigin_; }
  void setFillOrigin(int32_t origin);
  float fillAmount() const { return fillAmount_; }
  void setFillAmount(float amount);  // clamped to 0..1; NaN is ignored
  bool fillClockwise() const { return fillClockwise_; }
  void setFillClockwise(bool on);
  float pixelsPerUnitMultiplier() const { return pixelsPerUnitMultiplier_; }
  void setPixelsPerUnitMultiplier(float m);  // at least 0.01
  // Hit tests need the sprite's alpha at the point to reach this; kept for scripts and the
  // renderer (the toolkit has no pixels to read).
  float alphaHitTestMinimumThreshold = 0.f;

  Texture2D* mainTexture() const override;
  Sprite* mainSprite() const override { return activeSprite(); }

  // Sprite pixels per canvas unit: sprite.pixelsPerUnit / canvas.referencePixelsPerUnit.
  float pixelsPerUnit() const;
  // The sprite's size in canvas units; zero without a sprite.
  Vector2 nativeSize() const;
  // Sizes the rect to the sprite's native size (anchors brought together).
  void setNativeSize();

  // Layout: the sprite's size in canvas units (sliced and tiled: the borders' sizes).
  float minWidth() const override { return 0; }
  float preferredWidth() const override;
  float flexibleWidth() const override { return -1; }
  float minHeight() const override { return 0; }
  float preferredHeight() const override;
  float flexibleHeight() const override { return -1; }

 protected:
  void onPopulateMesh(VertexHelper& mesh) override;

 private:
  void changed(bool layout);
  Rect drawingRect() const;
  void populateSimple(VertexHelper& mesh, const Rect& r, Vector4 uv);
  void populateSliced(VertexHelper& mesh, const Rect& r, bool tiled);
  void populateFilled(VertexHelper& mesh, const Rect& r, Vector4 uv);

  Ref<Sprite> sprite_;
  Ref<Sprite> overrideSprite_;
  Type type_ = Type::Simple;
  bool preserveAspect_ = false;
  bool fillCenter_ = true;
  FillMethod fillMethod_ = FillMethod::Radial360;
  int32_t fillOrigin_ = 0;
  float fillAmount_ = 1.f;
  bool fillClockwise_ = true;
  float pixelsPerUnitMultiplier_ = 1.f;
};

}  // namespace engine::ui
