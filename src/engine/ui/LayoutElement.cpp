/*
 * Stores the layout settings of single objects and makes a rectangle follow them. Setters that
 * change something mark the layout through LayoutRebuilder, and the fitters later write the size
 * of their own rectangle, from the layout elements on it or from an aspect ratio. While a fitter
 * writes, its `fitting_` flag is up, so the dimension callback doesn't take the fitter's own
 * change for an outside one. The last part registers these components and the layout groups with
 * the template registry, under the property names that templates use.
 */
#include "engine/ui/LayoutElement.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Template.h"
#include "engine/ui/LayoutGroup.h"

namespace engine::ui {

namespace {
// Null when the object has a plain transform; markLayoutForRebuild accepts that and does nothing.
RectTransform* rectOf(const Component* c) { return dynamic_cast<RectTransform*>(c->transform()); }
}  // namespace

// ---- LayoutElement -----------------------------------------------------------------------------

void LayoutElement::set(float& field, float v) {
  // This has to come before the comparison below: NaN equals nothing, not even itself, so a stored
  // NaN would make each later call look like a change. Finite negative values are kept as they
  // are, and the size queries skip them just like -1.
  if (std::isnan(v)) {
    Log::warning("Layout: a layout element size is not a number; it is left unset (-1)", this);
    v = -1;
  } else if (std::isinf(v)) {
    Log::warning("Layout: a layout element size is infinite; it is left unset (-1)", this);
    v = -1;
  }
  if (field == v) return;
  field = v;
  setDirty();
}

void LayoutElement::setIgnoreLayout(bool v) {
  if (ignoreLayout_ == v) return;
  ignoreLayout_ = v;
  setDirty();
}

void LayoutElement::setLayoutPriority(int v) {
  if (priority_ == v) return;
  priority_ = v;
  setDirty();
}

// A disabled element has no say in the layout, so its changes need no rebuild. They are picked up
// when onEnable marks the layout.
void LayoutElement::setDirty() {
  if (!isActiveAndEnabled()) return;
  LayoutRebuilder::markLayoutForRebuild(rectOf(this));
}

void LayoutElement::onEnable() { setDirty(); }
// Calls the rebuilder directly, because setDirty does nothing once the component no longer counts
// as enabled, and the layout must still be redone without this element.
void LayoutElement::onDisable() { LayoutRebuilder::markLayoutForRebuild(rectOf(this)); }
void LayoutElement::onTransformParentChanged() { setDirty(); }

// ---- ContentSizeFitter -------------------------------------------------------------------------

void ContentSizeFitter::setHorizontalFit(FitMode v) {
  if (fit_[0] == v) return;
  fit_[0] = v;
  setDirty();
}

void ContentSizeFitter::setVerticalFit(FitMode v) {
  if (fit_[1] == v) return;
  fit_[1] = v;
  setDirty();
}

// While disabled, only the new mode is stored; onEnable marks the layout later.
void ContentSizeFitter::setDirty() {
  if (!isActiveAndEnabled()) return;
  LayoutRebuilder::markLayoutForRebuild(rectOf(this));
}

void ContentSizeFitter::onEnable() { setDirty(); }
// Skips the enabled check of setDirty for the same reason as LayoutElement::onDisable.
void ContentSizeFitter::onDisable() { LayoutRebuilder::markLayoutForRebuild(rectOf(this)); }
// Without the flag, a fit that changes the size could queue the next rebuild, which fits again.
void ContentSizeFitter::onRectTransformDimensionsChange() {
  if (!fitting_) setDirty();
}

// `axis` is 0 for horizontal and 1 for vertical, the same numbering LayoutUtility uses. An
// unconstrained axis keeps its size. Otherwise a minimum of 40 and a preferred size of 25 give 40
// in both modes, as the preferred size is never below the minimum. With no usable element on the
// object the size becomes 0.
void ContentSizeFitter::fitAlongAxis(int axis) {
  RectTransform* rect = rectOf(this);
  if (!rect || fit_[axis] == FitMode::Unconstrained) return;
  float size = fit_[axis] == FitMode::MinSize ? LayoutUtility::getMinSize(rect, axis)
                                              : LayoutUtility::getPreferredSize(rect, axis);
  fitting_ = true;
  rect->setSizeWithCurrentAnchors(axis == 0 ? RectTransform::Axis::Horizontal : RectTransform::Axis::Vertical, size);
  fitting_ = false;
}

// ---- AspectRatioFitter -------------------------------------------------------------------------

void AspectRatioFitter::setAspectMode(AspectMode v) {
  if (mode_ == v) return;
  mode_ = v;
  setDirty();
}

// An unusable ratio is reported but still stored; fit() returns early for as long as it is there,
// which is what leaves the rectangle alone.
void AspectRatioFitter::setAspectRatio(float v) {
  if (!(v > 0) || !std::isfinite(v))
    Log::warning("Layout: an aspect ratio must be a positive finite number; the rectangle is left as it is", this);
  if (ratio_ == v) return;
  ratio_ = v;
  setDirty();
}

void AspectRatioFitter::setDirty() {
  if (!isActiveAndEnabled()) return;
  LayoutRebuilder::markLayoutForRebuild(rectOf(this));
}

void AspectRatioFitter::onEnable() { setDirty(); }
void AspectRatioFitter::onDisable() { LayoutRebuilder::markLayoutForRebuild(rectOf(this)); }
void AspectRatioFitter::onTransformParentChanged() { setDirty(); }
// Reacts to changes from outside only; those made by fit() arrive with the flag up.
void AspectRatioFitter::onRectTransformDimensionsChange() {
  if (!fitting_) setDirty();
}

// Two modes derive one side from the other: with a ratio of 2, a width of 200 gives a height of
// 100, and a height of 200 gives a width of 400. The two parent modes set both sides, along with
// the anchors and the position.
void AspectRatioFitter::fit() {
  RectTransform* rect = rectOf(this);
  if (!rect || mode_ == AspectMode::None || !(ratio_ > 0) || !std::isfinite(ratio_)) return;
  fitting_ = true;
  Rect own = rect->rect();
  switch (mode_) {
    case AspectMode::WidthControlsHeight:
      rect->setSizeWithCurrentAnchors(RectTransform::Axis::Vertical, own.width / ratio_);
      break;
    case AspectMode::HeightControlsWidth:
      rect->setSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, own.height * ratio_);
      break;
    case AspectMode::FitInParent:
    case AspectMode::EnvelopeParent: {
      auto* parent = dynamic_cast<RectTransform*>(rect->parent());
      // Without a rect parent the size counts as zero, which makes the size delta below zero too.
      Vector2 p = parent ? Vector2{parent->rect().width, parent->rect().height} : Vector2{0, 0};
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        Log::warning("Layout: the parent's size is not a finite number; the aspect fitter leaves the rectangle", this);
        // Leaves the switch rather than the function, so that `fitting_` is still reset; otherwise
        // later outside changes would be ignored.
        break;
      }
      // Fitting inside: the side that runs out first decides; enveloping: the other one.
      bool heightDecides = (p.y * ratio_ < p.x) != (mode_ == AspectMode::EnvelopeParent);
      // For a 400 x 200 parent and a ratio of 1, the height times the ratio is 200, less than 400.
      // Fitting inside therefore takes the height and gives 200 x 200, while enveloping takes the
      // width and gives 400 x 400.
      Vector2 size = heightDecides ? Vector2{p.y * ratio_, p.y} : Vector2{p.x, p.x / ratio_};
      rect->setAnchorMin({0, 0});
      rect->setAnchorMax({1, 1});
      rect->setAnchoredPosition({0, 0});
      // With the anchors on the parent's corners, the size delta is the difference from the
      // parent's size: (-200, 0) for the fitted square above and (0, 200) for the enveloping one.
      rect->setSizeDelta({size.x - p.x, size.y - p.y});
      break;
    }
    default: break;
  }
  fitting_ = false;
}

// ---- Template registration ----------------------------------------------------------------------

namespace {

// Holds the properties shared by the row, column and grid groups. The builder is taken as an
// rvalue so that the result of add() can be passed straight in.
template <class G>
void addGroupFields(ComponentTypeBuilder<G>&& b) {
  b.template property<RectOffset>("padding", &G::padding, &G::setPadding, "space kept free inside the rectangle")
      .template property<TextAnchor>("childAlignment", &G::childAlignment, &G::setChildAlignment,
                                     "where children sit when they do not fill the space");
}

template <class G>
void addRowFields(ComponentTypeBuilder<G>&& b) {
  // The shared properties go in through a second builder for the same type, so this relies on
  // add() being callable more than once per type. The grid registration below does the same.
  addGroupFields(ComponentRegistry::add<G>());
  b.template property<float>("spacing", &G::spacing, &G::setSpacing, "space between children")
      .template property<bool>("childForceExpandWidth", &G::childForceExpandWidth, &G::setChildForceExpandWidth)
      .template property<bool>("childForceExpandHeight", &G::childForceExpandHeight, &G::setChildForceExpandHeight)
      .template property<bool>("childControlWidth", &G::childControlWidth, &G::setChildControlWidth)
      .template property<bool>("childControlHeight", &G::childControlHeight, &G::setChildControlHeight)
      .template property<bool>("childScaleWidth", &G::childScaleWidth, &G::setChildScaleWidth)
      .template property<bool>("childScaleHeight", &G::childScaleHeight, &G::setChildScaleHeight)
      .template property<bool>("reverseArrangement", &G::reverseArrangement, &G::setReverseArrangement);
}

}  // namespace

// The static's initializer runs on the first call only, so repeated calls register nothing twice.
void registerLayoutComponents() {
  static const bool once = [] {
    addRowFields(ComponentRegistry::add<HorizontalLayoutGroup>());
    addRowFields(ComponentRegistry::add<VerticalLayoutGroup>());
    // The grid takes just the shared properties, not the row ones: its spacing is a Vector2 with
    // one value per axis, where rows and columns use a single float.
    addGroupFields(ComponentRegistry::add<GridLayoutGroup>());
    using Grid = GridLayoutGroup;
    ComponentRegistry::add<Grid>()
        .property<Grid::Corner>("startCorner", &Grid::startCorner, &Grid::setStartCorner)
        .property<Grid::Axis>("startAxis", &Grid::startAxis, &Grid::setStartAxis)
        .property<Vector2>("cellSize", &Grid::cellSize, &Grid::setCellSize)
        .property<Vector2>("spacing", &Grid::spacing, &Grid::setSpacing)
        .property<Grid::Constraint>("constraint", &Grid::constraint, &Grid::setConstraint)
        .property<int32_t>("constraintCount", &Grid::constraintCount, &Grid::setConstraintCount);
    using E = LayoutElement;
    ComponentRegistry::add<E>()
        .property<bool>("ignoreLayout", &E::ignoreLayout, &E::setIgnoreLayout)
        .property<float>("minWidth", &E::minWidth, &E::setMinWidth, "-1: not set")
        .property<float>("minHeight", &E::minHeight, &E::setMinHeight, "-1: not set")
        .property<float>("preferredWidth", &E::preferredWidth, &E::setPreferredWidth, "-1: not set")
        .property<float>("preferredHeight", &E::preferredHeight, &E::setPreferredHeight, "-1: not set")
        .property<float>("flexibleWidth", &E::flexibleWidth, &E::setFlexibleWidth, "-1: not set")
        .property<float>("flexibleHeight", &E::flexibleHeight, &E::setFlexibleHeight, "-1: not set")
        .property<int32_t>("layoutPriority", &E::layoutPriority, &E::setLayoutPriority);
    using F = ContentSizeFitter;
    ComponentRegistry::add<F>()
        .property<F::FitMode>("horizontalFit", &F::horizontalFit, &F::setHorizontalFit)
        .property<F::FitMode>("verticalFit", &F::verticalFit, &F::setVerticalFit);
    using A = AspectRatioFitter;
    ComponentRegistry::add<A>()
        .property<A::AspectMode>("aspectMode", &A::aspectMode, &A::setAspectMode)
        .property<float>("aspectRatio", &A::aspectRatio, &A::setAspectRatio, "width / height");
    return true;
  }();
  (void)once;
}

}  // namespace engine::ui
