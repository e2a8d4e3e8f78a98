/*
 * Provides helpers for searching object trees, fading, tweening, rectangle layout and script-bound
 * components. The helpers mostly accept a null object and then do nothing or return an empty
 * result. Fades gather their targets through one pair of filters, so an enabled DontFade shields a
 * whole subtree, and FadeToThisAlpha caps the end value. The rectangle setters change an anchor or
 * pivot and then correct the position, so that the rectangle stays where it was on screen, up to
 * rounding. The blinking component keeps its own routine and tween, which start on enable and end
 * on disable.
 */
#include "ui/extensions/MyExtensions.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/render/Renderers.h"
#include "engine/tween/Ease.h"
#include "engine/tween/Shortcuts.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"
#include "script/LuaMono.h"

namespace halvorn {
namespace {

using engine::GameObject;
using engine::RectTransform;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;

// Axis 0 is x and any other value is y, so callers check the axis first where it comes from
// outside.
float& at(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float at(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }

void resetLocalFrame(Transform* t) {
  t->setLocalPosition(Vector3{0, 0, 0});
  t->setLocalRotation(engine::Quaternion::identity());
  t->setLocalScale(Vector3{1, 1, 1});
}

// An enabled DontFade on the object or one of its ancestors.
bool fadeExcluded(const GameObject* g) {
  // The walk starts at the object itself and goes up to the root, so one enabled DontFade on a
  // panel covers everything under it.
  for (; g; g = g->parentObject())
    for (DontFade* d : g->getComponents<DontFade>())
      if (d->enabled()) return true;
  return false;
}

std::vector<engine::ui::Graphic*> fadedGraphics(GameObject* go) {
  std::vector<engine::ui::Graphic*> out;
  if (!go) return out;
  for (auto* g : go->getComponentsInChildren<engine::ui::Graphic>(true))
    if (!fadeExcluded(g->gameObject())) out.push_back(g);
  return out;
}

std::vector<engine::render::Renderer*> fadedRenderers(GameObject* go) {
  std::vector<engine::render::Renderer*> out;
  if (!go) return out;
  for (auto* r : go->getComponentsInChildren<engine::render::Renderer>(true))
    if (!fadeExcluded(r->gameObject())) out.push_back(r);
  return out;
}

// Appends in depth-first order, each match before the matches inside it; t itself is not tested.
// The search goes on below a match, so nested objects of the same name are all found.
void collectNamed(const Transform* t, std::string_view name, std::vector<Transform*>& out) {
  for (int i = 0; i < t->childCount(); ++i) {
    Transform* child = t->getChild(i);
    if (child->gameObject()->name() == name) out.push_back(child);
    collectNamed(child, name, out);
  }
}

// Null both for a root and for a parent that is a plain Transform, which has no rectangle to
// measure against.
RectTransform* parentRect(const RectTransform* rect) {
  return rect->parent() ? dynamic_cast<RectTransform*>(rect->parent()) : nullptr;
}

// Rectangles under a canvas that does not render in world space move by whole canvas units.
bool onScreenCanvas(const RectTransform* rect) {
  auto* canvas = rect->gameObject()->getComponentInParent<engine::ui::Canvas>(true);
  return canvas && canvas->renderMode() != engine::ui::RenderMode::WorldSpace;
}

// Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. Round() below differs, taking
// 2.5 to 3.
float roundHalfEven(float v) {
  // nearbyint follows the thread's current rounding mode, so the mode is set for this call and
  // then put back for other code.
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  float r = std::nearbyint(v);
  std::fesetround(mode);
  return r;
}

void setAnchorAxis(RectTransform* rect, int axis, bool isMax, float value) {
  if (isMax) {
    Vector2 a = rect->anchorMax();
    at(a, axis) = value;
    rect->setAnchorMax(a);
  } else {
    Vector2 a = rect->anchorMin();
    at(a, axis) = value;
    rect->setAnchorMin(a);
  }
}

// The corner a pivot change is measured against (see SetPivotSmart).
Vector3 referenceCorner(const RectTransform* rect, bool parentSpace) {
  // This form adds the rectangle's origin to the local position and so leaves rotation and scale
  // out; the other form takes the real world corner back into the parent's frame and includes
  // them.
  if (parentSpace) {
    engine::Rect r = rect->rect();
    return Vector3{r.x, r.y, 0} + rect->localPosition();
  }
  Vector3 corner = rect->getWorldCorners()[0];
  return rect->parent() ? rect->parent()->inverseTransformPoint(corner) : corner;
}

// The tweens act on local position while callers think in anchored position. The rectangle is
// moved to its goal for a moment to read the matching local coordinate, then moved back before the
// tween is made.
MyExtensions::TweenPtr moveDelta(RectTransform* rt, int axis, float delta, float duration, bool snapping) {
  if (!rt) return nullptr;
  Vector2 anchored = rt->anchoredPosition();
  Vector2 shifted = anchored;
  at(shifted, axis) += delta;
  rt->setAnchoredPosition(shifted);
  Vector3 target = rt->localPosition();
  rt->setAnchoredPosition(anchored);
  return axis == 0 ? MyExtensions::TweenPtr(engine::tween::doLocalMoveX(rt, target.x, duration, snapping))
                   : MyExtensions::TweenPtr(engine::tween::doLocalMoveY(rt, target.y, duration, snapping));
}

}  // namespace

// ---- FadeInOut ----

void FadeInOut::awake() {
  // Without a graphic there is nothing to blink, so the component turns itself off.
  graphic_ = gameObject()->getComponent<engine::ui::Graphic>();
  if (!graphic_) {
    setEnabled(false);
    return;
  }
  // This alpha is the upper end of the blink and the value restored on each enable.
  currAlpha = graphic_->color().a;
}

void FadeInOut::onEnable() {
  // Needed even though awake() disables the component, because MyExtensions::FadeInOut() can
  // enable it again.
  if (!graphic_) return;
  // A disable can stop a fade halfway, so the starting alpha is put back before the loop begins.
  MyExtensions::SetAlpha(graphic_.get(), currAlpha);
  routine_ = startRoutine(loop());
}

// Stopping the routine does not end the tween it started, so the tween is killed separately;
// otherwise a running fade would go on changing the alpha.
void FadeInOut::onDisable() {
  if (routine_) stopRoutine(routine_);
  routine_ = 0;
  if (graphic_)
    if (auto* tweens = engine::tween::TweenManager::current()) tweens->kill(graphic_.get());
}

// Each wait is twice the fade, leaving a hold as long as the fade itself. With Interval 0.5 the
// graphic fades out until 0.5 s, stays hidden until 1 s, fades in until 1.5 s and stays visible
// until 2 s.
engine::Routine FadeInOut::loop() {
  // The waits and the tweens take the same RealTime flag; on different clocks they would drift
  // apart when game time is scaled.
  auto wait = [this](float s) { return RealTime ? engine::Wait::realSeconds(s) : engine::Wait::gameSeconds(s); };
  while (isActiveAndEnabled() && graphic_) {
    engine::tween::doFade(graphic_.get(), 0.f, Interval)->setUpdate(RealTime);
    co_await wait(2 * Interval);
    // The graphic may have gone or the component been switched off during the wait, so both are
    // tested again before use.
    if (!isActiveAndEnabled() || !graphic_) co_return;
    engine::tween::doFade(graphic_.get(), currAlpha, Interval)->setUpdate(RealTime);
    co_await wait(2 * Interval);
  }
}

// ---- placement and search ----

void MyExtensions::SetParent(GameObject* go, Transform* par) {
  if (!go) return;
  Transform* t = go->transform();
  t->setParent(par, false);
  resetLocalFrame(t);
  // Done after the reset, because a zero local position is not a zero anchored position when the
  // anchors lie away from the parent's pivot.
  if (auto* rt = dynamic_cast<RectTransform*>(t)) rt->setAnchoredPosition(Vector2{0, 0});
}

void MyExtensions::Identity(Transform* trans) {
  if (trans) resetLocalFrame(trans);
}

// Unlike SetParent, this leaves the anchored position as the reset of the local frame makes it.
void MyExtensions::AddChild(GameObject* go, GameObject* child) {
  if (!go || !child) return;
  child->transform()->setParent(go->transform(), true);
  resetLocalFrame(child->transform());
}

// Depth-first: a child's whole subtree is searched before its next sibling, so a deep match under
// the first child wins over a direct second child. The object itself is not tested.
Transform* MyExtensions::FindInChild(GameObject* go, std::string_view name) {
  if (!go) return nullptr;
  Transform* t = go->transform();
  for (int i = 0; i < t->childCount(); ++i) {
    Transform* child = t->getChild(i);
    if (child->gameObject()->name() == name) return child;
    if (Transform* inside = FindInChild(child->gameObject(), name)) return inside;
  }
  return nullptr;
}

// A null object gives nullopt, while a search without matches gives an empty vector, so callers
// can tell the two apart.
std::optional<std::vector<Transform*>> MyExtensions::FindAllChildrenWithName(GameObject* go, std::string_view name) {
  if (!go) return std::nullopt;
  std::vector<Transform*> out;
  collectNamed(go->transform(), name, out);
  return out;
}

// Gives the same object as FindInChild, since both visit in the same order, but it walks the whole
// tree first.
Transform* MyExtensions::FindFirstChildWithName(Transform* trans, std::string_view name) {
  if (!trans) return nullptr;
  auto all = FindAllChildrenWithName(trans->gameObject(), name);
  return all && !all->empty() ? all->front() : nullptr;
}

std::vector<engine::Component*> MyExtensions::GetComponentsInDirectChildren(Transform* trans,
                                                                            const engine::TypeInfo& type) {
  std::vector<engine::Component*> out;
  if (!trans) return out;
  for (int i = 0; i < trans->childCount(); ++i)
    for (engine::Component* c : trans->getChild(i)->gameObject()->getComponents(type)) out.push_back(c);
  return out;
}

// The search begins at go and ends before root, which is itself not examined. The first object
// holding the component settles the result: if that object is inactive and includeInactive is
// false, the answer is null and no higher ancestor is tried.
engine::Component* MyExtensions::GetComponentInParent(GameObject* go, const engine::TypeInfo& type,
                                                      bool includeInactive, Transform* root) {
  for (GameObject* g = go; g && (!root || g->transform() != root); g = g->parentObject())
    if (engine::Component* c = g->getComponent(type)) return includeInactive || g->activeInHierarchy() ? c : nullptr;
  return nullptr;
}

engine::Component* MyExtensions::GetOrAddComponent(GameObject* go, const engine::TypeInfo* type) {
  if (!go || !type) return nullptr;
  if (engine::Component* c = go->getComponent(*type)) return c;
  return go->addComponent(*type);
}

void MyExtensions::DestroyIfExist(GameObject* go, const engine::TypeInfo& type) {
  if (!go) return;
  if (engine::Component* c = go->getComponent(type)) engine::destroy(c);
}

// ---- alpha and fades ----

void MyExtensions::SetAlpha(engine::Material* material, float alpha) {
  if (!material) return;
  // The colour is read first so that red, green and blue survive the change of alpha.
  engine::Color c = material->color();
  c.a = alpha;
  material->setColor(c);
}

void MyExtensions::SetAlpha(engine::ui::Graphic* graphic, float alpha) {
  if (!graphic) return;
  engine::Color c = graphic->color();
  c.a = alpha;
  graphic->setColor(c);
}

// Sets the exact alpha given; the FadeToThisAlpha cap applies in FadeTo but not here.
void MyExtensions::SetToAlpha(GameObject* go, float alpha) {
  for (auto* r : fadedRenderers(go)) SetAlpha(r->material(), alpha);
  for (auto* g : fadedGraphics(go)) SetAlpha(g, alpha);
}

void MyExtensions::SetToColor(GameObject* go, engine::Color color) {
  if (!go) return;
  // Unlike the fades, only a DontFade on the renderer's own object excludes it, enabled or not.
  for (auto* r : go->getComponentsInChildren<engine::render::Renderer>(true))
    if (!r->getComponent<DontFade>()) r->material()->setColor(color);
}

// Starts from fully transparent whatever the present alpha, then rises to 1 or to the object's
// cap.
void MyExtensions::FadeIn(GameObject* go, float duration, Callback onComplete) {
  SetToAlpha(go, 0.f);
  FadeTo(go, 1.f, duration, std::move(onComplete));
}

void MyExtensions::FadeOut(GameObject* go, float duration, Callback onComplete) {
  FadeTo(go, 0.f, duration, std::move(onComplete));
}

void MyExtensions::FadeTo(GameObject* go, float alpha, float duration, Callback onComplete) {
  TweenPtr last;
  // Renderers first, so that a graphic's tween, when there is one, is the last made.
  for (auto* r : fadedRenderers(go)) last = engine::tween::doFade(r->material(), GetFadeToAlpha(r, alpha), duration);
  for (auto* g : fadedGraphics(go)) last = engine::tween::doFade(g, GetFadeToAlpha(g, alpha), duration);
  // The tweens share one duration, so the callback is attached to the last one instead of to each,
  // and runs once. When nothing was found to fade there is no tween and the callback is not
  // called.
  if (last && onComplete) last->onComplete(std::move(onComplete));
}

// The cap only lowers a target: with ToAlpha 0.4, a fade to 1 ends at 0.4 and a fade to 0 still
// ends at 0.
float MyExtensions::GetFadeToAlpha(const engine::Component* comp, float alpha) {
  if (!comp) return alpha;
  if (auto* cap = comp->getComponent<FadeToThisAlpha>()) return std::min(alpha, cap->ToAlpha);
  return alpha;
}

void MyExtensions::FadeInOut(GameObject* go, float interval) {
  if (!go) return;
  // The qualified name is needed because inside MyExtensions a plain FadeInOut means this
  // function. On a component that is already blinking, the new Interval is picked up as the loop
  // next reads it.
  auto* f = go->getOrAddComponent<halvorn::FadeInOut>();
  f->Interval = interval;
  f->setEnabled(true);
}

// The component is disabled, not removed, so it keeps the alpha it recorded for a later restart.
void MyExtensions::StopFadeInOut(GameObject* go) {
  if (!go) return;
  if (auto* f = go->getComponent<halvorn::FadeInOut>()) f->setEnabled(false);
}

// ---- tweens ----

MyExtensions::TweenPtr MyExtensions::DoMoveDeltaX(RectTransform* rt, float delta, float duration, bool snapping) {
  return moveDelta(rt, 0, delta, duration, snapping);
}
MyExtensions::TweenPtr MyExtensions::DoMoveDeltaY(RectTransform* rt, float delta, float duration, bool snapping) {
  return moveDelta(rt, 1, delta, duration, snapping);
}
// The goal is an anchored coordinate, turned into a distance: from 30 to 100 it moves by 70.
MyExtensions::TweenPtr MyExtensions::DoMoveToX(RectTransform* rt, float toX, float duration, bool snapping) {
  if (!rt) return nullptr;
  return moveDelta(rt, 0, toX - rt->anchoredPosition().x, duration, snapping);
}
MyExtensions::TweenPtr MyExtensions::DoMoveToY(RectTransform* rt, float toY, float duration, bool snapping) {
  if (!rt) return nullptr;
  return moveDelta(rt, 1, toY - rt->anchoredPosition().y, duration, snapping);
}

MyExtensions::TweenPtr MyExtensions::DoText(engine::ui::Text* text, std::string content, float duration,
                                            Callback onComplete) {
  if (!text) return nullptr;
  TweenPtr t = engine::tween::doText(text, std::move(content), duration, true);
  // Linear easing makes the text appear at an even pace.
  t->setEase(engine::tween::Ease::Linear);
  if (onComplete) t->onComplete(std::move(onComplete));
  return t;
}

// ---- rectangles ----

void MyExtensions::SetSize(RectTransform* trans, Vector2 newSize) {
  if (!trans) return;
  // The size change is shared out by the pivot, so the pivot point stays in place. Going from
  // width 100 to 140 with pivot 0.25, the left edge moves out by 10 and the right edge by 30.
  engine::Rect r = trans->rect();
  Vector2 delta{newSize.x - r.width, newSize.y - r.height};
  Vector2 pivot = trans->pivot();
  Vector2 min = trans->offsetMin(), max = trans->offsetMax();
  trans->setOffsetMin(Vector2{min.x - delta.x * pivot.x, min.y - delta.y * pivot.y});
  trans->setOffsetMax(Vector2{max.x + delta.x * (1 - pivot.x), max.y + delta.y * (1 - pivot.y)});
}

void MyExtensions::setPivot(RectTransform* trans, Vector2 pivot) {
  if (!trans) return;
  (void)SetPivotSmart(trans, pivot.x, 0, true, false);
  (void)SetPivotSmart(trans, pivot.y, 1, true, false);
}

void MyExtensions::setAnchorMin(RectTransform* trans, Vector2 anchor) { SetAnchorPointSmart(trans, anchor, false); }
void MyExtensions::setAnchorMax(RectTransform* trans, Vector2 anchor) { SetAnchorPointSmart(trans, anchor, true); }

// The two axes are handled one after the other with the exact value kept. The check of minimum
// against maximum is off, so the anchors can be set in either order.
void MyExtensions::SetAnchorPointSmart(RectTransform* rct, Vector2 anchor, bool isMax) {
  if (!rct) return;
  (void)SetAnchorSmart(rct, anchor.x, 0, isMax, true, true, false, false);
  (void)SetAnchorSmart(rct, anchor.y, 1, isMax, true, true, false, false);
}

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
float MyExtensions::Round(float value) { return std::floor(value + 0.5f); }

// Moves one anchor on one axis. In smart mode it then changes the anchored position and size by
// the opposite amount, so that the edges stay put. The distance p is in the parent's units: with a
// parent 200 wide, moving from 0 to 0.253 gives p = 50.6.
engine::Status MyExtensions::SetAnchorSmart(RectTransform* rect, float value, int axis, bool isMax, bool smart,
                                            bool enforceExactValue, bool enforceMinNoLargerThanMax, bool moveTogether) {
  if (!rect) return {};
  if (axis != 0 && axis != 1) return engine::Error::invalidArgument("SetAnchorSmart: axis must be 0 or 1");
  RectTransform* parent = parentRect(rect);
  // Without a parent rectangle the distance cannot be computed, so only the anchor itself is
  // changed.
  if (!parent) smart = false;
  const float current = at(isMax ? rect->anchorMax() : rect->anchorMin(), axis);
  // Decided from the anchor's old value: one that already lay outside the parent is not forced
  // back into 0 to 1. The small margin absorbs float error.
  const bool insideParent = current >= -0.001f && current <= 1.001f;
  auto limit = [&](float v) {
    if (insideParent) v = std::clamp(v, 0.f, 1.f);
    if (enforceMinNoLargerThanMax) {
      if (isMax)
        v = std::max(v, at(rect->anchorMin(), axis));
      else
        v = std::min(v, at(rect->anchorMax(), axis));
    }
    return v;
  };
  value = limit(value);
  float p = 0;
  if (smart) {
    const engine::Rect pr = parent->rect();
    const float size = axis == 0 ? pr.width : pr.height;
    p = (value - current) * size;
    // On a screen canvas the shift is brought to a whole unit: for p = 50.6, r is 0.4 and p ends
    // as 51.
    const float r = onScreenCanvas(rect) ? roundHalfEven(p) - p : 0.f;
    // The anchor follows the rounded shift only when the exact value is not required: 0.253 + 0.4
    // / 200 = 0.255. The size test prevents a division by zero.
    if (!enforceExactValue && size != 0) {
      value += r / size;
      const float thousandths = value * 1000;
      // Removes float noise near a thousandth: 254.95 is within 0.1 of 255, so the value becomes
      // 0.255.
      if (std::abs(Round(thousandths) - thousandths) < 0.1f) value = Round(thousandths) * 0.001f;
      value = limit(value);
    }
    p += r;
  }
  // Taken after limiting and rounding, so the opposite anchor moves by the distance really
  // applied, not the one requested.
  const float moved = value - current;
  setAnchorAxis(rect, axis, isMax, value);
  if (moveTogether) {
    const float other = at(isMax ? rect->anchorMin() : rect->anchorMax(), axis);
    setAnchorAxis(rect, axis, !isMax, other + moved);
  }
  if (smart) {
    const float pivot = at(rect->pivot(), axis);
    Vector2 anchored = rect->anchoredPosition();
    // Moving one anchor shifts the pivot's reference point by only a part of p. For the maximum
    // anchor with p = 51 and pivot 0.5, the position drops by 25.5 and the size by 51, which
    // leaves both edges where they were. When both anchors move, the full p is taken off and the
    // size stays.
    at(anchored, axis) -= moveTogether ? p : (isMax ? p * pivot : p * (1 - pivot));
    rect->setAnchoredPosition(anchored);
    if (!moveTogether) {
      Vector2 size = rect->sizeDelta();
      at(size, axis) += isMax ? -p : p;
      rect->setSizeDelta(size);
    }
  }
  return {};
}

// Changing the pivot alone would move the rectangle, so a reference corner is measured before and
// after, and the difference is subtracted from the position.
engine::Status MyExtensions::SetPivotSmart(RectTransform* rect, float value, int axis, bool smart, bool parentSpace) {
  if (!rect) return {};
  if (axis != 0 && axis != 1) return engine::Error::invalidArgument("SetPivotSmart: axis must be 0 or 1");
  const Vector3 before = referenceCorner(rect, parentSpace);
  Vector2 pivot = rect->pivot();
  at(pivot, axis) = value;
  rect->setPivot(pivot);
  if (smart) {
    const Vector3 shift = referenceCorner(rect, parentSpace) - before;
    Vector2 anchored = rect->anchoredPosition();
    rect->setAnchoredPosition(Vector2{anchored.x - shift.x, anchored.y - shift.y});
    // Read after the anchored position is corrected, so that writing it back keeps the new x and y
    // and alters only the depth.
    Vector3 position = rect->position();
    position.z -= shift.z;
    rect->setPosition(position);
  }
  return {};
}

// ---- user data and script-bound components ----

void MyExtensions::SetUserData(engine::Component* behaviour, const std::string& key, engine::lua::LuaValue obj) {
  if (!behaviour || !behaviour->gameObject()) return;
  // The values belong to the object, not to the component passed in, so all components on one
  // object share the same keys, and a later write to a key replaces the earlier one.
  behaviour->gameObject()->getOrAddComponent<MonoData>()->dict[key] = std::move(obj);
}

// Reading does not create a MonoData; a missing store and a missing key both give an empty value.
engine::lua::LuaValue MyExtensions::GetUserData(const engine::Component* behaviour, const std::string& key) {
  if (!behaviour) return {};
  auto* data = behaviour->getComponent<MonoData>();
  if (!data) return {};
  auto it = data->dict.find(key);
  return it == data->dict.end() ? engine::lua::LuaValue{} : it->second;
}

engine::lua::LuaTable MyExtensions::AddComponentLua(GameObject* go, const std::string& script,
                                                    std::vector<engine::lua::LuaValue> objects) {
  if (!go) return {};
  LuaMono* mono = go->addComponent<LuaMono>();
  if (!mono) return {};
  // The script name must be set before Init, which binds the component to it.
  mono->LuaScript = script;
  // On failure the half-made component is destroyed, so the object does not keep one without a
  // script instance, and the caller gets an empty table.
  if (engine::Status bound = mono->Init(std::move(objects)); !bound) {
    engine::Log::error(bound.message());
    engine::destroy(mono);
    return {};
  }
  return mono->LuaScriptIns();
}

// An empty class name matches the first LuaMono on the object; otherwise the comparison ignores
// case and the first match is returned.
engine::lua::LuaTable MyExtensions::GetComponentLua(GameObject* go, const std::string& luaClass) {
  if (!go) return {};
  for (LuaMono* mono : go->getComponents<LuaMono>())
    if (luaClass.empty() || engine::text::equalsIgnoreCase(mono->LuaClass, luaClass)) return mono->LuaScriptIns();
  return {};
}

}  // namespace halvorn
