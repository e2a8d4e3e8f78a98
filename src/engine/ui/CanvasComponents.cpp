/*
 * Registers the canvas-area component types with ComponentRegistry and binds a name for each
 * template field to the getter and setter behind it. Values nearly always go in through the
 * setters, so a field set by name has the same side effects as one set from code. Two helpers add
 * the fields that graphics share and the fields that shadows share; registerAll adds the rest type
 * by type. registerCanvasComponents is the way in and runs all of it once per process.
 */
#include "engine/ui/CanvasComponents.h"

#include <mutex>

#include "engine/core/Template.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "engine/ui/Mask.h"
#include "engine/ui/MeshEffects.h"
#include "engine/ui/RawImage.h"

namespace engine::ui {

namespace {
// The fields every graphic shares.
template <class T>
void graphicFields(ComponentTypeBuilder<T> b) {
  // T has to derive from Graphic, and from MaskableGraphic for the last field. The material reads
  // as null unless a custom one is set, so the material a graphic falls back on is not mistaken
  // for a chosen one. The builder comes in by value while callers go on using theirs, so a copy
  // must add to the same registered type.
  b.template property<Color>("color", &Graphic::color, [](T& g, Color c) { g.setColor(c); })
      .template property<bool>("raycastTarget", &Graphic::raycastTarget, &Graphic::setRaycastTarget)
      .template property<Vector4>("raycastPadding", &Graphic::raycastPadding, &Graphic::setRaycastPadding)
      .template property<Ref<Material>>(
          "material", [](const T& g) { return g.hasCustomMaterial() ? Ref<Material>(g.material()) : Ref<Material>(); },
          [](T& g, Ref<Material> m) { g.setMaterial(m.get()); })
      .template property<bool>("maskable", &MaskableGraphic::maskable, &MaskableGraphic::setMaskable);
}

template <class T>
void shadowFields(ComponentTypeBuilder<T> b) {
  // T is Shadow or a class derived from it; the getters and setters are Shadow's own.
  b.template property<Color>("effectColor", &Shadow::effectColor, &Shadow::setEffectColor)
      .template property<Vector2>("effectDistance", &Shadow::effectDistance, &Shadow::setEffectDistance)
      .template property<bool>("useGraphicAlpha", &Shadow::useGraphicAlpha, &Shadow::setUseGraphicAlpha);
}

void registerAll() {
  // sortingOrder is read through ownSortingOrder, because sortingOrder() answers for the whole
  // sorting group: a nested canvas with its own 0 under a root with 5 would read 5. The scale
  // factor is not a field here, since the scaler sets it.
  ComponentRegistry::add<Canvas>()
      .property<RenderMode>("renderMode", &Canvas::renderMode, &Canvas::setRenderMode)
      .property<Ref<Camera>>(
          "worldCamera", [](const Canvas& c) { return Ref<Camera>(c.worldCamera()); },
          [](Canvas& c, Ref<Camera> cam) { c.setWorldCamera(cam.get()); })
      .property<float>("planeDistance", &Canvas::planeDistance, &Canvas::setPlaneDistance)
      .property<std::string>("sortingLayerName", &Canvas::sortingLayerName,
                             [](Canvas& c, std::string n) { c.setSortingLayerName(std::move(n)); })
      .property<int32_t>(
          "sortingOrder", [](const Canvas& c) { return c.ownSortingOrder(); }, &Canvas::setSortingOrder)
      .property<bool>("overrideSorting", &Canvas::overrideSorting, &Canvas::setOverrideSorting)
      .property<float>("referencePixelsPerUnit", &Canvas::referencePixelsPerUnit, &Canvas::setReferencePixelsPerUnit)
      .property<bool>("pixelPerfect", &Canvas::pixelPerfect, &Canvas::setPixelPerfect);

  // These setters store values unchecked and the scaler checks them on use, so fields can be
  // applied in any order. On a screen-space root canvas an enabled scaler overwrites the canvas's
  // own referencePixelsPerUnit with the one derived from this field.
  ComponentRegistry::add<CanvasScaler>()
      .property<CanvasScaler::ScaleMode>("uiScaleMode", &CanvasScaler::uiScaleMode, &CanvasScaler::setUiScaleMode)
      .property<float>("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit,
                       &CanvasScaler::setReferencePixelsPerUnit)
      .property<float>("scaleFactor", &CanvasScaler::scaleFactor, &CanvasScaler::setScaleFactor)
      .property<Vector2>("referenceResolution", &CanvasScaler::referenceResolution,
                         &CanvasScaler::setReferenceResolution)
      .property<CanvasScaler::ScreenMatchMode>("screenMatchMode", &CanvasScaler::screenMatchMode,
                                               &CanvasScaler::setScreenMatchMode)
      .property<float>("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight, &CanvasScaler::setMatchWidthOrHeight)
      .property<CanvasScaler::Unit>("physicalUnit", &CanvasScaler::physicalUnit, &CanvasScaler::setPhysicalUnit)
      .property<float>("fallbackScreenDPI", &CanvasScaler::fallbackScreenDPI, &CanvasScaler::setFallbackScreenDPI)
      .property<float>("defaultSpriteDPI", &CanvasScaler::defaultSpriteDPI, &CanvasScaler::setDefaultSpriteDPI);

  ComponentRegistry::add<CanvasGroup>()
      .property<float>("alpha", &CanvasGroup::alpha, &CanvasGroup::setAlpha)
      .property<bool>("interactable", &CanvasGroup::interactable, &CanvasGroup::setInteractable)
      .property<bool>("blocksRaycasts", &CanvasGroup::blocksRaycasts, &CanvasGroup::setBlocksRaycasts)
      .property<bool>("ignoreParentGroups", &CanvasGroup::ignoreParentGroups, &CanvasGroup::setIgnoreParentGroups);

  // The builder is kept in a variable because graphicFields returns nothing to chain from.
  auto image = ComponentRegistry::add<Image>();
  graphicFields(image);
  // alphaHitTestMinimumThreshold is bound straight to the member, so writing it runs no setter.
  image
      .property<Ref<Sprite>>(
          "sprite", [](const Image& i) { return Ref<Sprite>(i.sprite()); },
          [](Image& i, Ref<Sprite> s) { i.setSprite(s.get()); })
      .property<Image::Type>("type", &Image::imageType, &Image::setImageType)
      .property<bool>("preserveAspect", &Image::preserveAspect, &Image::setPreserveAspect)
      .property<bool>("fillCenter", &Image::fillCenter, &Image::setFillCenter)
      .property<Image::FillMethod>("fillMethod", &Image::fillMethod, &Image::setFillMethod)
      .property<int32_t>("fillOrigin", &Image::fillOrigin, &Image::setFillOrigin)
      .property<float>("fillAmount", &Image::fillAmount, &Image::setFillAmount)
      .property<bool>("fillClockwise", &Image::fillClockwise, &Image::setFillClockwise)
      .property<float>("pixelsPerUnitMultiplier", &Image::pixelsPerUnitMultiplier, &Image::setPixelsPerUnitMultiplier)
      .field("alphaHitTestMinimumThreshold", &Image::alphaHitTestMinimumThreshold);

  auto raw = ComponentRegistry::add<RawImage>();
  graphicFields(raw);
  raw.property<Ref<Texture2D>>(
         "texture", [](const RawImage& r) { return Ref<Texture2D>(r.texture()); },
         [](RawImage& r, Ref<Texture2D> t) { r.setTexture(t.get()); })
      .property<Rect>("uvRect", &RawImage::uvRect, &RawImage::setUvRect);

  // The masks take only their own fields, without the shared graphic ones.
  ComponentRegistry::add<Mask>().property<bool>("showMaskGraphic", &Mask::showMaskGraphic, &Mask::setShowMaskGraphic);
  ComponentRegistry::add<RectMask2D>()
      .property<Vector4>("padding", &RectMask2D::padding, &RectMask2D::setPadding)
      .property<Vector2>("softness", &RectMask2D::softness, &RectMask2D::setSoftness);
  shadowFields(ComponentRegistry::add<Shadow>());
  // Outline is registered as a type of its own, with the same three names as Shadow.
  shadowFields(ComponentRegistry::add<Outline>());
}
}  // namespace

void registerCanvasComponents() {
  // Threads that arrive during the first call wait for it, so no caller returns before the fields
  // exist. registerAll must not construct any component whose constructor calls this function: it
  // would enter call_once again on the same flag and never finish. If registerAll throws, the next
  // call runs it again.
  static std::once_flag once;
  std::call_once(once, registerAll);
}

}  // namespace engine::ui
