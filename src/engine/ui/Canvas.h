#pragma once
// Canvases: the roots on which interface graphics are laid out and drawn.
//
// A root canvas covers its screen: in screen-overlay mode its rect transform is sized to the
// screen (divided by the scale factor) and centred on it; in screen-camera mode it stands
// `planeDistance` in front of its camera, sized and scaled so that it exactly fills the camera's
// view (without a camera it behaves as an overlay); in world mode it is placed by its transform
// like any object. Nested canvases share their root's placement and sorting unless
// `overrideSorting` is on, which makes them a sorting group of their own.
//
// Draw order: canvases by sorting layer value, then sorting order, then (for equal keys) the
// order they were enabled in; inside a canvas, graphics in hierarchy order (depth 0 first).
#include <string>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/Component.h"
#include "engine/core/RectTransform.h"

namespace engine::ui {

class Graphic;

enum class RenderMode : int32_t { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Behaviour {
  ENGINE_OBJECT(Canvas, Behaviour)

 public:
  Canvas();
  ~Canvas() override;

  RenderMode renderMode() const { return renderMode_; }
  void setRenderMode(RenderMode mode);
  Camera* worldCamera() const { return camera_.get(); }
  void setWorldCamera(Camera* camera);
  float planeDistance() const { return planeDistance_; }
  void setPlaneDistance(float d);
  // The camera events are seen through: the canvas camera in camera and world modes, none for
  // an overlay (screen pixels are canvas pixels).
  Camera* eventCamera() const;

  const std::string& sortingLayerName() const { return sortingLayerName_; }
  void setSortingLayerName(std::string name);
  int32_t sortingLayerValue() const;                         // of the sorting group this canvas belongs to
  int32_t sortingOrder() const;                              // of the sorting group this canvas belongs to
  int32_t ownSortingOrder() const { return sortingOrder_; }  // as set on this canvas
  void setSortingOrder(int32_t order);
  bool overrideSorting() const { return overrideSorting_; }
  void setOverrideSorting(bool on);

  // Canvas units per world unit of sprites (the canvas scaler sets it on a root canvas); images
  // below rebuild when it changes.
  float referencePixelsPerUnit() const { return referencePixelsPerUnit_; }
  void setReferencePixelsPerUnit(float ppu);
  // Graphics below snap their rectangles to whole screen pixels (graphics rebuild when it or the
  // scale factor changes).
  bool pixelPerfect() const { return pixelPerfect_; }
  void setPixelPerfect(bool on);
  // Set by the canvas scaler on a root canvas; nested canvases read their root's.
  float scaleFactor() const;
  void setScaleFactor(float f);
  float ownScaleFactor() const { return scaleFactor_; }  // as set on this canvas

  bool isRootCanvas() const;
  // The outermost active canvas above (or this).
  Canvas* rootCanvas() const;
  // The canvas that starts this one's sorting group: itself when root or overriding, else the
  // nearest such ancestor.
  Canvas* sortingCanvas() const;
  // Pixels this canvas is drawn into: the screen (overlay), the camera's pixel rect.
  Rect pixelRect() const;
  // Every enabled canvas on an active object, in the order they were enabled.
  static std::vector<Canvas*> allCanvases();
  // Sorting groups (root and overriding canvases) back to front.
  static std::vector<Canvas*> sortedGroups();
  // Its graphics in draw order, not counting those under a nested overriding canvas.
  std::vector<Graphic*> graphicsInDrawOrder() const;

  // Places a root canvas on its screen or camera (the will-render pass does this every frame).
  void placeOnScreen();

  uint64_t enableOrder() const { return enableOrder_; }

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  RenderMode renderMode_ = RenderMode::ScreenSpaceOverlay;
  Ref<Camera> camera_;
  float planeDistance_ = 100.f;
  std::string sortingLayerName_ = "Default";
  int32_t sortingOrder_ = 0;
  bool overrideSorting_ = false;
  float scaleFactor_ = 1.f;
  float referencePixelsPerUnit_ = 100.f;
  bool pixelPerfect_ = false;
  uint64_t enableOrder_ = 0;
  // The rect transform (found again when the object's transform changes).
  RectTransform* rectTransform() const;
  mutable Ref<Transform> transformSeen_;
  mutable RectTransform* rect_ = nullptr;
  // What the last placement was made from and what it left on the rect transform: while both
  // still hold, placing again would change nothing and is skipped.
  struct Placement {
    int32_t mode = -1;
    Rect pixels{};
    float scale = 0, planeDistance = 0, cameraSize = 0, cameraFov = 0;
    bool orthographic = false;
    Vector3 cameraPosition{};
    Quaternion cameraRotation{};
    const Transform* parent = nullptr;
    // Where the parent stands in the world (the placement is a world one).
    Vector3 parentPosition{}, parentScale{};
    Quaternion parentRotation{};
    Vector2 anchorMin{}, anchorMax{}, pivot{}, sizeDelta{};
    Vector3 anchored{}, localScale{};
    Quaternion localRotation{};
  };
  Placement placed_{};
  bool placedValid_ = false;
};

// Fades and switches a whole subtree: the alpha multiplies into every graphic below, and
// `interactable` / `blocksRaycasts` apply to every selectable and hit test below, up to a group
// that ignores its parents.
class CanvasGroup : public Behaviour {
  ENGINE_OBJECT(CanvasGroup, Behaviour)

 public:
  CanvasGroup();
  float alpha() const { return alpha_; }
  void setAlpha(float a);
  bool interactable() const { return interactable_; }
  void setInteractable(bool on);
  bool blocksRaycasts() const { return blocksRaycasts_; }
  void setBlocksRaycasts(bool on) { blocksRaycasts_ = on; }
  bool ignoreParentGroups() const { return ignoreParentGroups_; }
  void setIgnoreParentGroups(bool on);

  // The product of the enabled groups' alphas from `object` up to (and including) the first
  // group that ignores its parents.
  static float inheritedAlpha(const GameObject* object);
  // Whether every enabled group from `object` up (to the first that ignores its parents) allows
  // interaction / hit tests.
  static bool allowsInteraction(const GameObject* object);
  static bool allowsRaycasts(const GameObject* object);

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  void changed();
  float alpha_ = 1.f;
  bool interactable_ = true;
  bool blocksRaycasts_ = true;
  bool ignoreParentGroups_ = false;
};

// Anything under a canvas that wants to know when the canvas-group state above it changed
// (selectables re-check interactable, graphics their alpha).
class ICanvasGroupListener {
 public:
  virtual ~ICanvasGroupListener() = default;
  virtual void onCanvasGroupChanged() = 0;
};

}  // namespace engine::ui
