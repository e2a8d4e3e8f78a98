// The extension operations as scripts see them. Each is in the static class MyExtensions
// (MyExtensions.FindFirstChildWithName(t, "Panel")) and, like extension methods, a member of the
// type it extends (t:FindFirstChildWithName("Panel")) unless that type already has a member of
// the name: GameObject.GetComponentInParent and GetOrAddComponent stay the engine's.
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/tween/TweenBindings.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiBindings.h"
#include "script/ScriptBindings.h"
#include "ui/extensions/ExtensionsBindings.h"
#include "ui/extensions/MyExtensions.h"
#include "ui/richtext/RichText.h"
#include "ui/richtext/RichTextBindings.h"

namespace halvorn {
namespace {

using engine::GameObject;
using engine::RectTransform;
using engine::Transform;
using engine::lua::LuaValue;
using X = MyExtensions;
using MyRichText::ColorOrText;
using MyRichText::RichText;

// SetParent is registered with two overloads so that scripts may pass the parent as a Transform or
// as a GameObject.
void setParentTo(GameObject* go, Transform* par) { X::SetParent(go, par); }
// A null parent object is passed on as a null transform instead of being dereferenced.
void setParentToObject(GameObject* go, GameObject* par) { X::SetParent(go, par ? par->transform() : nullptr); }
// The name arrives as a std::string that lives until the call returns, so the string_view handed
// on stays valid.
Transform* findInChild(GameObject* go, const std::string& name) { return X::FindInChild(go, name); }
// The optional keeps two results apart: no value when there is no object to search, and an empty
// list when nothing below it has the name.
std::optional<std::vector<Transform*>> findAll(GameObject* go, const std::string& name) {
  return X::FindAllChildrenWithName(go, name);
}
Transform* findFirst(Transform* t, const std::string& name) { return X::FindFirstChildWithName(t, name); }
// Scripts pass the type as a pointer, which can be null, while the extension takes a reference.
// The test must therefore come before the dereference, and a null type yields an empty list.
std::vector<engine::Component*> inDirectChildren(Transform* t, const engine::TypeInfo* type) {
  if (!type) return {};
  return X::GetComponentsInDirectChildren(t, *type);
}
// A null type finds nothing. Scripts may leave out the last two arguments, whose defaults are
// given where the function is registered.
engine::Component* inParent(GameObject* go, const engine::TypeInfo* type, bool includeInactive, Transform* root) {
  if (!type) return nullptr;
  return X::GetComponentInParent(go, *type, includeInactive, root);
}
// Without a type there is nothing to look for, so the object is left as it is.
void destroyIfExist(GameObject* go, const engine::TypeInfo* type) {
  if (type) X::DestroyIfExist(go, *type);
}
// X::SetAlpha is overloaded, and an overloaded name alone does not say which function a template
// argument means. This wrapper and the next each pick one overload.
void setAlphaMaterial(engine::Material* m, float a) { X::SetAlpha(m, a); }
void setAlphaGraphic(engine::ui::Graphic* g, float a) { X::SetAlpha(g, a); }
// The callback is taken by value and moved on, so the script function it holds is not copied
// again. The three fade wrappers share this pattern.
void fadeIn(GameObject* go, float d, std::function<void()> f) { X::FadeIn(go, d, std::move(f)); }
void fadeOut(GameObject* go, float d, std::function<void()> f) { X::FadeOut(go, d, std::move(f)); }
void fadeTo(GameObject* go, float a, float d, std::function<void()> f) { X::FadeTo(go, a, d, std::move(f)); }
// The tween is returned to the script, which can go on configuring or holding it through the
// shared pointer.
X::TweenPtr doText(engine::ui::Text* t, const std::string& content, float d, std::function<void()> f) {
  return X::DoText(t, content, d, std::move(f));
}
// Turns a failed Status into a script error carrying its message, since a script would not notice
// a returned status. A successful one passes without effect. The exception leaves the wrapper at
// once.
void raiseIfFailed(const engine::Status& s) {
  if (!s) throw engine::lua::LuaError(s.message());
}
// Scripts get no return value from this call: it either completes or raises. The axis is passed on
// unchecked, so a rejected value comes back as the failed status that is raised here.
void anchorSmart(RectTransform* r, float v, int axis, bool isMax, bool smart, bool exact, bool minMax, bool together) {
  raiseIfFailed(X::SetAnchorSmart(r, v, axis, isMax, smart, exact, minMax, together));
}
void pivotSmart(RectTransform* r, float v, int axis, bool smart, bool parentSpace) {
  raiseIfFailed(X::SetPivotSmart(r, v, axis, smart, parentSpace));
}
// The key is a plain string and the value any script value, which is moved into the call.
void setUserData(engine::Component* c, const std::string& key, LuaValue v) { X::SetUserData(c, key, std::move(v)); }
LuaValue getUserData(engine::Component* c, const std::string& key) { return X::GetUserData(c, key); }
// The list of objects is optional for scripts, and a missing one becomes an empty vector. Moving
// out of it is fine because the optional is this function's own parameter.
engine::lua::LuaTable addComponentLua(GameObject* go, const std::string& script,
                                      std::optional<std::vector<LuaValue>> o) {
  return X::AddComponentLua(go, script, o ? std::move(*o) : std::vector<LuaValue>{});
}
// The class name is optional for scripts, so a string is put in its place before the call.
engine::lua::LuaTable getComponentLua(GameObject* go, std::optional<std::string> cls) {
  return X::GetComponentLua(go, cls.value_or(""));
}
// Lets a script start from a Transform. A null transform becomes a null object, which the
// extension accepts as a receiver.
engine::lua::LuaTable getComponentLuaOfTransform(Transform* t, std::optional<std::string> cls) {
  return X::GetComponentLua(t ? t->gameObject() : nullptr, cls.value_or(""));
}
// The line break is added as ordinary text, so it goes through the same addText as other content.
void richAppendLine(RichText* r) {
  if (r) r->addText("\n");
}
// The items are first turned into one string by a static function, then appended in a single
// addText. Font and size therefore come from the arguments and not from the receiver.
void richColorTexts(RichText* r, const std::string& font, float size, const std::vector<ColorOrText>& items) {
  if (r) r->addText(RichText::GetItemsContent(font, size, items));
}
// Same path as above, but the caller gives no font or size.
void richColorTextsDefault(RichText* r, const std::vector<ColorOrText>& items) {
  if (r) r->addText(RichText::GetItemsContentDefault(items));
}
// Stands behind two script names, DDDDXXX and SetAction, which can be called and do nothing.
void noEffect() {}

}  // namespace

// Runs once for each script state; later calls return at the guard. The engine, interface, tween,
// script and rich-text bindings are registered first because the classes below derive from
// Behaviour, extend engine types and exchange tweens and LuaMono instances.
void RegisterExtensionsBindings(engine::lua::LuaState& s) {
  if (!s.registerOnce("ui.extensions")) return;
  engine::lua::registerEngineBindings(s);
  engine::ui::registerUiBindings(s);
  engine::tween::registerTweenBindings(s);
  RegisterScriptBindings(s);  // LuaMono
  RegisterRichTextBindings(s);
  using engine::Behaviour;

  // Scripts reach the whole dictionary through this field, besides the single-key access of
  // SetUserData and GetUserData.
  s.beginClass<MonoData, Behaviour>("MonoData").field<&MonoData::dict>("dict").endClass();
  // It has no fields of its own: its presence and the enabled state inherited from Behaviour are
  // what count.
  s.beginClass<DontFade, Behaviour>("DontFade").endClass();
  s.beginClass<FadeToThisAlpha, Behaviour>("FadeToThisAlpha").field<&FadeToThisAlpha::ToAlpha>("ToAlpha").endClass();
  // The script class and the FadeInOut function further down share a name but not a scope: the
  // function is a member of MyExtensions and of GameObject.
  s.beginClass<FadeInOut, Behaviour>("FadeInOut")
      .field<&FadeInOut::Interval>("Interval")
      .field<&FadeInOut::RealTime>("RealTime")
      .field<&FadeInOut::currAlpha>("currAlpha")
      .endClass();

  // In this form the extended object is the first argument. The member forms below use the same
  // functions, so both behave alike and a changed wrapper changes both. Defaults fill trailing
  // parameters: GetComponentInParent(go, type) runs with includeInactive false and a null root,
  // and giving true as third argument still leaves the root null.
  s.beginClass<MyExtensions>("MyExtensions")
      .staticFunction<&setParentTo, &setParentToObject>("SetParent")
      .staticFunction<&X::Identity>("Identity")
      .staticFunction<&X::AddChild>("AddChild")
      .staticFunction<&findInChild>("FindInChild")
      .staticFunction<&findAll>("FindAllChildrenWithName")
      .staticFunction<&findFirst>("FindFirstChildWithName")
      .staticFunction<&inDirectChildren>("GetComponentsInDirectChildren")
      .staticFunction<&inParent>("GetComponentInParent", engine::lua::defaults(false, static_cast<Transform*>(nullptr)))
      .staticFunction<&X::GetOrAddComponent>("GetOrAddComponent")
      .staticFunction<&destroyIfExist>("DestroyIfExist")
      .staticFunction<&setAlphaMaterial, &setAlphaGraphic>("SetAlpha")
      .staticFunction<&X::SetToAlpha>("SetToAlpha")
      .staticFunction<&X::SetToColor>("SetToColor")
      .staticFunction<&fadeIn>("FadeIn")
      .staticFunction<&fadeOut>("FadeOut")
      .staticFunction<&fadeTo>("FadeTo")
      .staticFunction<&X::GetFadeToAlpha>("GetFadeToAlpha")
      .staticFunction<&X::FadeInOut>("FadeInOut")
      .staticFunction<&X::StopFadeInOut>("StopFadeInOut")
      .staticFunction<&X::DoMoveDeltaX>("DoMoveDeltaX", engine::lua::defaults(false))
      .staticFunction<&X::DoMoveDeltaY>("DoMoveDeltaY", engine::lua::defaults(false))
      .staticFunction<&X::DoMoveToX>("DoMoveToX", engine::lua::defaults(false))
      .staticFunction<&X::DoMoveToY>("DoMoveToY", engine::lua::defaults(false))
      .staticFunction<&doText>("DoText")
      .staticFunction<&X::SetSize>("SetSize")
      .staticFunction<&X::setPivot>("setPivot")
      .staticFunction<&X::setAnchorMin>("setAnchorMin")
      .staticFunction<&X::setAnchorMax>("setAnchorMax")
      .staticFunction<&X::SetAnchorPointSmart>("SetAnchorPointSmart")
      .staticFunction<&anchorSmart>("SetAnchorSmart")
      .staticFunction<&pivotSmart>("SetPivotSmart")
      .staticFunction<&X::Round>("Round")
      .staticFunction<&setUserData>("SetUserData")
      .staticFunction<&getUserData>("GetUserData")
      .staticFunction<&addComponentLua>("AddComponentLua")
      .staticFunction<&getComponentLua, &getComponentLuaOfTransform>("GetComponentLua")
      .staticFunction<&richColorTexts>("AddColorTexts")
      .staticFunction<&richColorTextsDefault>("AddColorTextsDefault")
      .staticFunction<&richAppendLine>("AppendLine")
      .staticFunction<&noEffect>("DDDDXXX")
      .staticFunction<&noEffect>("SetAction")
      .endClass();

  // As members of the extended types.
  s.beginClass<GameObject>("Engine.GameObject")
      .method<&setParentTo, &setParentToObject>("SetParent")
      .method<&X::AddChild>("AddChild")
      .method<&findInChild>("FindInChild")
      .method<&findAll>("FindAllChildrenWithName")
      .method<&destroyIfExist>("DestroyIfExist")
      .method<&X::SetToAlpha>("SetToAlpha")
      .method<&X::SetToColor>("SetToColor")
      .method<&fadeIn>("FadeIn")
      .method<&fadeOut>("FadeOut")
      .method<&fadeTo>("FadeTo")
      .method<&X::FadeInOut>("FadeInOut")
      .method<&X::StopFadeInOut>("StopFadeInOut")
      .method<&addComponentLua>("AddComponentLua")
      .method<&getComponentLua>("GetComponentLua")
      .endClass();
  // Only the Transform version of GetComponentLua fits here, as the receiver is a Transform. The
  // static class offers it for both receivers.
  s.beginClass<Transform>("Engine.Transform")
      .method<&X::Identity>("Identity")
      .method<&findFirst>("FindFirstChildWithName")
      .method<&inDirectChildren>("GetComponentsInDirectChildren")
      .method<&getComponentLuaOfTransform>("GetComponentLua")
      .endClass();
  // Defaults belong to a single registration, so they are repeated from the static class and must
  // be kept equal to it. With them, rt:DoMoveToX(120, 0.5) means the same as
  // MyExtensions.DoMoveToX(rt, 120, 0.5, false).
  s.beginClass<RectTransform>("Engine.RectTransform")
      .method<&X::DoMoveDeltaX>("DoMoveDeltaX", engine::lua::defaults(false))
      .method<&X::DoMoveDeltaY>("DoMoveDeltaY", engine::lua::defaults(false))
      .method<&X::DoMoveToX>("DoMoveToX", engine::lua::defaults(false))
      .method<&X::DoMoveToY>("DoMoveToY", engine::lua::defaults(false))
      .method<&X::SetSize>("SetSize")
      .method<&X::setPivot>("setPivot")
      .method<&X::setAnchorMin>("setAnchorMin")
      .method<&X::setAnchorMax>("setAnchorMax")
      .method<&X::SetAnchorPointSmart>("SetAnchorPointSmart")
      .method<&anchorSmart>("SetAnchorSmart")
      .method<&pivotSmart>("SetPivotSmart")
      .endClass();
  // These take a plain Component, so they are registered on the base class and not on particular
  // widgets.
  s.beginClass<engine::Component>("Engine.Component")
      .method<&X::GetFadeToAlpha>("GetFadeToAlpha")
      .method<&setUserData>("SetUserData")
      .method<&getUserData>("GetUserData")
      .endClass();
  // As members, the two SetAlpha versions need no overload choice, because the type of the
  // receiver decides.
  s.beginClass<engine::Material>("Engine.Material").method<&setAlphaMaterial>("SetAlpha").endClass();
  s.beginClass<engine::ui::Graphic>("Engine.UI.Graphic").method<&setAlphaGraphic>("SetAlpha").endClass();
  s.beginClass<engine::ui::Text>("Engine.UI.Text").method<&doText>("DoText").endClass();
  // AddColorTexts, AddColorTextsDefault and AppendLine are registered above in the static class
  // only, so here RichText gains just the user-data pair.
  s.beginClass<RichText>("MyRichText.RichText")
      .method<&getUserData>("GetUserData")
      .method<&setUserData>("SetUserData")
      .endClass();
}

}  // namespace halvorn
