/*
 * Turns size requests into a layout in two stages. A change climbs to the topmost group of its
 * chain and queues that root; a rebuild then walks the tree four times, gathering sizes children
 * first and applying them parents first, the whole horizontal axis before the vertical one. Both
 * walks and the size queries look only at components that are usable at that moment, so disabling
 * one takes it out of the next walk. The roots in progress are kept on a shared stack, which lets
 * callers ask whether a change comes from a rebuild that is still running.
 */
#include "engine/ui/Layout.h"

#include <cmath>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/ui/CanvasUpdate.h"

namespace engine::ui {

namespace {

// Only a Behaviour can be switched off; any other component has no such state and counts as
// usable.
bool usable(Component* c) {
  if (!c->type().isA(Behaviour::staticType())) return true;
  return static_cast<Behaviour*>(c)->isActiveAndEnabled();
}

// The component as interface I, or null. Whether a component implements I depends on its
// dynamic type alone, so each type is asked of dynamic_cast once and the ones without I are
// answered from that (layout marks ask this of every component up the parent chain).
template <class I>
I* as(Component* c) {
  // There is one map per interface and per thread, so lookups need no lock.
  static thread_local std::unordered_map<const std::type_info*, bool> implements;
  const std::type_info* type = &typeid(*c);
  auto it = implements.find(type);
  if (it == implements.end()) it = implements.emplace(type, dynamic_cast<I*>(c) != nullptr).first;
  return it->second ? dynamic_cast<I*>(c) : nullptr;
}

RectTransform* asRect(Transform* t) {
  return t && t->type().isA(RectTransform::staticType()) ? static_cast<RectTransform*>(t) : nullptr;
}

// Returns borrowed pointers in component order, valid only as long as the components stay on the
// object. A null transform gives an empty list.
template <class I>
std::vector<I*> interfacesOn(const Transform* t) {
  std::vector<I*> out;
  if (!t) return out;
  for (auto& c : t->gameObject()->components())
    if (auto* i = as<I>(c.get()); i && usable(c.get())) out.push_back(i);
  return out;
}

template <class I>
bool has(const Transform* t) {
  if (!t) return false;
  for (auto& c : t->gameObject()->components())
    if (as<I>(c.get()) && usable(c.get())) return true;
  return false;
}

// Children run before the elements of this object, so a group that sums up its children reads
// values already refreshed in this pass.
template <class F>
void calculate(RectTransform* rect, F&& action) {
  if (!rect || !rect->gameObject()->activeInHierarchy()) return;
  auto elements = interfacesOn<ILayoutElement>(rect);
  // Without elements or a group here the subtree has no part in this layout (controllers further
  // down are roots of their own).
  if (elements.empty() && !has<ILayoutGroup>(rect)) return;
  for (int i = 0; i < rect->childCount(); ++i) calculate(asRect(rect->getChild(i)), action);
  for (auto* e : elements) action(*e);
}

// Goes top down, the reverse of calculate: a parent has set its children's sizes before their own
// controllers run. The descent ends at the first object without a usable controller.
template <class F>
void control(RectTransform* rect, F&& action) {
  if (!rect || !rect->gameObject()->activeInHierarchy()) return;
  auto controllers = interfacesOn<ILayoutController>(rect);
  if (controllers.empty()) return;
  // Fitters size this rect before the groups place its children.
  for (auto* c : controllers)
    if (dynamic_cast<ILayoutSelfController*>(c)) action(*c);
  for (auto* c : controllers)
    if (!dynamic_cast<ILayoutSelfController*>(c)) action(*c);
  for (int i = 0; i < rect->childCount(); ++i) control(asRect(rect->getChild(i)), action);
}

// The highest priority that gives a value wins, and the largest value wins within one priority.
// With 50 at priority 0, -1 at priority 1 and 80 at priority 0 the result is 80: the -1 is skipped
// without raising `best`, so the lower priority still counts.
template <class P>
float layoutProperty(RectTransform* rect, P&& property, float fallback) {
  float value = fallback;
  int best = INT32_MIN;
  for (auto* e : interfacesOn<ILayoutElement>(rect)) {
    int priority = e->layoutPriority();
    if (priority < best) continue;
    float v = property(*e);
    if (std::isinf(v)) {
      Log::warning("Layout: an element reports an infinite size; it is ignored", rect);
      continue;
    }
    if (!(v >= 0)) continue;  // not given (also NaN)
    if (priority > best) {
      value = v;
      best = priority;
    } else if (v > value) {
      value = v;
    }
  }
  return value;
}

}  // namespace

// With group A over group B over a text, a change in the text queues A. A parent whose group is
// disabled breaks the chain, and the climb stops below it.
void LayoutRebuilder::markLayoutForRebuild(RectTransform* rect) {
  if (!rect || !rect->gameObject() || rect->gameObject()->isDestroying()) return;
  RectTransform* root = rect;
  while (true) {
    auto* parent = asRect(root->parent());
    if (!parent || !has<ILayoutGroup>(parent)) break;
    root = parent;
  }
  // No group above and no controller here means nobody would place anything, so nothing is queued.
  if (root == rect && !has<ILayoutController>(rect)) return;
  CanvasUpdate::queueLayoutRebuild(root);
}

namespace {
// The roots being rebuilt, innermost last (a controller may force another rebuild).
std::vector<const RectTransform*> g_rebuilding;
}  // namespace

// Searches the whole stack, since an outer root is still in progress while a nested rebuild runs.
bool LayoutRebuilder::rebuilding(const RectTransform* root) {
  for (const RectTransform* r : g_rebuilding)
    if (r == root) return true;
  return false;
}

// Starts at `rect` itself and doesn't climb to the layout root. Widths are final before the
// vertical passes, so an element whose height depends on its width, such as wrapped text, can read
// it.
void LayoutRebuilder::forceRebuildLayoutImmediate(RectTransform* rect) {
  if (!rect) return;
  struct Mark {
    explicit Mark(const RectTransform* r) { g_rebuilding.push_back(r); }
    // Popping in the destructor keeps the stack balanced even if a controller throws.
    ~Mark() { g_rebuilding.pop_back(); }
  } mark(rect);
  calculate(rect, [](ILayoutElement& e) { e.calculateLayoutInputHorizontal(); });
  control(rect, [](ILayoutController& c) { c.setLayoutHorizontal(); });
  calculate(rect, [](ILayoutElement& e) { e.calculateLayoutInputVertical(); });
  control(rect, [](ILayoutController& c) { c.setLayoutVertical(); });
}

float LayoutUtility::getMinSize(RectTransform* rect, int axis) {
  return axis == 0 ? layoutProperty(
                         rect, [](ILayoutElement& e) { return e.minWidth(); }, 0)
                   : layoutProperty(
                         rect, [](ILayoutElement& e) { return e.minHeight(); }, 0);
}

// A minimum of 100 with a preferred size of 60 gives 100.
float LayoutUtility::getPreferredSize(RectTransform* rect, int axis) {
  float min = getMinSize(rect, axis);
  float preferred = axis == 0 ? layoutProperty(
                                    rect, [](ILayoutElement& e) { return e.preferredWidth(); }, 0)
                              : layoutProperty(
                                    rect, [](ILayoutElement& e) { return e.preferredHeight(); }, 0);
  return preferred > min ? preferred : min;
}

// Elements answering -1 are skipped, so the result is 0 and not -1 when none gives a flexible
// size.
float LayoutUtility::getFlexibleSize(RectTransform* rect, int axis) {
  return axis == 0 ? layoutProperty(
                         rect, [](ILayoutElement& e) { return e.flexibleWidth(); }, 0)
                   : layoutProperty(
                         rect, [](ILayoutElement& e) { return e.flexibleHeight(); }, 0);
}

}  // namespace engine::ui
