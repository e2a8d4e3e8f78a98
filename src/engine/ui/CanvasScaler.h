#pragma once
// The canvas scaler: picks the scale factor of the root canvas on its object once a frame, before
// the canvas is placed (a Scale-stage hook of the rebuild pass).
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

  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  float referencePixelsPerUnit = 100.f;
  float scaleFactor = 1.f;
  Vector2 referenceResolution{800, 600};
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  float matchWidthOrHeight = 0.f;  // clamped to 0..1
  Unit physicalUnit = Unit::Points;
  float fallbackScreenDPI = 96.f;
  float defaultSpriteDPI = 96.f;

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
  int hook_ = 0;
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
