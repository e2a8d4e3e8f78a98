#pragma once
// Masks: what limits the graphics below an object to its rectangle.
//
// Mask is a stencil mask: the graphic on its object writes the stencil and every maskable graphic
// below draws only where it was written (MaskableGraphic::stencilDepth counts the masks above a
// graphic; the renderer compares against it). With showMaskGraphic off the mask's own graphic
// writes the stencil without colour. Hit tests below a mask must fall inside its rectangle.
//
// RectMask2D clips without a stencil: once a frame (the clipping stage of the rebuild pass) it
// gives every maskable graphic below it a clip rectangle in the root canvas's space, the
// intersection of its own rectangle (less `padding`) with those of the enabled RectMask2D above
// it, and culls those that lie wholly outside. A RectMask2D further down takes over its subtree.
// The work is skipped in frames in which neither the hierarchy nor a rectangle under it moved.
#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/math/Rect.h"
#include "engine/ui/CanvasUpdate.h"
#include "engine/ui/Graphic.h"

namespace engine::ui {

class Mask : public Behaviour, public ICanvasRaycastFilter {
  ENGINE_OBJECT(Mask, Behaviour)

 public:
  Mask();
  bool showMaskGraphic() const { return showMaskGraphic_; }
  void setShowMaskGraphic(bool on);
  // The graphic on the mask's object (what writes the stencil); null when there is none.
  Graphic* graphic() const;
  // Whether the mask masks: enabled, on an active object, with a graphic.
  bool maskEnabled() const;
  RectTransform* rectTransform() const;

  bool isRaycastLocationValid(Vector2 screenPoint, const Camera* eventCamera) const override;

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  void maskChanged();
  bool showMaskGraphic_ = true;
};

class RectMask2D : public Behaviour, public IClipper, public ICanvasRaycastFilter {
  ENGINE_OBJECT(RectMask2D, Behaviour)

 public:
  RectMask2D();
  // Shrinks the clip rectangle: left, bottom, right, top (canvas units; negative grows it).
  Vector4 padding() const { return padding_; }
  void setPadding(Vector4 p);
  // Width of the soft edge the renderer fades over, in canvas units (x, y).
  Vector2 softness() const { return softness_; }
  void setSoftness(Vector2 s);
  RectTransform* rectTransform() const;

  // This mask's own rectangle (less padding) in the root canvas's space; none when it has no
  // canvas or rect transform.
  bool canvasRect(Rect& out) const;
  // The intersection with the enabled masks above (what the graphics below are clipped to).
  bool clipRect(Rect& out) const;

  void performClipping() override;
  bool isRaycastLocationValid(Vector2 screenPoint, const Camera* eventCamera) const override;

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  void releaseGraphics();
  Vector4 padding_{};
  Vector2 softness_{};
};

}  // namespace engine::ui
