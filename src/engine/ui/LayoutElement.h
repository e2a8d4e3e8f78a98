#pragma once
// Components that tell auto layout what a rectangle needs or that size it themselves.
//
// LayoutElement overrides the sizes other elements on its object report (it has priority 1, text
// and groups 0); -1 leaves a value to them. ContentSizeFitter sizes its own rectangle to the
// minimum or preferred size of the elements on its object; AspectRatioFitter keeps its rectangle
// at an aspect ratio. All three mark their layout for rebuilding when they change.
#include "engine/core/Component.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/Layout.h"

namespace engine::ui {

class LayoutElement : public Behaviour, public ILayoutElement, public ILayoutIgnorer {
  ENGINE_OBJECT(LayoutElement, Behaviour)

 public:
  LayoutElement() = default;

  // A layout group that would place this rectangle leaves it alone.
  bool ignoreLayout() const override { return ignoreLayout_; }
  void setIgnoreLayout(bool v);
  float minWidth() const override { return min_[0]; }
  void setMinWidth(float v) { set(min_[0], v); }
  float minHeight() const override { return min_[1]; }
  void setMinHeight(float v) { set(min_[1], v); }
  float preferredWidth() const override { return preferred_[0]; }
  void setPreferredWidth(float v) { set(preferred_[0], v); }
  float preferredHeight() const override { return preferred_[1]; }
  void setPreferredHeight(float v) { set(preferred_[1], v); }
  float flexibleWidth() const override { return flexible_[0]; }
  void setFlexibleWidth(float v) { set(flexible_[0], v); }
  float flexibleHeight() const override { return flexible_[1]; }
  void setFlexibleHeight(float v) { set(flexible_[1], v); }
  int layoutPriority() const override { return priority_; }
  void setLayoutPriority(int v);

 protected:
  void onEnable() override;
  void onDisable() override;
  void onTransformParentChanged() override;

 private:
  void set(float& field, float v);
  void setDirty();

  bool ignoreLayout_ = false;
  float min_[2]{-1, -1};
  float preferred_[2]{-1, -1};
  float flexible_[2]{-1, -1};
  int priority_ = 1;
};

class ContentSizeFitter : public Behaviour, public ILayoutSelfController {
  ENGINE_OBJECT(ContentSizeFitter, Behaviour)

 public:
  enum class FitMode : int32_t { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };

  ContentSizeFitter() = default;

  FitMode horizontalFit() const { return fit_[0]; }
  void setHorizontalFit(FitMode v);
  FitMode verticalFit() const { return fit_[1]; }
  void setVerticalFit(FitMode v);

  void setLayoutHorizontal() override { fitAlongAxis(0); }
  void setLayoutVertical() override { fitAlongAxis(1); }

 protected:
  void onEnable() override;
  void onDisable() override;
  void onRectTransformDimensionsChange() override;

 private:
  void fitAlongAxis(int axis);
  void setDirty();

  FitMode fit_[2]{FitMode::Unconstrained, FitMode::Unconstrained};
  bool fitting_ = false;  // the size change under way is our own
};

class AspectRatioFitter : public Behaviour, public ILayoutSelfController {
  ENGINE_OBJECT(AspectRatioFitter, Behaviour)

 public:
  enum class AspectMode : int32_t {
    None = 0,
    WidthControlsHeight = 1,  // height = width / ratio
    HeightControlsWidth = 2,  // width = height * ratio
    FitInParent = 3,          // the largest rectangle of the ratio inside the parent, centred
    EnvelopeParent = 4,       // the smallest rectangle of the ratio covering the parent, centred
  };

  AspectRatioFitter() = default;

  AspectMode aspectMode() const { return mode_; }
  void setAspectMode(AspectMode v);
  // Width divided by height; a value that is not a positive finite number leaves the rectangle as
  // it is (with a warning).
  float aspectRatio() const { return ratio_; }
  void setAspectRatio(float v);

  void setLayoutHorizontal() override { fit(); }
  void setLayoutVertical() override { fit(); }

 protected:
  void onEnable() override;
  void onDisable() override;
  void onRectTransformDimensionsChange() override;
  void onTransformParentChanged() override;

 private:
  void fit();
  void setDirty();

  AspectMode mode_ = AspectMode::None;
  float ratio_ = 1;
  bool fitting_ = false;
};

}  // namespace engine::ui
