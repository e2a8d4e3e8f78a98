#pragma once
// The canvas scaler: picks the scale factor of the root canvas on its object before the canvas is
// placed, in every frame in which the screen, the hierarchy or a setting changed (and every frame
// for a canvas that follows a camera).
//
//   ConstantPixelSize     the factor is `scaleFactor`: one canvas unit is that many pixels.
//   ScaleWithScreenSize   the canvas is laid out for `referenceResolution`; with
//                         MatchWidthOrHeight the factor blends the width and height ratios in
//                         log space (0: width only, 1: height only, 0.5: their geometric mean),
//                         Expand takes the smaller ratio (the whole reference fits), Shrink the
//                         larger (the reference covers the screen).
//   ConstantPhysicalSize  one canvas unit is one `physicalUnit` on the screen, from the screen's
//                         dpi (or `fallbackScreenDPI` when it is unknown); sprites are taken to be
//                         drawn at `defaultSpriteDPI`.
// The pixel size is the screen's for an overlay, the camera's pixel rect (or its target size) for
// a camera canvas. World-space canvases are left alone. Non-finite or non-positive settings keep
// the last good factor.
#include "engine/core/Component.h"
#include "engine/core/math/Vector.h"

namespace engine::ui {

class Canvas;

class CanvasScaler : public Behaviour {
  ENGINE_OBJECT(CanvasScaler, Behaviour)

 public:
  CanvasScaler();
  enum class ScaleMode : int32_t { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
  enum class ScreenMatchMode : int32_t { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };
  enum class Unit : int32_t { Centimeters = 0, Millimeters = 1, Inches = 2, Points = 3, Picas = 4 };

  // Setting any of these makes the next frame scale its canvas again.
  ScaleMode uiScaleMode() const { return uiScaleMode_; }
  void setUiScaleMode(ScaleMode mode);
  float referencePixelsPerUnit() const { return referencePixelsPerUnit_; }
  void setReferencePixelsPerUnit(float ppu);
  float scaleFactor() const { return scaleFactor_; }
  void setScaleFactor(float factor);
  Vector2 referenceResolution() const { return referenceResolution_; }
  void setReferenceResolution(Vector2 resolution);
  ScreenMatchMode screenMatchMode() const { return screenMatchMode_; }
  void setScreenMatchMode(ScreenMatchMode mode);
  float matchWidthOrHeight() const { return matchWidthOrHeight_; }  // clamped to 0..1 when used
  void setMatchWidthOrHeight(float match);
  Unit physicalUnit() const { return physicalUnit_; }
  void setPhysicalUnit(Unit unit);
  float fallbackScreenDPI() const { return fallbackScreenDPI_; }
  void setFallbackScreenDPI(float dpi);
  float defaultSpriteDPI() const { return defaultSpriteDPI_; }
  void setDefaultSpriteDPI(float dpi);

  // The factor the current settings give for a target of `pixelSize` pixels at `dpi`; none (0)
  // when they give no usable factor.
  float computeScaleFactor(Vector2 pixelSize, float dpi) const;
  // The canvas units per world unit the canvas gets from this scaler.
  float computeReferencePixelsPerUnit() const;
  // Applies the settings to the canvas now (the rebuild pass does this every frame).
  void handle();

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  Canvas* canvas() const;
  ScaleMode uiScaleMode_ = ScaleMode::ConstantPixelSize;
  float referencePixelsPerUnit_ = 100.f;
  float scaleFactor_ = 1.f;
  Vector2 referenceResolution_{800, 600};
  ScreenMatchMode screenMatchMode_ = ScreenMatchMode::MatchWidthOrHeight;
  float matchWidthOrHeight_ = 0.f;
  Unit physicalUnit_ = Unit::Points;
  float fallbackScreenDPI_ = 96.f;
  float defaultSpriteDPI_ = 96.f;
  // What the factor was last computed from, so that an unchanged frame does no maths.
  struct Inputs {
    ScaleMode mode;
    ScreenMatchMode match;
    Unit unit;
    float scaleFactor, matchWidthOrHeight, fallbackDpi, spriteDpi, referencePpu, dpi;
    Vector2 resolution, pixels;
    bool operator==(const Inputs&) const = default;
  };
  Inputs last_{};
  bool haveLast_ = false;
  float lastFactor_ = 0, lastPpu_ = 100;
  mutable Ref<Canvas> canvas_;
};

}  // namespace engine::ui
