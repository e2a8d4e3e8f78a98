// Auto layout as scripts see it: Engine.UI.LayoutGroup and its row, column and grid groups,
// LayoutElement, the fitters, LayoutRebuilder, LayoutUtility, and the Engine.RectOffset and
// Engine.TextAnchor value types they use.
#include "engine/lua/Class.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/UiBindings.h"

namespace engine::ui {

using engine::lua::defaults;

namespace {

// The braces pass the sides by position, so the parameters must keep the order left, right, top,
// bottom. New(1, 2, 3, 4) gives left 1, right 2, top 3, bottom 4.
RectOffset rectOffsetNew(int32_t left, int32_t right, int32_t top, int32_t bottom) {
  return RectOffset{left, right, top, bottom};
}
// Serves as __eq. Without it Lua compares userdata by identity, and two offsets with the same four
// sides would count as different.
bool rectOffsetEq(const RectOffset& a, const RectOffset& b) { return a == b; }

// These forwarders give the static rebuilder calls one fixed signature to bind, with the rect as
// the only script argument.
void forceRebuild(RectTransform* rect) { LayoutRebuilder::forceRebuildLayoutImmediate(rect); }
void markForRebuild(RectTransform* rect) { LayoutRebuilder::markLayoutForRebuild(rect); }

// The three size functions pass axis on unchanged; its meaning is set by LayoutUtility. The width
// and height functions below answer for one direction and need no axis.
float minSize(RectTransform* rect, int axis) { return LayoutUtility::getMinSize(rect, axis); }
float preferredSize(RectTransform* rect, int axis) { return LayoutUtility::getPreferredSize(rect, axis); }
float flexibleSize(RectTransform* rect, int axis) { return LayoutUtility::getFlexibleSize(rect, axis); }
// These share their names with members of LayoutGroup and LayoutElement. Unqualified, as in the
// LayoutUtility block, the name means this function; the class blocks qualify theirs.
float minWidth(RectTransform* rect) { return LayoutUtility::getMinWidth(rect); }
float preferredWidth(RectTransform* rect) { return LayoutUtility::getPreferredWidth(rect); }
float flexibleWidth(RectTransform* rect) { return LayoutUtility::getFlexibleWidth(rect); }
float minHeight(RectTransform* rect) { return LayoutUtility::getMinHeight(rect); }
float preferredHeight(RectTransform* rect) { return LayoutUtility::getPreferredHeight(rect); }
float flexibleHeight(RectTransform* rect) { return LayoutUtility::getFlexibleHeight(rect); }

}  // namespace

// Engine.TextAnchor is shared with text alignment: whichever area registers first makes it.
void registerTextAnchorBindings(LuaState& s) {
  // The enum has a key of its own, apart from ui.layout and ui.text, because both of those areas
  // call this function. If text comes first, the later call from layout returns here, and the
  // other way round.
  if (!s.registerOnce("enum.TextAnchor")) return;
  s.beginEnum<TextAnchor>("Engine.TextAnchor")
      .value("UpperLeft", TextAnchor::UpperLeft)
      .value("UpperCenter", TextAnchor::UpperCenter)
      .value("UpperRight", TextAnchor::UpperRight)
      .value("MiddleLeft", TextAnchor::MiddleLeft)
      .value("MiddleCenter", TextAnchor::MiddleCenter)
      .value("MiddleRight", TextAnchor::MiddleRight)
      .value("LowerLeft", TextAnchor::LowerLeft)
      .value("LowerCenter", TextAnchor::LowerCenter)
      .value("LowerRight", TextAnchor::LowerRight)
      .endEnum();
}

// Safe to call again for the same state, as the key below stops a second run. Within the function,
// bases come before the classes that derive from them.
void registerLayoutBindings(LuaState& s) {
  if (!s.registerOnce("ui.layout")) return;
  // Behaviour, the base of every component registered below, and the vector types have to be there
  // first.
  engine::lua::registerMathBindings(s);
  engine::lua::registerCoreBindings(s);
  registerLayoutComponents();
  // Makes the values that LayoutGroup.childAlignment takes, unless the text bindings have done so
  // already.
  registerTextAnchorBindings(s);

  // One default for each of the four parameters lets a script leave off any number of trailing
  // arguments: New() is all zeros, and New(5) sets left to 5 and the rest to 0. horizontal and
  // vertical come from member functions, so they are changed only through the four sides.
  s.beginValueType<RectOffset>("Engine.RectOffset")
      .staticFunction<&rectOffsetNew>("New", defaults(0, 0, 0, 0))
      .field<&RectOffset::left>("left")
      .field<&RectOffset::right>("right")
      .field<&RectOffset::top>("top")
      .field<&RectOffset::bottom>("bottom")
      .readonly<&RectOffset::horizontal>("horizontal")
      .readonly<&RectOffset::vertical>("vertical")
      .metamethod<&rectOffsetEq>("__eq")
      .endClass();

  // padding and childAlignment go through setters, so the group learns of a change only when the
  // property itself is assigned. To alter one side, read padding, change it and assign it back: p
  // = group.padding; p.left = 5; group.padding = p. The six sizes are results and read-only.
  s.beginClass<LayoutGroup, Behaviour>("Engine.UI.LayoutGroup")
      .property<&LayoutGroup::padding, &LayoutGroup::setPadding>("padding")
      .property<&LayoutGroup::childAlignment, &LayoutGroup::setChildAlignment>("childAlignment")
      .readonly<&LayoutGroup::minWidth>("minWidth")
      .readonly<&LayoutGroup::preferredWidth>("preferredWidth")
      .readonly<&LayoutGroup::flexibleWidth>("flexibleWidth")
      .readonly<&LayoutGroup::minHeight>("minHeight")
      .readonly<&LayoutGroup::preferredHeight>("preferredHeight")
      .readonly<&LayoutGroup::flexibleHeight>("flexibleHeight")
      .method<&LayoutGroup::calculateLayoutInputHorizontal>("CalculateLayoutInputHorizontal")
      .method<&LayoutGroup::calculateLayoutInputVertical>("CalculateLayoutInputVertical")
      .method<&LayoutGroup::setLayoutHorizontal>("SetLayoutHorizontal")
      .method<&LayoutGroup::setLayoutVertical>("SetLayoutVertical")
      .endClass();

  using HV = HorizontalOrVerticalLayoutGroup;
  // Holds everything the row and column groups have in common. It must be registered between
  // LayoutGroup and those two, which name it as their base.
  s.beginClass<HV, LayoutGroup>("Engine.UI.HorizontalOrVerticalLayoutGroup")
      .property<&HV::spacing, &HV::setSpacing>("spacing")
      .property<&HV::childForceExpandWidth, &HV::setChildForceExpandWidth>("childForceExpandWidth")
      .property<&HV::childForceExpandHeight, &HV::setChildForceExpandHeight>("childForceExpandHeight")
      .property<&HV::childControlWidth, &HV::setChildControlWidth>("childControlWidth")
      .property<&HV::childControlHeight, &HV::setChildControlHeight>("childControlHeight")
      .property<&HV::childScaleWidth, &HV::setChildScaleWidth>("childScaleWidth")
      .property<&HV::childScaleHeight, &HV::setChildScaleHeight>("childScaleHeight")
      .property<&HV::reverseArrangement, &HV::setReverseArrangement>("reverseArrangement")
      .endClass();
  // The row and column groups bind nothing of their own. They are registered so that scripts can
  // name the concrete types, as in AddComponent(typeof(...)), and get the members of the shared
  // base.
  s.beginClass<HorizontalLayoutGroup, HV>("Engine.UI.HorizontalLayoutGroup").endClass();
  s.beginClass<VerticalLayoutGroup, HV>("Engine.UI.VerticalLayoutGroup").endClass();

  using Grid = GridLayoutGroup;
  // Derives from LayoutGroup directly, not from the row and column base, so its spacing is a
  // separate property with its own accessors. The three enums it uses follow, since their names
  // lie inside this class.
  s.beginClass<Grid, LayoutGroup>("Engine.UI.GridLayoutGroup")
      .property<&Grid::startCorner, &Grid::setStartCorner>("startCorner")
      .property<&Grid::startAxis, &Grid::setStartAxis>("startAxis")
      .property<&Grid::cellSize, &Grid::setCellSize>("cellSize")
      .property<&Grid::spacing, &Grid::setSpacing>("spacing")
      .property<&Grid::constraint, &Grid::setConstraint>("constraint")
      .property<&Grid::constraintCount, &Grid::setConstraintCount>("constraintCount")
      .endClass();
  s.beginEnum<Grid::Corner>("Engine.UI.GridLayoutGroup.Corner")
      .value("UpperLeft", Grid::Corner::UpperLeft)
      .value("UpperRight", Grid::Corner::UpperRight)
      .value("LowerLeft", Grid::Corner::LowerLeft)
      .value("LowerRight", Grid::Corner::LowerRight)
      .endEnum();
  s.beginEnum<Grid::Axis>("Engine.UI.GridLayoutGroup.Axis")
      .value("Horizontal", Grid::Axis::Horizontal)
      .value("Vertical", Grid::Axis::Vertical)
      .endEnum();
  // Says how constraintCount is to be read: as a number of columns or of rows. The two properties
  // are assigned separately, so a script that wants a fixed count sets both.
  s.beginEnum<Grid::Constraint>("Engine.UI.GridLayoutGroup.Constraint")
      .value("Flexible", Grid::Constraint::Flexible)
      .value("FixedColumnCount", Grid::Constraint::FixedColumnCount)
      .value("FixedRowCount", Grid::Constraint::FixedRowCount)
      .endEnum();

  using E = LayoutElement;
  // A component of its own, not a group. It uses the size names of LayoutGroup, but here they are
  // writable: a script states the sizes, where a group reports the ones it worked out.
  s.beginClass<E, Behaviour>("Engine.UI.LayoutElement")
      .property<&E::ignoreLayout, &E::setIgnoreLayout>("ignoreLayout")
      .property<&E::minWidth, &E::setMinWidth>("minWidth")
      .property<&E::minHeight, &E::setMinHeight>("minHeight")
      .property<&E::preferredWidth, &E::setPreferredWidth>("preferredWidth")
      .property<&E::preferredHeight, &E::setPreferredHeight>("preferredHeight")
      .property<&E::flexibleWidth, &E::setFlexibleWidth>("flexibleWidth")
      .property<&E::flexibleHeight, &E::setFlexibleHeight>("flexibleHeight")
      .property<&E::layoutPriority, &E::setLayoutPriority>("layoutPriority")
      .endClass();

  using F = ContentSizeFitter;
  // Binds only the two SetLayout methods, without the CalculateLayoutInput pair that LayoutGroup
  // has. Each direction has its own fit mode, so one can be fitted while the other is left
  // Unconstrained.
  s.beginClass<F, Behaviour>("Engine.UI.ContentSizeFitter")
      .property<&F::horizontalFit, &F::setHorizontalFit>("horizontalFit")
      .property<&F::verticalFit, &F::setVerticalFit>("verticalFit")
      .method<&F::setLayoutHorizontal>("SetLayoutHorizontal")
      .method<&F::setLayoutVertical>("SetLayoutVertical")
      .endClass();
  s.beginEnum<F::FitMode>("Engine.UI.ContentSizeFitter.FitMode")
      .value("Unconstrained", F::FitMode::Unconstrained)
      .value("MinSize", F::FitMode::MinSize)
      .value("PreferredSize", F::FitMode::PreferredSize)
      .endEnum();

  using A = AspectRatioFitter;
  // Has one mode for both directions, unlike ContentSizeFitter, because width and height are tied
  // together by aspectRatio.
  s.beginClass<A, Behaviour>("Engine.UI.AspectRatioFitter")
      .property<&A::aspectMode, &A::setAspectMode>("aspectMode")
      .property<&A::aspectRatio, &A::setAspectRatio>("aspectRatio")
      .method<&A::setLayoutHorizontal>("SetLayoutHorizontal")
      .method<&A::setLayoutVertical>("SetLayoutVertical")
      .endClass();
  s.beginEnum<A::AspectMode>("Engine.UI.AspectRatioFitter.AspectMode")
      .value("None", A::AspectMode::None)
      .value("WidthControlsHeight", A::AspectMode::WidthControlsHeight)
      .value("HeightControlsWidth", A::AspectMode::HeightControlsWidth)
      .value("FitInParent", A::AspectMode::FitInParent)
      .value("EnvelopeParent", A::AspectMode::EnvelopeParent)
      .endEnum();

  // This and LayoutUtility have no base class and only static functions, so scripts call them on
  // the type and pass the RectTransform as the first argument.
  s.beginClass<LayoutRebuilder>("Engine.UI.LayoutRebuilder")
      .staticFunction<&forceRebuild>("ForceRebuildLayoutImmediate")
      .staticFunction<&markForRebuild>("MarkLayoutForRebuild")
      .endClass();
  s.beginClass<LayoutUtility>("Engine.UI.LayoutUtility")
      .staticFunction<&minSize>("GetMinSize")
      .staticFunction<&preferredSize>("GetPreferredSize")
      .staticFunction<&flexibleSize>("GetFlexibleSize")
      .staticFunction<&minWidth>("GetMinWidth")
      .staticFunction<&preferredWidth>("GetPreferredWidth")
      .staticFunction<&flexibleWidth>("GetFlexibleWidth")
      .staticFunction<&minHeight>("GetMinHeight")
      .staticFunction<&preferredHeight>("GetPreferredHeight")
      .staticFunction<&flexibleHeight>("GetFlexibleHeight")
      .endClass();
}

}  // namespace engine::ui
