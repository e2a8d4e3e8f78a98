// Engine objects as scripts see them (handles that read nil once destroyed), the frame clock and
// asynchronous operations. Script names follow the engine's own: Engine.GameObject.New(name),
// go:SetActive(false), go:AddComponent(typeof(Engine.Behaviour)), Engine.Time.deltaTime, ...
#include <string>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/lua/bindings/EngineBindings.h"

namespace engine::lua {
namespace {

const std::string& objectName(const Object& o) { return o.name(); }
// Takes the string by value and moves it on, so the text converted from Lua is handed over without
// a second copy.
void setObjectName(Object& o, std::string name) { o.setName(std::move(name)); }
int32_t instanceId(const Object& o) { return o.instanceId(); }
// Takes a pointer where the name accessors take a reference, so a missing object can arrive as
// null. The test then turns the call into a no-op, and a script may destroy something that is
// already gone. The delay defaults to 0 in the binding below.
void destroyObject(Object* o, float delay) {
  if (o) destroy(o, delay);
}
// Same null rule as destroyObject, but there is no delay argument because this goes through
// destroyImmediate.
void destroyNow(Object* o) {
  if (o) destroyImmediate(o);
}
void keepOnLoad(Object* o) {
  if (o) dontDestroyOnLoad(o);
}

GameObject* newGameObject(std::string name) { return GameObject::create(std::move(name)); }
GameObject* findGameObject(std::string_view name) { return GameObject::find(name); }
// The component class is chosen at run time: the script passes typeof(Engine.X), which arrives as
// a TypeInfo, so one binding serves all component types instead of one template instance per type.
Component* addComponentOf(GameObject& go, const TypeInfo& type) { return go.addComponent(type); }
Component* getComponentOf(const GameObject& go, const TypeInfo& type) { return go.getComponent(type); }
std::vector<Component*> getComponentsOf(const GameObject& go, const TypeInfo& type) { return go.getComponents(type); }
// includeInactive has its default, false, in the registration and not here; C++ callers must
// always pass it.
Component* getComponentInChildrenOf(const GameObject& go, const TypeInfo& type, bool includeInactive) {
  return go.getComponentInChildren(type, includeInactive);
}
const std::string& gameObjectTag(const GameObject& go) { return go.tag(); }
void setGameObjectTag(GameObject& go, std::string tag) { go.setTag(std::move(tag)); }

// Forwards to the owning game object, giving the same lookup as go:GetComponent. A component
// without a game object yields null instead of dereferencing it.
Component* componentGetComponent(const Component& c, const TypeInfo& type) {
  return c.gameObject() ? c.gameObject()->getComponent(type) : nullptr;
}
const std::string& componentTag(const Component& c) { return c.tag(); }

Transform* transformFind(const Transform& t, std::string_view path) { return t.find(path); }
// The transform being moved is a reference and must exist, while parent is a pointer that goes to
// setParent unchecked, null included. The binding defaults worldPositionStays to true, so
// SetParent(p) means SetParent(p, true).
void transformSetParent(Transform& t, Transform* parent, bool worldPositionStays) {
  t.setParent(parent, worldPositionStays);
}

}  // namespace

// Base classes are registered ahead of the classes that name them: Object, then GameObject and
// Component, then Behaviour and Transform. Keep that order when adding a class. The quoted names
// are what scripts use, so changing one breaks scripts without any compile error.
void registerEngineCore(LuaState& s) {
  s.beginClass<Object>("Engine.Object")
      .property<&objectName, &setObjectName>("name")
      .method<&instanceId>("GetInstanceID")
      .staticFunction<&destroyObject>("Destroy", defaults(0.f))
      .staticFunction<&destroyNow>("DestroyImmediate")
      .staticFunction<&keepOnLoad>("DontDestroyOnLoad")
      .endClass();

  // Object is named as the base, which is why name and GetInstanceID are not bound again here.
  // activeSelf and activeInHierarchy are read-only; scripts change the state through SetActive.
  s.beginClass<GameObject, Object>("Engine.GameObject")
      .staticFunction<&newGameObject>("New", defaults(std::string("New Game Object")))
      .staticFunction<&findGameObject>("Find")
      .readonly<&GameObject::activeSelf>("activeSelf")
      .readonly<&GameObject::activeInHierarchy>("activeInHierarchy")
      .method<&GameObject::setActive>("SetActive")
      .property<&GameObject::layer, &GameObject::setLayer>("layer")
      .property<&gameObjectTag, &setGameObjectTag>("tag")
      .method<&GameObject::compareTag>("CompareTag")
      .readonly<&GameObject::transform>("transform")
      .method<&addComponentOf>("AddComponent")
      .method<&getComponentOf>("GetComponent")
      .method<&getComponentsOf>("GetComponents")
      .method<&getComponentInChildrenOf>("GetComponentInChildren", defaults(false))
      .endClass();

  // The tag can be read here but not assigned; the writable one is on GameObject.
  s.beginClass<Component, Object>("Engine.Component")
      .readonly<&Component::gameObject>("gameObject")
      .readonly<&Component::transform>("transform")
      .readonly<&componentTag>("tag")
      .method<&componentGetComponent>("GetComponent")
      .endClass();

  s.beginClass<Behaviour, Component>("Engine.Behaviour")
      .property<&Behaviour::enabled, &Behaviour::setEnabled>("enabled")
      .readonly<&Behaviour::isActiveAndEnabled>("isActiveAndEnabled")
      .endClass();

  // Vector values are copied on their way to Lua, so t.localPosition.x = 1 changes a temporary. A
  // script has to read the vector, edit it and assign it back to reach the setter.
  s.beginClass<Transform, Component>("Engine.Transform")
      .readonly<&Transform::parent>("parent")
      .method<&transformSetParent>("SetParent", defaults(true))
      .readonly<&Transform::root>("root")
      .readonly<&Transform::childCount>("childCount")
      .method<&Transform::getChild>("GetChild")
      .method<&transformFind>("Find")
      .method<&Transform::getSiblingIndex>("GetSiblingIndex")
      .method<&Transform::setSiblingIndex>("SetSiblingIndex")
      .property<&Transform::localPosition, &Transform::setLocalPosition>("localPosition")
      .property<&Transform::position, &Transform::setPosition>("position")
      .property<&Transform::localScale, &Transform::setLocalScale>("localScale")
      .property<&Transform::localEulerAngles, &Transform::setLocalEulerAngles>("localEulerAngles")
      .readonly<&Transform::lossyScale>("lossyScale")
      .endClass();

  // All members are static, so scripts read Engine.Time.deltaTime without an instance. Just
  // fixedDeltaTime, timeScale and targetFrameRate have setters; the clock readings cannot be
  // assigned.
  s.beginClass<Time>("Engine.Time")
      .staticReadonly<&Time::deltaTime>("deltaTime")
      .staticReadonly<&Time::unscaledDeltaTime>("unscaledDeltaTime")
      .staticReadonly<&Time::time>("time")
      .staticReadonly<&Time::unscaledTime>("unscaledTime")
      .staticReadonly<&Time::realtimeSinceStartup>("realtimeSinceStartup")
      .staticProperty<&Time::fixedDeltaTime, &Time::setFixedDeltaTime>("fixedDeltaTime")
      .staticReadonly<&Time::fixedTime>("fixedTime")
      .staticReadonly<&Time::frameCount>("frameCount")
      .staticProperty<&Time::timeScale, &Time::setTimeScale>("timeScale")
      .staticProperty<&Time::targetFrameRate, &Time::setTargetFrameRate>("targetFrameRate")
      .endClass();

  // Has no Object base, hence no name or Destroy, and no New is bound: scripts receive operations
  // from the calls that start them and then poll isDone or progress.
  s.beginClass<AsyncOperation>("Engine.AsyncOperation")
      .readonly<&AsyncOperation::isDone>("isDone")
      .readonly<&AsyncOperation::progress>("progress")
      .property<&AsyncOperation::priority, &AsyncOperation::setPriority>("priority")
      .property<&AsyncOperation::allowSceneActivation, &AsyncOperation::setAllowSceneActivation>("allowSceneActivation")
      .endClass();
}

}  // namespace engine::lua
