#include "engine/ui/CanvasScaler.h"

#include <algorithm>
#include <cmath>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasComponents.h"
#include "engine/ui/CanvasUpdate.h"

namespace engine::ui {

namespace {
bool usable(float v) { return std::isfinite(v) && v > 0; }

// Points a unit is made of, per inch.
float unitsPerInch(CanvasScaler::Unit u) {
  switch (u) {
    case CanvasScaler::Unit::Centimeters: return 2.54f;
    case CanvasScaler::Unit::Millimeters: return 25.4f;
    case CanvasScaler::Unit::Inches: return 1.f;
    case CanvasScaler::Unit::Points: return 72.f;
    case CanvasScaler::Unit::Picas: return 6.f;
  }
  return 72.f;
}
}  // namespace

CanvasScaler::CanvasScaler() { registerCanvasComponents(); }

Canvas* CanvasScaler::canvas() const {
  Canvas* c = canvas_.get();
  if (c && c->gameObject() == gameObject()) return c;
  c = gameObject() ? gameObject()->getComponent<Canvas>() : nullptr;
  canvas_ = c;
  return c;
}

float CanvasScaler::computeScaleFactor(Vector2 pixelSize, float dpi) const {
  switch (uiScaleMode) {
    case ScaleMode::ConstantPixelSize: return usable(scaleFactor) ? scaleFactor : 0.f;
    case ScaleMode::ScaleWithScreenSize: {
      if (!usable(pixelSize.x) || !usable(pixelSize.y) || !usable(referenceResolution.x) ||
          !usable(referenceResolution.y))
        return 0.f;
      float rw = pixelSize.x / referenceResolution.x, rh = pixelSize.y / referenceResolution.y;
      switch (screenMatchMode) {
        case ScreenMatchMode::Expand: return std::min(rw, rh);
        case ScreenMatchMode::Shrink: return std::max(rw, rh);
        case ScreenMatchMode::MatchWidthOrHeight: break;
      }
      float m = std::isfinite(matchWidthOrHeight) ? std::clamp(matchWidthOrHeight, 0.f, 1.f) : 0.f;
      float logW = std::log2(rw), logH = std::log2(rh);
      return std::exp2(logW + (logH - logW) * m);
    }
    case ScaleMode::ConstantPhysicalSize: {
      float d = usable(dpi) ? dpi : fallbackScreenDPI;
      if (!usable(d)) return 0.f;
      return d / unitsPerInch(physicalUnit);
    }
  }
  return 0.f;
}

float CanvasScaler::computeReferencePixelsPerUnit() const {
  if (!usable(referencePixelsPerUnit)) return 100.f;
  if (uiScaleMode != ScaleMode::ConstantPhysicalSize) return referencePixelsPerUnit;
  if (!usable(defaultSpriteDPI)) return referencePixelsPerUnit;
  return referencePixelsPerUnit * unitsPerInch(physicalUnit) / defaultSpriteDPI;
}

void CanvasScaler::handle() {
  Canvas* c = canvas();
  if (!c || !c->isRootCanvas() || c->renderMode() == RenderMode::WorldSpace) return;
  // The canvas is a root: its pixels are the screen's or its camera's.
  const AppConfig& app = App::config();
  Camera* cam = c->renderMode() == RenderMode::ScreenSpaceCamera ? c->worldCamera() : nullptr;
  Rect px = cam ? cam->pixelRect() : Rect{0, 0, float(app.screenWidth), float(app.screenHeight)};
  Inputs now{uiScaleMode,        screenMatchMode,     physicalUnit,         scaleFactor,
             matchWidthOrHeight, fallbackScreenDPI,   defaultSpriteDPI,     referencePixelsPerUnit,
             app.screenDpi,      referenceResolution, {px.width, px.height}};
  if (!haveLast_ || !(now == last_)) {
    last_ = now;
    haveLast_ = true;
    lastFactor_ = computeScaleFactor(now.pixels, now.dpi);
    lastPpu_ = computeReferencePixelsPerUnit();
  }
  if (lastFactor_ > 0 && lastFactor_ != c->ownScaleFactor()) c->setScaleFactor(lastFactor_);
  if (c->referencePixelsPerUnit != lastPpu_) c->referencePixelsPerUnit = lastPpu_;
}

void CanvasScaler::onEnable() {
  Ref<CanvasScaler> self(this);
  hook_ = CanvasUpdate::addHook(CanvasUpdateStage::Scale, [self] {
    if (CanvasScaler* s = self.get(); s && s->isActiveAndEnabled()) s->handle();
  });
  handle();
}

void CanvasScaler::onDisable() {
  CanvasUpdate::removeHook(hook_);
  hook_ = 0;
  if (Canvas* c = canvas()) {
    c->setScaleFactor(1.f);
    c->referencePixelsPerUnit = 100.f;
  }
}

}  // namespace engine::ui
