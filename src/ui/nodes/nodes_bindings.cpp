// The node components as scripts see them: EventTriggerListener.Get(go).onClick = function(go,
// e) ... end, node:GetValue("key") -> found, value, ChangeNameUtil.ChangeName(t, "Item{0}", 1, 1,
// true), common.Obj = template ...
#include "engine/lua/bindings/EngineBindings.h"
#include "ui/nodes/EventTriggerListener.h"
#include "ui/nodes/UINode.h"
#include "ui/nodes/UiNodes.h"
#include "ui/nodes/UiNodesBindings.h"

namespace halvorn {
namespace {

// UICommonObj.Obj: a template asset or a scene object; a text names a template by its path.
engine::Object* commonObj(const UICommonObj& c) { return c.Obj.object.get(); }
// Replaces the whole reference, path included, so an object set by a script is not left beside an
// old path that names another template.
void setCommonObj(UICommonObj& c, engine::Object* o) { c.Obj = {engine::Ref<engine::Object>(o), {}}; }
std::string commonObjPath(const UICommonObj& c) { return c.Obj.path; }
// The counterpart of setCommonObj: the object is dropped when a path is set. An empty text leaves
// neither form set, and isSet() is then false.
void setCommonObjPath(UICommonObj& c, const std::string& path) { c.Obj = {{}, path}; }

// HasType takes either a type name or a TypeInfo. Giving each form a function of its own lets the
// binding below name both and offer them to scripts as one HasType.
bool hasTypeNamed(const UINode& n, const std::string& name) { return n.HasType(name); }
bool hasType(const UINode& n, const engine::TypeInfo& type) { return n.HasType(type); }
// The reference parameter carries the value out and the returned bool tells whether the key was
// found, so a script gets two results and should test the first before using the second.
bool getValue(const UINode& n, const std::string& key, bool& value) { return n.GetValue(key, value); }
void setValue(UINode& n, const std::string& key, bool value) { n.SetValue(key, value); }
bool getListenerValue(const UINode& n, const std::string& key, const std::string& listener, bool& value) {
  return n.GetListenerValue(key, listener, value);
}
// Unlike setValue, this passes a bool back, so a script can see the result that SetListenerValue
// reports.
bool setListenerValue(UINode& n, const std::string& key, const std::string& listener, bool value) {
  return n.SetListenerValue(key, listener, value);
}

}  // namespace

// Runs once per script state: registerOnce turns a repeated call into a no-op. The engine bindings
// come first because the classes below name engine types such as Behaviour and MaskableGraphic as
// their bases. A class added here should likewise follow its base, as GizmoRaycast follows
// JustRaycast.
void RegisterUiNodesBindings(engine::lua::LuaState& s) {
  if (!s.registerOnce("uinodes")) return;
  engine::lua::registerEngineBindings(s);
  RegisterUiNodeComponents();
  using engine::Behaviour;

  // Obj and ObjPath are two views of one field. Setting either clears the other, so after a script
  // sets Obj, ObjPath reads as an empty text.
  s.beginClass<UICommonObj, Behaviour>("UICommonObj")
      .property<&commonObj, &setCommonObj>("Obj")
      .property<&commonObjPath, &setCommonObjPath>("ObjPath")
      .endClass();
  s.beginClass<UICommonID, Behaviour>("UICommonID").field<&UICommonID::ID>("ID").endClass();
  s.beginClass<UIDeleteNode, Behaviour>("UIDeleteNode").endClass();
  s.beginClass<RemoveUINode, Behaviour>("RemoveUINode").field<&RemoveUINode::ConfirmRemove>("ConfirmRemove").endClass();
  s.beginClass<UIAudio, Behaviour>("UIAudio")
      .field<&UIAudio::click>("click")
      .field<&UIAudio::longPress>("longPress")
      .endClass();
  s.beginClass<UI3DObject, Behaviour>("UI3DObject").endClass();
  s.beginClass<JustRaycast, engine::ui::MaskableGraphic>("JustRaycast").endClass();
  s.beginClass<GizmoRaycast, JustRaycast>("GizmoRaycast")
      .field<&GizmoRaycast::ShowParentName>("ShowParentName")
      .endClass();
  // Values and their flags are separate plain fields: setting color from a script does not turn
  // ColorEnabled on.
  s.beginClass<UIPropSetUtil, Behaviour>("UIPropSetUtil")
      .field<&UIPropSetUtil::name>("name")
      .field<&UIPropSetUtil::ColorEnabled>("ColorEnabled")
      .field<&UIPropSetUtil::color>("color")
      .field<&UIPropSetUtil::fontTypeEnabled>("fontTypeEnabled")
      .field<&UIPropSetUtil::font>("font")
      .field<&UIPropSetUtil::EffectEnabled>("EffectEnabled")
      .field<&UIPropSetUtil::effectSize>("effectSize")
      .field<&UIPropSetUtil::TextSizeEnabled>("TextSizeEnabled")
      .field<&UIPropSetUtil::textSize>("textSize")
      .endClass();
  // ChangeName is static, so it works from its arguments and not from the NamePattern or
  // StartIndex of a component. With 12 children, ChangeName(t, "Item{0}", 1, 1, true) pads to two
  // digits and gives Item01 to Item12.
  s.beginClass<ChangeNameUtil, Behaviour>("ChangeNameUtil")
      .staticFunction<&ChangeNameUtil::ChangeName>("ChangeName")
      .field<&ChangeNameUtil::NamePattern>("NamePattern")
      .field<&ChangeNameUtil::StartIndex>("StartIndex")
      .field<&ChangeNameUtil::IndexStep>("IndexStep")
      .field<&ChangeNameUtil::IndexAlign>("IndexAlign")
      .field<&ChangeNameUtil::ReplaceName>("ReplaceName")
      .field<&ChangeNameUtil::SrcName>("SrcName")
      .field<&ChangeNameUtil::DestName>("DestName")
      .field<&ChangeNameUtil::PreString>("PreString")
      .endClass();
  // Read-only for scripts because Copy() overwrites these fields at start and at every update.
  // Copy is not bound, so a script reads the values of the last copy, which can be older than a
  // change made since then in the same frame.
  s.beginClass<TestRectTransform, Behaviour>("TestRectTransform")
      .readonlyField<&TestRectTransform::sizeDelta>("sizeDelta")
      .readonlyField<&TestRectTransform::pivot>("pivot")
      .readonlyField<&TestRectTransform::offsetMin>("offsetMin")
      .readonlyField<&TestRectTransform::offsetMax>("offsetMax")
      .readonlyField<&TestRectTransform::anchorMin>("anchorMin")
      .readonlyField<&TestRectTransform::anchorMax>("anchorMax")
      .readonlyField<&TestRectTransform::anchoredPosition>("anchoredPosition")
      .readonlyField<&TestRectTransform::anchoredPosition3D>("anchoredPosition3D")
      .readonlyField<&TestRectTransform::localPosition>("localPosition")
      .readonlyField<&TestRectTransform::position>("position")
      .readonlyField<&TestRectTransform::rect>("rect")
      .readonlyField<&TestRectTransform::scrollNormalizedPosition>("scrollNormalizedPosition")
      .endClass();
  s.beginClass<UINode, Behaviour>("UINode")
      .field<&UINode::UIName>("UIName")
      .field<&UINode::keys>("keys")
      .field<&UINode::values>("values")
      .field<&UINode::listenerValues>("listenerValues")
      .field<&UINode::depObjs>("depObjs")
      .method<&getValue>("GetValue")
      .method<&setValue>("SetValue")
      .method<&hasTypeNamed, &hasType>("HasType")
      .method<&getListenerValue>("GetListenerValue")
      .method<&setListenerValue>("SetListenerValue")
      .method<&UINode::GetListenerList>("GetListenerList")
      .endClass();

  // Has no script members of its own; it is registered so that EventTriggerListener can name it as
  // its base.
  s.beginClass<EventTriggerRelay, Behaviour>("EventTriggerRelay").endClass();
  using L = EventTriggerListener;
  s.beginClass<L, EventTriggerRelay>("EventTriggerListener")
      .staticFunction<&L::Get>("Get")
      .field<&L::onClick>("onClick")
      .field<&L::onDown>("onDown")
      .field<&L::onUp>("onUp")
      .field<&L::onEnter>("onEnter")
      .field<&L::onExit>("onExit")
      .field<&L::onBeginDrag>("onBeginDrag")
      .field<&L::onDrag>("onDrag")
      .field<&L::onEndDrag>("onEndDrag")
      .field<&L::onCancel>("onCancel")
      .field<&L::onSelect>("onSelect")
      .field<&L::onUpdateSelect>("onUpdateSelect")
      .endClass();
}

}  // namespace halvorn
