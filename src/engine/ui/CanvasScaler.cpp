/*
 * Works out the scale factor and reference pixels per unit of the root canvas on the same object
 * from the settings, the target's pixel size and the dpi. Setters only store a value and report a
 * settings change; handle() does the work, on enabling and again in the rebuild pass, which finds
 * enabled scalers through the list in the shared UI state. handle() keeps its last inputs and
 * results, so the maths is redone only when an input differs. Disabling takes the scaler off the
 * list and puts the canvas back to 1 and 100.
 */
#include "engine/ui/CanvasScaler.h"

#include <algorithm>
#include <cmath>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasComponents.h"
#include "engine/ui/CanvasUpdate.h"
#include "engine/ui/UiState_private.h"

namespace engine::ui {

namespace {
// Infinity passes the test against zero and NaN fails it, so both checks together leave only
// values that can be divided by.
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
  // A value outside the enum counts as points.
  return 72.f;
}
}  // namespace

CanvasScaler::CanvasScaler() { registerCanvasComponents(); }

Canvas* CanvasScaler::canvas() const {
  Canvas* c = canvas_.get();
  // The cached canvas is used only while it is alive and still on this object; otherwise it is
  // looked up again, as it is on every call while there is none.
  if (c && c->gameObject() == gameObject()) return c;
  c = gameObject() ? gameObject()->getComponent<Canvas>() : nullptr;
  canvas_ = c;
  return c;
}

float CanvasScaler::computeScaleFactor(Vector2 pixelSize, float dpi) const {
  switch (uiScaleMode_) {
    // A result of 0 means no usable factor, and handle() then leaves the canvas's factor as it is.
    case ScaleMode::ConstantPixelSize: return usable(scaleFactor_) ? scaleFactor_ : 0.f;
    case ScaleMode::ScaleWithScreenSize: {
      if (!usable(pixelSize.x) || !usable(pixelSize.y) || !usable(referenceResolution_.x) ||
          !usable(referenceResolution_.y))
        return 0.f;
      float rw = pixelSize.x / referenceResolution_.x, rh = pixelSize.y / referenceResolution_.y;
      switch (screenMatchMode_) {
        case ScreenMatchMode::Expand: return std::min(rw, rh);
        case ScreenMatchMode::Shrink: return std::max(rw, rh);
        case ScreenMatchMode::MatchWidthOrHeight: break;
      }
      // NaN would pass through clamp unchanged, so a non-finite match counts as 0, width only.
      float m = std::isfinite(matchWidthOrHeight_) ? std::clamp(matchWidthOrHeight_, 0.f, 1.f) : 0.f;
      // For a reference of 800 x 600 and a target of 1600 x 300 the ratios are 2 and 0.5, with
      // logs 1 and -1. A match of 0.5 gives 2^0 = 1, so double and half cancel out, where a plain
      // average would give 1.25.
      float logW = std::log2(rw), logH = std::log2(rh);
      return std::exp2(logW + (logH - logW) * m);
    }
    case ScaleMode::ConstantPhysicalSize: {
      float d = usable(dpi) ? dpi : fallbackScreenDPI_;
      if (!usable(d)) return 0.f;
      // At 96 dpi with points this is 96 / 72, about 1.33 pixels per canvas unit.
      return d / unitsPerInch(physicalUnit_);
    }
  }
  return 0.f;
}

float CanvasScaler::computeReferencePixelsPerUnit() const {
  if (!usable(referencePixelsPerUnit_)) return 100.f;
  if (uiScaleMode_ != ScaleMode::ConstantPhysicalSize) return referencePixelsPerUnit_;
  if (!usable(defaultSpriteDPI_)) return referencePixelsPerUnit_;
  // With points, 100 pixels per unit and sprites at 96 dpi this gives 100 * 72 / 96 = 75.
  return referencePixelsPerUnit_ * unitsPerInch(physicalUnit_) / defaultSpriteDPI_;
}

void CanvasScaler::handle() {
  Canvas* c = canvas();
  if (!c || !c->isRootCanvas() || c->renderMode() == RenderMode::WorldSpace) return;
  // The canvas is a root: its pixels are the screen's or its camera's.
  const AppConfig& app = App::config();
  // A camera-mode canvas without a camera is measured by the screen, as an overlay is.
  Camera* cam = c->renderMode() == RenderMode::ScreenSpaceCamera ? c->worldCamera() : nullptr;
  Rect px = cam ? cam->pixelRect() : Rect{0, 0, float(app.screenWidth), float(app.screenHeight)};
  // The values follow the order of the fields in Inputs; two swapped floats would still compile. A
  // new setting that affects the results must be added here too, or changing it would keep the old
  // factor.
  Inputs now{uiScaleMode_,        screenMatchMode_,     physicalUnit_,        scaleFactor_,
             matchWidthOrHeight_, fallbackScreenDPI_,   defaultSpriteDPI_,    referencePixelsPerUnit_,
             app.screenDpi,       referenceResolution_, {px.width, px.height}};
  if (!haveLast_ || !(now == last_)) {
    last_ = now;
    haveLast_ = true;
    lastFactor_ = computeScaleFactor(now.pixels, now.dpi);
    lastPpu_ = computeReferencePixelsPerUnit();
  }
  // This runs even when the inputs are unchanged, so a factor set on the canvas by other code is
  // replaced on the next call. The comparisons spare the canvas needless setter calls.
  if (lastFactor_ > 0 && lastFactor_ != c->ownScaleFactor()) c->setScaleFactor(lastFactor_);
  if (c->referencePixelsPerUnit() != lastPpu_) c->setReferencePixelsPerUnit(lastPpu_);
}

void CanvasScaler::onEnable() {
  CanvasUpdate::ensureInstalled();
  if (auto* s = detail::state()) s->scalers.emplace_back(this);
  detail::settingsChanged();
  // Applied at once, so the canvas need not wait for the next rebuild pass to get its factor.
  handle();
}

void CanvasScaler::onDisable() {
  // Entries whose scaler no longer exists are dropped along with this one.
  if (auto* s = detail::state()) std::erase_if(s->scalers, [this](auto& r) { return !r || r.get() == this; });
  detail::settingsChanged();
  // The remembered inputs stay. Enabling again with the same ones reuses the last factor, and
  // handle() still applies it because it compares with what the canvas now holds.
  if (Canvas* c = canvas()) {
    c->setScaleFactor(1.f);
    c->setReferencePixelsPerUnit(100.f);
  }
}

// As with the setters below, the canvas keeps its current factor until handle() next runs.
void CanvasScaler::setUiScaleMode(ScaleMode mode) {
  uiScaleMode_ = mode;
  detail::settingsChanged();
}
void CanvasScaler::setReferencePixelsPerUnit(float ppu) {
  referencePixelsPerUnit_ = ppu;
  detail::settingsChanged();
}
void CanvasScaler::setScaleFactor(float factor) {
  scaleFactor_ = factor;
  detail::settingsChanged();
}
void CanvasScaler::setReferenceResolution(Vector2 resolution) {
  referenceResolution_ = resolution;
  detail::settingsChanged();
}
void CanvasScaler::setScreenMatchMode(ScreenMatchMode mode) {
  screenMatchMode_ = mode;
  detail::settingsChanged();
}
void CanvasScaler::setMatchWidthOrHeight(float match) {
  matchWidthOrHeight_ = match;
  detail::settingsChanged();
}
void CanvasScaler::setPhysicalUnit(Unit unit) {
  physicalUnit_ = unit;
  detail::settingsChanged();
}
void CanvasScaler::setFallbackScreenDPI(float dpi) {
  fallbackScreenDPI_ = dpi;
  detail::settingsChanged();
}
void CanvasScaler::setDefaultSpriteDPI(float dpi) {
  defaultSpriteDPI_ = dpi;
  detail::settingsChanged();
}

}  // namespace engine::ui
