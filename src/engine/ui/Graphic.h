#pragma once
// Graphics: everything an interface draws (images, text, raw textures) derives from Graphic.
//
// A graphic builds its mesh (Vertex.h) in its rect transform's local space when it is dirty and
// keeps it until something changes: a property setter, a size change of its rectangle, a mesh
// modifier asking again. The rebuild pass of the frame (CanvasUpdate.h) rebuilds only the dirty
// ones, so an unchanged window costs nothing per frame but the drawing. Mesh modifiers (Outline,
// Shadow, gradients...) are components on the same object that edit the built mesh in the order
// they were added.
//
// What is drawn is the mesh's vertex colours times the renderer colour (cross-fades change it,
// never `color`) times the inherited canvas-group alpha.
#include <cstdint>

#include "engine/core/Camera.h"
#include "engine/core/Component.h"
#include "engine/core/Material.h"
#include "engine/core/RectTransform.h"
#include "engine/core/math/Color.h"
#include "engine/core/math/Rect.h"
#include "engine/ui/Vertex.h"

namespace engine::ui {

class Canvas;

// Implemented by components that edit the mesh of the graphic on their object.
class IMeshModifier {
 public:
  virtual ~IMeshModifier() = default;
  virtual void modifyMesh(VertexHelper& mesh) = 0;
};

// Implemented by components that narrow which points of their object (and its children) hit.
class ICanvasRaycastFilter {
 public:
  virtual ~ICanvasRaycastFilter() = default;
  virtual bool isRaycastLocationValid(Vector2 screenPoint, const Camera* eventCamera) const = 0;
};

// Screen point -> the local plane of `t` (an overlay when `eventCamera` is null); false when the
// ray misses the plane.
bool screenPointToLocalPoint(const Transform& t, Vector2 screenPoint, const Camera* eventCamera, Vector2& local);

class Graphic : public Behaviour {
  ENGINE_OBJECT(Graphic, Behaviour)

 public:
  Graphic();
  ~Graphic() override;

  Color color() const { return color_; }
  virtual void setColor(Color c);
  bool raycastTarget() const { return raycastTarget_; }
  void setRaycastTarget(bool on) { raycastTarget_ = on; }
  // Extra margin around the rectangle for hit tests: left, bottom, right, top (positive shrinks).
  Vector4 raycastPadding() const { return raycastPadding_; }
  void setRaycastPadding(Vector4 p) { raycastPadding_ = p; }

  // The material set on this graphic, or the shared default interface material.
  Material* material() const;
  void setMaterial(Material* m);
  bool hasCustomMaterial() const { return material_.alive(); }
  static Material* defaultMaterial();

  // What the renderer samples: a texture (default: the material's _MainTex; a raw image's
  // texture, the glyph atlas for text) or a sprite, whose texture the renderer finds.
  virtual Texture2D* mainTexture() const;
  virtual Sprite* mainSprite() const { return nullptr; }
  // Whether the mesh was built from something that changed since (the glyph atlas a text's
  // coordinates point into); the renderer builds it again before drawing.
  virtual bool meshStale() const { return false; }

  RectTransform* rectTransform() const;
  // The nearest enabled canvas above (on this object or a parent); null outside any canvas.
  Canvas* canvas() const;
  // Position in its canvas's draw order (0 is drawn first); -1 when it was not drawn.
  int32_t depth() const { return depth_; }

  // Dirty flags. The rebuild pass clears them.
  virtual void setVerticesDirty();
  virtual void setMaterialDirty();
  // Tells the layout that this element's sizes may have changed.
  virtual void setLayoutDirty();
  void setAllDirty();
  bool verticesDirty() const { return verticesDirty_; }
  bool materialDirty() const { return materialDirty_; }
  // Builds the mesh now when it is dirty (onPopulateMesh, then the mesh modifiers).
  void rebuild();
  // The mesh as last built.
  const VertexHelper& mesh() const { return mesh_; }
  // Counts mesh builds, so callers can tell a rebuild happened.
  uint64_t meshBuilds() const { return meshBuilds_; }

  // The colour the renderer multiplies in, and the inherited group alpha.
  Color rendererColor() const { return rendererColor_; }
  void setRendererColor(Color c) { rendererColor_ = c; }
  float inheritedAlpha() const;

  // Fades the renderer colour (not `color`) towards `target` over `duration` seconds, of game
  // time or, with `ignoreTimeScale`, of real time. `useAlpha` / `useRGB` pick the channels.
  void crossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha, bool useRGB = true);
  void crossFadeAlpha(float alpha, float duration, bool ignoreTimeScale);
  // Advances a running cross-fade (the rebuild pass calls it once a frame).
  void tickCrossFade(float dt, float unscaledDt);
  bool crossFading() const { return fadeDuration_ >= 0; }

  // Whether `screenPoint` hits this graphic: inside its padded rectangle and accepted by every
  // raycast filter and canvas group above. Size and enabled state are checked by the caller.
  virtual bool raycast(Vector2 screenPoint, const Camera* eventCamera) const;
  // Screen point -> this rect transform's local plane; none when the ray misses it.
  bool screenPointToLocal(Vector2 screenPoint, const Camera* eventCamera, Vector2& local) const;

  // The rectangle snapped to whole canvas pixels when the canvas is pixel perfect.
  Rect pixelAdjustedRect() const;

 protected:
  // Fills `mesh` (cleared) with this graphic's own vertices. The default is one quad over the rect.
  virtual void onPopulateMesh(VertexHelper& mesh);
  void onEnable() override;
  void onDisable() override;
  void onRectTransformDimensionsChange() override;
  void onTransformParentChanged() override;

  Color color_ = Color::white();

 private:
  friend class Canvas;
  friend struct CanvasUpdate;
  Ref<Material> material_;
  bool raycastTarget_ = true;
  Vector4 raycastPadding_{};
  bool verticesDirty_ = true;
  bool materialDirty_ = true;
  bool queued_ = false;
  VertexHelper mesh_;
  uint64_t meshBuilds_ = 0;
  int32_t depth_ = -1;
  Color rendererColor_ = Color::white();
  // Cross-fade state: -1 when none runs.
  float fadeDuration_ = -1, fadeElapsed_ = 0;
  bool fadeUnscaled_ = false;
  Color fadeFrom_, fadeTo_;
};

// A graphic that masks can clip: a stencil mask (Mask) above it or a clip rectangle (RectMask2D).
class MaskableGraphic : public Graphic {
  ENGINE_OBJECT(MaskableGraphic, Graphic)

 public:
  bool maskable() const { return maskable_; }
  void setMaskable(bool on);
  // Set by the clippers above it: the clip rectangle in canvas space (none: not clipped), and
  // whether it lies wholly outside so that it is not drawn.
  void setClipRect(const Rect& clip, bool enabled);
  bool clipEnabled() const { return clipEnabled_; }
  Rect clipRect() const { return clipRect_; }
  // The soft edge inside the clip rectangle over which the renderer fades (canvas units).
  Vector2 clipSoftness() const { return clipSoftness_; }
  void setClipSoftness(Vector2 softness) { clipSoftness_ = softness; }
  bool culled() const { return culled_; }
  void setCulled(bool c) { culled_ = c; }
  // The number of stencil masks above it (Mask components on enabled ancestors, this included).
  int32_t stencilDepth() const;

 private:
  bool maskable_ = true;
  bool clipEnabled_ = false;
  bool culled_ = false;
  Rect clipRect_{};
  Vector2 clipSoftness_{};
};

}  // namespace engine::ui
