// Script bindings of canvases, canvas groups, graphics, images, raw images, masks, mesh effects and
// the canvas scaler: Engine.UI.Canvas, Engine.CanvasGroup, Engine.UI.Image...
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasComponents.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/Mask.h"
#include "engine/ui/MeshEffects.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/UiBindings.h"

namespace engine::ui {

namespace {
using engine::lua::defaults;

// Graphic
Material* graphicMaterial(const Graphic& g) { return g.material(); }
// The free functions of this block stand in for members in the class tables below: the first
// parameter is the bound object and the rest are the script's arguments. A null material is passed
// on unchanged.
void setGraphicMaterial(Graphic& g, Material* m) { g.setMaterial(m); }
void setGraphicColor(Graphic& g, Color c) { g.setColor(c); }
// This and the three other dirty markers take a Graphic, so one entry each in the Graphic table
// serves images and raw images too, which are registered as derived from it.
void graphicSetAllDirty(Graphic& g) { g.setAllDirty(); }
void graphicSetVerticesDirty(Graphic& g) { g.setVerticesDirty(); }
void graphicSetMaterialDirty(Graphic& g) { g.setMaterialDirty(); }
void graphicSetLayoutDirty(Graphic& g) { g.setLayoutDirty(); }
// All five values are needed here. The script entry supplies a default of true for the last one,
// so CrossFadeColor(c, 0.5, false, true) fades with useRGB true.
void graphicCrossFadeColor(Graphic& g, Color target, float duration, bool ignoreTimeScale, bool useAlpha, bool useRGB) {
  g.crossFadeColor(target, duration, ignoreTimeScale, useAlpha, useRGB);
}
void graphicCrossFadeAlpha(Graphic& g, float alpha, float duration, bool ignoreTimeScale) {
  g.crossFadeAlpha(alpha, duration, ignoreTimeScale);
}
// The point is in screen coordinates and the camera is handed on as given, null included; null is
// what overlay canvases have as their event camera.
bool graphicRaycast(const Graphic& g, Vector2 screenPoint, const Camera* camera) {
  return g.raycast(screenPoint, camera);
}
// Counts vertices, not quads or triangles. A mesh built by addQuad has four vertices and six
// indices per quad, so nine quads give 36 here.
int32_t graphicVertexCount(const Graphic& g) { return g.mesh().currentVertCount(); }

// Canvas
int32_t canvasSortingOrder(const Canvas& c) { return c.ownSortingOrder(); }
// Returns a reference into the canvas, so the result is good only while the canvas lives and its
// layer name is unchanged.
const std::string& canvasSortingLayerName(const Canvas& c) { return c.sortingLayerName(); }
// Takes the string by value and moves it on, so the text converted from the script is not copied
// again here.
void setCanvasSortingLayerName(Canvas& c, std::string name) { c.setSortingLayerName(std::move(name)); }
// Zero, negative values and NaN are ignored without an error and the old value stays, since each
// makes the comparison false. A script that assigns 0 to a canvas at 100 reads back 100.
void setCanvasReferencePpu(Canvas& c, float v) {
  if (v > 0) c.setReferencePixelsPerUnit(v);
}
// Takes no canvas, which is why it is bound as a static function: it runs the update for the
// interface as a whole at once, so calling it per canvas in a loop repeats the entire pass.
void forceUpdateCanvases() { CanvasUpdate::performUpdate(); }

// Image
int32_t imageFillOrigin(const Image& i) { return i.fillOrigin(); }
// The origin crosses as a plain integer so that one property can hold a value from any of the five
// Origin enums below; which enum applies depends on the fill method. No range check is made here.
void setImageFillOrigin(Image& i, int32_t o) { i.setFillOrigin(o); }

// Masks
Rect rectMaskCanvasRect(const RectMask2D& m) {
  // canvasRect reports through its return value whether there is a rectangle and fills r through
  // the parameter. On false a fresh Rect is returned instead of r, so scripts get a default
  // rectangle rather than nil or a half-written one.
  Rect r;
  return m.canvasRect(r) ? r : Rect{};
}
// Has the same script signature as the RectMask2D counterpart below, so a script can ask either
// kind of mask in the same way.
bool maskRaycastValid(const Mask& m, Vector2 screenPoint, const Camera* camera) {
  return m.isRaycastLocationValid(screenPoint, camera);
}
bool rectMaskRaycastValid(const RectMask2D& m, Vector2 screenPoint, const Camera* camera) {
  return m.isRaycastLocationValid(screenPoint, camera);
}
}  // namespace

// The key is checked per LuaState, so each state gets its own tables while a second call on the
// same state returns at once. The key has to differ from those of the other binding functions, or
// one of them would be skipped.
void registerCanvasBindings(LuaState& s) {
  if (!s.registerOnce("ui.canvas")) return;
  // Math and core bindings go first because the tables below build on them: Behaviour is the base
  // of most classes here, and colours, vectors and rectangles appear in their signatures. Both may
  // have run already for this state.
  engine::lua::registerMathBindings(s);
  engine::lua::registerCoreBindings(s);
  // Component types are registered for templates apart from any Lua state, so this call is
  // repeated for each new state and relies on being harmless the second time.
  registerCanvasComponents();

  s.beginEnum<RenderMode>("Engine.RenderMode")
      .value("ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay)
      .value("ScreenSpaceCamera", RenderMode::ScreenSpaceCamera)
      .value("WorldSpace", RenderMode::WorldSpace)
      .endEnum();

  // Two script names differ from the C++ ones: sortingOrder reads ownSortingOrder, the value set
  // on this canvas, while the read-only renderOrder reads Canvas::sortingOrder. A script that
  // writes sortingOrder should therefore read it back under that name. Assigning
  // referencePixelsPerUnit goes through the wrapper that drops values not above zero.
  s.beginClass<Canvas, Behaviour>("Engine.UI.Canvas")
      .property<&Canvas::renderMode, &Canvas::setRenderMode>("renderMode")
      .property<&Canvas::worldCamera, &Canvas::setWorldCamera>("worldCamera")
      .property<&Canvas::planeDistance, &Canvas::setPlaneDistance>("planeDistance")
      .property<&canvasSortingLayerName, &setCanvasSortingLayerName>("sortingLayerName")
      .readonly<&Canvas::sortingLayerValue>("sortingLayerValue")
      .property<&canvasSortingOrder, &Canvas::setSortingOrder>("sortingOrder")
      .readonly<&Canvas::sortingOrder>("renderOrder")
      .property<&Canvas::overrideSorting, &Canvas::setOverrideSorting>("overrideSorting")
      .property<&Canvas::referencePixelsPerUnit, &setCanvasReferencePpu>("referencePixelsPerUnit")
      .property<&Canvas::pixelPerfect, &Canvas::setPixelPerfect>("pixelPerfect")
      .property<&Canvas::scaleFactor, &Canvas::setScaleFactor>("scaleFactor")
      .readonly<&Canvas::isRootCanvas>("isRootCanvas")
      .readonly<&Canvas::rootCanvas>("rootCanvas")
      .readonly<&Canvas::pixelRect>("pixelRect")
      .readonly<&Canvas::eventCamera>("eventCamera")
      .staticFunction<&forceUpdateCanvases>("ForceUpdateCanvases")
      .endClass();

  // The scaler has its own scaleFactor and referencePixelsPerUnit, separate from the Canvas
  // properties of the same names. Its setters are bound directly, so checks on the values are up
  // to CanvasScaler itself.
  s.beginClass<CanvasScaler, Behaviour>("Engine.UI.CanvasScaler")
      .property<&CanvasScaler::uiScaleMode, &CanvasScaler::setUiScaleMode>("uiScaleMode")
      .property<&CanvasScaler::referencePixelsPerUnit, &CanvasScaler::setReferencePixelsPerUnit>(
          "referencePixelsPerUnit")
      .property<&CanvasScaler::scaleFactor, &CanvasScaler::setScaleFactor>("scaleFactor")
      .property<&CanvasScaler::referenceResolution, &CanvasScaler::setReferenceResolution>("referenceResolution")
      .property<&CanvasScaler::screenMatchMode, &CanvasScaler::setScreenMatchMode>("screenMatchMode")
      .property<&CanvasScaler::matchWidthOrHeight, &CanvasScaler::setMatchWidthOrHeight>("matchWidthOrHeight")
      .property<&CanvasScaler::physicalUnit, &CanvasScaler::setPhysicalUnit>("physicalUnit")
      .property<&CanvasScaler::fallbackScreenDPI, &CanvasScaler::setFallbackScreenDPI>("fallbackScreenDPI")
      .property<&CanvasScaler::defaultSpriteDPI, &CanvasScaler::setDefaultSpriteDPI>("defaultSpriteDPI")
      .method<&CanvasScaler::handle>("Handle")
      .endClass();
  // The dotted name places the enum under the CanvasScaler class, which is registered just above;
  // the nested enums in this function all follow their class, and new ones should too.
  s.beginEnum<CanvasScaler::ScaleMode>("Engine.UI.CanvasScaler.ScaleMode")
      .value("ConstantPixelSize", CanvasScaler::ScaleMode::ConstantPixelSize)
      .value("ScaleWithScreenSize", CanvasScaler::ScaleMode::ScaleWithScreenSize)
      .value("ConstantPhysicalSize", CanvasScaler::ScaleMode::ConstantPhysicalSize)
      .endEnum();
  s.beginEnum<CanvasScaler::ScreenMatchMode>("Engine.UI.CanvasScaler.ScreenMatchMode")
      .value("MatchWidthOrHeight", CanvasScaler::ScreenMatchMode::MatchWidthOrHeight)
      .value("Expand", CanvasScaler::ScreenMatchMode::Expand)
      .value("Shrink", CanvasScaler::ScreenMatchMode::Shrink)
      .endEnum();
  s.beginEnum<CanvasScaler::Unit>("Engine.UI.CanvasScaler.Unit")
      .value("Centimeters", CanvasScaler::Unit::Centimeters)
      .value("Millimeters", CanvasScaler::Unit::Millimeters)
      .value("Inches", CanvasScaler::Unit::Inches)
      .value("Points", CanvasScaler::Unit::Points)
      .value("Picas", CanvasScaler::Unit::Picas)
      .endEnum();

  // Lives directly under Engine, not Engine.UI like the classes around it. Scripts use this full
  // path, so moving it would break them.
  s.beginClass<CanvasGroup, Behaviour>("Engine.CanvasGroup")
      .property<&CanvasGroup::alpha, &CanvasGroup::setAlpha>("alpha")
      .property<&CanvasGroup::interactable, &CanvasGroup::setInteractable>("interactable")
      .property<&CanvasGroup::blocksRaycasts, &CanvasGroup::setBlocksRaycasts>("blocksRaycasts")
      .property<&CanvasGroup::ignoreParentGroups, &CanvasGroup::setIgnoreParentGroups>("ignoreParentGroups")
      .endClass();

  // Bases are registered before the classes derived from them, here Graphic, then MaskableGraphic,
  // then Image and RawImage. Members bound at this level need no entry in the derived tables.
  // defaultGraphicMaterial belongs to the class and cannot be assigned from a script.
  s.beginClass<Graphic, Behaviour>("Engine.UI.Graphic")
      .property<&Graphic::color, &setGraphicColor>("color")
      .property<&graphicMaterial, &setGraphicMaterial>("material")
      .staticReadonly<&Graphic::defaultMaterial>("defaultGraphicMaterial")
      .property<&Graphic::raycastTarget, &Graphic::setRaycastTarget>("raycastTarget")
      .property<&Graphic::raycastPadding, &Graphic::setRaycastPadding>("raycastPadding")
      .readonly<&Graphic::canvas>("canvas")
      .readonly<&Graphic::depth>("depth")
      .readonly<&Graphic::rectTransform>("rectTransform")
      .readonly<&graphicVertexCount>("vertexCount")
      .method<&graphicSetAllDirty>("SetAllDirty")
      .method<&graphicSetVerticesDirty>("SetVerticesDirty")
      .method<&graphicSetMaterialDirty>("SetMaterialDirty")
      .method<&graphicSetLayoutDirty>("SetLayoutDirty")
      .method<&graphicCrossFadeColor>("CrossFadeColor", defaults(true))
      .method<&graphicCrossFadeAlpha>("CrossFadeAlpha")
      .method<&graphicRaycast>("Raycast")
      .method<&Graphic::pixelAdjustedRect>("GetPixelAdjustedRect")
      .endClass();

  // Only maskable can be set; culled and stencilDepth are results of clipping and masking, which
  // scripts can read but not override.
  s.beginClass<MaskableGraphic, Graphic>("Engine.UI.MaskableGraphic")
      .property<&MaskableGraphic::maskable, &MaskableGraphic::setMaskable>("maskable")
      .readonly<&MaskableGraphic::culled>("culled")
      .readonly<&MaskableGraphic::stencilDepth>("stencilDepth")
      .endClass();

  // The C++ imageType is called type in scripts. alphaHitTestMinimumThreshold is bound as a data
  // member, so writing it runs no setter, unlike the properties around it. The min, preferred and
  // flexible sizes are read-only since they are computed from the image.
  s.beginClass<Image, MaskableGraphic>("Engine.UI.Image")
      .property<&Image::sprite, &Image::setSprite>("sprite")
      .property<&Image::overrideSprite, &Image::setOverrideSprite>("overrideSprite")
      .property<&Image::imageType, &Image::setImageType>("type")
      .property<&Image::preserveAspect, &Image::setPreserveAspect>("preserveAspect")
      .property<&Image::fillCenter, &Image::setFillCenter>("fillCenter")
      .property<&Image::fillMethod, &Image::setFillMethod>("fillMethod")
      .property<&imageFillOrigin, &setImageFillOrigin>("fillOrigin")
      .property<&Image::fillAmount, &Image::setFillAmount>("fillAmount")
      .property<&Image::fillClockwise, &Image::setFillClockwise>("fillClockwise")
      .property<&Image::pixelsPerUnitMultiplier, &Image::setPixelsPerUnitMultiplier>("pixelsPerUnitMultiplier")
      .field<&Image::alphaHitTestMinimumThreshold>("alphaHitTestMinimumThreshold")
      .readonly<&Image::pixelsPerUnit>("pixelsPerUnit")
      .readonly<&Image::minWidth>("minWidth")
      .readonly<&Image::preferredWidth>("preferredWidth")
      .readonly<&Image::flexibleWidth>("flexibleWidth")
      .readonly<&Image::minHeight>("minHeight")
      .readonly<&Image::preferredHeight>("preferredHeight")
      .readonly<&Image::flexibleHeight>("flexibleHeight")
      .method<&Image::setNativeSize>("SetNativeSize")
      .endClass();
  s.beginEnum<Image::Type>("Engine.UI.Image.Type")
      .value("Simple", Image::Type::Simple)
      .value("Sliced", Image::Type::Sliced)
      .value("Tiled", Image::Type::Tiled)
      .value("Filled", Image::Type::Filled)
      .endEnum();
  s.beginEnum<Image::FillMethod>("Engine.UI.Image.FillMethod")
      .value("Horizontal", Image::FillMethod::Horizontal)
      .value("Vertical", Image::FillMethod::Vertical)
      .value("Radial90", Image::FillMethod::Radial90)
      .value("Radial180", Image::FillMethod::Radial180)
      .value("Radial360", Image::FillMethod::Radial360)
      .endEnum();
  // First of the five origin enums. Scripts assign their values to the integer fillOrigin, so the
  // one used has to match the current fillMethod: this one goes with Horizontal, OriginVertical
  // with Vertical, and the other three with the radial method of the same angle.
  s.beginEnum<Image::OriginHorizontal>("Engine.UI.Image.OriginHorizontal")
      .value("Left", Image::OriginHorizontal::Left)
      .value("Right", Image::OriginHorizontal::Right)
      .endEnum();
  s.beginEnum<Image::OriginVertical>("Engine.UI.Image.OriginVertical")
      .value("Bottom", Image::OriginVertical::Bottom)
      .value("Top", Image::OriginVertical::Top)
      .endEnum();
  s.beginEnum<Image::Origin90>("Engine.UI.Image.Origin90")
      .value("BottomLeft", Image::Origin90::BottomLeft)
      .value("TopLeft", Image::Origin90::TopLeft)
      .value("TopRight", Image::Origin90::TopRight)
      .value("BottomRight", Image::Origin90::BottomRight)
      .endEnum();
  // Left and Right are listed in the opposite order in Origin360 below. The values come from the
  // C++ enums and not from the order of these lines, so a member of one enum should not be taken
  // to equal its namesake in the other.
  s.beginEnum<Image::Origin180>("Engine.UI.Image.Origin180")
      .value("Bottom", Image::Origin180::Bottom)
      .value("Left", Image::Origin180::Left)
      .value("Top", Image::Origin180::Top)
      .value("Right", Image::Origin180::Right)
      .endEnum();
  s.beginEnum<Image::Origin360>("Engine.UI.Image.Origin360")
      .value("Bottom", Image::Origin360::Bottom)
      .value("Right", Image::Origin360::Right)
      .value("Top", Image::Origin360::Top)
      .value("Left", Image::Origin360::Left)
      .endEnum();

  // SetNativeSize is bound again here because Image and RawImage each have their own and the
  // shared bases offer none.
  s.beginClass<RawImage, MaskableGraphic>("Engine.UI.RawImage")
      .property<&RawImage::texture, &RawImage::setTexture>("texture")
      .property<&RawImage::uvRect, &RawImage::setUvRect>("uvRect")
      .method<&RawImage::setNativeSize>("SetNativeSize")
      .endClass();

  // A Mask is a Behaviour beside a graphic rather than a graphic itself, so it exposes that
  // graphic read-only and has no colour or material of its own.
  s.beginClass<Mask, Behaviour>("Engine.UI.Mask")
      .property<&Mask::showMaskGraphic, &Mask::setShowMaskGraphic>("showMaskGraphic")
      .readonly<&Mask::graphic>("graphic")
      .readonly<&Mask::rectTransform>("rectTransform")
      .method<&Mask::maskEnabled>("MaskEnabled")
      .method<&maskRaycastValid>("IsRaycastLocationValid")
      .endClass();

  // canvasRect is a read-only property through the wrapper, as the C++ method returns its
  // rectangle by parameter. Padding and softness can be set, and PerformClipping lets a script run
  // the clipping itself.
  s.beginClass<RectMask2D, Behaviour>("Engine.UI.RectMask2D")
      .property<&RectMask2D::padding, &RectMask2D::setPadding>("padding")
      .property<&RectMask2D::softness, &RectMask2D::setSoftness>("softness")
      .readonly<&RectMask2D::rectTransform>("rectTransform")
      .readonly<&rectMaskCanvasRect>("canvasRect")
      .method<&RectMask2D::performClipping>("PerformClipping")
      .method<&rectMaskRaycastValid>("IsRaycastLocationValid")
      .endClass();

  // Common base of the mesh effects, registered first so that Shadow and PositionAsUV1 can name it
  // as their parent.
  s.beginClass<BaseMeshEffect, Behaviour>("Engine.UI.BaseMeshEffect")
      .readonly<&BaseMeshEffect::graphic>("graphic")
      .endClass();
  s.beginClass<Shadow, BaseMeshEffect>("Engine.UI.Shadow")
      .property<&Shadow::effectColor, &Shadow::setEffectColor>("effectColor")
      .property<&Shadow::effectDistance, &Shadow::setEffectDistance>("effectDistance")
      .property<&Shadow::useGraphicAlpha, &Shadow::setUseGraphicAlpha>("useGraphicAlpha")
      .endClass();
  // Adds no members: colour, distance and alpha use come from Shadow. The entry still gives
  // scripts a type of its own to name, and it has to stay after Shadow.
  s.beginClass<Outline, Shadow>("Engine.UI.Outline").endClass();
  s.beginClass<PositionAsUV1, BaseMeshEffect>("Engine.UI.PositionAsUV1").endClass();
}

}  // namespace engine::ui
