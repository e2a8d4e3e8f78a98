// The engine core as scripts see it: objects (handles that read nil once destroyed), scene
// objects and their components, transforms, layers, scenes, assets and built-in resources, the
// application and device, prefs, the log, the frame clock and asynchronous operations.
// Script names follow the engine's own: Engine.GameObject.New(name), go:SetActive(false),
// go:AddComponent(typeof(Engine.Behaviour)), Engine.Time.deltaTime, ...
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/Assets.h"
#include "engine/core/AsyncOperation.h"
#include "engine/core/Camera.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Layers.h"
#include "engine/core/Log.h"
#include "engine/core/Material.h"
#include "engine/core/Prefs.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Resources.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/lua/bindings/EngineBindings.h"

namespace engine::lua {
namespace {

// ---- Object ------------------------------------------------------------------------------------

const std::string& objectName(const Object& o) { return o.name(); }
// The string is taken by value so that text built from the script's argument can be moved on to
// setName.
void setObjectName(Object& o, std::string name) { o.setName(std::move(name)); }
int32_t instanceId(const Object& o) { return o.instanceId(); }
// Scripts may pass nil here, for example a handle whose object is already gone, so null is ignored
// instead of reaching destroy. The delay is 0 when a script leaves it out; that default is set
// where Destroy is registered.
void destroyObject(Object* o, float delay) {
  if (o) destroy(o, delay);
}
// Unlike Destroy this takes no delay. Null is ignored in the same way, so calling it twice through
// a handle that now reads nil does nothing the second time.
void destroyNow(Object* o) {
  if (o) destroyImmediate(o);
}
// Null is ignored here too, which lets a script pass the result of a failed lookup without
// checking it first.
void keepOnLoad(Object* o) {
  if (o) dontDestroyOnLoad(o);
}

// Copies a scene object (a component's copy is the same component of the copied object) or builds
// a template's tree; other objects cannot be copied and give nil.
Object* instantiateUnder(Object* original, Transform* parent, bool worldPositionStays) {
  // A nil original gives nil back. Since the Instantiate variants below all come through here,
  // they share this rule.
  if (!original) return nullptr;
  // The kind of the original is found at run time with dynamic_cast. Scene objects are the direct
  // case: the whole object is copied, with parent and worldPositionStays passed through unchanged.
  if (auto* go = dynamic_cast<GameObject*>(original)) return instantiate(*go, parent, worldPositionStays);
  if (auto* c = dynamic_cast<Component*>(original)) {
    // A component is copied by copying the object it sits on, so one without an object has nothing
    // to copy and gives nil.
    if (!c->gameObject()) return nullptr;
    // The copied component is found by its position among those of the same type. If an object has
    // three components of that type and c is the second, nth becomes 1 and entry 1 of the copy's
    // list is returned. This relies on the copy listing its components in the same order as the
    // original.
    const std::vector<Component*> all = c->gameObject()->getComponents(c->type());
    // The search stops at all.size() when c is not in the list. That index is one past the end,
    // which is one reason the result is checked against the copy's list before it is used.
    size_t nth = 0;
    while (nth < all.size() && all[nth] != c) ++nth;
    // The entire object is copied even though the caller asked for one component, so its other
    // components come along and the new object can be reached through the returned component's
    // gameObject.
    GameObject* copy = instantiate(*c->gameObject(), parent, worldPositionStays);
    if (!copy) return nullptr;
    // The second list has to be read from the copy. Returning an entry of the first list would
    // hand the script the original component again.
    const std::vector<Component*> copies = copy->getComponents(c->type());
    // The copy may hold fewer components of this type than the original list did; the bound check
    // then gives nil instead of reading past the end.
    return nth < copies.size() ? copies[nth] : nullptr;
  }
  // A template is built directly under the parent. worldPositionStays plays no part here, as this
  // form of instantiate does not take it.
  if (auto* t = dynamic_cast<TemplateAsset*>(original)) return instantiate(*t, parent);
  return nullptr;
}
// The variants from here to instantiateAt have different parameter lists and are registered
// together under the one script name Instantiate. With no parent given, null is passed as the
// parent.
Object* instantiate1(Object* original) { return instantiateUnder(original, nullptr, false); }
// A parent without a flag means worldPositionStays is false. SetParent goes the other way: its
// flag defaults to true, so the two calls place an object differently unless the script passes the
// flag itself.
Object* instantiate2(Object* original, Transform* parent) { return instantiateUnder(original, parent, false); }
Object* instantiate3(Object* original, Transform* parent, bool worldPositionStays) {
  return instantiateUnder(original, parent, worldPositionStays);
}
// Copies first and places the copy afterwards, so the given position and rotation overwrite
// whatever the copy received from the original or from its parent.
Object* instantiateAtUnder(Object* original, const Vector3& position, const Quaternion& rotation, Transform* parent) {
  Object* copy = instantiateUnder(original, parent, false);
  // The transform is looked up according to what came back: a scene object or a component. A null
  // copy fails both casts, so t stays null and null is returned without touching a transform.
  Transform* t = nullptr;
  if (auto* go = dynamic_cast<GameObject*>(copy)) t = go->transform();
  if (auto* c = dynamic_cast<Component*>(copy)) t = c->transform();
  if (t) {
    // These are the setters behind the script properties position and rotation, not localPosition
    // and localRotation. The values are therefore not taken relative to the parent, even when one
    // was given.
    t->setPosition(position);
    t->setRotation(rotation);
  }
  return copy;
}
Object* instantiateAt(Object* original, const Vector3& position, const Quaternion& rotation) {
  return instantiateAtUnder(original, position, rotation, nullptr);
}

// Builds the complete list of matches and returns its first entry, or nil when the list is empty.
// It costs as much as FindObjectsOfType, so scripts should keep the result rather than ask every
// frame. Which object comes first is decided by findObjectsOfType.
Object* findObjectOf(const TypeInfo& type, bool includeInactive) {
  auto all = findObjectsOfType(type, includeInactive);
  return all.empty() ? nullptr : all.front();
}
// Inactive objects are left to the includeInactive flag, which is false when a script omits it.
std::vector<Object*> findObjectsOf(const TypeInfo& type, bool includeInactive) {
  return findObjectsOfType(type, includeInactive);
}

// ---- GameObject --------------------------------------------------------------------------------

// A type named by scripts as a string ("Transform", "Behaviour"): the engine class of that name.
const TypeInfo* typeNamed(std::string_view name) { return findType(name); }

// A new scene object with components of the given types; a RectTransform among them makes the
// object's transform a RectTransform, a Transform is the one every object has.
GameObject* newWithTypes(std::string name, const std::vector<const TypeInfo*>& types) {
  // The types are walked twice because GameObject::create must be told which kind of transform to
  // make before any component can be added. For the types Camera and RectTransform, the first pass
  // sets rect and the second adds only the Camera.
  bool rect = false;
  for (const TypeInfo* t : types)
    if (t && t->isA(RectTransform::staticType())) rect = true;
  // The name is moved away here, so it must not be read after this line.
  GameObject* go = GameObject::create(std::move(name), rect);
  // Adds the remaining types in the order given. The isA test also catches RectTransform, which
  // derives from Transform, so the transform made by create is not followed by a second one. Null
  // entries are skipped in both passes.
  for (const TypeInfo* t : types)
    if (t && !t->isA(Transform::staticType())) go->addComponent(*t);
  return go;
}
// An object made without a name gets this fixed text; nothing here makes names unique, so several
// objects may share it.
GameObject* newGameObject0() { return newWithTypes("New Game Object", {}); }
GameObject* newGameObject1(std::string name) { return newWithTypes(std::move(name), {}); }
// The forms with types exist for one to four of them, each with its own parameter list. To accept
// a fifth type, add another function here and list it in the registration of New; the work itself
// is in newWithTypes, which takes any number.
GameObject* newGameObject2(std::string name, const TypeInfo& a) { return newWithTypes(std::move(name), {&a}); }
GameObject* newGameObject3(std::string name, const TypeInfo& a, const TypeInfo& b) {
  return newWithTypes(std::move(name), {&a, &b});
}
GameObject* newGameObject4(std::string name, const TypeInfo& a, const TypeInfo& b, const TypeInfo& c) {
  return newWithTypes(std::move(name), {&a, &b, &c});
}
GameObject* newGameObject5(std::string name, const TypeInfo& a, const TypeInfo& b, const TypeInfo& c,
                           const TypeInfo& d) {
  return newWithTypes(std::move(name), {&a, &b, &c, &d});
}

// Gives nil or whatever GameObject::find returns for the name. The result is passed on unchecked,
// so scripts should test it before use.
GameObject* findGameObject(std::string_view name) { return GameObject::find(name); }
// Registered under two script names, FindWithTag and FindGameObjectWithTag, so a change here
// affects both.
GameObject* findWithTag(std::string_view tag) { return GameObject::findWithTag(tag); }
std::vector<GameObject*> findAllWithTag(std::string_view tag) { return GameObject::findGameObjectsWithTag(tag); }
Scene gameObjectScene(const GameObject& go) { return go.scene(); }
// isStatic is a plain data member, so this pair of functions gives the registration a getter and a
// setter to bind. Setting it runs no further code.
bool gameObjectIsStatic(const GameObject& go) { return go.isStatic; }
void setGameObjectIsStatic(GameObject& go, bool on) { go.isStatic = on; }
const std::string& gameObjectTag(const GameObject& go) { return go.tag(); }
void setGameObjectTag(GameObject& go, std::string tag) { go.setTag(std::move(tag)); }

Component* addComponentOf(GameObject& go, const TypeInfo& type) { return go.addComponent(type); }
// The string form of AddComponent. The name is resolved through typeNamed, and a name that matches
// no type gives nil rather than a Lua error, so a misspelled name shows up only when the script
// uses the result.
Component* addComponentNamed(GameObject& go, std::string_view name) {
  const TypeInfo* t = typeNamed(name);
  return t ? go.addComponent(*t) : nullptr;
}
Component* getComponentOf(const GameObject& go, const TypeInfo& type) { return go.getComponent(type); }
// An unknown type name and a missing component both give nil, so a script cannot tell the two
// apart from the result. componentGetComponentNamed reuses this function and follows the same
// rule.
Component* getComponentNamed(const GameObject& go, std::string_view name) {
  const TypeInfo* t = typeNamed(name);
  return t ? go.getComponent(*t) : nullptr;
}
// Looks before it adds, so repeated calls with the same type keep returning the component that is
// already there instead of stacking new ones.
Component* getOrAddComponentOf(GameObject& go, const TypeInfo& type) {
  if (Component* c = go.getComponent(type)) return c;
  return go.addComponent(type);
}
// Resolves the name once and then shares the typed form, so both ways of calling GetOrAddComponent
// behave alike. An unknown name adds nothing and gives nil.
Component* getOrAddComponentNamed(GameObject& go, std::string_view name) {
  const TypeInfo* t = typeNamed(name);
  return t ? getOrAddComponentOf(go, *t) : nullptr;
}
std::vector<Component*> getComponentsOf(const GameObject& go, const TypeInfo& type) { return go.getComponents(type); }
// includeInactive is false when scripts leave it out; the same default is registered for the other
// searches through children and parents, on objects and on components.
Component* getComponentInChildrenOf(const GameObject& go, const TypeInfo& type, bool includeInactive) {
  return go.getComponentInChildren(type, includeInactive);
}
std::vector<Component*> getComponentsInChildrenOf(const GameObject& go, const TypeInfo& type, bool includeInactive) {
  return go.getComponentsInChildren(type, includeInactive);
}
Component* getComponentInParentOf(const GameObject& go, const TypeInfo& type, bool includeInactive) {
  return go.getComponentInParent(type, includeInactive);
}
std::vector<Component*> getComponentsInParentOf(const GameObject& go, const TypeInfo& type, bool includeInactive) {
  return go.getComponentsInParent(type, includeInactive);
}

// ---- Component ---------------------------------------------------------------------------------

Component* componentGetComponent(const Component& c, const TypeInfo& type) {
  // A component may have no scene object, and the lookups in this section check for that before
  // forwarding to the object. Here the result is then nil.
  return c.gameObject() ? c.gameObject()->getComponent(type) : nullptr;
}
Component* componentGetComponentNamed(const Component& c, std::string_view name) {
  // Goes through getComponentNamed so that names are resolved in the same way as on the scene
  // object itself.
  return c.gameObject() ? getComponentNamed(*c.gameObject(), name) : nullptr;
}
std::vector<Component*> componentGetComponents(const Component& c, const TypeInfo& type) {
  // The lookups that return lists give an empty list when there is no scene object, not nil, so a
  // script can loop over the result without a check.
  return c.gameObject() ? c.gameObject()->getComponents(type) : std::vector<Component*>{};
}
Component* componentInChildren(const Component& c, const TypeInfo& type, bool includeInactive) {
  return c.gameObject() ? c.gameObject()->getComponentInChildren(type, includeInactive) : nullptr;
}
std::vector<Component*> componentsInChildren(const Component& c, const TypeInfo& type, bool includeInactive) {
  return c.gameObject() ? c.gameObject()->getComponentsInChildren(type, includeInactive) : std::vector<Component*>{};
}
Component* componentInParent(const Component& c, const TypeInfo& type, bool includeInactive) {
  return c.gameObject() ? c.gameObject()->getComponentInParent(type, includeInactive) : nullptr;
}
std::vector<Component*> componentsInParent(const Component& c, const TypeInfo& type, bool includeInactive) {
  return c.gameObject() ? c.gameObject()->getComponentsInParent(type, includeInactive) : std::vector<Component*>{};
}
const std::string& componentTag(const Component& c) { return c.tag(); }
bool componentCompareTag(const Component& c, std::string_view tag) { return c.compareTag(tag); }

// ---- Transform ---------------------------------------------------------------------------------

// Space of a translation or rotation, as scripts name it.
enum class Space : int32_t { World = 0, Self = 1 };

Transform* transformFind(const Transform& t, std::string_view path) { return t.find(path); }
// A null parent is passed on as it is. The flag is true when a script omits it, as set where
// SetParent is registered.
void transformSetParent(Transform& t, Transform* parent, bool worldPositionStays) {
  t.setParent(parent, worldPositionStays);
}
// Transform::translate takes a flag that is true for world space. The comparison turns World into
// true and Self, like any other value a script might pass, into false.
void transformTranslateIn(Transform& t, const Vector3& delta, Space space) {
  t.translate(delta, space == Space::World);
}
// Without a space the movement is along the object's own axes, the same as passing Space.Self.
void transformTranslate(Transform& t, const Vector3& delta) { t.translate(delta, false); }
// Three loose numbers are gathered into a vector, so Translate(1, 0, 0) moves the same way as
// passing the vector (1, 0, 0), again in the object's own space.
void transformTranslateXYZ(Transform& t, float x, float y, float z) { t.translate({x, y, z}, false); }
// The space is mapped to a flag as in transformTranslateIn, and the forms of Rotate without a
// space likewise use the object's own.
void transformRotateIn(Transform& t, const Vector3& euler, Space space) { t.rotate(euler, space == Space::World); }
void transformRotate(Transform& t, const Vector3& euler) { t.rotate(euler, false); }
void transformRotateXYZ(Transform& t, float x, float y, float z) { t.rotate({x, y, z}, false); }
// Assigning forward replaces the whole rotation with one computed from the direction alone, so any
// roll the object had around its old forward axis is not carried over. Only forward can be
// assigned this way; up and right are registered as read-only.
void transformSetForward(Transform& t, const Vector3& forward) { t.setRotation(Quaternion::lookRotation(forward)); }
bool transformIsChildOf(const Transform& t, const Transform* ancestor) { return t.isChildOf(ancestor); }

// The corners are copied into a vector because that is the list type the other bindings here
// return to scripts. The order of the corners stays as RectTransform gives it.
std::vector<Vector3> rectLocalCorners(const RectTransform& r) {
  auto c = r.getLocalCorners();
  return {c.begin(), c.end()};
}
std::vector<Vector3> rectWorldCorners(const RectTransform& r) {
  auto c = r.getWorldCorners();
  return {c.begin(), c.end()};
}

// ---- scenes ------------------------------------------------------------------------------------

bool sceneLoad(std::string_view name, LoadSceneMode mode) { return SceneManager::loadScene(name, mode); }
// The operation is held through a shared pointer, so it can outlive either the script's handle or
// the engine's own reference while the other still uses it.
std::shared_ptr<AsyncOperation> sceneLoadAsync(std::string_view name, LoadSceneMode mode) {
  return SceneManager::loadSceneAsync(name, mode);
}
std::shared_ptr<AsyncOperation> sceneUnloadByName(std::string_view name) {
  return SceneManager::unloadSceneAsync(name);
}
// Shares the script name UnloadSceneAsync with the form that takes a name. Passing the scene value
// picks out one scene by its handle type, while the other form leaves the choice among scenes to
// the name.
std::shared_ptr<AsyncOperation> sceneUnload(const Scene& scene) { return SceneManager::unloadSceneAsync(scene); }
Scene sceneByName(std::string_view name) { return SceneManager::getSceneByName(name); }
// The three listener functions return the number SceneManager gives them. Scripts should keep it,
// since RemoveListener is the matching call for taking a listener off again.
int onSceneLoaded(std::function<void(Scene, LoadSceneMode)> fn) { return SceneManager::onSceneLoaded(std::move(fn)); }
int onSceneUnloaded(std::function<void(Scene)> fn) { return SceneManager::onSceneUnloaded(std::move(fn)); }
int onActiveSceneChanged(std::function<void(Scene, Scene)> fn) {
  return SceneManager::onActiveSceneChanged(std::move(fn));
}
// Registered as the __eq metamethod. Without it Lua would compare two separate scene values by
// identity, and two values for the same scene could come out unequal.
bool sceneEq(const Scene& a, const Scene& b) { return a == b; }
// Used for __tostring, so a scene named Main prints as Scene(Main) in the log and wherever else a
// script turns it into text.
std::string sceneStr(const Scene& s) { return "Scene(" + s.name() + ")"; }

// ---- assets and resources ----------------------------------------------------------------------

Object* resourcesLoad(std::string_view path) { return Resources::load(path); }
// Resources::load takes the type as a pointer and the script form receives a reference, so its
// address is passed. The form without a type is a separate function that leaves this argument out.
Object* resourcesLoadOf(std::string_view path, const TypeInfo& type) { return Resources::load(path, &type); }
std::vector<Object*> resourcesLoadAll(std::string_view path) { return Resources::loadAll(path); }
std::vector<Object*> resourcesLoadAllOf(std::string_view path, const TypeInfo& type) {
  return Resources::loadAll(path, &type);
}
// The null test comes first, so nil gives false without calling Resources.
bool resourcesUnloadAsset(Object* asset) { return asset && Resources::unloadAsset(asset); }
// The unused assets are destroyed at once; the operation scripts may wait on is already done.
std::shared_ptr<AsyncOperation> resourcesUnloadUnused() {
  Resources::unloadUnused();
  // The operation exists so that scripts can treat this like the other asynchronous calls. It is
  // created after the unloading has finished, which makes it true to its state from the start.
  auto op = std::make_shared<AsyncOperation>();
  // Progress is set before completing, so a script that watches progress instead of isDone also
  // sees the work as finished.
  op->setProgress(1.f);
  op->complete();
  return op;
}

const std::string& textOf(const TextAsset& t) { return t.text(); }
const std::string& bytesOf(const TextAsset& t) { return t.bytes(); }
// Returns the text itself, so that tostring on a text asset, and logging one, shows its content
// rather than a handle.
std::string textAssetStr(const TextAsset& t) { return t.text(); }
const std::string& fontBytes(const Font& f) { return f.bytes(); }
const std::string& spriteBytes(const Sprite& s) { return s.bytes(); }
const std::string& clipData(const AudioClip& c) { return c.data(); }
// The tree is written out as JSON on each read of the property. For a large template a script
// should read it once into a local instead of inside a loop.
std::string templateJson(const TemplateAsset& t) { return t.root().dump(); }

// ---- application and device --------------------------------------------------------------------

int32_t targetFrameRate() { return Time::targetFrameRate(); }
void setTargetFrameRate(int32_t fps) { Time::setTargetFrameRate(fps); }
void quit(int code) { App::quit(code); }
void openURL(std::string url) { App::openURL(std::move(url)); }
// Constant here: script code that branches on Application.isPlaying takes the playing branch.
bool isPlaying() { return true; }
std::string persistentDataPath() { return App::persistentDataPath(); }
std::string streamingAssetsPath() { return App::streamingAssetsPath(); }
// Takes just a width and a height, which go to App as the screen size that Screen.width and
// Screen.height belong to.
void setResolution(int32_t width, int32_t height) { App::setScreenSize(width, height); }

// ---- prefs -------------------------------------------------------------------------------------

int32_t prefsGetInt(std::string_view key, int32_t dflt) { return Prefs::getInt(key, dflt); }
float prefsGetFloat(std::string_view key, float dflt) { return Prefs::getFloat(key, dflt); }
std::string prefsGetString(std::string_view key, std::string dflt) { return Prefs::getString(key, dflt); }
// Writing is a separate step for scripts to call, apart from SetInt, SetFloat and SetString.
void prefsSave() { Prefs::save(); }

// ---- log ---------------------------------------------------------------------------------------

// What a script passes to Debug.Log, as text: strings as they are, anything else as Lua's
// tostring writes it ("nil", "true", a table's address, a handle's name...).
std::string scriptText(const LuaValue& value) {
  // The simple kinds are handled here without calling into Lua. Strings come first so that they
  // pass through without any change or quoting.
  if (value.isString()) return value.toString();
  if (value.isNil()) return "nil";
  if (value.isBoolean()) return value.truthy() ? "true" : "false";
  if (value.isNumber()) {
    // The format keeps 14 significant digits and drops trailing zeros: 3 gives 3, 0.5 gives 0.5
    // and one third gives 0.33333333333333. The longest result, with sign, point and a three-digit
    // exponent, takes 21 characters, so 32 bytes leave room to spare.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.14g", value.toNumber());
    return buf;
  }
  // Tables, functions, handles and the like are left to Lua's own tostring, which also honours a
  // __tostring metamethod, such as the one registered for scenes.
  const LuaRef& ref = value.toRef();
  LuaState* state = ref.state() ? LuaState::from(ref.state()) : nullptr;
  // A reference without a state cannot be converted, and a missing tostring function is treated
  // the same way below: the result is empty text, so logging still goes ahead with an empty
  // message.
  if (!state) return {};
  LuaFunction tostring = state->getFunction("tostring", false);
  return tostring ? tostring.call<std::string>(ref) : std::string();
}
// The context is the object the message is about. It may be null, which is what the registration
// supplies when a script passes only a message.
void debugLog(const LuaValue& message, const Object* context) { Log::info(scriptText(message), context); }
void debugWarning(const LuaValue& message, const Object* context) { Log::warning(scriptText(message), context); }
void debugError(const LuaValue& message, const Object* context) { Log::error(scriptText(message), context); }
// Takes a stack trace where the other log functions take a context object. The trace is empty when
// a script leaves it out.
void debugException(const LuaValue& message, std::string_view stackTrace) {
  Log::exception(scriptText(message), stackTrace);
}
void debugAssert(bool condition, const LuaValue& message) {
  // The message is turned into text only when the condition fails, so a passing assertion never
  // runs a __tostring metamethod. With no message the registered default is nil, and the fixed
  // text is used instead of the word nil.
  if (!condition) Log::write(LogType::Assert, message.isNil() ? "Assertion failed" : scriptText(message), {}, nullptr);
}

// ---- asynchronous operations -------------------------------------------------------------------

void operationOnCompleted(AsyncOperation& op, std::function<void(std::shared_ptr<AsyncOperation>)> fn) {
  // A script may pass no function; an empty std::function would throw when called, so it is not
  // subscribed at all.
  if (!fn) return;
  // The callback is stored inside the operation, so capturing a shared pointer to that operation
  // would make it own itself and never be freed. The weak pointer avoids the cycle.
  std::weak_ptr<AsyncOperation> weak = op.weak_from_this();
  // The shared pointer is obtained when the operation completes, because scripts hold operations
  // through shared pointers while the callback is given a plain reference. If no shared owner is
  // left by then, lock gives null and the script function receives that.
  op.onCompleted([fn = std::move(fn), weak](AsyncOperation&) { fn(weak.lock()); });
}

// Registers the scene object classes. Base classes come before the classes that name them: Object,
// then GameObject and Component, then Behaviour and Transform, then RectTransform. Keep that order
// when adding a class, and note that the assets and cameras registered later also build on Object
// and Behaviour.
void registerObjects(LuaState& s) {
  s.beginEnum<HideFlags>("Engine.HideFlags")
      .value("None", HideFlags::None)
      .value("HideInHierarchy", HideFlags::HideInHierarchy)
      .value("HideInInspector", HideFlags::HideInInspector)
      .value("DontSaveInEditor", HideFlags::DontSaveInEditor)
      .value("NotEditable", HideFlags::NotEditable)
      .value("DontSaveInBuild", HideFlags::DontSaveInBuild)
      .value("DontUnloadUnusedAsset", HideFlags::DontUnloadUnusedAsset)
      .value("DontSave", HideFlags::DontSave)
      .value("HideAndDontSave", HideFlags::HideAndDontSave)
      .endEnum();

  // Several functions listed for one name, as for Instantiate, are alternatives with different
  // parameters. A new one needs a parameter list that can be told apart from those already there.
  s.beginClass<Object>("Engine.Object")
      .property<&objectName, &setObjectName>("name")
      .property<&Object::hideFlags, &Object::setHideFlags>("hideFlags")
      .method<&instanceId>("GetInstanceID")
      .staticFunction<&destroyObject>("Destroy", defaults(0.f))
      .staticFunction<&destroyNow>("DestroyImmediate")
      .staticFunction<&keepOnLoad>("DontDestroyOnLoad")
      .staticFunction<&instantiate1, &instantiate2, &instantiate3, &instantiateAt, &instantiateAtUnder>("Instantiate")
      .staticFunction<&findObjectOf>("FindObjectOfType", defaults(false))
      .staticFunction<&findObjectsOf>("FindObjectsOfType", defaults(false))
      .endClass();

  // New is a static function here rather than a constructor, since scene objects are made by
  // GameObject::create and not owned by the script. Properties with a single accessor, such as
  // activeSelf, are read-only, so activation goes through SetActive.
  s.beginClass<GameObject, Object>("Engine.GameObject")
      .staticFunction<&newGameObject0, &newGameObject1, &newGameObject2, &newGameObject3, &newGameObject4,
                      &newGameObject5>("New")
      .staticFunction<&findGameObject>("Find")
      .staticFunction<&findWithTag>("FindWithTag")
      .staticFunction<&findWithTag>("FindGameObjectWithTag")
      .staticFunction<&findAllWithTag>("FindGameObjectsWithTag")
      .readonly<&GameObject::activeSelf>("activeSelf")
      .readonly<&GameObject::activeInHierarchy>("activeInHierarchy")
      .method<&GameObject::setActive>("SetActive")
      .property<&GameObject::layer, &GameObject::setLayer>("layer")
      .property<&gameObjectTag, &setGameObjectTag>("tag")
      .property<&gameObjectIsStatic, &setGameObjectIsStatic>("isStatic")
      .method<&GameObject::compareTag>("CompareTag")
      .readonly<&GameObject::transform>("transform")
      .readonly<&gameObjectScene>("scene")
      .method<&addComponentOf, &addComponentNamed>("AddComponent")
      .method<&getComponentOf, &getComponentNamed>("GetComponent")
      .method<&getOrAddComponentOf, &getOrAddComponentNamed>("GetOrAddComponent")
      .method<&getComponentsOf>("GetComponents")
      .method<&getComponentInChildrenOf>("GetComponentInChildren", defaults(false))
      .method<&getComponentsInChildrenOf>("GetComponentsInChildren", defaults(false))
      .method<&getComponentInParentOf>("GetComponentInParent", defaults(false))
      .method<&getComponentsInParentOf>("GetComponentsInParent", defaults(false))
      .endClass();

  // Offers the same lookups as GameObject, so a script can start from whichever it holds. Adding
  // components is left to the scene object, which is reached through gameObject.
  s.beginClass<Component, Object>("Engine.Component")
      .readonly<&Component::gameObject>("gameObject")
      .readonly<&Component::transform>("transform")
      .readonly<&componentTag>("tag")
      .method<&componentCompareTag>("CompareTag")
      .method<&componentGetComponent, &componentGetComponentNamed>("GetComponent")
      .method<&componentGetComponents>("GetComponents")
      .method<&componentInChildren>("GetComponentInChildren", defaults(false))
      .method<&componentsInChildren>("GetComponentsInChildren", defaults(false))
      .method<&componentInParent>("GetComponentInParent", defaults(false))
      .method<&componentsInParent>("GetComponentsInParent", defaults(false))
      .endClass();

  s.beginClass<Behaviour, Component>("Engine.Behaviour")
      .property<&Behaviour::enabled, &Behaviour::setEnabled>("enabled")
      .readonly<&Behaviour::isActiveAndEnabled>("isActiveAndEnabled")
      .endClass();

  // The names and values must agree with the comparison against Space::World in the translate and
  // rotate functions.
  s.beginEnum<Space>("Engine.Space").value("World", Space::World).value("Self", Space::Self).endEnum();

  // parent is read-only, and reparenting goes through SetParent because it needs the extra flag
  // for keeping the world position. lossyScale and the matrices are likewise readable but have no
  // setter.
  s.beginClass<Transform, Component>("Engine.Transform")
      .readonly<&Transform::parent>("parent")
      .method<&transformSetParent>("SetParent", defaults(true))
      .readonly<&Transform::root>("root")
      .readonly<&Transform::childCount>("childCount")
      .method<&Transform::getChild>("GetChild")
      .method<&transformFind>("Find")
      .method<&Transform::getSiblingIndex>("GetSiblingIndex")
      .method<&Transform::setSiblingIndex>("SetSiblingIndex")
      .method<&Transform::setAsFirstSibling>("SetAsFirstSibling")
      .method<&Transform::setAsLastSibling>("SetAsLastSibling")
      .method<&transformIsChildOf>("IsChildOf")
      .method<&Transform::detachChildren>("DetachChildren")
      .property<&Transform::localPosition, &Transform::setLocalPosition>("localPosition")
      .property<&Transform::position, &Transform::setPosition>("position")
      .property<&Transform::localRotation, &Transform::setLocalRotation>("localRotation")
      .property<&Transform::rotation, &Transform::setRotation>("rotation")
      .property<&Transform::localScale, &Transform::setLocalScale>("localScale")
      .property<&Transform::localEulerAngles, &Transform::setLocalEulerAngles>("localEulerAngles")
      .property<&Transform::eulerAngles, &Transform::setEulerAngles>("eulerAngles")
      .readonly<&Transform::lossyScale>("lossyScale")
      .property<&Transform::forward, &transformSetForward>("forward")
      .readonly<&Transform::up>("up")
      .readonly<&Transform::right>("right")
      .readonly<&Transform::localToWorldMatrix>("localToWorldMatrix")
      .readonly<&Transform::worldToLocalMatrix>("worldToLocalMatrix")
      .method<&Transform::transformPoint>("TransformPoint")
      .method<&Transform::inverseTransformPoint>("InverseTransformPoint")
      .method<&Transform::transformDirection>("TransformDirection")
      .method<&Transform::inverseTransformDirection>("InverseTransformDirection")
      .method<&Transform::transformVector>("TransformVector")
      .method<&Transform::inverseTransformVector>("InverseTransformVector")
      .method<&transformTranslate, &transformTranslateIn, &transformTranslateXYZ>("Translate")
      .method<&transformRotate, &transformRotateIn, &transformRotateXYZ>("Rotate")
      .endClass();

  // Inherits everything registered for Transform, so the same object answers to both sets of
  // names. The two corner functions go through the wrappers above to return lists.
  s.beginClass<RectTransform, Transform>("Engine.RectTransform")
      .property<&RectTransform::anchorMin, &RectTransform::setAnchorMin>("anchorMin")
      .property<&RectTransform::anchorMax, &RectTransform::setAnchorMax>("anchorMax")
      .property<&RectTransform::pivot, &RectTransform::setPivot>("pivot")
      .property<&RectTransform::anchoredPosition, &RectTransform::setAnchoredPosition>("anchoredPosition")
      .property<&RectTransform::anchoredPosition3D, &RectTransform::setAnchoredPosition3D>("anchoredPosition3D")
      .property<&RectTransform::sizeDelta, &RectTransform::setSizeDelta>("sizeDelta")
      .property<&RectTransform::offsetMin, &RectTransform::setOffsetMin>("offsetMin")
      .property<&RectTransform::offsetMax, &RectTransform::setOffsetMax>("offsetMax")
      .readonly<&RectTransform::rect>("rect")
      .method<&rectLocalCorners>("GetLocalCorners")
      .method<&rectWorldCorners>("GetWorldCorners")
      .method<&RectTransform::setSizeWithCurrentAnchors>("SetSizeWithCurrentAnchors")
      .method<&RectTransform::setInsetAndSizeFromParentEdge>("SetInsetAndSizeFromParentEdge")
      .endClass();
  // Edge and Axis are registered under names nested in RectTransform, and name the choices for
  // SetInsetAndSizeFromParentEdge and SetSizeWithCurrentAnchors.
  s.beginEnum<RectTransform::Edge>("Engine.RectTransform.Edge")
      .value("Left", RectTransform::Edge::Left)
      .value("Right", RectTransform::Edge::Right)
      .value("Top", RectTransform::Edge::Top)
      .value("Bottom", RectTransform::Edge::Bottom)
      .endEnum();
  s.beginEnum<RectTransform::Axis>("Engine.RectTransform.Axis")
      .value("Horizontal", RectTransform::Axis::Horizontal)
      .value("Vertical", RectTransform::Axis::Vertical)
      .endEnum();

  // Registered under the script name LayerMask but backed by the Layers class. It has static
  // functions only, so scripts use it as a table and never hold an instance.
  s.beginClass<Layers>("Engine.LayerMask")
      .staticFunction<&Layers::nameToLayer>("NameToLayer")
      .staticFunction<&Layers::layerToName>("LayerToName")
      .staticFunction<&Layers::getMask>("GetMask")
      .staticFunction<&Layers::setLayerName>("SetLayerName")
      .endClass();
}

// Registers scenes as values and SceneManager as a set of static functions. LoadSceneMode comes
// first because the defaults of LoadScene and LoadSceneAsync are values of that enum.
void registerScenes(LuaState& s) {
  s.beginEnum<LoadSceneMode>("Engine.LoadSceneMode")
      .value("Single", LoadSceneMode::Single)
      .value("Additive", LoadSceneMode::Additive)
      .endEnum();

  // Validity can be read in two ways, as the property isValid and as the method IsValid(); both
  // call the same function. A property is read with a dot and no parentheses, so the two spellings
  // are not interchangeable in a script.
  s.beginValueType<Scene>("Engine.Scene")
      .readonlyField<&Scene::handle>("handle")
      .readonly<&Scene::name>("name")
      .readonly<&Scene::isLoaded>("isLoaded")
      .readonly<&Scene::isValid>("isValid")
      .readonly<&Scene::buildIndex>("buildIndex")
      .readonly<&Scene::rootCount>("rootCount")
      .method<&Scene::isValid>("IsValid")
      .method<&Scene::getRootGameObjects>("GetRootGameObjects")
      .metamethod<&sceneEq>("__eq")
      .metamethod<&sceneStr>("__tostring")
      .endClass();

  // Loading defaults to Single for both the immediate and the asynchronous form, so a script that
  // wants to keep the current scenes must pass Additive.
  s.beginClass<SceneManager>("Engine.SceneManager")
      .staticFunction<&sceneLoad>("LoadScene", defaults(LoadSceneMode::Single))
      .staticFunction<&sceneLoadAsync>("LoadSceneAsync", defaults(LoadSceneMode::Single))
      .staticFunction<&sceneUnload, &sceneUnloadByName>("UnloadSceneAsync")
      .staticFunction<&SceneManager::hasScene>("HasScene")
      .staticReadonly<&SceneManager::sceneCount>("sceneCount")
      .staticFunction<&SceneManager::getSceneAt>("GetSceneAt")
      .staticFunction<&sceneByName>("GetSceneByName")
      .staticFunction<&SceneManager::getActiveScene>("GetActiveScene")
      .staticFunction<&SceneManager::setActiveScene>("SetActiveScene")
      .staticFunction<&onSceneLoaded>("AddSceneLoadedListener")
      .staticFunction<&onSceneUnloaded>("AddSceneUnloadedListener")
      .staticFunction<&onActiveSceneChanged>("AddActiveSceneChangedListener")
      .staticFunction<&SceneManager::removeListener>("RemoveListener")
      .endClass();
}

// ---- Cameras, materials, textures --------------------------------------------------------------

// Materials and textures that scripts make belong to the runtime: they live until it ends.
struct ScriptMadeObjects {
  // Owns the objects through their base class. Entries are added and nothing here removes them, so
  // a script that makes materials or textures in a loop keeps adding to this list until the
  // runtime ends.
  std::vector<std::unique_ptr<Object>> objects;
};
// Takes ownership from the caller and returns a plain pointer for the script, which never owns the
// object. Works for classes that derive from Object, since the list stores them as such.
template <class T>
T* keepScriptMade(std::unique_ptr<T> object) {
  auto* held = Runtime::service<ScriptMadeObjects>();
  // Without this service there is nobody to own the object. It is then destroyed as the unique
  // pointer goes out of scope, and the script gets nil rather than a pointer to freed memory.
  if (!held) return nullptr;
  // The address is read before the move, because the unique pointer is empty afterwards. It stays
  // valid when the vector grows, as only the unique pointers move and not the objects they own.
  T* raw = object.get();
  held->objects.push_back(std::move(object));
  return raw;
}

// The shader name is copied into a string of its own, since the view refers to text that belongs
// to the caller.
Material* materialNew(std::string_view shader) {
  return keepScriptMade(std::make_unique<Material>(std::string(shader)));
}
// Makes a new material with the copy constructor. The copy is held by the runtime in its own right
// and does not depend on how long the source material lives.
Material* materialCopy(const Material& other) { return keepScriptMade(std::make_unique<Material>(other)); }
float materialGetFloat(const Material& m, std::string_view name) { return m.getFloat(name); }
void materialSetFloat(Material& m, std::string_view name, float v) { m.setFloat(name, v); }
Color materialGetColor(const Material& m, std::string_view name) { return m.getColor(name); }
void materialSetColor(Material& m, std::string_view name, Color c) { m.setColor(name, c); }
Vector4 materialGetVector(const Material& m, std::string_view name) { return m.getVector(name); }
void materialSetVector(Material& m, std::string_view name, Vector4 v) { m.setVector(name, v); }
// The unnamed colour, exposed as the color property. GetColor and SetColor work on a colour chosen
// by name instead.
Color materialColor(const Material& m) { return m.color(); }
void materialSetMainColor(Material& m, Color c) { m.setColor(c); }
const std::string& materialShader(const Material& m) { return m.shader(); }
void materialSetShader(Material& m, std::string shader) { m.setShader(std::move(shader)); }

// The object name is the same fixed text for each texture made this way; scripts can set name
// afterwards to tell them apart.
Texture2D* textureNew(int32_t width, int32_t height) {
  return keepScriptMade(std::make_unique<Texture2D>("Texture2D", width, height));
}

Texture2D* materialGetTexture(const Material& m, std::string_view name) { return m.getTexture(name); }
// The texture is passed as a plain pointer and may be nil. It is not handed over to the runtime's
// list here, so assigning a texture does not change who owns it.
void materialSetTexture(Material& m, std::string_view name, Texture2D* t) { m.setTexture(name, t); }
Texture2D* materialMainTexture(const Material& m) { return m.mainTexture(); }
void materialSetMainTexture(Material& m, Texture2D* t) { m.setMainTexture(t); }

// Pixel access in texture coordinates (x from the left, y from the bottom), wrapped as the texture
// samples. A texture without pixels in memory gets opaque white ones at its size on the first
// write (an image held only as encoded bytes: load it with ImageConversion.LoadImage first).
size_t texelIndex(const Texture2D& t, int32_t x, int32_t y) {
  // Repeat adds n after the first remainder because % keeps the sign in C++: for v = -1 and n = 4,
  // -1 % 4 is -1, adding 4 gives 3, and the last remainder leaves 3. For v = 6 it gives 2.
  // Otherwise the value is clamped, so -1 becomes 0 and 6 becomes 3. n must be above zero, which
  // both callers check first.
  auto wrap = [&](int32_t v, int32_t n) {
    if (t.wrapMode() == TextureWrapMode::Repeat) return ((v % n) + n) % n;
    return std::clamp(v, 0, n - 1);
  };
  // Rows follow one another from the bottom up. In a texture 4 texels wide, x = 1 and y = 2 give 2
  // * 4 + 1 = 9. The result counts texels, not bytes, and the product is done in size_t so that
  // large textures do not overflow a 32-bit integer.
  return size_t(wrap(y, t.height())) * size_t(t.width()) + size_t(wrap(x, t.width()));
}
Color textureGetPixel(const Texture2D& t, int32_t x, int32_t y) {
  // Checking the size here keeps texelIndex from dividing by zero. White is also what
  // textureSetPixel fills a texture with on the first write, so reading before and after that
  // write agrees for the texels it did not touch.
  if (!t.hasPixels() || t.width() <= 0 || t.height() <= 0) return Color::white();
  const size_t i = texelIndex(t, x, y);
  const std::vector<uint8_t>& px = t.pixels();
  // This format stores one byte per texel, so the texel index is used directly and the colour is
  // reported as white. A stored byte of 51 reads as alpha 0.2.
  if (t.format() == TextureFormat::Alpha8) return {1, 1, 1, px[i] / 255.f};
  // Other textures are read as four bytes per texel in the order red, green, blue, alpha. Texel 9
  // occupies bytes 36 to 39.
  return toColor(Color32{px[i * 4], px[i * 4 + 1], px[i * 4 + 2], px[i * 4 + 3]});
}
void textureSetPixel(Texture2D& t, int32_t x, int32_t y, Color c) {
  // Render targets are left alone, and textures without an area have no texel to write. In these
  // cases the call does nothing and reports nothing to the script.
  if (t.isRenderTarget() || t.width() <= 0 || t.height() <= 0) return;
  // A fresh buffer has four bytes per texel, all 255: a 2 by 3 texture gets 24 bytes. It is passed
  // as RGBA32, so the format must be tested after this step, as is done below.
  if (!t.hasPixels())
    t.setPixels(t.width(), t.height(), TextureFormat::RGBA32,
                std::vector<uint8_t>(size_t(t.width()) * size_t(t.height()) * 4, 255));
  const size_t i = texelIndex(t, x, y);
  const Color32 v = toColor32(c);
  // The buffer is fetched after the possible setPixels call above, so the reference is to the
  // pixels that are now in the texture.
  std::vector<uint8_t>& px = t.editPixels();
  // Only the alpha of the colour is kept for this format; red, green and blue are dropped, which
  // matches textureGetPixel returning white with the stored alpha.
  if (t.format() == TextureFormat::Alpha8) {
    px[i] = v.a;
    return;
  }
  px[i * 4] = v.r, px[i * 4 + 1] = v.g, px[i * 4 + 2] = v.b, px[i * 4 + 3] = v.a;
}
// Sends the pixels written by SetPixel to the renderer.
void textureApply(Texture2D& t) { t.markChanged(); }

Ray rayNew(Vector3 origin, Vector3 direction) {
  Ray r;
  r.origin = origin;
  float len = direction.magnitude();
  // Stores the direction with length 1, so that the number given to GetPoint is a distance: (0, 3,
  // 4) has length 5 and becomes (0, 0.6, 0.8). A zero vector cannot be scaled to length 1 and
  // would mean a division by zero, so the ray points along +z instead.
  r.direction = len > 0 ? direction * (1.f / len) : Vector3{0, 0, 1};
  return r;
}
Vector3 rayGetPoint(const Ray& r, float d) { return r.getPoint(d); }

Vector3 cameraWorldToScreen(const Camera& c, Vector3 p) { return c.worldToScreenPoint(p); }
Vector3 cameraScreenToWorld(const Camera& c, Vector3 p) { return c.screenToWorldPoint(p); }
Vector3 cameraWorldToViewport(const Camera& c, Vector3 p) { return c.worldToViewportPoint(p); }
Vector3 cameraViewportToWorld(const Camera& c, Vector3 p) { return c.viewportToWorldPoint(p); }
Vector3 cameraScreenToViewport(const Camera& c, Vector3 p) { return c.screenToViewportPoint(p); }
Vector3 cameraViewportToScreen(const Camera& c, Vector3 p) { return c.viewportToScreenPoint(p); }
Ray cameraScreenRay(const Camera& c, Vector3 p) { return c.screenPointToRay(p); }
Ray cameraViewportRay(const Camera& c, Vector3 p) { return c.viewportPointToRay(p); }

// Registers rays, cameras, materials and sorting layers. Camera builds on Behaviour and Material
// on Object, so registerObjects has to run first.
void registerCameras(LuaState& s) {
  s.beginValueType<Ray>("Engine.Ray")
      .staticFunction<&rayNew>("New")
      .field<&Ray::origin>("origin")
      .field<&Ray::direction>("direction")
      .method<&rayGetPoint>("GetPoint")
      .endClass();

  s.beginEnum<CameraClearFlags>("Engine.CameraClearFlags")
      .value("Skybox", CameraClearFlags::Skybox)
      .value("SolidColor", CameraClearFlags::SolidColor)
      .value("Depth", CameraClearFlags::Depth)
      .value("Nothing", CameraClearFlags::Nothing)
      .endEnum();

  // Entries bound with field are data members that scripts read and write in place, with no setter
  // running. aspect has a setter and is paired with ResetAspect, so use the property form for
  // anything that must react to a change.
  s.beginClass<Camera, Behaviour>("Engine.Camera")
      .field<&Camera::orthographic>("orthographic")
      .field<&Camera::orthographicSize>("orthographicSize")
      .field<&Camera::fieldOfView>("fieldOfView")
      .field<&Camera::nearClipPlane>("nearClipPlane")
      .field<&Camera::farClipPlane>("farClipPlane")
      .field<&Camera::depth>("depth")
      .field<&Camera::cullingMask>("cullingMask")
      .field<&Camera::clearFlags>("clearFlags")
      .field<&Camera::backgroundColor>("backgroundColor")
      .field<&Camera::rect>("rect")
      .readonly<&Camera::pixelRect>("pixelRect")
      .readonly<&Camera::pixelWidth>("pixelWidth")
      .readonly<&Camera::pixelHeight>("pixelHeight")
      .property<&Camera::aspect, &Camera::setAspect>("aspect")
      .method<&Camera::resetAspect>("ResetAspect")
      .readonly<&Camera::targetSize>("targetSize")
      .method<&Camera::setTargetSize>("SetTargetSize")
      .readonly<&Camera::worldToCameraMatrix>("worldToCameraMatrix")
      .readonly<&Camera::projectionMatrix>("projectionMatrix")
      .method<&cameraWorldToScreen>("WorldToScreenPoint")
      .method<&cameraScreenToWorld>("ScreenToWorldPoint")
      .method<&cameraWorldToViewport>("WorldToViewportPoint")
      .method<&cameraViewportToWorld>("ViewportToWorldPoint")
      .method<&cameraScreenToViewport>("ScreenToViewportPoint")
      .method<&cameraViewportToScreen>("ViewportToScreenPoint")
      .method<&cameraScreenRay>("ScreenPointToRay")
      .method<&cameraViewportRay>("ViewportPointToRay")
      .staticReadonly<&Camera::main>("main")
      .staticReadonly<&Camera::allCameras>("allCameras")
      .endClass();

  // New either takes a shader name or another material to copy. Both ways go through
  // keepScriptMade, so the result may be nil.
  s.beginClass<Material, Object>("Engine.Material")
      .staticFunction<&materialNew, &materialCopy>("New")
      .property<&materialShader, &materialSetShader>("shader")
      .property<&materialColor, &materialSetMainColor>("color")
      .method<&Material::hasProperty>("HasProperty")
      .method<&materialGetFloat>("GetFloat")
      .method<&materialSetFloat>("SetFloat")
      .method<&materialGetColor>("GetColor")
      .method<&materialSetColor>("SetColor")
      .method<&materialGetVector>("GetVector")
      .method<&materialSetVector>("SetVector")
      .method<&materialGetTexture>("GetTexture")
      .method<&materialSetTexture>("SetTexture")
      .property<&materialMainTexture, &materialSetMainTexture>("mainTexture")
      .property<&Material::renderQueue, &Material::setRenderQueue>("renderQueue")
      .endClass();

  s.beginClass<SortingLayers>("Engine.SortingLayer")
      .staticFunction<&SortingLayers::layerValue>("GetLayerValueFromName")
      .endClass();
}

// Registers the asset classes and the Resources functions that load them. Most asset data is
// read-only to scripts; the exceptions are settings such as a texture's filter and wrap mode and a
// sprite's border, pivot and texture.
void registerAssets(LuaState& s) {
  s.beginClass<TextAsset, Object>("Engine.TextAsset")
      .readonly<&textOf>("text")
      .readonly<&bytesOf>("bytes")
      .metamethod<&textAssetStr>("__tostring")
      .endClass();

  s.beginEnum<FilterMode>("Engine.FilterMode")
      .value("Point", FilterMode::Point)
      .value("Bilinear", FilterMode::Bilinear)
      .endEnum();
  s.beginEnum<TextureWrapMode>("Engine.TextureWrapMode")
      .value("Repeat", TextureWrapMode::Repeat)
      .value("Clamp", TextureWrapMode::Clamp)
      .endEnum();
  s.beginEnum<TextureFormat>("Engine.TextureFormat")
      .value("RGBA32", TextureFormat::RGBA32)
      .value("Alpha8", TextureFormat::Alpha8)
      .endEnum();
  // Size and format have no setter. SetPixel changes the pixels in memory, and Apply is the
  // separate step that marks the texture as changed, so a script can write many pixels and call it
  // once.
  s.beginClass<Texture2D, Object>("Engine.Texture2D")
      .staticFunction<&textureNew>("New")
      .readonly<&Texture2D::width>("width")
      .readonly<&Texture2D::height>("height")
      .readonly<&Texture2D::format>("format")
      .property<&Texture2D::filterMode, &Texture2D::setFilterMode>("filterMode")
      .property<&Texture2D::wrapMode, &Texture2D::setWrapMode>("wrapMode")
      .method<&textureGetPixel>("GetPixel")
      .method<&textureSetPixel>("SetPixel")
      .method<&textureApply>("Apply")
      .endClass();

  s.beginClass<Sprite, Object>("Engine.Sprite")
      .readonly<&Sprite::width>("width")
      .readonly<&Sprite::height>("height")
      .readonly<&Sprite::rect>("rect")
      .readonly<&Sprite::textureWidth>("textureWidth")
      .readonly<&Sprite::textureHeight>("textureHeight")
      .property<&Sprite::pixelsPerUnit, &Sprite::setPixelsPerUnit>("pixelsPerUnit")
      .readonly<&spriteBytes>("bytes")
      .property<&Sprite::border, &Sprite::setBorder>("border")
      .property<&Sprite::pivot, &Sprite::setPivot>("pivot")
      .property<&Sprite::texture, &Sprite::setTexture>("texture")
      .endClass();

  s.beginClass<AudioClip, Object>("Engine.AudioClip")
      .readonly<&AudioClip::samples>("samples")
      .readonly<&AudioClip::channels>("channels")
      .readonly<&AudioClip::frequency>("frequency")
      .readonly<&AudioClip::length>("length")
      .readonly<&clipData>("bytes")
      .endClass();

  s.beginClass<Font, Object>("Engine.Font").readonly<&fontBytes>("bytes").endClass();

  s.beginClass<TemplateAsset, Object>("Engine.TemplateAsset").readonly<&templateJson>("json").endClass();

  s.beginClass<Resources>("Engine.Resources")
      .staticFunction<&resourcesLoad, &resourcesLoadOf>("Load")
      .staticFunction<&resourcesLoadAll, &resourcesLoadAllOf>("LoadAll")
      .staticFunction<&resourcesUnloadAsset>("UnloadAsset")
      .staticFunction<&resourcesUnloadUnused>("UnloadUnusedAssets")
      .endClass();
}

void registerApplication(LuaState& s) {
  s.beginEnum<RuntimePlatform>("Engine.RuntimePlatform")
      .value("OSXEditor", RuntimePlatform::OSXEditor)
      .value("OSXPlayer", RuntimePlatform::OSXPlayer)
      .value("WindowsPlayer", RuntimePlatform::WindowsPlayer)
      .value("WindowsEditor", RuntimePlatform::WindowsEditor)
      .value("IPhonePlayer", RuntimePlatform::IPhonePlayer)
      .value("Android", RuntimePlatform::Android)
      .value("LinuxPlayer", RuntimePlatform::LinuxPlayer)
      .value("LinuxEditor", RuntimePlatform::LinuxEditor)
      .endEnum();

  {
    // The builder is kept in a variable because the values are added in a loop rather than in one
    // chain. endEnum must follow once the loop is done.
    auto e = s.beginEnum<SystemLanguage>("Engine.SystemLanguage");
    // Unknown is included, as the loop runs up to and including it. This works as long as the
    // languages are numbered from 0 without gaps and Unknown stays last; a language placed after
    // it would not reach scripts.
    for (int32_t i = 0; i <= int32_t(SystemLanguage::Unknown); ++i)
      e.value(App::languageName(SystemLanguage(i)), SystemLanguage(i));
    e.endEnum();
  }

  s.beginEnum<NetworkReachability>("Engine.NetworkReachability")
      .value("NotReachable", NetworkReachability::NotReachable)
      .value("ReachableViaCarrierDataNetwork", NetworkReachability::ReachableViaCarrierDataNetwork)
      .value("ReachableViaLocalAreaNetwork", NetworkReachability::ReachableViaLocalAreaNetwork)
      .endEnum();

  // Mixes members of App with the small wrappers above. Quit takes an exit code that is 0 when a
  // script leaves it out.
  s.beginClass<App>("Engine.Application")
      .staticReadonly<&App::platform>("platform")
      .staticReadonly<&App::isMobilePlatform>("isMobilePlatform")
      .staticReadonly<&App::isEditor>("isEditor")
      .staticReadonly<&isPlaying>("isPlaying")
      .staticReadonly<&App::systemLanguage>("systemLanguage")
      .staticReadonly<&persistentDataPath>("persistentDataPath")
      .staticReadonly<&streamingAssetsPath>("streamingAssetsPath")
      .staticReadonly<&App::internetReachability>("internetReachability")
      .staticProperty<&targetFrameRate, &setTargetFrameRate>("targetFrameRate")
      .staticProperty<&App::runInBackground, &App::setRunInBackground>("runInBackground")
      .staticReadonly<&App::version>("version")
      .staticReadonly<&App::identifier>("identifier")
      .staticFunction<&quit>("Quit", defaults(0))
      .staticFunction<&openURL>("OpenURL")
      .endClass();

  s.beginClass<SleepTimeout>("Engine.SleepTimeout")
      .constant("NeverSleep", SleepTimeout::NeverSleep)
      .constant("SystemSetting", SleepTimeout::SystemSetting)
      .endClass();

  // Screen and SystemInfo read the same application settings; they are separate tables for scripts.
  struct Screen {};
  // The empty struct gives this table a type of its own, as App is already registered under
  // Engine.Application. No Screen object is ever made: its entries are static and forward to App.
  s.beginClass<Screen>("Engine.Screen")
      .staticReadonly<&App::screenWidth>("width")
      .staticReadonly<&App::screenHeight>("height")
      .staticReadonly<&App::dpi>("dpi")
      .staticProperty<&App::sleepTimeout, &App::setSleepTimeout>("sleepTimeout")
      .staticFunction<&setResolution>("SetResolution")
      .endClass();

  struct SystemInfo {};
  s.beginClass<SystemInfo>("Engine.SystemInfo")
      .staticReadonly<&App::deviceModel>("deviceModel")
      .staticReadonly<&App::deviceName>("deviceName")
      .staticReadonly<&App::deviceUniqueIdentifier>("deviceUniqueIdentifier")
      .staticReadonly<&App::operatingSystem>("operatingSystem")
      .staticReadonly<&App::systemMemorySize>("systemMemorySize")
      .staticReadonly<&App::processorCount>("processorCount")
      .endClass();

  // Scripts know this table as PlayerPrefs. The getters are wrappers that take the fallback value,
  // while the setters and the key functions are bound to Prefs directly.
  s.beginClass<Prefs>("Engine.PlayerPrefs")
      .staticFunction<&prefsGetInt>("GetInt", defaults(0))
      .staticFunction<&Prefs::setInt>("SetInt")
      .staticFunction<&prefsGetFloat>("GetFloat", defaults(0.f))
      .staticFunction<&Prefs::setFloat>("SetFloat")
      .staticFunction<&prefsGetString>("GetString", defaults(std::string()))
      .staticFunction<&Prefs::setString>("SetString")
      .staticFunction<&Prefs::hasKey>("HasKey")
      .staticFunction<&Prefs::deleteKey>("DeleteKey")
      .staticFunction<&Prefs::deleteAll>("DeleteAll")
      .staticFunction<&prefsSave>("Save")
      .endClass();

  s.beginEnum<LogType>("Engine.LogType")
      .value("Error", LogType::Error)
      .value("Assert", LogType::Assert)
      .value("Warning", LogType::Warning)
      .value("Log", LogType::Log)
      .value("Exception", LogType::Exception)
      .endEnum();

  // The null default is cast to const Object* so that its type matches the context parameter; a
  // bare nullptr would have a type of its own. For Assert the default is an empty LuaValue, which
  // debugAssert sees as nil.
  s.beginClass<Log>("Engine.Debug")
      .staticFunction<&debugLog>("Log", defaults(static_cast<const Object*>(nullptr)))
      .staticFunction<&debugWarning>("LogWarning", defaults(static_cast<const Object*>(nullptr)))
      .staticFunction<&debugError>("LogError", defaults(static_cast<const Object*>(nullptr)))
      .staticFunction<&debugException>("LogException", defaults(std::string_view()))
      .staticFunction<&debugAssert>("Assert", defaults(LuaValue()))
      .endClass();
}

// Registers the frame clock and asynchronous operations. The clock readings are read-only; what
// scripts can set are fixedDeltaTime, maximumDeltaTime, timeScale and targetFrameRate.
void registerTime(LuaState& s) {
  s.beginClass<Time>("Engine.Time")
      .staticReadonly<&Time::deltaTime>("deltaTime")
      .staticReadonly<&Time::unscaledDeltaTime>("unscaledDeltaTime")
      .staticReadonly<&Time::time>("time")
      .staticReadonly<&Time::timeAsDouble>("timeAsDouble")
      .staticReadonly<&Time::unscaledTime>("unscaledTime")
      .staticReadonly<&Time::realtimeSinceStartup>("realtimeSinceStartup")
      .staticReadonly<&Time::realtimeSinceStartupAsDouble>("realtimeSinceStartupAsDouble")
      .staticProperty<&Time::fixedDeltaTime, &Time::setFixedDeltaTime>("fixedDeltaTime")
      .staticReadonly<&Time::fixedTime>("fixedTime")
      .staticProperty<&Time::maximumDeltaTime, &Time::setMaximumDeltaTime>("maximumDeltaTime")
      .staticReadonly<&Time::frameCount>("frameCount")
      .staticProperty<&Time::timeScale, &Time::setTimeScale>("timeScale")
      .staticProperty<&Time::targetFrameRate, &Time::setTargetFrameRate>("targetFrameRate")
      .staticReadonly<&Time::inFixedTimeStep>("inFixedTimeStep")
      .staticReadonly<&Time::tickCount>("tickCount")
      .endClass();

  // Registered last of the core classes, although the scene and resource functions already return
  // it. OnCompleted goes through operationOnCompleted so that the script function receives the
  // operation as a shared pointer.
  s.beginClass<AsyncOperation>("Engine.AsyncOperation")
      .readonly<&AsyncOperation::isDone>("isDone")
      .readonly<&AsyncOperation::progress>("progress")
      .property<&AsyncOperation::priority, &AsyncOperation::setPriority>("priority")
      .property<&AsyncOperation::allowSceneActivation, &AsyncOperation::setAllowSceneActivation>("allowSceneActivation")
      .method<&operationOnCompleted>("OnCompleted")
      .endClass();
}

}  // namespace

void registerCoreBindings(LuaState& s) {
  // Makes the call repeatable: once the name is recorded for this Lua state, later calls return
  // here without registering anything a second time.
  if (!s.registerOnce("engine.core")) return;
  // The maths types go first because the registrations after it use vectors, quaternions and
  // colours. registerObjects then has to come before the assets and cameras, which name Object and
  // Behaviour as their base classes.
  registerMathBindings(s);
  registerObjects(s);
  registerScenes(s);
  registerAssets(s);
  registerCameras(s);
  registerApplication(s);
  registerTime(s);
}

}  // namespace engine::lua
