#pragma once
// Operations that extend scene objects, transforms, layout rectangles, widgets and rich text:
// re-parenting with a reset local frame, searching descendants by name, fading whole trees with
// exclusions, short tweens, resizing about the pivot, "smart" anchors and pivots that keep a
// rectangle where it is on screen, per-object user data and script-bound components. The small
// components they rely on (MonoData, DontFade, FadeToThisAlpha, FadeInOut) are declared here.
//
// Every operation accepts null receivers and then does nothing (or returns null). Main thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Material.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Result.h"
#include "engine/core/Routine.h"
#include "engine/lua/LuaRef.h"
#include "engine/tween/Tween.h"

namespace engine::ui {
class Graphic;
class Text;
}  // namespace engine::ui

namespace halvorn {

// Per-object user data of the scripts.
class MonoData : public engine::Behaviour {
  ENGINE_OBJECT(MonoData, engine::Behaviour)

 public:
  MonoData() = default;
  std::map<std::string, engine::lua::LuaValue> dict;
};

// An enabled one on an object or one of its ancestors keeps the object out of alpha changes.
class DontFade : public engine::Behaviour {
  ENGINE_OBJECT(DontFade, engine::Behaviour)

 public:
  DontFade() = default;
};

// The highest alpha a fade may give the graphics of its object.
class FadeToThisAlpha : public engine::Behaviour {
  ENGINE_OBJECT(FadeToThisAlpha, engine::Behaviour)

 public:
  FadeToThisAlpha() = default;
  float ToAlpha = 1.f;
};

// Makes the graphic of its object blink while enabled: its alpha fades to 0 over Interval, stays
// Interval, fades back to the alpha it had when the component was created over Interval, stays
// Interval, and again. Without a graphic it disables itself. RealTime: unscaled time.
class FadeInOut : public engine::Behaviour {
  ENGINE_OBJECT(FadeInOut, engine::Behaviour)

 public:
  FadeInOut() = default;
  float Interval = 0.5f;
  bool RealTime = false;
  float currAlpha = 1.f;

 protected:
  void awake() override;
  void onEnable() override;
  void onDisable() override;

 private:
  engine::Routine loop();
  engine::Ref<engine::ui::Graphic> graphic_;
  uint64_t routine_ = 0;
};

struct MyExtensions {
  using Callback = std::function<void()>;
  using TweenPtr = std::shared_ptr<engine::tween::Tween>;

  // Parents `go` under `par` keeping its local values, then resets its local frame (position 0,
  // rotation identity, scale 1, anchored position 0 for a rectangle).
  static void SetParent(engine::GameObject* go, engine::Transform* par);
  static void Identity(engine::Transform* trans);
  static void AddChild(engine::GameObject* go, engine::GameObject* child);

  // Depth first: each child's subtree is searched before the next sibling is tested.
  static engine::Transform* FindInChild(engine::GameObject* go, std::string_view name);
  // Every descendant named `name`, depth first in pre-order; null for no object.
  static std::optional<std::vector<engine::Transform*>> FindAllChildrenWithName(engine::GameObject* go,
                                                                                std::string_view name);
  static engine::Transform* FindFirstChildWithName(engine::Transform* trans, std::string_view name);
  static std::vector<engine::Component*> GetComponentsInDirectChildren(engine::Transform* trans,
                                                                       const engine::TypeInfo& type);
  // Walks from `go` up to, not including, `root`; at the first object carrying the type returns
  // its component when includeInactive or the object is active in the hierarchy, else null.
  static engine::Component* GetComponentInParent(engine::GameObject* go, const engine::TypeInfo& type,
                                                 bool includeInactive, engine::Transform* root);
  static engine::Component* GetOrAddComponent(engine::GameObject* go, const engine::TypeInfo* type);
  // Destroys the component of the type if present (at the end of the frame while one runs).
  static void DestroyIfExist(engine::GameObject* go, const engine::TypeInfo& type);

  static void SetAlpha(engine::Material* material, float alpha);
  static void SetAlpha(engine::ui::Graphic* graphic, float alpha);
  // Every renderer (its material colour) and graphic below `go`, inactive included, outside an
  // enabled DontFade on the object or an ancestor, gets the alpha.
  static void SetToAlpha(engine::GameObject* go, float alpha);
  // Every renderer below `go` (inactive included) without a DontFade on its own object gets its
  // material colour set.
  static void SetToColor(engine::GameObject* go, engine::Color color);
  static void FadeIn(engine::GameObject* go, float duration, Callback onComplete);
  static void FadeOut(engine::GameObject* go, float duration, Callback onComplete);
  // A fade tween per renderer material and graphic selected as by SetToAlpha, each to
  // GetFadeToAlpha; onComplete goes on the last tween made (graphics after renderers), and is
  // never called when none was made.
  static void FadeTo(engine::GameObject* go, float alpha, float duration, Callback onComplete);
  static float GetFadeToAlpha(const engine::Component* comp, float alpha);
  static void FadeInOut(engine::GameObject* go, float interval);
  static void StopFadeInOut(engine::GameObject* go);

  static TweenPtr DoMoveDeltaX(engine::RectTransform* rt, float delta, float duration, bool snapping);
  static TweenPtr DoMoveDeltaY(engine::RectTransform* rt, float delta, float duration, bool snapping);
  static TweenPtr DoMoveToX(engine::RectTransform* rt, float toX, float duration, bool snapping);
  static TweenPtr DoMoveToY(engine::RectTransform* rt, float toY, float duration, bool snapping);
  // The typing tween to `content` (rich-text tags whole), linear.
  static TweenPtr DoText(engine::ui::Text* text, std::string content, float duration, Callback onComplete);

  // Resizes about the pivot.
  static void SetSize(engine::RectTransform* trans, engine::Vector2 newSize);
  static void setPivot(engine::RectTransform* trans, engine::Vector2 pivot);
  static void setAnchorMin(engine::RectTransform* trans, engine::Vector2 anchor);
  static void setAnchorMax(engine::RectTransform* trans, engine::Vector2 anchor);
  static void SetAnchorPointSmart(engine::RectTransform* rct, engine::Vector2 anchor, bool isMax);
  // Changes one anchor coordinate (axis 0 = x, 1 = y), keeping the rectangle in place when smart.
  static engine::Status SetAnchorSmart(engine::RectTransform* rect, float value, int axis, bool isMax, bool smart,
                                       bool enforceExactValue, bool enforceMinNoLargerThanMax, bool moveTogether);
  static engine::Status SetPivotSmart(engine::RectTransform* rect, float value, int axis, bool smart, bool parentSpace);
  // ⌊value + 0.5⌋.
  static float Round(float value);

  static void SetUserData(engine::Component* behaviour, const std::string& key, engine::lua::LuaValue obj);
  static engine::lua::LuaValue GetUserData(const engine::Component* behaviour, const std::string& key);

  // Adds a LuaMono with LuaScript = script and binds it with `objects`; its instance. A binding
  // that fails is logged as an error, the component destroyed, and the result empty.
  static engine::lua::LuaTable AddComponentLua(engine::GameObject* go, const std::string& script,
                                               std::vector<engine::lua::LuaValue> objects);
  // Empty class: the first LuaMono's instance; else the first whose LuaClass equals luaClass
  // ignoring letter case.
  static engine::lua::LuaTable GetComponentLua(engine::GameObject* go, const std::string& luaClass);
};

}  // namespace halvorn
