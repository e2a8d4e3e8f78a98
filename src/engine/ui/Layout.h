#pragma once
// Auto layout: what an element asks for and who places it.
//
// A layout element (text, image, LayoutElement, a layout group) reports minimum, preferred and
// flexible sizes per axis; a layout controller (layout groups, ContentSizeFitter,
// AspectRatioFitter) sets sizes and positions of rect transforms from them. Changes mark the
// nearest layout root dirty; the rebuild pass of the frame (before drawing) first asks every
// element for its horizontal sizes bottom up, lets the controllers set widths top down, then does
// the same for the vertical axis. A value of -1 means "not given" (another element decides).
#include "engine/core/RectTransform.h"

namespace engine::ui {

// Implemented by components that take part in auto layout as elements.
class ILayoutElement {
 public:
  virtual ~ILayoutElement() = default;
  // Called before the widths (resp. heights) are read, children first.
  virtual void calculateLayoutInputHorizontal() {}
  virtual void calculateLayoutInputVertical() {}
  virtual float minWidth() const { return 0; }
  virtual float preferredWidth() const { return 0; }
  virtual float flexibleWidth() const { return -1; }
  virtual float minHeight() const { return 0; }
  virtual float preferredHeight() const { return 0; }
  virtual float flexibleHeight() const { return -1; }
  // Among several elements on one object, each property comes from the one with the highest
  // priority that gives it (>= 0 for min / preferred, > 0 or 0 for flexible).
  virtual int layoutPriority() const { return 0; }
};

// Implemented by components that place rect transforms (themselves or their children).
class ILayoutController {
 public:
  virtual ~ILayoutController() = default;
  virtual void setLayoutHorizontal() = 0;
  virtual void setLayoutVertical() = 0;
};
// A controller that places its own rect transform (fitters) rather than its children.
class ILayoutSelfController : public ILayoutController {};
// A controller that places its children (layout groups); a chain of these up the tree forms one
// layout root.
class ILayoutGroup : public ILayoutController {};
// Implemented by elements that a layout group must leave alone (LayoutElement.ignoreLayout).
class ILayoutIgnorer {
 public:
  virtual ~ILayoutIgnorer() = default;
  virtual bool ignoreLayout() const = 0;
};

// The rebuild pass and the queries over the elements of an object.
struct LayoutRebuilder {
  // Marks the layout root of `rect` (the highest ancestor in an unbroken chain of layout groups,
  // or `rect` itself) for the next rebuild pass.
  static void markLayoutForRebuild(RectTransform* rect);
  // Rebuilds the layout under `rect` at once.
  static void forceRebuildLayoutImmediate(RectTransform* rect);
  // Whether the layout rooted at `root` is being rebuilt right now (its own controllers' size
  // changes during the rebuild are already taken into account).
  static bool rebuilding(const RectTransform* root);
};

struct LayoutUtility {
  // axis: 0 horizontal, 1 vertical. The combined value of every active layout element on the
  // rect's object, by priority; 0 (flexible: 0) when there is none.
  static float getMinSize(RectTransform* rect, int axis);
  static float getPreferredSize(RectTransform* rect, int axis);  // max(min, preferred)
  static float getFlexibleSize(RectTransform* rect, int axis);
  static float getMinWidth(RectTransform* rect) { return getMinSize(rect, 0); }
  static float getPreferredWidth(RectTransform* rect) { return getPreferredSize(rect, 0); }
  static float getFlexibleWidth(RectTransform* rect) { return getFlexibleSize(rect, 0); }
  static float getMinHeight(RectTransform* rect) { return getMinSize(rect, 1); }
  static float getPreferredHeight(RectTransform* rect) { return getPreferredSize(rect, 1); }
  static float getFlexibleHeight(RectTransform* rect) { return getFlexibleSize(rect, 1); }
};

}  // namespace engine::ui
